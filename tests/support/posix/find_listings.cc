#include "tests/support/find_listings.h"

#include "platform/posix/find_cache.h"

namespace testutil {

int64_t SearchListings() {
    return static_cast<int64_t>(FindCacheListings());
}

}  // namespace testutil
