// Marks of the files that caches rely on, over the backend's watch and the files' stamps.
#include "platform/change_watch.h"
#include "platform/os.h"

namespace {

// Timestamps of a file system may lag the clock or be coarse (two seconds on FAT).
constexpr int64_t kGranularityNs = 2000000000;

bool SameStamp(const OsFileStamp& a, const OsFileStamp& b) {
    return a.exists == b.exists && a.size == b.size && a.modifiedNs == b.modifiedNs &&
           a.changedNs == b.changedNs && a.identity == b.identity;
}

}  // namespace

OsFileMark OsMarkFile(const char* path) {
    OsFileMark mark{};
    // The watch before the clock, the clock before the stamp: a change after any of them is
    // then told, or leaves a stamp newer than the mark.
    ChangeWatchMark watch = ChangeWatchStart(path);
    mark.watchSubject = watch.subject;
    mark.watchGeneration = watch.generation;
    mark.takenNs = OsWallClockNs();
    mark.stamp = OsStatFile(path);
    return mark;
}

int OsFileUnchangedSince(const char* path, const OsFileMark& mark) {
    if (ChangeWatchUnchanged(ChangeWatchMark{mark.watchSubject, mark.watchGeneration})) {
        return 1;
    }
    const OsFileStamp now = OsStatFile(path);
    // The change time also moves when the file's rights change, which decide whether it can be
    // read at all.
    const int64_t newest = now.changedNs > now.modifiedNs ? now.changedNs : now.modifiedNs;
    return SameStamp(now, mark.stamp) && mark.takenNs - newest > kGranularityNs ? 1 : 0;
}
