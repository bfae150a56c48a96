// Windows processes do not fork: no lock needs keeping across one.
#include "platform/os.h"

void OsKeepLockAcrossFork(OsLock* /*lock*/, ForkLockLevel /*level*/, void (* /*inChild*/)()) {}
