// Time records: capture from the clock, decimal text, and the calendar arithmetic.
#include "support/timerec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "os/seams.h"

using namespace tarvo;

namespace {

// Takes plain ints so that table rows and chrono values go in without casts; the casts narrow them
// to the record's 16-bit fields. Hundredths and weekday stay 0 from the value initialisation, so a
// test that cares about them sets them itself.
TimeRecord Make(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    TimeRecord record{};
    record.year = static_cast<int16_t>(year);
    record.month = static_cast<int16_t>(month);
    record.day = static_cast<int16_t>(day);
    record.hour = static_cast<int16_t>(hour);
    record.minute = static_cast<int16_t>(minute);
    record.second = static_cast<int16_t>(second);
    return record;
}

// Puts all eight fields into one string, so a single string comparison covers the whole record and
// a failure prints both sides in readable form.
std::string Show(const TimeRecord& r) {
    char text[96];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d .%02d w%d", r.year, r.month,
                  r.day, r.hour, r.minute, r.second, r.hundredths, r.weekday);
    return text;
}

TEST(AddSeconds, CalendarEdges) {
    struct Case {
        TimeRecord before;
        int32_t amount;
        TimeRecord after;
        // False only for the step from year 0 back to 99: one second forward from 99-12-31
        // 23:59:59 leads to year 100, not to 0 again.
        bool reversible;  // moving the result back by the amount gives the record again
    } cases[] = {
        {Make(2024, 2, 28, 23, 59, 59), 1, Make(2024, 2, 29, 0, 0, 0), true},
        {Make(2023, 2, 28, 23, 59, 59), 1, Make(2023, 3, 1, 0, 0, 0), true},
        // No century rule: 2100 has a 29 February.
        {Make(2100, 2, 28, 10, 0, 0), 86400, Make(2100, 2, 29, 10, 0, 0), true},
        {Make(2024, 12, 31, 23, 0, 0), 7200, Make(2025, 1, 1, 1, 0, 0), true},
        {Make(2023, 6, 15, 12, 0, 0), 31536000, Make(2024, 6, 14, 12, 0, 0), true},
        {Make(2024, 6, 1, 0, 0, 0), 86399, Make(2024, 6, 1, 23, 59, 59), true},
        {Make(2024, 6, 1, 0, 0, 1), -2, Make(2024, 5, 31, 23, 59, 59), true},
        {Make(2024, 6, 1, 0, 0, 0), -86401, Make(2024, 5, 30, 23, 59, 59), true},
        {Make(2024, 5, 10, 6, 0, 0), -2764800, Make(2024, 4, 8, 6, 0, 0), true},
        {Make(2024, 1, 1, 0, 0, 0), -31536000, Make(2023, 1, 1, 0, 0, 0), true},
        {Make(2000, 1, 1, 0, 0, 0), -86400, Make(1999, 12, 31, 0, 0, 0), true},
        // Two-digit years: 00 is a leap year, 00 steps back to 99, and 99 steps on to 100.
        {Make(0, 3, 1, 0, 0, 0), -1, Make(0, 2, 29, 23, 59, 59), true},
        {Make(0, 1, 1, 0, 0, 0), -1, Make(99, 12, 31, 23, 59, 59), false},
        {Make(99, 12, 31, 23, 59, 59), 1, Make(100, 1, 1, 0, 0, 0), true},
    };
    for (const Case& c : cases) {
        TimeRecord before = c.before;
        // The same hundredths and weekday go into the start and the expected record: AddSeconds
        // must leave both alone. The weekday is therefore not recomputed, even when the date moves
        // to another day.
        before.hundredths = 37;
        before.weekday = 4;
        TimeRecord expected = c.after;
        expected.hundredths = 37;
        expected.weekday = 4;

        TimeRecord moved = before;
        AddSeconds(&moved, c.amount);
        EXPECT_EQ(Show(moved), Show(expected)) << Show(before) << " moved by " << c.amount;

        if (c.reversible) {
            AddSeconds(&moved, -c.amount);
            EXPECT_EQ(Show(moved), Show(before)) << Show(expected) << " moved back by " << c.amount;
        }
    }
}

