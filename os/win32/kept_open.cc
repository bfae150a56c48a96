// What the Win32 backend keeps open from one call to the next: nothing. Every search, file and
// stream is closed by the call that opened it, and the mutex and the event source are the
// library's own, closed by its unload.
#include "os/os.h"

namespace tarvo {

void OsPlatformDetach() {}

void OsPlatformAttach() {}

}  // namespace tarvo
