// Mounts an empty file system over a directory, for the tests of what the caches make of it.
#pragma once

#include <string>

namespace testutil {

// Takes this process into a mount namespace of its own, so that what it mounts there is seen
// by nothing else on the machine. Only for a forked child, which has one thread. False where
// this process may not (no right to, or Windows).
bool TakeMountsOfItsOwn();

// Mounts an empty file system over the directory; false where it cannot.
bool MountEmptyFileSystemOver(const std::string& directory);

}  // namespace testutil
