/*
 * Holds its own handle on the file while the body runs; the sharing flags leave out
 * FILE_SHARE_DELETE, so a delete fails with a sharing violation.
 */
#include "tests/support/undeletable.h"

#include <windows.h>

#include <string>

namespace testutil {

int RunWithUndeletableFile(const std::string& path, int (*body)()) {
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        return kCannotMakeUndeletable;
    }
    int result = body();
    CloseHandle(held);
    return result;
}

}  // namespace testutil
