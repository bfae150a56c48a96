// Message catalogues: the severity prefix and its rooms, the fallback text and its room rules,
// the open lists with their warning box, the paths tried for each form of name, and closing.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "os/os.h"
#include "services/services.h"
#include "support/catalogue.h"
#include "support/text_catalog.h"
#include "tests/support/message_fixtures.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

// Writes small catalogue modules into a temporary directory and runs the message functions over
// them, from opening by name to fetching a text, composing the fallback and closing. OpenCatalogue
// hands back one handle, while OpenCatalogues fills the shared messageCatalogues slots, whose
// handles CatalogueHandle reads. Either handle goes to GetMessageText, which returns 0 for a text
// it found and 100 for the fallback. Modules must be written before they are opened. Buffers
// prefilled with 'x' show how far a call wrote.
const std::string kLongText =
    "0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij"
    "0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij";  // 120 bytes

// 36 bytes, which the room sums of FallbackRoomRules rest on. There is no space before the number
// in the expected text.
constexpr const char* kReason1842 = "Message not available for number1842";

// Every test starts from the slots and tables as they stand at load, with "NLSPATH" naming a
// fresh directory, and the warning box recorded. Catalogues a test leaves open are closed.
class CatalogueTest : public ::testing::Test {
  protected:
    // dir_ is declared before nlsPath_ and so is built first; its path must exist when the
    // variable is set from it.
    CatalogueTest() : nlsPath_("TARVO_NLSPATH", dir_.path().c_str()) {}

    // Runs before the members are destroyed, while the slots still hold what the test opened and
    // the directory is still there. Handles of 0 (from load) and -1 (from a failed open) name
    // nothing to close.
    ~CatalogueTest() override {
        for (const CatalogueSlot& slot : messageCatalogues.slots) {
            if (slot.handle > 0) {
                TextCatalogClose(&slot.handle);
            }
        }
    }

    // A catalogue module in the "NLSPATH" directory.
    void WriteCatalogue(const std::string& module, const std::string& content) {
        testutil::WriteFile(dir_.File(module), content);
    }

    // The message catalogue MSG.DLL, opened; its handle.
    int32_t OpenMessages() {
        // One line for each message: number, tab, text. The long text exceeds the rooms it is
        // fetched with, so the cut can be measured; number 100 has a single byte that fits. 999 is
        // left out, for the tests that want the fallback from an open catalogue.
        WriteCatalogue("MSG.DLL", "1842\t" + kLongText + "\n7\t" + kLongText + "\n0\t" + kLongText +
                                      "\n12345\t" + kLongText + "\n-5\t" + kLongText +
                                      "\n100\tT\n");
        int32_t handle = -1;
        EXPECT_EQ(nullptr, OpenCatalogue("MSG", &handle));
        EXPECT_GT(handle, 0);
        // Handed to closer_, since this handle stands in no slot and the destructor's loop would
        // miss it. One handle is kept, so a second call in the same test would lose the first.
        opened_ = handle;
        return handle;
    }

    testutil::TempDir dir_;
    testutil::ScopedEnv nlsPath_;
    testutil::ScopedTables tables_;
    testutil::ScopedSlots slots_;
    testutil::BoxRecorder boxes_;
    // Holds a pointer, not a value: the handle is opened long after this is built, and is read
    // when the fixture goes. If it is still -1, nothing was opened.
    struct Closer {
        int32_t* handle;
        ~Closer() {
            if (*handle > 0) {
                TextCatalogClose(handle);
            }
        }
    };
    // Must stay before closer_: members are destroyed in reverse order, so the handle outlives the
    // closer that reads it.
    int32_t opened_ = -1;
    Closer closer_{&opened_};
};

