// The sequence cache: everything the day's sequence and the purge remember between records.
//
// The purge's facts (the listing, the stamp, the quiet pass) are read and changed by the owner
// of the machine-wide mutex, and outside a pass by a record that asks whether one is due or
// catches the listing up; the day's file by the owner of the record lock. The cache's own lock
// orders them against one another, the unload and the fork. Each is trusted only while
// something vouches that the system still says the same:
//
// - The alarm directory's listing (its names, sorted by their lower-case form) answers a lookup
//   that no name can match without asking the system; a lookup that some name can match goes to
//   the system's search. It is trusted within a purge pass once the pass's first lookup has made
//   or checked it, since the mutex keeps other loggers out and the pass's own removals are taken
//   out of it as they are made; between passes, while the directory's mark holds
//   (OsFileUnchangedSince: the change watch told nothing of the directory's entries or of its
//   way, or its stamp is unchanged and older than the timestamp granularity). Where the watch
//   tells the names added to the directory and removed from it since the mark, and nothing
//   else (ChangeWatchNamesSince), the listing takes those in and is trusted again, so that
//   catching up with another process's pass costs what that pass changed, not a reading of the
//   whole directory. It is forgotten when the mark fails and the watch cannot tell the changes
//   by name, when another directory is looked up, and within a pass when a removal names the
//   directory in another spelling.
// - The purge stamp's descriptor and its first bytes stand for an open and a read of the stamp
//   while the stamp's mark, taken before the open, holds. They are forgotten when the mark fails,
//   when anything is written through the descriptor, when the stamp is removed through
//   SequenceCacheUnlink, and at the library's unload (a descriptor in use by the sequence is
//   closed by it once it is done). The descriptor is kept only where the change watch watches
//   the stamp; elsewhere it is closed at the end of each pass (a file left open could not be
//   removed or replaced on every system), and the bytes alone are kept with the mark: a pass
//   that finds the mark holding opens the stamp for what it may write, and reads nothing.
// - The day's file stays open between the records of a process (with the stream over it, empty
//   between sequences, and forgotten with it or when a send fails), and its name answers the test
//   that the file is still there, while the change watch tells of no change of the name's entry
//   (created, removed, renamed, its rights changed, or the way to it changed) since the mark
//   taken before the open. A sequence of another date names another file. The file is opened
//   anew, and so its identity checked again, at the first change told, and where the system
//   tells of no changes (Win32, a network file system) at every sequence. Other processes'
//   records only append to the file, which changes no entry; a process that removed or replaced
//   the file changed the entry, and is told of by the next hold's look. Where a stream opened
//   for one sequence holds its file's name until it is closed (Win32: nobody can remove or
//   rename the file meanwhile), the name answers that test while the stream is open.
// - A purge pass that asked the system nothing (every lookup answered "no match" from the
//   listing, the stamp's bytes recalled and given back unwritten, nothing removed) would ask
//   nothing again: it is not run again for the same key while the listing and the stamp are
//   trusted as above. It is forgotten with either of them, and by any pass that asks the system.
//
// A forked child inherits these facts with its parent's descriptor: the watch starts afresh in
// the child, so each is checked again against the files' stamps before it is trusted there.
// Where the system tells of no changes (Win32, a network file system), the stamps alone vouch.
#include "logfiles/sequence_cache.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "os/change_watch.h"
#include "os/os.h"
#include "os/thread_safety.h"

