// The seals of the collector's copies: every way of changing a sealed copy or its seals that the
// auditor must see is seen, with its kind; what the node itself may still add (a copy that grew,
// a hole filled by its late lines) is no error; an epoch that nothing sealed is told as missed;
// the state holds only the current key, readable by its owner alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "reader/seal.h"
#include "tests/support/test_util.h"

using namespace tarvo;
using namespace testutil;

namespace {

namespace fs = std::filesystem;

constexpr int64_t kInterval = 10;

std::string Records(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += "02.01.2027 10:00:" + std::to_string(10 + i % 50) + " [node07::PUMP] record " +
                std::to_string(i) + "\r\n";
    }
    return text;
}

void WriteAt(const std::string& path, uint64_t offset, const std::string& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Append(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line + "\n");
    }
    return lines;
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
    }
    WriteFile(path, text);
}

// A collector's base directory with one node's copy, its sealing state made at t0.
struct Collector {
    fs::path root;
    std::string base, copy, seals, state;
    SealKey key;
    int64_t t0 = 0;

    Collector() {
        root = fs::temp_directory_path() / UniqueName("seal");
        base = (root / "base").string();
        fs::create_directories(root / "base" / "node07");
        copy = base + "/node07/270102.EVT";
        seals = copy + ".seal";
        state = (root / "seal.state").string();
        t0 = OsWallClockNs() / 1000000000;
        std::string why;
        EXPECT_TRUE(SealSetup(state, kInterval, t0, &key, &why)) << why;
    }
    ~Collector() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The sealer of one receiving end's run, at the end of epoch (epoch + 1 intervals after t0).
    std::vector<std::string> SealAt(Sealer* sealer, uint64_t epoch) {
        std::vector<std::string> told;
        SealerTick(sealer, t0 + static_cast<int64_t>(epoch + 1) * kInterval, &told);
        return told;
    }

    // One receiving end's run from its start to its end, sealing the epochs given.
    void SealInOneRun(std::initializer_list<uint64_t> epochs) {
        Sealer sealer;
        SealerOpen(&sealer, base, state);
        for (const uint64_t epoch : epochs) {
            SealAt(&sealer, epoch);
        }
    }

    SealVerdict Verify(int64_t now) const {
        SealKeyChain keys(key);
        SealEpochs epochs;
        SealVerdict log;
        VerifyEpochsLog(&keys, base, now, &epochs, &log);
        EXPECT_TRUE(log.ok) << (log.findings.empty() ? "" : log.findings[0].what);
        SealVerdict verdict;
        VerifySealedFile(&keys, copy, epochs, now, &verdict);
        return verdict;
    }
};

bool Has(const SealVerdict& verdict, const std::string& kind) {
    for (const SealFinding& finding : verdict.findings) {
        if (finding.kind == kind) {
            return true;
        }
    }
    return false;
}

std::string Told(const SealVerdict& verdict) {
    std::string text;
    for (const SealFinding& finding : verdict.findings) {
        text += (finding.error ? "error " : "note ") + finding.kind + ": " + finding.what + "\n";
    }
    return text;
}

// Three epochs of records, each sealed at its end: 20 records, then 10, then 10.
const std::string kFirst = Records(0, 20);
const std::string kSecond = Records(20, 10);
const std::string kThird = Records(30, 10);

void SealThreeEpochs(Collector* c) {
    Sealer sealer;
    SealerOpen(&sealer, c->base, c->state);
    WriteFile(c->copy, kFirst);
    c->SealAt(&sealer, 0);
    Append(c->copy, kSecond);
    c->SealAt(&sealer, 1);
    Append(c->copy, kThird);
    c->SealAt(&sealer, 2);
}

TEST(Seal, AnUntouchedCopyVerifiesWhole) {
    Collector c;
    SealThreeEpochs(&c);
    const SealVerdict verdict = c.Verify(c.t0 + 35);
    EXPECT_TRUE(verdict.ok) << Told(verdict);
    EXPECT_EQ(verdict.entries, 3u);
    EXPECT_EQ(verdict.sealedUpTo, kFirst.size() + kSecond.size() + kThird.size());
    EXPECT_EQ(verdict.sealedUntil, c.t0 + 3 * kInterval);
    EXPECT_FALSE(Has(verdict, "tail"));
}

