// The C++ layer over the C interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "eventlog/tarvo_eventlog.hpp"
#include "tests/support/logger_fixture.h"

using namespace tarvo;

namespace {

class CppWrapper : public testutil::LoggerFixture {};

TEST_F(CppWrapper, TextsAndBytesReachTheRecord) {
    const uint16_t pressure = 0x01ff;  // listed low byte first
    {
        // The queue opens with the session and closes at the end of this block, so the closing
        // call is already recorded when the calls are counted.
        tarvo::LogSession session;
        EXPECT_EQ(1, tarvo::Log(1, {"Pump 3 started", "Operator request"}));
        // Only this call asks for the system log, which is why a single report with event id 2 is
        // expected. The bytes ff 01 are shown as 0xFF 0x1, without a leading zero.
        EXPECT_EQ(1, tarvo::Log(2, tarvo::kSystemLog, tarvo::Bytes(&pressure, sizeof pressure),
                                {"Low pressure"}));
        // The null entry counts as a third text and adds an empty line of its own.
        std::vector<const char*> texts = {"from", "a vector", nullptr};
        EXPECT_EQ(1, tarvo::Log(3, tarvo::kPlain, {}, texts));
    }
    ASSERT_EQ(5u, queueCalls.size());  // open, three sends, close
    EXPECT_EQ("05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 started\r\nOperator request\r\n\r\n",
              queueCalls[1].message);
    EXPECT_EQ(
        "05.03.24 09:05:00 [PUMPCTL.EXE] Low pressure\r\n\r\n"
        "[DATA (Intel byte order): 0xFF 0x1 ]\r\n\r\n",
        queueCalls[2].message);
    EXPECT_EQ("05.03.24 09:05:00 [PUMPCTL.EXE] from\r\na vector\r\n\r\n\r\n", queueCalls[3].message)
        << "a null text is the empty text";
    EXPECT_EQ("close", queueCalls[4].what);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(2u, reports[0].eventId);
}

}  // namespace
