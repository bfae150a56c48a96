// The entries selected, newest first, in memory bounded by a piece of a file rather than by the
// files: the files of each group are read from the newest on, and each file in pieces from its
// end, so that a reader that wants the newest few entries reads no older file.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "reader/entries.h"

namespace tarvo {

// Calls each for every entry selected, newest first (the groups merged by moment), until each
// gives false.
void ForEachSelectedNewestFirst(
    std::vector<Group>& groups, const EntryOptions& options,
    const std::function<bool(size_t groupIndex, Group& group, const KeptEntry& kept)>& each);

}  // namespace tarvo
