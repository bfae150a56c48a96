// What the fuzz targets share: a scratch directory of the process, the code pages the texts
// are read in, and a check that stops the run with a message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "os/os.h"

namespace fuzz {

using namespace tarvo;

// Stops the run: libFuzzer then saves the input that led here as a crash.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = std::string()) {
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s %s\n", what, detail.c_str());
    std::abort();
}

inline void Check(bool condition, const char* what, const std::string& detail = std::string()) {
    if (!condition) {
        Fail(what, detail);
    }
}

// A directory of this process below the system's temporary directory, made at first use.
inline const std::filesystem::path& ScratchDirectory() {
    static const std::filesystem::path directory = [] {
        std::filesystem::path base = std::filesystem::temp_directory_path();
        std::filesystem::path path;
        for (int attempt = 0;; ++attempt) {
            path = base / ("tarvo-fuzz-" + std::to_string(OsWallClockNs()) + "-" +
                           std::to_string(attempt));
            std::error_code error;
            if (std::filesystem::create_directory(path, error)) {
                break;
            }
            if (attempt > 100) {
                Fail("no scratch directory", path.string());
            }
        }
        return path;
    }();
    return directory;
}

// The code pages the fuzz targets switch between: single-byte, double-byte and UTF-8.
inline constexpr int kCodePages[3] = {1252, 932, 65001};

// Bytes a character that starts with this byte announces in a code page: 1 for a single
// byte, 2 for a double-byte lead, 2 to 4 for a UTF-8 lead.
inline int AnnouncedLength(int codePage, unsigned char byte) {
    if (codePage == 932) {
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC) ? 2 : 1;
    }
    if (codePage == 65001) {
        return byte >= 0xC2 && byte <= 0xDF   ? 2
               : byte >= 0xE0 && byte <= 0xEF ? 3
               : byte >= 0xF0 && byte <= 0xF4 ? 4
                                              : 1;
    }
    return 1;
}

inline bool IsTrail(int codePage, unsigned char byte) {
    return codePage == 65001 ? (byte >= 0x80 && byte <= 0xBF) : byte != 0;
}

// Walks text character by character as the code page cuts it; false when a character has
// fewer bytes than its lead byte announces (a lead byte before the NUL, a UTF-8 sequence cut
// short). *lastComplete tells whether the last character is whole.
inline bool AllCharactersWhole(int codePage, const char* text, bool* lastComplete = nullptr) {
    bool whole = true;
    bool last = true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (bytes[i] != 0) {
        int announced = AnnouncedLength(codePage, bytes[i]);
        int length = 1;
        while (length < announced && IsTrail(codePage, bytes[i + length])) {
            ++length;
        }
        last = length == announced;
        whole = whole && last;
        i += static_cast<size_t>(length);
    }
    if (lastComplete != nullptr) {
        *lastComplete = last;
    }
    return whole;
}

}  // namespace fuzz
