// The process primitives beneath the site configuration: environment variables, the
// executable's path, file stamps and the default site file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "os/os.h"
#include "services/services.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

using testutil::ScopedEnv;

// The result is the length of the whole value, whatever fits, and -1 for a variable that is not
// set. At most size - 1 characters are copied, then a zero: ten characters need a size of 11, and
// a size of 10 gives "abcdefghi" while still returning 10. A caller sees truncation by a length
// not below its size.
TEST(OsEnvironment, ValuesAreCopiedBoundedWithTheirFullLength) {
    const std::string name = testutil::UniqueName("TARVO_TEST_ENV_");
    const std::string longValue(3000, 'v');  // longer than any buffer the primitive keeps
    struct Case {
        const char* value;  // null: not set
        size_t size;
        int length;
        std::string copied;
    } cases[] = {
        {"abcdefghij", 64, 10, "abcdefghij"},
        {"abcdefghij", 11, 10, "abcdefghij"},
        {"abcdefghij", 10, 10, "abcdefghi"},
        {"abcdefghij", 5, 10, "abcd"},
        {"abcdefghij", 1, 10, ""},
        {"", 64, 0, ""},  // set and empty is not the same as not set
        {nullptr, 64, -1, "untouched"},
        {longValue.c_str(), 4096, 3000, longValue},
        {longValue.c_str(), 100, 3000, longValue.substr(0, 99)},
    };
    for (const Case& c : cases) {
        ScopedEnv variable(name.c_str(), c.value);
        char buffer[4096];
        // Text from before the call makes the empty value's row meaningful: the call must write
        // the terminating zero even when there is nothing to copy.
        std::strcpy(buffer, "untouched");
        int length = OsGetEnv(name.c_str(), buffer, c.size);
        // Cut to 12 characters so that the value of 3000 does not flood a failure message.
        std::string what = std::string(c.value == nullptr ? "unset" : c.value).substr(0, 12) +
                           " in " + std::to_string(c.size);
        EXPECT_EQ(c.length, length) << what;
        if (c.value != nullptr) {
            EXPECT_EQ(c.copied, std::string(buffer)) << what;
        }
    }
    EXPECT_EQ(0, OsSetEnv(name.c_str(), "set"));
    // A null buffer with size 0 is allowed, so a caller can ask for the length first.
    EXPECT_EQ(3, OsGetEnv(name.c_str(), nullptr, 0)) << "the length alone";
    EXPECT_EQ(0, OsSetEnv(name.c_str(), nullptr));
    char buffer[16];
    EXPECT_EQ(-1, OsGetEnv(name.c_str(), buffer, sizeof buffer)) << "removed";
}

// Unlike OsGetEnv, this returns the number of characters copied, not the full length: a buffer of
// 6 yields 5 and a size of 0 yields 0.
TEST(OsEnvironment, ModuleFileNameIsTheProgramsPathTruncatedToFit) {
    char full[1024];
    uint32_t length = OsGetModuleFileName(full, sizeof full);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::strlen(full), length);
    std::string path(full);
    // Holds only while the test program's path contains "unit_tests"; renaming the binary breaks
    // it.
    EXPECT_NE(std::string::npos, path.find("unit_tests")) << path;
    EXPECT_TRUE(testutil::FileExists(path)) << path;

    char small[6];
    // The filling holds no zero, so the end of the string must come from the call.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(5u, OsGetModuleFileName(small, sizeof small));
    EXPECT_EQ(path.substr(0, 5), std::string(small));
    EXPECT_EQ(0u, OsGetModuleFileName(small, 0));
}

TEST(OsEnvironment, FileStampNoticesEveryChange) {
    testutil::TempDir dir;
    std::string path = dir.File("stamped.txt");
    EXPECT_EQ(0, OsStatFile(path.c_str()).exists);
    EXPECT_EQ(0, OsStatFile(nullptr).exists);

    testutil::WriteFile(path, "abc");
    OsFileStamp first = OsStatFile(path.c_str());
    ASSERT_EQ(1, first.exists);
    EXPECT_EQ(3u, first.size);
    // The modification time is on the wall clock's scale: nanoseconds since 1970.
    const int64_t day = 86400LL * 1000000000LL;
    EXPECT_LT(first.modifiedNs, OsWallClockNs() + day);
    EXPECT_GT(first.modifiedNs, OsWallClockNs() - day);

    testutil::WriteFile(path, "abcdef");
    OsFileStamp second = OsStatFile(path.c_str());
    EXPECT_EQ(6u, second.size);
    if (OsNativePathStyle() == PathStyle::kPosix) {
        // On Win32 the identity is the creation time, which wine takes from the change time.
        EXPECT_EQ(first.identity, second.identity) << "the same file, rewritten";
    }

    std::string other = dir.File("other.txt");
    testutil::WriteFile(other, "abcdef");
    EXPECT_NE(first.identity, OsStatFile(other.c_str()).identity) << "another file";
    EXPECT_EQ(1, OsStatFile(dir.path().c_str()).exists) << "a directory can be examined too";

    // Made read-only: Win32 shows it in the attributes alone, POSIX in the change time.
    const OsFileStamp writable = OsStatFile(other.c_str());
    std::filesystem::permissions(other, std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    const OsFileStamp readOnly = OsStatFile(other.c_str());
    std::filesystem::permissions(other, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    EXPECT_TRUE(readOnly.attributes != writable.attributes ||
                readOnly.changedNs != writable.changedNs)
        << "a change of the file's rights";
}

// Where the system says that an append stream holds its file's name, nobody can remove the file
// or rename it away while the stream is open; where it does not, both succeed.
TEST(OsEnvironment, AppendStreamHoldsItsNameExactlyWhereTheSystemSaysSo) {
    testutil::TempDir dir;
    const std::string path = dir.File("240305.EVT");
    const bool holds = OsAppendStreamHoldsItsName() != 0;
    std::FILE* stream = OsOpenAppendStream(path.c_str());
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(!holds, std::rename(path.c_str(), dir.File("moved").c_str()) == 0);
    const std::string now = holds ? path : dir.File("moved");
    EXPECT_EQ(!holds, std::remove(now.c_str()) == 0);
    EXPECT_EQ(holds, OsFileExists(path.c_str()) != 0);
    std::fclose(stream);
}

TEST(OsEnvironment, DefaultSiteFile) {
    std::string path = SiteConfigDefaultPath();
    if (OsNativePathStyle() == PathStyle::kPosix) {
        EXPECT_EQ("/etc/tarvo/site.conf", path);
        return;
    }
    char programData[1024];
    int length = OsGetEnv("ProgramData", programData, sizeof programData);
    // Both an unset variable (-1) and an empty one (0) lead to the fixed directory.
    std::string directory = length > 0 ? programData : "C:\\ProgramData";
    EXPECT_EQ(directory + "\\Tarvo\\site.conf", path);
    EXPECT_EQ(SiteConfigDefaultPath(), SiteConfigDefaultPath()) << "one text for the process";
}

}  // namespace
