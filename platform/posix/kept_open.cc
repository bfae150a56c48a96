// What the POSIX backend keeps open from one call to the next: the change watch's queue and the
// purge stamp's descriptor, given back as the library unloads and kept again from its next load.
#include "platform/change_watch.h"
#include "platform/os.h"
#include "platform/posix/kept_descriptor.h"

void OsPlatformDetach() {
    ChangeWatchDetach();
    KeptDescriptorDetach();
}

void OsPlatformAttach() {
    ChangeWatchAttach();
    KeptDescriptorAttach();
}
