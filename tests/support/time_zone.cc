/*
 * Compares two broken-down local times field by field and turns one into a line of text.
 */
#include "tests/support/time_zone.h"

#include <cstdio>

namespace testutil {

bool operator==(const LocalParts& a, const LocalParts& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.weekday == b.weekday &&
           a.yearDay == b.yearDay && a.daylight == b.daylight && a.offset == b.offset;
}

std::string Describe(const LocalParts& parts) {
    char text[128];
    // Only the month is shifted: it is stored from 0, so a stored 2 on day 5 prints as 03-05,
    // while yday stays as stored.
    std::snprintf(text, sizeof text, "%lld-%02d-%02d %02d:%02d:%02d wday=%d yday=%d dst=%d off=%ld",
                  static_cast<long long>(parts.year), parts.month + 1, parts.day, parts.hour,
                  parts.minute, parts.second, parts.weekday, parts.yearDay, parts.daylight,
                  parts.offset);
    return text;
}

}  // namespace testutil
