// The default site configuration file on Win32: Tarvo\site.conf in the machine's
// application-data directory (%ProgramData%).
#include "platform/win32/windows_lean.h"

#include <cstdio>

#include "platform/services.h"

namespace {

constexpr char kFallbackPath[] = "C:\\ProgramData\\Tarvo\\site.conf";

// Fills the buffer once; the text never changes afterwards.
const char* ComputeDefaultPath(char* path, size_t size) {
    char directory[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("ProgramData", directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) {
        return kFallbackPath;
    }
    int written = std::snprintf(path, size, "%s\\Tarvo\\site.conf", directory);
    if (written < 0 || static_cast<size_t>(written) >= size) {
        return kFallbackPath;
    }
    return path;
}

}  // namespace

const char* SiteConfigDefaultPath() {
    static char path[MAX_PATH];
    static const char* const result = ComputeDefaultPath(path, sizeof path);
    return result;
}
