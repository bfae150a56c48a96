/*
 * Counts the process's open handles by asking the system about each multiple of four from 4 to
 * 0x10000.
 */
#include "tests/support/handle_probe.h"

#include <windows.h>

#include <cstdint>

namespace testutil {

int CountHandlesByProbe() {
    int count = 0;
    for (uintptr_t value = 4; value <= 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
        }
    }
    return count;
}

}  // namespace testutil
