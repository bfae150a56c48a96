// The site configuration service: KEY=VALUE lines in a site file, overridden per key by
// TARVO_<KEY> environment variables.
//
// Callers keep the returned pointers for as long as they like, so every value handed out is
// interned: it is copied once into memory that is never freed nor written again, and the same
// text is handed out for the same value. The file is read again whenever it changes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "os/change_watch.h"
#include "os/os.h"
#include "os/thread_safety.h"
#include "services/services.h"

namespace tarvo {

namespace {

constexpr size_t kMaxKey = 128;
constexpr size_t kMaxValue = 4096;

// An interned value: immutable once linked in. Its length is kept, since a value read from a
// damaged file may hold a NUL byte before its end.
struct InternedText {
    InternedText* next;
    size_t length;
    char text[1];
};

struct FileEntry {
    std::string key;
    const char* value;
};

struct SiteConfigCache {
    OsLock lock;
    InternedText* interned GUARDED_BY(lock) = nullptr;
    std::string path GUARDED_BY(lock);
    OsFileMark mark GUARDED_BY(lock){};
    bool loaded GUARDED_BY(lock) = false;
    std::vector<FileEntry> entries GUARDED_BY(lock);
};

// Made once and never destroyed: values must outlive every caller.
constinit OsStateHome<SiteConfigCache> siteConfigHome;

SiteConfigCache& Cache() {
    return OsStateOf<siteConfigHome>();
}

// Made as the library loads, before any thread can hold its lock.
[[maybe_unused]] const bool cacheMade = (Cache(), true);

const char* Intern(SiteConfigCache& cache, const char* text, size_t length) REQUIRES(cache.lock) {
    for (InternedText* node = cache.interned; node != nullptr; node = node->next) {
        if (node->length == length && std::memcmp(node->text, text, length) == 0) {
            return node->text;
        }
    }
    auto* node = static_cast<InternedText*>(::operator new(sizeof(InternedText) + length));
    node->length = length;
    std::memcpy(node->text, text, length);
    node->text[length] = '\0';
    node->next = cache.interned;
    cache.interned = node;
    return node->text;
}

bool IsBlankLine(const std::string& line) {
    for (char c : line) {
        if (c != ' ' && c != '\t' && c != '\r') {
            return false;
        }
    }
    return true;
}

// KEY=VALUE: the key is everything before the first "=", the value everything after it, as
// written (a carriage return that ends the line is not part of it). The last line for a key
// wins.
void ParseFile(SiteConfigCache& cache, std::FILE* file) REQUIRES(cache.lock) {
    cache.entries.clear();
    std::string line;
    int c;
    bool more = true;
    while (more) {
        line.clear();
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
            line.push_back(static_cast<char>(c));
        }
        more = (c != EOF);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (IsBlankLine(line) || line[0] == '#') {
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            continue;
        }
        std::string key = line.substr(0, equals);
        const char* value = Intern(cache, line.data() + equals + 1, line.size() - equals - 1);
        bool replaced = false;
        for (FileEntry& entry : cache.entries) {
            if (entry.key == key) {
                entry.value = value;
                replaced = true;
            }
        }
        if (!replaced) {
            cache.entries.push_back(FileEntry{std::move(key), value});
        }
    }
}

// Reads the site file again unless it is provably the version already parsed.
void Refresh(SiteConfigCache& cache) REQUIRES(cache.lock) {
    char path[kMaxValue];
    if (OsGetEnv("TARVO_SITE_CONFIG", path, sizeof path) < 0) {
        const char* standard = SiteConfigDefaultPath();
        const size_t length = std::min(std::strlen(standard), sizeof path - 1);
        std::memcpy(path, standard, length);
        path[length] = '\0';
    }
    if (cache.loaded && cache.path == path && OsFileUnchangedSince(path, &cache.mark)) {
        return;
    }
    cache.entries.clear();
    cache.path = path;
    cache.mark = OsMarkFile(path);
    cache.loaded = true;
    if (!cache.mark.stamp.exists) {
        return;  // a missing or unreadable file means no values
    }
    std::FILE* file = OsOpenReadStream(path, 0);
    if (file == nullptr) {
        return;
    }
    ParseFile(cache, file);
    std::fclose(file);
}

}  // namespace

const char* ConfigTableGet(const char* key) {
    if (key == nullptr || key[0] == '\0' || std::strlen(key) > kMaxKey) {
        return nullptr;
    }
    SiteConfigCache& cache = Cache();
    char name[kMaxKey + 8] = "TARVO_";
    std::memcpy(name + 6, key, std::strlen(key) + 1);  // the key fits: at most kMaxKey bytes
    char value[kMaxValue];
    int length = OsGetEnv(name, value, sizeof value);
    OsLockHold guard(cache.lock);
    if (length >= 0) {
        size_t kept = static_cast<size_t>(length) < sizeof value ? static_cast<size_t>(length)
                                                                 : sizeof value - 1;
        return Intern(cache, value, kept);
    }
    Refresh(cache);
    for (const FileEntry& entry : cache.entries) {
        if (entry.key == key) {
            return entry.value;
        }
    }
    return nullptr;
}

int TerminalServicesOverride() {
    const char* value = ConfigTableGet("TERMINAL_SERVICES");
    if (value != nullptr && std::strcmp(value, "1") == 0) {
        return 1;
    }
    if (value != nullptr && std::strcmp(value, "0") == 0) {
        return 0;
    }
    return -1;
}

}  // namespace tarvo
