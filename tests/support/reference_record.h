// The record composed the plain way, piece by piece with the runtime's bounded append and
// "0x%X " for each data byte, measuring the text after every append: the yardstick that the
// library's composition, which writes in place, must match byte for byte in all 200 bytes.
#pragma once

#include <cstdio>
#include <cstring>

#include "eventlog/logger_state.h"
#include "eventlog/record.h"
#include "services/services.h"
#include "support/localetext.h"
#include "support/mbtext.h"
#include "support/timerec.h"

namespace testutil {

inline void ReferenceComposeRecord(char record[tarvo::kRecordSize], const char* const* texts,
                                   int16_t textCount, uint32_t dataSize, const void* data) {
    using namespace tarvo;
    std::memset(record, 0, kRecordSize);
    TimeRecord now{};
    CaptureNow(&now);
    char date[kLocaleTextSize];
    char time[kLocaleTextSize];
    FormatDateText(&now, date);
    FormatTimeText(&now, time);
    auto append = [record](const char* piece) {
        MbsNbCatS(record, kRecordSize, piece, kMbTruncate);
        return std::strlen(record) < static_cast<size_t>(kRecordTextMax);
    };
    if (!append(date) || !append(" ") || !append(time) || !append(" ") || !append("[")) {
        return;
    }
    if ((IsTerminalServer() & 0xffff) != 0 && (!append(loggerState.nodeName) || !append("::"))) {
        return;
    }
    if (!append(loggerState.moduleName) || !append("] ")) {
        return;
    }
    for (int16_t i = 0; i < textCount; ++i) {
        if (!append(texts[i]) || !append("\r\n")) {
            return;
        }
    }
    if (dataSize == 0) {
        append("\r\n");
        return;
    }
    if (!append("\r\n") || !append("[DATA (Intel byte order): ")) {
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; i < dataSize; ++i) {
        char scratch[64];
        std::snprintf(scratch, sizeof scratch, "0x%X ", bytes[i]);
        if (!append(scratch)) {
            return;
        }
    }
    append("]\r\n") && append("\r\n");
}

}  // namespace testutil