// Each way of tampering, applied to a copy sealed over three epochs, and the kind of finding it
// must give.
struct Tampering {
    const char* name;
    std::function<void(Collector*)> tamper;
    const char* kind;
};

TEST(Seal, EveryTamperingIsSeen) {
    const uint64_t sealed = kFirst.size() + kSecond.size() + kThird.size();
    const Tampering cases[] = {
        {"a byte changed in the middle",
         [](Collector* c) { WriteAt(c->copy, kFirst.size() + 7, "X"); }, "changed"},
        {"the last sealed byte changed",
         [sealed](Collector* c) { WriteAt(c->copy, sealed - 1, "X"); }, "changed"},
        {"a record removed",
         [](Collector* c) {
             std::string text = ReadFile(c->copy);
             const std::string record = Records(25, 1);
             text.erase(text.find(record), record.size());
             WriteFile(c->copy, text);
         },
         "changed"},
        {"the file cut short", [sealed](Collector* c) { fs::resize_file(c->copy, sealed - 5); },
         "truncated"},
        {"a seal removed",
         [](Collector* c) {
             auto lines = Lines(c->seals);
             lines.erase(lines.begin() + 1);
             WriteLines(c->seals, lines);
         },
         "missing"},
        {"two seals swapped",
         [](Collector* c) {
             auto lines = Lines(c->seals);
             std::swap(lines[1], lines[2]);
             WriteLines(c->seals, lines);
         },
         "reordered"},
        {"a seal's length changed",
         [](Collector* c) {
             auto lines = Lines(c->seals);
             SealEntry entry;
             ASSERT_TRUE(ParseSealEntry(lines[1].substr(0, lines[1].size() - 1), &entry));
             entry.length -= 1;
             lines[1] = FormatSealEntry(entry);
             WriteLines(c->seals, lines);
         },
         "chain"},
        {"the seal file cut inside an entry",
         [](Collector* c) { fs::resize_file(c->seals, fs::file_size(c->seals) - 9); }, "truncated"},
        {"the seals cut and made again with the current key",
         [](Collector* c) {
             // Whoever holds the collector now holds the state's key, of epoch 3, and nothing
             // older.
             SealState now;
             std::string why;
             ASSERT_TRUE(SealLoadState(c->state, &now, &why)) << why;
             auto lines = Lines(c->seals);
             lines.resize(1);
             SealEntry previous;
             ASSERT_TRUE(ParseSealEntry(lines[0].substr(0, lines[0].size() - 1), &previous));
             const std::string forged = kFirst + Records(100, 20);
             WriteFile(c->copy, forged);
             for (uint64_t epoch = 1; epoch <= 2; ++epoch) {
                 SealEntry entry;
                 entry.epoch = epoch;
                 entry.from = c->key.start + static_cast<int64_t>(epoch) * kInterval;
                 entry.to = entry.from + kInterval;
                 entry.length = forged.size();
                 SealHash hash;
                 hash.Add(forged.data(), forged.size());
                 entry.hash = hash.Peek();
                 ASSERT_TRUE(
                     SealEntryMac(now.key, "node07/270102.EVT", previous.mac, entry, &entry.mac));
                 lines.push_back(FormatSealEntry(entry));
                 previous = entry;
             }
             WriteLines(c->seals, lines);
         },
         "later-key"},
        {"the seals cut and the copy sealed again at the next epoch",
         [](Collector* c) {
             auto lines = Lines(c->seals);
             lines.resize(1);
             WriteLines(c->seals, lines);
             fs::resize_file(c->copy, kFirst.size());
             Append(c->copy, Records(100, 20));
             Sealer thief;
             SealerOpen(&thief, c->base, c->state);
             c->SealAt(&thief, 3);
         },
         "missing"},
    };
    for (const Tampering& t : cases) {
        SCOPED_TRACE(t.name);
        Collector c;
        SealThreeEpochs(&c);
        t.tamper(&c);
        const SealVerdict verdict = c.Verify(c.t0 + 45);
        EXPECT_FALSE(verdict.ok) << Told(verdict);
        EXPECT_TRUE(Has(verdict, t.kind)) << Told(verdict);
    }
}

