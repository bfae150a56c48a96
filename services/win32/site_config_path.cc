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
struct DefaultPathState {
    OsOnceFlag once{};
    char path[MAX_PATH] = {};
    const char* result = nullptr;  // path, or the fallback
};

constinit DefaultPathState defaultPath;

void ComputeDefaultPath() {
    defaultPath.result =
        InstallationDataPath("site.conf", defaultPath.path, sizeof defaultPath.path)
            ? defaultPath.path
            : kFallbackPath;
}

}  // namespace

const char* SiteConfigDefaultPath() {
    OsRunOnce(&defaultPath.once, ComputeDefaultPath);
    return defaultPath.result;
}

}  // namespace tarvo
