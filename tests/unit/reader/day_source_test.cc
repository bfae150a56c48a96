// A day file read through a window gives the entries of the whole file read at once, across
// the window's reads, with every run of NUL bytes one gap and every unparsed run one entry
// that keeps its first bytes and counts the rest.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eventlog/tarvo_eventlog.h"
#include "logfiles/day_file_reader.h"
#include "reader/day_source.h"
#include "tests/support/logger_fixture.h"

using namespace tarvo;

namespace {

// The fixture's conventions: 05.03.24 09:05:00.
constexpr NlsConventions kDayMonthYear{1, '.', ':', 3};

struct Seen {
    DayFileEntryKind kind;
    uint64_t offset, length;
    std::string bytes;  // as kept
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << static_cast<int>(s.kind) << "@" << s.offset << "+" << s.length;
}

class DaySource : public testutil::LoggerFixture {
  protected:
    int Log(std::vector<const char*> texts) {
        return TarvoEventLogTexts(1, 0, 0, nullptr, static_cast<int32_t>(texts.size()),
                                  texts.data());
    }
};

TEST_F(DaySource, AWindowGivesTheEntriesOfTheWholeFile) {
    TarvoEventLogOpen();
    Log({"Pump 3 started", "Operator request"});
    const std::string longText(190, 'x');
    Log({longText.c_str()});  // cut at 199 bytes: the next record follows on the same line
    Log({"after the cut"});
    const std::string day = DaysFile();
    ASSERT_FALSE(day.empty());
    // Pieces of a file: the day's entries many times over (across the window's reads), runs of
    // NULs of several lengths, and runs of bytes of no entry shorter and longer than what an
    // entry keeps.
    std::vector<std::string> pieces;
    for (int i = 0; i < 4000; ++i) {
        pieces.push_back(day);
        if (i % 500 == 7) {
            pieces.push_back(std::string(static_cast<size_t>(1 + i * 613), '\0'));
        }
        if (i % 900 == 3) {
            pieces.push_back(std::string(static_cast<size_t>(100 + i * 97), '#'));
        }
    }
    pieces.push_back(std::string(3 << 20, '#'));  // longer than the window
    pieces.push_back(day);
    pieces.push_back(std::string(5, '\0'));  // the file ends in NULs
    std::string file;
    for (const std::string& piece : pieces) {
        file += piece;
    }
    // What is expected: each stretch without NULs read whole, each run of NULs a gap.
    std::vector<Seen> expected;
    for (size_t at = 0; at < file.size();) {
        size_t end = at;
        if (file[at] == '\0') {
            while (end < file.size() && file[end] == '\0') {
                ++end;
            }
            expected.push_back(Seen{DayFileEntryKind::kGap, at, end - at, ""});
        } else {
            const size_t nul = file.find('\0', at);
            end = nul == std::string::npos ? file.size() : nul;
            for (const DayFileEntry& e :
                 ReadDayFileEntries(std::string_view(file).substr(at, end - at), kDayMonthYear)) {
                expected.push_back(Seen{e.kind, at + e.offset, e.bytes.size(),
                                        std::string(e.bytes.substr(0, kUnparsedKept))});
            }
        }
        at = end;
    }
    const std::string path = dir_.File("big.EVT");
    testutil::WriteFile(path, file);

    Source source;
    source.path = path;
    std::string why;
    bool skipped = false;
    ASSERT_EQ(0u, OpenSource(&source, &why, &skipped)) << why;
    std::vector<Seen> seen;
    DayFileEntry entry{};
    uint32_t error = 0;
    while (NextInSource(&source, kDayMonthYear, false, &entry, &error)) {
        seen.push_back(Seen{entry.kind, entry.offset, entry.length, std::string(entry.bytes)});
    }
    EXPECT_EQ(0u, error);
    CloseSource(&source);
    ASSERT_EQ(expected.size(), seen.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(expected[i], seen[i]) << "entry " << i;
    }
    // The long run is one entry that keeps its first bytes.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Seen& s) {
        return s.kind == DayFileEntryKind::kUnparsed && s.length == (3u << 20) &&
               s.bytes.size() == kUnparsedKept;
    }));
}

// A file read while it grows: what its end holds waits until more comes or the reader asks
// without more, and a gap at the end waits too.
TEST_F(DaySource, AGrowingFileIsReadOnFromWhereItsLastEntryEnded) {
    Log({"one"});
    const std::string day = DaysFile();
    const std::string path = dir_.File("growing.EVT");
    testutil::WriteFile(path, day + day.substr(0, 10));
    Source source;
    source.path = path;
    std::string why;
    bool skipped = false;
    ASSERT_EQ(0u, OpenSource(&source, &why, &skipped)) << why;
    DayFileEntry entry{};
    uint32_t error = 0;
    // What follows a record decides where it ends: half a start is not enough.
    EXPECT_FALSE(NextInSource(&source, kDayMonthYear, true, &entry, &error));
    testutil::WriteFile(path, day + day + std::string(3, '\0'));
    ASSERT_TRUE(NextInSource(&source, kDayMonthYear, true, &entry, &error));
    EXPECT_EQ(0u, entry.offset);
    ASSERT_TRUE(NextInSource(&source, kDayMonthYear, true, &entry, &error));
    EXPECT_EQ(DayFileEntryKind::kRecord, entry.kind);
    EXPECT_EQ(day.size(), entry.offset);
    EXPECT_EQ(day.size(), entry.length);
    EXPECT_FALSE(NextInSource(&source, kDayMonthYear, true, &entry, &error)) << "NULs at the end";
    testutil::WriteFile(path, day + day + std::string(3, '\0') + day);
    ASSERT_TRUE(NextInSource(&source, kDayMonthYear, true, &entry, &error));
    EXPECT_EQ(DayFileEntryKind::kGap, entry.kind);
    EXPECT_EQ(2 * day.size(), entry.offset);
    EXPECT_EQ(3u, entry.length);
    EXPECT_FALSE(NextInSource(&source, kDayMonthYear, true, &entry, &error)) << "the end decides";
    ASSERT_TRUE(NextInSource(&source, kDayMonthYear, false, &entry, &error));
    EXPECT_EQ(2 * day.size() + 3, entry.offset);
    EXPECT_FALSE(entry.cut);
    EXPECT_FALSE(NextInSource(&source, kDayMonthYear, false, &entry, &error));
    EXPECT_EQ(0u, error);
    CloseSource(&source);
}

}  // namespace