TEST_F(CatalogueTest, SeverityPrefixAndTheRoomLeft) {
    int32_t handle = OpenMessages();
    struct Case {
        int8_t severity;
        int16_t number;
        int16_t room;
        std::string prefix;
    };
    // Severities 1 to 4 have a word, and 0, 5 and -1 give no prefix. Numbers are filled with zeros
    // to four digits, 7 becoming 0007, while 12345 keeps its five and -5 gets no zeros.
    const Case cases[] = {
        {0, 1842, 80, ""},
        {2, 1842, 80, "ERROR-1842: "},  // the text gets room 68
        {1, 7, 80, "WARNING-0007: "},
        {3, 0, 80, "STATUS-0000: "},
        {4, 12345, 80, "FATAL-12345: "},  // room 67
        {2, -5, 80, "ERROR--5: "},
        {5, 1842, 80, ""},
        {-1, 1842, 80, ""},
        {2, 1842, 13, "ERROR-1842: "},  // room 1 left: the empty text
        {2, 1842, 12, "ERROR-1842"},    // room 2 left: no ": "
        {2, 1842, 11, "ERROR-1842"},    // prefix, number and NUL just fit
        {2, 1842, 10, ""},              // too small for them: no prefix at all
    };
    for (const Case& c : cases) {
        char text[128];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(0, GetMessageText(handle, c.number, text, c.room, c.severity))
            << int(c.severity) << " " << c.number << " " << c.room;
        // The text gets what prefix and NUL leave: 80 - 12 - 1 = 67 bytes for "ERROR-1842: ". In
        // room 12 the prefix has lost its ": ", so 12 - 10 - 1 = 1 byte of text follows the number
        // directly and the result is "ERROR-18420". In room 10 there is no prefix, and nine bytes
        // of text are kept.
        size_t kept = static_cast<size_t>(c.room) - c.prefix.size() - 1;
        EXPECT_EQ(c.prefix + kLongText.substr(0, kept), text)
            << int(c.severity) << " " << c.number << " " << c.room;
        EXPECT_EQ('x', text[c.room]) << "written beyond the room";
    }
    char text[80];
    // Here 100 is a message number, not the fallback's return value. A text shorter than the room
    // comes whole.
    EXPECT_EQ(0, GetMessageText(handle, 100, text, sizeof text, 0));
    EXPECT_STREQ("T", text);
}

// A piece is written if the bytes up to its end plus 2 fit the room. The prefix takes 10, the name
// its length and 3, the reason 36. With a name of 29 that is 10 + 32 + 36 + 2 = 80, so room 80
// holds all and 79 drops the reason. With 66 in room 80 the name needs 81 and is dropped, and the
// reason goes with it, though it would fit alone.
TEST_F(CatalogueTest, FallbackRoomRules) {
    struct Case {
        size_t nameLength;
        int16_t room;
        bool prefix;
        bool name;
        bool reason;
    };
    // Every piece counts against the room, whether it was written or not.
    const Case cases[] = {
        {29, 80, true, true, true},    {0, 80, true, true, true},     {30, 80, true, true, false},
        {65, 80, true, true, false},   {66, 80, true, false, false},  {120, 80, true, false, false},
        {29, 79, true, true, false},   {66, 81, true, true, false},   {40, 12, true, false, false},
        {40, 11, false, false, false}, {0, 11, false, false, false},  {0, 1, false, false, false},
        {200, 260, true, true, true},  {200, 250, true, true, false},
    };
    for (const Case& c : cases) {
        std::string name(c.nameLength, 'n');
        char text[300];
        std::memset(text, 'x', sizeof text);
        ComposeFallbackText(name.c_str(), kReason1842, text, c.room);
        std::string expected = std::string(c.prefix ? "FLS ERROR " : "") +
                               (c.name ? "(" + name + "):" : "") + (c.reason ? kReason1842 : "");
        EXPECT_EQ(expected, text) << c.nameLength << " in " << c.room;
        EXPECT_EQ('x', text[c.room]) << c.nameLength << " in " << c.room;
    }
}

TEST_F(CatalogueTest, FallbackWithoutRoomWritesNothing) {
    // The lowest int16_t is among them because subtracting from it and narrowing to 16 bits again
    // would give a large positive room.
    for (int16_t room : {0, -1, -32768}) {
        char text[16];
        std::memset(text, 'x', sizeof text);
        ComposeFallbackText("MSG", kReason1842, text, room);
        // Compared by length, as the untouched buffer has no NUL to end a string.
        EXPECT_EQ(std::string(sizeof text, 'x'), std::string(text, sizeof text)) << room;
    }
    // No expectation follows: the call has only to return, with a null buffer and a room that is
    // not zero.
    ComposeFallbackText("MSG", kReason1842, nullptr, 80);
}

