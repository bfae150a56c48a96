/*
 * Supplies the POSIX fallback path as a literal that callers never free.
 */
#include "services/services.h"

namespace tarvo {

const char* SiteConfigDefaultPath() {
    return "/etc/tarvo/site.conf";
}

}  // namespace tarvo
