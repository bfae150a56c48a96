// Every seamed operation calls through one pointer that starts at the real implementation.
#include "platform/seams.h"

#include <atomic>

#include "platform/native.h"
#include "platform/services.h"

namespace {

// One replaceable operation: calls go through current, and real is what a null setting falls back
// to. Initialize both members with the same function, or a reset would not bring back the starting
// behaviour.
template <typename Fn>
struct Seam {
    std::atomic<Fn> current;
    Fn real;

    // Acquire pairs with the release half of the exchange in Set: a thread that gets a replacement
    // also sees the data written before it was installed.
    Fn Get() const { return current.load(std::memory_order_acquire); }
    // Null becomes real before the store, so Get needs no null check. Starting from the real
    // function, Set(fake) returns real, and a following Set(nullptr) returns fake and stores real
    // again.
    Fn Set(Fn fn) { return current.exchange(fn != nullptr ? fn : real, std::memory_order_acq_rel); }
};

// constinit has the pointers in place before any dynamic initializer runs, so a call made while
// another file's statics are being built already finds its target.
constinit Seam<LocalTimeFn> localTime{NativeGetLocalTime, NativeGetLocalTime};
constinit Seam<WallClockFn> wallClock{NativeWallClockNs, NativeWallClockNs};
constinit Seam<ConsolePutsFn> consolePuts{NativeConsolePuts, NativeConsolePuts};
constinit Seam<ConsoleGetchFn> consoleGetch{NativeConsoleGetch, NativeConsoleGetch};
constinit Seam<ConsoleInForegroundFn> consoleInForeground{NativeConsoleInForeground,
                                                          NativeConsoleInForeground};
constinit Seam<FindFirstFn> findFirst{NativeFindFirst, NativeFindFirst};
constinit Seam<QueueOpenFn> queueOpen{NativeQueueOpen, NativeQueueOpen};
constinit Seam<QueueSendFn> queueSend{NativeQueueSend, NativeQueueSend};
constinit Seam<QueueCloseFn> queueClose{NativeQueueClose, NativeQueueClose};
constinit Seam<GlobalObjectNameFn> globalObjectName{NativeGlobalObjectName, NativeGlobalObjectName};
constinit Seam<IsTerminalServerFn> isTerminalServer{NativeIsTerminalServer, NativeIsTerminalServer};
constinit Seam<CreateNamedMutexFn> createNamedMutex{NativeCreateNamedMutex, NativeCreateNamedMutex};
constinit Seam<RegisterEventSourceFn> registerEventSource{NativeRegisterEventSource,
                                                          NativeRegisterEventSource};
constinit Seam<DeregisterEventSourceFn> deregisterEventSource{NativeDeregisterEventSource,
                                                              NativeDeregisterEventSource};

}  // namespace

// The pointer is read once for each call. Setting a seam does not wait for calls already running,
// so a replaced function and its data must outlive them.
void OsGetLocalTime(OsLocalTime* out) {
    localTime.Get()(out);
}
int64_t OsWallClockNs() {
    return wallClock.Get()();
}
int OsConsolePuts(const char* text) {
    return consolePuts.Get()(text);
}
int OsConsoleGetch() {
    return consoleGetch.Get()();
}
int OsConsoleInForeground() {
    return consoleInForeground.Get()();
}
OsHandle OsFindFirst(const char* pattern, OsFindMatch* match) {
    return findFirst.Get()(pattern, match);
}

// The three queue seams switch separately: a handle made by a replaced open reaches the real send
// and close unless those are replaced too.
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

OsHandle OsCreateNamedMutex(const char* name) {
    return createNamedMutex.Get()(name);
}
OsHandle OsRegisterEventSource(const char* sourceName) {
    return registerEventSource.Get()(sourceName);
}
void OsDeregisterEventSource(OsHandle source) {
    deregisterEventSource.Get()(source);
}

// Independent of the wall clock's seam: replacing one leaves the other's time as it was.
LocalTimeFn SeamSetLocalTime(LocalTimeFn fn) {
    return localTime.Set(fn);
}
// A file changed at second 10 and marked at 11 is too recent for its stamp to be relied on; if the
// replacement says 13 when the mark is taken, the gap exceeds two seconds and an equal stamp
// suffices.
WallClockFn SeamSetWallClock(WallClockFn fn) {
    return wallClock.Set(fn);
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
// Only the first step of a search is replaced. OsFindNext and OsFindClose go straight to the
// backend, which on POSIX casts the handle to its own search record, so a replacement must return
// null or a handle from the real function.
FindFirstFn SeamSetFindFirst(FindFirstFn fn) {
    return findFirst.Set(fn);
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
CreateNamedMutexFn SeamSetCreateNamedMutex(CreateNamedMutexFn fn) {
    return createNamedMutex.Set(fn);
}
// Replace this together with the deregistering seam: the real POSIX release casts the handle to
// its own record and links it into a list, so an invented non-null handle would corrupt memory
// there.
RegisterEventSourceFn SeamSetRegisterEventSource(RegisterEventSourceFn fn) {
    return registerEventSource.Set(fn);
}
DeregisterEventSourceFn SeamSetDeregisterEventSource(DeregisterEventSourceFn fn) {
    return deregisterEventSource.Set(fn);
}

namespace {

constinit Seam<ShowWarningBoxFn> showWarningBox{NativeShowWarningBox, NativeShowWarningBox};
constinit Seam<TextCatalogCloseFn> textCatalogClose{NativeTextCatalogClose, NativeTextCatalogClose};

}  // namespace

int OsShowWarningBox(const char* text, const char* caption) {
    return showWarningBox.Get()(text, caption);
}
int TextCatalogClose(const int32_t* handle) {
    return textCatalogClose.Get()(handle);
}

ShowWarningBoxFn SeamSetShowWarningBox(ShowWarningBoxFn fn) {
    return showWarningBox.Set(fn);
}
// The real close runs only if the replacement calls it, for which the returned pointer can be
// kept.
TextCatalogCloseFn SeamSetTextCatalogClose(TextCatalogCloseFn fn) {
    return textCatalogClose.Set(fn);
}
