// Terminal services do not exist on POSIX; the site key may still turn them on.
#include "services/native.h"

namespace tarvo {

int NativeIsTerminalServer() {
    int forced = TerminalServicesOverride();
    return forced >= 0 ? forced : 0;
}

}  // namespace tarvo
