// The built-in message tables: their rows, the lookups, the dictionary overlay once per table,
// the module path in the "NLSPATH" directory, and the reports of a malformed header.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "os/os.h"
#include "services/services.h"
#include "support/mbtext.h"
#include "support/message_table.h"
#include "tests/support/message_fixtures.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

// Every test starts from the tables as they stand at load, with "NLSPATH" naming a fresh,
// empty directory and the warning box recorded.
class MessageTableTest : public ::testing::Test {
  protected:
    // The environment variable takes the path of dir_, so dir_ has to be constructed first.
    // Members are built in the order they are declared, not in the order of this list, which is
    // why dir_ stands above nlsPath_ in the class.
    MessageTableTest() : nlsPath_("TARVO_NLSPATH", dir_.path().c_str()) {}

    // The module argument is the full file name, extension included, such as "flsglob_text.DLL".
    // The content is plain text with one row per line: the id, a tab, the new text. Write it
    // before the first lookup in the table, because a table already marked overlaid does not read
    // it.
    void WriteDictionary(const char* module, const std::string& content) {
        testutil::WriteFile(dir_.File(module), content);
    }

    testutil::TempDir dir_;
    testutil::ScopedEnv nlsPath_;
    testutil::ScopedTables tables_;
    testutil::BoxRecorder boxes_;
};

// Ends at the opening parenthesis, so a test appends the header word and the closing part: for the
// header "one" the full text ends in "(one)  Dictionary: ", with nothing after the colon because
// there is no second word.
constexpr const char* kMalformedPrefix = "FLS INTERNAL ERROR: BAD Dictionary header\n\r (";

// Pins each built-in row by id, aux and text through both lookups. The "NLSPATH" directory is
// empty here, so the overlay that the first lookup triggers leaves the rows as they are.
TEST_F(MessageTableTest, BuiltInRows) {
    struct Row {
        MessageTableEntry* table;
        int16_t id;
        int16_t aux;
        const char* text;
    };
    const Row rows[] = {
        {messageTables.prefix, 0, 7, "WARNING-"},
        {messageTables.prefix, 1, 6, "ERROR-"},
        {messageTables.prefix, 2, 6, "STATUS-"},
        {messageTables.prefix, 3, 6, "FATAL-"},
        {messageTables.prefix, 4, 5, "MENU LOAD ERROR"},
        {messageTables.prefix, 5, 6, "FLS ERROR "},
        {messageTables.text, 0, 6, "TEXT ERROR"},
        {messageTables.text, 1, 6, "Maximum opened TEXT files exceeded"},
        {messageTables.text, 2, 6, "Unable to open file"},
        {messageTables.text, 3, 6, "Error reading file"},
        {messageTables.text, 4, 6, "Attempt to use or close an unopened file"},
        {messageTables.text, 5, 6, "Message number out-of-range"},
        {messageTables.text, 6, 6, "Message not available for number"},
        {messageTables.text, 7, 6, "File ID out-of-range"},
        {messageTables.text, 8, 6, "Memory allocation"},
        {messageTables.text, 9, 6, "Can't open file"},
        {messageTables.text, 10, 6, "Reading menu file"},
        {messageTables.text, 11, 6, "Wrong GOV file version."},
        {messageTables.text, 12, 6, "**UNKNOWN**"},
    };
    for (const Row& row : rows) {
        char copy[kTableTextRoom];
        // Filling the buffer first means the string comparison can pass only if CopyTableText
        // writes the terminating NUL itself.
        std::memset(copy, 'x', sizeof copy);
        EXPECT_EQ(0, CopyTableText(row.table, copy, row.id)) << row.text;
        EXPECT_STREQ(row.text, copy);
        const char* found = FindTableText(row.table, row.id);
        ASSERT_NE(nullptr, found) << row.text;
        EXPECT_STREQ(row.text, found);
        // Index 0 holds the header row, so the row with id n sits at index n + 1: id 12 of the
        // text table is entry 13.
        EXPECT_EQ(row.aux, row.table[row.id + 1].aux) << row.text;
    }
    // The header text is two words, which the overlay joins with an underscore to get the module
    // name: "flsglob prefix" leads to flsglob_prefix.DLL.
    EXPECT_STREQ("flsglob prefix", messageTables.prefix[0].text);
    EXPECT_STREQ("flsglob text", messageTables.text[0].text);
    // Each table ends with aux 0, the empty text and id -1.
    for (const MessageTableEntry& last : {messageTables.prefix[kPrefixTableEntries - 1],
                                          messageTables.text[kTextTableEntries - 1]}) {
        EXPECT_EQ(0, last.aux);
        EXPECT_STREQ("", last.text);
        EXPECT_EQ(-1, last.id);
    }
}

