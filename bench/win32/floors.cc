// The floors on Win32: a named mutex taken and released as the library takes its own
// (WaitForSingleObject, ReleaseMutex), CreateFileA for appending (FILE_APPEND_DATA: every write
// at the end, as O_APPEND), WriteFile and CloseHandle.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/floors.h"

namespace bench {

namespace {

// The rights that the library asks for when it opens its mutex.
constexpr DWORD kMutexUseRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

HANDLE OpenForAppend(const std::string& path, DWORD disposition = OPEN_EXISTING) {
    return CreateFileA(path.c_str(), FILE_APPEND_DATA,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteWhole(HANDLE file, const char* text, size_t length) {
    DWORD written = 0;
    return WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr) &&
           written == length;
}

void CloseIfOpen(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
}

}  // namespace

struct FloorWriter {
    Floor floor = Floor::kKeptOpen;
    std::string floorFile;
    HANDLE file = INVALID_HANDLE_VALUE;  // (a): the floor file kept open
    HANDLE mutex = nullptr;              // (b)
};

const char* FloorName(Floor floor) {
    switch (floor) {
        case Floor::kKeptOpen:
            return "(a) WriteFile, handle kept open";
        case Floor::kLockOpenClose:
            return "(b) named mutex + CreateFile, WriteFile, CloseHandle";
        case Floor::kSpdlog:
            return "(c) spdlog daily file sink";
        case Floor::kOwnCalls:
            return "(d) the usual record's system calls";
    }
    return "?";
}

const char* FloorNotMeasured(Floor floor) {
    switch (floor) {
        case Floor::kSpdlog:
            return "not built: there is no spdlog for mingw-w64 to build it with";
        case Floor::kOwnCalls:
            // (d) is the record that the change watch lets the caches answer; here the watch
            // tells nothing, and the library's own row is the record that opens the stamp and
            // the day's file every time.
            return "none here: the change watch tells nothing on Win32, so every record opens "
                   "the stamp and the day's file";
        default:
            return nullptr;
    }
}

std::string FloorLockName(const std::string&, int files, int driverPid) {
    return "Global\\TarvoBench." + std::to_string(driverPid) + ".FloorLock" + std::to_string(files);
}

bool PrepareFloors(const FloorPaths&) {
    return true;  // a writer makes the floor's mutex if it is the first to open it
}

// Wine appends to a handle opened for FILE_APPEND_DATA at the size that it reads before the
// write, so two processes that append at once write at the same place and one record is lost
// (Windows appends atomically). Each writer of (a), which takes no lock, has a file of its own.
std::string KeptOpenFile(const FloorPaths& paths, int index) {
    return paths.floorFile + "." + std::to_string(index);
}

std::vector<std::string> FloorFilesOf(Floor floor, const FloorPaths& paths, int writers) {
    if (floor != Floor::kKeptOpen) {
        return {paths.floorFile};
    }
    std::vector<std::string> files;
    for (int i = 0; i < writers; ++i) {
        files.push_back(KeptOpenFile(paths, i));
    }
    return files;
}

FloorWriter* OpenFloorWriter(Floor floor, const FloorPaths& paths, int index) {
    auto writer = std::make_unique<FloorWriter>();
    writer->floor = floor;
    writer->floorFile = paths.floorFile;
    bool ok = false;
    switch (floor) {
        case Floor::kKeptOpen:
            writer->file = OpenForAppend(KeptOpenFile(paths, index), OPEN_ALWAYS);
            ok = writer->file != INVALID_HANDLE_VALUE;
            break;
        case Floor::kLockOpenClose:
            writer->mutex = CreateMutexExA(nullptr, paths.lockName.c_str(), 0, kMutexUseRights);
            ok = writer->mutex != nullptr;
            break;
        case Floor::kSpdlog:
        case Floor::kOwnCalls:
            break;  // not measured here
    }
    if (!ok) {
        CloseFloorWriter(writer.release());
        return nullptr;
    }
    return writer.release();
}

bool WriteFloorRecord(FloorWriter* writer, const char* text, size_t length) {
    if (writer == nullptr) {
        return false;
    }
    switch (writer->floor) {
        case Floor::kKeptOpen:
            return WriteWhole(writer->file, text, length);
        case Floor::kLockOpenClose: {
            DWORD waited = WaitForSingleObject(writer->mutex, INFINITE);
            if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
                return false;
            }
            HANDLE file = OpenForAppend(writer->floorFile);
            bool ok = file != INVALID_HANDLE_VALUE && WriteWhole(file, text, length);
            CloseIfOpen(file);
            ReleaseMutex(writer->mutex);
            return ok;
        }
        case Floor::kSpdlog:
        case Floor::kOwnCalls:
            break;
    }
    return false;
}

void CloseFloorWriter(FloorWriter* writer) {
    if (writer == nullptr) {
        return;
    }
    CloseIfOpen(writer->file);
    CloseIfOpen(writer->mutex);
    delete writer;
}

bool AppendOnce(const std::string& path, const char* text, size_t length) {
    HANDLE file = OpenForAppend(path);
    bool ok = file != INVALID_HANDLE_VALUE && WriteWhole(file, text, length);
    CloseIfOpen(file);
    return ok;
}

std::string BenchMutexName(int driverPid) {
    return "Global\\TarvoBench." + std::to_string(driverPid) + ".EvntLogSem";
}

void RemoveBenchMutex(const std::string&) {
    // A named mutex goes with the last handle on it.
}

void TraceMark(const std::string& name) {
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, ("TarvoBenchMark." + name).c_str());
    CloseIfOpen(event);
}

}  // namespace bench
