// The site configuration service: the site file, the environment's overrides, and values
// that stay valid while the file changes under them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "os/os.h"
#include "services/services.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

using testutil::ScopedEnv;
using testutil::TempDir;

// Exercises lookups of configuration values by key, each test setting up its own site file and
// environment variables. The fixture points TARVO_SITE_CONFIG at a file in a scratch directory; a
// test writes that file with WriteSite, may lay environment variables over it, and then asks
// ConfigTableGet or IsTerminalServer. Null means that a key has no value, which the tests keep
// apart from an empty value. Several tests hold on to returned pointers while the file or the
// environment changes, to check that the text behind them stays as it was.
class SiteConfig : public ::testing::Test {
  protected:
    void WriteSite(const std::string& content) { testutil::WriteFile(path_, content); }

    // Members are initialised in the order declared: path_ is built from dir_ and site_ from
    // path_, so these three must stay in this order.
    TempDir dir_;
    std::string path_ = dir_.File("site.conf");
    ScopedEnv site_{"TARVO_SITE_CONFIG", path_.c_str()};
    // Null takes the variable out of the environment, so a setting of the machine cannot hide what
    // the test wrote to the file. An empty string would not do, because it counts as a value.
    ScopedEnv almpath_{"TARVO_ALMPATH", nullptr};
    ScopedEnv nodename_{"TARVO_NODENAME", nullptr};
};

