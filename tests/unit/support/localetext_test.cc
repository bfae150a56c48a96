// The locale's date and time texts, over records that the tests put in place of the
// national-language library's.
#include "support/localetext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include "os/os.h"
#include "services/nls_format.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

// A record with the four fields at their offsets; every other byte is filled with noise, which
// the formatting must not read.
NlsFormatInfo MakeInfo(int32_t order, char dateSeparator, unsigned char flags,
                       char timeSeparator = ':') {
    NlsFormatInfo info;
    // The fill covers the whole record, so it has to come before the field writes, which then
    // replace bytes 0 to 3, 15, 17 and 50.
    std::memset(&info, 0xA5, sizeof info);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&info);
    // Going through the unsigned value lets negative orders be split by shifts, low byte first:
    // 258 (0x0102) is stored as 02 01 00 00, and -1 as four 0xFF bytes.
    uint32_t value = static_cast<uint32_t>(order);
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
    bytes[15] = static_cast<unsigned char>(dateSeparator);
    bytes[17] = static_cast<unsigned char>(timeSeparator);
    // Bit 0 pads the month to two digits, bit 1 pads the day, and bit 2 asks for the full year.
    // With order 1 and '.', flags 1 turn 5 March 2024 into 5.03.24 and flags 2 turn it into
    // 05.3.24.
    bytes[50] = flags;
    return info;
}

// Builds a record that has a date but a zero time. The fields are 16 bits wide, so the arguments
// must fit an int16_t; 9999 is the largest year used here.
TimeRecord Date(int year, int month, int day) {
    TimeRecord record{};
    record.year = static_cast<int16_t>(year);
    record.month = static_cast<int16_t>(month);
    record.day = static_cast<int16_t>(day);
    return record;
}

// The counterpart of Date: the date fields stay zero, which the time texts do not depend on.
TimeRecord Clock(int hour, int minute, int second, int hundredths = 0) {
    TimeRecord record{};
    record.hour = static_cast<int16_t>(hour);
    record.minute = static_cast<int16_t>(minute);
    record.second = static_cast<int16_t>(second);
    record.hundredths = static_cast<int16_t>(hundredths);
    return record;
}

// A source for the record that counts its calls and gives what the test asks for.
std::atomic<int> sourceCalls{0};
// Atomic like the counter, because the thread test calls the source from several threads at once.
// While it is null, the source answers that there is no record.
std::atomic<const NlsFormatInfo*> sourceRecord{nullptr};
const NlsFormatInfo* CountingSource() {
    sourceCalls.fetch_add(1);
    return sourceRecord.load();
}

// Puts a record in place of the process's own and restores everything afterwards.
class LocaleTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Kept so that TearDown can put back whatever record the process had, which may also be
        // null if nothing was formatted yet.
        saved_ = localeText.formatInfo.load();
        sourceCalls = 0;
        sourceRecord = nullptr;
    }
    void TearDown() override {
        SeamSetNlsDateTimeInfo(nullptr);
        // The tests leave the pointer on a local record of their own, which is gone by the time
        // TearDown runs, so it must be replaced before anything formats again.
        localeText.formatInfo.store(saved_);
    }
    // Stores the address and makes no copy: the record must outlive every formatting call that
    // follows, so callers pass a named local, not a temporary.
    void Use(const NlsFormatInfo& info) { localeText.formatInfo.store(&info); }

    std::string DateText(const TimeRecord& record) {
        char text[32];
        // With no zero byte in the buffer beforehand, the returned string can end only at a
        // terminator that FormatDateText wrote itself.
        std::memset(text, 'x', sizeof text);
        FormatDateText(&record, text);
        return text;
    }
    std::string TimeText(const TimeRecord& record) {
        char text[32];
        FormatTimeText(&record, text);
        return text;
    }
    std::string HundredthsText(const TimeRecord& record) {
        char text[32];
        FormatTimeTextHundredths(&record, text);
        return text;
    }

  private:
    const NlsFormatInfo* saved_ = nullptr;
};

