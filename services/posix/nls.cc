// The national-language record on POSIX: the date and time conventions of the environment's
// LC_TIME locale (LC_ALL, then LC_TIME, then LANG).
//
// The locale is opened on its own with newlocale and read with nl_langinfo_l, so the process's
// locale stays as it is. When the locale cannot be had, or its date format names no day, month
// and year, the C conventions apply: 03/05/24 and 09:05:00.
#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "services/native.h"
#include "services/nls_format.h"
#include "services/services.h"

namespace tarvo {

namespace {

// Room for a locale's format strings; a longer one is cut, which loses at most its tail.
constexpr size_t kFormatSize = 128;

void CopyFormat(char* destination, const char* format) {
    destination[0] = '\0';
    if (format != nullptr) {
        std::strncat(destination, format, kFormatSize - 1);
    }
}

}  // namespace

NlsFormatInfo NativeNlsFormatInfo() {
    NlsConventions conventions = kNlsCConventions;
    locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (locale != static_cast<locale_t>(0)) {
        char dateFormat[kFormatSize];
        char timeFormat[kFormatSize];
        CopyFormat(dateFormat, nl_langinfo_l(D_FMT, locale));
        CopyFormat(timeFormat, nl_langinfo_l(T_FMT, locale));
        freelocale(locale);

        NlsConventions parsed = conventions;
        if (NlsParseDateFormat(dateFormat, dateFormat, &parsed)) {
            conventions.order = parsed.order;
            conventions.dateSeparator = parsed.dateSeparator;
            conventions.dateFlags = parsed.dateFlags;
        }
        conventions.timeSeparator = NlsParseTimeSeparator(timeFormat, timeFormat);
    }
    NlsFormatInfo info;
    NlsFillFormatInfo(conventions, &info);
    return info;
}

}  // namespace tarvo
