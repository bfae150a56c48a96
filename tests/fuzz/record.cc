// Record composition with arbitrary texts (up to 64), data, program and node names, locale
// record, clock and terminal-services answer, in the three code pages. The record is at most
// 199 bytes and NUL-terminated in its 200-byte buffer (a heap buffer of exactly that size), a
// record shorter than 199 bytes ends with its line end, and when every piece is whole text of
// the code page the record never ends in a part of a character. All 200 bytes are those of the
// plain composition, piece by piece with the runtime's bounded append (tests/support).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "eventlog/logger_state.h"
#include "eventlog/record.h"
#include "os/seams.h"
#include "services/services.h"
#include "support/localetext.h"
#include "support/mbtext.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/reference_record.h"

using namespace tarvo;

namespace {

OsLocalTime steeredNow{};
int terminalServices = 0;
NlsFormatInfo info{};

void SteeredClock(OsLocalTime* out) {
    *out = steeredNow;
}
int Terminal() {
    return terminalServices;
}

// Copies text into a field of the logger's state, cut to the field and NUL-terminated.
void SetField(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The first-call fill runs once now, so that it never overwrites the names set below.
    EnsureFirstCallDone();
    SeamSetLocalTime(SteeredClock);
    SeamSetIsTerminalServer(Terminal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int codePage = fuzz::kCodePages[input.ConsumeIntegralInRange<int>(0, 2)];
    MbSelectCodePage(codePage);
    terminalServices = input.ConsumeBool() ? 1 : 0;
    // The clock in its ranges, or anything at all.
    if (input.ConsumeBool()) {
        steeredNow = OsLocalTime{input.ConsumeIntegralInRange<int16_t>(1601, 9999),
                                 input.ConsumeIntegralInRange<int16_t>(1, 12),
                                 input.ConsumeIntegralInRange<int16_t>(0, 6),
                                 input.ConsumeIntegralInRange<int16_t>(1, 31),
                                 input.ConsumeIntegralInRange<int16_t>(0, 23),
                                 input.ConsumeIntegralInRange<int16_t>(0, 59),
                                 input.ConsumeIntegralInRange<int16_t>(0, 59),
                                 input.ConsumeIntegralInRange<int16_t>(0, 999)};
    } else {
        std::vector<uint8_t> raw = input.ConsumeBytes<uint8_t>(sizeof steeredNow);
        raw.resize(sizeof steeredNow, 0);
        std::memcpy(&steeredNow, raw.data(), sizeof steeredNow);
    }
    // The locale: the usual one, or arbitrary bytes.
    std::memset(&info, 0, sizeof info);
    if (input.ConsumeBool()) {
        std::vector<uint8_t> raw = input.ConsumeBytes<uint8_t>(sizeof info);
        raw.resize(sizeof info, 0);
        std::memcpy(&info, raw.data(), sizeof info);
    } else {
        info.order[0] = 1;
        info.dateSeparator = '.';
        info.timeSeparator = ':';
        info.dateFlags = 3;
    }
    localeText.formatInfo.store(&info);
    SetField(loggerState.moduleName, sizeof loggerState.moduleName,
             input.ConsumeRandomLengthString(300));
    SetField(loggerState.nodeName, sizeof loggerState.nodeName,
             input.ConsumeRandomLengthString(16));

    const int textCount = input.ConsumeIntegralInRange<int>(0, kMaxTexts);
    std::vector<std::string> texts;
    for (int i = 0; i < textCount; ++i) {
        texts.push_back(input.ConsumeRandomLengthString(80));
    }
    std::vector<const char*> pointers;
    for (const std::string& text : texts) {
        pointers.push_back(text.c_str());
    }
    std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();

    std::unique_ptr<char[]> record(new char[kRecordSize]);
    ComposeRecord(record.get(), pointers.data(), static_cast<int16_t>(pointers.size()),
                  static_cast<uint32_t>(bytes.size()), bytes.data());

    char reference[kRecordSize];
    testutil::ReferenceComposeRecord(reference, pointers.data(),
                                     static_cast<int16_t>(pointers.size()),
                                     static_cast<uint32_t>(bytes.size()), bytes.data());
    fuzz::Check(std::memcmp(reference, record.get(), kRecordSize) == 0,
                "the record is the plain composition's, byte for byte", std::string(reference));

    const void* end = std::memchr(record.get(), '\0', kRecordSize);
    fuzz::Check(end != nullptr, "the record ends inside its 200 bytes");
    const std::string text(record.get());
    fuzz::Check(text.size() <= static_cast<size_t>(kRecordTextMax), "at most 199 bytes");
    if (text.size() < static_cast<size_t>(kRecordTextMax)) {
        // Every piece was appended as far as it fits, so the last one, a line end, is whole.
        fuzz::Check(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0,
                    "a record with room left ends with its line end", text);
    }

    // When every piece is whole text of the code page, a cut falls between characters.
    char date[kLocaleTextSize];
    char time[kLocaleTextSize];
    TimeRecord now{};
    FormatNowTexts(&now, date, time);
    bool whole = fuzz::AllCharactersWhole(codePage, date) &&
                 fuzz::AllCharactersWhole(codePage, time) &&
                 fuzz::AllCharactersWhole(codePage, loggerState.moduleName) &&
                 fuzz::AllCharactersWhole(codePage, loggerState.nodeName);
    for (const std::string& piece : texts) {
        whole = whole && fuzz::AllCharactersWhole(codePage, piece.c_str());
    }
    if (whole) {
        bool lastComplete = true;
        fuzz::AllCharactersWhole(codePage, text.c_str(), &lastComplete);
        fuzz::Check(lastComplete, "the record ends on a whole character", text);
    }
    localeText.formatInfo.store(nullptr);
    return 0;
}
