// File search on POSIX: names are matched without regard to letter case with "*" as the only
// wildcard, and the matches are given in name order. There are no short aliases: a match's
// name is its full name.
//
// A purge pass makes a lookup for every record, and a directory of alarm files only grows, so
// listing it for every lookup would make every record slower as files pile up. The search
// therefore keeps a listing of the directory it searched last: the names sorted by their
// lower-case form, so that a lookup only visits the names that begin with the pattern's text
// before its first "*". The listing is used again only while the directory is provably the one
// that was listed (OsFileUnchangedSince of the mark taken before the listing). Within a pass
// (OsFindPassBegin to OsFindPassEnd, under the machine-wide mutex) the listing made or checked by
// the pass's first lookup serves all its lookups, and the pass's own deletions are taken out of it
// as OsUnlink makes them.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "os/native.h"
#include "os/posix/find_cache.h"
#include "os/posix/local_zone.h"

namespace {

struct PosixSearch {
    std::string directory;  // with its trailing "/", or empty for the current directory
    std::vector<std::string> names;
    size_t next = 0;
};

struct ListedName {
    std::string lower;  // the key of the order
    std::string name;
};

struct DirectoryListing {
    bool valid = false;
    std::string directory;  // as the pattern gives it, with its trailing "/", or empty
    OsFileMark mark{};      // taken before the names were read
    uint64_t version = 0;   // moves with every change of the names
    std::vector<ListedName> names;
};

DirectoryListing listing;

// The answer to the last name pattern looked up: a record's pass looks up the same day as the
// record before it, and the answer stays while the listing's names do.
struct LastAnswer {
    uint64_t version = 0;
    std::string pattern;
    std::vector<std::string> names;
};
LastAnswer lastAnswer;
bool inPass = false;
bool trustedInPass = false;  // the pass's first lookup has made or checked the listing
uint64_t listingsMade = 0;
// The listing's lock; a forked child finds it free.
std::mutex& ListingLock() {
    static std::mutex* lock = OsMakeLockKeptAcrossFork();  // never destroyed: used until the end
    return *lock;
}

// Made as the library loads, before any thread can hold its lock.
[[maybe_unused]] const bool listingLockMade = (ListingLock(), true);

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerText(const char* text, size_t length) {
    std::string lower(text, length);
    for (char& c : lower) {
        c = Lower(c);
    }
    return lower;
}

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

const char* OpenName(const std::string& directory) {
    return directory.empty() ? "." : directory.c_str();
}

// The listing still shows the directory as it is.
bool ListingHolds(const std::string& directory) {
    return listing.valid && listing.directory == directory &&
           OsFileUnchangedSince(OpenName(directory), &listing.mark);
}

// Lists the directory anew; false when it cannot be read.
bool ListDirectory(const std::string& directory) {
    listing.valid = false;
    listing.names.clear();
    ++listingsMade;
    // The mark is taken before the names: a change during the listing leaves a mark that the
    // next check finds changed.
    listing.mark = OsMarkFile(OpenName(directory));
    if (!listing.mark.stamp.exists) {
        return false;
    }
    DIR* stream = opendir(OpenName(directory));
    if (stream == nullptr) {
        return false;
    }
    while (dirent* entry = readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        size_t length = std::strlen(entry->d_name);
        listing.names.push_back(ListedName{LowerText(entry->d_name, length), entry->d_name});
    }
    closedir(stream);
    std::sort(listing.names.begin(), listing.names.end(),
              [](const ListedName& a, const ListedName& b) { return a.lower < b.lower; });
    listing.directory = directory;
    ++listing.version;
    listing.valid = true;
    return true;
}

// The names of the directory that match the name pattern, in name order. False when the
// directory cannot be read.
bool MatchingNames(const std::string& directory, const char* namePattern,
                   std::vector<std::string>* names) {
    std::lock_guard<std::mutex> guard(ListingLock());
    bool usable = inPass && trustedInPass && listing.valid && listing.directory == directory;
    if (!usable && !ListingHolds(directory) && !ListDirectory(directory)) {
        return false;
    }
    trustedInPass = inPass;
    if (lastAnswer.version == listing.version && lastAnswer.pattern == namePattern) {
        *names = lastAnswer.names;
        return true;
    }
    // Only names that begin with the text before the first "*" can match.
    const char* star = std::strchr(namePattern, '*');
    size_t prefixLength =
        star != nullptr ? static_cast<size_t>(star - namePattern) : std::strlen(namePattern);
    std::string prefix = LowerText(namePattern, prefixLength);
    auto first = std::lower_bound(
        listing.names.begin(), listing.names.end(), prefix,
        [](const ListedName& entry, const std::string& key) { return entry.lower < key; });
    for (auto it = first;
         it != listing.names.end() && it->lower.compare(0, prefix.size(), prefix) == 0; ++it) {
        if (WildcardMatch(namePattern, it->name.c_str())) {
            names->push_back(it->name);
        }
    }
    std::sort(names->begin(), names->end());
    lastAnswer.version = listing.version;
    lastAnswer.pattern = namePattern;
    lastAnswer.names = *names;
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

OsHandle NativeFindFirst(const char* pattern, OsFindMatch* match) {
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
    if (!MatchingNames(directory, namePattern, &names) || names.empty()) {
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

void OsFindPassBegin() {
    std::lock_guard<std::mutex> guard(ListingLock());
    inPass = true;
    trustedInPass = false;
}

void OsFindPassEnd() {
    std::lock_guard<std::mutex> guard(ListingLock());
    inPass = false;
    trustedInPass = false;
}

void FindCacheNoteUnlinked(const char* path) {
    std::lock_guard<std::mutex> guard(ListingLock());
    if (!listing.valid || path == nullptr) {
        return;
    }
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    size_t directoryLength = slash != nullptr ? static_cast<size_t>(slash - path + 1) : 0;
    if (listing.directory.compare(0, std::string::npos, path, directoryLength) != 0) {
        // Another spelling of the listed directory may name the same one: within a pass, where
        // the listing is not checked again, it is given up.
        if (inPass) {
            listing.valid = false;
            trustedInPass = false;
        }
        return;
    }
    std::string lower = LowerText(name, std::strlen(name));
    auto first = std::lower_bound(
        listing.names.begin(), listing.names.end(), lower,
        [](const ListedName& entry, const std::string& key) { return entry.lower < key; });
    for (auto it = first; it != listing.names.end() && it->lower == lower; ++it) {
        if (it->name == name) {
            listing.names.erase(it);
            ++listing.version;
            return;
        }
    }
}

uint64_t FindCacheListings() {
    std::lock_guard<std::mutex> guard(ListingLock());
    return listingsMade;
}