namespace tarvo {

namespace {

struct ListedName {
    std::string lower;  // the key of the order
    std::string name;
    // Removed (within the pass under way, or told by the watch): taken out of the names at the
    // pass's end, or once they are many.
    bool gone = false;
};

struct DirectoryListing {
    bool valid = false;
    std::string directory;  // as the pattern gives it, with its trailing separator, or empty
    OsFileMark mark{};      // taken before the names were read
    std::vector<ListedName> names;
    size_t goneCount = 0;  // of the names marked gone
    // Counts the listings and the changes of places in the names: a pass's lookups keep places
    // in the names, which stand while the count does.
    uint64_t generation = 0;
};

// A name pattern that the pass under way looked up: its listed matches in name order (places
// in the listing's names) and the first of them that may still be there. The walk looks the
// same day up once per removal: each lookup goes on from where the last one stopped, so that a
// day of many files costs the pass one sort of its names, not one per removal.
struct PassQuery {
    std::string namePattern;
    uint64_t generation = 0;
    std::vector<size_t> matches;
    size_t next = 0;
};

// The patterns kept within a pass: a walk alternates at most between a month and a day.
constexpr size_t kPassQueries = 4;

struct KeptStamp {
    int fd = -1;
    bool lent = false;         // given to the sequence under way
    bool dropOnClose = false;  // forgotten while lent: closed when given back
    // Nothing watches the stamp: the descriptor is closed when given back, the bytes kept.
    bool bytesAlone = false;
    std::string path;
    OsFileMark mark{};  // taken before the open
    int length = -1;    // the bytes the open's read gave; -1: nothing kept
    unsigned asked = 0;
    unsigned char bytes[64];
};

struct KeptDayFile {
    int fd = -1;
    // The stream over the descriptor, empty between sequences (each sequence's end sends what
    // it holds); null until a sequence makes it.
    std::FILE* stream = nullptr;
    bool lent = false;         // the sequence under way writes through it
    bool dropOnClose = false;  // forgotten while lent: closed when given back
    std::string path;
    ChangeWatchMark mark{-1, 0};  // of the name's entry, taken before the open
    // A stream of this sequence's own, where the system keeps its name on its file until it is
    // closed (OsAppendStreamHoldsItsName): the file is there while the stream is open.
    std::FILE* holding = nullptr;
    std::string holdingPath;
};

// What the last pass that asked the system nothing was keyed by, and what it rested on.
struct QuietPass {
    bool valid = false;
    std::string key;
    std::string directory;  // the listing's
    std::string stampPath;
};

struct SequenceCache {
    OsLock lock;
    DirectoryListing listing GUARDED_BY(lock);
    bool inPass GUARDED_BY(lock) = false;
    // The pass's first lookup made or checked the listing.
    bool trustedInPass GUARDED_BY(lock) = false;
    // The pass under way: its key, whether everything so far came from what is kept, and how
    // many of its lookups the listing answered.
    std::string passKey GUARDED_BY(lock);
    bool passQuiet GUARDED_BY(lock) = false;
    bool passRecalledStamp GUARDED_BY(lock) = false;
    unsigned passLookups GUARDED_BY(lock) = 0;
    std::vector<PassQuery> passQueries GUARDED_BY(lock);
    uint64_t namesExamined GUARDED_BY(lock) = 0;
    QuietPass lastQuiet GUARDED_BY(lock);
    uint64_t listings GUARDED_BY(lock) = 0;
    uint64_t catchUpsByName GUARDED_BY(lock) = 0;
    std::atomic<uint64_t> stampReads{0};
    KeptStamp stamp GUARDED_BY(lock);
    KeptDayFile dayFile GUARDED_BY(lock);
    std::atomic<bool> detached{false};  // from the library's unload to its next load
};

// Made at the first use, which may come from the library's load in another file's static
// initialiser, and never destroyed: used until the end. Its lock is kept across a fork, so that
// a forked child finds it free.
constinit OsStateHome<SequenceCache> sequenceCacheHome;

SequenceCache& Cache() {
    return OsStateOf<sequenceCacheHome>();
}

// Made as the library loads, before any thread can hold its lock.
[[maybe_unused]] const bool cacheMade = (Cache(), true);

using Hold = OsLockHold;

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

bool IsSeparator(char c) {
    return c == '/' || (OsNativePathStyle() == PathStyle::kWindows && (c == '\\' || c == ':'));
}

// The length of the directory part of a path, its last separator included.
size_t DirectoryLength(const char* path) {
    size_t length = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (IsSeparator(path[i])) {
            length = i + 1;
        }
    }
    return length;
}

std::string OpenName(const std::string& directory) {
    return directory.empty() ? std::string(".") : directory;
}

std::vector<ListedName>::iterator FirstWithPrefix(DirectoryListing& listing,
                                                  const std::string& prefix) {
    return std::lower_bound(
        listing.names.begin(), listing.names.end(), prefix,
        [](const ListedName& entry, const std::string& key) { return entry.lower < key; });
}

// Lists the directory anew; false when it cannot be read.
bool ListDirectory(SequenceCache& cache, const std::string& directory) REQUIRES(cache.lock) {
    DirectoryListing& listing = cache.listing;
    listing.valid = false;
    listing.names.clear();
    listing.goneCount = 0;
    ++cache.listings;
    // A quiet pass rested on the names listed before: the directory changed since.
    cache.lastQuiet.valid = false;
    const std::string name = OpenName(directory);
    // The mark before the names: a change during the listing leaves a mark that fails.
    listing.mark = OsMarkFile(name.c_str());
    std::vector<std::string> names;
    if (!listing.mark.stamp.exists || OsListDirectory(name.c_str(), &names) != 0) {
        return false;
    }
    listing.names.reserve(names.size());
    for (std::string& entry : names) {
        listing.names.push_back(
            ListedName{LowerText(entry.data(), entry.size()), std::move(entry)});
    }
    std::sort(listing.names.begin(), listing.names.end(),
              [](const ListedName& a, const ListedName& b) { return a.lower < b.lower; });
    listing.directory = directory;
    listing.valid = true;
    ++listing.generation;
    return true;
}

// Takes the names removed within a pass out of the listing.
void DropGoneNames(DirectoryListing& listing) {
    const size_t before = listing.names.size();
    std::erase_if(listing.names, [](const ListedName& entry) { return entry.gone; });
    listing.goneCount = 0;
    if (listing.names.size() != before) {
        ++listing.generation;
    }
}

// The listed entry of the name, gone or not, or null; among the first sorted names only, when
// names were added behind them and are not yet in their places.
ListedName* ListedEntry(DirectoryListing& listing, const std::string& name,
                        size_t sorted = SIZE_MAX) {
    const std::string lower = LowerText(name.data(), name.size());
    const auto end = sorted < listing.names.size()
                         ? listing.names.begin() + static_cast<std::ptrdiff_t>(sorted)
                         : listing.names.end();
    auto it = std::lower_bound(
        listing.names.begin(), end, lower,
        [](const ListedName& entry, const std::string& key) { return entry.lower < key; });
    for (; it != end && it->lower == lower; ++it) {
        if (it->name == name) {
            return &*it;
        }
    }
    return nullptr;
}

// Catches the listing up with the names that the change watch told were added to the directory
// or removed from it since the listing's mark: false when the watch cannot tell every change
// so. Each name is given the state its last change told, whatever the listing shows of it: a
// listing read while the names changed, or this process's own removals, may show it so
// already.
bool CaughtUpByName(SequenceCache& cache) REQUIRES(cache.lock) {
    DirectoryListing& listing = cache.listing;
    std::vector<ChangeWatchNameChange> changes;
    ChangeWatchMark after{};
    if (!ChangeWatchNamesSince(
            ChangeWatchMark{listing.mark.watchSubject, listing.mark.watchGeneration}, &changes,
            &after)) {
        return false;
    }
    // The last change told of each name, in the order of the names' first change.
    std::vector<const ChangeWatchNameChange*> last;
    {
        std::vector<size_t> order(changes.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.end(), [&changes](size_t a, size_t b) {
            return changes[a].name < changes[b].name;
        });
        for (size_t i = 0; i < order.size(); ++i) {
            if (i + 1 == order.size() || changes[order[i + 1]].name != changes[order[i]].name) {
                last.push_back(&changes[order[i]]);
            }
        }
    }
    const size_t listed = listing.names.size();
    bool placesMoved = false;
    for (const ChangeWatchNameChange* change : last) {
        ListedName* entry = ListedEntry(listing, change->name, listed);
        if (change->added && entry == nullptr) {
            listing.names.push_back(
                ListedName{LowerText(change->name.data(), change->name.size()), change->name});
            placesMoved = true;
        } else if (change->added && entry->gone) {
            entry->gone = false;
            --listing.goneCount;
            placesMoved = true;
        } else if (!change->added && entry != nullptr && !entry->gone) {
            entry->gone = true;
            ++listing.goneCount;
        }
    }
    if (listing.names.size() != listed) {
        auto byLower = [](const ListedName& a, const ListedName& b) { return a.lower < b.lower; };
        const auto added = listing.names.begin() + static_cast<std::ptrdiff_t>(listed);
        std::sort(added, listing.names.end(), byLower);
        std::inplace_merge(listing.names.begin(), added, listing.names.end(), byLower);
    }
    if (placesMoved) {
        ++listing.generation;
        // A quiet pass rested on the names listed before: one added may match now.
        cache.lastQuiet.valid = false;
    }
    // Outside a pass the gone names are taken out once they are half the names, so that each
    // removal costs its share of one compaction.
    if (!cache.inPass && listing.goneCount * 2 > listing.names.size()) {
        DropGoneNames(listing);
    }
    listing.mark.watchSubject = after.subject;
    listing.mark.watchGeneration = after.generation;
    ++cache.catchUpsByName;
    return true;
}

// The listing shows the directory as it is now; made anew when it cannot be trusted.
bool CurrentListing(SequenceCache& cache, const std::string& directory) REQUIRES(cache.lock) {
    DirectoryListing& listing = cache.listing;
    if (listing.valid && listing.directory == directory) {
        if (cache.inPass && cache.trustedInPass) {
            return true;
        }
        if (ChangeWatchUnchanged(
                ChangeWatchMark{listing.mark.watchSubject, listing.mark.watchGeneration}) ||
            CaughtUpByName(cache) ||
            OsFileUnchangedSince(OpenName(directory).c_str(), &listing.mark)) {
            cache.trustedInPass = cache.inPass;
            return true;
        }
    }
    if (!ListDirectory(cache, directory)) {
        return false;
    }
    cache.trustedInPass = cache.inPass;
    return true;
}

// The places of the listed names that match the name pattern and are not gone, in name order
// (all of them, or only the first found when first is true): only names that begin with its
// text before the first "*" can match.
std::vector<size_t> MatchingNames(SequenceCache& cache, const char* namePattern, bool first)
    REQUIRES(cache.lock) {
    DirectoryListing& listing = cache.listing;
    const char* star = std::strchr(namePattern, '*');
    const size_t prefixLength =
        star != nullptr ? static_cast<size_t>(star - namePattern) : std::strlen(namePattern);
    const std::string prefix = LowerText(namePattern, prefixLength);
    std::vector<size_t> places;
    for (auto it = FirstWithPrefix(listing, prefix);
         it != listing.names.end() && it->lower.compare(0, prefix.size(), prefix) == 0; ++it) {
        ++cache.namesExamined;
        if (!it->gone && OsNameMatches(namePattern, it->name.c_str())) {
            places.push_back(static_cast<size_t>(it - listing.names.begin()));
            if (first) {
                break;
            }
        }
    }
    const std::vector<ListedName>& names = listing.names;
    auto byName = [&names](size_t a, size_t b) { return names[a].name < names[b].name; };
    // Names that differ only where letter case cannot reorder them (digits, one case) are in
    // name order already: a day of thousands of files is then not sorted at each pass.
    if (!std::is_sorted(places.begin(), places.end(), byName)) {
        std::sort(places.begin(), places.end(), byName);
    }
    return places;
}

// The pass's query of the name pattern, made from the listing at its first lookup.
PassQuery& PassQueryOf(SequenceCache& cache, const char* namePattern) REQUIRES(cache.lock) {
    std::vector<PassQuery>& queries = cache.passQueries;
    for (PassQuery& query : queries) {
        if (query.namePattern == namePattern && query.generation == cache.listing.generation) {
            return query;
        }
    }
    if (queries.size() >= kPassQueries) {
        queries.erase(queries.begin());  // the oldest
    }
    queries.push_back(PassQuery{namePattern, cache.listing.generation,
                                MatchingNames(cache, namePattern, false), 0});
    return queries.back();
}

// The next listed match of the pass's query that is not gone, or null.
const ListedName* NextOfQuery(SequenceCache& cache, PassQuery& query) REQUIRES(cache.lock) {
    while (query.next < query.matches.size()) {
        ++cache.namesExamined;
        const ListedName& entry = cache.listing.names[query.matches[query.next]];
        if (!entry.gone) {
            return &entry;
        }
        ++query.next;
    }
    return nullptr;
}

void TakeOutOfListing(SequenceCache& cache, const char* path) REQUIRES(cache.lock) {
    DirectoryListing& listing = cache.listing;
    if (!listing.valid) {
        return;
    }
    const size_t directoryLength = DirectoryLength(path);
    if (listing.directory.compare(0, std::string::npos, path, directoryLength) != 0) {
        // Another spelling of the listed directory may name the same one: within a pass, where
        // the listing is not checked again, it is given up.
        if (cache.inPass) {
            listing.valid = false;
            cache.trustedInPass = false;
        }
        return;
    }
    ListedName* entry = ListedEntry(listing, path + directoryLength);
    if (entry != nullptr && !entry->gone) {
        // Within a pass the name is only marked, so that its lookups keep their places.
        entry->gone = true;
        ++listing.goneCount;
        if (!cache.inPass) {
            DropGoneNames(listing);
        }
    }
}

// The stream kept over the day's descriptor goes with it; the stamp has none.
void CloseKeptStream(KeptStamp&) {}
void CloseKeptStream(KeptDayFile& day) {
    if (day.stream != nullptr) {
        std::fclose(day.stream);  // empty: it sends nothing, and leaves the descriptor open
        day.stream = nullptr;
    }
}

// Closes a kept descriptor, or leaves that to the sequence that is using it.
template <typename Kept>
void ForgetDescriptor(Kept& kept) {
    if (kept.fd < 0) {
        return;
    }
    if (kept.lent) {
        kept.dropOnClose = true;
        return;
    }
    CloseKeptStream(kept);
    OsLowClose(kept.fd);
    kept.fd = -1;
}

void ForgetStamp(KeptStamp& stamp) {
    stamp.length = -1;
    ForgetDescriptor(stamp);
}

// Gives a kept descriptor back at the end of its use: closed when it was forgotten meanwhile,
// or when keep is false. 0, or the result of the close.
template <typename Kept>
int GiveBack(SequenceCache& cache, Kept& kept, bool keep) REQUIRES(cache.lock) {
    kept.lent = false;
    if (keep && !kept.dropOnClose && !cache.detached.load(std::memory_order_relaxed)) {
        return 0;
    }
    CloseKeptStream(kept);
    const int fd = kept.fd;
    kept.fd = -1;
    kept.dropOnClose = false;
    return OsLowClose(fd);
}

void RememberRead(KeptStamp& stamp, const unsigned char* bytes, unsigned asked, int got) {
    stamp.length = -1;
    if (got >= 0 && asked <= sizeof stamp.bytes) {
        std::memcpy(stamp.bytes, bytes, static_cast<size_t>(got));
        stamp.length = got;
        stamp.asked = asked;
    }
}

// The bytes a read of count bytes from the start would give, or -1 when they are not known.
int Recall(const KeptStamp& stamp, unsigned char* bytes, unsigned count) {
    if (stamp.length < 0) {
        return -1;
    }
    const unsigned length = static_cast<unsigned>(stamp.length);
    if (count > length && length == stamp.asked) {
        return -1;  // the file may go on behind what was read
    }
    const unsigned given = count < length ? count : length;
    std::memcpy(bytes, stamp.bytes, given);
    return static_cast<int>(given);
}

// The stamp's bytes stand for a read of it while its mark holds: kept with the descriptor, or
// alone where nothing watches the stamp. Every way of forgetting them clears the length.
bool StampKept(const KeptStamp& stamp) {
    return stamp.length >= 0 && !stamp.dropOnClose && (stamp.fd >= 0 || stamp.bytesAlone);
}

}  // namespace

