// The national-language record as derived from a locale's strftime formats.
#include "services/nls_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tarvo;

namespace {

// Each row gives a strftime format and the conventions expected from it. Composite conversions
// count as what they stand for, so "%D" yields the same row as "%m/%d/%y" and "%F" the same as
// "%Y-%m-%d".
TEST(NlsParseDateFormat, OrderSeparatorAndPadding) {
    struct Case {
        const char* format;
        const char* localeDateFormat;  // what %x stands for
        // The part that comes first decides: 0 for the month, 1 for the day, 2 for the year.
        int32_t order;
        // The first usable character between two parts, so "%d. %m. %Y" gives '.' and not the
        // space. What precedes the first part does not count: in "%A, %m/%d/%Y" the comma is
        // passed over.
        char separator;
        // A sum of bits: 1 for a month with a leading zero, 2 for a day with one, 4 for a year of
        // four digits. "%e.%m.%Y" gives 4 + 1 = 5, because %e pads the day with a space; "%0e"
        // brings the 2 back and makes it 7.
        unsigned char flags;
    } cases[] = {
        {"%m/%d/%y", nullptr, 0, '/', 3},
        {"%d.%m.%Y", nullptr, 1, '.', 7},
        {"%Y-%m-%d", nullptr, 2, '-', 7},
        {"%e/%m/%y", nullptr, 1, '/', 1},
        {"%D", nullptr, 0, '/', 3},
        {"%F", nullptr, 2, '-', 7},
        {"%d/%m/%Y", nullptr, 1, '/', 7},
        {"%m/%d/%Y", nullptr, 0, '/', 7},
        {"%d/%m/%y", nullptr, 1, '/', 3},
        {"%d-%m-%Y", nullptr, 1, '-', 7},
        {"%Y.%m.%d.", nullptr, 2, '.', 7},
        {"%d. %m. %Y", nullptr, 1, '.', 7},
        {"%e.%m.%Y", nullptr, 1, '.', 5},
        {"%0e.%m.%Y", nullptr, 1, '.', 7},
        {"%-d.%-m.%Y", nullptr, 1, '.', 4},
        {"%_m/%_d/%y", nullptr, 0, '/', 0},
        {"%Ey/%Om/%Od", nullptr, 2, '/', 3},
        // Text that is not a date part: weekday names, a literal "%", leading words.
        {"%a %d.%m.%Y", nullptr, 1, '.', 7},
        {"%A, %m/%d/%Y", nullptr, 0, '/', 7},
        {"%d%%%m%%%y", nullptr, 1, '%', 3},
        // A month name counts as a month without a leading zero.
        {"%d %b %Y", nullptr, 1, ' ', 6},
        // Characters outside printable ASCII do not count; the next gap, then "/" serve.
        {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", nullptr, 2, '/', 7},
        {"%Y%m-%d", nullptr, 2, '-', 7},
        {"%Y%m%d", nullptr, 2, '/', 7},
        // The rarer orders take the order of their first part.
        {"%Y/%d/%m", nullptr, 2, '/', 7},
        {"%d/%Y/%m", nullptr, 1, '/', 7},
        {"%m/%Y/%d", nullptr, 0, '/', 7},
        // %x stands for the locale's own date format, once.
        {"%x", "%d.%m.%Y", 1, '.', 7},
        {"%A %x", "%Y-%m-%d", 2, '-', 7},
        {"%x", "%x/%d.%m.%Y", 1, '.', 7},
    };
    for (const Case& c : cases) {
        // Start values that no row expects, so a field the parser fails to set shows up as a
        // mismatch.
        NlsConventions parsed{-9, '?', '?', 0xFF};
        ASSERT_TRUE(NlsParseDateFormat(c.format, c.localeDateFormat, &parsed)) << c.format;
        EXPECT_EQ(parsed.order, c.order) << c.format;
        EXPECT_EQ(parsed.dateSeparator, c.separator) << c.format;
        EXPECT_EQ(parsed.dateFlags, c.flags) << c.format;
        EXPECT_EQ(parsed.timeSeparator, '?') << "the time separator is not the date's business";
    }
}

// A day, a month and a year must all be found. "%x" fails without a locale format and also when
// that format is "%x" itself, since it is expanded only once; "%%d" is a literal percent sign and
// a letter, not a day.
TEST(NlsParseDateFormat, FormatsWithoutAllThreeParts) {
    struct Case {
        const char* format;
        const char* localeDateFormat;
    } cases[] = {
        {"", nullptr},         {"%m/%d", nullptr},   {"%d.%m.", nullptr},
        {"%H:%M:%S", nullptr}, {"%x", nullptr},      {"%x", "%x"},
        {"%", nullptr},        {"%d.%m.%", nullptr}, {"%%d.%%m.%%Y", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        NlsConventions parsed = kNlsCConventions;
        // 7 is no valid order, so a parser that wrote one before it failed would be noticed.
        parsed.order = 7;
        EXPECT_FALSE(NlsParseDateFormat(c.format, c.localeDateFormat, &parsed))
            << (c.format != nullptr ? c.format : "(null)");
        EXPECT_EQ(parsed.order, 7) << "left alone";
    }
}

// There is no failure result here: a null format, one without an hour or one without a usable
// character gives ':'.
TEST(NlsParseTimeSeparator, TheCharacterAfterTheHour) {
    struct Case {
        const char* format;
        const char* localeTimeFormat;  // what %X stands for
        // Letters count too, as 'h' in "%Hh%M". With nothing right after the hour the next gap
        // serves, so "%H%M.%S" gives '.'.
        char separator;
    } cases[] = {
        {"%H:%M:%S", nullptr, ':'},
        {"%T", nullptr, ':'},
        {"%R", nullptr, ':'},
        {"%r", nullptr, ':'},
        {"%I:%M:%S %p", nullptr, ':'},
        {"%p %I:%M:%S", nullptr, ':'},
        {"%H.%M.%S", nullptr, '.'},
        {"%Hh%M", nullptr, 'h'},
        {"%k:%M", nullptr, ':'},
        {"%X", "%H.%M.%S", '.'},
        {"%H\xE6\x99\x82%M\xE5\x88\x86%S\xE7\xA7\x92", nullptr, ':'},
        {"%H%M.%S", nullptr, '.'},
        {"%H%M%S", nullptr, ':'},
        {"", nullptr, ':'},
        {"%M:%S", nullptr, ':'},
        {nullptr, nullptr, ':'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NlsParseTimeSeparator(c.format, c.localeTimeFormat), c.separator)
            << (c.format != nullptr ? c.format : "(null)");
    }
}

TEST(NlsFillFormatInfo, FieldsAtTheirOffsetsAndZerosElsewhere) {
    struct Case {
        NlsConventions conventions;
        // The order as four bytes, lowest first: 0x01020304 becomes 4, 3, 2, 1, and -1 becomes
        // four times 0xFF.
        unsigned char order[4];
    } cases[] = {
        {{0, '/', ':', 3}, {0, 0, 0, 0}},
        {{1, '.', ':', 7}, {1, 0, 0, 0}},
        {{2, '-', '.', 4}, {2, 0, 0, 0}},
        {{-1, '/', ':', 0}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {{0x01020304, ' ', ' ', 0xFF}, {4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        NlsFormatInfo info;
        // Filled with a nonzero pattern first, so that a byte the function leaves unwritten cannot
        // pass for a zero.
        std::memset(&info, 0xA5, sizeof info);
        NlsFillFormatInfo(c.conventions, &info);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&info);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(bytes[i], c.order[i]) << "order byte " << i;
        }
        EXPECT_EQ(bytes[15], static_cast<unsigned char>(c.conventions.dateSeparator));
        EXPECT_EQ(bytes[17], static_cast<unsigned char>(c.conventions.timeSeparator));
        EXPECT_EQ(bytes[50], c.conventions.dateFlags);
        // Bytes 0 to 3 hold the order and were compared above. The zeros at 16 and 18 also end
        // each separator as a string of one character.
        for (size_t i = 4; i < sizeof info; ++i) {
            if (i != 15 && i != 17 && i != 50) {
                EXPECT_EQ(bytes[i], 0) << "byte " << i;
            }
        }
    }
}

}  // namespace
