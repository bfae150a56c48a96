// The site configuration service: KEY=VALUE lines in a site file, overridden per key by
// TARVO_<KEY> environment variables.
//
// Callers keep the returned pointers for as long as they like, so every value handed out is
// interned: it is copied once into memory that is never freed nor written again, and the same
// text is handed out for the same value. What the cache holds is trusted until the next check:
// a check walks the environment once for every TARVO_ variable and compares them with the ones
// kept, unless a mark of the environment taken before the last walk shows it as it was, and asks
// the site file's mark whether the file changed; what changed is read again. A lookup outside a
// record's scope (SettingsScope) checks by itself; within one, the scope's opening did, and the
// keys that every record asks are answered from what the last check published.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "os/change_watch.h"
#include "os/os.h"
#include "os/thread_safety.h"
#include "services/services.h"

namespace tarvo {

namespace {

constexpr size_t kMaxKey = 128;
constexpr size_t kMaxValue = 4096;
constexpr char kPrefix[] = "TARVO_";
constexpr char kSiteConfigName[] = "SITE_CONFIG";
// The most TARVO_ variables a check keeps. An environment with more is asked by every lookup
// for the one variable it needs, as before the cache, so that no variable is ever left out.
constexpr size_t kMaxOverrides = 256;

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

// A TARVO_ variable as the last check found it.
struct Override {
    std::string name;      // the rest of its name, after TARVO_
    std::string value;     // at most kMaxValue - 1 bytes of it
    size_t valueLength;    // the whole value's length
    const char* interned;  // the value as lookups hand it out
};

// The keys that every record asks (its bracket's terminal services, its file's directory, the
// retention's directory): their answers are published by each check that changed what the cache
// holds, for a record's lookups to read without the lock. Interned values are never freed nor
// written again, so an answer read stays valid.
constexpr std::string_view kRecordKeys[] = {"TERMINAL_SERVICES", "ALMPATH", "LOCPATH"};
constexpr size_t kRecordKeyCount = std::size(kRecordKeys);

struct PublishedAnswers {
    std::atomic<bool> valid{false};  // false: not yet published, or each lookup asks
    std::atomic<const char*> values[kRecordKeyCount] = {};
};

struct SiteConfigCache {
    OsLock lock;
    PublishedAnswers published;  // written under the lock, read without it
    InternedText* interned GUARDED_BY(lock) = nullptr;
    std::string path GUARDED_BY(lock);
    OsFileMark mark GUARDED_BY(lock){};
    bool loaded GUARDED_BY(lock) = false;
    std::vector<FileEntry> entries GUARDED_BY(lock);
    // The TARVO_ variables in the environment's order (the first of a name counts, as for
    // getenv), trusted while a walk finds the same ones.
    std::vector<Override> overrides GUARDED_BY(lock);
    bool overridesRead GUARDED_BY(lock) = false;
    // The environment as the walk that read the overrides found it (taken before that walk).
    OsEnvironmentMark environment GUARDED_BY(lock);
    // More than kMaxOverrides, or an environment that could not be walked: each lookup asks
    // the environment for its own variable.
    bool askEachLookup GUARDED_BY(lock) = false;
    uint64_t checks GUARDED_BY(lock) = 0;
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

// A walk that compares the environment's TARVO_ variables with the kept ones, in order.
struct OverrideComparison {
    const std::vector<Override>* kept;
    size_t index;
    bool same;
};

bool CompareOverride(void* context, const OsEnvironmentEntry& entry) {
    auto& comparison = *static_cast<OverrideComparison*>(context);
    if (comparison.index == comparison.kept->size()) {
        comparison.same = false;  // one more than kept
        return false;
    }
    const Override& kept = (*comparison.kept)[comparison.index++];
    const size_t length = std::strlen(entry.value);
    comparison.same = kept.name.size() == entry.restLength &&
                      std::memcmp(kept.name.data(), entry.rest, entry.restLength) == 0 &&
                      kept.valueLength == length &&
                      std::memcmp(kept.value.data(), entry.value, kept.value.size()) == 0;
    return comparison.same;
}

struct OverrideCollection {
    std::vector<Override>* into;
    bool tooMany;
};

bool CollectOverride(void* context, const OsEnvironmentEntry& entry) {
    auto& collection = *static_cast<OverrideCollection*>(context);
    if (collection.into->size() == kMaxOverrides) {
        collection.tooMany = true;
        return false;
    }
    const size_t length = std::strlen(entry.value);
    collection.into->push_back(Override{std::string(entry.rest, entry.restLength),
                                        std::string(entry.value, std::min(length, kMaxValue - 1)),
                                        length, nullptr});
    return true;
}

// Reads the TARVO_ variables again unless one walk finds the kept ones. True when the kept ones
// stand.
bool CheckOverrides(SiteConfigCache& cache) REQUIRES(cache.lock) {
    // While the environment is provably as it was (OsEnvironmentUnchangedSince says what that
    // trusts), the last walk's reading stands and nothing is walked.
    if (cache.overridesRead && OsEnvironmentUnchangedSince(cache.environment)) {
        return true;
    }
    OsMarkEnvironment(kPrefix, &cache.environment);
    OverrideComparison comparison{&cache.overrides, 0, true};
    const bool walked = OsVisitEnvironment(kPrefix, CompareOverride, &comparison);
    if (walked && cache.overridesRead && comparison.same &&
        comparison.index == cache.overrides.size()) {
        return true;
    }
    std::vector<Override> found;
    OverrideCollection collection{&found, false};
    const bool collected = OsVisitEnvironment(kPrefix, CollectOverride, &collection);
    for (Override& override : found) {
        override.interned = Intern(cache, override.value.data(), override.value.size());
    }
    cache.overrides = std::move(found);
    cache.overridesRead = true;
    cache.askEachLookup = !collected || collection.tooMany;
    return false;
}

// The value of the variable TARVO_<name> (name: length bytes, at most kMaxKey), interned; null
// when it is not set.
const char* OverrideOf(SiteConfigCache& cache, const char* name, size_t length)
    REQUIRES(cache.lock) {
    if (cache.askEachLookup) {
        char variable[kMaxKey + sizeof kPrefix] = "TARVO_";
        std::memcpy(variable + sizeof kPrefix - 1, name, length + 1);
        char value[kMaxValue];
        const int length = OsGetEnv(variable, value, sizeof value);
        if (length < 0) {
            return nullptr;
        }
        return Intern(cache, value, std::min(static_cast<size_t>(length), sizeof value - 1));
    }
    for (const Override& override : cache.overrides) {
        if (override.name.size() == length && OsSameEnvName(override.name.data(), length, name)) {
            return override.interned;
        }
    }
    return nullptr;
}

// Reads the site file again unless it is provably the version already parsed. The file's path
// follows from the overrides alone (TARVO_SITE_CONFIG, else the default, which is made once):
// while they stand (overridesStand), it is the one kept, and asking each lookup is the one way it
// may have moved. True when the entries kept stand.
bool RefreshFile(SiteConfigCache& cache, bool overridesStand) REQUIRES(cache.lock) {
    if (cache.loaded && overridesStand && !cache.askEachLookup &&
        OsFileUnchangedSince(cache.path.c_str(), &cache.mark)) {
        return true;
    }
    const char* named = OverrideOf(cache, kSiteConfigName, sizeof kSiteConfigName - 1);
    const char* path = named != nullptr ? named : SiteConfigDefaultPath();
    if (cache.loaded && cache.path == path && OsFileUnchangedSince(path, &cache.mark)) {
        return true;
    }
    cache.entries.clear();
    cache.path = path;
    cache.mark = OsMarkFile(path);
    cache.loaded = true;
    if (!cache.mark.stamp.exists) {
        return false;  // a missing or unreadable file means no values
    }
    std::FILE* file = OsOpenReadStream(path, 0);
    if (file == nullptr) {
        return false;
    }
    ParseFile(cache, file);
    std::fclose(file);
    return false;
}

// The value of a key (length bytes, at most kMaxKey) as the cache holds it now.
const char* LookUp(SiteConfigCache& cache, const char* key, size_t length) REQUIRES(cache.lock) {
    if (const char* value = OverrideOf(cache, key, length)) {
        return value;
    }
    for (const FileEntry& entry : cache.entries) {
        if (entry.key.size() == length && std::memcmp(entry.key.data(), key, length) == 0) {
            return entry.value;
        }
    }
    return nullptr;
}

// The place of a key among those that every record asks, or -1.
int RecordKeyOf(const char* key, size_t length) {
    for (size_t i = 0; i < kRecordKeyCount; ++i) {
        if (kRecordKeys[i].size() == length &&
            std::memcmp(kRecordKeys[i].data(), key, length) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// What a lookup trusts: the environment's variables and the site file as they are now. The
// answers of the record's keys are published again when anything the cache holds changed.
void Check(SiteConfigCache& cache) REQUIRES(cache.lock) {
    ++cache.checks;
    const bool overridesStand = CheckOverrides(cache);
    const bool entriesStand = RefreshFile(cache, overridesStand);
    PublishedAnswers& published = cache.published;
    if (cache.askEachLookup) {
        published.valid.store(false, std::memory_order_release);  // each lookup asks
        return;
    }
    if (overridesStand && entriesStand && published.valid.load(std::memory_order_relaxed)) {
        return;
    }
    for (size_t i = 0; i < kRecordKeyCount; ++i) {
        published.values[i].store(LookUp(cache, kRecordKeys[i].data(), kRecordKeys[i].size()),
                                  std::memory_order_release);
    }
    published.valid.store(true, std::memory_order_release);
}

}  // namespace

// A thread's open record scopes are counted in its word (OsThreadWord): within one, lookups
// answer from the check that its opening made.
SettingsScope::SettingsScope() {
    // The check is made at once, so that the record's first reading of its clock finds the
    // zone in the note of the environment that the check's walk leaves.
    OsEnvironmentNoteBegin();
    try {
        SiteConfigCache& cache = Cache();
        OsLockHold guard(cache.lock);
        Check(cache);
    } catch (...) {
        // Memory that ran out, or a thread cancelled in the look at the watch: the scope
        // never was, and leaves nothing taken.
        OsEnvironmentNoteEnd();
        throw;
    }
    OsSetThreadWord(OsThreadWord() + 1);
}

SettingsScope::~SettingsScope() {
    OsSetThreadWord(OsThreadWord() - 1);
    OsEnvironmentNoteEnd();
}

uint64_t SettingsChecks() {
    SiteConfigCache& cache = Cache();
    OsLockHold guard(cache.lock);
    return cache.checks;
}

const char* ConfigTableGet(const char* key) {
    const size_t length = key != nullptr ? strnlen(key, kMaxKey + 1) : 0;
    if (length == 0 || length > kMaxKey) {
        return nullptr;
    }
    SiteConfigCache& cache = Cache();
    const bool inScope = OsThreadWord() > 0;
    if (inScope) {
        // A key that every record asks is answered from what the last check published: the
        // scope's own check, or a later one of another thread.
        const int place = RecordKeyOf(key, length);
        if (place >= 0 && cache.published.valid.load(std::memory_order_acquire)) {
            return cache.published.values[place].load(std::memory_order_acquire);
        }
    }
    OsLockHold guard(cache.lock);
    if (!inScope) {
        Check(cache);
    }
    return LookUp(cache, key, length);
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
