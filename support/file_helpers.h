// The support library's file layer: stream helpers over the runtime's stdio, raw file helpers
// over the system's file handles, the indexed record reader and the cycle-state stepper.
//
// The stream and raw helpers keep no state and are reentrant; the record reader shares one
// record buffer and each record file's position, so it is not for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "os/os.h"

namespace tarvo {

// Opens a stream with a stdio mode; null when the open fails.
std::FILE* OpenStream(const char* name, const char* mode);

// Closes a stream: 0, or -1 when the close fails.
int CloseStream(std::FILE* stream);

// fread: the number of whole items read.
size_t ReadStream(void* buffer, size_t itemSize, size_t itemCount, std::FILE* stream);

// Writes the items and flushes the stream. 0 (nothing written, nothing flushed) for an item
// size or count of 0 or less; the number of items written when fewer than asked were written
// (then nothing is flushed); -1 when all were written but the flush failed; otherwise the
// number of items.
int32_t WriteStream(const void* data, int32_t itemSize, int32_t itemCount, std::FILE* stream);

// ---- Raw files ------------------------------------------------------------------------------

// Open flags; other bits are ignored. Neither of the first two means read only.
inline constexpr uint32_t kRawWriteOnly = 0x0001;
inline constexpr uint32_t kRawReadWrite = 0x0002;  // write only wins when both are set
inline constexpr uint32_t kRawAppend = 0x0008;     // once open, the position moves to the end
inline constexpr uint32_t kRawCreate = 0x0100;     // read and write; with append: open or create,
                                                   // without: create or empty
// Share values: bit 0x20 shares reading, any of 0x30 shares writing, 0x40 shares both.
inline constexpr uint32_t kRawShareWriters = 0x10;
inline constexpr uint32_t kRawShareReaders = 0x20;
inline constexpr uint32_t kRawShareAll = 0x40;

inline constexpr uint32_t kRawSeekFailed = 0xFFFFFFFFu;

// Opens a file by the open flags, sharing it with readers and writers: a handle, or -1.
OsRawFile OpenRawFile(const char* name, uint32_t flags);

// The same with the share mode of a share value: a handle, or -1. Without the create flag a
// missing file is not opened.
OsRawFile OpenRawFileShared(const char* name, uint32_t flags, uint32_t share);

// Moves the position by distance from the start (origin 0, and any origin other than 1 and
// 2), the current position (1) or the end (2). The low 32 bits of the new position, or
// 0xFFFFFFFF.
uint32_t SeekRawFile(OsRawFile handle, int32_t distance, int origin);

// 0, or -1 when the close fails.
int CloseRawFile(OsRawFile handle);

// One transfer at the position: 0 when exactly count bytes went, otherwise -1 (also for a
// read that meets the end of the file early).
int ReadRawFile(OsRawFile handle, void* buffer, uint32_t count);
int WriteRawFile(OsRawFile handle, const void* data, uint32_t count);

// One transfer with a transfer record of the helper's own, which starts zeroed: at offset 0
// of the file, leaving the position behind the bytes transferred. The number of bytes
// transferred, or -1.
int32_t ReadRawFileCount(OsRawFile handle, void* buffer, uint32_t count);
int32_t WriteRawFileCount(OsRawFile handle, const void* data, uint32_t count);

// ---- Record files ---------------------------------------------------------------------------
//
// A record file holds a 4-byte header and then 6-byte records, numbered firstRecord to
// lastRecord in ascending order; byte 4 of a record is its flag.

struct RecordFileSlot {
    unsigned char reserved[9];  // read by nothing here
    uint8_t inUse;              // nonzero when the slot holds an open record file
    int16_t firstRecord;        // number of the file's first record
    int16_t lastRecord;         // number of its last record
    OsRawFile handle;           // the open file
};

inline constexpr int kRecordFileSlots = 20;
inline constexpr int kRecordFileRecordSize = 6;

// The record reader's state. Not for concurrent use: no lock guards it.
struct RecordFileState {
    RecordFileSlot slots[kRecordFileSlots] = {};       // from load on no slot is in use
    unsigned char buffer[kRecordFileRecordSize] = {};  // the record that TestRecordFlag read last
};

extern constinit RecordFileState recordFiles;

// Opens a record file for reading into a free slot (0 to 19) with its record range. 0, or -1
// when the slot is out of range or in use, the range is empty or the file cannot be opened.
int OpenRecordFile(int32_t slot, const char* name, int16_t firstRecord, int16_t lastRecord);

// Closes the record file of a slot and frees the slot: 0, or -1 when the slot held none.
int CloseRecordFile(int32_t slot);

// 1 when record n of the slot's record file has its flag set; 0 when not, and for every
// failure (slot out of range or not in use, n outside the file's range, a failed seek or
// read). Leaves the file's position behind the record read.
int TestRecordFlag(int32_t slot, int16_t n);

// Moves the state on: 1 becomes 2, 2 becomes 4, every other value becomes 1.
void NextCycleState(int16_t* state);

}  // namespace tarvo
