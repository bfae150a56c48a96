// The shared word on POSIX: no record takes a machine-wide lock, so none is ever late and
// nothing needs the word (os/os.h).
#include "os/os.h"

namespace tarvo {

OsSharedWord OsOpenSharedWord(const char* /*name*/) {
    return OsSharedWord{};
}

void OsCloseSharedWord(OsSharedWord /*word*/) {}

}  // namespace tarvo
