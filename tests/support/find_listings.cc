/*
 * Hands tests the sequence cache's listing count as a signed 64-bit number.
 */
#include "tests/support/find_listings.h"

#include "logfiles/sequence_cache.h"

using namespace tarvo;

namespace testutil {

int64_t SearchListings() {
    return static_cast<int64_t>(SequenceCacheListings());
}

}  // namespace testutil
