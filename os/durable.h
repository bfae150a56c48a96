// Files that must survive a crash whole: a secret rewritten in one step, records appended and
// on the disk before the call returns, and a lock that one process at a time holds. Only the
// POSIX backend has them (os/posix/durable.cc): the collector that seals its copies runs on
// Linux, and nothing of the Win32 build calls them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/os.h"

namespace tarvo {

// Writes data as the whole new content of path, readable by its owner alone (mode 0600): into a
// new file beside it that is flushed to the disk, renamed over path, and the directory flushed
// too, so that a crash leaves the old content or the new, never a mixture. Then the old
// content, still open, is overwritten with zeros and flushed: what it held is gone from the
// file system's blocks as far as the file system lets it be (a journal or a copy-on-write file
// system may keep older blocks). With mustBeNew, an existing path is left alone and EEXIST
// given. 0 on success, else the system's error code.
uint32_t OsReplaceFileDurably(const char* path, const void* data, size_t size, bool mustBeNew);

// Appends data to path in one write (made, readable by owner and group, when missing) and has
// it on the disk before returning. A symbolic link in path's place is refused. 0 on success,
// else the system's error code.
uint32_t OsAppendDurably(const char* path, const void* data, size_t size);

// Takes an exclusive lock of path (made, mode 0600, when missing) without waiting: the lock
// holds until the handle is closed (OsRawClose) or the process ends. kOsRawNone when another
// holds it (OsLastError is then EWOULDBLOCK) or the file cannot be opened.
OsRawFile OsTryLockFile(const char* path);

// The system's error code that OsTryLockFile leaves when another process holds the lock.
uint32_t OsLockHeldError();

}  // namespace tarvo
