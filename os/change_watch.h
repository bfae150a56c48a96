// The backend's watch over the files that the caches of the logger rely on.
//
// A record reads its settings, looks into the alarm directory and reuses the stamp's
// descriptor; each of those caches would otherwise examine its file on every record. Where the
// system can tell of changes, the backend watches the files: a look at what it told costs less
// than examining a file, and one look serves every check made while the calling thread owns the
// machine-wide mutex, since a change made by another process under the mutex, or by anyone
// before the mutex was taken, has been told by then. Only os/ sees this.
#pragma once

#include <cstdint>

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

// The window, opened by the owner of the machine-wide mutex once it owns it and closed before
// it releases it. Opening takes in everything the system has told so far.
void ChangeWatchWindowBegin();
void ChangeWatchWindowEnd();

// The library's unload: the queue is given back, and every path counts as changed. From then on
// nothing is watched until ChangeWatchAttach: every check falls back to the file's stamp. The
// unload does not wait for a thread that is taking in what the queue told: that thread gives
// the queue back as it finishes.
void ChangeWatchDetach();
// The library's load: paths are watched again from their next mark on.
void ChangeWatchAttach();

// How many checks of marks this process answered by examining a file's stamp: for tests and
// benchmarks.
uint64_t FileMarkStampExaminations();
