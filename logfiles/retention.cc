#include "logfiles/retention.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "os/change_watch.h"
#include "os/os.h"
#include "services/services.h"
#include "support/catalogue.h"
#include "support/file_helpers.h"
#include "support/mbtext.h"
#include "support/path.h"

namespace tarvo {

namespace {

constexpr int kLineSize = 100;
constexpr int16_t kIniPathSize = kPathSize - 1;  // the room of the path without its NUL
constexpr int16_t kMalformedHeaderMessage = 1842;
constexpr int16_t kMalformedMessageRoom = 80;

// Reads a decimal integer as "%d" does: optional white space, an optional sign, then digits;
// the digits are taken modulo 2^32, as a 32-bit conversion gives them. False when no digit
// follows.
bool ParseDecimal(const char* text, int32_t* value) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = (*text == '-');
        ++text;
    }
    if (*text < '0' || *text > '9') {
        return false;
    }
    uint32_t magnitude = 0;
    while (*text >= '0' && *text <= '9') {
        magnitude = magnitude * 10u + static_cast<uint32_t>(*text - '0');
        ++text;
    }
    if (negative) {
        magnitude = 0u - magnitude;
    }
    *value = static_cast<int32_t>(magnitude);
    return true;
}

}  // namespace

void StripBlanks(char* line) {
    if (line == nullptr) {
        return;
    }
    if (char* lineFeed = MbsStr(line, "\n")) {
        *lineFeed = '\0';
    }
    char* kept = line;
    for (char* position = line; *position != '\0';) {
        char* next = MbsInc(position);
        uint16_t code = ReadMbChar(position);
        if (code != '\t' && code != ' ') {
            while (position < next) {
                *kept++ = *position++;
            }
        }
        position = next;
    }
    *kept = '\0';
}

namespace {

// The lookup itself; *opened tells whether the file could be read.
int16_t ParseIniInt(const char* key, const char* section, int16_t defaultValue, const char* path,
                    bool* opened) {
    bool inSection = false;
    bool found = false;
    int32_t value = 0;
    std::FILE* file = OsOpenReadStream(path, 1);
    *opened = file != nullptr;
    if (file == nullptr) {
        return defaultValue;
    }
    char line[kLineSize];
    while (!found) {
        if (std::fgets(line, kLineSize, file) == nullptr) {
            break;
        }
        if (MbsStr(line, ";") != nullptr) {
            continue;  // a comment anywhere makes the whole line a comment
        }
        StripBlanks(line);
        if (!inSection) {
            char* open = MbsStr(line, "[");
            if (open == nullptr) {
                continue;
            }
            char* close = MbsStr(line, "]");
            if (close == nullptr) {
                // A header without "]" ends the whole lookup. Its message is fetched and goes
                // no further: nothing may wait for a person while the caller holds the
                // machine-wide mutex because of a malformed line.
                char message[kMalformedMessageRoom];
                GetMessageText(CatalogueHandle(2), kMalformedHeaderMessage, message,
                               kMalformedMessageRoom, kSeverityNone);
                CloseStream(file);
                return defaultValue;
            }
            *close = '\0';
            if (MbsICmp(MbsInc(open), section) == 0) {
                inSection = true;
            }
            continue;
        }
        char* equals = MbsStr(line, "=");
        if (equals == nullptr) {
            continue;
        }
        *equals = '\0';
        if (MbsICmp(line, key) != 0) {
            continue;
        }
        found = true;
        ParseDecimal(equals + 1, &value);  // no number leaves the value at 0
    }
    CloseStream(file);
    return found ? static_cast<int16_t>(static_cast<uint32_t>(value) & 0xffffu) : defaultValue;
}

// The last lookup's answer, kept for as long as the file is provably the one that was read. A
// change to the file thus takes effect with the next lookup.
constexpr size_t kCachedTextSize = 260;

// The lookup's state and its lock. The lock is ready before any code runs, has nothing to
// destroy at the end, and is kept across a fork from the library's load on, so that a forked
// child finds it free.
struct IniLookupState {
    OsLock lock;
    bool valid GUARDED_BY(lock) = false;
    char path[kCachedTextSize] GUARDED_BY(lock) = "";
    char key[kCachedTextSize] GUARDED_BY(lock) = "";
    char section[kCachedTextSize] GUARDED_BY(lock) = "";
    int16_t defaultValue GUARDED_BY(lock) = 0;
    OsFileMark mark GUARDED_BY(lock){};
    int16_t result GUARDED_BY(lock) = 0;
};

constinit IniLookupState iniLookup;
[[maybe_unused]] const bool iniLookupLockKept =
    (OsKeepLockAcrossFork(&iniLookup.lock, ForkLockLevel::kOuter, nullptr), true);

bool SameText(const char* cached, const char* text) {
    return std::strncmp(cached, text, kCachedTextSize) == 0;
}

bool Fits(const char* text) {
    return std::strlen(text) < kCachedTextSize;
}

}  // namespace

int16_t IniGetInt(const char* key, const char* section, int16_t defaultValue, const char* path) {
    bool opened = false;
    if (key == nullptr || section == nullptr || path == nullptr || !Fits(key) || !Fits(section) ||
        !Fits(path)) {
        return ParseIniInt(key, section, defaultValue, path, &opened);
    }
    OsLockHold guard(iniLookup.lock);
    if (iniLookup.valid && iniLookup.defaultValue == defaultValue &&
        SameText(iniLookup.path, path) && SameText(iniLookup.key, key) &&
        SameText(iniLookup.section, section) && OsFileUnchangedSince(path, &iniLookup.mark)) {
        return iniLookup.result;
    }
    iniLookup.valid = false;
    // The mark is taken before the file is read: a change while it is read leaves a mark that
    // the next lookup finds changed.
    const OsFileMark mark = OsMarkFile(path);
    int16_t result = ParseIniInt(key, section, defaultValue, path, &opened);
    if (mark.stamp.exists == (opened ? 1 : 0)) {
        // A file that could be read is remembered, and so is one that is not there (whose
        // making changes its mark); one that is there but cannot be read is tried every time.
        std::snprintf(iniLookup.path, sizeof iniLookup.path, "%s", path);
        std::snprintf(iniLookup.key, sizeof iniLookup.key, "%s", key);
        std::snprintf(iniLookup.section, sizeof iniLookup.section, "%s", section);
        iniLookup.defaultValue = defaultValue;
        iniLookup.mark = mark;
        iniLookup.result = result;
        iniLookup.valid = true;
    }
    return result;
}

int16_t RetentionDays() {
    const char* directory = ConfigTableGet("LOCPATH");
    if (directory == nullptr) {
        return kDefaultRetentionDays;
    }
    char path[kIniPathSize + 1];
    ComposePath(path, directory, "ALARM", "INI", kIniPathSize);
    int16_t value = IniGetInt("file_live_days", "FILE", kDefaultRetentionDays, path);
    return (value >= 1 && value <= 365) ? value : kDefaultRetentionDays;
}

}  // namespace tarvo
