// The listing that the POSIX file search keeps of the directory it searched last.
#pragma once

#include <cstdint>

// Tells the listing that a path was removed (called by OsUnlink after a successful unlink).
void FindCacheNoteUnlinked(const char* path);

// How many times this process has listed a directory for a search: for tests and benchmarks.
uint64_t FindCacheListings();