TEST(Seal, TheFirstDifferenceLiesInTheSealWhoseHashFails) {
    Collector c;
    SealThreeEpochs(&c);
    const uint64_t changed = kFirst.size() + kSecond.size() + 3;
    WriteAt(c.copy, changed, "#");
    const SealVerdict verdict = c.Verify(c.t0 + 35);
    EXPECT_EQ(verdict.sealedUpTo, kFirst.size() + kSecond.size());
    EXPECT_LE(verdict.differsFrom, changed);
    EXPECT_GT(verdict.differsBefore, changed);
    EXPECT_GE(verdict.differsFrom, kFirst.size() + kSecond.size());
}

// A copy with a hole: the node's lines 20 to 29 have not come yet when epoch 0 ends.
void SealAroundAHole(Collector* c, Sealer* sealer) {
    WriteFile(c->copy, kFirst);
    WriteAt(c->copy, kFirst.size() + kSecond.size(), kThird);
    c->SealAt(sealer, 0);
}

TEST(Seal, AHoleIsNeverSealedOverAndItsLateLinesAreSealedOnceContiguous) {
    Collector c;
    Sealer sealer;
    SealerOpen(&sealer, c.base, c.state);
    SealAroundAHole(&c, &sealer);
    EXPECT_EQ(c.Verify(c.t0 + 15).sealedUpTo, kFirst.size());

    WriteAt(c.copy, kFirst.size(), kSecond);  // the node's own late lines
    SealVerdict verdict = c.Verify(c.t0 + 15);
    EXPECT_TRUE(verdict.ok) << Told(verdict);
    EXPECT_TRUE(Has(verdict, "tail")) << Told(verdict);

    c.SealAt(&sealer, 1);
    verdict = c.Verify(c.t0 + 25);
    EXPECT_TRUE(verdict.ok) << Told(verdict);
    EXPECT_EQ(verdict.sealedUpTo, kFirst.size() + kSecond.size() + kThird.size());
}

TEST(Seal, AHoleFilledByForgedContentIsSeen) {
    Collector c;
    Sealer sealer;
    SealerOpen(&sealer, c.base, c.state);
    SealAroundAHole(&c, &sealer);
    // Forged records in the hole, running into the lines sealed after it.
    WriteAt(c.copy, kFirst.size(), Records(200, 11));
    const SealVerdict verdict = c.Verify(c.t0 + 15);
    EXPECT_FALSE(verdict.ok) << Told(verdict);
    EXPECT_TRUE(Has(verdict, "changed")) << Told(verdict);
}

TEST(Seal, ACopyThatGrewAfterItsLastSealIsSealedAndTail) {
    Collector c;
    SealThreeEpochs(&c);
    Append(c.copy, Records(40, 3));
    const SealVerdict verdict = c.Verify(c.t0 + 35);
    EXPECT_TRUE(verdict.ok) << Told(verdict);
    EXPECT_TRUE(Has(verdict, "tail"));
    EXPECT_EQ(verdict.sealedUpTo, kFirst.size() + kSecond.size() + kThird.size());
}

TEST(Seal, EpochsMissedWhileTheCollectorWasDownAreToldNotTampering) {
    Collector c;
    WriteFile(c.copy, kFirst);
    c.SealInOneRun({0});
    // Down through epochs 1 and 2; a new run seals epoch 3, heartbeat and new lines alike.
    Append(c.copy, kSecond);
    Sealer second;
    SealerOpen(&second, c.base, c.state);
    const std::vector<std::string> told = c.SealAt(&second, 3);
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told[0].find("epochs 1 to 2"), std::string::npos) << told[0];
    c.SealAt(&second, 4);
    const SealVerdict verdict = c.Verify(c.t0 + 55);
    EXPECT_TRUE(verdict.ok) << Told(verdict);
    EXPECT_TRUE(Has(verdict, "missed")) << Told(verdict);
    EXPECT_EQ(verdict.entries, 3u);
    EXPECT_EQ(verdict.sealedUpTo, kFirst.size() + kSecond.size());
}

