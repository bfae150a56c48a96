// The operating-system primitives that the logger's core calls.
//
// One narrow interface, implemented once for POSIX (os/posix) and once for Win32 (os/win32).
// Nothing outside os/ and services/ includes an operating-system header; the installation's
// services (services/services.h) are built on these, never the other way round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "os/thread_safety.h"

namespace tarvo {

// An operating-system object handle: a Win32 HANDLE, or a pointer to the POSIX stand-in.
using OsHandle = void*;

// ---- Local clock --------------------------------------------------------------------------

// The local wall-clock date and time, as GetLocalTime gives it.
struct OsLocalTime {
    int16_t year;          // the full year, for example 2024
    int16_t month;         // 1 to 12
    int16_t weekday;       // 0 = Sunday to 6 = Saturday
    int16_t day;           // 1 to 31
    int16_t hour;          // 0 to 23
    int16_t minute;        // 0 to 59
    int16_t second;        // 0 to 59
    int16_t milliseconds;  // 0 to 999
};

void OsGetLocalTime(OsLocalTime* out);

// ---- Reading the day files back ------------------------------------------------------------

// The names of the entries of a directory (without "." and ".."), in no set order. 0 on
// success; else the system's error code (errno on POSIX, GetLastError on Win32), and names is
// left empty.
uint32_t OsListDirectory(const char* directory, std::vector<std::string>* names);

// The moments of the universal clock (seconds since 1970-01-01 UTC) that a local wall-clock time
// of this machine's time zone stands for: 0 of them (a time skipped when the clocks went
// forward, or no valid date), 1, or 2 (the hour that repeats when they go back), earliest
// first, in utc[0] and utc[1]. Gives the count. Only year, month, day, hour, minute, second are
// read.
int OsLocalTimeToUtc(const OsLocalTime& local, int64_t utc[2]);

// The local wall-clock time of this machine's zone at a moment of the universal clock
// (milliseconds 0). A moment that the system cannot convert gives every field 0.
void OsUtcToLocalTime(int64_t utcSeconds, OsLocalTime* out);

// The abbreviation of this machine's zone at a moment of the universal clock ("EET",
// "EEST"), and in *offsetSeconds the offset east of universal time it has then. False where the
// system names its zones by no abbreviation (Win32 names them in words only) or the moment
// cannot be converted.
bool OsZoneAbbreviation(int64_t utcSeconds, char* name, size_t size, int64_t* offsetSeconds);

// A watch of one directory for a reader that follows a growing file: tells that something in
// the directory may have changed (a file made, grown, renamed or removed). Null when the
// directory cannot be watched (the caller then polls).
OsHandle OsWatchDirectory(const char* directory);
// Waits until the watch tells of a change or timeoutMs passes (-1: no limit). 1 on a change, 0
// on the time-out, -1 on a failure (also once the directory itself went away: the caller then
// polls). Changes told before the call are not lost: a change between two waits makes the next
// one return at once.
int OsWaitForDirectoryChange(OsHandle watch, int timeoutMs);
// Closes the watch; a null handle is ignored.
void OsCloseDirectoryWatch(OsHandle watch);

// ---- The machine-wide named mutex -----------------------------------------------------------
//
// One mutex per machine and name, shared by every process, open to every user of the
// installation and to no other right: any process may take and release it, none may change,
// replace or remove it. It is owned by one thread at a time, so it orders the threads of one
// process as well as the processes of the machine, and when its owner ends without releasing
// it, the next waiter takes it over.

// Creates or opens the mutex, not owned. Null when it cannot be made.
OsHandle OsCreateNamedMutex(const char* name);

// Waits without time-out until the calling thread owns the mutex (also when the previous
// owner ended without releasing it). Returns 0 when owned, -1 on a failure of the wait.
int OsWaitMutex(OsHandle mutex);

// Waits at most timeoutMs milliseconds (0: one try that never waits) until the calling thread
// owns the mutex. 0 when owned, 1 when another owner kept it the whole time, -1 on a failure of
// the wait.
int OsWaitMutexFor(OsHandle mutex, int64_t timeoutMs);

// What the system tells of a mutex that another owner keeps, for a report: the path of its lock
// file (POSIX) or the name it was made with, and where the system tells (/proc/locks) the
// holding process, as "/dev/shm/EvntLogSem (held by process 1234)". Always a NUL-terminated
// text, cut to size.
void OsDescribeMutex(OsHandle mutex, const char* name, char* text, size_t size);

// Whether a record needs the machine-wide mutex at all. On POSIX it does not: a record is one
// write of at most 199 bytes to a descriptor opened with O_APPEND, which the kernel appends whole
// and in one place, and opening the day's file with O_CREAT needs no order either; the mutex
// orders the purge pass and its stamp alone. On Win32 the mutex is the installation's lock of
// the day's file, which other programs take too: every record takes it (for a bounded time).
bool OsRecordNeedsMutex();

// Releases a mutex that the calling thread owns. Nonzero on success, 0 when the calling
// thread does not own it or the handle is null.
int OsReleaseMutex(OsHandle mutex);

// Closes the handle; a null handle is ignored.
void OsCloseMutex(OsHandle mutex);

// ---- A word of memory shared by every process of the machine ------------------------------
//
// Eight bytes under a name, the same memory in every process that opens the name, changed only
// by the sequentially consistent operations below, which ask the system nothing. On Win32 a
// named file mapping with the access list of the installation's objects: every account may read
// and write the word, only the creator, the system and the administrators may manage the object.
// The object lives while a process holds it open. On POSIX no record needs it (a record takes no machine-wide lock): the open gives null.

// A word of the machine, as a process holds it open.
struct OsSharedWord {
    uint64_t* word = nullptr;   // null when missing or refused
    OsHandle object = nullptr;  // what keeps the name for other processes (Win32: the mapping)
};

// Opens the word of the name (made zero by the first process that opens it); its word is null
// when it is missing and cannot be made, or is refused.
OsSharedWord OsOpenSharedWord(const char* name);

// Gives the word back; a null one is ignored. Nothing of this process may use it after.
void OsCloseSharedWord(OsSharedWord word);

// The word as it is now.
uint64_t OsSharedWordLoad(uint64_t* word);

// Sets the word to desired when it is *expected, else gives its value in *expected. True when it
// was set.
bool OsSharedWordCompareExchange(uint64_t* word, uint64_t* expected, uint64_t desired);

// ---- The executable ---------------------------------------------------------------------

// Writes the full path of the host process's executable into buffer (size bytes, NUL
// included, truncated to fit). Returns the number of bytes written without the NUL, or 0
// when the path cannot be had.
uint32_t OsGetModuleFileName(char* buffer, uint32_t size);

// The system's number of this process.
uint32_t OsProcessId();

// ---- Environment ------------------------------------------------------------------------

// Copies the value of an environment variable into buffer (size bytes, NUL included).
// Returns the value's length, or -1 when the variable is not set. A value that does not fit
// is truncated, and its full length is returned.
int OsGetEnv(const char* name, char* buffer, size_t size);

// Sets (value non-null) or removes (value null) an environment variable of this process.
// 0 on success.
int OsSetEnv(const char* name, const char* value);

// One variable that OsVisitEnvironment found: the rest of its name after the prefix (not
// NUL-terminated) and its value.
struct OsEnvironmentEntry {
    const char* rest;
    size_t restLength;
    const char* value;
};

// Hands every variable of the environment whose name begins with prefix to visit, in the
// environment's order, in one walk of the environment (where getenv walks it once for each
// name); visit returns false to end the walk. Names are compared as the system compares them
// (see OsSameEnvName). The entries are valid only during the call. False when the
// environment could not be read (the walk handed nothing).
using OsEnvironmentVisitor = bool (*)(void* context, const OsEnvironmentEntry& entry);
bool OsVisitEnvironment(const char* prefix, OsEnvironmentVisitor visit, void* context);

// A record's reading of the environment, on the calling thread. While a note is open, the first
// whole walk of the environment (OsVisitEnvironment) also notes the variables that the OS layer
// itself reads at every record (on POSIX TZ, the zone of the local time), which it then reads
// from the note until the note ends instead of walking the environment once more for each.
// Notes nest. On Win32 the OS layer reads no variable at a record, and nothing is noted.
void OsEnvironmentNoteBegin();
void OsEnvironmentNoteEnd();

// What one look at the environment found, for a later look that asks whether anything a walk
// of it with the same prefix would find has changed (OsEnvironmentUnchangedSince): made by
// OsMarkEnvironment, kept by the caller under a lock of its own. What it trusts is said at the
// backend's definition; where the system offers nothing cheaper than a walk (Win32), a mark is
// never valid and every look says "changed".
struct OsEnvironmentMark {
    bool valid = false;
    const void* array = nullptr;       // the environment's array of entries, as it was
    std::vector<const char*> entries;  // its entries, the terminating null included
    std::vector<size_t> watched;       // the places of the entries whose texts are kept
    std::vector<std::string> texts;    // those entries' texts, whole
    ptrdiff_t zone = -1;               // the place of the first TZ entry, or -1
};

// Marks the environment as it is now: the entries whose name begins with prefix, and those that
// the OS layer reads itself (the record's note), are kept whole. Taken before the walk that
// reads what it marks, so that a change made after it is seen by the next look.
void OsMarkEnvironment(const char* prefix, OsEnvironmentMark* mark);

// True when the environment is provably as mark found it, so far as the mark trusts (see the
// backend). Within a record's note, a look that says so also notes what the OS layer reads, as a
// walk would.
bool OsEnvironmentUnchangedSince(const OsEnvironmentMark& mark);

// How many walks of the environment (OsVisitEnvironment) this process has made: for tests.
uint64_t OsEnvironmentWalks();

// Whether the first length bytes of name, and nothing more, name the variable called other:
// byte for byte on POSIX, without regard to ASCII letter case on Win32.
bool OsSameEnvName(const char* name, size_t length, const char* other);

// ---- Files --------------------------------------------------------------------------------

// What identifies one version of a file: its size, its times and its identity.
struct OsFileStamp {
    int exists;  // 0 when the file cannot be examined
    uint64_t size;
    int64_t modifiedNs;  // last modification, nanoseconds since the epoch
    // The last change of the content or of the attributes (ctime). Win32 tells no change time
    // by name: there, the later of the creation and the last modification.
    int64_t changedNs;
    uint64_t identity;    // which file: the inode, or on Win32 the creation time
    uint32_t attributes;  // Win32: the file's attributes, which no time there shows; else 0
};

// The stamp of a file or directory, examined by name: nothing is opened, so that a look costs
// no more than the system's own look-up of the name (on Win32 GetFileAttributesEx).
OsFileStamp OsStatFile(const char* path);

// The system's error code of the calling thread's last failed call (errno on POSIX, the last
// error on Win32), in the form OsFormatSystemMessage takes. The file primitives of this header
// leave it set when they fail.
uint32_t OsLastError();

// Nanoseconds of a monotonic clock, and of the wall clock since the epoch.
int64_t OsMonotonicNs();
int64_t OsWallClockNs();

// ---- Streams and existence -----------------------------------------------------------------

// Opens a file for appending in binary (mode "ab": created when missing, every write at the
// end). On POSIX a symbolic link in the file's place is not followed: the open fails.
std::FILE* OsOpenAppendStream(const char* path);

// Nonzero where a file cannot be removed or renamed while a stream of OsOpenAppendStream is
// open on it (Win32: the stream's handle is not shared for deletion), so that the name leads to
// the stream's file until it is closed; 0 where it can (POSIX).
int OsAppendStreamHoldsItsName();

// The same open, giving the descriptor of the file (or -1), for OsStreamOverFile and
// OsLowClose.
int OsOpenAppendFile(const char* path);

// A binary stream that writes to an open descriptor: its bytes reach the descriptor when the
// stream is flushed or closed (on POSIX in one write when they fit its buffer), and closing the
// stream leaves the descriptor open. Null when it cannot be made.
std::FILE* OsStreamOverFile(int fd);

// Appends count bytes through a stream of OsOpenAppendStream or OsStreamOverFile: on POSIX, while
// the stream holds nothing unsent, in one write of its descriptor, with what a failed write left
// handed to the stream, whose next flush or close then tries once more and tells; elsewhere into
// the stream, as fwrite. The bytes taken (count, unless the stream refused some).
size_t OsAppendToStream(std::FILE* stream, const void* bytes, size_t count);

// Nonzero when a file or directory of that name exists (the runtime's _access_s, mode 0).
int OsFileExists(const char* path);

// Opens an existing file for reading through a stream, in text mode (textMode nonzero, "r") or
// in binary ("rb"). Only a file that holds its bytes on a disk is opened, and the open never
// waits: a FIFO, a named pipe, a device (such as /dev/zero, CON or NUL) or a directory at the
// path gives null, as a file that cannot be opened does. A symbolic link is followed.
std::FILE* OsOpenReadStream(const char* path, int textMode);

// ---- Low-level files, as the runtime's _sopen_s family gives them -------------------------

// Open flags, with the runtime's values.
inline constexpr int kLowReadOnly = 0x0000;
inline constexpr int kLowWriteOnly = 0x0001;
inline constexpr int kLowReadWrite = 0x0002;
inline constexpr int kLowAppend = 0x0008;
inline constexpr int kLowCreate = 0x0100;
inline constexpr int kLowTruncate = 0x0200;
inline constexpr int kLowExclusive = 0x0400;
inline constexpr int kLowBinary = 0x8000;
// Share values.
inline constexpr int kLowShareDenyReadWrite = 0x10;
inline constexpr int kLowShareDenyWrite = 0x20;
inline constexpr int kLowShareDenyRead = 0x30;
inline constexpr int kLowShareDenyNone = 0x40;
// Permission of a created file.
inline constexpr int kLowPermRead = 0x0100;
inline constexpr int kLowPermWrite = 0x0080;

// Opens a file and gives its descriptor, or -1. On POSIX a symbolic link in the file's place
// is not followed, and only a regular file is opened.
int OsLowOpen(const char* path, int flags, int share, int permission);
// The number of bytes transferred, or -1.
int OsLowRead(int fd, void* buffer, unsigned count);
int OsLowWrite(int fd, const void* buffer, unsigned count);
// The new position, or -1. Origins: 0 start, 1 current, 2 end.
long OsLowSeek(int fd, long offset, int origin);
int OsLowClose(int fd);
// Removes the directory entry (a link itself, never what it points to); 0 on success.
int OsUnlink(const char* path);

// Writes data as the whole new content of path: into a new file of its own beside it (in the
// same directory), flushed to the disk, then renamed over path, so that a crash leaves the old
// content or the new, never a part of either. A link in path's place is replaced, not followed.
// 0 on success, else the system's error code; on failure path is as it was.
uint32_t OsReplaceFileWhole(const char* path, const void* data, size_t size);
// Whether a system's error code says that a file, or a directory on its path, does not exist.
bool OsErrorIsMissingFile(uint32_t error);

// ---- File search ----------------------------------------------------------------------------

// The name field of a match: 13 bytes (8.3 names) on Windows, a full file name on POSIX.
#ifdef _WIN32
inline constexpr int kOsFindNameSize = 13;
#else
inline constexpr int kOsFindNameSize = 256;
#endif

// One match of a search.
struct OsFindMatch {
    char name[260];      // the full name
    char shortName[14];  // the 8.3 alias, empty where there is none
    uint32_t sizeLow;    // the low 32 bits of the size
    uint16_t fatDate;    // last-write date in local time, FAT format
    uint16_t fatTime;    // last-write time in local time, FAT format
    int fatValid;        // 0 when the last-write time cannot be given in FAT format
};

// Starts a search for a pattern: a directory part and a name in which "*" matches any run of
// characters, compared without regard to letter case. A name without "*" is one entry's, looked
// up as the file system looks names up (on POSIX letter case then counts). Null when nothing
// matches.
OsHandle OsFindFirst(const char* pattern, OsFindMatch* match);
// The next match: nonzero when there is one.
int OsFindNext(OsHandle search, OsFindMatch* match);
void OsFindClose(OsHandle search);

// Nonzero when a name matches a search's name pattern, by the rule OsFindFirst matches its full
// names with ("*" for any run of characters, letter case aside).
int OsNameMatches(const char* pattern, const char* name);
// Whether a name matches a glob, letter case aside: "*" for any run of characters, "?" for any
// one, "[...]" for one of a set ("[abc]", "[a-z]", "[!0-9]" or "[^0-9]" for none of them; a "["
// that is not closed stands for itself). Characters are bytes.
bool OsGlobMatches(std::string_view pattern, std::string_view name);

// ---- Multibyte text ------------------------------------------------------------------------

// The code page of the process's multibyte text: the ANSI code page on Windows; on POSIX
// the LC_CTYPE codeset of the environment (LC_ALL, then LC_CTYPE, then LANG), as a Windows
// code-page number (65001 for UTF-8, 932 for Shift_JIS, 1252 for single-byte text).
int OsActiveCodePage();

// The path rules of this platform's file names.
enum class PathStyle { kWindows, kPosix };
PathStyle OsNativePathStyle();

// ---- Raw file handles, as CreateFileA gives them -------------------------------------------

// An open file: a Win32 HANDLE or a POSIX descriptor; -1 is none.
using OsRawFile = intptr_t;
inline constexpr OsRawFile kOsRawNone = -1;
// Access rights: the file-specific read-data and write-data rights.
inline constexpr uint32_t kOsRawReadData = 0x0001;
inline constexpr uint32_t kOsRawWriteData = 0x0002;
// Share modes. POSIX has none: there they are accepted and have no effect.
inline constexpr uint32_t kOsRawShareRead = 0x0001;
inline constexpr uint32_t kOsRawShareWrite = 0x0002;
// Creation dispositions, with the Win32 values.
inline constexpr uint32_t kOsRawCreateAlways = 2;  // create, or empty an existing file
inline constexpr uint32_t kOsRawOpenExisting = 3;  // fail on a missing file
inline constexpr uint32_t kOsRawOpenAlways = 4;    // open, or create a missing file
// The result of a failed seek.
inline constexpr uint32_t kOsRawSeekFailed = 0xFFFFFFFFu;

// Opens an ordinary file (not a directory) for synchronous access; -1 when it cannot be had.
OsRawFile OsRawOpen(const char* path, uint32_t access, uint32_t share, uint32_t disposition);
// Moves the position by a 32-bit distance from the start (0), the current position (1) or the
// end (2); gives the low 32 bits of the new position, or 0xFFFFFFFF.
uint32_t OsRawSeek(OsRawFile file, int32_t distance, int origin);
// One transfer at the current position: nonzero on success, with the bytes transferred in
// *transferred.
int OsRawRead(OsRawFile file, void* buffer, uint32_t count, uint32_t* transferred);
int OsRawWrite(OsRawFile file, const void* data, uint32_t count, uint32_t* transferred);
// One transfer at a given offset, as a synchronous handle does it with an overlapped-operation
// record: afterwards the position stands behind the bytes transferred.
int OsRawReadAt(OsRawFile file, void* buffer, uint32_t count, uint64_t offset,
                uint32_t* transferred);
int OsRawWriteAt(OsRawFile file, const void* data, uint32_t count, uint64_t offset,
                 uint32_t* transferred);
// Nonzero when the handle was closed.
int OsRawClose(OsRawFile file);

// ---- Day files read back, told apart by who they are ------------------------------------

// What a name of a directory stands for, as a reader that takes regular files only tells it.
enum class OsFileKind : uint8_t {
    kRegular,
    kDirectory,
    kLink,  // a symbolic link (or a reparse point), not followed
    kFifo,
    kSocket,
    kCharDevice,
    kBlockDevice,
    kOther,
};
// "a directory", "a symbolic link", "a FIFO" ...: the kind as a message names it.
const char* OsFileKindName(OsFileKind kind);

// Who a file is, whatever its name: the device and inode on POSIX, the volume's serial number
// and the file index on Win32. Two open files are the same file when both agree.
struct OsFileId {
    uint64_t device;
    uint64_t file;
};
inline bool OsSameFile(const OsFileId& a, const OsFileId& b) {
    return a.device == b.device && a.file == b.file;
}

// An open file to read: the handle (for OsRawReadAt and OsRawClose), its size when opened, and
// who it is.
struct OsReadableFile {
    OsRawFile file;
    OsFileKind kind;
    uint64_t size;
    OsFileId id;
};

// Opens path to read without blocking (a FIFO or device in its place opens at once, or not at
// all) and, with noFollow, without following a symbolic link in its place. Only a regular file
// stays open: for any other kind the handle is closed again, out->file is kOsRawNone and
// out->kind tells what the name stands for (0 is given). 0, or the system's error. Others may
// go on writing, renaming and removing the file while it is open.
uint32_t OsOpenToRead(const char* path, bool noFollow, OsReadableFile* out);
// The size and identity of an open file now. 0, or the system's error.
uint32_t OsInspectOpenFile(OsRawFile file, uint64_t* size, OsFileId* id);
// Who the file at path is now, links followed. 0, or the system's error (a missing file's too).
uint32_t OsIdentityOfPath(const char* path, OsFileId* id);
// Where data lies at or after offset in an open file with holes (size: its size): offset itself
// when offset lies in data or the system cannot tell; size when only a hole is left. The bytes
// of a hole read as zeros, so a reader may take them as counted without reading them.
uint64_t OsNextDataAt(OsRawFile file, uint64_t offset, uint64_t size);
// Whether names came or went in a watched directory (a file made, renamed, moved in or out,
// removed) since the last question, or the watch lost track of what it was told; then the
// caller lists the directory again. 1 also when the watch cannot tell names from contents;
// a null watch gives 1.
int OsDirectoryNamesChanged(OsHandle watch);

// ---- The library's load and unload -----------------------------------------------------------

// What the platform keeps open from one call to the next (on POSIX: the change watch's queue) is
// given back when the library unloads. Other threads may still be logging then (a process that ends
// unloads it without waiting for them): each descriptor is closed at once where no thread is using
// it, and otherwise by the thread that uses it, once it is done with it. From the unload on,
// nothing is kept open anew: marks are judged by the files' stamps, until the next load. The attach
// also reads what a conversion to local time needs (on POSIX the time zone), so that a child forked
// later converts without a lock that a thread of its parent held. Neither call waits for another
// thread.
void OsPlatformDetach();
void OsPlatformAttach();

// ---- The library's own locks -----------------------------------------------------------------

// A lock among the threads of one process, held with OsLockHold. On POSIX a std::mutex. On Win32
// a slim reader/writer lock taken exclusively: ready before any code runs, with no kernel
// handle and nothing to free. (The C++ runtime's std::mutex there comes from its thread
// library, which makes an event for a mutex the first time two threads meet at it; the
// library's locks are never destroyed, so each unload of the DLL would leave those behind.)
#ifdef _WIN32
struct CAPABILITY("mutex") OsLock {
    alignas(void*) unsigned char state[sizeof(void*)] = {};  // an SRWLOCK, zeroed: free
    void lock() ACQUIRE();
    bool try_lock() TRY_ACQUIRE(true);
    void unlock() RELEASE();
};
#else
struct CAPABILITY("mutex") OsLock {
    std::mutex mutex;
    void lock() ACQUIRE() { mutex.lock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex.try_lock(); }
    void unlock() RELEASE() { mutex.unlock(); }
};
#endif

// Holds a lock for the life of the object.
class SCOPED_CAPABILITY OsLockHold {
  public:
    explicit OsLockHold(OsLock& lock) ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~OsLockHold() RELEASE() { lock_.unlock(); }
    OsLockHold(const OsLockHold&) = delete;
    OsLockHold& operator=(const OsLockHold&) = delete;

