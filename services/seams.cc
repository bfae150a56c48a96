// Every seamed service calls through one pointer that starts at the real implementation.
#include "os/seams.h"

#include "services/event_log.h"
#include "services/native.h"
#include "services/services.h"

namespace tarvo {

// The wrappers below fetch their pointer at each call, so a replacement takes effect from the next
// call. They pass arguments and results through unchecked.
TARVO_SEAMS_services(TARVO_SEAM_DEFINE)

    int OsConsolePuts(const char* text) {
    return seamConsolePuts.Get()(text);
}
int OsConsoleGetch() {
    return seamConsoleGetch.Get()();
}
int OsConsoleInForeground() {
    return seamConsoleInForeground.Get()();
}

// Replace open, send and close together: a handle invented by a replacement means nothing to the
// real handle table, or may match another queue's number there.
int16_t QueueOpen(const char* name, int32_t* handle, int32_t messageSize, int32_t messageCount) {
    return seamQueueOpen.Get()(name, handle, messageSize, messageCount);
}
int16_t QueueSend(int32_t handle, const char* message) {
    return seamQueueSend.Get()(handle, message);
}
int16_t QueueClose(int32_t handle) {
    return seamQueueClose.Get()(handle);
}

// The POSIX queue calls NativeGlobalObjectName directly, so replacing this seam leaves its queue
// paths unchanged.
int16_t GlobalObjectName(const char* baseName, char* out, int32_t size) {
    return seamGlobalObjectName.Get()(baseName, out, size);
}

int IsTerminalServer() {
    return seamIsTerminalServer.Get()();
}

OsHandle OsRegisterEventSource(const char* sourceName) {
    return seamRegisterEventSource.Get()(sourceName);
}
// The POSIX implementation writes a list link into the registration itself, so pass only a handle
// from the matching register call, and pass it once.
void OsDeregisterEventSource(OsHandle source) {
    seamDeregisterEventSource.Get()(source);
}

int OsShowWarningBox(const char* text, const char* caption) {
    return seamShowWarningBox.Get()(text, caption);
}
int TextCatalogClose(const int32_t* handle) {
    return seamTextCatalogClose.Get()(handle);
}

int OsReportEvent(OsHandle source, uint16_t type, uint16_t category, uint32_t eventId,
                  int16_t textCount, const char* const* texts, uint32_t dataSize,
                  const void* data) {
    return seamReportEvent.Get()(source, type, category, eventId, textCount, texts, dataSize, data);
}
uint32_t OsFormatSystemMessage(uint32_t errorCode, char** text) {
    return seamFormatSystemMessage.Get()(errorCode, text);
}

}  // namespace tarvo
