// Marks of the files that caches rely on, over the backend's watch and the files' stamps.
#include <atomic>

#include "os/change_watch.h"
#include "os/os.h"

namespace tarvo {

namespace {

// Timestamps of a file system may lag the clock or be coarse (two seconds on FAT).
constexpr int64_t kGranularityNs = 2000000000;

struct FileMarkState {
    std::atomic<uint64_t> stampExaminations{0};  // how many stamps a check has read
};

constinit FileMarkState fileMarks;

bool SameStamp(const OsFileStamp& a, const OsFileStamp& b) {
    return a.exists == b.exists && a.size == b.size && a.modifiedNs == b.modifiedNs &&
           a.changedNs == b.changedNs && a.identity == b.identity && a.attributes == b.attributes;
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

int OsFileUnchangedSince(const char* path, OsFileMark* mark) {
    if (ChangeWatchUnchanged(ChangeWatchMark{mark->watchSubject, mark->watchGeneration})) {
        return 1;
    }
    // The watch before the stamp: once the stamp shows the file unchanged since the mark, the
    // watch tells of every change after this examination. A path that was not watched at the
    // mark is left to its stamp until the cache marks it anew.
    const ChangeWatchMark watch =
        mark->watchSubject >= 0 ? ChangeWatchStart(path) : ChangeWatchMark{-1, 0};
    fileMarks.stampExaminations.fetch_add(1, std::memory_order_relaxed);
    const OsFileStamp now = OsStatFile(path);
    // The change time also moves when the file's rights change, which decide whether it can be
    // read at all.
    const int64_t newest = now.changedNs > now.modifiedNs ? now.changedNs : now.modifiedNs;
    if (!SameStamp(now, mark->stamp) || mark->takenNs - newest <= kGranularityNs) {
        return 0;
    }
    mark->watchSubject = watch.subject;
    mark->watchGeneration = watch.generation;
    return 1;
}

uint64_t FileMarkStampExaminations() {
    return fileMarks.stampExaminations.load(std::memory_order_relaxed);
}

}  // namespace tarvo
