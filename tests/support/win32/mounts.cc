#include "tests/support/mounts.h"

namespace testutil {

// No file system is mounted over a directory here.
bool TakeMountsOfItsOwn() {
    return false;
}

bool MountEmptyFileSystemOver(const std::string& /*directory*/) {
    return false;
}

}  // namespace testutil
