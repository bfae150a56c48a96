// Opening files in directories that other accounts may write: a symbolic link planted in a
// file's place is never followed, and opening a FIFO or device never blocks.
#pragma once

#include <sys/stat.h>

namespace tarvo {

// Opens path with O_NOFOLLOW, O_CLOEXEC and O_NONBLOCK added to flags, whatever it is; -1 when
// it cannot be opened. O_NONBLOCK stays set: it has no effect on a regular file, whose reads and
// writes wait for the disk whatever it says.
int OpenWithoutFollowing(const char* path, int flags, mode_t mode);

// The same, for a regular file only: anything else is closed again and gives -1. With info,
// the file's status lands there.
int OpenRegularFile(const char* path, int flags, mode_t mode, struct stat* info = nullptr);

// Opens path with O_CLOEXEC and O_NONBLOCK added to flags, following a symbolic link, for a
// regular file only: anything else is closed again and gives -1.
int OpenRegularTarget(const char* path, int flags);

// Whether an open descriptor is one of a regular file.
bool IsRegularFile(int fd);

}  // namespace tarvo