void SequenceHoldBegin() {
    ChangeWatchWindowBegin();
}

void SequenceHoldEnd() {
    ChangeWatchWindowEnd();
}

void SequenceCachePassBegin(const char* key) {
    SequenceCache& cache = Cache();
    Hold hold(cache.lock);
    cache.inPass = true;
    cache.trustedInPass = false;
    cache.passKey = key != nullptr ? key : "";
    cache.passQuiet = key != nullptr;
    cache.passRecalledStamp = false;
    cache.passLookups = 0;
    cache.passQueries.clear();
    cache.lastQuiet.valid = false;
}

void SequenceCachePassEnd() {
    SequenceCache& cache = Cache();
    Hold hold(cache.lock);
    QuietPass& quiet = cache.lastQuiet;
    quiet.valid = cache.passQuiet && cache.passRecalledStamp && cache.passLookups > 0 &&
                  cache.listing.valid && StampKept(cache.stamp) && !cache.stamp.lent &&
                  !cache.detached.load(std::memory_order_relaxed);
    if (quiet.valid) {
        quiet.key = cache.passKey;
        quiet.directory = cache.listing.directory;
        quiet.stampPath = cache.stamp.path;
    }
    cache.inPass = false;
    cache.trustedInPass = false;
    cache.passQuiet = false;
    cache.passQueries.clear();
    DropGoneNames(cache.listing);
}