  private:
    OsLock& lock_;
};

// ---- One-time initialisation ----------------------------------------------------------------

// The state of a one-time initialisation: an INIT_ONCE on Win32, a pthread_once_t on POSIX. A
// flag with static storage starts zeroed, which is the state before the initialisation ran, so
// it is ready before any code of the library runs.
struct OsOnceFlag {
    alignas(void*) unsigned char state[sizeof(void*)];
};

// Runs init once in the process for this flag, however many threads call at once: the others
// wait until it has run, and every caller sees what it made. Function-local statics and
// std::call_once would do the same through the C++ runtime's thread library, which on Win32
// keeps bookkeeping of each calling thread (a thread handle, an event, semaphores) that a
// DLL's unload never frees; this goes to the system's own primitive. init must not throw
// (on Win32 a thread that left it so would leave the others waiting for ever).
void OsRunOnce(OsOnceFlag* flag, void (*init)());

// One word of the calling thread's own, 0 until the thread sets it: the settings' record scope
// keeps its depth there. A thread_local on POSIX. On Win32 a TLS slot taken at the attach and
// given back at the detach (OsPlatformAttach, OsPlatformDetach): the compiler's thread_local is
// emulated there by its runtime, which would leave kernel handles behind at each unload of the
// DLL. Without the slot (before the attach, after the detach) the word reads 0 and setting it
// does nothing. Neither call makes a system call on POSIX or changes the thread's error code.
uintptr_t OsThreadWord();
void OsSetThreadWord(uintptr_t word);

// ---- Locks across a fork ---------------------------------------------------------------------

// Where a process may fork, a lock of the library's own is registered here once, before its
// first use: before the process forks the platform takes every registered lock (those of the
// outer level first, then the inner ones that are taken within them), runs each lock's child
// step in the child, and lets them all go on both sides after the fork. No child then inherits
// a lock that a thread which does not live on in it held, nor what that thread was changing.
// A lock of the outer level never waits for another lock of the outer level.
// A lock of the outermost level is held while locks of the outer level are taken (the day's
// record sequence holds its lock while it asks the caches), and is taken first.
enum class ForkLockLevel { kOutermost, kOuter, kInner };
void OsKeepLockAcrossFork(OsLock* lock, ForkLockLevel level, void (*inChild)());

// Makes a module's state, which lives as long as the process, with its member "lock" kept
// across a fork; or a lock of its own.
template <typename State>
State* OsMakeStateKeptAcrossFork(ForkLockLevel level = ForkLockLevel::kOuter,
                                 void (*inChild)() = nullptr) {
    auto* made = new State;
    OsKeepLockAcrossFork(&made->lock, level, inChild);
    return made;
}
// The home of a module's state that is made at its first use (which may come from another
// file's static initialiser, before the module's own objects are made) and never destroyed: a
// function's own static would bring the C++ runtime's bookkeeping of threads, which an unload
// of the DLL never frees. Its lock is kept across a fork.
template <typename State>
struct OsStateHome {
    OsOnceFlag once{};
    State* made = nullptr;  // written once, under once
};

// The state of a constinit home, made at the first call; its lock is kept across a fork at the
// given level, with the given step in the child.
template <auto& home, ForkLockLevel level = ForkLockLevel::kOuter, void (*inChild)() = nullptr>
auto& OsStateOf() {
    using State = std::remove_pointer_t<decltype(home.made)>;
    OsRunOnce(&home.once, [] { home.made = OsMakeStateKeptAcrossFork<State>(level, inChild); });
    return *home.made;
}

inline OsLock* OsMakeLockKeptAcrossFork() {
    auto* made = new OsLock;
    OsKeepLockAcrossFork(made, ForkLockLevel::kOuter, nullptr);
    return made;
}

}  // namespace tarvo
