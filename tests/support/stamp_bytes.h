// A purge stamp as it lies in its file, written independently of the library's own encoder.
#pragma once

#include <cstdint>
#include <string>

namespace testutil {

// A purge stamp's 8 bytes: day, month, year and weekday, each 16-bit little-endian.
inline std::string StampBytes(int day, int month, int year, int weekday) {
    std::string bytes;
    for (int value : {day, month, year, weekday}) {
        auto field = static_cast<uint16_t>(static_cast<int16_t>(value));
        bytes.push_back(static_cast<char>(field & 0xff));
        bytes.push_back(static_cast<char>(field >> 8));
    }
    return bytes;
}

}  // namespace testutil
