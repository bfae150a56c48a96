// The change watch on Win32: nothing is watched, so every cache examines its file's stamp.
#include "os/change_watch.h"

namespace tarvo {

ChangeWatchMark ChangeWatchStart(const char* /*path*/, WatchScope /*scope*/) {
    return ChangeWatchMark{-1, 0};
}

bool ChangeWatchUnchanged(const ChangeWatchMark& /*mark*/) {
    return false;
}

bool ChangeWatchUnchangedNow(const ChangeWatchMark& /*mark*/) {
    return false;
}

bool ChangeWatchNamesSince(const ChangeWatchMark& /*mark*/,
                           std::vector<ChangeWatchNameChange>* /*changes*/,
                           ChangeWatchMark* /*after*/) {
    return false;
}

uint64_t ChangeWatchEventsTakenIn() {
    return 0;
}

void ChangeWatchWindowBegin() {}

void ChangeWatchWindowEnd() {}

}  // namespace tarvo
