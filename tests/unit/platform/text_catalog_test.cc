// The resource-text library: the catalogue module format, handles, the room of a text, the
// module name, closing, and the overlay of table rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "services/services.h"
#include "support/mbtext.h"
#include "support/message_table.h"
#include "support/text_catalog.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

// Writes small catalogue modules into a temporary directory, opens them by path and checks which
// text comes back for which number. Open records each handle, and Get folds a lookup into one
// string, with "(none)" for a refusal, so found and missing rows are compared the same way. The
// destructor closes each recorded handle again, even one the test closed itself, and so relies on
// a repeated close just returning 0. The overlay test needs no handle: it passes a path and a
// table of rows.
class TextCatalogTest : public ::testing::Test {
  protected:
    ~TextCatalogTest() override {
        for (int32_t handle : handles_) {
            TextCatalogClose(&handle);
        }
    }

    // A failed open is reported but does not stop the test: the handle then stays -1, which the
    // lookups answer with "(none)".
    int32_t Open(const std::string& module, const std::string& content) {
        std::string path = dir_.File(module);
        testutil::WriteFile(path, content);
        int32_t handle = -1;
        EXPECT_NE(0, TextCatalogOpen(path.c_str(), &handle)) << path;
        handles_.push_back(handle);
        return handle;
    }

    // The room is what the library is told, not the size of the buffer, so it must not exceed 300.
    std::string Get(int32_t handle, int32_t number, int32_t room = 256) {
        char text[300];
        // With no zero byte in the buffer beforehand, a text returned without its terminator shows
        // up as trailing x's.
        std::memset(text, 'x', sizeof text);
        if (TextCatalogGet(&handle, number, text, room) == 0) {
            return "(none)";
        }
        return text;
    }

    testutil::TempDir dir_;
    std::vector<int32_t> handles_;
};

