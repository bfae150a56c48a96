// How often the file search of this process has listed a directory, where the platform keeps
// a listing between lookups; -1 where every lookup reads the directory itself (Win32).
#pragma once

#include <cstdint>

namespace testutil {

int64_t SearchListings();

}  // namespace testutil
