// The shared object's load and unload notifications (also run when the library is linked
// statically into a program).
#include <unistd.h>

#include <cstring>

#include "os/loader.h"

namespace tarvo {

namespace {

__attribute__((constructor)) void OnLoad() {
    if (ProcessAttach() == 0) {
        // A shared object cannot refuse its own load: it stays loaded but does nothing.
        static const char kMessage[] =
            "tarvo_eventlog: the machine-wide log mutex cannot be made; "
            "this process logs no events\n";
        ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        (void)ignored;
    }
}

__attribute__((destructor)) void OnUnload() {
    ProcessDetach();
}

}  // namespace

}  // namespace tarvo
