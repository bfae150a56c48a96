// Path composition by Windows and POSIX path rules, by whole multibyte characters, and its
// bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/mbtext.h"
#include "support/path.h"
#include "tests/support/scoped_code_page.h"

using namespace tarvo;

namespace {

using testutil::ScopedCodePage;

struct PathCase {
    const char* directory;  // null: absent
    const char* name;
    const char* extension;  // null: absent
    const char* path;
};

const char* Shown(const char* text) {
    return text != nullptr ? text : "(null)";
}

void ExpectComposes(PathStyle style, const PathCase& c, int codePage) {
    char destination[260];
    std::memset(destination, 'x', sizeof destination);
    EXPECT_EQ(0, ComposePathStyled(style, destination, c.directory, c.name, c.extension, 260))
        << Shown(c.directory) << " + " << c.name << " + " << Shown(c.extension) << " in "
        << codePage;
    EXPECT_STREQ(c.path, destination) << Shown(c.directory) << " + " << c.name << " + "
                                      << Shown(c.extension) << " in " << codePage;
}

TEST(ComposePath, WindowsRules) {
    const PathCase cases[] = {
        {"C:\\DATA", "ALARM", "INI", "C:\\DATA\\ALARM.INI"},
        {"C:\\DATA\\", "ALARM", ".INI", "C:\\DATA\\ALARM.INI"},
        {"C:", "X", "EVT", "C:X.EVT"},
        {"C:\\DATA", "\\TMP\\X", "EVT", "\\TMP\\X.EVT"},
        {"C:\\DATA", "D:X", "EVT", "D:X.EVT"},
        {"C:\\DATA", "X.TXT", "EVT", "C:\\DATA\\X.TXT"},
        {"C:\\DATA", "..\\X", "EVT", "C:\\DATA\\..\\X"},
        {"", "X", "EVT", "X.EVT"},
        {nullptr, "X", nullptr, "X"},
        {"C:\\DATA", "X", "", "C:\\DATA\\X"},
        {"C:\\DATA", "", "EVT", "C:\\DATA\\.EVT"},
        {"C:\\DATA", "D:", nullptr, "D:"},
        {"C:\\DATA", "/X", "EVT", "C:\\DATA\\/X.EVT"},  // "/" is no separator here
        {"\\\\HOST\\SHARE", "X", "EVT", "\\\\HOST\\SHARE\\X.EVT"},
        {"C:\\DATA", "240228*.A*", "", "C:\\DATA\\240228*.A*"},
    };
    for (int codePage : {1252, 932, 65001}) {
        ScopedCodePage page(codePage);
        for (const PathCase& c : cases) {
            ExpectComposes(PathStyle::kWindows, c, codePage);
        }
    }
}

TEST(ComposePath, PosixRules) {
    const PathCase cases[] = {
        {"/var/plant/alm", "240331", "EVT", "/var/plant/alm/240331.EVT"},
        {"/var/plant/alm/", "ALARM", ".INI", "/var/plant/alm/ALARM.INI"},
        {"/", "X", "EVT", "/X.EVT"},
        {"/var/plant/alm", "/tmp/X", "EVT", "/tmp/X.EVT"},
        {"/var/plant/alm", "X.TXT", "EVT", "/var/plant/alm/X.TXT"},
        {"/var/plant/alm", "../X", "EVT", "/var/plant/alm/../X"},
        {"", "X", "EVT", "X.EVT"},
        {nullptr, "X", nullptr, "X"},
        {"/var/plant/alm", "X", "", "/var/plant/alm/X"},
        {"C:", "X", "EVT", "C:/X.EVT"},  // no drives
        {"/var/plant/alm", "D:X", "EVT", "/var/plant/alm/D:X.EVT"},
        {"/var/plant/alm", "\\TMP\\X", "EVT", "/var/plant/alm/\\TMP\\X.EVT"},
        {"rel", "X", "EVT", "rel/X.EVT"},
    };
    for (int codePage : {1252, 932, 65001}) {
        ScopedCodePage page(codePage);
        for (const PathCase& c : cases) {
            ExpectComposes(PathStyle::kPosix, c, codePage);
        }
    }
}

TEST(ComposePath, NativeRulesAreThePlatforms) {
    char native[260];
    char styled[260];
    EXPECT_EQ(0, ComposePath(native, "dir", "X", "EVT", 260));
    EXPECT_EQ(0, ComposePathStyled(OsNativePathStyle(), styled, "dir", "X", "EVT", 260));
    EXPECT_STREQ(styled, native);
    EXPECT_STREQ(OsNativePathStyle() == PathStyle::kPosix ? "dir/X.EVT" : "dir\\X.EVT", native);
}

// 0x95 0x5C is one double-byte character in code page 932, whose trail byte has the value of
// "\"; in 1252 the same bytes are two characters, the second a "\".
TEST(ComposePath, WholeCharactersDecideTheSeparators) {
    struct Case {
        int codePage;
        const char* directory;
        const char* name;
        const char* extension;
        const char* path;
    } cases[] = {
        {932, "C:\\\x95\x5C", "X", "EVT", "C:\\\x95\x5C\\X.EVT"},
        {1252, "C:\\\x95\x5C", "X", "EVT", "C:\\\x95\x5CX.EVT"},
        {932, "C:\\\x81\x81\x5C", "X", "EVT", "C:\\\x81\x81\x5CX.EVT"},  // ends in a real "\"
        {932, "C:\\DATA", "\x95\x5CX", "EVT", "C:\\DATA\\\x95\x5CX.EVT"},
        // The rule pairs a lead byte with whatever byte follows it, so these trail bytes are
        // no drive colon and no dot either.
        {932, "C:\\DATA", "\x81:X", "EVT", "C:\\DATA\\\x81:X.EVT"},
        {1252, "C:\\DATA", "\x81:X", "EVT", "\x81:X.EVT"},
        {932, "C:\\DATA", "X\x81.", "EVT", "C:\\DATA\\X\x81..EVT"},
        {1252, "C:\\DATA", "X\x81.", "EVT", "C:\\DATA\\X\x81."},
        {932, "C:\\DATA", "X", "\x81.E", "C:\\DATA\\X.\x81.E"},
        {932, "C:\\\x95:", "X", "EVT", "C:\\\x95:\\X.EVT"},
        // A lead byte before the NUL is a character of its own.
        {932, "C:\\DATA", "\x95", "EVT", "C:\\DATA\\\x95.EVT"},
        {932, "C:\\DATA\\\x95", "X", "EVT", "C:\\DATA\\\x95\\X.EVT"},
        {932, "C:\\DATA", "\x95", nullptr, "C:\\DATA\\\x95"},
        // UTF-8: no byte of a multibyte sequence has the value of an ASCII character.
        {65001, "C:\\\xE8\xA1\xA8", "\xE8\xA1\xA8", "EVT", "C:\\\xE8\xA1\xA8\\\xE8\xA1\xA8.EVT"},
    };
    for (const Case& c : cases) {
        ScopedCodePage page(c.codePage);
        ExpectComposes(PathStyle::kWindows, {c.directory, c.name, c.extension, c.path}, c.codePage);
    }
    ScopedCodePage page(932);
    ExpectComposes(PathStyle::kPosix, {"/var/\x95\x5C", "X", "EVT", "/var/\x95\x5C/X.EVT"}, 932);
}

TEST(ComposePath, PathsThatDoNotFit) {
    const std::string dir250(250, 'd');
    const std::string dir250Slash = std::string(249, 'd') + "\\";
    struct Case {
        PathStyle style;
        const char* directory;
        const char* name;
        const char* extension;
        int16_t size;
        int result;
        size_t length;  // of the composed path
    } cases[] = {
        // 250 + 5 + 3 + 1 = 259 is not less than 259.
        {PathStyle::kWindows, dir250.c_str(), "ABCDE", "EVT", 259, 1301, 0},
        // The lengths pass at 260, but "\" and "." make the path 260 bytes, and the NUL is one
        // more.
        {PathStyle::kWindows, dir250.c_str(), "ABCDE", "EVT", 260, 1301, 0},
        {PathStyle::kPosix, dir250.c_str(), "ABCDE", "EVT", 260, 1301, 0},
        {PathStyle::kWindows, dir250.c_str(), "ABCDE", "EVT", 261, 0, 260},
        // With a "\" of its own and a "." of its own, the same lengths fit in 260.
        {PathStyle::kWindows, dir250Slash.c_str(), "ABCDE", ".EV", 260, 0, 258},
        // A dropped extension still counts: 250 + 5 + 3 + 1 reaches 259 although the path
        // would be 256 bytes.
        {PathStyle::kWindows, dir250.c_str(), "A.TXT", "EVT", 259, 1301, 0},
        {PathStyle::kWindows, dir250.c_str(), "A.TXT", "EVT", 260, 0, 256},
        // So does a dropped directory.
        {PathStyle::kWindows, dir250.c_str(), "\\A", nullptr, 253, 1301, 0},
        {PathStyle::kWindows, dir250.c_str(), "\\A", nullptr, 254, 0, 2},
        {PathStyle::kWindows, nullptr, "", nullptr, 1, 1301, 0},
        {PathStyle::kWindows, nullptr, "X", nullptr, 2, 1301, 0},
        {PathStyle::kWindows, nullptr, "X", nullptr, 3, 0, 1},
    };
    for (const Case& c : cases) {
        char destination[300];
        std::memset(destination, 'x', sizeof destination);
        EXPECT_EQ(c.result,
                  ComposePathStyled(c.style, destination, c.directory, c.name, c.extension, c.size))
            << std::strlen(c.directory ? c.directory : "") << " + " << c.name << " + "
            << Shown(c.extension) << " in " << c.size;
        EXPECT_EQ(c.length, std::strlen(destination)) << "size " << c.size;
        for (size_t i = static_cast<size_t>(c.size); i < sizeof destination; ++i) {
            ASSERT_EQ('x', destination[i]) << "written past the size at " << i;
        }
    }
    // No room at all: nothing is written.
    char untouched = 'x';
    EXPECT_EQ(1301, ComposePathStyled(PathStyle::kWindows, &untouched, "C:", "X", nullptr, 0));
    EXPECT_EQ('x', untouched);
}

}  // namespace
