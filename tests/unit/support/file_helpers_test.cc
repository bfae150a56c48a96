// The file helpers on real files: the stream helpers' results and flushing, the raw open
// flags with their access, disposition and position, the share modes, seeking, exact and
// counted transfers, the record reader and the cycle state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "support/file_helpers.h"
#include "tests/support/failing_stream.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

class FileHelpersTest : public ::testing::Test {
  protected:
    std::string Path(const char* name) const { return dir_.File(name); }

    testutil::TempDir dir_;
};

// ---- Streams -----------------------------------------------------------------------------

TEST_F(FileHelpersTest, WriteStreamWritesNothingForNoItems) {
    std::string path = Path("none.bin");
    struct Case {
        int32_t size;
        int32_t count;
    };
    for (const Case& c : {Case{0, 4}, Case{4, 0}, Case{-1, 4}, Case{4, -1}, Case{0, 0}}) {
        std::FILE* stream = OpenStream(path.c_str(), "wb");
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(0, WriteStream("abcdefgh", c.size, c.count, stream)) << c.size << "x" << c.count;
        EXPECT_EQ(0, CloseStream(stream));
        EXPECT_EQ("", testutil::ReadFile(path)) << c.size << "x" << c.count;
    }
}

TEST_F(FileHelpersTest, WriteStreamFlushesWhatItWrote) {
    std::string path = Path("items.bin");
    std::FILE* stream = OpenStream(path.c_str(), "wb");
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(3, WriteStream("abcdef", 2, 3, stream));
    // Read back before the close: the items reached the file.
    EXPECT_EQ("abcdef", testutil::ReadFile(path));
    EXPECT_EQ(0, CloseStream(stream));
}

TEST_F(FileHelpersTest, WriteStreamReportsAFailedFlush) {
    std::FILE* stream = testutil::OpenStreamThatCannotFlush();
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(-1, WriteStream("abcdef", 2, 3, stream));
    std::fclose(stream);
}

// A short write gives the number of items written, not the -1 of a failed flush.
TEST_F(FileHelpersTest, WriteStreamReportsAShortWrite) {
    std::string path = Path("readonly.bin");
    testutil::WriteFile(path, "content");
    std::FILE* stream = OpenStream(path.c_str(), "rb");
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(0, WriteStream("abcdef", 2, 3, stream));
    CloseStream(stream);  // the Windows runtime reports the failed write again here
    EXPECT_EQ("content", testutil::ReadFile(path));
}

TEST_F(FileHelpersTest, ReadStreamCountsWholeItems) {
    std::string path = Path("ten.bin");
    testutil::WriteFile(path, "0123456789");
    std::FILE* stream = OpenStream(path.c_str(), "rb");
    ASSERT_NE(nullptr, stream);
    char buffer[20] = {};
    EXPECT_EQ(2u, ReadStream(buffer, 4, 5, stream));
    EXPECT_EQ(0, std::memcmp("01234567", buffer, 8));
    EXPECT_EQ(0, CloseStream(stream));
    EXPECT_EQ(nullptr, OpenStream(Path("missing.bin").c_str(), "rb"));
}

// ---- Raw files -----------------------------------------------------------------------------

struct OpenCase {
    uint32_t flags;
    bool exists;  // the file exists before the open, with "hello"
    bool opens;
    const char* content;  // after the open
    uint32_t position;    // after the open
    bool reads;
    bool writes;
};

