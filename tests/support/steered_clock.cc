#include "tests/support/steered_clock.h"

#include <atomic>

#include "os/seams.h"

namespace testutil {

namespace {

OsLocalTime steeredNow{2024, 1, 1, 1, 12, 0, 0, 0};

void ReadSteeredClock(OsLocalTime* out) {
    *out = steeredNow;
}

// The day of the week of a Gregorian date, 0 = Sunday, as the real clock gives it.
int Weekday(int year, int month, int day) {
    static const int kMonthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) {
        year -= 1;
    }
    return (year + year / 4 - year / 100 + year / 400 + kMonthOffsets[month - 1] + day) % 7;
}

}  // namespace

SteeredClock::SteeredClock() {
    SeamSetLocalTime(ReadSteeredClock);
}

SteeredClock::~SteeredClock() {
    SeamSetLocalTime(nullptr);
}

TimeRecord ClockNow() {
    TimeRecord now{};
    CaptureNow(&now);
    return now;
}

void SteeredClock::Set(const OsLocalTime& now) {
    steeredNow = now;
}

void SteeredClock::Set(int year, int month, int day, int hour, int minute, int second) {
    steeredNow = OsLocalTime{static_cast<int16_t>(year),
                             static_cast<int16_t>(month),
                             static_cast<int16_t>(Weekday(year, month, day)),
                             static_cast<int16_t>(day),
                             static_cast<int16_t>(hour),
                             static_cast<int16_t>(minute),
                             static_cast<int16_t>(second),
                             0};
}

}  // namespace testutil
