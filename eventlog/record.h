// Composition of the event record: one bounded text of at most 199 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/timerec.h"

namespace tarvo {

inline constexpr int kRecordSize = 200;  // 199 text bytes and the NUL
inline constexpr int kRecordTextMax = kRecordSize - 1;
inline constexpr int kMaxTexts = 64;

// Fills loggerState.moduleName and loggerState.nodeName, once per process; threads making
// their first call together wait until the one that runs it has finished.
void EnsureFirstCallDone();

// Sets the program name shown in the bracket of this process's records, in place of the
// program's file name (cut to whole characters that fit).
void SetModuleName(const char* name);

// The fill itself: the program's file name, and the node name unless it equals "APPPATH".
void FillFirstCallFields();

// Composes the record for the current local date and time: date, time, the bracket with node
// (under terminal services) and program name, the texts each with a line end, and the data
// dump. Every piece is appended as far as it fits in whole characters; composition ends as
// soon as the text holds 199 bytes. The moment in the record's text goes to *stamped, when
// given: the record belongs to the day's file of its date.
void ComposeRecord(char record[kRecordSize], const char* const* texts, int16_t textCount,
                   uint32_t dataSize, const void* data, TimeRecord* stamped = nullptr);

}  // namespace tarvo
