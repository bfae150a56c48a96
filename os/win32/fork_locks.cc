// Windows processes do not fork: no lock needs keeping across one.
#include "os/os.h"

namespace tarvo {

void OsKeepLockAcrossFork(OsLock* /*lock*/, ForkLockLevel /*level*/, void (* /*inChild*/)()) {}

}  // namespace tarvo
