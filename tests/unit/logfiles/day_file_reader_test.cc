// Reading day files back: records, banners and bytes that are neither, from files that the
// library wrote and from damaged ones; whole or in pieces as a growing file is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "logfiles/day_file_reader.h"
#include "tests/support/logger_fixture.h"
#include "tests/support/scoped_code_page.h"

using namespace tarvo;

namespace {

// The fixture's conventions: 05.03.24 09:05:00.
constexpr NlsConventions kDayMonthYear{1, '.', ':', 3};

// One entry as the tests compare it.
struct Seen {
    DayFileEntryKind kind;
    // The strings are copies, so a Seen stays usable after the text it was read from is gone.
    std::string bytes;
    std::string date, time;
    std::string node, module;
    std::vector<std::string> texts;
    std::string data;
    bool cut;
};

// Reads a whole file at once. The writer's date and time conventions must be given, because the
// same digits mean different dates in different orders; the default fits the fixture's files.
std::vector<Seen> Read(const std::string& file, const NlsConventions& writer = kDayMonthYear) {
    std::vector<Seen> seen;
    for (const DayFileEntry& e : ReadDayFileEntries(file, writer)) {
        Seen s{e.kind,
               std::string(e.bytes),
               std::string(e.date),
               std::string(e.time),
               std::string(e.node),
               std::string(e.module),
               {},
               e.data,
               e.cut};
        for (std::string_view t : e.texts) {
            s.texts.emplace_back(t);
        }
        seen.push_back(s);
    }
    return seen;
}

// Joins the raw bytes of the entries in order. Compared with the input, this shows a byte lost,
// repeated or moved between entries, whatever their kinds.
std::string Concatenated(const std::vector<Seen>& entries) {
    std::string all;
    for (const Seen& e : entries) {
        all += e.bytes;
    }
    return all;
}

// Writes real records through the library, so the reader is tested against what the writer
// produces and not only against text typed into a test.
class DayFileReader : public testutil::LoggerFixture {
  protected:
    // The data is a std::string because it may hold zero bytes, and its length is passed along.
    // Empty data goes in as a null pointer with length 0.
    int Log(std::vector<const char*> texts, std::string data = "") {
        return TarvoEventLogTexts(1, 0, static_cast<uint32_t>(data.size()),
                                  data.empty() ? nullptr : data.data(),
                                  static_cast<int32_t>(texts.size()), texts.data());
    }
};

TEST_F(DayFileReader, FilesTheLibraryWroteReadBackEntryByEntry) {
    TarvoEventLogOpen();
    // The length is given because data is binary: it may hold a line feed, as here, or start with
    // a zero byte, as in the last record, where a plain literal would end at once.
    Log({"Pump 3 started", "Operator request"}, std::string("\x0a\xff", 2));
    Log({});
    // An empty first text has to come back as an empty text, unlike the record before it, which
    // has no texts at all.
    Log({"", "empty first text"});
    // While this is set, records carry the node name in front of the module. It is cleared again
    // so that the records after it have an empty node.
    terminalServices = 1;
    Log({"under terminal services"});
    terminalServices = 0;
    const std::string longText(190, 'x');
    Log({longText.c_str()});  // cut at 199 bytes: the next record follows on the same line
    Log({"after the cut"}, std::string("\x00\x09", 2));
    const std::string file = DaysFile();
    const std::vector<Seen> entries = Read(file);
    // One banner from the open and six records.
    ASSERT_EQ(7u, entries.size());
    EXPECT_EQ(file, Concatenated(entries)) << "the entries' bytes are the file, byte for byte";

    EXPECT_EQ(DayFileEntryKind::kOpen, entries[0].kind);
    EXPECT_EQ("05.03.24", entries[0].date);
    EXPECT_EQ("09:05:00", entries[0].time);
    // Two line ends (4 bytes), 56 dashes and a line end (58), 42 characters of title, date and
    // time and a line end (44), 56 dashes again and two line ends (60): 166 in all.
    EXPECT_EQ(166u, entries[0].bytes.size());

    // What each of the six calls should give. In the cut record, date, time and "[PUMPCTL.EXE]"
    // with their spaces take 32 of the 199 bytes, which leaves 167 of the 190 characters.
    const struct {
        std::string module;
        std::string node;
        std::vector<std::string> texts;
        std::string data;
        bool cut;
    } records[] = {
        {"PUMPCTL.EXE", "", {"Pump 3 started", "Operator request"}, "\x0a\xff", false},
        {"PUMPCTL.EXE", "", {}, "", false},
        {"PUMPCTL.EXE", "", {"", "empty first text"}, "", false},
        {"PUMPCTL.EXE", "NODE07", {"under terminal services"}, "", false},
        {"PUMPCTL.EXE", "", {longText.substr(0, 199 - 32)}, "", true},
        {"PUMPCTL.EXE", "", {"after the cut"}, std::string("\x00\x09", 2), false},
    };
    for (size_t i = 0; i < std::size(records); ++i) {
        SCOPED_TRACE(i);
        // Entry 0 is the banner, so record i is entry i + 1.
        const Seen& e = entries[i + 1];
        EXPECT_EQ(DayFileEntryKind::kRecord, e.kind);
        EXPECT_EQ("05.03.24", e.date);
        EXPECT_EQ("09:05:00", e.time);
        EXPECT_EQ(records[i].module, e.module);
        EXPECT_EQ(records[i].node, e.node);
        EXPECT_EQ(records[i].texts, e.texts);
        EXPECT_EQ(records[i].data, e.data);
        EXPECT_EQ(records[i].cut, e.cut);
    }
    // The cut record fills the limit exactly, and has no line end of its own.
    EXPECT_EQ(kDayFileRecordMax, entries[5].bytes.size());
}

TEST(DayFileReaderBytes, DamagedAndForeignBytesBecomeUnparsedEntriesAndReadingGoesOn) {
    const std::string record = "05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 started\r\n\r\n";
    // A complete record, put next to the damaged bytes to show that the reader finds its way back
    // to the next good entry.
    const struct {
        const char* what;
        std::string file;
        std::vector<DayFileEntryKind> kinds;
        std::vector<bool> cut;
    } cases[] = {
        {"a piece of a record of a killed writer before a record on the same line",
         "PARTIAL-RECORD-OF-THE-KILLED-HOLDER" + record,
         {DayFileEntryKind::kUnparsed, DayFileEntryKind::kRecord},
         {false, false}},
        {"a damaged tail",
         record + "05.03.24 09:05:01 [PUMP",
         {DayFileEntryKind::kRecord, DayFileEntryKind::kRecord},
         {false, true}},
        {"a date that is no date",
         "32.03.24 09:05:00 [X] no\r\n\r\n" + record,
         {DayFileEntryKind::kUnparsed, DayFileEntryKind::kRecord},
         {false, false}},
        {"lines of another program",
         "hello\nworld\n" + record + "\x01\x02\xff",
         {DayFileEntryKind::kUnparsed, DayFileEntryKind::kRecord, DayFileEntryKind::kUnparsed},
         {false, false, false}},
        {"a banner cut short",
         "\r\n\r\n-----" + record,
         {DayFileEntryKind::kUnparsed, DayFileEntryKind::kRecord},
         {false, false}},
        {"nothing but a line end", "\r\n", {DayFileEntryKind::kUnparsed}, {false}},
    };
    // Bytes that fit nothing gather into one unparsed entry up to the next record, even over
    // several lines, as with "hello" and "world". A record may also start in the middle of a line.
    // A record that breaks off in its module name still counts as a record, but is marked as cut.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Seen> entries = Read(c.file);
        EXPECT_EQ(c.file, Concatenated(entries));
        // Must stop the test on a mismatch, since the loop below indexes the expected lists by
        // entry.
        ASSERT_EQ(c.kinds.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(c.kinds[i], entries[i].kind) << i << ": " << entries[i].bytes;
            EXPECT_EQ(c.cut[i], entries[i].cut) << i;
        }
    }
}