bool SequenceCachePassUnneeded(const char* key) {
    SequenceCache& cache = Cache();
    Hold hold(cache.lock);
    if (key == nullptr || !cache.lastQuiet.valid || cache.lastQuiet.key != key ||
        cache.detached.load(std::memory_order_relaxed) || !cache.listing.valid ||
        cache.listing.directory != cache.lastQuiet.directory) {
        return false;
    }
    if (!StampKept(cache.stamp) || cache.stamp.lent ||
        cache.stamp.path != cache.lastQuiet.stampPath) {
        return false;
    }
    const char* directory = cache.listing.directory.empty() ? "." : cache.listing.directory.c_str();
    return OsFileUnchangedSince(directory, &cache.listing.mark) &&
           OsFileUnchangedSince(cache.stamp.path.c_str(), &cache.stamp.mark);
}

OsHandle SequenceCacheFindFirst(const char* pattern, OsFindMatch* match) {
    if (pattern == nullptr || pattern[0] == '\0' || match == nullptr) {
        return nullptr;
    }
    const size_t directoryLength = DirectoryLength(pattern);
    const std::string directory(pattern, directoryLength);
    const char* namePattern = pattern + directoryLength;
    SequenceCache& cache = Cache();
    for (bool firstRound = true;; firstRound = false) {
        std::string path;
        {
            Hold hold(cache.lock);
            if (!CurrentListing(cache, directory)) {
                cache.passQuiet = false;
                return OsFindFirst(pattern, match);  // not listed: the system's search answers
            }
            if (!cache.inPass) {
                if (MatchingNames(cache, namePattern, true).empty()) {
                    return nullptr;
                }
                return OsFindFirst(pattern, match);  // the search may go on to further matches
            }
            PassQuery& query = PassQueryOf(cache, namePattern);
            const ListedName* next = NextOfQuery(cache, query);
            if (next == nullptr) {
                if (firstRound) {
                    ++cache.passLookups;
                }
                return nullptr;
            }
            cache.passQuiet = false;
            path = directory + next->name;
        }
        // A pass takes the first match alone: it is looked up by its own name, so that the
        // system tells all it tells of it, and one gone since the listing is passed over, as a
        // search passes over it.
        OsHandle search = OsFindFirst(path.c_str(), match);
        if (search != nullptr) {
            return search;
        }
        Hold hold(cache.lock);
        TakeOutOfListing(cache, path.c_str());
    }
}

