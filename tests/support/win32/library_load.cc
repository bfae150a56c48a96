#include "tests/support/library_load.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>

#include "os/os.h"

using namespace tarvo;

namespace testutil {

std::string SharedLibraryPath() {
    char self[1024];
    OsGetModuleFileName(self, sizeof self);
    // The DLL lands beside the programs.
    return (std::filesystem::path(self).parent_path() / "tarvo_eventlog.dll").string();
}

void* LoadSharedLibrary(const std::string& path) {
    return LoadLibraryA(path.c_str());
}

void* SharedLibraryOperation(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool UnloadSharedLibrary(void* library, const std::string& path) {
    if (!FreeLibrary(static_cast<HMODULE>(library))) {
        return false;
    }
    HMODULE still = nullptr;
    return !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &still);
}

// No leak checker runs in the Windows build.
LeakCheckPause::LeakCheckPause() = default;
LeakCheckPause::~LeakCheckPause() = default;

int CountOpenDescriptors() {
    DWORD count = 0;
    // A process always holds some handles: none at all means the system does not count them.
    if (!GetProcessHandleCount(GetCurrentProcess(), &count) || count == 0) {
        return -1;
    }
    return static_cast<int>(count);
}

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

int CountDescriptorsOn(const std::string& /*path*/) {
    return -1;
}

}  // namespace testutil
