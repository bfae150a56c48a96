/*
 * Answers with the constant -1, without opening or counting any handle.
 */
#include "tests/support/handle_probe.h"

namespace testutil {

int CountHandlesByProbe() {
    return -1;
}

}  // namespace testutil
