// The default site configuration file on Win32: Tarvo\site.conf in the machine's
// application-data directory (%ProgramData%).
#include "os/win32/windows_lean.h"

#include "os/os.h"
#include "services/services.h"
#include "services/win32/data_directory.h"

namespace tarvo {

namespace {

constexpr char kFallbackPath[] = "C:\\ProgramData\\Tarvo\\site.conf";

// Found at the first call and never changed afterwards.
constinit OsOnceFlag defaultPathOnce{};
constinit char defaultPath[MAX_PATH] = {};
constinit const char* defaultPathResult = nullptr;

void ComputeDefaultPath() {
    defaultPathResult = InstallationDataPath("site.conf", defaultPath, sizeof defaultPath)
                            ? defaultPath
                            : kFallbackPath;
}

}  // namespace

const char* SiteConfigDefaultPath() {
    OsRunOnce(&defaultPathOnce, ComputeDefaultPath);
    return defaultPathResult;
}

}  // namespace tarvo
