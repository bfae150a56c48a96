// Environment variables (and a record's note of what the OS layer reads of them) and the
// executable's path.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "os/os.h"
#include "os/posix/local_zone.h"

extern char** environ;

namespace tarvo {

// Reads and sets environment variables, finds the running executable's path and takes a file's
// stamp, each by direct calls that keep nothing for the next.
int OsGetEnv(const char* name, char* buffer, size_t size) {
    const char* value = getenv(name);
    if (value == nullptr) {
        return -1;
    }
    size_t length = std::strlen(value);
    // A size of 0 must skip the copy, since size - 1 would wrap around.
    if (size > 0) {
        size_t copied = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, value, copied);
        buffer[copied] = '\0';
    }
    // The full length, even when cut: a result of size or more tells of truncation.
    return static_cast<int>(length);
}

int OsSetEnv(const char* name, const char* value) {
    return value != nullptr ? setenv(name, value, 1) : unsetenv(name);
}

namespace {

// The calling thread's note of what the OS layer reads of the environment at a record.
struct EnvironmentNote {
    int depth;
    bool taken;      // a whole walk was made within the note
    const char* tz;  // TZ's value as that walk found it, null when unset
};
thread_local EnvironmentNote note{};

}  // namespace

void OsEnvironmentNoteBegin() {
    if (note.depth++ == 0) {
        note.taken = false;
    }
}

void OsEnvironmentNoteEnd() {
    --note.depth;
}

bool NotedTimeZone(const char** tz) {
    if (note.depth == 0 || !note.taken) {
        return false;
    }
    *tz = note.tz;
    return true;
}

namespace {

// The walks made, for tests: a relaxed count, touched only by walks.
std::atomic<uint64_t> environmentWalks{0};

}  // namespace

uint64_t OsEnvironmentWalks() {
    return environmentWalks.load(std::memory_order_relaxed);
}

bool OsVisitEnvironment(const char* prefix, OsEnvironmentVisitor visit, void* context) {
    environmentWalks.fetch_add(1, std::memory_order_relaxed);
    const size_t prefixLength = std::strlen(prefix);
    const bool noting = note.depth > 0 && !note.taken;
    const char* tz = nullptr;  // the first TZ, as getenv finds it
    char** entries = environ;
    if (entries == nullptr) {
        note.taken = noting;
        note.tz = noting ? nullptr : note.tz;
        return true;  // an empty environment (clearenv)
    }
    // Most names differ from the prefix and from TZ in their first byte: the one or two
    // comparisons most entries cost.
    const char first = prefix[0];
    const char second = prefixLength > 1 ? prefix[1] : '\0';
    for (; *entries != nullptr; ++entries) {
        const char* entry = *entries;
        const char head = entry[0];
        if (prefixLength > 0 && head != first && (head != 'T' || !noting)) {
            continue;
        }
        if (head == 'T' && noting && tz == nullptr && entry[1] == 'Z' && entry[2] == '=') {
            tz = entry + 3;
        }
        if (prefixLength > 0 && (head != first || (prefixLength > 1 && entry[1] != second))) {
            continue;
        }
        if (std::strncmp(entry, prefix, prefixLength) != 0) {
            continue;
        }
        const char* equals = std::strchr(entry + prefixLength, '=');
        if (equals == nullptr) {
            continue;  // not a variable: getenv finds no value in it either
        }
        const OsEnvironmentEntry found{
            entry + prefixLength, static_cast<size_t>(equals - entry) - prefixLength, equals + 1};
        if (!visit(context, found)) {
            return true;  // a walk cut short notes nothing
        }
    }
    if (noting) {
        note.tz = tz;
        note.taken = true;
    }
    return true;
}

