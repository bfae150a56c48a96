// Every seamed service calls through one pointer that starts at the real implementation.
#include "services/seams.h"

#include "os/seam_pointer.h"
#include "services/event_log.h"
#include "services/native.h"
#include "services/services.h"

namespace tarvo {

namespace {

constinit Seam<ConsolePutsFn> consolePuts{NativeConsolePuts, NativeConsolePuts};
constinit Seam<ConsoleGetchFn> consoleGetch{NativeConsoleGetch, NativeConsoleGetch};
constinit Seam<ConsoleInForegroundFn> consoleInForeground{NativeConsoleInForeground,
                                                          NativeConsoleInForeground};
constinit Seam<QueueOpenFn> queueOpen{NativeQueueOpen, NativeQueueOpen};
constinit Seam<QueueSendFn> queueSend{NativeQueueSend, NativeQueueSend};
constinit Seam<QueueCloseFn> queueClose{NativeQueueClose, NativeQueueClose};
constinit Seam<GlobalObjectNameFn> globalObjectName{NativeGlobalObjectName, NativeGlobalObjectName};
constinit Seam<IsTerminalServerFn> isTerminalServer{NativeIsTerminalServer, NativeIsTerminalServer};
constinit Seam<RegisterEventSourceFn> registerEventSource{NativeRegisterEventSource,
                                                          NativeRegisterEventSource};
constinit Seam<DeregisterEventSourceFn> deregisterEventSource{NativeDeregisterEventSource,
                                                              NativeDeregisterEventSource};
constinit Seam<ShowWarningBoxFn> showWarningBox{NativeShowWarningBox, NativeShowWarningBox};
constinit Seam<TextCatalogCloseFn> textCatalogClose{NativeTextCatalogClose, NativeTextCatalogClose};

}  // namespace

int OsConsolePuts(const char* text) {
    return consolePuts.Get()(text);
}
int OsConsoleGetch() {
    return consoleGetch.Get()();
}
int OsConsoleInForeground() {
    return consoleInForeground.Get()();
}

int16_t QueueOpen(const char* name, int32_t* handle, int32_t messageSize, int32_t messageCount) {
    return queueOpen.Get()(name, handle, messageSize, messageCount);
}
int16_t QueueSend(int32_t handle, const char* message) {
    return queueSend.Get()(handle, message);
}
int16_t QueueClose(int32_t handle) {
    return queueClose.Get()(handle);
}

int16_t GlobalObjectName(const char* baseName, char* out, int32_t size) {
    return globalObjectName.Get()(baseName, out, size);
}

int IsTerminalServer() {
    return isTerminalServer.Get()();
}

OsHandle OsRegisterEventSource(const char* sourceName) {
    return registerEventSource.Get()(sourceName);
}
void OsDeregisterEventSource(OsHandle source) {
    deregisterEventSource.Get()(source);
}

int OsShowWarningBox(const char* text, const char* caption) {
    return showWarningBox.Get()(text, caption);
}
int TextCatalogClose(const int32_t* handle) {
    return textCatalogClose.Get()(handle);
}

ConsolePutsFn SeamSetConsolePuts(ConsolePutsFn fn) {
    return consolePuts.Set(fn);
}
ConsoleGetchFn SeamSetConsoleGetch(ConsoleGetchFn fn) {
    return consoleGetch.Set(fn);
}
ConsoleInForegroundFn SeamSetConsoleInForeground(ConsoleInForegroundFn fn) {
    return consoleInForeground.Set(fn);
}
QueueOpenFn SeamSetQueueOpen(QueueOpenFn fn) {
    return queueOpen.Set(fn);
}
QueueSendFn SeamSetQueueSend(QueueSendFn fn) {
    return queueSend.Set(fn);
}
QueueCloseFn SeamSetQueueClose(QueueCloseFn fn) {
    return queueClose.Set(fn);
}
GlobalObjectNameFn SeamSetGlobalObjectName(GlobalObjectNameFn fn) {
    return globalObjectName.Set(fn);
}
IsTerminalServerFn SeamSetIsTerminalServer(IsTerminalServerFn fn) {
    return isTerminalServer.Set(fn);
}
RegisterEventSourceFn SeamSetRegisterEventSource(RegisterEventSourceFn fn) {
    return registerEventSource.Set(fn);
}
DeregisterEventSourceFn SeamSetDeregisterEventSource(DeregisterEventSourceFn fn) {
    return deregisterEventSource.Set(fn);
}
ShowWarningBoxFn SeamSetShowWarningBox(ShowWarningBoxFn fn) {
    return showWarningBox.Set(fn);
}
TextCatalogCloseFn SeamSetTextCatalogClose(TextCatalogCloseFn fn) {
    return textCatalogClose.Set(fn);
}

}  // namespace tarvo