void SequenceCacheCatchUp(const char* pattern) {
    if (pattern == nullptr || pattern[0] == '\0') {
        return;
    }
    const std::string directory(pattern, DirectoryLength(pattern));
    // Only a watch vouches for a listing made now when the pass comes: where nothing watches
    // the directory, its stamp does, and a stamp within the granularity of the directory's
    // last change (a pass follows changes) never vouches; the pass would list it again.
    if (ChangeWatchStart(OpenName(directory).c_str()).subject < 0) {
        return;
    }
    SequenceCache& cache = Cache();
    Hold hold(cache.lock);
    if (!cache.inPass) {
        CurrentListing(cache, directory);
    }
}

uint64_t SequenceCacheNamesExamined() {
    SequenceCache& cache = Cache();
    Hold hold(cache.lock);
    return cache.namesExamined;
}

int SequenceCacheUnlink(const char* path) {
    SequenceCache& cache = Cache();
    Hold hold(cache.lock);
    cache.passQuiet = false;
    // Closed first: a file that is open cannot be removed everywhere.
    if (path != nullptr && cache.stamp.path == path) {
        ForgetStamp(cache.stamp);
    }
    if (OsUnlink(path) != 0) {
        return -1;
    }
    TakeOutOfListing(cache, path);
    return 0;
}