TEST_F(MessageTableTest, IdsMissingFromTheTable) {
    struct Case {
        MessageTableEntry* table;
        int16_t id;
    };
    // -1 is the closing entry's id, which is never compared.
    const Case cases[] = {{messageTables.text, 13},    {messageTables.text, -1},
                          {messageTables.text, 32767}, {messageTables.prefix, 6},
                          {messageTables.prefix, -1},  {messageTables.prefix, -32768}};
    for (const Case& c : cases) {
        char copy[kTableTextRoom];
        std::memset(copy, 'x', sizeof copy);
        EXPECT_EQ(100, CopyTableText(c.table, copy, c.id)) << c.id;
        // Four bytes are compared so that the NUL behind *?* is checked too.
        EXPECT_EQ(0, std::memcmp("*?*", copy, 4)) << c.id;
        EXPECT_EQ('x', copy[4]) << "only the four bytes of *?* are written";
        EXPECT_EQ(nullptr, FindTableText(c.table, c.id)) << c.id;
    }
}

// The first lookup overlays; a later one does not, even when the first found no dictionary.
TEST_F(MessageTableTest, OverlayRunsOncePerTable) {
    // These are assertions that stop the test, since everything below depends on both tables
    // starting out not overlaid.
    ASSERT_EQ(kTableNotOverlaid, messageTables.text[0].aux);
    ASSERT_EQ(kTableNotOverlaid, messageTables.prefix[0].aux);

    // The directory is still empty, so this lookup returns the built-in text, yet it marks the
    // table as overlaid. That mark is what keeps the dictionary written further down from being
    // read at once.
    EXPECT_STREQ("Message not available for number", FindTableText(messageTables.text, 6));
    EXPECT_EQ(kTableOverlaid, messageTables.text[0].aux);
    EXPECT_EQ(kTableNotOverlaid, messageTables.prefix[0].aux)
        << "each table at its own first lookup";

    WriteDictionary("flsglob_text.DLL", "6\tMeldung nicht vorhanden Nummer\n");
    char copy[kTableTextRoom];
    EXPECT_EQ(0, CopyTableText(messageTables.text, copy, 6));
    EXPECT_STREQ("Message not available for number", copy) << "no second overlay";

    // Any state but -2 triggers the overlay, which then finds the module in "NLSPATH".
    messageTables.text[0].aux = 5;
    EXPECT_STREQ("Meldung nicht vorhanden Nummer", FindTableText(messageTables.text, 6));
    EXPECT_EQ(kTableOverlaid, messageTables.text[0].aux);
    EXPECT_STREQ("TEXT ERROR", FindTableText(messageTables.text, 0)) << "rows not listed stay";
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(MessageTableTest, OverlayReplacesListedRowsById) {
    // Covers the line rules in one file: a line may end in CR LF or LF, and the CR does not become
    // part of the text while the trailing blank of "FLS-FEHLER " does. Lines without a number or
    // without a tab are skipped, the first of two lines for id 5 wins, and "+2" is read as id 2.
    WriteDictionary("flsglob_prefix.DLL",
                    "# prefixes in another language\r\n"
                    "0\tWARNUNG-\r\n"
                    "5\tFLS-FEHLER \r\n"
                    "no number\there\n"
                    "3 without a tab\n"
                    "\n"
                    "5\tsecond line for 5 is not taken\n"
                    "+2\tSTATUS:\n"
                    "99\tnot a row of the table\n");
    EXPECT_STREQ("WARNUNG-", FindTableText(messageTables.prefix, 0));
    EXPECT_STREQ("ERROR-", FindTableText(messageTables.prefix, 1));
    EXPECT_STREQ("STATUS:", FindTableText(messageTables.prefix, 2));
    EXPECT_STREQ("FATAL-", FindTableText(messageTables.prefix, 3));
    EXPECT_STREQ("FLS-FEHLER ", FindTableText(messageTables.prefix, 5));
    // A dictionary can change the text of rows that exist but cannot add one, so id 99 stays
    // unknown.
    EXPECT_EQ(nullptr, FindTableText(messageTables.prefix, 99));
    EXPECT_EQ(0, messageTables.prefix[1].id) << "rows keep their ids";
    EXPECT_EQ(7, messageTables.prefix[1].aux) << "rows keep their aux";
}

TEST_F(MessageTableTest, RowEmptiedByTheOverlayEndsTheTable) {
    // A lookup stops at the first row with an empty text. Emptying id 3 therefore hides ids 4 and
    // 5 behind it as well, even though 5 has a new text, while id 2 in front of it is still found.
    WriteDictionary("flsglob_prefix.DLL", "3\t\n5\tnot reachable any more\n");
    EXPECT_STREQ("STATUS-", FindTableText(messageTables.prefix, 2));
    EXPECT_EQ(nullptr, FindTableText(messageTables.prefix, 3));
    EXPECT_EQ(nullptr, FindTableText(messageTables.prefix, 4));
    EXPECT_EQ(nullptr, FindTableText(messageTables.prefix, 5));
    char copy[kTableTextRoom];
    EXPECT_EQ(100, CopyTableText(messageTables.prefix, copy, 5));
    EXPECT_STREQ("*?*", copy);
}

// CopyTableText's destinations hold 256 bytes: a longer dictionary text is cut to 255.
TEST_F(MessageTableTest, OverlaidTextFitsCopyDestination) {
    WriteDictionary("flsglob_text.DLL", "1\t" + std::string(300, 'L') + "\n");
    // The eight extra bytes show an overrun: 255 letters and the NUL fill indexes 0 to 255, so
    // index 256 must still hold the 'x'.
    char copy[kTableTextRoom + 8];
    std::memset(copy, 'x', sizeof copy);
    EXPECT_EQ(0, CopyTableText(messageTables.text, copy, 1));
    EXPECT_EQ(std::string(kTableTextRoom - 1, 'L'), copy);
    EXPECT_EQ('x', copy[kTableTextRoom]);
}

// Blanks before and between the words are skipped and a third word is ignored, so "  a   b" and "a
// b c" both lead to a_b.DLL.
TEST_F(MessageTableTest, HeaderWordsNameTheModule) {
    struct Case {
        const char* header;
        const char* module;
    };
    const Case cases[] = {
        {"  a   b", "a_b.DLL"},
        {"a b c", "a_b.DLL"},
        {"first second", "first_second.DLL"},
    };
    for (const Case& c : cases) {
        WriteDictionary(c.module, "1\toverlaid\n");
        // The smallest table a lookup can work on: the header row with the state in aux, one row,
        // and the closing row with the empty text that ends the search.
        MessageTableEntry table[] = {
            {kTableNotOverlaid, c.header, 0}, {0, "original", 1}, {0, "", -1}};
        EXPECT_STREQ("overlaid", FindTableText(table, 1)) << c.header;
        EXPECT_EQ(kTableOverlaid, table[0].aux);
        EXPECT_STREQ(c.header, table[0].text) << "the header text is never written";
    }
    EXPECT_TRUE(boxes_.boxes().empty());
}

// A header with fewer than two words gives no module name. The lookup still answers from the
// built-in rows, and the table is marked as overlaid so that the report is not repeated.
TEST_F(MessageTableTest, MalformedHeadersAreReportedOnce) {
    struct Case {
        const char* header;
        std::string box;
    };
    const Case cases[] = {
        {"one", std::string(kMalformedPrefix) + "one)  Dictionary: "},
        {"  one  ", std::string(kMalformedPrefix) + "one)  Dictionary: "},
        {"", std::string(kMalformedPrefix) + ")  Dictionary: "},
        {"    ", std::string(kMalformedPrefix) + ")  Dictionary: "},
    };
    for (const Case& c : cases) {
        // The recorder is shared by all cases, so it is emptied here to let the count below speak
        // for one header.
        boxes_.Clear();
        MessageTableEntry table[] = {{kTableNotOverlaid, c.header, 0}, {0, "row", 1}, {0, "", -1}};
        EXPECT_STREQ("row", FindTableText(table, 1)) << '"' << c.header << '"';
        char copy[kTableTextRoom];
        // A second lookup in the same table; the single box expected below shows that it reports
        // nothing.
        EXPECT_EQ(0, CopyTableText(table, copy, 1));
        EXPECT_EQ(kTableOverlaid, table[0].aux);
        ASSERT_EQ(1u, boxes_.boxes().size()) << '"' << c.header << '"';
        EXPECT_EQ(c.box, boxes_.boxes()[0].text);
        EXPECT_FALSE(boxes_.boxes()[0].hasCaption) << "the box has the default caption";
    }
}

// A module named like the first word alone is not looked for.
TEST_F(MessageTableTest, MalformedHeaderIsNotOverlaid) {
    // Both names that a missing second word could produce are put in place, with and without the
    // underscore, so a lookup that tried either would return "overlaid".
    WriteDictionary("one.DLL", "1\toverlaid\n");
    WriteDictionary("one_.DLL", "1\toverlaid\n");
    MessageTableEntry table[] = {{kTableNotOverlaid, "one", 0}, {0, "row", 1}, {0, "", -1}};
    EXPECT_STREQ("row", FindTableText(table, 1));
}

TEST_F(MessageTableTest, NullHeaderIsNeverOverlaid) {
    MessageTableEntry table[] = {{kTableNotOverlaid, nullptr, 0}, {0, "row", 1}, {0, "", -1}};
    EXPECT_STREQ("row", FindTableText(table, 1));
    EXPECT_EQ(kTableNotOverlaid, table[0].aux) << "the state keeps its value";
    // Calling the overlay directly, without a lookup in front, must leave the state alone in the
    // same way.
    OverlayDictionary(table);
    EXPECT_EQ(kTableNotOverlaid, table[0].aux);
    EXPECT_TRUE(boxes_.boxes().empty());
}

// The report names the second word of the header split last, when it had one.
TEST_F(MessageTableTest, ReportInternalErrorText) {
    EXPECT_STREQ("TEXT ERROR", FindTableText(messageTables.text, 0));  // splits "flsglob text"
    ReportInternalError("message", "detail");
    ASSERT_EQ(1u, boxes_.boxes().size());
    EXPECT_EQ("FLS INTERNAL ERROR: message\n\r (detail)  Dictionary: text", boxes_.boxes()[0].text);

    // A report beyond 259 bytes is cut to fit its 260-byte text.
    std::string detail(300, 'd');
    // The fixed start takes 20 bytes, "message" 7 and the line break with the parenthesis 4, which
    // is 31. That leaves 259 - 31 = 228 letters of the detail, and the closing part with the
    // dictionary name is lost.
    ReportInternalError("message", detail.c_str());
    ASSERT_EQ(2u, boxes_.boxes().size());
    EXPECT_EQ("FLS INTERNAL ERROR: message\n\r (" + detail.substr(0, 259 - 31),
              boxes_.boxes()[1].text);

    // After a header without a second word there is none to name.
    MessageTableEntry table[] = {{kTableNotOverlaid, "single", 0}, {0, "", -1}};
    // This lookup splits "single", which clears the remembered second word, and also reports the
    // malformed header. That report is the third box, so the one made next is the fourth, at index
    // 3.
    EXPECT_EQ(nullptr, FindTableText(table, 1));
    ReportInternalError("m", "d");
    ASSERT_EQ(4u, boxes_.boxes().size());
    EXPECT_EQ("FLS INTERNAL ERROR: m\n\r (d)  Dictionary: ", boxes_.boxes()[3].text);
}

TEST_F(MessageTableTest, ShowWarningBoxHasNoCaption) {
    ShowWarningBox("Cannot open X.dll");
    ASSERT_EQ(1u, boxes_.boxes().size());
    EXPECT_EQ("Cannot open X.dll", boxes_.boxes()[0].text);
    EXPECT_FALSE(boxes_.boxes()[0].hasCaption);
}

// "NLSPATH" unset: the module is looked for without a directory, in the current one.
TEST(MessageTableOverlay, WithoutNlsPath) {
    // The directory stays empty, so the site.cfg named below does not exist and cannot supply an
    // "NLSPATH". The fixture is not used because it sets the variable.
    testutil::TempDir missing;
    testutil::ScopedEnv config("TARVO_SITE_CONFIG", missing.File("site.cfg").c_str());
    testutil::ScopedEnv nls("TARVO_NLSPATH", nullptr);
    testutil::ScopedTables tables;
    testutil::BoxRecorder boxes;
    EXPECT_EQ(nullptr, ConfigTableGet("NLSPATH"));
    // Expects the built-in text, so the test relies on the current directory holding no
    // flsglob_prefix.DLL.
    EXPECT_STREQ("FATAL-", FindTableText(messageTables.prefix, 3));
    EXPECT_EQ(kTableOverlaid, messageTables.prefix[0].aux);
    EXPECT_TRUE(boxes.boxes().empty());
}

struct ModulePathCase {
    const char* directory;  // null: "NLSPATH" not configured
    const char* name;
    const char* path;
};

// The style is passed in rather than taken from the platform, so both rule sets are tested on
// either system. A null directory is replaced in the messages because a null char pointer must not
// be streamed.
void ExpectModulePaths(PathStyle style, const ModulePathCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ModulePathCase& c = cases[i];
        char path[260];
        std::memset(path, 'x', sizeof path);
        EXPECT_EQ(0, MakeModulePath(style, path, sizeof path, c.directory, c.name, ".DLL"))
            << (c.directory != nullptr ? c.directory : "(null)");
        EXPECT_STREQ(c.path, path) << (c.directory != nullptr ? c.directory : "(null)");
    }
}

