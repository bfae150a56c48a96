// What the POSIX backend keeps open from one call to the next: the change watch's queue, given
// back as the library unloads and opened again from its next load. And what it reads as the
// library loads: the time zone, so that no conversion to local time needs a lock of the C
// library's.
#include "os/change_watch.h"
#include "os/os.h"
#include "os/posix/local_zone.h"

namespace tarvo {

void OsPlatformDetach() {
    ChangeWatchDetach();
}

void OsPlatformAttach() {
    LocalZoneAttach();
    ChangeWatchAttach();
}

}  // namespace tarvo