TEST_F(FileHelpersTest, OpenFlags) {
    const OpenCase cases[] = {
        {0x0000, false, false, nullptr, 0, false, false},
        {0x0000, true, true, "hello", 0, true, false},
        {0x0001, true, true, "hello", 0, false, true},
        {0x0002, true, true, "hello", 0, true, true},
        {0x0003, true, true, "hello", 0, false, true},  // write only wins
        {0x0001, false, false, nullptr, 0, false, false},
        {0x0100, true, true, "", 0, true, true},  // emptied, read and write
        {0x0100, false, true, "", 0, true, true},
        {0x0101, true, true, "", 0, true, true},  // create adds read and write
        {0x0108, true, true, "hello", 5, true, true},
        {0x0108, false, true, "", 0, true, true},
        {0x0008, true, true, "hello", 5, true, false},  // read only, at the end
        {0x0008, false, false, nullptr, 0, false, false},
        {0x0009, true, true, "hello", 5, false, true},
        {0x7A00, true, true, "hello", 0, true, false},  // other bits are ignored
    };
    for (const OpenCase& c : cases) {
        std::string path = Path("open.bin");
        std::remove(path.c_str());
        if (c.exists) {
            testutil::WriteFile(path, "hello");
        }
        OsRawFile handle = OpenRawFile(path.c_str(), c.flags);
        SCOPED_TRACE(testing::Message()
                     << std::hex << "flags 0x" << c.flags << (c.exists ? " existing" : " missing"));
        if (!c.opens) {
            EXPECT_EQ(-1, handle);
            EXPECT_FALSE(testutil::FileExists(path));
            continue;
        }
        ASSERT_NE(-1, handle);
        EXPECT_EQ(c.position, SeekRawFile(handle, 0, 1));
        EXPECT_EQ(c.content, testutil::ReadFile(path));
        // Write first, so that an emptied file has a byte to read back.
        SeekRawFile(handle, 0, 0);
        EXPECT_EQ(c.writes, WriteRawFile(handle, "J", 1) == 0);
        char byte = 0;
        SeekRawFile(handle, 0, 0);
        EXPECT_EQ(c.reads, ReadRawFile(handle, &byte, 1) == 0);
        EXPECT_EQ(0, CloseRawFile(handle));
    }
}

// Once open, appending moves the position once: later writes go where the position then is.
TEST_F(FileHelpersTest, AppendMovesThePositionOnce) {
    std::string path = Path("append.bin");
    testutil::WriteFile(path, "hello");
    OsRawFile handle = OpenRawFile(path.c_str(), 0x0108);
    ASSERT_NE(-1, handle);
    EXPECT_EQ(0, WriteRawFile(handle, "!", 1));
    EXPECT_EQ(0u, SeekRawFile(handle, 0, 0));
    EXPECT_EQ(0, WriteRawFile(handle, "J", 1));
    EXPECT_EQ(0, CloseRawFile(handle));
    EXPECT_EQ("Jello!", testutil::ReadFile(path));
}

// Whether a second open of a file that one handle holds succeeds. POSIX has no share modes.
TEST_F(FileHelpersTest, ShareModes) {
    const bool shareModes = OsNativePathStyle() == PathStyle::kWindows;
    struct Case {
        uint32_t share;
        bool secondReader;  // with the first handle open for reading and writing
        bool secondWriter;
    };
    const Case cases[] = {
        {0x00, false, false}, {0x10, false, true}, {0x20, true, true},
        {0x30, true, true},   {0x40, true, true},  {0x0F, false, false},
    };
    std::string path = Path("shared.bin");
    testutil::WriteFile(path, "hello");
    for (const Case& c : cases) {
        OsRawFile first = OpenRawFileShared(path.c_str(), 0x0002, c.share);
        ASSERT_NE(-1, first) << c.share;
        OsRawFile reader = OpenRawFile(path.c_str(), 0x0000);
        OsRawFile writer = OpenRawFile(path.c_str(), 0x0001);
        EXPECT_EQ(shareModes ? c.secondReader : true, reader != -1) << std::hex << c.share;
        EXPECT_EQ(shareModes ? c.secondWriter : true, writer != -1) << std::hex << c.share;
        for (OsRawFile handle : {reader, writer}) {
            if (handle != -1) {
                CloseRawFile(handle);
            }
        }
        CloseRawFile(first);
    }
}

TEST_F(FileHelpersTest, SeekOrigins) {
    std::string path = Path("seek.bin");
    testutil::WriteFile(path, "0123456789");
    OsRawFile handle = OpenRawFile(path.c_str(), 0);
    ASSERT_NE(-1, handle);
    struct Case {
        int32_t distance;
        int origin;
        uint32_t position;
    };
    const Case steps[] = {
        {3, 0, 3},           {2, 1, 5},
        {-1, 2, 9},          {2, 7, 2},  // 7 counts from the start
        {4, -1, 4},          {-3, 1, 1},
        {-2, 0, 0xFFFFFFFF}, {0, 1, 1},  // a failed seek stays put
        {20, 0, 20},         {-30, 2, 0xFFFFFFFF},
    };
    for (const Case& s : steps) {
        EXPECT_EQ(s.position, SeekRawFile(handle, s.distance, s.origin))
            << s.distance << " from " << s.origin;
    }
    EXPECT_EQ(0, CloseRawFile(handle));
}

