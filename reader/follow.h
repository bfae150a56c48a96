// Following day files as they are written: after a reading of the groups has ended, each new
// entry of a group's newest file is handed on as it comes, on into a newer day's file.
#pragma once

#include <functional>
#include <vector>

#include "reader/entries.h"

namespace tarvo {

using FollowPrint =
    std::function<void(const DayFileEntry& entry, Group& group, const Source& source)>;

// Follows the groups (watchDirs: they came from directories, which are watched for new day
// files) and calls print for each new entry, and passDone (when given) after each pass over
// the files, once what the pass printed was flushed. Returns only when it cannot go on.
int FollowEntries(std::vector<Group>& groups, const EntryOptions& options, bool watchDirs,
                  const FollowPrint& print, const std::function<void()>& passDone = {});

}  // namespace tarvo
