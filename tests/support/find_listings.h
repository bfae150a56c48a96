// How often the purge's lookups in this process have listed a directory (the sequence cache's
// count).
#pragma once

#include <cstdint>

namespace testutil {

int64_t SearchListings();

}  // namespace testutil