TEST(Seal, TheStateHoldsOnlyTheCurrentKeyForItsOwnerAlone) {
    Collector c;
    struct stat info {};
    ASSERT_EQ(stat(c.state.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    SealThreeEpochs(&c);
    ASSERT_EQ(stat(c.state.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    SealState state;
    std::string why;
    ASSERT_TRUE(SealLoadState(c.state, &state, &why)) << why;
    EXPECT_EQ(state.epoch, 3u);
    // The auditor's seed, stepped three times, is the state's key; the seed itself is gone.
    unsigned char expected[kSealDigestSize];
    std::memcpy(expected, c.key.seed, sizeof expected);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(SealEvolveKey(expected));
    }
    EXPECT_EQ(std::memcmp(state.key, expected, sizeof expected), 0);
    const std::string text = ReadFile(c.state);
    const std::string seed = FormatSealKey(c.key).substr(13, 64);
    EXPECT_EQ(text.find(seed), std::string::npos);
    // A second setup leaves the state alone.
    SealKey again;
    EXPECT_FALSE(SealSetup(c.state, kInterval, c.t0, &again, &why));
    EXPECT_EQ(ReadFile(c.state), text);
}

TEST(Seal, TheKeyChainGivesEachEpochsKeyInAnyOrder) {
    SealKey key;
    std::memset(key.seed, 7, sizeof key.seed);
    key.start = 0;
    key.interval = 1;
    auto stepped = [&](uint64_t epoch) {
        std::array<unsigned char, kSealDigestSize> k;
        std::memcpy(k.data(), key.seed, k.size());
        for (uint64_t i = 0; i < epoch; ++i) {
            EXPECT_TRUE(SealEvolveKey(k.data()));
        }
        return k;
    };
    SealKeyChain chain(key);
    for (const uint64_t epoch : {3000u, 5u, 2049u, 2048u, 0u, 3001u}) {
        const unsigned char* got = SealKeyOfEpoch(&chain, epoch);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::memcmp(got, stepped(epoch).data(), kSealDigestSize), 0) << epoch;
    }
}

// A crash that cut the last entry: the next run's seals chain on from the last whole one, and
// only the cut piece is an error.
TEST(Seal, AnEntryCutByACrashLeavesTheChainWhole) {
    Collector c;
    WriteFile(c.copy, kFirst);
    c.SealInOneRun({0, 1});
    fs::resize_file(c.seals, fs::file_size(c.seals) - 40);
    Sealer second;
    SealerOpen(&second, c.base, c.state);
    c.SealAt(&second, 2);
    const SealVerdict verdict = c.Verify(c.t0 + 35);
    EXPECT_TRUE(Has(verdict, "malformed")) << Told(verdict);
    EXPECT_FALSE(Has(verdict, "chain")) << Told(verdict);
    EXPECT_EQ(verdict.entries, 2u);
}

// Nodes whose names sort before and after the '/' that follows another's: each copy is taken
// up once, not again at every epoch.
TEST(Seal, EachLiveCopyIsTakenUpOnce) {
    Collector c;
    fs::create_directories(fs::path(c.base) / "node07-b");
    WriteFile(c.copy, kFirst);
    WriteFile(c.base + "/node07-b/270102.EVT", kFirst);
    Sealer sealer;
    SealerOpen(&sealer, c.base, c.state);
    c.SealAt(&sealer, 0);
    fs::resize_file(c.copy, 10);  // taken up again, it would tell that the sealed part changed
    const std::vector<std::string> told = c.SealAt(&sealer, 1);
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told[0].find("shorter than the"), std::string::npos) << told[0];
}

TEST(Seal, OnlyTheEndThatHoldsTheLockSeals) {
    Collector c;
    WriteFile(c.copy, kFirst);
    Sealer one;
    Sealer other;
    SealerOpen(&one, c.base, c.state);
    SealerOpen(&other, c.base, c.state);
    c.SealAt(&one, 0);
    c.SealAt(&other, 0);
    EXPECT_EQ(Lines(c.seals).size(), 1u);
}

}  // namespace
