// The multibyte text routines across a single-byte code page (1252), a double-byte one (932)
// and UTF-8 (65001), and the code page taken from the environment.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "os/os.h"
#include "support/mbtext.h"
#include "tests/support/scoped_code_page.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

using testutil::ScopedCodePage;

// Offset of a found position in its text, -1 for null.
long OffsetIn(const char* text, const char* found) {
    return found ? found - text : -1;
}

std::string Hex(const char* text) {
    std::string out;
    char part[4];
    for (const char* c = text; *c != '\0'; ++c) {
        std::snprintf(part, sizeof part, "%02X ", static_cast<unsigned char>(*c));
        out += part;
    }
    return out;
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(MbCodePage, SelectionGivesThePreviousAndSetsTheLeadBytes) {
    ScopedCodePage outer(1252);
    EXPECT_EQ(1252, MbActiveCodePage());
    EXPECT_EQ(1252, MbSelectCodePage(932));
    EXPECT_EQ(932, MbActiveCodePage());
    EXPECT_EQ(932, MbSelectCodePage(65001));
    EXPECT_EQ(65001, MbSelectCodePage(1252));

    struct Case {
        int codePage;
        int leadCount;  // lead bytes among the 256 byte values
        unsigned lead[4], notLead[4];
    } cases[] = {
        {1252, 0, {}, {0x81, 0xE0, 0xC3, 0xFE}},
        {437, 0, {}, {0x81, 0xE0, 0xC3, 0xFE}},  // any other code page is single-byte
        {932, 31 + 29, {0x81, 0x9F, 0xE0, 0xFC}, {0x80, 0xA0, 0xDF, 0xFD}},
        {936, 126, {0x81, 0xA1, 0xDF, 0xFE}, {0x80, 0xFF, 0x5C, 0x40}},
        {949, 126, {0x81, 0xA1, 0xDF, 0xFE}, {0x80, 0xFF, 0x5C, 0x40}},
        {950, 126, {0x81, 0xA1, 0xDF, 0xFE}, {0x80, 0xFF, 0x5C, 0x40}},
        {65001, 0xF4 - 0xC2 + 1, {0xC2, 0xDF, 0xE0, 0xF4}, {0x80, 0xBF, 0xC1, 0xF5}},
    };
    for (const Case& c : cases) {
        ScopedCodePage page(c.codePage);
        int count = 0;
        for (unsigned byte = 0; byte < 256; ++byte) {
            count += IsMbbLead(byte) != 0;
        }
        EXPECT_EQ(c.leadCount, count) << c.codePage;
        for (unsigned byte : c.lead) {
            if (byte != 0) {
                EXPECT_NE(0, IsMbbLead(byte)) << c.codePage << " " << byte;
                EXPECT_NE(0, IsMbbLead(byte | 0x100)) << "only the low 8 bits count";
            }
        }
        for (unsigned byte : c.notLead) {
            EXPECT_EQ(0, IsMbbLead(byte)) << c.codePage << " " << byte;
        }
        EXPECT_EQ(0, IsMbbLead(0));
        EXPECT_EQ(0, IsMbbLead('\\'));
    }
}

TEST(MbCodePage, ZeroGoesBackToThePlatformsCodePage) {
    ScopedCodePage page(932);
    EXPECT_EQ(932, MbSelectCodePage(0));
    EXPECT_EQ(OsActiveCodePage(), MbActiveCodePage());
}

TEST(MbText, ReadCharacterAndStepForward) {
    struct Case {
        int codePage;
        const char* text;
        unsigned code;  // ReadMbChar
        long step;      // bytes MbsInc moves on
    } cases[] = {
        {1252, "\x95\x5C", 0x95, 1},
        {932, "\x95\x5C", 0x955C, 2},
        {932,
         "\x81"
         "A",
         0x8141, 2},             // any byte but NUL completes a lead byte
        {932, "\x95", 0x95, 1},  // a lead byte before the NUL is a byte of its own
        {932, "A\x95", 'A', 1},
        {932, "\xA6", 0xA6, 1},  // half-width katakana: single bytes
        {932, "", 0, 1},         // at the NUL, one byte on
        {936, "\xC4\xE3", 0xC4E3, 2},
        {950, "\xA5\x5C", 0xA55C, 2},
        {65001, "\xC3\xA9x", 0xC3A9, 2},
        {65001, "\xE3\x81\x82x", 0xE381, 3},
        {65001, "\xF0\x9F\x98\x80x", 0xF09F, 4},
        {65001, "\xE3\x81x", 0xE381, 2},  // a sequence cut short ends at the next non-continuation
        {65001, "\xE3x", 0xE3, 1},
        {65001, "\xC3", 0xC3, 1},
        {65001, "\xC3\xA9\xA9", 0xC3A9, 2},  // no more continuation bytes than the lead announces
        {65001, "\x80\x80", 0x80, 1},        // a stray continuation byte is a character of its own
        {65001, "\xC0\x80", 0xC0, 1},        // C0, C1 and F5 to FF start nothing
        {65001, "\xF5\x80", 0xF5, 1},
        {65001, "\\", '\\', 1},
    };
    for (const Case& c : cases) {
        ScopedCodePage page(c.codePage);
        EXPECT_EQ(c.code, ReadMbChar(c.text)) << c.codePage << " " << Hex(c.text);
        EXPECT_EQ(c.step, MbsInc(c.text) - c.text) << c.codePage << " " << Hex(c.text);
        EXPECT_EQ(c.step, FwdMbsInc(c.text) - c.text);
    }
}

TEST(MbText, StepBack) {
    struct Case {
        int codePage;
        const char* text;
        long current;
        long expected;  // -1: null
    } cases[] = {
        {1252, "\x95\x5C", 2, 1},
        {932, "\x95\x5C", 2, 0},
        {932, "\x81\x81\x5C", 3, 2},  // the second 0x81 is a trail byte, so 0x5C stands alone
        {932, "\x81\x5C\x5C", 3, 2},
        {932, "A\x95\x5C", 1, 0},
        {932, "\x95\x5C", 1, 0},  // from inside a character: the character that holds it
        {932, "AB\x95", 3, 2},    // a lead byte before the NUL
        {932, "\x95\x5C", 0, -1},
        {65001, "a\xE3\x81\x82", 4, 1},
        {65001, "\xE3\x81\x82\x80", 4, 3},
        {65001, "\xE3\x81\x82/", 4, 3},  // a byte below 0x80 is a character of its own
        {65001, "\xE3\x81\x82/", 2, 0},  // from inside a character: the character that holds it
        {1252, "\xE3\x81\x82", 2, 1},
    };
    for (const Case& c : cases) {
        ScopedCodePage page(c.codePage);
        EXPECT_EQ(c.expected, OffsetIn(c.text, MbsDec(c.text, c.text + c.current)))
            << c.codePage << " " << Hex(c.text) << " from " << c.current;
        EXPECT_EQ(c.expected, OffsetIn(c.text, FwdMbsDec(c.text, c.text + c.current)));
    }
}

TEST(MbText, FindCharacter) {
    struct Case {
        int codePage;
        const char* text;
        unsigned code;
        long first, last;  // MbsChr, MbsRChr; -1: null
    } cases[] = {
        {1252, "\x95\x5C", '\\', 1, 1},
        {932, "\x95\x5C", '\\', -1, -1},  // a trail byte is no character of its own
        {932,
         "\\\x95\x5C"
         "A\\",
         '\\', 0, 4},
        {1252,
         "\\\x95\x5C"
         "A\\",
         '\\', 0, 4},
        {1252, "\\\x95\x5C", '\\', 0, 2},
        {932, "\\\x95\x5C", '\\', 0, 0},
        {932, "\x95\x5C\x95\x5C", 0x955C, 0, 2},
        {932, "\x95", 0x95, 0, 0},  // a lead byte before the NUL
        {932, "a.b.c", '.', 1, 3},
        {932, "abc", 'x', -1, -1},
        {932, "abc", 0, 3, 3},  // code 0 finds the terminating NUL
        {65001, "\xE3\x81\x82.", '.', 3, 3},
        {65001, "\xC3\xA9", 0xA9, -1, -1},
        {1252, "\xC3\xA9", 0xA9, 1, 1},
        {65001, "\xC3\xA9\xC3\xA9", 0xC3A9, 0, 2},
    };
    for (const Case& c : cases) {
        ScopedCodePage page(c.codePage);
        EXPECT_EQ(c.first, OffsetIn(c.text, MbsChr(c.text, c.code)))
            << c.codePage << " " << Hex(c.text) << " " << c.code;
        EXPECT_EQ(c.last, OffsetIn(c.text, MbsRChr(c.text, c.code)))
            << c.codePage << " " << Hex(c.text) << " " << c.code;
        EXPECT_EQ(c.first, OffsetIn(c.text, FwdMbsChr(c.text, c.code)));
        EXPECT_EQ(c.last, OffsetIn(c.text, FwdMbsRChr(c.text, c.code)));
    }
}

TEST(MbText, FindText) {
    struct Case {
        int codePage;
        const char* text;
        const char* pattern;
        long expected;
    } cases[] = {
        {1252, "\x95\x5C\x5Cx", "\\x", 2},
        {1252, "\x95\x5C\x5Cy", "\\", 1},
        {932, "\x95\x5C\x5Cy", "\\", 2},
        {932, "\x95\x5C", "\\", -1},
        {932, "\x95\x5C", "\x95", -1},  // a lone lead byte is another character than the pair
        {1252, "\x95\x5C", "\x95", 0},
        {932, "x\x95\x5Cy", "\x95\x5Cy", 1},
        {65001, "\xE3\x81\x82", "\x81\x82", -1},
        {65001, "\xE3\x81\x82", "\xE3\x81", -1},
        {65001, "a\xE3\x81\x82", "\xE3\x81\x82", 1},
        {1252, "key=1 ; comment\n", ";", 6},
        {1252, "aab", "ab", 1},
        {1252, "abc", "", 0},
        {1252, "", "", 0},
        {1252, "abc", "bd", -1},
        {1252, "ab", "abc", -1},
    };
    for (const Case& c : cases) {
        ScopedCodePage page(c.codePage);
        EXPECT_EQ(c.expected, OffsetIn(c.text, MbsStr(c.text, c.pattern)))
            << c.codePage << " " << Hex(c.text) << " in " << Hex(c.pattern);
        EXPECT_EQ(c.expected, OffsetIn(c.text, FwdMbsStr(c.text, c.pattern)));
    }
}

TEST(MbText, CompareWithoutCase) {
    struct Case {
        int codePage;
        const char* left;
        const char* right;
        int sign;
    } cases[] = {
        {1252, "FILE", "file", 0},
        {1252, "file_live_days", "FILE_LIVE_DAYS", 0},
        {1252, "", "", 0},
        {1252, "abc", "abd", -1},
        {1252, "ab", "abc", -1},
        {1252, "ab", "", 1},
        {1252, "\xC9", "\xE9", -1},  // only ASCII letters are folded
        {65001, "\xC3\x89", "\xC3\xA9", -1},
        {1252, "\x83\x41", "\x83\x61", 0},  // in 1252 these are two single bytes each
        {932, "\x83\x41", "\x83\x61", -1},  // in 932 one character each, compared exactly
        {932, "\x83\x41X", "\x83\x41x", 0},
        {932, "\x83", "\x83\x41", -1},  // a lone lead byte against a pair
        {936, "A\xC4\xE3", "a\xC4\xE3", 0},
        {65001,
         "Stra\xC3\x9F"
         "E",
         "STRA\xC3\x9F"
         "e",
         0},
    };
    for (const Case& c : cases) {
        ScopedCodePage page(c.codePage);
        EXPECT_EQ(c.sign, Sign(MbsICmp(c.left, c.right)))
            << c.codePage << " " << Hex(c.left) << " / " << Hex(c.right);
        EXPECT_EQ(-c.sign, Sign(MbsICmp(c.right, c.left)))
            << c.codePage << " " << Hex(c.right) << " / " << Hex(c.left);
        EXPECT_EQ(c.sign, Sign(FwdMbsICmp(c.left, c.right)));
    }
}

// Bytes of the buffer past the size given to a bounded copy must stay as they were.
constexpr char kGuard = '#';
constexpr size_t kBufferSize = 16;

TEST(MbText, BoundedCopy) {
    struct Case {
        int codePage;
        size_t size;
        const char* source;
        size_t count;
        int result;
        const char* expected;
    } cases[] = {
        {1252, 10, "abc", kMbTruncate, kMbOk, "abc"},
        {1252, 4, "abc", kMbTruncate, kMbOk, "abc"},
        {1252, 3, "abc", kMbTruncate, kMbTruncated, "ab"},
        {1252, 1, "abc", kMbTruncate, kMbTruncated, ""},
        {1252, 1, "", kMbTruncate, kMbOk, ""},
        {1252, 4, "ab\x95\x5C", kMbTruncate, kMbTruncated, "ab\x95"},
        {932, 4, "ab\x95\x5C", kMbTruncate, kMbTruncated, "ab"},  // never half a character
        {932, 5, "ab\x95\x5C", kMbTruncate, kMbOk, "ab\x95\x5C"},
        {65001, 4, "a\xE3\x81\x82", kMbTruncate, kMbTruncated, "a"},
        {65001, 5, "a\xE3\x81\x82", kMbTruncate, kMbOk, "a\xE3\x81\x82"},
        {1252, 10, "abcdef", 3, kMbOk, "abc"},
        {1252, 4, "abcdef", 3, kMbOk, "abc"},
        {1252, 3, "abcdef", 3, kMbRange, ""},
        {1252, 3, "ab", 10, kMbOk, "ab"},
        {1252, 10, "ab\x95\x5C", 3, kMbOk, "ab\x95"},
        {932, 10, "ab\x95\x5C", 3, kMbOk, "ab"},  // a count that ends inside a character
        {65001, 10, "\xE3\x81\x82\xE3\x81\x82", 5, kMbOk, "\xE3\x81\x82"},
        {1252, 10, "abc", 0, kMbOk, ""},
        {1252, 10, nullptr, kMbTruncate, kMbInvalid, ""},
    };
    for (const Case& c : cases) {
        ScopedCodePage page(c.codePage);
        char buffer[kBufferSize];
        std::memset(buffer, kGuard, sizeof buffer);
        EXPECT_EQ(c.result, MbsNbCpyS(buffer, c.size, c.source, c.count))
            << c.codePage << " " << (c.source ? Hex(c.source) : "null") << " size " << c.size;
        EXPECT_STREQ(c.expected, buffer) << c.codePage << " size " << c.size;
        for (size_t i = c.size; i < sizeof buffer; ++i) {
            ASSERT_EQ(kGuard, buffer[i]) << "written past the size at " << i;
        }
        char forwarded[kBufferSize];
        std::memset(forwarded, kGuard, sizeof forwarded);
        EXPECT_EQ(c.result, FwdMbsNbCpyS(forwarded, c.size, c.source, c.count));
        EXPECT_EQ(0, std::memcmp(buffer, forwarded, sizeof buffer));
    }
    EXPECT_EQ(kMbInvalid, MbsNbCpyS(nullptr, 10, "abc", kMbTruncate));
    char untouched = kGuard;
    EXPECT_EQ(kMbInvalid, MbsNbCpyS(&untouched, 0, "abc", kMbTruncate));
    EXPECT_EQ(kGuard, untouched);
}

TEST(MbText, BoundedAppend) {
    struct Case {
        int codePage;
        size_t size;
        const char* initial;
        const char* source;
        size_t count;
        int result;
        const char* expected;
    } cases[] = {
        {1252, 10, "ab", "cd", kMbTruncate, kMbOk, "abcd"},
        {1252, 5, "ab", "cd", kMbTruncate, kMbOk, "abcd"},
        {1252, 5, "ab", "cdef", kMbTruncate, kMbTruncated, "abcd"},
        {1252, 5, "abcd", "x", kMbTruncate, kMbTruncated, "abcd"},
        {1252, 5, "ab", "c\x95\x5C", kMbTruncate, kMbTruncated, "abc\x95"},
        {932, 5, "ab", "c\x95\x5C", kMbTruncate, kMbTruncated, "abc"},  // never half a character
        {932, 6, "ab", "c\x95\x5C", kMbTruncate, kMbOk, "abc\x95\x5C"},
        {65001, 6, "ab", "\xE3\x81\x82\xE3\x81\x82", kMbTruncate, kMbTruncated, "ab\xE3\x81\x82"},
        {65001, 5, "ab", "\xE3\x81\x82", kMbTruncate, kMbTruncated, "ab"},
        {1252, 5, "ab", "cdef", 2, kMbOk, "abcd"},
        {1252, 5, "ab", "cdef", 3, kMbRange, ""},
        {1252, 10, "ab", "\x95\x5Cx", 1, kMbOk, "ab\x95"},
        {932, 10, "ab", "\x95\x5Cx", 1, kMbOk, "ab"},  // a count that ends inside a character
        {932, 10, "", "\x95\x5Cx", 2, kMbOk, "\x95\x5C"},
        {1252, 10, "ab", nullptr, kMbTruncate, kMbInvalid, ""},
        {1252, 3, "abcdef", "x", kMbTruncate, kMbInvalid, ""},  // no NUL inside the size
    };
    for (const Case& c : cases) {
        ScopedCodePage page(c.codePage);
        char buffer[kBufferSize];
        std::memset(buffer, kGuard, sizeof buffer);
        std::memcpy(buffer, c.initial, std::strlen(c.initial) + 1);
        // The initial text may reach past the size (the case without a NUL inside it); the
        // bytes past it must then stay as the test put them.
        char expectedTail[kBufferSize];
        std::memcpy(expectedTail, buffer, sizeof buffer);
        EXPECT_EQ(c.result, MbsNbCatS(buffer, c.size, c.source, c.count))
            << c.codePage << " " << c.initial << " + " << (c.source ? Hex(c.source) : "null");
        EXPECT_STREQ(c.expected, buffer) << c.codePage << " " << c.initial;
        for (size_t i = c.size; i < sizeof buffer; ++i) {
            ASSERT_EQ(expectedTail[i], buffer[i]) << "written past the size at " << i;
        }
        char forwarded[kBufferSize];
        std::memcpy(forwarded, expectedTail, sizeof forwarded);
        EXPECT_EQ(c.result, FwdMbsNbCatS(forwarded, c.size, c.source, c.count));
        EXPECT_EQ(0, std::memcmp(buffer, forwarded, sizeof buffer));
    }
}

// The code page follows LC_ALL, then LC_CTYPE, then LANG, without touching the process's own
// locale. A locale that is not installed still tells its codeset by its name.
TEST(MbCodePage, PosixCodePageFromTheEnvironment) {
    if (OsNativePathStyle() != PathStyle::kPosix) {
        GTEST_SKIP() << "the Windows code page is the system's ANSI code page";
    }
    struct Case {
        const char* all;
        const char* ctype;
        const char* lang;
        int codePage;
    } cases[] = {
        {"C.UTF-8", nullptr, nullptr, 65001},
        {"C", nullptr, nullptr, 1252},
        {"POSIX", nullptr, nullptr, 1252},
        {nullptr, nullptr, nullptr, 1252},
        {nullptr, "C.UTF-8", "C", 65001},
        {nullptr, nullptr, "C.UTF-8", 65001},
        {"C", "C.UTF-8", "C.UTF-8", 1252},
        {"", "C.UTF-8", nullptr, 65001},  // an empty variable counts as unset
        {nullptr, "C", "C.UTF-8", 1252},
        {"ja_JP.SJIS", nullptr, nullptr, 932},
        {"ja_JP.Shift_JIS", nullptr, nullptr, 932},
        {"zh_CN.GB18030", nullptr, nullptr, 936},
        {"zh_CN.gbk", nullptr, nullptr, 936},
        {"ko_KR.EUC-KR", nullptr, nullptr, 949},
        {"zh_TW.Big5", nullptr, nullptr, 950},
        {"zh_HK.BIG5-HKSCS", nullptr, nullptr, 950},
        {"xx_YY.utf8@euro", nullptr, nullptr, 65001},
        {"de_DE.ISO-8859-1", nullptr, nullptr, 1252},
        {"xx_YY", nullptr, nullptr, 1252},
    };
    std::string localeBefore = std::setlocale(LC_CTYPE, nullptr);
    for (const Case& c : cases) {
        testutil::ScopedEnv all("LC_ALL", c.all);
        testutil::ScopedEnv ctype("LC_CTYPE", c.ctype);
        testutil::ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(c.codePage, OsActiveCodePage()) << "LC_ALL=" << (c.all ? c.all : "(unset)")
                                                  << " LC_CTYPE=" << (c.ctype ? c.ctype : "(unset)")
                                                  << " LANG=" << (c.lang ? c.lang : "(unset)");
    }
    EXPECT_EQ(localeBefore, std::setlocale(LC_CTYPE, nullptr));
}

}  // namespace
