// The national-language record on Win32: the date and time conventions of the user's locale,
// read with GetLocaleInfoA. A setting that cannot be read takes the C convention for it
// (month/day/year, "/", ":", day and month with a leading zero, two-digit year).
#include "os/win32/windows_lean.h"

#include "services/native.h"
#include "services/nls_format.h"
#include "services/services.h"

namespace tarvo {

namespace {

// The first character of a locale setting, or 0 when it cannot be read or is empty.
char FirstChar(LCTYPE type) {
    char value[16];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, type, value, sizeof value) <= 0) {
        return '\0';
    }
    return value[0];
}

// A one-digit setting ("0", "1", "2"), or fallback when it cannot be read or is not a digit.
int DigitSetting(LCTYPE type, int fallback) {
    char c = FirstChar(type);
    return c >= '0' && c <= '9' ? c - '0' : fallback;
}

}  // namespace

NlsFormatInfo NativeNlsFormatInfo() {
    NlsConventions conventions = kNlsCConventions;
    // 0 month/day/year, 1 day/month/year, 2 year/month/day: the record's own values.
    int order = DigitSetting(LOCALE_IDATE, -1);
    if (order >= 0 && order <= 2) {
        conventions.order = order;
    }
    char dateSeparator = FirstChar(LOCALE_SDATE);
    if (dateSeparator != '\0') {
        conventions.dateSeparator = dateSeparator;
    }
    char timeSeparator = FirstChar(LOCALE_STIME);
    if (timeSeparator != '\0') {
        conventions.timeSeparator = timeSeparator;
    }
    unsigned flags = 0;
    if (DigitSetting(LOCALE_IMONLZERO, 1) != 0) {
        flags |= 1;
    }
    if (DigitSetting(LOCALE_IDAYLZERO, 1) != 0) {
        flags |= 2;
    }
    if (DigitSetting(LOCALE_ICENTURY, 0) != 0) {
        flags |= 4;
    }
    conventions.dateFlags = static_cast<unsigned char>(flags);

    NlsFormatInfo info;
    NlsFillFormatInfo(conventions, &info);
    return info;
}

}  // namespace tarvo