uint64_t SequenceCacheStampReads() {
    return Cache().stampReads.load(std::memory_order_relaxed);
}

uint64_t SequenceCacheListings() {
    SequenceCache& cache = Cache();
    Hold hold(cache.lock);
    return cache.listings;
}

uint64_t SequenceCacheCatchUpsByName() {
    SequenceCache& cache = Cache();
    Hold hold(cache.lock);
    return cache.catchUpsByName;
}

int SequenceCacheOpenStamp(const char* path, unsigned char* bytes, unsigned count, int* got) {
    *got = -1;
    if (path == nullptr || path[0] == '\0') {
        return -1;
    }
    SequenceCache& cache = Cache();
    OsFileMark mark{};
    {
        Hold hold(cache.lock);
        KeptStamp& stamp = cache.stamp;
        // The mutex orders the passes: a descriptor still lent now was abandoned by a pass whose
        // thread was cancelled.
        stamp.lent = false;
        if (StampKept(stamp) && stamp.path == path &&
            !cache.detached.load(std::memory_order_relaxed)) {
            if (OsFileUnchangedSince(path, &stamp.mark)) {
                const int known = Recall(stamp, bytes, count);
                if (known >= 0 && stamp.fd < 0) {
                    // The bytes alone: the pass gets a descriptor for what it may write.
                    stamp.fd = OsLowOpen(path, kLowReadWrite | kLowBinary, kLowShareDenyNone, 0);
                }
                if (known >= 0 && stamp.fd >= 0) {
                    stamp.lent = true;
                    *got = known;
                    cache.passRecalledStamp = true;
                    return stamp.fd;
                }
            }
            ForgetStamp(stamp);
        }
        cache.passQuiet = false;
        // The mark before the open: a change after it fails the mark.
        mark = OsMarkFile(path);
    }
    const int fd = OsLowOpen(path, kLowReadWrite | kLowBinary, kLowShareDenyNone, 0);
    if (fd < 0) {
        return -1;
    }
    cache.stampReads.fetch_add(1, std::memory_order_relaxed);
    *got = OsLowRead(fd, bytes, count);
    Hold hold(cache.lock);
    if (cache.detached.load(std::memory_order_relaxed) || cache.stamp.lent) {
        return fd;  // not kept: closed when given back
    }
    KeptStamp& stamp = cache.stamp;
    if (stamp.fd >= 0) {
        OsLowClose(stamp.fd);
    }
    stamp.fd = fd;
    stamp.lent = true;
    stamp.dropOnClose = false;
    stamp.bytesAlone = mark.watchSubject < 0;
    stamp.path = path;
    stamp.mark = mark;
    RememberRead(stamp, bytes, count, *got);
    return fd;
}

