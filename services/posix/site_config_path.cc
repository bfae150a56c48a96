/*
 * Supplies the fixed POSIX location of the site configuration file.
 */
#include "services/services.h"

const char* SiteConfigDefaultPath() {
    return "/etc/tarvo/site.conf";
}
