// The floors that the throughput driver measures beside the library, made with the system's own
// calls: what any logger of the same shape pays on this system. Each backend makes them in its
// own shape (bench/posix, bench/win32); a floor that has no meaning or no means on a system is
// not measured there, and says why.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

enum class Floor {
    kKeptOpen,       // (a) one write per record on a file kept open for appending
    kLockOpenClose,  // (b) per record: a machine-wide lock, open for appending, write, close
    kSpdlog,         // (c) spdlog's daily file sink, flushed after every record
    kOwnCalls,       // (d) the system calls of the library's usual record, made straight: a
                     //     look at a change watch, one write on a file kept open
};

// Where a floor's writers write, in one alarm directory.
struct FloorPaths {
    std::string alarmDir;
    std::string floorFile;   // (a), (b) and (d) append to it
    std::string lockName;    // (b)'s machine-wide lock (FloorLockName)
    std::string spdlogBase;  // (c): the sink makes <base>_YYYY-MM-DD.txt
};

// The floor's name in the report.
const char* FloorName(Floor floor);

// Null when the floor is measured on this system; else why it is not.
const char* FloorNotMeasured(Floor floor);

// The name of the machine-wide lock of the floors of one alarm directory of a driver's run: a
// lock file under root on POSIX, a mutex's name on Win32.
std::string FloorLockName(const std::string& root, int files, int driverPid);

// Makes what the floors' writers open besides the floor file: false on failure.
bool PrepareFloors(const FloorPaths& paths);

// The files that the records of so many writers of the floor land in: the floor file for all
// of them, or one file each where the system does not append from several at once.
std::vector<std::string> FloorFilesOf(Floor floor, const FloorPaths& paths, int writers);

// What one writer process keeps open for a floor.
struct FloorWriter;

// Opens what writer index (0 to n - 1) writes a floor with, before the clock starts; null on
// failure.
FloorWriter* OpenFloorWriter(Floor floor, const FloorPaths& paths, int index);
// One record: false when it did not go out whole.
bool WriteFloorRecord(FloorWriter* writer, const char* text, size_t length);
void CloseFloorWriter(FloorWriter* writer);

// Opens the file for appending, writes text and closes it: (b) without its lock.
bool AppendOnce(const std::string& path, const char* text, size_t length);

// The name of the driver's own machine-wide mutex, made the way the library makes its own: the
// same kind of object under a name of the driver's, so that a run neither waits for nor delays
// the installation's processes.
std::string BenchMutexName(int driverPid);
// Removes what the mutex leaves behind once no process holds it (POSIX: its shared memory).
void RemoveBenchMutex(const std::string& name);

// One call to the system that a trace of the process shows with the name given, and that does
// nothing else: the marks between which a trace's requests are counted (Win32: an open of a
// named event that does not exist, which wine's +server trace shows as open_event with the
// name; POSIX: an access of a path that does not exist, which strace shows).
void TraceMark(const std::string& name);

}  // namespace bench
