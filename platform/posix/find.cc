// File search on POSIX: the directory is listed, names are matched without regard to letter
// case with "*" as the only wildcard, and the matches are given in name order. There are no
// short aliases: a match's name is its full name.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/native.h"

namespace {

struct PosixSearch {
    std::string directory;  // with its trailing "/", or empty for the current directory
    std::vector<std::string> names;
    size_t next = 0;
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "*" matches any run of characters, also an empty one; every other character matches itself
// regardless of letter case.
bool WildcardMatch(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern != '\0' && Lower(*pattern) == Lower(*name)) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == '\0';
}

// The last-write time of the entry in local time, in FAT date and time format; 0 when FAT
// cannot hold it (before 1980 or after 2107).
int ToFat(const struct stat& info, uint16_t* date, uint16_t* time) {
    tm local{};
    time_t seconds = info.st_mtim.tv_sec;
    if (localtime_r(&seconds, &local) == nullptr) {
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
        struct stat info{};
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

OsHandle NativeFindFirst(const char* pattern, OsFindMatch* match) {
    if (pattern == nullptr || pattern[0] == '\0' || match == nullptr) {
        return nullptr;
    }
    const char* slash = std::strrchr(pattern, '/');
    const char* namePattern = slash != nullptr ? slash + 1 : pattern;
    auto* search = new (std::nothrow) PosixSearch;
    if (search == nullptr) {
        return nullptr;
    }
    if (slash != nullptr) {
        search->directory.assign(pattern, static_cast<size_t>(slash - pattern + 1));
    }
    DIR* directory = opendir(search->directory.empty() ? "." : search->directory.c_str());
    if (directory == nullptr) {
        delete search;
        return nullptr;
    }
    while (dirent* entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        if (WildcardMatch(namePattern, entry->d_name)) {
            search->names.emplace_back(entry->d_name);
        }
    }
    closedir(directory);
    std::sort(search->names.begin(), search->names.end());
    if (!Fill(search, match)) {
        delete search;
        return nullptr;
    }
    return search;
}

int OsFindNext(OsHandle search, OsFindMatch* match) {
    return search != nullptr && Fill(static_cast<PosixSearch*>(search), match) ? 1 : 0;
}

void OsFindClose(OsHandle search) { delete static_cast<PosixSearch*>(search); }