// At load every slot holds handle 0, which names no catalogue: the request of the
// configuration-file lookup gets the fallback.
TEST_F(CatalogueTest, HandleZeroFromLoadGivesTheFallback) {
    ASSERT_EQ(0, CatalogueHandle(2));
    struct Case {
        int16_t number;
        int8_t severity;
        const char* text;
    };
    // The severity prefix stands before the fallback just as before a catalogue's text. The
    // parentheses are empty because handle 0 has no module to name.
    const Case cases[] = {
        {1842, 0, "FLS ERROR ():Message not available for number1842"},
        {1842, 2, "ERROR-1842: FLS ERROR ():Message not available for number1842"},
        {-5, 0, "FLS ERROR ():Message not available for number-5"},
        {-5, 4, "FATAL--5: FLS ERROR ():Message not available for number-5"},
    };
    for (const Case& c : cases) {
        char text[80];
        EXPECT_EQ(100, GetMessageText(CatalogueHandle(2), c.number, text, 80, c.severity));
        EXPECT_STREQ(c.text, text);
    }
}

TEST_F(CatalogueTest, FallbackNamesTheCatalogueModule) {
    int32_t handle = OpenMessages();
    std::string module = dir_.File("MSG.DLL");
    char name[260];
    ASSERT_NE(0, TextCatalogModuleName(&handle, name, sizeof name));
    // The name is the full path that was opened, not the "MSG" that was asked for, and the
    // fallback quotes it.
    ASSERT_EQ(module, name);

    char text[260];
    EXPECT_EQ(100, GetMessageText(handle, 999, text, sizeof text, 0));
    EXPECT_EQ("FLS ERROR (" + module + "):Message not available for number999", text);
    // The number is padded in the prefix and bare in the reason. By the room rules the 14 bytes of
    // prefix leave 246, and the fallback needs the path's length plus 50, so the path may have at
    // most 196 bytes here.
    EXPECT_EQ(100, GetMessageText(handle, 999, text, sizeof text, 1));
    EXPECT_EQ("WARNING-0999: FLS ERROR (" + module + "):Message not available for number999", text);

    // Room 12 holds "FLS ERROR " only; room 11 not even that.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(100, GetMessageText(handle, 999, text, 12, 0));
    EXPECT_STREQ("FLS ERROR ", text);
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(100, GetMessageText(handle, 999, text, 11, 0));
    EXPECT_STREQ("", text);
    // The NUL at the start is all that was written in room 11.
    EXPECT_EQ('x', text[1]);

    // No room at all: nothing is written.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(100, GetMessageText(handle, 999, text, 0, 2));
    EXPECT_EQ('x', text[0]);
    EXPECT_TRUE(boxes_.boxes().empty()) << "GetMessageText shows no box";
}