TEST_F(TextCatalogTest, ModuleFormat) {
    // The number must start its line and be followed at once by a tab; a sign is allowed. A line
    // that breaks this is skipped without ending the read, as 12 and 13 behind the bad lines are
    // still found.
    int32_t handle = Open("FORMAT.DLL",
                          "# a comment line\n"
                          "1\tone\n"
                          "2\ttwo with a carriage return\r\n"
                          "3\t  keeps its blanks\t and tabs \n"
                          "-5\tminus five\n"
                          "+6\tplus six\n"
                          "70000\tbeyond 16 bits\n"
                          "1\tthe first line of a number wins\n"
                          "9 no tab\n"
                          " 10\tleading blank\n"
                          "11x\tjunk behind the number\n"
                          "99999999999\ttoo large\n"
                          "12\t\n"
                          "13\tlast line without a line end");
    struct Case {
        int32_t number;
        const char* text;
    };
    // Number 12 has an empty text and is found, while 4 has no line and is not. 70000 would turn
    // into 4464 if numbers were narrowed to 16 bits.
    const Case cases[] = {
        {1, "one"},
        {2, "two with a carriage return"},
        {3, "  keeps its blanks\t and tabs "},
        {-5, "minus five"},
        {6, "plus six"},
        {70000, "beyond 16 bits"},
        {9, "(none)"},
        {10, "(none)"},
        {11, "(none)"},
        {12, ""},
        {13, "last line without a line end"},
        {4, "(none)"},
        {0, "(none)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, Get(handle, c.number)) << c.number;
    }
}

TEST_F(TextCatalogTest, TextIsCutToTheRoomInWholeCharacters) {
    int32_t handle = Open("ROOM.DLL", "1\tabcdef\n2\t\x82\xa0\x82\xa2\n");
    // The room counts the terminating zero: 4 leaves three characters, and 1 leaves an empty text
    // that still counts as found.
    EXPECT_EQ("abc", Get(handle, 1, 4));
    EXPECT_EQ("", Get(handle, 1, 1));
    EXPECT_EQ("(none)", Get(handle, 1, 0)) << "no room, no text";
    EXPECT_EQ("(none)", Get(handle, 1, -3));
    int previous = MbSelectCodePage(932);
    // Each character here takes two bytes. Room 4 leaves three, so the lone lead byte of the
    // second character is dropped too; room 5 holds both.
    EXPECT_EQ("\x82\xa0", Get(handle, 2, 4)) << "the second character would be cut";
    EXPECT_EQ("\x82\xa0\x82\xa2", Get(handle, 2, 5));
    MbSelectCodePage(previous);
}

TEST_F(TextCatalogTest, HandlesThatNameNoCatalogue) {
    for (int32_t handle : {0, -1, 65, 1000000}) {
        EXPECT_EQ("(none)", Get(handle, 1)) << handle;
        // Filled beforehand to prove that a refused call empties the name.
        char name[16] = "unchanged";
        EXPECT_EQ(0, TextCatalogModuleName(&handle, name, sizeof name)) << handle;
        EXPECT_STREQ("", name) << handle;
        EXPECT_EQ(0, TextCatalogClose(&handle)) << handle;
    }
}

TEST_F(TextCatalogTest, OpenFailsWithoutAModule) {
    // A marker value: a failed open must leave the caller's handle as it was.
    int32_t handle = 42;
    EXPECT_EQ(0, TextCatalogOpen(dir_.File("MISSING.DLL").c_str(), &handle));
    EXPECT_EQ(0, TextCatalogOpen("", &handle));
    EXPECT_EQ(0, TextCatalogOpen(dir_.path().c_str(), &handle)) << "a directory";
    EXPECT_EQ(42, handle);
}

TEST_F(TextCatalogTest, ModuleNameAndClose) {
    int32_t first = Open("FIRST.DLL", "1\tfirst\n");
    int32_t second = Open("SECOND.DLL", "1\tsecond\n");
    EXPECT_GT(first, 0);
    EXPECT_NE(first, second);
    std::string path = dir_.File("FIRST.DLL");
    char name[260];
    EXPECT_NE(0, TextCatalogModuleName(&first, name, sizeof name));
    EXPECT_EQ(path, name);
    // Four characters and the terminator fit; a cut name still counts as success.
    char shortName[5];
    EXPECT_NE(0, TextCatalogModuleName(&first, shortName, sizeof shortName));
    EXPECT_EQ(path.substr(0, 4), shortName);

    EXPECT_NE(0, TextCatalogClose(&first));
    EXPECT_EQ(0, TextCatalogClose(&first)) << "closed already";
    EXPECT_EQ("(none)", Get(first, 1));
    EXPECT_EQ("second", Get(second, 1)) << "the other catalogue stays open";

    // The module was read whole at the open: a later change does not reach it.
    testutil::WriteFile(dir_.File("SECOND.DLL"), "1\tchanged\n");
    EXPECT_EQ("second", Get(second, 1));
}

TEST_F(TextCatalogTest, OverlayReplacesRowsById) {
    std::string path = dir_.File("DICT.DLL");
    testutil::WriteFile(path, "2\tzwei\n4\tvier\n3\t\n");
    // The id -1 ends the table. The row behind it carries id 2, which the module does have, so an
    // overlay running too far would change its text.
    MessageTableEntry rows[] = {{0, "one", 1},  {0, "two", 2}, {0, "three", 3},
                                {0, "four", 4}, {0, "", -1},   {0, "behind the end", 2}};
    // The count is of rows replaced: ids 2, 3 and 4. Id 1 has no line in the module and keeps its
    // text.
    EXPECT_EQ(3, TextCatalogOverlay(rows, path.c_str()));
    EXPECT_STREQ("one", rows[0].text);
    EXPECT_STREQ("zwei", rows[1].text);
    EXPECT_STREQ("", rows[2].text);
    EXPECT_STREQ("vier", rows[3].text) << "rows behind one emptied here are still overlaid";
    EXPECT_STREQ("behind the end", rows[5].text);

    MessageTableEntry kept[] = {{0, "one", 1}, {0, "", -1}};
    // -1 tells an unreadable module apart from one that replaces no rows.
    EXPECT_EQ(-1, TextCatalogOverlay(kept, dir_.File("MISSING.DLL").c_str()));
    EXPECT_EQ(-1, TextCatalogOverlay(kept, ""));
    EXPECT_STREQ("one", kept[0].text);
}

}  // namespace
