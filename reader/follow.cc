// Following day files as they are written.
#include "reader/follow.h"

#include <cstdio>

#include "os/os.h"
#include "os/process_io.h"

namespace tarvo {

// Follows the newest file of each group: prints each entry as it is written, and goes on into a
// newer day's file when one appears in the group's directory.
int FollowEntries(std::vector<Group>& groups, const EntryOptions& options, bool watchDirs,
                  const FollowPrint& print) {
    std::vector<OsHandle> watches;
    for (Group& group : groups) {
        watches.push_back(
            OsWatchDirectory(group.directory.empty() ? "." : group.directory.c_str()));
    }
    int64_t quietSince = OsMonotonicNs();
    bool quietRead = false;
    for (;;) {
        bool grew = false;
        for (Group& group : groups) {
            if (watchDirs) {
                // A newer day's file (midnight): the current one is read to its end first.
                Group fresh;
                std::string failure;
                if (AddDirectory(group.directory, EntryOptions{}, &fresh, &failure) == 0 &&
                    !fresh.files.empty()) {
                    const int newest = fresh.files.back()->day;
                    const int current = group.files.empty() ? 0 : group.files.back()->day;
                    if (newest > current) {
                        if (!group.files.empty()) {
                            ReadMore(group.files.back().get());
                            while (NextEntry(group, options, false)) {
                                print(group.entry, group, *group.files[group.current]);
                            }
                        }
                        for (auto& file : fresh.files) {
                            if (file->day > current) {
                                group.files.push_back(std::move(file));
                            }
                        }
                        group.current = group.files.size() - 1;
                        grew = true;
                    }
                }
            }
            if (group.files.empty()) {
                continue;
            }
            Source& source = *group.files.back();
            const size_t before = source.bytes.size();
            ReadMore(&source);
            if (source.bytes.size() != before) {
                grew = true;
            }
            // What the file ends with is taken once the file has been quiet for 5 ms: a record
            // comes with one write, so a shorter wait would rarely meet one half written.
            const bool more = !quietRead;
            while (NextEntry(group, options, more)) {
                print(group.entry, group, *group.files[group.current]);
            }
        }
        std::fflush(stdout);
        if (grew) {
            quietSince = OsMonotonicNs();
            quietRead = false;
        } else if (!quietRead && OsMonotonicNs() - quietSince > 5000000) {
            quietRead = true;
            continue;  // one more pass that takes what the files end with
        }
        if (watches.size() == 1 && watches[0] != nullptr) {
            OsWaitForDirectoryChange(watches[0], quietRead ? 1000 : 2);
        } else {
            OsSleepMs(quietRead ? 100 : 2);
        }
    }
}

}  // namespace tarvo