// Either slash at the end counts as a separator and is kept as it is; otherwise a backslash is
// added, also after a bare "D:". A null or empty directory gives the file name alone, with no
// separator in front.
TEST(MakeModulePath, WindowsRules) {
    const ModulePathCase cases[] = {
        {"D:\\NLS", "flsglob_text", "D:\\NLS\\flsglob_text.DLL"},
        {"D:\\NLS", "flsglob_prefix", "D:\\NLS\\flsglob_prefix.DLL"},
        {"D:\\NLS\\", "flsglob_text", "D:\\NLS\\flsglob_text.DLL"},
        {"D:/NLS/", "flsglob_text", "D:/NLS/flsglob_text.DLL"},
        {"D:", "flsglob_text", "D:\\flsglob_text.DLL"},
        {nullptr, "flsglob_text", "flsglob_text.DLL"},
        {"", "flsglob_text", "flsglob_text.DLL"},
    };
    ExpectModulePaths(PathStyle::kWindows, cases, std::size(cases));
}

// Here a backslash is an ordinary character, so "D:\NLS\" still gets a "/" behind it.
TEST(MakeModulePath, PosixRules) {
    const ModulePathCase cases[] = {
        {"/opt/plant/nls", "flsglob_text", "/opt/plant/nls/flsglob_text.DLL"},
        {"/opt/plant/nls/", "flsglob_prefix", "/opt/plant/nls/flsglob_prefix.DLL"},
        {"D:\\NLS\\", "flsglob_text", "D:\\NLS\\/flsglob_text.DLL"},
        {nullptr, "flsglob_text", "flsglob_text.DLL"},
        {"", "flsglob_text", "flsglob_text.DLL"},
    };
    ExpectModulePaths(PathStyle::kPosix, cases, std::size(cases));
}