int SequenceCacheCloseStamp(int fd, bool keep) {
    if (fd < 0) {
        return -1;
    }
    SequenceCache& cache = Cache();
    Hold hold(cache.lock);
    KeptStamp& stamp = cache.stamp;
    if (fd != stamp.fd || !stamp.lent) {
        cache.passQuiet = false;
        return OsLowClose(fd);
    }
    if (!keep || cache.detached.load(std::memory_order_relaxed)) {
        cache.passQuiet = false;
        stamp.length = -1;
    }
    if (keep && stamp.bytesAlone && stamp.length >= 0 && !stamp.dropOnClose) {
        stamp.lent = false;
        const int kept = stamp.fd;
        stamp.fd = -1;
        return OsLowClose(kept);  // the bytes stay
    }
    return GiveBack(cache, stamp, keep);
}

std::FILE* SequenceCacheOpenDayFile(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return OsOpenAppendStream(path);
    }
    SequenceCache& cache = Cache();
    Hold hold(cache.lock);
    KeptDayFile& day = cache.dayFile;
    // The mutex orders the sequences: one still lent at the start of another was abandoned
    // (its thread was cancelled), and is this sequence's to use. Its stream may hold bytes of
    // that sequence, and its thread may have left it in any state: it is left alone, as an
    // abandoned stream always was.
    day.holding = nullptr;
    if (day.lent) {
        day.stream = nullptr;
        day.lent = false;
    }
    if (day.fd >= 0 && !day.dropOnClose && day.path == path &&
        !cache.detached.load(std::memory_order_relaxed) && ChangeWatchUnchanged(day.mark)) {
        if (day.stream == nullptr) {
            day.stream = OsStreamOverFile(day.fd);
        }
        day.lent = day.stream != nullptr;
        return day.stream;
    }
    ForgetDescriptor(day);
    day.path.clear();
    // The watch before the open: a change of the entry after it is told.
    const ChangeWatchMark mark = cache.detached.load(std::memory_order_relaxed)
                                     ? ChangeWatchMark{-1, 0}
                                     : ChangeWatchStart(path, WatchScope::kEntry);
    if (mark.subject < 0) {
        // Nothing tells of a change: opened for this sequence.
        std::FILE* stream = OsOpenAppendStream(path);
        if (stream != nullptr && OsAppendStreamHoldsItsName() != 0) {
            day.holding = stream;
            day.holdingPath = path;
        }
        return stream;
    }
    const int fd = OsOpenAppendFile(path);
    if (fd < 0) {
        return nullptr;
    }
    // Kept also when no stream can be made over it now: the next sequence tries again.
    day.stream = OsStreamOverFile(fd);
    day.fd = fd;
    day.lent = day.stream != nullptr;
    day.dropOnClose = false;
    day.path = path;
    day.mark = mark;
    return day.stream;
}