TEST(AddSeconds, WholeDaysKeepTheTimeOfDay) {
    // 24855 is the largest whole number of days whose seconds fit in int32_t: 24855 * 86400 =
    // 2147472000, while one day more would pass 2147483647.
    for (int32_t days : {1, -1, 7, -30, 365, -366, 24855, -24855}) {
        TimeRecord record = Make(2024, 7, 14, 13, 47, 9);
        record.hundredths = 58;
        record.weekday = 0;
        AddSeconds(&record, days * 86400);
        EXPECT_EQ(record.hour, 13) << days;
        EXPECT_EQ(record.minute, 47) << days;
        EXPECT_EQ(record.second, 9) << days;
        EXPECT_EQ(record.hundredths, 58) << days;
        EXPECT_EQ(record.weekday, 0) << days;
    }
}

TEST(AddSeconds, ZeroRewritesTheTimeOfDay) {
    // The time fields are worked out afresh, also when nothing moves: an hour of 24 has no
    // place in a day and becomes 0 without a day carry.
    TimeRecord record = Make(2024, 7, 14, 24, 0, 5);
    AddSeconds(&record, 0);
    EXPECT_EQ(Show(record), Show(Make(2024, 7, 14, 0, 0, 5)));

    // A minute past 59 does carry, unlike the hour of 24 above: 10:75 is 10 hours plus 1 hour 15
    // minutes, so it becomes 11:15.
    record = Make(2024, 7, 14, 10, 75, 0);
    AddSeconds(&record, 0);
    EXPECT_EQ(Show(record), Show(Make(2024, 7, 14, 11, 15, 0)));
}

TEST(AddSeconds, AgreesWithTheCivilCalendarBetween1901And2099) {
    // Between 1901 and 2099 every fourth year is a leap year in the civil calendar too, so
    // there the arithmetic must agree with it exactly.
    using namespace std::chrono;
    // The fixed seed draws the same cases on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(20240305);
    // The start range keeps the results within 1901 to 2099 for the whole int32_t range, which
    // spans about 68 years each way: the earliest result falls in December 1901, the latest in
    // early January 2098. A wider range could reach 1900 or 2100, where the two calendars differ.
    std::uniform_int_distribution<int> startDay(0, 60 * 365);  // 1970 to about 2030
    // The minimum is written as a subtraction because 2147483648 does not fit in an int, so it
    // cannot simply be negated.
    std::uniform_int_distribution<int32_t> amounts(-2147483647 - 1, 2147483647);
    std::uniform_int_distribution<int32_t> smallAmounts(-400000, 400000);
    const sys_days epoch = year{1970} / 1 / 1;
    for (int i = 0; i < 4000; ++i) {
        sys_seconds start =
            epoch + days{startDay(random)} + seconds{static_cast<int64_t>(random() % 86400)};
        // Even rounds draw from the full range and cross many years; odd rounds stay within 400000
        // seconds, under five days, where carries over a single day or month end are what counts.
        int32_t amount = i % 2 == 0 ? amounts(random) : smallAmounts(random);

        sys_days startDate = floor<days>(start);
        year_month_day ymd{startDate};
        hh_mm_ss<seconds> clock{start - startDate};
        TimeRecord record =
            Make(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), clock.hours().count(),
                 clock.minutes().count(), static_cast<int>(clock.seconds().count()));
        AddSeconds(&record, amount);

        sys_seconds end = start + seconds{amount};
        // floor rounds towards the past, also for moments before 1970, so end - endDate lies
        // between 0 and 86399 seconds. A truncating cast would give a negative time of day there.
        sys_days endDate = floor<days>(end);
        year_month_day endYmd{endDate};
        hh_mm_ss<seconds> endClock{end - endDate};
        TimeRecord expected =
            Make(int(endYmd.year()), unsigned(endYmd.month()), unsigned(endYmd.day()),
                 endClock.hours().count(), endClock.minutes().count(),
                 static_cast<int>(endClock.seconds().count()));
        // ASSERT stops at the first disagreement instead of reporting up to 4000 of them.
        ASSERT_EQ(Show(record), Show(expected)) << "amount " << amount;
    }
}

