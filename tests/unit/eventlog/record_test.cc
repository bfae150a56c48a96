// The event record: its composition piece by piece, the cut at 199 bytes, and its delivery
// to the queue, the day's file and the system's event log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eventlog/logger_state.h"
#include "eventlog/record.h"
#include "eventlog/tarvo_eventlog.h"
#include "os/seams.h"
#include "support/localetext.h"
#include "support/mbtext.h"
#include "tests/support/logger_fixture.h"
#include "tests/support/reference_record.h"

using namespace tarvo;

namespace {

using testutil::LoggerFixture;

// The tests set the library's state directly (loggerState, terminalServices, sendStatus, the
// clock) and then read what came out in queueCalls, reports and DaysFile(). The expected texts
// rest on the fixture's start values: 05.03.24 09:05:00 and the program name PUMPCTL.EXE.
class Record : public LoggerFixture {};

// A record is the date, the time and the bracketed program name, then every text with its own line
// end, one more line end, and the data dump if there is data. With no texts that one line end
// remains, so the head is followed by a single \r\n.
TEST_F(Record, PiecesInTheirOrder) {
    const unsigned char twoBytes[] = {10, 255};
    // Starts with a zero byte to show that the size decides where the data ends: the zero is
    // dumped as 0x0 and the bytes after it still follow. Values below 16 get one hex digit, so 10
    // gives 0xA.
    const unsigned char fourBytes[] = {0, 9, 10, 255};
    struct Case {
        const char* what;
        int terminal;
        const char* node;
        std::vector<const char*> texts;
        // Built with an explicit length, because a plain C string would end at the zero byte that
        // opens fourBytes.
        std::string data;
        const char* record;
    } cases[] = {
        {"the example",
         0,
         "NODE07",
         {"Pump 3 started", "Operator request"},
         std::string(reinterpret_cast<const char*>(twoBytes), 2),
         "05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 started\r\nOperator request\r\n\r\n"
         "[DATA (Intel byte order): 0xA 0xFF ]\r\n\r\n"},
        {"without data",
         0,
         "NODE07",
         {"Pump 3 started", "Operator request"},
         "",
         "05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 started\r\nOperator request\r\n\r\n"},
        {"no texts, no data", 0, "NODE07", {}, "", "05.03.24 09:05:00 [PUMPCTL.EXE] \r\n"},
        {"one text",
         0,
         "NODE07",
         {"Valve open"},
         "",
         "05.03.24 09:05:00 [PUMPCTL.EXE] Valve open\r\n\r\n"},
        {"data without texts",
         0,
         "NODE07",
         {},
         std::string(reinterpret_cast<const char*>(fourBytes), 4),
         "05.03.24 09:05:00 [PUMPCTL.EXE] \r\n[DATA (Intel byte order): 0x0 0x9 0xA 0xFF ]\r\n"
         "\r\n"},
        {"terminal services",
         1,
         "NODE07",
         {"Pump 3 started"},
         "",
         "05.03.24 09:05:00 [NODE07::PUMPCTL.EXE] Pump 3 started\r\n\r\n"},
        {"terminal services, empty node",
         1,
         "",
         {"x"},
         "",
         "05.03.24 09:05:00 [::PUMPCTL.EXE] x\r\n\r\n"},
        {"terminal answer in its low 16 bits",
         0x10000,
         "NODE07",
         {"x"},
         "",
         "05.03.24 09:05:00 [PUMPCTL.EXE] x\r\n\r\n"},
    };
    // All cases write into the same day's file, so the expected content grows with every case and
    // is compared once after the loop.
    std::string expectedFile;
    for (const Case& c : cases) {
        queueCalls.clear();
        terminalServices = c.terminal;
        std::strcpy(loggerState.nodeName, c.node);
        std::vector<const char*> texts = c.texts;
        // A case without data passes size 0 together with a null pointer, which has to be
        // accepted.
        int result = TarvoEventLogTexts(1001, 0, static_cast<uint32_t>(c.data.size()),
                                        c.data.empty() ? nullptr : c.data.data(),
                                        static_cast<int32_t>(texts.size()), texts.data());
        EXPECT_EQ(1, result) << c.what;
        ASSERT_EQ(1u, queueCalls.size()) << c.what;
        EXPECT_EQ("send", queueCalls[0].what);
        EXPECT_EQ(0, queueCalls[0].handle) << "before any open the record goes to handle 0";
        EXPECT_EQ(c.record, queueCalls[0].message) << c.what;
        expectedFile += c.record;
    }
    EXPECT_EQ(expectedFile, DaysFile()) << "the same text lands in the file, without its NUL";
    EXPECT_TRUE(reports.empty()) << "only kind 3 is reported";
}

// There are no expected strings here: ComposeRecord and the reference composer get the same input,
// and their buffers must agree byte for byte.
TEST_F(Record, ComposedInPlaceAsPieceByPieceForEveryFormatCodePageAndCut) {
    // Formats with every order, padding and year form, separators of NUL (the text ends there)
    // and of lead bytes; texts of every length around the cut, of one- and two-byte
    // characters; data that ends before the cut and data cut inside its dump.
    struct Format {
        unsigned char order;
        char dateSeparator;
        char timeSeparator;
        unsigned char flags;
    } formats[] = {{1, '.', ':', 3},  {2, '-', ':', 7},  {0, '/', ':', 0},      {7, '/', '.', 4},
                   {1, '\0', ':', 3}, {1, '.', '\0', 3}, {0, '\x81', '\x82', 3}};
    // A single-byte page, the double-byte Japanese page and UTF-8: the same bytes split into
    // characters differently under each, so the cut may fall at different places.
    const int codePages[] = {1252, 932, 65001};
    // The second entry is one character in page 932 and the third is one in UTF-8, while page 1252
    // reads both as two. The last is a lone lead byte of page 932, which takes the byte after it
    // as its second half.
    const char* const characters[] = {"a", "\x82\xa0", "\xc3\xa9", "\x81"};
    // The bytes not listed are zero. Eight bytes take 35 characters in the dump and forty take
    // 163. After a 32-byte head and "Pump 3 started", the dump's opening ends at byte 76, so eight
    // bytes fit before 199 and forty are cut.
    const unsigned char data[40] = {0, 9, 10, 15, 16, 255, 128, 1};
    const int previous = MbSelectCodePage(1252);
    NlsFormatInfo info{};
    for (const Format& format : formats) {
        info.order[0] = format.order;
        info.dateSeparator = format.dateSeparator;
        info.timeSeparator = format.timeSeparator;
        info.dateFlags = format.flags;
        localeText.formatInfo.store(&info);
        for (int codePage : codePages) {
            MbSelectCodePage(codePage);
            for (int terminal : {0, 1}) {
                terminalServices = terminal;
                std::strcpy(loggerState.nodeName, "NODE07");
                for (const char* character : characters) {
                    // With a 32-byte head, "Pump 3 started" and its line end reach byte 48, which
                    // leaves 151 bytes for this text, or 143 once "NODE07::" is in the head. Both
                    // limits lie inside the range, so texts that fit and texts that are cut both
                    // occur.
                    for (size_t length = 130; length < 175; ++length) {
                        std::string text;
                        while (text.size() < length) {
                            // The character goes in at every multiple of three bytes, so its
                            // position relative to the cut shifts with the head's length. A
                            // two-byte character can carry the text one byte past the length: at
                            // 129 bytes with a length of 130 it ends at 131.
                            text += (text.size() % 3 == 0) ? character : "b";
                        }
                        const char* texts[] = {"Pump 3 started", text.c_str()};
                        for (uint32_t dataSize : {0u, 8u, 40u}) {
                            // With a count of 0 or 1 the long text is left out, and it is the data
                            // dump that meets the cut.
                            for (int16_t count : {0, 1, 2}) {
                                char composed[kRecordSize];
                                char reference[kRecordSize];
                                ComposeRecord(composed, texts, count, dataSize, data);
                                testutil::ReferenceComposeRecord(reference, texts, count, dataSize,
                                                                 data);
                                // Compares the whole buffer, including what lies behind the NUL.
                                // Neither buffer is initialised here, so both composers must fill
                                // the rest in the same way.
                                ASSERT_EQ(0, std::memcmp(reference, composed, kRecordSize))
                                    << "code page " << codePage << ", order " << int(format.order)
                                    << ", terminal " << terminal << ", text of " << length
                                    << " bytes, " << count << " texts, " << dataSize
                                    << " data bytes\n"
                                    << reference << "\n"
                                    << composed;
                            }
                        }
                    }
                }
            }
        }
    }
    MbSelectCodePage(previous);
}

TEST_F(Record, VariableArgumentListEndsAtNullOrAfter64Texts) {
    // The cast gives the end mark the pointer type that is read from the argument list.
    EXPECT_EQ(1, TarvoEventLog(5, 0, 0, nullptr, "one", "two", static_cast<const char*>(nullptr)));
    ASSERT_EQ(1u, queueCalls.size());
    EXPECT_EQ("05.03.24 09:05:00 [PUMPCTL.EXE] one\r\ntwo\r\n\r\n", queueCalls[0].message);

    // 65 texts and no null pointer: the 65th is never read.
    const char* t = "t";
#define TEXTS8 t, t, t, t, t, t, t, t
    // Kind 3 is used because the report shows how many texts were taken. The record cannot: 64
    // texts of three bytes each plus the 32-byte head make 224 bytes, past the cut at 199.
    EXPECT_EQ(1, TarvoEventLog(6, 3, 0, nullptr, TEXTS8, TEXTS8, TEXTS8, TEXTS8, TEXTS8, TEXTS8,
                               TEXTS8, TEXTS8, "the 65th"));
#undef TEXTS8
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(64u, reports[0].texts.size());
    EXPECT_EQ("t", reports[0].texts[63]);
}

TEST_F(Record, CutAfter199BytesAndNextRecordContinuesTheLine) {
    std::string longText(300, 'x');
    const char* texts[] = {longText.c_str()};
    ASSERT_EQ(1, TarvoEventLogTexts(1, 0, 0, nullptr, 1, texts));
    const std::string head = "05.03.24 09:05:00 [PUMPCTL.EXE] ";
    // The head has 32 bytes, so 167 of the 300 x's fit.
    std::string first = head + std::string(199 - head.size(), 'x');
    ASSERT_EQ(1u, queueCalls.size());
    EXPECT_EQ(first, queueCalls[0].message);
    const char* next[] = {"next"};
    ASSERT_EQ(1, TarvoEventLogTexts(2, 0, 0, nullptr, 1, next));
    // The cut took the first record's line end as well, and the file step adds none, so the second
    // head follows directly on the last x.
    EXPECT_EQ(first + head + "next\r\n\r\n", DaysFile());
}

// The date, the time and the opening bracket take 19 bytes, which leaves 180 for the name. The
// closing bracket and the text find no room, yet the call still succeeds.
TEST_F(Record, ModuleNameOf200BytesFillsTheRecord) {
    std::memset(loggerState.moduleName, 'M', 200);
    loggerState.moduleName[200] = '\0';
    const char* texts[] = {"never shown"};
    ASSERT_EQ(1, TarvoEventLogTexts(1, 0, 0, nullptr, 1, texts));
    std::string expected = "05.03.24 09:05:00 [" + std::string(180, 'M');
    ASSERT_EQ(1u, queueCalls.size());
    EXPECT_EQ(expected, queueCalls[0].message);
}

TEST_F(Record, CutKeepsWholeCharactersAndGoesOnWithTheNextPiece) {
    // In UTF-8, a two-byte character that would end at byte 200 is left out whole; the next
    // piece, the line end, still gets the one byte left.
    int previous = MbSelectCodePage(65001);
    const std::string head = "05.03.24 09:05:00 [PUMPCTL.EXE] ";     // 32 bytes
    std::string text = std::string(166, 'a') + "\xc3\xa9" + "tail";  // the character at 198-199
    const char* texts[] = {text.c_str()};
    ASSERT_EQ(1, TarvoEventLogTexts(1, 0, 0, nullptr, 1, texts));
    MbSelectCodePage(previous);
    ASSERT_EQ(1u, queueCalls.size());
    // The free byte goes to the line end and not to the t of "tail": once a character does not
    // fit, the rest of its text is dropped. That gives 32 + 166 + 1 = 199 bytes.
    EXPECT_EQ(head + std::string(166, 'a') + "\r", queueCalls[0].message);
}

TEST_F(Record, KindThreeIsReportedFirstWithTextsAndData) {
    const unsigned char data[] = {1, 2, 3};
    const char* texts[] = {"Pump 3 failed", "Pressure low"};
    loggerState.queue.store(-1);
    // With the queue at -1 the send is skipped and the result is -1, but the report and the file
    // step both still happen.
    EXPECT_EQ(-1, TarvoEventLogTexts(0x40001234u, 3, 3, data, 2, texts));
    ASSERT_EQ(1u, reports.size()) << "the report is made before anything else, whatever the queue";
    EXPECT_EQ(1, reports[0].type);
    EXPECT_EQ(0, reports[0].category);
    EXPECT_EQ(0x40001234u, reports[0].eventId);
    EXPECT_EQ((std::vector<std::string>{"Pump 3 failed", "Pressure low"}), reports[0].texts);
    // The report carries the raw bytes, whereas the record in the file shows them as a hex dump.
    EXPECT_EQ(std::string("\x01\x02\x03", 3), reports[0].data);
    EXPECT_TRUE(queueCalls.empty());
    EXPECT_EQ(std::string("05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 failed\r\nPressure low\r\n\r\n") +
                  "[DATA (Intel byte order): 0x1 0x2 0x3 ]\r\n\r\n",
              DaysFile())
        << "without a queue the record still goes to the day's file";

    // Without a registered source there is no report; the record goes on as usual.
    loggerState.queue.store(0);
    reports.clear();
    loggerState.eventSource = nullptr;
    // The result is 1 although no report was made: a missing source is not passed on to the
    // caller.
    EXPECT_EQ(1, TarvoEventLogTexts(1, 3, 0, nullptr, 2, texts));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(1u, queueCalls.size());
}

// Of these statuses, kQueueRefused alone keeps the record out of the file and changes the result,
// to 3410. The last row has that number with the opposite sign and is treated like the other
// failures: result 1, record written.
TEST_F(Record, QueueStatusesDecideTheFileStep) {
    struct Case {
        int16_t status;
        int result;
        bool written;
    } cases[] = {
        {0, 1, true},
        {kQueueRefused, 3410, false},
        {kQueueFull, 1, true},  // a full queue never stops the file
        {kQueueNoSuchHandle, 1, true},
        {static_cast<int16_t>(-3410), 1, true},
    };
    for (const Case& c : cases) {
        sendStatus = c.status;
        // The cases share one file, so growth against the size before the call tells whether this
        // record was written.
        std::string before = DaysFile();
        const char* texts[] = {"status"};
        EXPECT_EQ(c.result, TarvoEventLogTexts(1, 0, 0, nullptr, 1, texts)) << c.status;
        EXPECT_EQ(c.written, DaysFile().size() > before.size()) << c.status;
    }
}

TEST_F(Record, FirstCallTakesProgramAndNodeName) {
    struct Case {
        const char* appPath;  // null: not configured
        const char* nodeName;
        const char* shown;
    } cases[] = {
        {"ENGINEERING", "NODE07", "NODE07"},
        {"node07", "NODE07", ""},  // equal without regard to case: no node name
        {nullptr, "NODE07", "NODE07"},
        {"X", "NODENAME12AB", "NODENAME"},  // at most 8 bytes
        {nullptr, nullptr, ""},
        {"A", nullptr, ""},
    };
    for (const Case& c : cases) {
        testutil::ScopedEnv app("TARVO_APPPATH", c.appPath);
        testutil::ScopedEnv node("TARVO_NODENAME", c.nodeName);
        // Clears what the previous case left: the first row ends with NODE07 in the field, and the
        // second expects it empty.
        loggerState.nodeName[0] = '\0';
        // A placeholder in place of the fixture's program name, so the check after the loop passes
        // only if FillFirstCallFields wrote the name itself.
        std::strcpy(loggerState.moduleName, "?");
        FillFirstCallFields();
        EXPECT_STREQ(c.shown, loggerState.nodeName) << (c.appPath ? c.appPath : "(none)");
    }
    char path[260];
    ASSERT_NE(0u, OsGetModuleFileName(path, sizeof path));
    std::string program = path;
    // If the path has no separator, find_last_of gives npos, and npos + 1 wraps to 0, which keeps
    // the whole path.
    program = program.substr(program.find_last_of("/\\") + 1);
    EXPECT_EQ(program, loggerState.moduleName) << "only the file name of the executable";
    // Filling the fields also clears the first-call flag.
    EXPECT_EQ(0, loggerState.firstCall.load());
}

TEST_F(Record, UnloadedLibraryLogsNothing) {
    Unload();
    const char* texts[] = {"nothing"};
    // Kind 3 is chosen because a loaded library with a source would also make a report, so the
    // empty reports list below means something.
    int result = TarvoEventLogTexts(1, 3, 0, nullptr, 1, texts);
    TarvoEventLogOpen();
    TarvoEventLogClose();
    TarvoEventLogWin32("nothing", 2);
    // The library is loaded again before the results are checked, so a failed expectation does not
    // leave it unloaded.
    ASSERT_NE(0, Reload());
    EXPECT_EQ(-1, result);
    EXPECT_TRUE(queueCalls.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(testutil::FileExists(dir_.File("240305.EVT")));
}

// ---- Midnight between the composition and the file -------------------------------------------

namespace midnight {

// The clock of these tests: each reading of the library's local clock gives the next moment.
std::vector<OsLocalTime> moments;
size_t readings = 0;
// Past the end of the list the last moment is repeated, so extra readings are counted and do not
// run out of range. The list needs at least one entry.
void NextMoment(OsLocalTime* out) {
    *out = moments[readings < moments.size() ? readings : moments.size() - 1];
    ++readings;
}

// The fixture's send, after which the clock reads the next day.
testutil::SteeredClock* clock = nullptr;
// Returns 0, an accepted send, so the file step follows with the clock already on the next day.
// The clock pointer must be set before this is installed. It stores nothing in queueCalls.
int16_t SendThenPassMidnight(int32_t, const char*) {
    clock->Set(2024, 3, 6, 0, 0, 0);
    return 0;
}

}  // namespace midnight

TEST_F(Record, DateAndTimeOfARecordComeFromOneReadingOfTheClock) {
    // The time is read a hundredth before midnight; a second reading would give the next day.
    midnight::moments = {OsLocalTime{2024, 3, 2, 5, 23, 59, 59, 990},
                         OsLocalTime{2024, 3, 3, 6, 0, 0, 0, 0}};
    midnight::readings = 0;
    LocalTimeFn steered = SeamSetLocalTime(midnight::NextMoment);
    const char* texts[] = {"at midnight"};
    char record[kRecordSize];
    ComposeRecord(record, texts, 1, 0, nullptr);
    // The previous clock function is put back before the checks, so the reading count covers the
    // composition alone.
    SeamSetLocalTime(steered);
    EXPECT_EQ(1u, midnight::readings);
    EXPECT_STREQ("05.03.24 23:59:59 [PUMPCTL.EXE] at midnight\r\n\r\n", record)
        << "not a moment a day later";
}

TEST_F(Record, RecordComposedBeforeMidnightGoesToTheFileOfTheDateInItsText) {
    clock_.Set(2024, 3, 5, 23, 59, 59);
    midnight::clock = &clock_;
    SeamSetQueueSend(midnight::SendThenPassMidnight);
    const char* texts[] = {"just before midnight"};
    // The record is composed at 23:59:59, the send moves the clock to 6 March, and then the file
    // is written. A file name taken from the clock at that point would be 240306.EVT.
    EXPECT_EQ(1, TarvoEventLogTexts(1, 0, 0, nullptr, 1, texts));
    EXPECT_EQ("05.03.24 23:59:59 [PUMPCTL.EXE] just before midnight\r\n\r\n", DaysFile());
    EXPECT_FALSE(testutil::FileExists(dir_.File("240306.EVT")));
    // The next record is composed after midnight and goes to the new day's file.
    EXPECT_EQ(1, TarvoEventLogTexts(1, 0, 0, nullptr, 1, texts));
    EXPECT_EQ("06.03.24 00:00:00 [PUMPCTL.EXE] just before midnight\r\n\r\n",
              testutil::ReadFile(dir_.File("240306.EVT")));
}

}  // namespace
