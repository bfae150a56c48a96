/*
 * Replaces the library's two clocks through the seams: the local time by a fixed moment, the wall
 * clock by the real one plus an offset. The replacement functions are plain functions without an
 * object, so what they read lies in file-level variables that the classes change. Constructors
 * install the functions and destructors hand the seam back with null.
 */
#include "tests/support/steered_clock.h"

#include <atomic>
#include <string>

#include "os/seams.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace testutil {

namespace {

// The weekday stands before the day: this is Monday, 1 January 2024, at 12:00. The value outlives
// a SteeredClock, so a new one starts at the moment last set.
OsLocalTime steeredNow{2024, 1, 1, 1, 12, 0, 0, 0};

void ReadSteeredClock(OsLocalTime* out) {
    *out = steeredNow;
}

// The day of the week of a Gregorian date, 0 = Sunday, as the real clock gives it.
int Weekday(int year, int month, int day) {
    static const int kMonthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, which puts the leap day at the end. For 29
    // February 2024 the sum is 2023 + 505 - 20 + 5 + 3 + 29 = 2545, and 2545 % 7 = 4, a Thursday.
    if (month < 3) {
        year -= 1;
    }
    return (year + year / 4 - year / 100 + year / 400 + kMonthOffsets[month - 1] + day) % 7;
}

WallClockFn realWallClock = nullptr;
std::atomic<int64_t> wallClockAheadNs{0};

int64_t ReadMovedWallClock() {
    return realWallClock() + wallClockAheadNs.load(std::memory_order_acquire);
}

// Waits until the file system stamps a change with a time later than that of a change made now.
void LetFileStampsTick() {
    TempDir probe;
    const std::string path = probe.File("tick");
    WriteFile(path, "a");
    const int64_t first = OsStatFile(path.c_str()).modifiedNs;
    // Gives up after 2000 tries, at least two seconds. The probe lies in the system's temporary
    // directory, so it is that file system's stamps that are watched.
    for (int tries = 0; tries < 2000; ++tries) {
        WriteFile(path, "a");
        if (OsStatFile(path.c_str()).modifiedNs != first) {
            return;
        }
        SleepMs(1);
    }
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

MovedWallClock::MovedWallClock() {
    // The offset and the real clock are both in place before ReadMovedWallClock is installed,
    // since it uses them from its first call.
    wallClockAheadNs.store(0, std::memory_order_release);
    realWallClock = SeamSetWallClock(nullptr);  // the real clock, where the seam starts
    SeamSetWallClock(ReadMovedWallClock);
}

MovedWallClock::~MovedWallClock() {
    SeamSetWallClock(nullptr);
}

void MovedWallClock::Pass(int ms) {
    LetFileStampsTick();
    // Calls add up: Pass(1500) twice puts the clock 3 seconds ahead. The cast comes first because
    // an int product would overflow from 2148 ms on.
    wallClockAheadNs.fetch_add(static_cast<int64_t>(ms) * 1000000, std::memory_order_acq_rel);
}

}  // namespace testutil
