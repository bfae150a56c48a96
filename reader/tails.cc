/*
 * Finds day files whose last record has no LF and returns that piece with its offset. A first pass
 * lists the directory and keeps candidates by name, type, size and age; a second, newest first,
 * reads a window at each file's end and searches it backwards for an LF. An end that cannot be
 * read adds a text to told, and the other files still get their turn.
 */
#include "reader/tails.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "reader/receive.h"

namespace tarvo {

namespace {

namespace fs = std::filesystem;

// Size and time are taken once, while listing. The window and the offset are computed from this
// size, so bytes appended later stay out of the result.
struct Candidate {
    fs::path path;
    fs::file_time_type changed;
    uint64_t size = 0;
};

}  // namespace

std::vector<DayFileTail> UnterminatedTails(const std::string& dir, const TailLimits& limits,
                                           std::vector<std::string>* told) {
    std::vector<DayFileTail> tails;
    std::error_code error;
    fs::directory_iterator entries(dir, error);
    if (error) {
        told->push_back("cannot list " + dir + ": " + error.message());
        return tails;
    }
    const fs::file_time_type now = fs::file_time_type::clock::now();
    std::vector<Candidate> candidates;
    size_t seen = 0;
    for (const fs::directory_entry& entry : entries) {
        if (++seen > limits.maxFiles) {
            told->push_back(dir + ": more than " + std::to_string(limits.maxFiles) +
                            " names; the others are not looked at");
            break;
        }
        const std::string name = entry.path().filename().string();
        // Regular files alone, the link itself looked at: a link or a FIFO named like a day
        // file is none.
        if (!IsDayFileName(name) || !entry.is_regular_file(error) || entry.is_symlink(error)) {
            continue;
        }
        Candidate candidate{entry.path(), entry.last_write_time(error), 0};
        candidate.size = error ? 0 : static_cast<uint64_t>(entry.file_size(error));
        // Empty files drop out here, so the window below holds at least one byte and end.back() is
        // valid.
        if (error || candidate.size == 0) {
            continue;
        }
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - candidate.changed);
        // A file changed after now was taken has an age of zero or less and so fails the default
        // settleSeconds of 10.
        if (age.count() >= limits.settleSeconds && age.count() <= limits.recentSeconds) {
            candidates.push_back(candidate);
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.changed > b.changed; });
    for (const Candidate& candidate : candidates) {
        // The file's end, at most a line's limit and its LF of it.
        const uint64_t window = std::min<uint64_t>(candidate.size, limits.maxLine + 1);
        std::ifstream file(candidate.path, std::ios::binary);
        std::string end(static_cast<size_t>(window), '\0');
        file.seekg(static_cast<std::streamoff>(candidate.size - window));
        file.read(end.data(), static_cast<std::streamsize>(window));
        // A file that shrank since the listing gives a short read: it is told, and no partial end
        // is returned.
        if (!file || static_cast<uint64_t>(file.gcount()) != window) {
            told->push_back("cannot read the end of " + candidate.path.string());
            continue;
        }
        if (end.back() == '\n') {
            continue;
        }
        const size_t lineEnd = end.rfind('\n');
        if (lineEnd == std::string::npos && window == candidate.size) {
            tails.push_back({candidate.path.filename().string(), 0, end});
        } else if (lineEnd == std::string::npos) {
            told->push_back(candidate.path.string() +
                            ": its end without a line end is longer than " +
                            std::to_string(limits.maxLine) + " bytes: not sent");
        } else {
            // With maxLine 65536, a file of 70000 bytes is read from 4463 on; an LF at index 65000
            // of the window gives offset 69464 and the 536 bytes after it.
            tails.push_back({candidate.path.filename().string(),
                             candidate.size - window + lineEnd + 1, end.substr(lineEnd + 1)});
        }
    }
    return tails;
}

}  // namespace tarvo
