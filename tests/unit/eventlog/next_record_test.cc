// What the usual record trusts without asking the system again (the site file's settings,
// ALARM.INI's retention, the alarm directory's listing, the purge stamp's bytes) never hides a
// change: every change is noticed at the next record, also once the caches trust what they hold
// and where nothing watches the files (Win32), where only the files' stamps can tell.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "eventlog/tarvo_eventlog.h"
#include "logfiles/sequence_cache.h"
#include "tests/support/logger_fixture.h"
#include "tests/support/stamp_bytes.h"
#include "tests/support/steered_clock.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

namespace fs = std::filesystem;
using testutil::ScopedEnv;
using testutil::TempDir;

// Further than the file system's timestamp granularity, within which nothing is trusted.
constexpr int kSettleMs = 2200;

class NextRecord : public testutil::LoggerFixture {};

int Log(const char* text) {
    return TarvoEventLog(100, 0, 0, nullptr, text, static_cast<const char*>(nullptr));
}

std::string RecordOf(const std::string& text) {
    return "05.03.24 09:05:00 [PUMPCTL.EXE] " + text + "\r\n\r\n";
}

// One installation: a site file that names the alarm directory and the directory of
// ALARM.INI (a retention of 7 days: on 2024-03-05 the pass starts at 2024-02-25), the stamp of
// a pass that began there, and alarm files of days that only a change makes expire.
struct Site {
    TempDir root;
    std::string alarms = root.File("alarms");
    std::string loc = root.File("loc");
    std::string siteFile = root.File("site.conf");

    Site() {
        fs::create_directory(alarms);
        fs::create_directory(loc);
        WriteSite(alarms);
        testutil::WriteFile(loc + "/ALARM.INI", "[FILE]\nfile_live_days=7\n");
        testutil::WriteFile(alarms + "/EvtStamp.del", testutil::StampBytes(25, 2, 2024, 0));
        testutil::WriteFile(alarms + "/240226.ALM", "within 7 days, past 5");
        testutil::WriteFile(alarms + "/240222.ALM", "before the stamp's day");
    }
    void WriteSite(const std::string& alarmDirectory) const {
        testutil::WriteFile(siteFile, "LOCPATH=" + loc + "\nALMPATH=" + alarmDirectory + "\n");
    }
    std::string Alarm(const std::string& name) const { return alarms + "/" + name; }
    std::string DaysFile() const { return testutil::ReadFile(Alarm("240305.EVT")); }
};

TEST_F(NextRecord, EveryChangeIsNoticedAtTheNextRecordOnceTheCachesTrustWhatTheyHold) {
    struct Case {
        const char* what;
        std::function<void(Site&)> change;
        std::function<void(const Site&)> check;  // after the next record
    };
    const std::vector<Case> cases = {
        {"the site file names another alarm directory",
         [](Site& site) {
             fs::create_directory(site.root.File("other alarms"));
             site.WriteSite(site.root.File("other alarms"));
         },
         [](const Site& site) {
             EXPECT_EQ(RecordOf("AFTER"),
                       testutil::ReadFile(site.root.File("other alarms") + "/240305.EVT"));
             EXPECT_EQ(std::string::npos, site.DaysFile().find("AFTER"));
         }},
        {"ALARM.INI shortens the retention to 5 days",
         [](Site& site) {
             testutil::WriteFile(site.loc + "/ALARM.INI", "[FILE]\nfile_live_days=5\n");
         },
         [](const Site& site) { EXPECT_FALSE(testutil::FileExists(site.Alarm("240226.ALM"))); }},
        {"an expired file is put in the alarm directory",
         [](Site& site) { testutil::WriteFile(site.Alarm("240225.ALM"), "expired"); },
         [](const Site& site) { EXPECT_FALSE(testutil::FileExists(site.Alarm("240225.ALM"))); }},
        {"the stamp is set back by five days",
         [](Site& site) {
             testutil::WriteFile(site.Alarm("EvtStamp.del"), testutil::StampBytes(20, 2, 2024, 2));
         },
         [](const Site& site) { EXPECT_FALSE(testutil::FileExists(site.Alarm("240222.ALM"))); }},
        {"the day's file is removed", [](Site& site) { fs::remove(site.Alarm("240305.EVT")); },
         [](const Site& site) { EXPECT_EQ(RecordOf("AFTER"), site.DaysFile()); }},
        {"another file is renamed over the day's file",
         [](Site& site) {
             testutil::WriteFile(site.Alarm("other.tmp"), "OTHER\r\n");
             fs::rename(site.Alarm("other.tmp"), site.Alarm("240305.EVT"));
         },
         [](const Site& site) { EXPECT_EQ("OTHER\r\n" + RecordOf("AFTER"), site.DaysFile()); }},
        {"the alarm directory is moved away and another made in its place",
         [](Site& site) {
             fs::rename(site.alarms, site.alarms + ".old");
             fs::create_directory(site.alarms);
         },
         [](const Site& site) { EXPECT_EQ(RecordOf("AFTER"), site.DaysFile()); }},
        // The look whether a pass is due keeps the pass's key from one record to the next: the
        // new day's start date is another key.
        {"the day turns, and the start date reaches a day of files",
         [this](Site&) { clock_.Set(2024, 3, 6, 9, 5, 0); },
         [](const Site& site) {
             EXPECT_FALSE(testutil::FileExists(site.Alarm("240226.ALM")));
             EXPECT_NE(std::string::npos,
                       testutil::ReadFile(site.Alarm("240306.EVT")).find("AFTER"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock_.Set(2024, 3, 5, 9, 5, 0);
        testutil::MovedWallClock clock;
        Site site;
        ScopedEnv siteFile("TARVO_SITE_CONFIG", site.siteFile.c_str());
        ScopedEnv almpath("TARVO_ALMPATH", nullptr);
        ASSERT_EQ(1, Log("FIRST"));
        // Long enough ago that the caches trust every file, and a record or two to take that in.
        clock.Pass(kSettleMs);
        ASSERT_EQ(1, Log("BEFORE"));
        ASSERT_EQ(1, Log("BEFORE"));
        const uint64_t reads = SequenceCacheStampReads();
        const uint64_t listings = SequenceCacheListings();
        ASSERT_EQ(1, Log("BEFORE"));
        EXPECT_EQ(reads, SequenceCacheStampReads()) << "the usual record reads no stamp";
        EXPECT_EQ(listings, SequenceCacheListings()) << "nor lists the directory";
        ASSERT_TRUE(testutil::FileExists(site.Alarm("240226.ALM")));
        ASSERT_TRUE(testutil::FileExists(site.Alarm("240222.ALM")));

        c.change(site);
        EXPECT_EQ(1, Log("AFTER"));
        c.check(site);
        std::error_code error;
        fs::remove_all(site.alarms + ".old", error);
    }
}

}  // namespace