// A mark of the environment trusts this, and nothing more: that a process changes its
// environment through setenv, unsetenv, putenv and clearenv, by assigning environ, or by
// storing another entry into environ's array, or by rewriting in place a text it gave to putenv
// that is a variable the mark keeps whole. Each of these changes either the array's address or
// one of its entries' pointers (glibc's setenv puts a new text in the changed entry's place, or
// one it made before for the same text; it grows its array, in place or moved, and unsetenv
// moves the later entries down within it; clearenv leaves environ null), or the text of a kept
// entry; the look compares the address, every entry's pointer up to the kept end, and each kept
// text whole. Not seen: a text given to putenv that its owner rewrites in place from another
// name into a TARVO_ or TZ variable (no pointer moves and its text was not kept); it is seen at
// the next change of the array. The entries' pointers are compared one by one, so that a look
// never reads past the end of an array shorter than the kept one (one freed and made anew at
// the same address).
constexpr size_t kMarkedEntriesMax = 4096;
constexpr size_t kMarkedTextMax = 64 * 1024;  // of the kept texts together

void OsMarkEnvironment(const char* prefix, OsEnvironmentMark* mark) {
    mark->valid = false;
    mark->entries.clear();
    mark->watched.clear();
    mark->texts.clear();
    mark->zone = -1;
    char** entries = environ;
    mark->array = entries;
    if (entries == nullptr) {
        mark->valid = true;  // an empty environment (clearenv)
        return;
    }
    const size_t prefixLength = std::strlen(prefix);
    size_t kept = 0;
    for (size_t i = 0;; ++i) {
        if (i == kMarkedEntriesMax) {
            return;  // more than a look should compare: every look walks
        }
        const char* entry = entries[i];
        mark->entries.push_back(entry);
        if (entry == nullptr) {
            break;
        }
        const bool zone = std::strncmp(entry, "TZ=", 3) == 0;
        if (zone && mark->zone < 0) {
            mark->zone = static_cast<ptrdiff_t>(i);
        }
        if (zone || std::strncmp(entry, prefix, prefixLength) == 0) {
            const size_t length = std::strlen(entry);
            kept += length;
            if (kept > kMarkedTextMax) {
                return;
            }
            mark->watched.push_back(i);
            mark->texts.emplace_back(entry, length);
        }
    }
    mark->valid = true;
}

bool OsEnvironmentUnchangedSince(const OsEnvironmentMark& mark) {
    char** entries = environ;
    if (!mark.valid || static_cast<const void*>(entries) != mark.array) {
        return false;
    }
    // Up to the first difference: an entry is read only once those before it were found to be
    // the kept ones, none of them the end, so none past the end is read. Four to a step.
    const size_t count = mark.entries.size();
    const char* const* kept = mark.entries.data();
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        if (entries[i] != kept[i] || entries[i + 1] != kept[i + 1] ||
            entries[i + 2] != kept[i + 2] || entries[i + 3] != kept[i + 3]) {
            return false;
        }
    }
    for (; i < count; ++i) {
        if (entries[i] != kept[i]) {
            return false;
        }
    }
    for (size_t w = 0; w < mark.watched.size(); ++w) {
        const std::string& text = mark.texts[w];
        // Bounded by the kept text and its NUL: a shorter live text differs at its own NUL.
        if (std::strncmp(entries[mark.watched[w]], text.c_str(), text.size() + 1) != 0) {
            return false;
        }
    }
    if (note.depth > 0 && !note.taken) {
        note.tz = mark.zone >= 0 ? entries[mark.zone] + 3 : nullptr;
        note.taken = true;
    }
    return true;
}

bool OsSameEnvName(const char* name, size_t length, const char* other) {
    return std::strncmp(name, other, length) == 0 && other[length] == '\0';
}

uint32_t OsProcessId() {
    return static_cast<uint32_t>(getpid());
}

uint32_t OsGetModuleFileName(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    // readlink adds no terminator, so one byte is kept back for it.
    ssize_t length = readlink("/proc/self/exe", buffer, size - 1);
    if (length <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

OsFileStamp OsStatFile(const char* path) {
    OsFileStamp stamp{};
    struct stat info {};
    if (path == nullptr || stat(path, &info) != 0) {
        return stamp;
    }
    stamp.exists = 1;
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.modifiedNs =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // Setting a file's modification time by hand still moves this one.
    stamp.changedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    // Device 1 with inode 5 gives 2^40 + 5.
    stamp.identity =
        static_cast<uint64_t>(info.st_ino) ^ (static_cast<uint64_t>(info.st_dev) << 40);
    return stamp;
}

PathStyle OsNativePathStyle() {
    return PathStyle::kPosix;
}

}  // namespace tarvo
