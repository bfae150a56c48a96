// What the system records about who may use a machine-wide named mutex and the other objects
// of the machine that the library makes, for the tests of their access rights.
#pragma once

#include <string>

namespace testutil {

// The access of the named mutex (a name as GlobalObjectName makes it), as text.
//   Windows: "dacl" and, for each entry of its access list in order, " SID=MASK" for an
//            allowed entry (MASK in hexadecimal, "S-1-1-0=0x100001") or " type=N:SID=MASK"
//            for any other; "null-dacl" when the list is null, "error N" when the mutex cannot
//            be opened or examined.
//   POSIX:   "file owner=UID mode=MODE" for its lock file (MODE in octal, "0444"), or
//            "not-a-file" / "error N".
std::string DescribeMutexAccess(const char* name);

// The access of the named shared word's mapping (Windows, in the same form); "none" on POSIX,
// which makes no shared word.
std::string DescribeSharedWordAccess(const char* name);

// The access of a file or directory, in the same form: its access list on Windows, its owner
// and mode on POSIX ("not-a-file" for a directory there).
std::string DescribeFileAccess(const char* path);

// Whether a file made in the directory keeps the access list it was made with, as NTFS does.
// Wine on a file system without extended attributes derives a list from the file's mode
// instead. Always false on POSIX, which has no access lists.
bool FileSystemKeepsAccessLists(const char* directory);

// The account this process runs as: its SID ("S-1-5-21-...") on Windows, its effective user
// id on POSIX.
std::string CurrentAccount();

// Removes what a named mutex leaves behind once its handles are closed: its lock file on
// POSIX, with whatever PlantAtLockFile put there; nothing on Windows, where the mutex goes with
// its last handle.
void RemoveMutexLeftovers(const char* name);

// For the tests of what a mutex makes of what it finds at its lock file's path (POSIX only: on
// Windows the mutex is a kernel object without a file, and these give false or "unavailable").
//
// Puts one of these where the named mutex's lock file lies, the mode given in octal:
//   "file MODE"       a regular file of this account's
//   "hard-link MODE"  a regular file "<lock file>.other", with the lock file's path as its
//                     second name
//   "symlink MODE"    a symbolic link to such a file "<lock file>.other"
//   "fifo", "directory"
bool PlantAtLockFile(const char* name, const std::string& what);
// What stands at the lock file's path ("" when suffix is empty) or at "<lock file><suffix>",
// not following a link: "file mode=0444 links=1", "symlink", "fifo", "directory", "other",
// "none" when nothing does.
std::string DescribeLockPath(const char* name, const char* suffix = "");

// Sets the mask of mode bits that files are created without (the umask) and gives the one
// before; 0 and no effect on Windows.
unsigned SetFileCreationMask(unsigned mask);

}  // namespace testutil
