// Where this installation keeps its machine-wide data on Win32.
#include "services/win32/data_directory.h"

#include <cstdio>

#include "os/win32/windows_lean.h"

namespace tarvo {

// Joins the ProgramData directory, a fixed Tarvo folder and leaf into the caller's buffer,
// creating nothing on disk.
bool InstallationDataPath(const char* leaf, char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return false;
    }
    char directory[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("ProgramData", directory, sizeof directory);
    // Zero means unset or empty; a value too long returns the size it needs, leaving directory
    // unusable.
    const char* base = (length == 0 || length >= sizeof directory) ? "C:\\ProgramData" : directory;
    int written = std::snprintf(out, size, "%s\\Tarvo\\%s", base, leaf);
    // The count excludes the NUL, so the 26 characters of C:\ProgramData\Tarvo\queue need size 27.
    if (written < 0 || static_cast<size_t>(written) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

}  // namespace tarvo