TEST(AddSeconds, WalksEveryDayOfTheYear) {
    struct Case {
        int year;
        int days;
    } cases[] = {{2023, 365}, {2024, 366}, {1900, 366}, {2100, 366}, {0, 366}, {99, 365}};
    for (const Case& c : cases) {
        // Both walks start at noon and move by whole days, one from 1 January of the year and one
        // from 1 January of the next, so each must take as many steps as the year has days.
        TimeRecord forward = Make(c.year, 1, 1, 12);
        TimeRecord backward = Make(c.year + 1, 1, 1, 12);
        int forwardSteps = 0;
        int backwardSteps = 0;
        while (forward.year == c.year) {
            AddSeconds(&forward, 86400);
            ++forwardSteps;
        }
        // The body has to run before the test, because the backward walk already starts on a 1
        // January and would otherwise stop at once.
        do {
            AddSeconds(&backward, -86400);
            ++backwardSteps;
        } while (!(backward.month == 1 && backward.day == 1));
        EXPECT_EQ(forwardSteps, c.days) << c.year;
        EXPECT_EQ(backwardSteps, c.days) << c.year;
        EXPECT_EQ(Show(forward), Show(Make(c.year + 1, 1, 1, 12)));
        EXPECT_EQ(Show(backward), Show(Make(c.year, 1, 1, 12)));
    }
}

// The result serves as the row index into kMonthLengths, so it must be exactly 0 or 1, for
// negative years too: -4 gives 1, -1 and -3 give 0.
TEST(LeapRow, EveryFourthStoredYear) {
    struct Case {
        int16_t year;
        int leap;
    } cases[] = {{0, 1},    {4, 1},    {24, 1}, {1900, 1}, {2000, 1}, {2100, 1},
                 {2024, 1}, {-4, 1},   {1, 0},  {2, 0},    {3, 0},    {99, 0},
                 {2023, 0}, {2101, 0}, {-1, 0}, {-3, 0},   {32767, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(LeapRow(c.year), c.leap) << c.year;
    }
    // The table rows differ in February only.
    for (int month = 0; month <= 12; ++month) {
        // Column 0 exists in both rows and is equal in them, so a month from 1 to 12 is used as
        // the index without subtracting 1.
        EXPECT_EQ(kMonthLengths[1][month] - kMonthLengths[0][month], month == 2 ? 1 : 0) << month;
    }
}

TEST(AppendDecimal, WritesTheValueAndPointsAtItsEnd) {
    struct Case {
        int16_t value;
        const char* text;
    } cases[] = {{0, "0"},   {7, "7"},     {10, "10"},     {99, "99"},       {100, "100"},
                 {-1, "-1"}, {-10, "-10"}, {2024, "2024"}, {32767, "32767"}, {-32768, "-32768"}};
    for (const Case& c : cases) {
        char buffer[16];
        // The fill makes a stray write visible: the byte behind the NUL must still be 'x'
        // afterwards. The longest text, "-32768", takes 7 bytes with its NUL, so that byte is well
        // inside the buffer.
        std::memset(buffer, 'x', sizeof buffer);
        char* end = AppendDecimal(c.value, buffer);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(end, buffer + std::strlen(c.text)) << c.text;
        EXPECT_EQ(buffer[std::strlen(c.text) + 1], 'x') << "wrote past its NUL: " << c.text;
    }
    // Chained writes land one behind the other.
    char buffer[16];
    char* end = AppendDecimal(12, buffer);
    // The returned pointer stands on the NUL, which the next write replaces: "12" grows to "12-3"
    // and then to "12-30".
    end = AppendDecimal(-3, end);
    AppendDecimal(0, end);
    EXPECT_STREQ(buffer, "12-30");
}

// Null comes back as null, so a chain of appends can pass it along from call to call.
TEST(AppendDecimal, NullDestination) {
    EXPECT_EQ(AppendDecimal(42, nullptr), nullptr);
    EXPECT_EQ(AppendDecimal(-32768, nullptr), nullptr);
    EXPECT_EQ(AppendZeroPadded(42, 4, nullptr), nullptr);
}

// The width is a minimum: 42 at width 4 gets two zeros, while 123 at width 2 stays whole. A zero
// or negative width adds nothing, and negative values are not padded at all, so -5 at width 3
// stays "-5".
TEST(AppendZeroPadded, PadsToTheWidthButNeverCuts) {
    struct Case {
        int16_t value;
        int16_t width;
        const char* text;
    } cases[] = {
        {7, 2, "07"},  {0, 2, "00"},  {42, 4, "0042"},      {123, 2, "123"},       {-5, 3, "-5"},
        {0, 0, "0"},   {5, 0, "5"},   {5, -3, "5"},         {0, 1, "0"},           {0, 4, "0000"},
        {10, 2, "10"}, {9, 3, "009"}, {32767, 6, "032767"}, {-32768, 8, "-32768"},
    };
    for (const Case& c : cases) {
        char buffer[24];
        std::memset(buffer, 'x', sizeof buffer);
        char* end = AppendZeroPadded(c.value, c.width, buffer);
        EXPECT_STREQ(buffer, c.text) << c.value << " width " << c.width;
        EXPECT_EQ(end, buffer + std::strlen(c.text)) << c.text;
    }
}

// A clock that tests set, and that counts how often it is read.
OsLocalTime steeredNow{};
int clockReads = 0;
void SteeredClock(OsLocalTime* out) {
    ++clockReads;
    *out = steeredNow;
}

// Installs the steered clock for each test and takes it out afterwards, so that tests outside this
// fixture do not read steeredNow. The read count starts at 0, but steeredNow keeps its last value,
// so each test sets it before capturing.
class SteeredClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clockReads = 0;
        SeamSetLocalTime(SteeredClock);
    }
    void TearDown() override { SeamSetLocalTime(nullptr); }
};

