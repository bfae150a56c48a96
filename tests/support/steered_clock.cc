#include "tests/support/steered_clock.h"

#include <atomic>

#include "platform/seams.h"

namespace testutil {

namespace {

OsLocalTime steeredNow{2024, 1, 1, 1, 12, 0, 0, 0};

void ReadSteeredClock(OsLocalTime* out) {
    *out = steeredNow;
}

}  // namespace

SteeredClock::SteeredClock() {
    SeamSetLocalTime(ReadSteeredClock);
}

SteeredClock::~SteeredClock() {
    SeamSetLocalTime(nullptr);
}

void SteeredClock::Set(const OsLocalTime& now) {
    steeredNow = now;
}

void SteeredClock::Set(int year, int month, int day, int hour, int minute, int second) {
    steeredNow = OsLocalTime{static_cast<int16_t>(year),
                             static_cast<int16_t>(month),
                             0,
                             static_cast<int16_t>(day),
                             static_cast<int16_t>(hour),
                             static_cast<int16_t>(minute),
                             static_cast<int16_t>(second),
                             0};
}

}  // namespace testutil