TEST_F(FileHelpersTest, ExactTransfers) {
    std::string path = Path("exact.bin");
    testutil::WriteFile(path, "0123456789");
    OsRawFile handle = OpenRawFile(path.c_str(), 0x0002);
    ASSERT_NE(-1, handle);
    char buffer[8] = {};
    EXPECT_EQ(0, ReadRawFile(handle, buffer, 6));
    EXPECT_EQ(0, std::memcmp("012345", buffer, 6));
    EXPECT_EQ(-1, ReadRawFile(handle, buffer, 6)) << "only 4 bytes are left";
    EXPECT_EQ(0, std::memcmp("6789", buffer, 4)) << "though they arrived";
    EXPECT_EQ(-1, ReadRawFile(handle, buffer, 1)) << "at the end";
    EXPECT_EQ(0, WriteRawFile(handle, "ab", 2));
    EXPECT_EQ(0, CloseRawFile(handle));
    EXPECT_EQ("0123456789ab", testutil::ReadFile(path));
    EXPECT_EQ(-1, ReadRawFile(-1, buffer, 1));
    EXPECT_EQ(-1, WriteRawFile(-1, "a", 1));
    EXPECT_EQ(-1, CloseRawFile(-1));
}

// The counted transfers go to offset 0 and leave the position behind what they moved.
TEST_F(FileHelpersTest, CountedTransfers) {
    std::string path = Path("count.bin");
    testutil::WriteFile(path, "abcdef");
    OsRawFile handle = OpenRawFile(path.c_str(), 0x0002);
    ASSERT_NE(-1, handle);
    char buffer[16] = {};
    EXPECT_EQ(4u, SeekRawFile(handle, 4, 0));
    EXPECT_EQ(3, ReadRawFileCount(handle, buffer, 3));
    EXPECT_EQ(0, std::memcmp("abc", buffer, 3));
    EXPECT_EQ(3u, SeekRawFile(handle, 0, 1));
    EXPECT_EQ(6, ReadRawFileCount(handle, buffer, 16)) << "as many as there are";
    EXPECT_EQ(6u, SeekRawFile(handle, 0, 1));

    EXPECT_EQ(2, WriteRawFileCount(handle, "XY", 2));
    EXPECT_EQ(2u, SeekRawFile(handle, 0, 1));
    EXPECT_EQ(0, CloseRawFile(handle));
    EXPECT_EQ("XYcdef", testutil::ReadFile(path));

    // An empty file has nothing at offset 0; a reader cannot write.
    std::string empty = Path("empty.bin");
    testutil::WriteFile(empty, "");
    handle = OpenRawFile(empty.c_str(), 0);
    ASSERT_NE(-1, handle);
    EXPECT_EQ(-1, ReadRawFileCount(handle, buffer, 4));
    EXPECT_EQ(-1, WriteRawFileCount(handle, "XY", 2));
    EXPECT_EQ(0, CloseRawFile(handle));
    EXPECT_EQ(-1, ReadRawFileCount(-1, buffer, 4));
}

// ---- Record files ---------------------------------------------------------------------------

// A record file: a 4-byte header, then 6-byte records whose byte 4 is the flag.
std::string RecordFile(const std::string& flags) {
    std::string content = "HEAD";
    for (char flag : flags) {
        // The other bytes are never looked at: nonzero in every record.
        content += std::string("\x11\x22\x33\x44", 4) + flag + "\x55";
    }
    return content;
}

class RecordFlagTest : public FileHelpersTest {
  protected:
    ~RecordFlagTest() override {
        for (int slot = 0; slot < kRecordFileSlots; ++slot) {
            CloseRecordFile(slot);
        }
    }
};

