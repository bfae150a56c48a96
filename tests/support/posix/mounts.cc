#include "tests/support/mounts.h"

#include <sched.h>
#include <sys/mount.h>

namespace testutil {

bool TakeMountsOfItsOwn() {
    // Nothing done in the new namespace may reach the one it was copied from.
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool MountEmptyFileSystemOver(const std::string& directory) {
    return mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=1m") == 0;
}

}  // namespace testutil