TEST_F(SteeredClockTest, CaptureDateFillsTheDateHalfOnly) {
    // The two structs order their fields differently: the clock has year, month, weekday, day,
    // then the time down to milliseconds; the record starts with hundredths and ends with year and
    // weekday.
    steeredNow = OsLocalTime{2024, 3, 2, 5, 9, 5, 7, 999};
    TimeRecord record{11, 12, 13, 14, -1, -1, -1, -1};
    CaptureDate(&record);
    EXPECT_EQ(clockReads, 1);
    // The time half still shows the 14:13:12 .11 put in beforehand, although the clock says
    // 09:05:07 and 999 ms.
    EXPECT_EQ(Show(record), "2024-03-05 14:13:12 .11 w2");
}

TEST_F(SteeredClockTest, CaptureTimeFillsTheTimeHalfOnly) {
    struct Case {
        int16_t milliseconds;
        int16_t hundredths;
    } cases[] = {{0, 0}, {9, 0}, {10, 1}, {505, 50}, {999, 99}};
    for (const Case& c : cases) {
        clockReads = 0;
        steeredNow = OsLocalTime{2024, 3, 2, 5, 23, 58, 59, c.milliseconds};
        TimeRecord record{-1, -1, -1, -1, 31, 12, 1999, 6};
        CaptureTime(&record);
        // One read per capture means all the time fields come from the same instant; separate
        // reads could mix two different seconds.
        EXPECT_EQ(clockReads, 1);
        EXPECT_EQ(record.hour, 23);
        EXPECT_EQ(record.minute, 58);
        EXPECT_EQ(record.second, 59);
        EXPECT_EQ(record.hundredths, c.hundredths) << c.milliseconds << " ms";
        EXPECT_EQ(record.day, 31);
        EXPECT_EQ(record.month, 12);
        EXPECT_EQ(record.year, 1999);
        EXPECT_EQ(record.weekday, 6);
    }
}

TEST_F(SteeredClockTest, BothHalvesMakeOneRecord) {
    // Each half makes its own clock read, hence the count of 2; the halves agree here because the
    // steered clock stands still between them.
    steeredNow = OsLocalTime{1999, 12, 5, 31, 23, 59, 58, 420};
    TimeRecord record{};
    CaptureTime(&record);
    CaptureDate(&record);
    EXPECT_EQ(clockReads, 2);
    EXPECT_EQ(Show(record), "1999-12-31 23:59:58 .42 w5");
}

TEST(CaptureDate, TheRealClockGivesCapturedRanges) {
    TimeRecord record{};
    CaptureDate(&record);
    CaptureTime(&record);
    EXPECT_GE(record.year, 2000);
    EXPECT_GE(record.month, 1);
    EXPECT_LE(record.month, 12);
    EXPECT_GE(record.day, 1);
    // The upper bound depends on the date itself: LeapRow picks the row and the month the column,
    // so 29 February passes in a leap year only.
    EXPECT_LE(record.day, kMonthLengths[LeapRow(record.year)][record.month]);
    EXPECT_GE(record.weekday, 0);
    EXPECT_LE(record.weekday, 6);
    EXPECT_LE(record.hour, 23);
    EXPECT_LE(record.minute, 59);
    EXPECT_LE(record.second, 59);
    EXPECT_GE(record.hundredths, 0);
    EXPECT_LE(record.hundredths, 99);
}

}  // namespace
