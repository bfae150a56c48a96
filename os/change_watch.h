// The change watch: the system's word on whether a file, a directory's entries or the way to
// them changed since a mark was taken (inotify on Linux; on Win32 the system is not asked, and
// only a file's stamp can tell). It remembers nothing for its callers but what the system told
// (its queue, and the last names told added to or removed from each watched directory): a
// caller keeps its marks, and asks whether anything was told since, or which names.
//
// One look at what the system told serves every check made within a window, which the owner of
// the machine-wide mutex opens once it owns it: a change made by another process under the
// mutex, or by anyone before the mutex was taken, has been told by then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/os.h"

namespace tarvo {

struct ChangeWatchMark {
    int32_t subject;      // -1 when the path is not watched
    uint64_t generation;  // the count of changes seen of the path when the mark was taken
};

// What of a path is watched: the object it names (a file's content and attributes, or a
// directory's entries), or only the entry itself (whether the name still leads to the same
// object, which writes to the object do not change).
enum class WatchScope { kObject, kEntry };

// Watches a path from now on and gives the mark that a cache keeps with what it reads from it
// next. A path that cannot be watched gives the subject -1: then only the file's stamp can
// tell.
ChangeWatchMark ChangeWatchStart(const char* path, WatchScope scope = WatchScope::kObject);

// True when nothing the watch was told since the mark may have changed the path: told up to
// the opening of the window that the calling thread owns, or else up to this call. False
// whenever that cannot be known.
bool ChangeWatchUnchanged(const ChangeWatchMark& mark);

// The same, with what was told up to this call also within a window.
bool ChangeWatchUnchangedNow(const ChangeWatchMark& mark);

// One name that the system told was added to a watched directory (created, or renamed into it)
// or removed from it (removed, or renamed out of it).
struct ChangeWatchNameChange {
    bool added;
    std::string name;
};

// The most name changes of one directory that the watch keeps; older ones are let go, and a
// mark taken before them can no longer be caught up by name.
inline constexpr size_t kChangeWatchNamesKept = 2048;

// What the watch was told of the names of a directory watched as an object since the mark, in
// the order the system told them, with the mark that stands after them in *after: true when
// those are all the changes since the mark that could change what a listing of its names
// shows. False when the watch cannot tell that (a path not watched, a way that may lead
// elsewhere now, the directory itself removed, replaced or changed in its rights, a queue
// that overflowed or was given up, more changes than the watch keeps): the caller then reads
// the directory again. Takes in what was told as ChangeWatchUnchanged does.
bool ChangeWatchNamesSince(const ChangeWatchMark& mark, std::vector<ChangeWatchNameChange>* changes,
                           ChangeWatchMark* after);

// The window, opened by the owner of the machine-wide mutex once it owns it and closed before
// it releases it (the day's sequence does both). Opening takes in everything the system has
// told so far.
void ChangeWatchWindowBegin();
void ChangeWatchWindowEnd();

// The library's unload: the queue is given back, and every path counts as changed. From then on
// nothing is watched until ChangeWatchAttach: every check falls back to the file's stamp. The
// unload does not wait for a thread that is taking in what the queue told: that thread gives
// the queue back as it finishes.
void ChangeWatchDetach();
// The library's load: paths are watched again from their next mark on.
void ChangeWatchAttach();

// How many things the system told this process's watch that it took in one by one: for tests and
// benchmarks. A queue that grew long meanwhile is given up whole, and its things are not
// counted.
uint64_t ChangeWatchEventsTakenIn();

// How many checks of marks this process answered by examining a file's stamp: for tests and
// benchmarks.
uint64_t FileMarkStampExaminations();

// ---- Marks of files: the watch and the file's stamp together -------------------------------

// What a caller keeps with what it read from a file, so that it can tell later whether the file
// may have changed since.
struct OsFileMark {
    OsFileStamp stamp;         // the file's stamp when the mark was taken
    int64_t takenNs;           // the wall clock just before that
    int32_t watchSubject;      // the watch of the path, or -1
    uint64_t watchGeneration;  // the watch's count of changes of the path at the mark
};

// Takes the mark of a file (or directory) before the caller reads it.
OsFileMark OsMarkFile(const char* path);

// Nonzero when the file at path is provably the one marked: the watch was told of no change of
// it (up to the opening of the calling thread's window, when it has one open, else up to this
// call), or its stamp is the marked one and older than the mark by more than the file system's
// timestamp granularity (a change in the same tick as the mark could leave the stamp as it
// was). A changed file never counts as unchanged; an unchanged one may count as changed. Where
// the watch lost track of the file (a forked child, an event that changed nothing) and the
// stamp shows it unchanged, the mark is watched anew, so that later checks need not examine
// the stamp.
int OsFileUnchangedSince(const char* path, OsFileMark* mark);

}  // namespace tarvo