TEST_F(CatalogueTest, OpenCataloguesWithAnEmptyList) {
    CatalogueSlot before[kCatalogueSlotCount];
    std::memcpy(before, messageCatalogues.slots, sizeof before);
    // The result is 1 as after a failed open, but no slot changes and no box is shown.
    EXPECT_EQ(1, OpenCatalogues(nullptr));
    EXPECT_EQ(0, std::memcmp(before, messageCatalogues.slots, sizeof before));
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(CatalogueTest, OpenCataloguesFillsSlotsFromZero) {
    WriteCatalogue("A.DLL", "1\tfrom A\n");
    WriteCatalogue("B.DLL", "1\tfrom B\n");
    EXPECT_EQ(0, OpenCatalogues("A", "B", nullptr));
    EXPECT_STREQ("A", messageCatalogues.slots[0].name);
    EXPECT_STREQ("B", messageCatalogues.slots[1].name);
    const char* expected[] = {"from A", "from B"};
    for (int slot = 0; slot < 2; ++slot) {
        char text[32];
        EXPECT_EQ(0, GetMessageText(CatalogueHandle(static_cast<int16_t>(slot)), 1, text,
                                    sizeof text, 0));
        EXPECT_STREQ(expected[slot], text);
    }
    EXPECT_NE(messageCatalogues.slots[0].handle, messageCatalogues.slots[1].handle);
    // The call replaces the 0 these slots had from load by -1, so an unused slot can hold either
    // value.
    for (int slot = 2; slot < kCatalogueSlotCount; ++slot) {
        EXPECT_EQ(-1, messageCatalogues.slots[slot].handle) << slot;
    }
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(CatalogueTest, OpenCataloguesStopsAtTheFirstFailure) {
    WriteCatalogue("A.DLL", "1\tfrom A\n");
    WriteCatalogue("C.DLL", "1\tfrom C\n");
    // Planted to show whether a failing open writes the slot's name. C.DLL exists for a like
    // reason: had the call gone on after B, slot 2 would hold a handle.
    std::strcpy(messageCatalogues.slots[1].name, "old");
    EXPECT_EQ(1, OpenCatalogues("A", "B", "C", nullptr));
    ASSERT_EQ(1u, boxes_.boxes().size());
    EXPECT_EQ("Cannot open B.dll", boxes_.boxes()[0].text);
    EXPECT_FALSE(boxes_.boxes()[0].hasCaption);
    // The failure does not undo what was opened before it: A stays open and usable.
    EXPECT_GT(messageCatalogues.slots[0].handle, 0);
    EXPECT_STREQ("A", messageCatalogues.slots[0].name);
    EXPECT_EQ(-1, messageCatalogues.slots[1].handle);
    EXPECT_STREQ("old", messageCatalogues.slots[1].name) << "a failed slot keeps its name";
    EXPECT_EQ(-1, messageCatalogues.slots[2].handle) << "later names are not tried";
    char text[32];
    EXPECT_EQ(0, GetMessageText(CatalogueHandle(0), 1, text, sizeof text, 0));
    EXPECT_STREQ("from A", text);

    // The box shows the name as passed with ".dll", whatever path was tried.
    boxes_.Clear();
    EXPECT_EQ(1, OpenCatalogues("SUB\\X.TXT", nullptr));
    ASSERT_EQ(1u, boxes_.boxes().size());
    EXPECT_EQ("Cannot open SUB\\X.TXT.dll", boxes_.boxes()[0].text);
}

TEST_F(CatalogueTest, OpenCataloguesIgnoresNamesAfterTheTenth) {
    // The text of each module is its own name, so a name put into the wrong slot would show in the
    // text fetched below.
    for (int i = 0; i < 10; ++i) {
        WriteCatalogue("C" + std::to_string(i) + ".DLL", "1\tC" + std::to_string(i) + "\n");
    }
    // The eleventh does not exist: trying it would show a box and give 1.
    EXPECT_EQ(0, OpenCatalogues("C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9",
                                "MISSING", nullptr));
    EXPECT_TRUE(boxes_.boxes().empty());
    for (int slot = 0; slot < kCatalogueSlotCount; ++slot) {
        EXPECT_EQ("C" + std::to_string(slot), messageCatalogues.slots[slot].name);
        char text[8];
        EXPECT_EQ(0, GetMessageText(CatalogueHandle(static_cast<int16_t>(slot)), 1, text,
                                    sizeof text, 0));
        EXPECT_EQ("C" + std::to_string(slot), text);
    }
}

// The box text holds 140 bytes: a longer one is cut at the end.
TEST_F(CatalogueTest, BoxTextOfALongName) {
    std::string name(200, 'q');
    EXPECT_EQ(1, OpenCatalogues(name.c_str(), nullptr));
    ASSERT_EQ(1u, boxes_.boxes().size());
    // "Cannot open " has 12 bytes, and 12 + 127 = 139 leaves one for the NUL; the ".dll" is cut
    // off with the rest of the name.
    EXPECT_EQ("Cannot open " + name.substr(0, 127), boxes_.boxes()[0].text);
}

struct PathCase {
    const char* name;
    const char* path;
};

// Learns the path from the failure text, which quotes it, so none of the paths may exist where the
// test runs. The style is passed in, which lets both sets of rules run on either system. The 77 is
// a mark that would show a write to the handle.
void ExpectPathsTried(PathStyle style, const PathCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int32_t handle = 77;
        const char* failure = OpenCatalogueStyled(style, cases[i].name, &handle);
        ASSERT_NE(nullptr, failure) << cases[i].name;
        EXPECT_EQ(std::string("TEXT ERROR(") + cases[i].path + "): Unable to open file", failure)
            << cases[i].name;
        EXPECT_EQ(77, handle) << "the caller's handle is not written";
    }
}

TEST_F(CatalogueTest, PathsTriedWindowsRules) {
    testutil::ScopedEnv nls("TARVO_NLSPATH", "D:\\NLS");
    // A name without a dot gets ".DLL", and the directory goes in front unless the name starts
    // with a drive or a backslash. A name with a dot gets no extension, and with a backslash as
    // well it is taken as it is. That is why "..\MSGS" stays bare: its dots count like those of an
    // extension.
    const PathCase cases[] = {
        {"MSGS", "D:\\NLS\\MSGS.DLL"},
        {"MSGS.DLL", "D:\\NLS\\MSGS.DLL"},
        {"MSGS.TXT", "D:\\NLS\\MSGS.TXT"},
        {"SUB\\MSGS", "D:\\NLS\\SUB\\MSGS.DLL"},
        {"SUB\\MSGS.DLL", "SUB\\MSGS.DLL"},
        {"E:MSGS", "E:MSGS.DLL"},
        {"E:\\X\\MSGS.DLL", "E:\\X\\MSGS.DLL"},
        {"\\X\\MSGS", "\\X\\MSGS.DLL"},
        {"..\\MSGS", "..\\MSGS"},
        {"sub/MSGS.DLL", "D:\\NLS\\sub/MSGS.DLL"},  // "/" is no separator here
    };
    ExpectPathsTried(PathStyle::kWindows, cases, std::size(cases));
}

TEST_F(CatalogueTest, PathsTriedPosixRules) {
    testutil::ScopedEnv nls("TARVO_NLSPATH", "/opt/plant/nls");
    // The same rules with "/" as the separator. "sub/MSGS" has no dot and goes below the
    // directory, while "sub/MSGS.DLL" and "../MSGS" have both dot and separator and are taken as
    // they are.
    const PathCase cases[] = {
        {"MSGS", "/opt/plant/nls/MSGS.DLL"},     {"MSGS.DLL", "/opt/plant/nls/MSGS.DLL"},
        {"MSGS.TXT", "/opt/plant/nls/MSGS.TXT"}, {"sub/MSGS", "/opt/plant/nls/sub/MSGS.DLL"},
        {"sub/MSGS.DLL", "sub/MSGS.DLL"},        {"/x/MSGS", "/x/MSGS.DLL"},
        {"/x/MSGS.DLL", "/x/MSGS.DLL"},          {"../MSGS", "../MSGS"},
    };
    ExpectPathsTried(PathStyle::kPosix, cases, std::size(cases));
}

TEST_F(CatalogueTest, PathsTriedWithoutNlsPath) {
    testutil::TempDir missing;
    // Names a file that does not exist, so that a site configuration of the machine running the
    // test cannot supply a directory.
    testutil::ScopedEnv config("TARVO_SITE_CONFIG", missing.File("site.cfg").c_str());
    testutil::ScopedEnv nls("TARVO_NLSPATH", nullptr);
    const PathCase windows[] = {{"MSGS", "MSGS.DLL"}, {"MSGS.TXT", "MSGS.TXT"}};
    ExpectPathsTried(PathStyle::kWindows, windows, std::size(windows));
    const PathCase posix[] = {{"MSGS", "MSGS.DLL"}, {"sub/MSGS", "sub/MSGS.DLL"}};
    ExpectPathsTried(PathStyle::kPosix, posix, std::size(posix));
}

TEST_F(CatalogueTest, OpenFailureTextBounds) {
    // Taken as it is, 256 bytes: the failure text is cut at 259 bytes.
    std::string name = "X\\" + std::string(250, 'p') + ".DLL";
    int32_t handle = 77;
    const char* failure = OpenCatalogueStyled(PathStyle::kWindows, name.c_str(), &handle);
    ASSERT_NE(nullptr, failure);
    // "TEXT ERROR(" has 11 bytes, and 11 + 248 = 259: the end of the path and the whole "): Unable
    // to open file" are lost.
    EXPECT_EQ("TEXT ERROR(" + name.substr(0, 248), failure);

    // A name too long for a path tries the empty path.
    std::string tooLong = "X\\" + std::string(260, 'p') + ".DLL";
    failure = OpenCatalogueStyled(PathStyle::kWindows, tooLong.c_str(), &handle);
    ASSERT_NE(nullptr, failure);
    EXPECT_STREQ("TEXT ERROR(): Unable to open file", failure);
    std::string noDot(300, 'p');
    failure = OpenCatalogueStyled(PathStyle::kWindows, noDot.c_str(), &handle);
    ASSERT_NE(nullptr, failure);
    EXPECT_STREQ("TEXT ERROR(): Unable to open file", failure);
    EXPECT_EQ(77, handle);
}

TEST_F(CatalogueTest, OpenCatalogueByEachNativeForm) {
    // Two modules with the same stem and different texts, so that the text fetched tells which one
    // a name led to.
    WriteCatalogue("MSG.DLL", "1\tfrom MSG.DLL\n");
    WriteCatalogue("MSG.TXT", "1\tfrom MSG.TXT\n");
    struct Case {
        std::string name;
        const char* text;
    };
    const Case cases[] = {
        {"MSG", "from MSG.DLL"},
        {"MSG.DLL", "from MSG.DLL"},
        {"MSG.TXT", "from MSG.TXT"},
        {dir_.File("MSG.TXT"), "from MSG.TXT"},  // a full path is taken as it is
    };
    for (const Case& c : cases) {
        int32_t handle = -1;
        EXPECT_EQ(nullptr, OpenCatalogue(c.name.c_str(), &handle)) << c.name;
        char text[32];
        EXPECT_EQ(0, GetMessageText(handle, 1, text, sizeof text, 0)) << c.name;
        EXPECT_STREQ(c.text, text) << c.name;
        // This handle is in neither a slot nor opened_, so the fixture would not close it.
        CloseCatalogue(handle);
        EXPECT_EQ(100, GetMessageText(handle, 1, text, sizeof text, 0)) << "closed";
    }
}

TEST_F(CatalogueTest, CloseCataloguesClosesFilledSlotsEveryTime) {
    testutil::CloseRecorder closes;
    CloseCatalogues();
    EXPECT_TRUE(closes.handles().empty()) << "the slots at load have empty names";

    for (const char* module : {"A.DLL", "B.DLL", "C.DLL"}) {
        WriteCatalogue(module, "1\ttext\n");
    }
    ASSERT_EQ(0, OpenCatalogues("A", "B", "C", nullptr));
    // Copied before closing, to compare with the handles that reach the recorder in slot order.
    const std::vector<int32_t> opened = {messageCatalogues.slots[0].handle,
                                         messageCatalogues.slots[1].handle,
                                         messageCatalogues.slots[2].handle};
    CloseCatalogues();
    EXPECT_EQ(opened, closes.handles()) << "slots 0 to 2, then the stop at slot 3";
    char text[32];
    EXPECT_EQ(100, GetMessageText(CatalogueHandle(0), 1, text, sizeof text, 0)) << "closed";
    EXPECT_STREQ("A", messageCatalogues.slots[0].name) << "the slots keep their names";
    EXPECT_EQ(opened[0], messageCatalogues.slots[0].handle) << "and their handles";

    closes.Clear();
    CloseCatalogues();
    EXPECT_EQ(opened, closes.handles()) << "the same handles again";
}

TEST_F(CatalogueTest, CloseCataloguesStopsAtAnEmptyNameOrNoHandle) {
    WriteCatalogue("A.DLL", "1\ttext\n");
    // Slot 1 is left with handle -1 and the empty name it had, which is where closing stops.
    ASSERT_EQ(1, OpenCatalogues("A", "B", nullptr));
    testutil::CloseRecorder closes;
    CloseCatalogues();
    EXPECT_EQ(std::vector<int32_t>{messageCatalogues.slots[0].handle}, closes.handles());

    closes.Clear();
    // The handle in slot 0 is still above 0, so the empty name alone must stop the closing.
    messageCatalogues.slots[0].name[0] = '\0';
    CloseCatalogues();
    EXPECT_TRUE(closes.handles().empty());
}

}  // namespace
