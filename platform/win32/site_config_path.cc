// The default site configuration file on Win32: Tarvo\site.conf in the machine's
// application-data directory (%ProgramData%).
#include "platform/win32/windows_lean.h"

#include <cstdio>

#include "platform/os.h"
#include "platform/services.h"

namespace {

constexpr char kFallbackPath[] = "C:\\ProgramData\\Tarvo\\site.conf";

// Found at the first call and never changed afterwards.
constinit OsOnceFlag defaultPathOnce{};
constinit char defaultPath[MAX_PATH] = {};
constinit const char* defaultPathResult = nullptr;

void ComputeDefaultPath() {
    defaultPathResult = kFallbackPath;
    char directory[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("ProgramData", directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) {
        return;
    }
    int written = std::snprintf(defaultPath, sizeof defaultPath, "%s\\Tarvo\\site.conf", directory);
    if (written >= 0 && static_cast<size_t>(written) < sizeof defaultPath) {
        defaultPathResult = defaultPath;
    }
}

}  // namespace

const char* SiteConfigDefaultPath() {
    OsRunOnce(&defaultPathOnce, ComputeDefaultPath);
    return defaultPathResult;
}
