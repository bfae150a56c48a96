#include "support/file_helpers.h"

#include <cstring>

namespace tarvo {

constinit RecordFileState recordFiles;

std::FILE* OpenStream(const char* name, const char* mode) {
    std::FILE* stream = nullptr;
    if (name != nullptr && mode != nullptr) {
        stream = std::fopen(name, mode);
    }
    return stream;
}

int CloseStream(std::FILE* stream) {
    return std::fclose(stream) == 0 ? 0 : -1;
}

size_t ReadStream(void* buffer, size_t itemSize, size_t itemCount, std::FILE* stream) {
    return std::fread(buffer, itemSize, itemCount, stream);
}

// A short write returns the items written without flushing. After a full write the stream is
// flushed, so -1 means the items were accepted but the flush failed.
int32_t WriteStream(const void* data, int32_t itemSize, int32_t itemCount, std::FILE* stream) {
    if (itemSize <= 0 || itemCount <= 0) {
        return 0;
    }
    size_t written =
        std::fwrite(data, static_cast<size_t>(itemSize), static_cast<size_t>(itemCount), stream);
    if (written < static_cast<size_t>(itemCount)) {
        return static_cast<int32_t>(written);
    }
    if (std::fflush(stream) != 0) {
        return -1;
    }
    return static_cast<int32_t>(written);
}

OsRawFile OpenRawFile(const char* name, uint32_t flags) {
    return OpenRawFileShared(name, flags, kRawShareAll);
}

OsRawFile OpenRawFileShared(const char* name, uint32_t flags, uint32_t share) {
    uint32_t access;
    // Write-only wins when both access flags are set; with neither, the file is opened for
    // reading.
    if (flags & kRawWriteOnly) {
        access = kOsRawWriteData;
    } else if (flags & kRawReadWrite) {
        access = kOsRawReadData | kOsRawWriteData;
    } else {
        access = kOsRawReadData;
    }
    uint32_t disposition = kOsRawOpenExisting;
    // Creating widens the access to read and write, whatever was asked for. With kRawAppend an
    // existing file is kept, without it a new one replaces it.
    if (flags & kRawCreate) {
        access |= kOsRawReadData | kOsRawWriteData;
        disposition = (flags & kRawAppend) ? kOsRawOpenAlways : kOsRawCreateAlways;
    }
    uint32_t shareMode = 0;
    if (share & kRawShareReaders) {
        shareMode |= kOsRawShareRead;
    }
    if (share & (kRawShareWriters | kRawShareReaders)) {
        shareMode |= kOsRawShareWrite;
    }
    if (share & kRawShareAll) {
        shareMode |= kOsRawShareRead | kOsRawShareWrite;
    }
    OsRawFile handle = OsRawOpen(name, access, shareMode, disposition);
    if (handle == kOsRawNone) {
        return kOsRawNone;
    }
    // The position is moved once, at opening; a later seek can move writes away from there.
    if (flags & kRawAppend) {
        SeekRawFile(handle, 0, 2);
    }
    return handle;
}

uint32_t SeekRawFile(OsRawFile handle, int32_t distance, int origin) {
    if (origin != 1 && origin != 2) {
        origin = 0;
    }
    return OsRawSeek(handle, distance, origin);
}

int CloseRawFile(OsRawFile handle) {
    return OsRawClose(handle) != 0 ? 0 : -1;
}

// A short transfer counts as failure here, whereas ReadRawFileCount returns the shorter count.
int ReadRawFile(OsRawFile handle, void* buffer, uint32_t count) {
    uint32_t transferred = 0;
    return OsRawRead(handle, buffer, count, &transferred) != 0 && transferred == count ? 0 : -1;
}

int WriteRawFile(OsRawFile handle, const void* data, uint32_t count) {
    uint32_t transferred = 0;
    return OsRawWrite(handle, data, count, &transferred) != 0 && transferred == count ? 0 : -1;
}

namespace {

// The transfer record of the count variants: where in the file the transfer goes. It starts
// zeroed, as an overlapped-operation record does.
struct TransferRecord {
    uint64_t offset;
};

}  // namespace

int32_t ReadRawFileCount(OsRawFile handle, void* buffer, uint32_t count) {
    TransferRecord record{};
    uint32_t transferred = 0;
    if (OsRawReadAt(handle, buffer, count, record.offset, &transferred) == 0) {
        return -1;
    }
    return static_cast<int32_t>(transferred);
}

int32_t WriteRawFileCount(OsRawFile handle, const void* data, uint32_t count) {
    TransferRecord record{};
    uint32_t transferred = 0;
    if (OsRawWriteAt(handle, data, count, record.offset, &transferred) == 0) {
        return -1;
    }
    return static_cast<int32_t>(transferred);
}

int OpenRecordFile(int32_t slot, const char* name, int16_t firstRecord, int16_t lastRecord) {
    if (slot < 0 || slot >= kRecordFileSlots || recordFiles.slots[slot].inUse != 0 ||
        lastRecord < firstRecord) {
        return -1;
    }
    OsRawFile handle = OpenRawFile(name, 0);
    if (handle == kOsRawNone) {
        return -1;
    }
    RecordFileSlot& entry = recordFiles.slots[slot];
    std::memset(entry.reserved, 0, sizeof entry.reserved);
    entry.firstRecord = firstRecord;
    entry.lastRecord = lastRecord;
    entry.handle = handle;
    entry.inUse = 1;
    return 0;
}

int CloseRecordFile(int32_t slot) {
    if (slot < 0 || slot >= kRecordFileSlots || recordFiles.slots[slot].inUse == 0) {
        return -1;
    }
    RecordFileSlot& entry = recordFiles.slots[slot];
    CloseRawFile(entry.handle);
    entry.inUse = 0;
    entry.handle = 0;
    return 0;
}

int TestRecordFlag(int32_t slot, int16_t n) {
    if (slot < 0 || slot > kRecordFileSlots - 1) {
        return 0;
    }
    const RecordFileSlot& entry = recordFiles.slots[slot];
    if (entry.inUse == 0) {
        return 0;
    }
    if (n < entry.firstRecord || n > entry.lastRecord) {
        return 0;
    }
    int32_t offset = (n - entry.firstRecord) * kRecordFileRecordSize + 4;
    if (SeekRawFile(entry.handle, offset, 0) == kRawSeekFailed) {
        return 0;
    }
    if (ReadRawFile(entry.handle, recordFiles.buffer, kRecordFileRecordSize) != 0) {
        return 0;
    }
    return recordFiles.buffer[4] != 0 ? 1 : 0;
}

// Runs 1, 2, 4 and back to 1; any other value, such as 0 or 3, also becomes 1.
void NextCycleState(int16_t* state) {
    if (*state == 1) {
        *state = 2;
    } else if (*state == 2) {
        *state = 4;
    } else {
        *state = 1;
    }
}

}  // namespace tarvo
