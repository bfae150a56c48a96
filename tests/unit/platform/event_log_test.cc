// The system's message texts for error codes, and reports without a registered source.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "os/os.h"
#include "services/event_log.h"

using namespace tarvo;

namespace {

// Code 2 is "file not found" on both systems: ENOENT on POSIX, ERROR_FILE_NOT_FOUND on Windows.
TEST(SystemMessage, KnownCodeGivesTheSystemsText) {
    char* text = nullptr;
    uint32_t length = OsFormatSystemMessage(2, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, std::strlen(text));
    if (OsNativePathStyle() == PathStyle::kPosix) {
        EXPECT_STREQ(text, "No such file or directory");
    } else {
        // Windows says "The system cannot find the file specified."; wine's own message table
        // says "File not found.". Either way the text keeps the line end the system gives it.
        std::string message(text);
        EXPECT_TRUE(message.rfind("The system cannot find the file", 0) == 0 ||
                    message.rfind("File not found", 0) == 0)
            << message;
        EXPECT_TRUE(message.ends_with("\r\n")) << message;
    }
    OsFreeSystemMessage(text);
}

TEST(SystemMessage, UnknownCodeGivesNoText) {
    const uint32_t codes[] = {100000, 0x2FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t code : codes) {
        char marker = 'x';
        char* text = &marker;
        EXPECT_EQ(OsFormatSystemMessage(code, &text), 0u) << code;
        EXPECT_EQ(text, nullptr) << code;
    }
    OsFreeSystemMessage(nullptr);  // what a caller does with the null it got
}

TEST(SystemEventLogReport, WithoutSourceIsNotMade) {
    const char* texts[] = {"not reported"};
    unsigned char data[] = {1, 2, 3};
    EXPECT_EQ(OsReportEvent(nullptr, kEventTypeError, 0, 0xC0020000u, 1, texts, sizeof data, data),
              0);
}

}  // namespace