TEST_F(SiteConfig, ReadsKeyValueLines) {
    WriteSite(
        "# the plant's settings\n"
        "\n"
        "ALMPATH=/var/plant/alm\n"
        "NODENAME=NODE07\r\n"
        "this line has no equals sign\n"
        "=no key\n"
        "LOCPATH=\n"
        "NLSPATH=first\n"
        "NLSPATH=a value = with equals \n");
    struct Case {
        const char* key;
        const char* value;  // null: no value
    } cases[] = {
        {"ALMPATH", "/var/plant/alm"},
        {"NODENAME", "NODE07"},  // a CR LF line end is not part of the value
        {"LOCPATH", ""},
        {"NLSPATH", "a value = with equals "},  // the last line wins, kept as written
        {"APPPATH", nullptr},
        {"# the plant's settings", nullptr},
        {"this line has no equals sign", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const char* value = ConfigTableGet(c.key);
        // LOCPATH= must give an empty text and APPPATH, which has no line, must give null, so the
        // null case is checked on the pointer itself.
        if (c.value == nullptr) {
            EXPECT_EQ(nullptr, value) << c.key;
        } else {
            ASSERT_NE(nullptr, value) << c.key;
            EXPECT_STREQ(c.value, value) << c.key;
        }
    }
}

TEST_F(SiteConfig, EnvironmentOverridesTheFile) {
    // Both keys have a value in the file too, so a lookup that preferred the file would show
    // /from/file or FILENODE.
    WriteSite("ALMPATH=/from/file\nNODENAME=FILENODE\n");
    ScopedEnv alm("TARVO_ALMPATH", "/from/env");
    ScopedEnv node("TARVO_NODENAME", "");
    EXPECT_STREQ("/from/env", ConfigTableGet("ALMPATH"));
    const char* node_value = ConfigTableGet("NODENAME");
    ASSERT_NE(nullptr, node_value) << "an empty variable is the empty value, not a missing one";
    EXPECT_STREQ("", node_value);
}

TEST_F(SiteConfig, ValueWithANulByteIsComparedWithinItsOwnBytes) {
    // A damaged file: the second value holds a NUL after the same first byte as the first
    // value. Telling the two apart must read no further than either value (the sanitizer
    // builds catch a read past the shorter one).
    std::string content = "FIRST=a\nSECOND=a";
    // The NUL is added on its own because one inside the literal would end the string there.
    // SECOND is then 42 bytes long (a, NUL, 40 x) against the single byte of FIRST.
    content.push_back('\0');
    content += std::string(40, 'x') + "\nTHIRD=a\n";
    WriteSite(content);
    const char* first = ConfigTableGet("FIRST");
    const char* second = ConfigTableGet("SECOND");
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_STREQ("a", second) << "as a text the value ends at its NUL";
    // This compares pointers, not texts: both read as "a", yet only values with equal bytes may
    // share a pointer, as FIRST and THIRD do.
    EXPECT_NE(first, second) << "the two values differ in their bytes";
    EXPECT_EQ(first, ConfigTableGet("THIRD")) << "the same value is handed out once";
}

TEST_F(SiteConfig, MissingFileMeansNoValues) {
    ScopedEnv site("TARVO_SITE_CONFIG", dir_.File("no-such-file.conf").c_str());
    EXPECT_EQ(nullptr, ConfigTableGet("ALMPATH"));
    EXPECT_EQ(nullptr, ConfigTableGet(nullptr));
}

TEST_F(SiteConfig, ReturnedValuesOutliveChangesOfTheFile) {
    WriteSite("ALMPATH=/old/alm\n");
    const char* old_value = ConfigTableGet("ALMPATH");
    ASSERT_NE(nullptr, old_value);
    // The copy keeps the text as it was, since old_value itself would show any overwriting and
    // could not serve as the yardstick.
    std::string before(old_value);

    WriteSite("ALMPATH=/new/alarm/directory/that/is/longer\n");
    const char* new_value = ConfigTableGet("ALMPATH");
    ASSERT_NE(nullptr, new_value);
    EXPECT_STREQ("/new/alarm/directory/that/is/longer", new_value)
        << "a changed file is taken up by the next lookup";
    EXPECT_EQ(before, old_value) << "an earlier value is never overwritten";

    ScopedEnv alm("TARVO_ALMPATH", "/env/alm");
    const char* env_value = ConfigTableGet("ALMPATH");
    // The variable changes while env_value is still held, so a pointer that merely followed the
    // variable's current text would now read /env/other.
    ScopedEnv alm2("TARVO_ALMPATH", "/env/other");
    EXPECT_STREQ("/env/other", ConfigTableGet("ALMPATH"));
    EXPECT_STREQ("/env/alm", env_value);
    EXPECT_EQ(before, old_value);
}

TEST_F(SiteConfig, TerminalServicesKeyOverridesTheSystem) {
    {
        ScopedEnv on("TARVO_TERMINAL_SERVICES", "1");
        // Only the low 16 bits of the result are tested, for the on case as for the off case.
        EXPECT_NE(0, IsTerminalServer() & 0xffff);
    }
    {
        ScopedEnv off("TARVO_TERMINAL_SERVICES", "0");
        EXPECT_EQ(0, IsTerminalServer() & 0xffff);
    }
    WriteSite("TERMINAL_SERVICES=1\n");
    // With the variable gone the lookup falls through to the file; a value left in the environment
    // would override the line just written.
    ScopedEnv unset("TARVO_TERMINAL_SERVICES", nullptr);
    EXPECT_NE(0, IsTerminalServer() & 0xffff) << "the site file sets it as well";
}

TEST_F(SiteConfig, ARecordChecksOnceAndTheNextRecordSeesEveryChange) {
    WriteSite("ALMPATH=/from/file\nNODENAME=FILENODE\n");
    const std::string other = dir_.File("other.conf");
    testutil::WriteFile(other, "ALMPATH=/from/other\n");
    {
        const uint64_t before = SettingsChecks();
        SettingsScope record;
        EXPECT_STREQ("/from/file", ConfigTableGet("ALMPATH"));
        ConfigTableGet("LOCPATH");
        IsTerminalServer();
        EXPECT_EQ(before + 1, SettingsChecks()) << "one check serves every lookup of a record";
        {
            SettingsScope nested;
            EXPECT_STREQ("FILENODE", ConfigTableGet("NODENAME"));
        }
        const uint64_t afterNested = SettingsChecks();
        EXPECT_EQ(afterNested, before + 2) << "a nested scope checks once more";
        ConfigTableGet("NLSPATH");
        EXPECT_EQ(afterNested, SettingsChecks()) << "the record's check holds after a nested one";
    }
    // putenv keeps the caller's own text on POSIX: a change made in it is a change of the
    // environment.
    static char inPlace[] = "TARVO_NODENAME=PUTENV1";
    struct Change {
        const char* what;
        std::function<void()> make;
        const char* key;
        const char* value;
    } changes[] = {
        {"a variable set", [] { OsSetEnv("TARVO_NODENAME", "ENVNODE"); }, "NODENAME", "ENVNODE"},
        {"its value changed", [] { OsSetEnv("TARVO_NODENAME", "ENVNODE2"); }, "NODENAME",
         "ENVNODE2"},
        {"a variable removed", [] { OsSetEnv("TARVO_NODENAME", nullptr); }, "NODENAME", "FILENODE"},
        {"the site file rewritten", [this] { WriteSite("NODENAME=NEW\n"); }, "NODENAME", "NEW"},
        {"another site file named", [&other] { OsSetEnv("TARVO_SITE_CONFIG", other.c_str()); },
         "ALMPATH", "/from/other"},
        {"a variable's text changed in place",
         [] {
             if (OsNativePathStyle() == PathStyle::kPosix) {
                 putenv(inPlace);
                 std::memcpy(inPlace + std::strlen(inPlace) - 1, "2", 1);
             } else {
                 OsSetEnv("TARVO_NODENAME", "PUTENV2");
             }
         },
         "NODENAME", "PUTENV2"},
    };
    for (const Change& change : changes) {
        change.make();
        SettingsScope record;
        const char* value = ConfigTableGet(change.key);
        ASSERT_NE(nullptr, value) << change.what;
        EXPECT_STREQ(change.value, value) << change.what;
    }
    OsSetEnv("TARVO_NODENAME", nullptr);  // putenv's text is the test's own: not kept set
}

// The keys that every record asks are answered within a record from what its check published:
// each change, of the environment or of the site file, is in the next record's answer.
TEST_F(SiteConfig, ARecordsOwnKeysFollowEveryChangeAtTheNextRecord) {
    for (const char* key : {"ALMPATH", "LOCPATH", "TERMINAL_SERVICES"}) {
        SCOPED_TRACE(key);
        const std::string variable = std::string("TARVO_") + key;
        ScopedEnv cleared(variable.c_str(), nullptr);
        struct Step {
            const char* what;
            std::function<void()> make;
            const char* value;  // null: no value
        } steps[] = {
            {"set in the site file", [&] { WriteSite(std::string(key) + "=FILE1\n"); }, "FILE1"},
            {"the site file rewritten", [&] { WriteSite(std::string(key) + "=FILE2\n"); },
             "FILE2"},
            {"overridden by a variable", [&] { OsSetEnv(variable.c_str(), "ENV1"); }, "ENV1"},
            {"the variable changed", [&] { OsSetEnv(variable.c_str(), "ENV2"); }, "ENV2"},
            {"the variable removed", [&] { OsSetEnv(variable.c_str(), nullptr); }, "FILE2"},
            {"the key gone from the file", [&] { WriteSite("OTHER=1\n"); }, nullptr},
        };
        for (const Step& step : steps) {
            step.make();
            SettingsScope record;
            const char* value = ConfigTableGet(key);
            if (step.value == nullptr) {
                EXPECT_EQ(nullptr, value) << step.what;
            } else {
                ASSERT_NE(nullptr, value) << step.what;
                EXPECT_STREQ(step.value, value) << step.what;
            }
        }
    }
}

#ifndef _WIN32
// The environment as the test found it, put back whole at the end: rows below clear it and
// replace its array.
class EnvironmentRestored {
  public:
    EnvironmentRestored() {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            saved_.emplace_back(*entry);
        }
    }
    ~EnvironmentRestored() {
        clearenv();
        for (const std::string& entry : saved_) {
            const size_t equals = entry.find('=');
            if (equals != std::string::npos && equals > 0) {
                setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
            }
        }
    }
    EnvironmentRestored(const EnvironmentRestored&) = delete;
    EnvironmentRestored& operator=(const EnvironmentRestored&) = delete;

  private:
    std::vector<std::string> saved_;
};

