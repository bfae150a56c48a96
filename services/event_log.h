// The operating system's event log and its message texts for system error codes.
#pragma once

#include <cstdint>

#include "os/os.h"
#include "os/seams.h"  // the seams of the reports and the message texts

namespace tarvo {

// ---- The operating system's event log -------------------------------------------------------

// Registers an event-log source for this process. Null when it cannot be registered.
OsHandle OsRegisterEventSource(const char* sourceName);

// Releases a registration; a null handle is ignored.
void OsDeregisterEventSource(OsHandle source);

inline constexpr uint16_t kEventTypeError = 1;
inline constexpr uint16_t kEventTypeWarning = 2;
inline constexpr uint16_t kEventTypeInformation = 4;

// Reports one event under a source registered with OsRegisterEventSource: the event type,
// category and identifier, the texts and the raw data, as ReportEventA takes them. Nonzero
// when the report was made. On POSIX the report goes to the systemd journal; a machine
// without a running journal gets none.
int OsReportEvent(OsHandle source, uint16_t type, uint16_t category, uint32_t eventId,
                  int16_t textCount, const char* const* texts, uint32_t dataSize, const void* data);

// The system's message text for an error code (Windows: a system error number, FormatMessageA;
// POSIX: an errno value, strerrordesc_np), in memory that OsFreeSystemMessage releases. The
// text's length, or 0 with *text null when the system has no text for the code.
uint32_t OsFormatSystemMessage(uint32_t errorCode, char** text);
void OsFreeSystemMessage(char* text);

// The real implementations, one per platform.
int NativeReportEvent(OsHandle source, uint16_t type, uint16_t category, uint32_t eventId,
                      int16_t textCount, const char* const* texts, uint32_t dataSize,
                      const void* data);
uint32_t NativeFormatSystemMessage(uint32_t errorCode, char** text);

}  // namespace tarvo
