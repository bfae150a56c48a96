// The alarm configuration file lookup over arbitrary file contents, and StripBlanks in a
// single-byte (1252), a double-byte (932) and the UTF-8 (65001) code page.
//
// IniGetInt: the file is written to a scratch file and looked up with two different defaults;
// the lookup either finds the key both times (the same value) or gives each default back.
// What follows a found key line cannot change the result, so the same file with junk appended
// gives the same value; RetentionDays over the file stays within 1 to 365. LeakSanitizer sees
// a stream left open.
//
// StripBlanks: the line ends before its first line feed character, keeps no space or tab
// character, keeps the other bytes in their order, and a second strip changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "logfiles/retention.h"
#include "os/os.h"
#include "support/mbtext.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tarvo;

namespace {

void WriteWhole(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Whether small is a subsequence of big.
bool Subsequence(const std::string& small, const std::string& big) {
    size_t j = 0;
    for (size_t i = 0; i < big.size() && j < small.size(); ++i) {
        if (big[i] == small[j]) {
            ++j;
        }
    }
    return j == small.size();
}

// Whether a character of the text, as the code page cuts it, is a blank or a line feed.
bool HasCharacter(int codePage, const std::string& text, bool (*wanted)(unsigned char)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
    size_t i = 0;
    while (bytes[i] != 0) {
        int announced = fuzz::AnnouncedLength(codePage, bytes[i]);
        int length = 1;
        while (length < announced && fuzz::IsTrail(codePage, bytes[i + length])) {
            ++length;
        }
        if (length == 1 && wanted(bytes[i])) {
            return true;
        }
        i += static_cast<size_t>(length);
    }
    return false;
}

bool IsBlank(unsigned char byte) {
    return byte == ' ' || byte == '\t';
}
bool IsLineFeed(unsigned char byte) {
    return byte == '\n';
}

void FuzzStripBlanks(int codePage, const std::string& original) {
    // The line as fgets gives it: at most 99 bytes, NUL-terminated, in a 100-byte buffer.
    char line[100];
    std::memset(line, 0, sizeof line);
    std::memcpy(line, original.data(), original.size() < 99 ? original.size() : 99);
    const std::string before(line);
    StripBlanks(line);
    fuzz::Check(std::memchr(line, '\0', sizeof line) != nullptr, "stripped line ends");
    const std::string after(line);
    fuzz::Check(after.size() <= before.size(), "a strip never grows the line");
    fuzz::Check(Subsequence(after, before), "the kept bytes stay in their order");
    fuzz::Check(!HasCharacter(codePage, after, IsBlank), "no blank character is left", after);
    fuzz::Check(!HasCharacter(codePage, after, IsLineFeed), "the line ends before its line feed",
                after);
    StripBlanks(line);
    fuzz::Check(after == line, "a second strip changes nothing", after);
    StripBlanks(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int codePage = fuzz::kCodePages[input.ConsumeIntegralInRange<int>(0, 2)];
    MbSelectCodePage(codePage);
    const std::string junk = input.ConsumeRandomLengthString(200);
    const std::string content = input.ConsumeRemainingBytesAsString();

    FuzzStripBlanks(codePage, content);

    static const std::string directory = fuzz::ScratchDirectory().string();
    static const std::string path = directory + "/ALARM.INI";
    WriteWhole(path, content);
    const int16_t first = IniGetInt("file_live_days", "FILE", 30, path.c_str());
    const int16_t second = IniGetInt("file_live_days", "FILE", -1234, path.c_str());
    const bool found = first == second;
    fuzz::Check(found || (first == 30 && second == -1234),
                "the value found, or each default given back",
                std::to_string(first) + " " + std::to_string(second));

    // RetentionDays reads the same file through "LOCPATH".
    OsSetEnv("TARVO_LOCPATH", directory.c_str());
    const int16_t retention = RetentionDays();
    OsSetEnv("TARVO_LOCPATH", nullptr);
    fuzz::Check(retention >= 1 && retention <= 365, "retention within 1 to 365",
                std::to_string(retention));
    fuzz::Check(retention == ((first >= 1 && first <= 365) ? first : 30),
                "retention is the value in range, else 30", std::to_string(retention));

    if (found) {
        WriteWhole(path, content + "\n" + junk);
        fuzz::Check(IniGetInt("file_live_days", "FILE", 30, path.c_str()) == first,
                    "lines after the found key line change nothing");
    }
    return 0;
}