TEST(DayFileReaderBytes, DatesInEveryOrderAndPaddingOfTheWriter) {
    // The first number of the conventions gives the order: 0 is month first, 1 day first, 2 year
    // first. The last one sets the form: 3 gives padded parts and a two-digit year, 0 drops the
    // padding, 4 has a four-digit year without padding and 7 one with it. Two-digit years fall
    // into either century: 99 is 1999, 24 is 2024.
    const struct {
        NlsConventions writer;
        const char* date;
        const char* time;
        DayFileMoment moment;
    } cases[] = {
        {{1, '.', ':', 3}, "05.03.24", "09:05:00", {2024, 3, 5, 9, 5, 0}},
        {{0, '/', ':', 3}, "03/05/24", "23:59:59", {2024, 3, 5, 23, 59, 59}},
        {{0, '/', ':', 0}, "3/5/99", "00:00:00", {1999, 3, 5, 0, 0, 0}},
        {{2, '-', ':', 7}, "2024-03-05", "09:05:00", {2024, 3, 5, 9, 5, 0}},
        {{1, '.', '.', 4}, "5.3.2024", "09.05.00", {2024, 3, 5, 9, 5, 0}},
        {{1, '.', ':', 3}, "29.02.24", "12:00:00", {2024, 2, 29, 12, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        DayFileMoment moment{};
        ASSERT_TRUE(ParseDayFileMoment(c.date, c.time, c.writer, &moment));
        EXPECT_EQ(c.moment.year, moment.year);
        EXPECT_EQ(c.moment.month, moment.month);
        EXPECT_EQ(c.moment.day, moment.day);
        EXPECT_EQ(c.moment.hour, moment.hour);
        EXPECT_EQ(c.moment.minute, moment.minute);
        EXPECT_EQ(c.moment.second, moment.second);
        // The same date and time must also be recognised at the head of a record, where the reader
        // has to find out by itself where they end.
        const std::string record = std::string(c.date) + " " + c.time + " [M] t\r\n\r\n";
        const std::vector<Seen> entries = Read(record, c.writer);
        ASSERT_EQ(1u, entries.size());
        EXPECT_EQ(DayFileEntryKind::kRecord, entries[0].kind);
    }
    DayFileMoment moment{};
    // In order: a day February lacks, a thirteenth month, a missing padding zero, a four-digit
    // year where two digits are due, and the wrong separator. The form must match the writer's
    // exactly, or foreign text could pass for the start of a record.
    for (const char* wrong : {"30.02.24", "05.13.24", "5.03.24", "05.03.2024", "05/03/24"}) {
        EXPECT_FALSE(ParseDayFileMoment(wrong, "09:05:00", kDayMonthYear, &moment)) << wrong;
    }
    // The hours end at 23, so midnight is 00:00:00 of the next day.
    EXPECT_FALSE(ParseDayFileMoment("05.03.24", "24:00:00", kDayMonthYear, &moment));
}

TEST(DayFileReaderBytes, AFileReadAsItGrowsGivesTheEntriesOfTheWholeFile) {
    // Holds a banner, a record without texts, stray bytes before a record, a node name and a data
    // block, so that the cuts below fall inside each of these.
    const std::string file =
        "\r\n\r\n--------------------------------------------------------\r\n"
        "KESTRAN eLUM, EVENT LOG  05.03.24 09:05:00\r\n"
        "--------------------------------------------------------\r\n\r\n"
        "05.03.24 09:05:00 [PUMPCTL.EXE] one\r\n\r\n"
        "05.03.24 09:05:01 [PUMPCTL.EXE] \r\n"
        "noise 05.03.24 09:05:02 [NODE07::PUMPCTL.EXE] two\r\n\r\n"
        "[DATA (Intel byte order): 0x1 ]\r\n\r\n"
        "05.03.24 09:05:03 [PUMPCTL.EXE] last\r\n\r\n";
    // The entries of a single read serve as the measure for every split.
    const std::vector<Seen> whole = Read(file);
    // Every way of cutting the file in two: what the first part may not hold whole yet is
    // asked for again once the rest has come.
    for (size_t grown = 0; grown <= file.size(); ++grown) {
        std::vector<std::string> pieces;
        size_t at = 0;
        DayFileEntry entry{};
        // Takes entries until the available bytes are used up or the reader wants more. Since at
        // moves only by what was taken, the second call starts with the very bytes that the first
        // one left.
        auto readAvailable = [&](size_t available, bool more) {
            while (at < available) {
                size_t taken = ReadDayFileEntry(file.data() + at, available - at, at, kDayMonthYear,
                                                more, &entry);
                // Zero means that the entry may still grow, which is allowed only while more bytes
                // can follow. The ASSERT leaves just this lambda, so the comparison of sizes below
                // also catches a read that stopped early.
                if (taken == 0) {
                    ASSERT_TRUE(more) << "a last read takes every byte";
                    return;
                }
                pieces.emplace_back(entry.bytes);
                at += taken;
            }
        };
        readAvailable(grown, true);
        // Without more to come, the reader must settle what it held back, as a whole entry, a cut
        // one or an unparsed one.
        readAvailable(file.size(), false);
        ASSERT_EQ(whole.size(), pieces.size()) << "grown to " << grown;
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(whole[i].bytes, pieces[i]) << "grown to " << grown << ", entry " << i;
        }
    }
}

TEST(DayFileReaderBytes, TextsOfAnotherCodePageAreKeptAsBytes) {
    // Shift_JIS texts, and a record cut inside a double-byte character's place.
    const std::string sjis = "\x83\x7c\x83\x93\x83\x76";  // three double-byte characters
    const std::string head = "05.03.24 09:05:00 [PUMPCTL.EXE] ";
    std::string cut = head;
    // Adds whole characters only: from the 32 bytes of the head, 83 pairs lead to 198, and one
    // more would make 200, past the limit of 199.
    while (cut.size() + 2 <= kDayFileRecordMax) {
        cut += "\x83\x7c";
    }
    ASSERT_EQ(kDayFileRecordMax - 1, cut.size()) << "a whole-character cut leaves 198 bytes";
    // The cut record has no line end, so the next head follows it directly.
    const std::string file = head + sjis + "\r\n\r\n" + cut + head + "next\r\n\r\n";
    const std::vector<Seen> entries = Read(file);
    ASSERT_EQ(3u, entries.size());
    // The texts come back byte for byte, with no conversion to another encoding.
    EXPECT_EQ(std::vector<std::string>{sjis}, entries[0].texts);
    // One byte short of the limit still has to count as cut, because a writer that keeps
    // double-byte characters whole can stop there.
    EXPECT_TRUE(entries[1].cut);
    EXPECT_EQ(cut, entries[1].bytes);
    EXPECT_EQ(std::vector<std::string>{"next"}, entries[2].texts);
}

}  // namespace