TEST(MakeModulePath, ExtensionAndBounds) {
    char path[260];
    // An extension given without its dot gets one, and a null extension adds nothing, not even the
    // dot.
    EXPECT_EQ(0, MakeModulePath(PathStyle::kWindows, path, sizeof path, "D:\\NLS", "m", "DLL"));
    EXPECT_STREQ("D:\\NLS\\m.DLL", path);
    EXPECT_EQ(0, MakeModulePath(PathStyle::kWindows, path, sizeof path, "D:\\NLS", "m", nullptr));
    EXPECT_STREQ("D:\\NLS\\m", path);

    // 250 + "\" + 4 + ".DLL" is 259 bytes and the NUL: it just fits; one byte more does not.
    std::string directory(250, 'd');
    EXPECT_EQ(0, MakeModulePath(PathStyle::kWindows, path, sizeof path, directory.c_str(), "name",
                                ".DLL"));
    EXPECT_EQ(259u, std::strlen(path));
    // With "names" the path is 260 bytes long and leaves no room for the NUL. The call then
    // returns nonzero and leaves an empty string, not a shortened path that could name another
    // file.
    EXPECT_EQ(34, MakeModulePath(PathStyle::kWindows, path, sizeof path, directory.c_str(), "names",
                                 ".DLL"));
    EXPECT_STREQ("", path);
}

// The directory's last character is read whole: a double-byte character whose trail byte is
// "\" still gets a separator behind it.
TEST(MakeModulePath, DoubleByteDirectory) {
    int previous = MbSelectCodePage(932);
    char path[260];
    // In code page 932 the bytes 95 5C are one character. A check of the last byte alone would
    // take 5C for a separator and run "m.DLL" straight on to the directory name. The checks here
    // do not stop the test on failure, so the code page is put back either way.
    EXPECT_EQ(0,
              MakeModulePath(PathStyle::kWindows, path, sizeof path, "D:\\\x95\x5c", "m", ".DLL"));
    EXPECT_STREQ("D:\\\x95\x5c\\m.DLL", path);
    MbSelectCodePage(previous);
}

}  // namespace
