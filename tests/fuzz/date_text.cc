// FormatDateText, FormatTimeText and FormatTimeTextHundredths over arbitrary NlsFormatInfo
// contents and arbitrary time records. Each output is a heap buffer of exactly the longest text
// the fields can give (every number "-32768" with a zero in front, the separators and the NUL),
// so AddressSanitizer sees any write past it. For fields in the ranges of the clock, the texts
// keep their documented lengths and read back as the parts in the locale's order.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "services/services.h"
#include "support/localetext.h"
#include "support/timerec.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tarvo;

namespace {

// Fills a locale description and a time record with fuzzer bytes, lets the three formatters write
// into exactly sized heap buffers, and checks the results in stages. Every input must give
// terminated texts. Lengths are checked only for records in clock ranges, and the numbers are read
// back only when the separator can be told from digits. The formatters get the locale through the
// shared localeText.formatInfo, so it is set before they run and cleared at the end.
constexpr size_t kLongestNumber = 7;  // "0-32768"
// Three numbers, two separators and the NUL: 3 * 7 + 2 + 1 = 24 bytes.
constexpr size_t kDateBuffer = 3 * kLongestNumber + 2 + 1;
constexpr size_t kTimeBuffer = 3 * kLongestNumber + 2 + 1;
// One number and one separator more than the time text: 4 * 7 + 3 + 1 = 32 bytes.
constexpr size_t kHundredthsBuffer = 4 * kLongestNumber + 3 + 1;

NlsFormatInfo info{};

// Checks each field alone, not the calendar, so 31 February passes. The year bounds keep it at
// four digits.
bool InClockRanges(const TimeRecord& r) {
    return r.day >= 1 && r.day <= 31 && r.month >= 1 && r.month <= 12 && r.year >= 1000 &&
           r.year <= 9999 && r.hour >= 0 && r.hour <= 23 && r.minute >= 0 && r.minute <= 59 &&
           r.second >= 0 && r.second <= 59 && r.hundredths >= 0 && r.hundredths <= 99;
}

// The numbers of a text split at the separator, or nothing when the text does not split into
// exactly count decimal numbers.
std::vector<long> Numbers(const char* text, char separator, size_t count) {
    std::vector<long> numbers;
    std::string rest(text);
    for (size_t i = 0; i < count; ++i) {
        // The last part takes all that remains, so a surplus separator ends up in it and fails the
        // digit test. For "05/03/2024" and count 3 the parts are "05", "03" and "2024", giving {5,
        // 3, 2024}.
        size_t cut = i + 1 < count ? rest.find(separator) : rest.size();
        if (cut == std::string::npos || cut == 0) {
            return {};
        }
        std::string part = rest.substr(0, cut);
        // Needed because strtol would accept a sign or leading spaces.
        if (part.find_first_not_of("0123456789") != std::string::npos) {
            return {};
        }
        numbers.push_back(std::strtol(part.c_str(), nullptr, 10));
        rest = cut < rest.size() ? rest.substr(cut + 1) : std::string();
    }
    return rest.empty() ? numbers : std::vector<long>{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<uint8_t> raw = input.ConsumeBytes<uint8_t>(sizeof info);
    // ConsumeBytes gives fewer bytes when the input runs out; the zeros let memcpy read a full
    // structure.
    raw.resize(sizeof info, 0);
    std::memcpy(&info, raw.data(), sizeof info);
    TimeRecord record{};
    std::vector<uint8_t> fields = input.ConsumeBytes<uint8_t>(sizeof record);
    fields.resize(sizeof record, 0);
    std::memcpy(&record, fields.data(), sizeof record);
    localeText.formatInfo.store(&info);

    std::unique_ptr<char[]> date(new char[kDateBuffer]);
    std::unique_ptr<char[]> time(new char[kTimeBuffer]);
    std::unique_ptr<char[]> hundredths(new char[kHundredthsBuffer]);
    FormatDateText(&record, date.get());
    FormatTimeText(&record, time.get());
    FormatTimeTextHundredths(&record, hundredths.get());
    // memchr stays within the buffer even when no NUL is there, and must pass before strlen is
    // used on these texts below.
    fuzz::Check(std::memchr(date.get(), '\0', kDateBuffer) != nullptr, "date text ends");
    fuzz::Check(std::memchr(time.get(), '\0', kTimeBuffer) != nullptr, "time text ends");
    fuzz::Check(std::memchr(hundredths.get(), '\0', kHundredthsBuffer) != nullptr,
                "time text with hundredths ends");

    if (InClockRanges(record)) {
        const bool fullYear = (info.dateFlags & 4) != 0;
        const size_t dateLength = std::strlen(date.get());
        const char dateSeparator = info.dateSeparator;
        const char timeSeparator = info.timeSeparator;
        // A NUL separator ends the C string after the first number, so neither the length nor the
        // read-back applies.
        if (dateSeparator != '\0') {
            fuzz::Check(dateLength <= static_cast<size_t>(fullYear ? kDateTextFullYearLength
                                                                   : kDateTextShortYearLength),
                        "date text length", date.get());
        }
        if (timeSeparator != '\0') {
            fuzz::Check(std::strlen(time.get()) == static_cast<size_t>(kTimeTextLength),
                        "time text length", time.get());
            fuzz::Check(
                std::strlen(hundredths.get()) == static_cast<size_t>(kTimeTextHundredthsLength),
                "time text with hundredths length", hundredths.get());
        }
        // Read back: the parts in the order the locale gives.
        if (dateSeparator < '0' || dateSeparator > '9') {
            if (dateSeparator != '\0') {
                // The four bytes are joined lowest first, so 2, 0, 0, 0 gives 2. The casts to
                // unsigned come before the shifts, so a high top byte cannot overflow a signed
                // int.
                int32_t order = static_cast<int32_t>(static_cast<uint32_t>(info.order[0]) |
                                                     static_cast<uint32_t>(info.order[1]) << 8 |
                                                     static_cast<uint32_t>(info.order[2]) << 16 |
                                                     static_cast<uint32_t>(info.order[3]) << 24);
                long year = fullYear ? record.year : record.year % 100;
                // Any order other than 1 or 2, negative values included, means month first. For 5
                // March 2024 with a short year, the expected numbers are {5, 3, 24} for 1, {24, 3,
                // 5} for 2 and {3, 5, 24} otherwise.
                std::vector<long> expected =
                    order == 1   ? std::vector<long>{record.day, record.month, year}
                    : order == 2 ? std::vector<long>{year, record.month, record.day}
                                 : std::vector<long>{record.month, record.day, year};
                // A text that does not split gives an empty vector, which never equals three
                // numbers.
                fuzz::Check(Numbers(date.get(), dateSeparator, 3) == expected,
                            "date text reads back in the locale's order", date.get());
            }
        }
        if (timeSeparator != '\0' && (timeSeparator < '0' || timeSeparator > '9')) {
            fuzz::Check(Numbers(time.get(), timeSeparator, 3) ==
                            std::vector<long>{record.hour, record.minute, record.second},
                        "time text reads back", time.get());
            // The hundredths follow the same separator as the other parts, hence four numbers from
            // one split.
            fuzz::Check(
                Numbers(hundredths.get(), timeSeparator, 4) ==
                    std::vector<long>{record.hour, record.minute, record.second, record.hundredths},
                "time text with hundredths reads back", hundredths.get());
        }
    }
    // Withdrawn so that the next run overwrites info while it is not published.
    localeText.formatInfo.store(nullptr);
    return 0;
}
