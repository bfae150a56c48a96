// Every report and message lookup goes through one pointer that starts at the real one.
#include "services/event_log.h"

#include <atomic>

namespace tarvo {

namespace {

// Constant initialization puts the native functions in place before any dynamic initializer runs,
// so a report made that early finds a valid pointer.
constinit std::atomic<ReportEventFn> reportEvent{NativeReportEvent};
constinit std::atomic<FormatSystemMessageFn> formatSystemMessage{NativeFormatSystemMessage};

}  // namespace

int OsReportEvent(OsHandle source, uint16_t type, uint16_t category, uint32_t eventId,
                  int16_t textCount, const char* const* texts, uint32_t dataSize,
                  const void* data) {
    return reportEvent.load(std::memory_order_acquire)(source, type, category, eventId, textCount,
                                                       texts, dataSize, data);
}

// A replacement must hand out memory that OsFreeSystemMessage can release, as the release does not
// go through a seam.
uint32_t OsFormatSystemMessage(uint32_t errorCode, char** text) {
    return formatSystemMessage.load(std::memory_order_acquire)(errorCode, text);
}

// Returns the function that was in place, so a caller can put it back later; null restores the
// native one. A report that has already loaded the old pointer still runs through it.
ReportEventFn SeamSetReportEvent(ReportEventFn fn) {
    return reportEvent.exchange(fn != nullptr ? fn : NativeReportEvent);
}

FormatSystemMessageFn SeamSetFormatSystemMessage(FormatSystemMessageFn fn) {
    return formatSystemMessage.exchange(fn != nullptr ? fn : NativeFormatSystemMessage);
}

}  // namespace tarvo
