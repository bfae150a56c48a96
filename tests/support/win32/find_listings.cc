#include "tests/support/find_listings.h"

namespace testutil {

// FindFirstFileA reads the directory at every search: there is no listing to count.
int64_t SearchListings() {
    return -1;
}

}  // namespace testutil