TEST_F(RecordFlagTest, FlagsOfRecords) {
    std::string path = Path("records.dat");
    testutil::WriteFile(path, RecordFile(std::string("\x01\x00\xff\x00\x07", 5)));
    ASSERT_EQ(0, OpenRecordFile(3, path.c_str(), 10, 14));
    struct Case {
        int32_t slot;
        int16_t n;
        int flag;
        uint32_t position;  // after the call; 0: not looked at
    };
    const Case cases[] = {
        {3, 10, 1, 10},  // the 6 bytes at offset 4
        {3, 11, 0, 16}, {3, 12, 1, 22},    {3, 13, 0, 28},     {3, 14, 1, 34}, {3, 9, 0, 0},
        {3, 15, 0, 0},  {3, -32768, 0, 0}, {3, 32767, 0, 0},   {20, 10, 0, 0}, {-1, 10, 0, 0},
        {4, 10, 0, 0},  {19, 10, 0, 0},    {100000, 10, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.flag, TestRecordFlag(c.slot, c.n)) << "slot " << c.slot << " record " << c.n;
        if (c.position != 0) {
            EXPECT_EQ(c.position, SeekRawFile(recordFiles.slots[3].handle, 0, 1)) << c.n;
        }
    }
}

TEST_F(RecordFlagTest, SignedRecordNumbers) {
    std::string path = Path("signed.dat");
    testutil::WriteFile(path, RecordFile(std::string("\x00\x00\x00\x09\x00\x00", 6)));
    ASSERT_EQ(0, OpenRecordFile(0, path.c_str(), -3, 2));
    EXPECT_EQ(0, TestRecordFlag(0, -3));
    EXPECT_EQ(1, TestRecordFlag(0, 0));
    EXPECT_EQ(0, TestRecordFlag(0, 2));
    EXPECT_EQ(0, TestRecordFlag(0, -4));
    EXPECT_EQ(0, TestRecordFlag(0, 3));
}

// Records that the range names but the file does not hold whole read as unset.
TEST_F(RecordFlagTest, RecordsBeyondTheFile) {
    std::string path = Path("short.dat");
    std::string content =
        RecordFile(std::string("\x01\x01", 2)) + std::string("\x11\x22\x33\x44\x01", 5);
    testutil::WriteFile(path, content);
    ASSERT_EQ(0, OpenRecordFile(19, path.c_str(), -32768, 32767));
    EXPECT_EQ(1, TestRecordFlag(19, -32768));
    EXPECT_EQ(1, TestRecordFlag(19, -32767));
    EXPECT_EQ(0, TestRecordFlag(19, -32766)) << "a record of 5 bytes";
    EXPECT_EQ(0, TestRecordFlag(19, 32767));
}

TEST_F(RecordFlagTest, RegisteringSlots) {
    std::string path = Path("reg.dat");
    testutil::WriteFile(path, RecordFile("\x01"));
    EXPECT_EQ(0, recordFiles.slots[5].inUse) << "no slot is in use from load on";
    EXPECT_EQ(-1, OpenRecordFile(20, path.c_str(), 0, 0));
    EXPECT_EQ(-1, OpenRecordFile(-1, path.c_str(), 0, 0));
    EXPECT_EQ(-1, OpenRecordFile(5, Path("missing.dat").c_str(), 0, 0));
    EXPECT_EQ(-1, OpenRecordFile(5, path.c_str(), 1, 0));
    EXPECT_EQ(0, OpenRecordFile(5, path.c_str(), 0, 0));
    EXPECT_EQ(-1, OpenRecordFile(5, path.c_str(), 0, 0)) << "in use";
    EXPECT_EQ(1, TestRecordFlag(5, 0));
    EXPECT_EQ(0, CloseRecordFile(5));
    EXPECT_EQ(-1, CloseRecordFile(5));
    EXPECT_EQ(0, TestRecordFlag(5, 0)) << "no longer in use";
}

TEST(NextCycleState, Steps) {
    int16_t state = 0;
    std::vector<int16_t> seen;
    for (int i = 0; i < 6; ++i) {
        NextCycleState(&state);
        seen.push_back(state);
    }
    EXPECT_EQ((std::vector<int16_t>{1, 2, 4, 1, 2, 4}), seen);
    for (int16_t start : {3, 4, -1, 8, 32767}) {
        state = start;
        NextCycleState(&state);
        EXPECT_EQ(1, state) << start;
    }
}

}  // namespace
