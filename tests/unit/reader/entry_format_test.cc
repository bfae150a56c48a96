// The forms of an entry that show prints: its time in each style across both clock changes of a
// zone with daylight saving time, the line of each text format for each kind of entry, and the
// cursor file read bounded and checked, written whole and kept current by a follow.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reader/cursor_file.h"
#include "reader/entry_format.h"
#include "reader/moments.h"
#include "tests/support/test_util.h"
#include "tests/support/time_zone.h"

using namespace tarvo;

namespace {

class EntryTime : public ::testing::Test {
  protected:
    void TearDown() override { testutil::SetTimeZone(nullptr); }
};

DayFileMoment At(int month, int day, int hour, int minute, int second) {
    return DayFileMoment{2027, month, day, hour, minute, second};
}

// One file's entries in its order, each through the file's clock as the reader takes them, and
// each time in every style. In Helsinki the clocks go forward on 28 March 2027 from 03:00 EET
// to 04:00 EEST, and back on 31 October from 04:00 EEST to 03:00 EET: the hour from 03:00 comes
// twice. The file's order tells the passes apart; the skipped hour keeps the offset before it.
TEST_F(EntryTime, EachStyleGivesTheOffsetThatTheFilesOrderGivesTheMoment) {
    if (!testutil::SetTimeZone("Europe/Helsinki")) {
        GTEST_SKIP() << "the local clock follows the system's zone here";
    }
    struct Case {
        DayFileMoment wall;
        const char* rfc3339;
        const char* shortIso;
        const char* shortFull;
        const char* utcShortFull;
    } cases[] = {
        {At(1, 2, 23, 33, 16), "2027-01-02T23:33:16+02:00", "2027-01-02T23:33:16+0200",
         "Sat 2027-01-02 23:33:16 EET", "Sat 2027-01-02 21:33:16 UTC"},
        {At(3, 28, 2, 59, 59), "2027-03-28T02:59:59+02:00", "2027-03-28T02:59:59+0200",
         "Sun 2027-03-28 02:59:59 EET", "Sun 2027-03-28 00:59:59 UTC"},
        // Skipped: the offset before the skip, and its zone's name.
        {At(3, 28, 3, 30, 0), "2027-03-28T03:30:00+02:00", "2027-03-28T03:30:00+0200",
         "Sun 2027-03-28 03:30:00 EET", "Sun 2027-03-28 01:30:00 UTC"},
        {At(3, 28, 4, 0, 0), "2027-03-28T04:00:00+03:00", "2027-03-28T04:00:00+0300",
         "Sun 2027-03-28 04:00:00 EEST", "Sun 2027-03-28 01:00:00 UTC"},
        {At(7, 14, 12, 0, 0), "2027-07-14T12:00:00+03:00", "2027-07-14T12:00:00+0300",
         "Wed 2027-07-14 12:00:00 EEST", "Wed 2027-07-14 09:00:00 UTC"},
        // The repeated hour: its first pass, a stamp a little out of order still of it ...
        {At(10, 31, 3, 30, 0), "2027-10-31T03:30:00+03:00", "2027-10-31T03:30:00+0300",
         "Sun 2027-10-31 03:30:00 EEST", "Sun 2027-10-31 00:30:00 UTC"},
        {At(10, 31, 3, 59, 59), "2027-10-31T03:59:59+03:00", "2027-10-31T03:59:59+0300",
         "Sun 2027-10-31 03:59:59 EEST", "Sun 2027-10-31 00:59:59 UTC"},
        {At(10, 31, 3, 59, 30), "2027-10-31T03:59:30+03:00", "2027-10-31T03:59:30+0300",
         "Sun 2027-10-31 03:59:30 EEST", "Sun 2027-10-31 00:59:30 UTC"},
        // ... then its second pass, and the hour after it.
        {At(10, 31, 3, 0, 0), "2027-10-31T03:00:00+02:00", "2027-10-31T03:00:00+0200",
         "Sun 2027-10-31 03:00:00 EET", "Sun 2027-10-31 01:00:00 UTC"},
        {At(10, 31, 3, 30, 0), "2027-10-31T03:30:00+02:00", "2027-10-31T03:30:00+0200",
         "Sun 2027-10-31 03:30:00 EET", "Sun 2027-10-31 01:30:00 UTC"},
        {At(10, 31, 4, 0, 0), "2027-10-31T04:00:00+02:00", "2027-10-31T04:00:00+0200",
         "Sun 2027-10-31 04:00:00 EET", "Sun 2027-10-31 02:00:00 UTC"},
    };
    TimeText plain, rfc3339{TimeStyle::kRfc3339}, shortIso{TimeStyle::kShortIso},
        shortFull{TimeStyle::kShortFull}, utcRfc3339{TimeStyle::kRfc3339, true},
        utcShortIso{TimeStyle::kShortIso, true}, utcShortFull{TimeStyle::kShortFull, true};
    RealClock clock;
    for (const Case& c : cases) {
        const int64_t utc = NextRealMoment(c.wall, &clock);
        SCOPED_TRACE(c.rfc3339);
        EXPECT_EQ(std::string(c.rfc3339).substr(0, 19), plain.Of(c.wall, utc));
        EXPECT_EQ(c.rfc3339, rfc3339.Of(c.wall, utc));
        EXPECT_EQ(c.shortIso, shortIso.Of(c.wall, utc));
        EXPECT_EQ(c.shortFull, shortFull.Of(c.wall, utc));
        EXPECT_EQ(c.utcShortFull, utcShortFull.Of(c.wall, utc));
        // The same moment in UTC in the two other styles.
        std::string iso = std::string(c.utcShortFull).substr(4, 19);
        iso[10] = 'T';
        EXPECT_EQ(iso + "Z", utcRfc3339.Of(c.wall, utc));
        EXPECT_EQ(iso + "+0000", utcShortIso.Of(c.wall, utc));
    }
}

// Each text format's line of each kind of entry.
TEST(EntryLine, EachFormatShowsEachKindOfEntry) {
    // The zone's name of the offset 0, where the system names zones by abbreviations.
    const std::string zone = testutil::SetTimeZone("UTC0") ? "UTC" : "+0000";
    Group group;
    Source source;
    source.path = "D/270102.EVT";
    const DayFileMoment wall = At(1, 2, 23, 33, 16);
    const int64_t utc = DaysOfDate(2027, 1, 2) * 86400 + 23 * 3600 + 33 * 60 + 16;
    DayFileEntry record{};
    record.kind = DayFileEntryKind::kRecord;
    record.moment = wall;
    record.hasNode = true;
    record.node = "NODE07";
    record.module = "PUMPCTL.EXE";
    record.texts = {"Pump 3\tstarted", "Operator"};
    record.data = std::string("\x0a\xff", 2);
    record.cut = true;
    DayFileEntry open = record;
    open.kind = DayFileEntryKind::kOpen;
    DayFileEntry gap = record;
    gap.kind = DayFileEntryKind::kGap;
    gap.offset = 400;
    gap.length = 12;
    DayFileEntry unparsed = gap;
    unparsed.kind = DayFileEntryKind::kUnparsed;
    unparsed.bytes = "junk\x01";
    unparsed.length = 5;
    DayFileEntry first = unparsed;  // before any entry with a time
    first.moment = DayFileMoment{};
    first.offset = 0;
    struct Case {
        EntryFormat format;
        const DayFileEntry* entry;
        std::string line;
    } cases[] = {
        {EntryFormat::kText, &record,
         "2027-01-02T23:33:16 NODE07::PUMPCTL.EXE Pump 3\\tstarted | Operator [0aff] (cut)\n"},
        {EntryFormat::kShortIso, &record,
         "2027-01-02T23:33:16+0000 NODE07::PUMPCTL.EXE Pump 3\\tstarted | Operator [0aff] (cut)\n"},
        {EntryFormat::kShortFull, &record,
         "Sat 2027-01-02 23:33:16 " + zone +
             " NODE07::PUMPCTL.EXE Pump 3\\tstarted | Operator [0aff] (cut)\n"},
        {EntryFormat::kCat, &record, "Pump 3\\tstarted | Operator\n"},
        {EntryFormat::kShortIso, &open, "2027-01-02T23:33:16+0000 -- log opened --\n"},
        {EntryFormat::kCat, &open, "-- log opened --\n"},
        {EntryFormat::kShortFull, &gap,
         "Sat 2027-01-02 23:33:16 " + zone + " -- gap, 12 NUL bytes at D/270102.EVT:400 --\n"},
        {EntryFormat::kCat, &gap, "-- gap, 12 NUL bytes at D/270102.EVT:400 --\n"},
        {EntryFormat::kShortIso, &unparsed,
         "2027-01-02T23:33:16+0000 -- unparsed, 5 bytes at D/270102.EVT:400: junk\\x01\n"},
        {EntryFormat::kCat, &unparsed, "-- unparsed, 5 bytes at D/270102.EVT:400: junk\\x01\n"},
        {EntryFormat::kShortIso, &first, "- -- unparsed, 5 bytes at D/270102.EVT:0: junk\\x01\n"},
        {EntryFormat::kShortFull, &first, "- -- unparsed, 5 bytes at D/270102.EVT:0: junk\\x01\n"},
        {EntryFormat::kText, &first,
         "0000-00-00T00:00:00 -- unparsed, 5 bytes at D/270102.EVT:0: junk\\x01\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TimeText time(c.format == EntryFormat::kShortIso    ? TimeStyle::kShortIso
                      : c.format == EntryFormat::kShortFull ? TimeStyle::kShortFull
                                                            : TimeStyle::kPlain);
        std::string line;
        AppendEntryLine(c.format, time, *c.entry, utc, group, source, &line);
        EXPECT_EQ(c.line, line);
    }
    testutil::SetTimeZone(nullptr);
    EntryFormat format{};
    for (const char* name : kEntryFormatNames) {
        EXPECT_TRUE(ParseEntryFormat(name, &format)) << name;
        EXPECT_STREQ(name, kEntryFormatNames[static_cast<int>(format)]);
    }
    EXPECT_FALSE(ParseEntryFormat("short", &format));
    EXPECT_FALSE(ParseEntryFormat("JSON", &format));
}

// A cursor file holds one line, a cursor; anything else is refused and said what it is.
TEST(CursorFile, HoldsOneLineThatIsACursorAndNothingElse) {
    testutil::TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        CursorFileState state;
        const char* cursorOrWhy;
    } cases[] = {
        {"plain", "D/270102.EVT:166\n", CursorFileState::kCursor, "D/270102.EVT:166"},
        {"crlf", "D/270102.EVT:166\r\n", CursorFileState::kCursor, "D/270102.EVT:166"},
        {"no-end", "C:\\t\\270102.EVT:0", CursorFileState::kCursor, "C:\\t\\270102.EVT:0"},
        {"empty", "", CursorFileState::kNone, ""},
        {"lone-end", "\n", CursorFileState::kNone, ""},
        {"two", "D/a:1\nD/b:2\n", CursorFileState::kBad, "more than one line"},
        {"nul-byte", std::string("D/a:1\0", 6), CursorFileState::kBad,
         "a control character at byte 5"},
        {"word", "yesterday\n", CursorFileState::kBad, "no cursor FILE:OFFSET: \"yesterday\""},
        {"offset", "D/a:12x\n", CursorFileState::kBad, "no cursor FILE:OFFSET: \"D/a:12x\""},
        {"big", std::string(kCursorFileMax + 1, 'a'), CursorFileState::kBad,
         "8193 bytes, more than a cursor file holds (at most 8192)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::WriteFile(dir.File(c.name), c.content);
        std::string cursor, why;
        EXPECT_EQ(c.state, ReadCursorFile(dir.File(c.name), &cursor, &why));
        EXPECT_EQ(c.cursorOrWhy, c.state == CursorFileState::kBad ? why : cursor);
    }
    std::string cursor, why;
    EXPECT_EQ(CursorFileState::kNone, ReadCursorFile(dir.File("missing"), &cursor, &why));
    EXPECT_EQ(CursorFileState::kBad, ReadCursorFile(dir.path(), &cursor, &why));
    EXPECT_EQ("a directory, not a regular file", why);
}

// The keeper writes the newest cursor whole, leaves nothing beside it, and in a follow writes
// once a burst was shown, or a second on while it goes on.
TEST(CursorFile, AKeeperWritesTheNewestCursorOnceABurstIsShownOrASecondPassed) {
    testutil::TempDir dir;
    CursorKeeper keeper;
    keeper.path = dir.File("cursor");
    Source source;
    source.path = "D/270102.EVT";
    DayFileEntry entry{};
    auto show = [&](uint64_t offset) {
        entry.offset = offset;
        keeper.Shown(source, entry);
    };
    const int64_t second = 1000000000;
    const auto holds = [&] { return testutil::ReadFile(keeper.path); };
    show(10);
    keeper.AfterPass(0);  // the first pass that showed entries
    EXPECT_EQ("D/270102.EVT:10\n", holds());
    show(20);
    keeper.AfterPass(second / 2);  // the burst goes on, within a second
    EXPECT_EQ("D/270102.EVT:10\n", holds());
    keeper.AfterPass(second / 2 + 2000000);  // a pass that showed nothing: the burst is over
    EXPECT_EQ("D/270102.EVT:20\n", holds());
    for (int pass = 1; pass <= 5; ++pass) {
        show(20 + static_cast<uint64_t>(pass));
        keeper.AfterPass(second / 2 + pass * (second / 4));
        // Written again at the first pass a second after the last write.
        EXPECT_EQ(pass < 5 ? "D/270102.EVT:20\n" : "D/270102.EVT:25\n", holds()) << pass;
    }
    EXPECT_EQ(1u, static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                    std::filesystem::directory_iterator())))
        << "no new file is left beside it";
    EXPECT_FALSE(keeper.failed);

    // Where it cannot be written, the old one stays and the failure is kept.
    CursorKeeper unwritable;
    unwritable.path = dir.File("no-such-dir") + "/cursor";
    unwritable.Shown(source, entry);
    EXPECT_NE(0u, unwritable.Write(0));
    EXPECT_TRUE(unwritable.failed);
}

}  // namespace
