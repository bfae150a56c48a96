// Following day files as they are written.
//
// Every file that is followed stays open and is read on from where its last entry ended, so it
// is told apart from others by who it is (its open handle), never by its name and an offset: a
// file that is emptied is read again from its start, a file that is replaced or removed is read
// to its end through the handle while the file that took its name is read from its start, and
// an older day's file goes on being read after a newer one appeared (writers that began a
// record before midnight write it into the old day's file). The directory is listed again only
// when its watch tells that names came or went, so a wake costs the same in a directory of any
// size; a directory that goes away is looked for again at a slow pace until it is back.
#include "reader/follow.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "os/os.h"
#include "os/process_io.h"

namespace tarvo {

namespace {

// A file removed or replaced is read through its handle until it has been quiet this long.
constexpr int64_t kGoneQuietNs = 2000000000;
// A day's file older than the newest kFollowedAtStart of its directory is let go once it has
// been quiet this long: the writers of its day are done with it.
constexpr int64_t kOldDayQuietNs = 600000000000;
// What a file ends with is taken once it has been quiet this long: a record comes with one
// write, so a shorter wait would rarely meet one half written.
constexpr int64_t kTailQuietNs = 5000000;
// How often a directory that went away is looked for.
constexpr int kMissingDirectoryPollMs = 250;

// The first bytes of a followed file, looked at again when it changes size: a file emptied
// and written again past where its reading stood is told by them.
constexpr size_t kHeadBytes = 64;

struct Followed {
    Source* source;
    bool gone = false;  // its name no longer stands for it
    int64_t grewNs = 0;
    uint64_t size = 0;  // as last seen
    std::string head;   // its first bytes as read
};

// The file's first bytes now (as many as there are, up to kHeadBytes).
std::string HeadOf(const Source& source) {
    char bytes[kHeadBytes];
    uint32_t got = 0;
    if (OsRawReadAt(source.file, bytes, sizeof bytes, 0, &got) == 0) {
        got = 0;
    }
    return std::string(bytes, got);
}

struct FollowedGroup {
    OsHandle watch = nullptr;
    bool list = true;      // list the directory at the next pass
    bool missing = false;  // the directory went away (or was not there)
    int64_t lookedNs = 0;
    std::vector<Followed> files;
    std::set<std::string> told;      // names passed over, each told once
    std::vector<std::string> given;  // the files given by name, looked up again at a slow pace
    int64_t givenLookedNs = 0;
    bool listed = false;                    // the directory was listed once
    std::map<std::string, OsFileId> names;  // who each day file's name stood for then
};

// How often the files given by name are looked up: a name that stands for another file now
// (replaced, or removed and made anew) is followed from the new file's start.
constexpr int64_t kNamesLookNs = 500000000;

// Looks the names given up again.
void LookUpNames(Group& group, FollowedGroup& state, int64_t now) {
    for (const std::string& name : state.given) {
        OsFileId id{};
        const bool there = OsIdentityOfPath(name.c_str(), &id) == 0;
        bool same = false;
        for (Followed& followed : state.files) {
            if (followed.gone || followed.source->path != name) {
                continue;
            }
            if (there && OsSameFile(followed.source->id, id)) {
                same = true;
            } else {
                followed.gone = true;  // read to its end, then let go
            }
        }
        if (!there || same) {
            continue;
        }
        auto source = std::make_unique<Source>();
        source->path = name;
        std::string why;
        bool skipped = false;
        if (OpenSource(source.get(), &why, &skipped) != 0) {
            continue;  // tried again at the next look
        }
        state.files.push_back(Followed{source.get(), false, now, 0, {}});
        group.files.push_back(std::move(source));
    }
}

std::string DirectoryName(const Group& group) {
    return group.directory.empty() ? std::string(".") : group.directory;
}

// Lists the group's directory. A name is new when the last listing did not hold it, or held
// another file under it (who each name stood for is kept); a new name of a regular file that
// no followed file is opened and followed from its start. At the first listing the names are
// those the reading before the follow knew: a name it did not know is new only when its day
// is not older than the newest file known (a name it left out by date stays out). A followed
// file that no name stands for any more is marked gone.
void ListAgain(Group& group, FollowedGroup& state, int64_t now) {
    Group listed;
    std::string failure;
    if (AddDirectory(group.directory, EntryOptions{}, &listed, &failure) != 0) {
        state.missing = true;
        return;
    }
    int newestDay = 0;
    for (const auto& source : group.files) {
        newestDay = source->day > newestDay ? source->day : newestDay;
    }
    const size_t followed = state.files.size();
    std::vector<bool> named(followed, false);
    std::map<std::string, OsFileId> names;
    for (auto& candidate : listed.files) {
        OsFileId id{};
        if (OsIdentityOfPath(candidate->path.c_str(), &id) != 0) {
            continue;  // gone again, or a link to nothing: looked at at the next listing
        }
        names[candidate->path] = id;
        bool isNew = false;
        if (state.listed) {
            const auto was = state.names.find(candidate->path);
            isNew = was == state.names.end() || !OsSameFile(was->second, id);
        } else {
            const auto known =
                std::find_if(group.files.begin(), group.files.end(),
                             [&](const auto& s) { return s->path == candidate->path; });
            isNew = known == group.files.end() ? candidate->day >= newestDay
                                               : (*known)->opened && !OsSameFile((*known)->id, id);
        }
        bool followedNow = false;
        for (size_t i = 0; i < followed; ++i) {
            const Source& other = *state.files[i].source;
            if (other.opened && OsSameFile(other.id, id)) {
                named[i] = true;
                followedNow = true;
            }
        }
        if (!isNew || followedNow) {
            continue;
        }
        std::string why;
        bool skipped = false;
        if (OpenSource(candidate.get(), &why, &skipped) != 0) {
            // Told once a name; a name that cannot be opened now is tried at the next listing.
            if (skipped && state.told.insert(candidate->path).second) {
                TellUnread(group, *candidate, why, true);
            }
            if (!skipped) {
                names.erase(candidate->path);
            }
            continue;
        }
        Source* source = candidate.get();
        group.files.push_back(std::move(candidate));
        state.files.push_back(Followed{source, false, now, 0, {}});
    }
    state.names = std::move(names);
    state.listed = true;
    for (size_t i = 0; i < followed; ++i) {
        if (!named[i]) {
            state.files[i].gone = true;
        }
    }
    std::stable_sort(
        state.files.begin(), state.files.end(),
        [](const Followed& a, const Followed& b) { return a.source->day < b.source->day; });
}

// Reads what the file holds beyond the entries taken; true when it grew.
bool ReadOn(Group& group, Followed& followed, const EntryOptions& options, bool more,
            const FollowPrint& print) {
    Source& source = *followed.source;
    if (source.file == kOsRawNone) {
        return false;
    }
    uint64_t size = 0;
    OsFileId id{};
    if (OsInspectOpenFile(source.file, &size, &id) != 0) {
        return false;
    }
    if (size != followed.size && source.Next() > 0) {
        const std::string head = HeadOf(source);
        const size_t known = std::min(head.size(), followed.head.size());
        if (size < source.Next() || head.compare(0, known, followed.head, 0, known) != 0) {
            RewindSource(&source);  // emptied (or cut short): what it holds now is new
        }
        followed.head = head;
    } else if (followed.head.size() < kHeadBytes) {
        followed.head = HeadOf(source);
    }
    source.size = size;
    bool grew = size != followed.size;
    followed.size = size;
    uint32_t error = 0;
    while (NextInSource(&source, options.writer, more, &group.entry, &error)) {
        group.entryUtc = StampEntry(&source, &group.entry);
        grew = true;
        print(group.entry, group, source);
    }
    if (error != 0 && !source.refused) {
        source.refused = true;
        TellUnread(group, source, SystemMessage(error), false);
        CloseSource(&source);
    }
    return grew;
}

// The newest files of a group are followed: the last one read, and the two before it (a day's
// file that writers still finish after midnight, or that a clock a day ahead made look old).
constexpr size_t kFollowedAtStart = 3;

}  // namespace

int FollowEntries(std::vector<Group>& groups, const EntryOptions& options, bool watchDirs,
                  const FollowPrint& print, const std::function<void()>& passDone) {
    std::vector<FollowedGroup> states(groups.size());
    const int64_t start = OsMonotonicNs();
    for (size_t g = 0; g < groups.size(); ++g) {
        // The files read so far: those still open (the newest of each group) are followed.
        auto& files = groups[g].files;
        for (const auto& source : files) {
            if (source->refused) {
                states[g].told.insert(source->path);  // told by the reading before
            }
        }
        for (size_t i = files.size() > kFollowedAtStart ? files.size() - kFollowedAtStart : 0;
             i < files.size(); ++i) {
            Source& source = *files[i];
            if (!source.refused && ReopenSource(&source) == 0) {
                states[g].files.push_back(
                    Followed{&source, false, start, source.size, HeadOf(source)});
            }
        }
        if (watchDirs) {
            states[g].watch = OsWatchDirectory(DirectoryName(groups[g]).c_str());
            states[g].missing = states[g].watch == nullptr;
        } else {
            for (const Followed& followed : states[g].files) {
                states[g].given.push_back(followed.source->path);
            }
        }
        states[g].list = watchDirs;
    }
    int64_t quietSince = OsMonotonicNs();
    bool quietRead = false;
    for (;;) {
        bool grew = false;
        const int64_t now = OsMonotonicNs();
        for (size_t g = 0; g < groups.size(); ++g) {
            Group& group = groups[g];
            FollowedGroup& state = states[g];
            if (watchDirs && state.missing &&
                now - state.lookedNs >= kMissingDirectoryPollMs * 1000000LL) {
                // Looked for at a slow pace; once it is back it is watched and listed again.
                state.lookedNs = now;
                OsCloseDirectoryWatch(state.watch);
                state.watch = OsWatchDirectory(DirectoryName(group).c_str());
                if (state.watch != nullptr) {
                    state.missing = false;
                    state.list = true;
                }
            }
            if (watchDirs && !state.missing &&
                (state.list || OsDirectoryNamesChanged(state.watch) != 0)) {
                state.list = false;
                ListAgain(group, state, now);
            }
            if (!watchDirs && now - state.givenLookedNs >= kNamesLookNs) {
                state.givenLookedNs = now;
                LookUpNames(group, state, now);
            }
            const bool more = !quietRead;
            for (Followed& followed : state.files) {
                if (ReadOn(group, followed, options, more, print)) {
                    followed.grewNs = now;
                    grew = true;
                }
            }
            // A file whose name went, or an old day's file, that stays quiet is done with.
            size_t kept = 0;
            for (size_t i = 0; i < state.files.size(); ++i) {
                Followed& followed = state.files[i];
                const bool old = i + kFollowedAtStart < state.files.size();
                const int64_t quiet = now - followed.grewNs;
                if (followed.source->file != kOsRawNone && quietRead &&
                    ((followed.gone && quiet > kGoneQuietNs) || (old && quiet > kOldDayQuietNs))) {
                    CloseSource(followed.source);
                }
                if (followed.source->file != kOsRawNone) {
                    state.files[kept++] = followed;
                }
            }
            state.files.resize(kept);
        }
        std::fflush(stdout);
        if (passDone) {
            passDone();
        }
        if (grew) {
            quietSince = OsMonotonicNs();
            quietRead = false;
        } else if (!quietRead && OsMonotonicNs() - quietSince > kTailQuietNs) {
            quietRead = true;
            continue;  // one more pass that takes what the files end with
        }
        const int waitMs = quietRead ? 1000 : 2;
        if (states.size() == 1 && states[0].watch != nullptr && !states[0].missing) {
            if (OsWaitForDirectoryChange(states[0].watch, waitMs) < 0) {
                states[0].missing = true;  // gone: looked for again at a slow pace
                states[0].lookedNs = OsMonotonicNs();
                OsSleepMs(kMissingDirectoryPollMs);
            }
        } else {
            OsSleepMs(quietRead ? (watchDirs ? kMissingDirectoryPollMs : 100) : 2);
            for (FollowedGroup& state : states) {
                if (state.watch != nullptr && !state.missing &&
                    OsWaitForDirectoryChange(state.watch, 0) < 0) {
                    state.missing = true;
                    state.lookedNs = OsMonotonicNs();
                }
            }
        }
    }
}

}  // namespace tarvo