// The rows fix the meaning of the order: 1 is day, month, year; 2 is year, month, day; 0 is month,
// day, year. A short year keeps two digits whatever the flags, so 2005 shows as 05. A year below
// 100 has no century to show, so 24 stays 24 even with the full-year bit.
TEST_F(LocaleTextTest, DatesInTheLocalesConventions) {
    struct Case {
        TimeRecord date;
        int32_t order;
        char separator;
        unsigned char flags;
        const char* text;
    } cases[] = {
        {Date(2024, 3, 5), 1, '.', 3, "05.03.24"},
        {Date(2024, 3, 5), 1, '/', 0, "5/3/24"},
        {Date(2024, 3, 5), 2, '-', 7, "2024-03-05"},
        {Date(2024, 3, 5), 0, '/', 3, "03/05/24"},
        {Date(2024, 3, 5), 0, '/', 0, "3/5/24"},
        {Date(2024, 12, 25), 1, '/', 4, "25/12/2024"},
        {Date(2005, 3, 5), 1, '/', 4, "5/3/2005"},
        {Date(2005, 3, 5), 1, '/', 0, "5/3/05"},
        {Date(2005, 3, 5), 0, '/', 0, "3/5/05"},
        {Date(2005, 3, 5), 2, '-', 0, "05-3-5"},
        // Each flag on its own.
        {Date(2024, 3, 5), 1, '.', 1, "5.03.24"},
        {Date(2024, 3, 5), 1, '.', 2, "05.3.24"},
        {Date(2000, 1, 1), 1, '.', 0, "1.1.00"},
        {Date(2010, 10, 10), 0, '/', 0, "10/10/10"},
        // A two-digit year in the record, and a year with no full form to show.
        {Date(24, 3, 5), 2, '-', 7, "24-03-05"},
        {Date(5, 3, 5), 2, '-', 7, "05-03-05"},
        {Date(2009, 3, 5), 2, '-', 4, "2009-3-5"},
        {Date(24, 3, 5), 2, '-', 3, "24-03-05"},
        {Date(1999, 12, 31), 0, '/', 3, "12/31/99"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so each row gets a fresh record, and Use must be called again
        // for each one.
        NlsFormatInfo info = MakeInfo(c.order, c.separator, c.flags);
        Use(info);
        EXPECT_EQ(DateText(c.date), c.text)
            << "order " << c.order << " separator " << c.separator << " flags " << int(c.flags);
    }
}

TEST_F(LocaleTextTest, UnknownOrdersGiveMonthDayYear) {
    // The order is the whole 32-bit value: one that matches 1 or 2 only in its low byte, or
    // when read big-endian, is still an unknown order.
    for (int32_t order : {0, 3, -1, 257, 258, 0x01000000, 0x02000000, -255, 2147483647}) {
        NlsFormatInfo info = MakeInfo(order, '/', 3);
        Use(info);
        // Flags 3 pad month and day, so every order in the list must give the same text. 257 is
        // 0x0101 and -255 is 0xFFFFFF01, both with low byte 1; 0x02000000 would be 2 if its bytes
        // were taken in reverse.
        EXPECT_EQ(DateText(Date(2024, 3, 5)), "03/05/24") << order;
    }
}

TEST_F(LocaleTextTest, OtherFlagBitsChangeNothing) {
    const TimeRecord date = Date(2005, 3, 5);
    for (int32_t order : {0, 1, 2}) {
        for (unsigned flags = 0; flags < 8; ++flags) {
            NlsFormatInfo plain = MakeInfo(order, '.', static_cast<unsigned char>(flags));
            Use(plain);
            // The expected text comes from the formatter itself, so this test shows only that the
            // upper five bits have no influence; the texts as such are checked by the table of
            // dates.
            std::string expected = DateText(date);
            // Three single bits and then all five upper bits together, each added to the eight
            // combinations of the lower three.
            for (unsigned extra : {0x08u, 0x10u, 0x80u, 0xF8u}) {
                NlsFormatInfo noisy =
                    MakeInfo(order, '.', static_cast<unsigned char>(flags | extra));
                Use(noisy);
                EXPECT_EQ(DateText(date), expected) << "flags " << (flags | extra);
            }
        }
    }
}

TEST_F(LocaleTextTest, TimesWithAndWithoutHundredths) {
    struct Case {
        TimeRecord clock;
        char separator;
        const char* text;
        const char* hundredthsText;
    } cases[] = {
        {Clock(0, 0, 0, 0), ':', "00:00:00", "00:00:00:00"},
        {Clock(9, 5, 0, 7), ':', "09:05:00", "09:05:00:07"},
        {Clock(23, 59, 59, 99), ':', "23:59:59", "23:59:59:99"},
        {Clock(10, 10, 10, 10), '.', "10.10.10", "10.10.10.10"},
    };
    for (const Case& c : cases) {
        // The date flags play no part in the time.
        for (unsigned char flags : {0, 7}) {
            // The date separator is '-' here and appears in none of the expected texts, so a time
            // built with the wrong separator would fail.
            NlsFormatInfo info = MakeInfo(1, '-', flags, c.separator);
            Use(info);
            EXPECT_EQ(TimeText(c.clock), c.text);
            EXPECT_EQ(HundredthsText(c.clock), c.hundredthsText);
        }
    }
}

TEST_F(LocaleTextTest, CapturedRangesStayWithinTheirLengths) {
    const TimeRecord dates[] = {Date(2024, 12, 31), Date(2024, 1, 1), Date(9999, 12, 31),
                                Date(2000, 10, 5)};
    for (int32_t order : {0, 1, 2}) {
        for (unsigned char flags = 0; flags < 8; ++flags) {
            NlsFormatInfo info = MakeInfo(order, '/', flags);
            Use(info);
            // Bit 2 decides which length applies. The longest texts are 31/12/2024 with a full
            // year, 10 characters, and 31/12/24 without one, 8 characters.
            size_t limit = (flags & 4) != 0 ? kDateTextFullYearLength : kDateTextShortYearLength;
            for (const TimeRecord& date : dates) {
                // Room for the longest date, its terminator and four guard bytes. The guards must
                // still hold 'x' after the call, which shows that nothing was written past the
                // terminator's last possible place.
                char text[kDateTextFullYearLength + 1 + 4];
                std::memset(text, 'x', sizeof text);
                FormatDateText(&date, text);
                EXPECT_LE(std::strlen(text), limit) << text;
                EXPECT_EQ(std::string(text + kDateTextFullYearLength + 1, 4), "xxxx");
            }
        }
    }
    NlsFormatInfo info = MakeInfo(0, '/', 3);
    Use(info);
    // Exactly the longest time text and its terminator, with no spare byte. 23:59:59 takes 8
    // characters and 23:59:59:99 takes 11.
    char text[kTimeTextHundredthsLength + 1];
    TimeRecord latest = Clock(23, 59, 59, 99);
    FormatTimeText(&latest, text);
    EXPECT_EQ(std::strlen(text), static_cast<size_t>(kTimeTextLength));
    FormatTimeTextHundredths(&latest, text);
    EXPECT_EQ(std::strlen(text), static_cast<size_t>(kTimeTextHundredthsLength));
}

TEST_F(LocaleTextTest, TheFirstCallFetchesTheRecordAndKeepsIt) {
    NlsFormatInfo info = MakeInfo(1, '.', 7);
    sourceRecord = &info;
    SeamSetNlsDateTimeInfo(CountingSource);
    // Clearing the pointer puts the formatter back in its state before the first call; otherwise
    // the record already there would be used and the source not asked.
    localeText.formatInfo.store(nullptr);

    EXPECT_EQ(DateText(Date(2024, 3, 5)), "05.03.2024");
    EXPECT_EQ(localeText.formatInfo.load(), &info);
    EXPECT_EQ(TimeText(Clock(9, 5, 0)), "09:05:00");
    EXPECT_EQ(HundredthsText(Clock(9, 5, 0, 7)), "09:05:00:07");
    // Three texts were formatted, but only the first found the pointer null and asked the source.
    EXPECT_EQ(sourceCalls.load(), 1);

    // The fields are read afresh at every call.
    info.dateSeparator = '-';
    // The record was changed in place, so the new separator shows that the formatter keeps a
    // pointer to it and not a copy of its fields.
    EXPECT_EQ(DateText(Date(2024, 3, 5)), "05-03-2024");
}

TEST_F(LocaleTextTest, WithoutARecordTheCConventionsServeAndTheNextCallAsksAgain) {
    SeamSetNlsDateTimeInfo(CountingSource);
    localeText.formatInfo.store(nullptr);

    EXPECT_EQ(DateText(Date(2024, 3, 5)), "03/05/24");
    EXPECT_EQ(TimeText(Clock(9, 5, 0)), "09:05:00");
    EXPECT_EQ(HundredthsText(Clock(9, 5, 0, 7)), "09:05:00:07");
    // One request for each of the three texts: a null answer is not remembered, so the pointer
    // stays null and the next call tries again.
    EXPECT_EQ(sourceCalls.load(), 3);
    EXPECT_EQ(localeText.formatInfo.load(), nullptr);

    NlsFormatInfo info = MakeInfo(2, '-', 7, '.');
    sourceRecord = &info;
    EXPECT_EQ(DateText(Date(2024, 3, 5)), "2024-03-05");
    EXPECT_EQ(localeText.formatInfo.load(), &info);
    // From here the source would answer null again. The '.' in the next time text therefore has to
    // come from the record kept by the call before, and the count stays at 4.
    sourceRecord = nullptr;
    EXPECT_EQ(TimeText(Clock(9, 5, 0)), "09.05.00");
    EXPECT_EQ(sourceCalls.load(), 4);
}

TEST_F(LocaleTextTest, ThreadsFormattingForTheFirstTimeTogether) {
    NlsFormatInfo info = MakeInfo(1, '.', 3);
    sourceRecord = &info;
    SeamSetNlsDateTimeInfo(CountingSource);
    for (int round = 0; round < 20; ++round) {
        // Done while no formatting thread runs: the previous round's threads are joined, and this
        // round's are not started yet.
        localeText.formatInfo.store(nullptr);
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Mismatches are counted in an atomic and judged after the join. The lambda refers to
            // the local counter, so the threads must be joined before the round ends.
            threads.emplace_back([&wrong] {
                TimeRecord record = Date(2024, 3, 5);
                char text[16];
                for (int i = 0; i < 50; ++i) {
                    FormatDateText(&record, text);
                    if (std::strcmp(text, "05.03.24") != 0) {
                        wrong.fetch_add(1);
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(localeText.formatInfo.load(), &info);
    }
    // Each of the 20 rounds starts from a null pointer, so it needs at least one request. Threads
    // that find it null together may each ask, which is why the count has no exact value.
    EXPECT_GE(sourceCalls.load(), 20);
}

TEST_F(LocaleTextTest, FilledRecordsFormatAsTheyWereFilled) {
    struct Case {
        NlsConventions conventions;
        const char* date;
        const char* time;
    } cases[] = {
        {kNlsCConventions, "03/05/24", "09:05:00"},
        {{1, '.', ':', 7}, "05.03.2024", "09:05:00"},
        {{2, '-', '.', 4}, "2024-3-5", "09.05.00"},
        {{-1, '/', ':', 0}, "3/5/24", "09:05:00"},
    };
    for (const Case& c : cases) {
        NlsFormatInfo info;
        // Filled with a nonzero pattern first, so the zeros checked below must have been written
        // by NlsFillFormatInfo.
        std::memset(&info, 0x5A, sizeof info);
        NlsFillFormatInfo(c.conventions, &info);
        Use(info);
        EXPECT_EQ(DateText(Date(2024, 3, 5)), c.date);
        EXPECT_EQ(TimeText(Clock(9, 5, 0)), c.time);
        // Everything but the four fields is zero.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&info);
        // Starts behind the four bytes of the order and steps over the two separators and the
        // flags.
        for (size_t i = 4; i < sizeof info; ++i) {
            if (i != 15 && i != 17 && i != 50) {
                EXPECT_EQ(bytes[i], 0) << "byte " << i;
            }
        }
    }
}

TEST(NlsDateTimeInfo, OneLastingRecordWithUsableConventions) {
    const NlsFormatInfo* info = NlsDateTimeInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(NlsDateTimeInfo(), info);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(info);
    // The top byte is widened to unsigned before its shift, because shifting a value of 0x80 or
    // more by 24 would not fit an int.
    int32_t order = static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                         static_cast<uint32_t>(bytes[3]) << 24);
    EXPECT_GE(order, 0);
    EXPECT_LE(order, 2);
    // Anything below 0x20 is a control character, and a zero would end the text after its first
    // number.
    EXPECT_GE(info->dateSeparator, 0x20);
    EXPECT_GE(info->timeSeparator, 0x20);
    EXPECT_EQ(info->dateFlags & ~7u, 0u);
    for (size_t i = 4; i < sizeof *info; ++i) {
        if (i != 15 && i != 17 && i != 50) {
            EXPECT_EQ(bytes[i], 0) << "byte " << i;
        }
    }
}

// The record that a process builds from its environment, as the nls_info helper reports it.
std::string RecordInEnvironment(const char* all, const char* time, const char* lang) {
    // The settings last until this function returns, so they are in force while the helper runs. A
    // separate process is needed because NlsDateTimeInfo keeps one record for the life of its
    // process.
    testutil::ScopedEnv allVariable("LC_ALL", all);
    testutil::ScopedEnv timeVariable("LC_TIME", time);
    testutil::ScopedEnv langVariable("LANG", lang);
    std::string output;
    int status = testutil::RunHelper("nls_info", {}, &output);
    EXPECT_EQ(status, 0) << output;
    return output;
}

// The std::locale constructor throws for a name the system does not know. The object is dropped at
// once; only whether it could be built matters.
bool LocaleInstalled(const char* name) {
    try {
        std::locale locale(name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TEST(NlsDateTimeInfo, BuiltFromTheEnvironmentsTimeLocale) {
    if (OsNativePathStyle() != PathStyle::kPosix) {
        GTEST_SKIP() << "on Windows the user's locale settings decide, not the environment";
    }
    struct Case {
        const char* all;
        const char* time;
        const char* lang;
        const char* record;
    } cases[] = {
        {"C", nullptr, nullptr, "order=0 date=/ time=: flags=3 zeros=1 locale=C 03/05/24 09:05:00"},
        {"POSIX", nullptr, nullptr,
         "order=0 date=/ time=: flags=3 zeros=1 locale=C 03/05/24 09:05:00"},
        {nullptr, "C.UTF-8", "C",
         "order=0 date=/ time=: flags=3 zeros=1 locale=C 03/05/24 09:05:00"},
        {nullptr, nullptr, nullptr,
         "order=0 date=/ time=: flags=3 zeros=1 locale=C 03/05/24 09:05:00"},
        // A locale that is not installed gives the C conventions.
        {"xx_NOWHERE.UTF-8", nullptr, nullptr,
         "order=0 date=/ time=: flags=3 zeros=1 locale=C 03/05/24 09:05:00"},
        // Installed on some machines only; LC_ALL comes before LC_TIME, and LC_TIME before LANG.
        {"de_DE.UTF-8", "C", "C",
         "order=1 date=. time=: flags=7 zeros=1 locale=C 05.03.2024 09:05:00"},
        {nullptr, "de_DE.UTF-8", "C",
         "order=1 date=. time=: flags=7 zeros=1 locale=C 05.03.2024 09:05:00"},
        {nullptr, nullptr, "de_DE.UTF-8",
         "order=1 date=. time=: flags=7 zeros=1 locale=C 05.03.2024 09:05:00"},
        {"C", "de_DE.UTF-8", "de_DE.UTF-8",
         "order=0 date=/ time=: flags=3 zeros=1 locale=C 03/05/24 09:05:00"},
        {nullptr, nullptr, "en_US.UTF-8",
         "order=0 date=/ time=: flags=7 zeros=1 locale=C 03/05/2024 09:05:00"},
        {nullptr, nullptr, "en_GB.UTF-8",
         "order=1 date=/ time=: flags=3 zeros=1 locale=C 05/03/24 09:05:00"},
        {nullptr, nullptr, "ja_JP.UTF-8",
         "order=2 date=/ time=: flags=7 zeros=1 locale=C 2024/03/05 09:05:00"},
    };
    int skipped = 0;
    for (const Case& c : cases) {
        // The same precedence as the library is expected to follow: LC_ALL, then LC_TIME, then
        // LANG. The row with LC_ALL=C and a German LC_TIME is thus named C.
        const char* named = c.all != nullptr ? c.all : c.time != nullptr ? c.time : c.lang;
        // Rows for C, POSIX, C.* and the made-up xx_ locale run on every machine. The xx_ row must
        // not be skipped, since its being absent is what it tests.
        bool other = named != nullptr && std::strcmp(named, "C") != 0 &&
                     std::strcmp(named, "POSIX") != 0 && std::strncmp(named, "C.", 2) != 0 &&
                     std::strncmp(named, "xx_", 3) != 0;
        if (other && !LocaleInstalled(named)) {
            ++skipped;
            continue;
        }
        EXPECT_EQ(RecordInEnvironment(c.all, c.time, c.lang), std::string(c.record) + "\n")
            << "LC_ALL=" << (c.all ? c.all : "") << " LC_TIME=" << (c.time ? c.time : "")
            << " LANG=" << (c.lang ? c.lang : "");
    }
    // Skipped rows do not fail the test, so their number is printed to show how much was really
    // covered.
    if (skipped > 0) {
        std::printf("note: %d rows skipped, their locales are not installed here\n", skipped);
    }
}

// The first record of a process builds the national-language record; a child forked by another
// thread meanwhile must not inherit the build half-done and wait for it for ever.
TEST(NlsDateTimeInfo, ChildForkedWhileTheRecordIsBuiltGetsItAtOnce) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // Their allocators keep locks of their own that a fork among threads can leave taken, so
    // that the child hangs in its first allocation whatever the library does.
    GTEST_SKIP() << "the sanitizers' runtimes are not fit for a fork among threads";
#endif
    std::string output;
    // The helper gets the mode and a count of 200, which returns in its report as the total; the
    // test passes only if none of them hung.
    ASSERT_EQ(0, testutil::RunHelper("nls_info", {"fork-while-building", "200"}, &output));
    std::erase(output, '\r');  // a text stream's line ends on Windows
    if (output == "no fork\n") {
        GTEST_SKIP() << "processes are not forked here";
    }
    EXPECT_EQ("hung=0 of 200\n", output);
}

}  // namespace