// The local clock's hour against UTC's in a zone "UTC-N" (N hours east): the record's clock
// reads TZ from what the record's check found.
int LocalHoursAheadInARecord() {
    for (;;) {
        const std::time_t before = std::time(nullptr);
        OsLocalTime local{};
        {
            SettingsScope record;
            OsGetLocalTime(&local);
        }
        std::tm utc{};
        gmtime_r(&before, &utc);
        if (std::time(nullptr) == before) {
            return ((local.hour - utc.tm_hour) % 24 + 24) % 24;
        }
    }
}

// A record while the environment is as the last check found it walks nothing; after each way
// a process can change its environment, the next record sees the change (and the one after it
// walks nothing again).
TEST_F(SiteConfig, AnEnvironmentLeftAsItWasIsNotWalkedAndEveryWayOfChangingItIsSeen) {
    WriteSite("NODENAME=FILENODE\n");
    EnvironmentRestored restored;
    static char putText[] = "TARVO_NODENAME=PUTENV1";
    static char siteEntry[4096];
    std::snprintf(siteEntry, sizeof siteEntry, "TARVO_SITE_CONFIG=%s", path_.c_str());
    static char otherEntry[] = "OTHER=1";
    static char ownEntry[] = "TARVO_NODENAME=OWN";
    static char firstEntry[] = "TARVO_NODENAME=FIRST";
    static char* ownArray[] = {siteEntry, otherEntry, ownEntry, nullptr};
    static char zoneText[] = "TZ=UTC-3";
    struct Change {
        const char* what;
        std::function<void()> make;
        const char* node;  // what NODENAME then is; null: the zone is checked instead
        int hoursAhead;
    } changes[] = {
        {"a variable added by setenv", [] { setenv("TARVO_NODENAME", "ADDED", 1); }, "ADDED", 0},
        {"its value replaced by setenv", [] { setenv("TARVO_NODENAME", "REPLACED", 1); },
         "REPLACED", 0},
        {"a value set before set again (glibc gives its text again)",
         [] { setenv("TARVO_NODENAME", "ADDED", 1); }, "ADDED", 0},
        {"many others added, the array grown or moved, and the variable set",
         [] {
             for (int i = 0; i < 200; ++i) {
                 setenv(("PAD_" + std::to_string(i)).c_str(), "1", 1);
             }
             setenv("TARVO_NODENAME", "GROWN", 1);
         },
         "GROWN", 0},
        {"the variable removed by unsetenv", [] { unsetenv("TARVO_NODENAME"); }, "FILENODE", 0},
        {"a text of the caller's own given to putenv", [] { putenv(putText); }, "PUTENV1", 0},
        {"that text changed in place by its owner", [] { putText[std::strlen(putText) - 1] = '2'; },
         "PUTENV2", 0},
        {"that text cut short in place", [] { putText[std::strlen(putText) - 2] = '\0'; }, "PUTEN",
         0},
        {"clearenv, then the variables set anew",
         [this] {
             clearenv();
             setenv("TARVO_SITE_CONFIG", path_.c_str(), 1);
             setenv("TARVO_NODENAME", "CLEARED", 1);
         },
         "CLEARED", 0},
        {"environ assigned an array of the program's own", [] { environ = ownArray; }, "OWN", 0},
        {"an entry of that array replaced by another variable of the same name before it",
         [] { ownArray[1] = firstEntry; }, "FIRST", 0},
        {"TZ given by putenv", [] { putenv(zoneText); }, nullptr, 3},
        {"TZ's text changed in place", [] { zoneText[std::strlen(zoneText) - 1] = '5'; }, nullptr,
         5},
    };
    {
        SettingsScope first;  // the check that the rows' records compare with
    }
    const uint64_t walks = OsEnvironmentWalks();
    {
        SettingsScope record;
        EXPECT_STREQ("FILENODE", ConfigTableGet("NODENAME"));
    }
    EXPECT_EQ(walks, OsEnvironmentWalks()) << "nothing changed: nothing walked";
    for (const Change& change : changes) {
        change.make();
        if (change.node != nullptr) {
            SettingsScope record;
            const char* value = ConfigTableGet("NODENAME");
            ASSERT_NE(nullptr, value) << change.what;
            EXPECT_STREQ(change.node, value) << change.what;
        } else {
            EXPECT_EQ(change.hoursAhead, LocalHoursAheadInARecord()) << change.what;
        }
        const uint64_t before = OsEnvironmentWalks();
        {
            SettingsScope next;
            ConfigTableGet("NODENAME");
        }
        EXPECT_EQ(before, OsEnvironmentWalks())
            << change.what << ": the record after walks nothing";
    }
    environ = nullptr;  // the own array is not clearenv's to free
}
#endif

}  // namespace
