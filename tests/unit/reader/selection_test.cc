// The selection's rules of names and texts: --module and --node patterns against a record's
// names, and the letter case a --grep pattern is matched in.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "reader/entries.h"
#include "support/mbtext.h"

using namespace tarvo;

namespace {

TEST(Selection, NamePatternsAreGlobsAndAPlainWordNeedsNoExtension) {
    const struct {
        const char* pattern;
        const char* name;
        bool selected;
    } cases[] = {
        {"pumpctl", "PUMPCTL.EXE", true},  // a plain word: the name without its extension
        {"PUMP*", "PUMPCTL.EXE", true},
        {"pumpctl.exe", "PUMPCTL.EXE", true},
        {"pumpctl.ex", "PUMPCTL.EXE", false},
        {"pump", "PUMPCTL.EXE", false},
        {"pumpctl.com", "PUMPCTL.EXE", false},
        {"pump??l", "PUMPCTL.EXE", false},  // a glob is matched against the whole name
        {"pump??l.*", "PUMPCTL.EXE", true},
        {"setup", "SETUP.TAR.EXE", false},      // the last extension only is cut
        {"setup.tar", "SETUP.TAR.EXE", false},  // a word with a dot is matched whole
        {"node07", "NODE07", true},
        {"node0", "NODE07", false},
        {"node", "", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.selected, NameSelected(c.pattern, c.name)) << c.pattern << " ~ " << c.name;
    }
}

TEST(Selection, GrepMindsLetterCaseOnlyForACapitalOfThePatternsOwn) {
    const struct {
        const char* pattern;
        bool capital;
    } capitals[] = {
        {"pump 3", false},    {"Pump", true},   {"pump [A-Z]", true}, {"\\Sump", false},
        {"\\W\\D\\B", false}, {"\\x4F", false}, {"\\u004F", false},   {"\\cM", false},
        {"\\x4fO", true},     {"\\\\P", true},  {"", false},          {"\\", false},
    };
    for (const auto& c : capitals) {
        EXPECT_EQ(c.capital, PatternHasCapital(c.pattern)) << c.pattern;
    }

    const struct {
        const char* pattern;
        GrepCase rule;
        const char* text;
        bool matched;
    } cases[] = {
        {"pump 3", GrepCase::kSmart, "PUMP 3 started", true},
        {"Pump 3", GrepCase::kSmart, "PUMP 3 started", false},
        {"Pump 3", GrepCase::kSmart, "Pump 3 started", true},
        {"\\Sump 3", GrepCase::kSmart, "PUMP 3 started", true},
        {"pump 3", GrepCase::kSensitive, "PUMP 3 started", false},
        {"pump 3", GrepCase::kSensitive, "pump 3 started", true},
        {"Pump 3", GrepCase::kInsensitive, "PUMP 3 started", true},
    };
    for (const auto& c : cases) {
        std::regex re;
        std::string why;
        ASSERT_TRUE(CompileGrep(c.pattern, c.rule, &re, &why)) << c.pattern << ": " << why;
        EXPECT_EQ(c.matched, std::regex_search(c.text, re))
            << c.pattern << " (" << static_cast<int>(c.rule) << ") ~ " << c.text;
    }
    std::regex re;
    std::string why;
    EXPECT_FALSE(CompileGrep("(pump", GrepCase::kSmart, &re, &why));
    EXPECT_FALSE(why.empty());
}

// In a double-byte code page a character's second byte may be an ASCII letter: 0x83 0x41 is one
// katakana in Shift_JIS, and its "A" no capital.
TEST(Selection, TheSecondByteOfADoubleByteCharacterIsNoCapital) {
    const int before = MbSelectCodePage(932);
    EXPECT_FALSE(PatternHasCapital("\x83\x41 pump"));
    EXPECT_TRUE(PatternHasCapital("\x83\x41 Pump"));
    MbSelectCodePage(1252);
    EXPECT_TRUE(PatternHasCapital("\x83\x41 pump"));  // two characters of a single-byte page
    MbSelectCodePage(before);
}

}  // namespace
