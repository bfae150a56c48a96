// The code page of the process's multibyte text: the system's ANSI code page.
#include <windows.h>

#include "os/os.h"

namespace tarvo {

int OsActiveCodePage() {
    return static_cast<int>(GetACP());
}

}  // namespace tarvo