int SequenceCacheCloseDayFile(std::FILE* stream) {
    if (stream == nullptr) {
        return 0;
    }
    SequenceCache& cache = Cache();
    Hold hold(cache.lock);
    KeptDayFile& day = cache.dayFile;
    if (!day.lent || stream != day.stream) {
        if (stream == day.holding) {
            day.holding = nullptr;
        }
        return std::fclose(stream);  // a stream of its own, for this sequence alone
    }
    // The sequence's bytes reach the file here, as at a close. A send that failed leaves the
    // stream empty and in error: it goes, and the descriptor with it.
    const int sent = std::fflush(stream);
    if (sent != 0) {
        std::fclose(stream);
        day.stream = nullptr;
    }
    GiveBack(cache, day, sent == 0);
    return sent;
}

int SequenceCacheDayFileExists(const char* path) {
    if (path != nullptr && path[0] != '\0') {
        SequenceCache& cache = Cache();
        Hold hold(cache.lock);
        if (cache.dayFile.fd >= 0 && !cache.dayFile.dropOnClose && cache.dayFile.path == path &&
            ChangeWatchUnchanged(cache.dayFile.mark)) {
            return 1;
        }
        if (cache.dayFile.holding != nullptr && cache.dayFile.holdingPath == path) {
            return 1;
        }
    }
    return OsFileExists(path);
}

void SequenceCacheDetach() {
    SequenceCache& cache = Cache();
    cache.detached.store(true, std::memory_order_relaxed);
    // A sequence that holds the lock now, or holds the descriptor, gives it up when it is done.
    if (cache.lock.try_lock()) {
        ForgetStamp(cache.stamp);
        ForgetDescriptor(cache.dayFile);
        // The listing's memory too: the state outlives an unloaded DLL.
        cache.listing = DirectoryListing{};
        cache.lastQuiet = QuietPass{};
        cache.lock.unlock();
    }
}

void SequenceCacheAttach() {
    Cache().detached.store(false, std::memory_order_relaxed);
}

}  // namespace tarvo
