/*
 * Drives the shared library through the dl calls and counts open descriptors through
 * /proc/self/fd. The handle from a load serves the lookups and then the unload, which also needs
 * the path to check that the library is gone. Counts taken before and after can be compared to see
 * what stayed open.
 */
#include "tests/support/library_load.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#include "os/os.h"

using namespace tarvo;

// The leak checker's switches, where the program has one.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace testutil {

std::string SharedLibraryPath() {
    char self[1024];
    OsGetModuleFileName(self, sizeof self);
    // The programs land in bin/, the libraries in lib/ beside it.
    return (std::filesystem::path(self).parent_path().parent_path() / "lib/libtarvo_eventlog.so")
        .string();
}

void* LoadSharedLibrary(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail the load here, not at its first call.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* SharedLibraryOperation(void* library, const char* name) {
    return dlsym(library, name);
}

bool UnloadSharedLibrary(void* library, const std::string& path) {
    if (dlclose(library) != 0) {
        return false;
    }
    // A successful dlclose only drops one reference. RTLD_NOLOAD loads nothing and finds the
    // library only if it is still resident, but takes a reference that must be closed again.
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still != nullptr) {
        dlclose(still);
        return false;
    }
    return true;
}

LeakCheckPause::LeakCheckPause() {
    // The weak symbol is null when no leak checker is linked in.
    if (__lsan_disable != nullptr) {
        __lsan_disable();
    }
}

LeakCheckPause::~LeakCheckPause() {
    if (__lsan_enable != nullptr) {
        __lsan_enable();
    }
}

int CountOpenDescriptors() {
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) {
        return -1;
    }
    // With 0, 1 and 2 open, the listing makes four entries, and 3 is returned.
    int count = 0;
    while (dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(listing);
    return count - 1;  // the listing's own descriptor
}

int CountHandlesByProbe() {
    return -1;
}

int CountDescriptorsOn(const std::string& path) {
    struct stat file {};
    if (stat(path.c_str(), &file) != 0) {
        // A path that no longer exists gives 0, even if its file is still open.
        return 0;
    }
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) {
        return -1;
    }
    int count = 0;
    while (dirent* entry = readdir(listing)) {
        struct stat opened {};
        // stat follows the link to the open file, so device and inode match it under any name.
        if (entry->d_name[0] != '.' &&
            stat((std::string("/proc/self/fd/") + entry->d_name).c_str(), &opened) == 0 &&
            opened.st_dev == file.st_dev && opened.st_ino == file.st_ino) {
            ++count;
        }
    }
    closedir(listing);
    return count;
}

}  // namespace testutil
