#include "eventlog/record.h"

#include <cstring>

#include "eventlog/logger_state.h"
#include "os/os.h"
#include "services/services.h"
#include "support/localetext.h"
#include "support/mbtext.h"
#include "support/timerec.h"

namespace tarvo {

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kDataLabel[] = "[DATA (Intel byte order): ";

}  // namespace

void FillFirstCallFields() {
    char path[kPathSize];
    if (OsGetModuleFileName(path, sizeof path) != 0) {
        // Only the file name: the text after the last separator, found by whole characters.
        const unsigned separator = OsNativePathStyle() == PathStyle::kWindows ? '\\' : '/';
        const char* last = MbsRChr(path, separator);
        const char* name = last != nullptr ? last + 1 : path;
        MbsNbCpyS(loggerState.moduleName, sizeof loggerState.moduleName, name, kMbTruncate);
    }
    // A site without either value compares and copies the empty text.
    const char* appPath = ConfigTableGet("APPPATH");
    const char* node = ConfigTableGet("NODENAME");
    if (MbsICmp(appPath != nullptr ? appPath : "", node != nullptr ? node : "") != 0) {
        std::memset(loggerState.nodeName, 0, sizeof loggerState.nodeName);
        node = ConfigTableGet("NODENAME");
        MbsNbCpyS(loggerState.nodeName, sizeof loggerState.nodeName, node != nullptr ? node : "",
                  kMbTruncate);
    }
    loggerState.firstCall.store(0, std::memory_order_release);
}

namespace {

// The record under composition: every append is bounded by the 200-byte buffer, and the
// text is full once it holds 199 bytes.
struct RecordText {
    char* text;
    size_t length;

    // Appends as much of the piece as fits; true while there is room for more.
    bool Append(const char* piece) {
        MbsNbCatS(text, kRecordSize, piece, kMbTruncate);
        length += std::strlen(text + length);
        return length < static_cast<size_t>(kRecordTextMax);
    }
};

// One data byte as "0x%X " gives it: upper-case hexadecimal without leading zeros.
void FormatDataByte(unsigned char byte, char* out) {
    static const char kDigits[] = "0123456789ABCDEF";
    *out++ = '0';
    *out++ = 'x';
    if (byte >= 16) {
        *out++ = kDigits[byte >> 4];
    }
    *out++ = kDigits[byte & 15];
    *out++ = ' ';
    *out = '\0';
}

// The pieces in their order; false as soon as the record is full.
bool AppendPieces(RecordText& record, const char* const* texts, int16_t textCount,
                  uint32_t dataSize, const void* data, TimeRecord* now) {
    char date[kLocaleTextSize];
    char time[kLocaleTextSize];
    FormatNowTexts(now, date, time);
    if (!record.Append(date) || !record.Append(" ") || !record.Append(time) ||
        !record.Append(" ") || !record.Append("[")) {
        return false;
    }
    if ((IsTerminalServer() & 0xffff) != 0) {
        if (!record.Append(loggerState.nodeName) || !record.Append("::")) {
            return false;
        }
    }
    if (!record.Append(loggerState.moduleName) || !record.Append("] ")) {
        return false;
    }
    for (int16_t i = 0; i < textCount; ++i) {
        if (!record.Append(texts[i]) || !record.Append(kLineEnd)) {
            return false;
        }
    }
    if (dataSize == 0) {
        return record.Append(kLineEnd);
    }
    if (!record.Append(kLineEnd) || !record.Append(kDataLabel)) {
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    char scratch[64];
    for (uint32_t i = 0; i < dataSize; ++i) {
        FormatDataByte(bytes[i], scratch);
        if (!record.Append(scratch)) {
            return false;
        }
    }
    return record.Append("]\r\n") && record.Append(kLineEnd);
}

}  // namespace

void EnsureFirstCallDone() {
    if (loggerState.firstCall.load(std::memory_order_acquire) != 0) {
        OsRunOnce(&loggerState.firstCallOnce, FillFirstCallFields);
    }
}

void SetModuleName(const char* name) {
    EnsureFirstCallDone();
    MbsNbCpyS(loggerState.moduleName, sizeof loggerState.moduleName, name != nullptr ? name : "",
              kMbTruncate);
}

void ComposeRecord(char record[kRecordSize], const char* const* texts, int16_t textCount,
                   uint32_t dataSize, const void* data, TimeRecord* stamped) {
    std::memset(record, 0, kRecordSize);
    RecordText text{record, 0};
    TimeRecord now{};
    AppendPieces(text, texts, textCount, dataSize, data, &now);
    if (stamped != nullptr) {
        *stamped = now;
    }
}

}  // namespace tarvo
