// File search on POSIX: names are matched without regard to letter case with "*" as the only
// wildcard, and the matches are given in name order. There are no short aliases: a match's
// name is its full name. Every search reads the directory as it is when the search starts; a
// pattern without "*" is one entry's name, looked up as the file system looks names up.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/posix/local_zone.h"

namespace tarvo {

namespace {

struct PosixSearch {
    std::string directory;  // with its trailing "/", or empty for the current directory
    std::vector<std::string> names;
    size_t next = 0;
};

const char* OpenName(const std::string& directory) {
    return directory.empty() ? "." : directory.c_str();
}

// The names of the directory that match the name pattern, in name order. False when the
// directory cannot be read.
bool MatchingNames(const std::string& directory, const char* namePattern,
                   std::vector<std::string>* names) {
    DIR* stream = opendir(OpenName(directory));
    if (stream == nullptr) {
        return false;
    }
    while (dirent* entry = readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        if (OsNameMatches(namePattern, entry->d_name)) {
            names->push_back(entry->d_name);
        }
    }
    closedir(stream);
    std::sort(names->begin(), names->end());
    return true;
}

// The last-write time of the entry in local time, in FAT date and time format; 0 when FAT
// cannot hold it (before 1980 or after 2107).
int ToFat(const struct stat& info, uint16_t* date, uint16_t* time) {
    tm local{};
    time_t seconds = info.st_mtim.tv_sec;
    if (!LocalZoneConvert(seconds, &local)) {
        return 0;
    }
    int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) {
        return 0;
    }
    *date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    *time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return 1;
}

bool Fill(PosixSearch* search, OsFindMatch* match) {
    while (search->next < search->names.size()) {
        const std::string& name = search->names[search->next++];
        std::string path = search->directory + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            continue;  // gone since the listing
        }
        std::memset(match, 0, sizeof *match);
        std::strncpy(match->name, name.c_str(), sizeof match->name - 1);
        match->sizeLow = static_cast<uint32_t>(static_cast<uint64_t>(info.st_size) & 0xffffffffu);
        match->fatValid = ToFat(info, &match->fatDate, &match->fatTime);
        return true;
    }
    return false;
}

}  // namespace

OsHandle OsFindFirst(const char* pattern, OsFindMatch* match) {
    if (pattern == nullptr || pattern[0] == '\0' || match == nullptr) {
        return nullptr;
    }
    const char* slash = std::strrchr(pattern, '/');
    const char* namePattern = slash != nullptr ? slash + 1 : pattern;
    std::string directory;
    if (slash != nullptr) {
        directory.assign(pattern, static_cast<size_t>(slash - pattern + 1));
    }
    std::vector<std::string> names;
    if (std::strchr(namePattern, '*') == nullptr) {
        names.emplace_back(namePattern);  // one entry, looked up by its name
    } else if (!MatchingNames(directory, namePattern, &names) || names.empty()) {
        return nullptr;
    }
    auto* search = new (std::nothrow) PosixSearch;
    if (search == nullptr) {
        return nullptr;
    }
    search->directory = std::move(directory);
    search->names = std::move(names);
    if (!Fill(search, match)) {
        delete search;
        return nullptr;
    }
    return search;
}

int OsFindNext(OsHandle search, OsFindMatch* match) {
    return search != nullptr && Fill(static_cast<PosixSearch*>(search), match) ? 1 : 0;
}

void OsFindClose(OsHandle search) {
    delete static_cast<PosixSearch*>(search);
}

}  // namespace tarvo
