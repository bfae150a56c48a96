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

// The record under composition, written in place: the buffer is cleared first, so that the
// text always ends in a NUL, and every append is bounded by the 199 bytes of text. An append
// takes the whole piece when it fits, else as much of it as fits in whole characters (what
// _mbsnbcat_s with truncation appends).
struct RecordText {
    char* text;
    size_t length;

    bool Full() const { return length >= static_cast<size_t>(kRecordTextMax); }

    // Appends a piece of pieceLength bytes; true while there is room for more.
    bool Append(const char* piece, size_t pieceLength) {
        const size_t room = static_cast<size_t>(kRecordTextMax) - length;
        const size_t taken = pieceLength <= room ? pieceLength : MbsWholePrefix(piece, room);
        std::memcpy(text + length, piece, taken);
        length += taken;
        return !Full();
    }
    bool Append(const char* piece) { return Append(piece, std::strlen(piece)); }
    template <size_t N>
    bool AppendLiteral(const char (&piece)[N]) {
        return Append(piece, N - 1);
    }
};

constexpr char kDigits[] = "0123456789ABCDEF";

// The data bytes, each as "0x%X " gives it: upper-case hexadecimal without leading zeros, then
// a space. Every byte of the dump is ASCII, so a cut falls anywhere.
bool AppendDataBytes(RecordText& record, const unsigned char* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        char piece[5] = {'0', 'x'};
        size_t length = 2;
        if (bytes[i] >= 16) {
            piece[length++] = kDigits[bytes[i] >> 4];
        }
        piece[length++] = kDigits[bytes[i] & 15];
        piece[length++] = ' ';
        if (!record.Append(piece, length)) {
            return false;
        }
    }
    return true;
}

// The pieces in their order; false as soon as the record is full.
bool AppendPieces(RecordText& record, const char* const* texts, int16_t textCount,
                  uint32_t dataSize, const void* data, TimeRecord* now) {
    // The date, a space and the time: at most kNowStampMax bytes, whole in any record.
    static_assert(kNowStampMax + 2 < static_cast<size_t>(kRecordTextMax));
    record.length = FormatNowStamp(now, record.text);
    record.text[record.length++] = ' ';
    record.text[record.length++] = '[';
    if ((IsTerminalServer() & 0xffff) != 0) {
        if (!record.Append(loggerState.nodeName) || !record.AppendLiteral("::")) {
            return false;
        }
    }
    if (!record.Append(loggerState.moduleName) || !record.AppendLiteral("] ")) {
        return false;
    }
    for (int16_t i = 0; i < textCount; ++i) {
        if (!record.Append(texts[i]) || !record.AppendLiteral(kLineEnd)) {
            return false;
        }
    }
    if (dataSize == 0) {
        return record.AppendLiteral(kLineEnd);
    }
    if (!record.AppendLiteral(kLineEnd) || !record.AppendLiteral(kDataLabel) ||
        !AppendDataBytes(record, static_cast<const unsigned char*>(data), dataSize)) {
        return false;
    }
    return record.AppendLiteral("]\r\n") && record.AppendLiteral(kLineEnd);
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
