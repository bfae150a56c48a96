/*
 * Answers from the find cache's count of listings, made signed.
 */
#include "tests/support/find_listings.h"

#include "os/posix/find_cache.h"

namespace testutil {

int64_t SearchListings() {
    return static_cast<int64_t>(FindCacheListings());
}

}  // namespace testutil
