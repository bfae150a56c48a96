// The tool's front ends of the seals: seal --setup prints the auditor's key once and leaves an
// existing state alone; verify exits 0 only when everything sealed holds, names what does not,
// and gives one JSON object a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "reader/seal.h"
#include "tests/support/test_util.h"

using namespace tarvo;
using namespace testutil;

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path root = fs::temp_directory_path() / UniqueName("verify");
    Scratch() { fs::create_directories(root / "base" / "node07"); }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

TEST(SealCommand, PrintsTheKeyOnceAndLeavesAnExistingStateAlone) {
    Scratch s;
    const std::string state = (s.root / "seal.state").string();
    std::string output;
    ASSERT_EQ(0, RunHelper("tarvo-eventlog",
                           {"seal", "--setup", "--interval", "2min", "--state", state}, &output))
        << output;
    const size_t at = output.find("verification key: ");
    ASSERT_NE(at, std::string::npos) << output;
    const std::string text = output.substr(at + 18, output.find('\n', at) - at - 18);
    SealKey key;
    std::string why;
    ASSERT_TRUE(ParseSealKey(text, &key, &why)) << why << ": " << text;
    EXPECT_EQ(key.interval, 120);
    EXPECT_NE(output.find("interval: 120 s"), std::string::npos) << output;
    const std::string before = ReadFile(state);
    EXPECT_EQ(1, RunHelper("tarvo-eventlog", {"seal", "--setup", "--state", state}, &output));
    EXPECT_EQ(ReadFile(state), before);
    EXPECT_EQ(2, RunHelper("tarvo-eventlog", {"seal", "--setup", "--interval", "0s"}, &output));
}

TEST(VerifyCommand, ExitsByWhatHoldsAndGivesJson) {
    Scratch s;
    const std::string base = (s.root / "base").string();
    const std::string copy = base + "/node07/270102.EVT";
    const std::string state = (s.root / "seal.state").string();
    // A state that began 100 s ago, so that its first epochs have ended by the wall clock.
    const int64_t t0 = OsWallClockNs() / 1000000000 - 100;
    SealKey key;
    std::string why;
    ASSERT_TRUE(SealSetup(state, 10, t0, &key, &why)) << why;
    Sealer sealer;
    SealerOpen(&sealer, base, state);
    std::vector<std::string> told;
    WriteFile(copy, "02.01.2027 10:00:00 [node07::PUMP] started\r\n");
    SealerTick(&sealer, t0 + 10, &told);
    std::ofstream(copy, std::ios::app | std::ios::binary)
        << "02.01.2027 10:00:12 [node07::PUMP] stopped\r\n";
    SealerTick(&sealer, t0 + 20, &told);
    const std::string keyText = FormatSealKey(key);

    std::string output;
    EXPECT_EQ(0, RunHelper("tarvo-eventlog", {"verify", "--key", keyText, base}, &output))
        << output;
    EXPECT_NE(output.find("sealed up to offset 88"), std::string::npos) << output;
    // A node's directory, given with a slash at its end, is judged by its base's epochs log.
    EXPECT_EQ(0,
              RunHelper("tarvo-eventlog", {"verify", "--key", keyText, base + "/node07/"}, &output))
        << output;

    std::ofstream(copy, std::ios::in | std::ios::out | std::ios::binary).write("X", 1);
    EXPECT_EQ(
        1, RunHelper("tarvo-eventlog", {"verify", "--key", keyText, "-o", "json", base}, &output));
    bool sawCopy = false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json object = nlohmann::json::parse(line);
        if (object["epochs_log"]) {
            EXPECT_TRUE(object["ok"]) << line;
            continue;
        }
        sawCopy = true;
        EXPECT_EQ(object["file"], copy);
        EXPECT_FALSE(object["ok"]);
        EXPECT_EQ(object["findings"][0]["kind"], "changed") << line;
        EXPECT_EQ(object["differs_from"], 0);
    }
    EXPECT_TRUE(sawCopy) << output;

    EXPECT_EQ(
        2, RunHelper("tarvo-eventlog", {"verify", "--key", "tarvo-seal-1:00:1:1", base}, &output));
    EXPECT_NE(output.find("not a verification key"), std::string::npos) << output;
}

}  // namespace

namespace {

TEST(ReceiveCommand, SealsTheCopiesUnderItsBaseWithTheStateGiven) {
    Scratch s;
    const std::string base = (s.root / "base").string();
    const std::string copy = base + "/node07/270102.EVT";
    const std::string state = (s.root / "seal.state").string();
    // Epochs of 10 s from 32 s ago: at its start, before it reads a message, the receiving end
    // seals epoch 2, which ended 2 s ago, and tells of epochs 0 and 1 that nothing sealed.
    const int64_t t0 = OsWallClockNs() / 1000000000 - 32;
    SealKey key;
    std::string why;
    ASSERT_TRUE(SealSetup(state, 10, t0, &key, &why)) << why;
    WriteFile(copy, "02.01.2027 10:00:00 [node07::PUMP] started\r\n");
    const std::string input = "node07 270102.EVT 44 02.01.2027 10:00:31 [node07::PUMP] stopped\r\n";
    std::string output;
    ASSERT_EQ(0, RunHelper("tarvo-eventlog", {"receive", "--base", base, "--seal", state}, &output,
                           &input))
        << output;
    EXPECT_NE(output.find("epochs 0 to 1 passed unsealed"), std::string::npos) << output;
    SealKeyChain keys(key);
    SealEpochs epochs;
    SealVerdict log;
    const int64_t now = OsWallClockNs() / 1000000000;
    VerifyEpochsLog(&keys, base, now, &epochs, &log);
    ASSERT_EQ(epochs.sealed, std::vector<uint64_t>{2});
    SealVerdict verdict;
    VerifySealedFile(&keys, copy, epochs, now, &verdict);
    EXPECT_TRUE(verdict.ok);
    EXPECT_EQ(verdict.lastEpoch, 2u);
    EXPECT_EQ(verdict.sealedUpTo, 44u);
    EXPECT_EQ(verdict.size, 88u);  // the line received after the seal: the tail
}

}  // namespace
