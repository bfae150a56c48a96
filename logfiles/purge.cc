// The purge walks back through the calendar from the newest expired day, deleting the dated
// files of each day it visits, until it reaches the day at which the previous pass began. The
// stamp file remembers that day between passes. Months without a single match are passed over
// with one lookup each.
#include "logfiles/purge.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "logfiles/find.h"
#include "logfiles/sequence_cache.h"
#include "os/os.h"
#include "services/event_log.h"
#include "services/services.h"
#include "support/mbtext.h"
#include "support/path.h"
#include "support/timerec.h"

namespace tarvo {

namespace {

constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kOneDayBack = -kSecondsPerDay;
constexpr int16_t kPathCapacity = kPathSize - 1;
constexpr int64_t kNeverShown = INT64_MIN;
constexpr const char* kReportCodes[] = {"ce", "de", "se", "wr"};

struct PurgeState {
    // The record the pass's lookups fill; only its name is used. Guarded by the machine-wide
    // mutex, under which every pass runs.
    FindRecord findRecord{};
    // A pass runs while its caller holds the machine-wide mutex, and a report may wait for a
    // key: the pass only notes its report, and the caller shows it once the mutex is let go.
    // The two letters of the report noted last, the first in the low byte; 0 when there is none.
    std::atomic<uint16_t> pendingReport{0};
    // When each report of kReportCodes was last shown, by the local clock in seconds.
    std::atomic<int64_t> lastShown[std::size(kReportCodes)] = {kNeverShown, kNeverShown,
                                                               kNeverShown, kNeverShown};
};

constinit PurgeState purgeState;

// The stamp as it lies in the file: four 16-bit fields, low byte first.
void EncodePurgeStamp(const PurgeStamp& stamp, unsigned char bytes[kPurgeStampSize]) {
    const int16_t fields[4] = {stamp.day, stamp.month, stamp.year, stamp.weekday};
    for (int i = 0; i < 4; ++i) {
        uint16_t value = static_cast<uint16_t>(fields[i]);
        bytes[2 * i] = static_cast<unsigned char>(value & 0xff);
        bytes[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
}

PurgeStamp DecodePurgeStamp(const unsigned char bytes[kPurgeStampSize]) {
    int16_t fields[4];
    for (int i = 0; i < 4; ++i) {
        fields[i] =
            static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return PurgeStamp{fields[0], fields[1], fields[2], fields[3]};
}

// A lookup: true when a file matches the pattern. The search is ended at once; the name of the
// match stays in the record.
bool HasMatch(const char* pattern) {
    const bool matched = FindFirstMatch(pattern) == 0;
    EndFindMatch();
    return matched;
}

// The amount that moves a date from today to the start date, today minus (days + 1) days.
// Worked out in 64 bits and narrowed as the 32-bit amount wraps.
int32_t StartOffset(int16_t days) {
    int64_t amount = -(static_cast<int64_t>(days) + 1) * kSecondsPerDay;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(amount)));
}

// The two copies of the walk date move together, so their months and days always agree.
void StepBack(TimeRecord* patternDate, TimeRecord* fullDate) {
    AddSeconds(patternDate, kOneDayBack);
    AddSeconds(fullDate, kOneDayBack);
}

// A stamp that cannot have been written by a pass: a day past 31, a month outside the year,
// or a year (after the two-digit rule) before 1900, which would let the walk run back for
// centuries or, below year 0, without end.
bool IsBadStamp(const PurgeStamp& stamp) {
    return stamp.day > 31 || stamp.month < 1 || stamp.month > 12 || stamp.year < 1900;
}

enum class StampOpen { kRead, kCreated, kFailed };

// Opens the stamp and gives the stop date: the stamp's date when it holds a good one, else a
// fresh stamp with the stop date 365 days before the start date. A bad or short stamp is
// deleted and the open tried once more; one that cannot be deleted fails the open.
StampOpen OpenStamp(const char* stampPath, const TimeRecord& startFull, int* fd, PurgeStamp* stop,
                    unsigned char readBytes[kPurgeStampSize]) {
    for (int round = 0; round < 2; ++round) {
        unsigned char bytes[kPurgeStampSize] = {};
        int read = -1;
        int opened = SequenceCacheOpenStamp(stampPath, bytes, kPurgeStampSize, &read);
        if (opened < 0) {
            break;
        }
        PurgeStamp stamp = DecodePurgeStamp(bytes);
        if (stamp.year < 100) {
            stamp.year = static_cast<int16_t>(stamp.year + 1900);
        }
        if (read == kPurgeStampSize && !IsBadStamp(stamp)) {
            std::memcpy(readBytes, bytes, kPurgeStampSize);
            *fd = opened;
            *stop = stamp;
            return StampOpen::kRead;
        }
        SequenceCacheCloseStamp(opened, false);  // it goes, or fails the pass
        if (round > 0 || SequenceCacheUnlink(stampPath) != 0) {
            return StampOpen::kFailed;
        }
    }
    int created = OsLowOpen(stampPath, kLowWriteOnly | kLowCreate | kLowBinary, kLowShareDenyNone,
                            kLowPermRead | kLowPermWrite);
    if (created < 0) {
        return StampOpen::kFailed;
    }
    TimeRecord stopDate = startFull;
    AddSeconds(&stopDate, -365 * kSecondsPerDay);
    *fd = created;
    *stop = PurgeStamp{stopDate.day, stopDate.month, stopDate.year, stopDate.weekday};
    return StampOpen::kCreated;
}

// A stamp that was read came from the sequence cache, which may keep it for the next pass; a
// fresh one is closed.
void CloseStamp(StampOpen opened, int fd, bool unwritten) {
    if (opened == StampOpen::kRead) {
        SequenceCacheCloseStamp(fd, unwritten);
    } else {
        OsLowClose(fd);
    }
}

// The walk has reached the stop date or gone past it.
bool ReachedStop(const TimeRecord& patternDate, const TimeRecord& fullDate,
                 const PurgeStamp& stop) {
    if (fullDate.year < stop.year) {
        return true;
    }
    if (fullDate.year == stop.year && patternDate.month < stop.month) {
        return true;
    }
    return fullDate.year == stop.year && patternDate.month == stop.month &&
           patternDate.day == stop.day;
}

// Where the walk through the calendar stands.
struct PurgeWalk {
    // The walk date in two copies: the pattern copy with its two-digit year feeds the
    // patterns, the full-year copy is compared with the stop date.
    TimeRecord patternDate;
    TimeRecord fullDate;
    // The month the walk began in, or landed in after stepping over a month: while the walk
    // date lies outside it, every step begins with a lookup of the whole month.
    int16_t month;
    int16_t monthMode;  // nonzero: the next lookup asks for the whole month of the walk date
};

// The walk begins at the start date, today moved by the offset, looking up single days.
PurgeWalk BeginWalk(int32_t startOffset) {
    PurgeWalk walk{};
    CaptureDate(&walk.fullDate);
    CaptureTime(&walk.fullDate);
    walk.patternDate = walk.fullDate;
    walk.patternDate.year = static_cast<int16_t>(walk.patternDate.year % 100);
    AddSeconds(&walk.patternDate, startOffset);
    AddSeconds(&walk.fullDate, startOffset);
    walk.month = walk.patternDate.month;
    walk.monthMode = 0;
    return walk;
}

// Looks up the files of the walk date: true when its day holds a match, whose name is then in
// the find record. In month mode the whole month is looked up first: a month without a match is
// stepped over to the last day of the month before, and in one with a match the walk goes on
// day by day from the walk date.
bool LookUpWalkDate(PurgeWalk* walk, uint16_t letter, const char* directory) {
    char pattern[kPathSize];
    BuildPurgePattern(walk->monthMode, letter, directory, &walk->patternDate, pattern);
    const bool matched = HasMatch(pattern);
    if (walk->monthMode == 0) {
        return matched;
    }
    if (!matched) {
        while (walk->patternDate.month == walk->month) {
            StepBack(&walk->patternDate, &walk->fullDate);
        }
        walk->month = walk->patternDate.month;
        return false;
    }
    walk->monthMode = 0;
    BuildPurgePattern(walk->monthMode, letter, directory, &walk->patternDate, pattern);
    return HasMatch(pattern);
}

// Deletes the match that the last lookup left in the find record, by its full name (the
// record may hold an alias, which other files can share): false when it cannot be deleted.
bool DeleteMatch(const char* directory) {
    char victim[kPathSize];
    if (ComposePath(victim, directory, FindMatchFullName(), "", kPathCapacity) != 0) {
        return false;  // a path that does not fit names no file of the directory
    }
    return SequenceCacheUnlink(victim) == 0;
}

// The most files one pass deletes. A pass runs in the call of the record that found it due:
// the call would otherwise take as long as deleting every file that expired at once (10,000 at
// midnight take over 100 ms). A pass that reaches the limit ends there, its stamp unwritten,
// and the next record's pass goes on from the same start with what is left.
constexpr int kMostDeletionsPerPass = 500;

enum class WalkEnd { kReachedStop, kDeleteFailed, kPutOff };

// Walks back through the calendar to the stop date, deleting every match on the way: the same
// day is looked up again until it holds no more matches. A match that cannot be deleted ends
// the walk there, and so does the limit of deletions.
WalkEnd WalkBackToStop(PurgeWalk* walk, const PurgeStamp& stop, uint16_t letter,
                       const char* directory) {
    int deleted = 0;
    for (;;) {
        if (LookUpWalkDate(walk, letter, directory)) {
            if (deleted == kMostDeletionsPerPass) {
                return WalkEnd::kPutOff;
            }
            if (!DeleteMatch(directory)) {
                return WalkEnd::kDeleteFailed;
            }
            ++deleted;
        } else {
            const bool reached = ReachedStop(walk->patternDate, walk->fullDate, stop);
            if (walk->monthMode == 0) {
                StepBack(&walk->patternDate, &walk->fullDate);
            }
            if (reached) {
                return WalkEnd::kReachedStop;
            }
        }
        if (walk->patternDate.month != walk->month) {
            walk->monthMode = 1;
        }
    }
}

}  // namespace

int BuildPurgePattern(int16_t monthMode, uint16_t letter, const char* directory,
                      const TimeRecord* walkDate, char* destination) {
    // Room for three numbers of up to six characters each, four characters and the end.
    char text[30] = {};
    char* position = AppendZeroPadded(walkDate->year, 2, text);
    position = AppendZeroPadded(walkDate->month, 2, position);
    if (monthMode == 0) {
        position = AppendZeroPadded(walkDate->day, 2, position);
    }
    uint16_t scratch = 0;
    const uint16_t tail[4] = {'*', '.', letter, '*'};
    for (uint16_t code : tail) {
        NlsPutChar(position, code, &scratch, 1);
        position = FwdMbsInc(position);
    }
    NlsPutChar(position, 0, &scratch, 1);
    return ComposePath(destination, directory, text, "", kPathCapacity);
}

namespace {

void NoteCleanupReport(const char* code) {
    purgeState.pendingReport.store(
        static_cast<uint16_t>(static_cast<unsigned char>(code[0]) |
                              (static_cast<unsigned char>(code[1]) << 8)),
        std::memory_order_release);
}

// Each report of the pass is shown by a process at most once a minute of the local clock: a
// name in the alarm directory that fails every pass would otherwise bring it with every record.
constexpr int64_t kReportInterval = 60;

// The report's row in purgeState.lastShown, or -1 for a code the pass never gives.
int ReportRow(const char* code) {
    for (size_t row = 0; row < std::size(kReportCodes); ++row) {
        if (std::strcmp(code, kReportCodes[row]) == 0) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

// The local clock in seconds since 1 March of year 0, as a count that grows by one a second.
int64_t LocalClockSeconds() {
    TimeRecord now{};
    CaptureDate(&now);
    CaptureTime(&now);
    const int64_t year = now.month <= 2 ? now.year - 1 : now.year;
    const int64_t monthFromMarch = (now.month + 9) % 12;
    const int64_t days =
        365 * year + year / 4 - year / 100 + year / 400 + (153 * monthFromMarch + 2) / 5 + now.day;
    return ((days * 24 + now.hour) * 60 + now.minute) * 60 + now.second;
}

// Takes the row's turn to show its report: false when it was shown less than a minute ago. A
// clock set back since then gives the turn too.
bool TakeTurn(int row, int64_t now) {
    int64_t last = purgeState.lastShown[row].load(std::memory_order_acquire);
    for (;;) {
        if (last != kNeverShown && now >= last && now - last < kReportInterval) {
            return false;
        }
        if (purgeState.lastShown[row].compare_exchange_weak(last, now, std::memory_order_acq_rel)) {
            return true;
        }
    }
}

// The stamp records this pass's start date, as seen at its end, and today's weekday. A stamp
// read at the start of the pass that holds those very bytes already is left as it is: no other
// pass can have written it meanwhile, since the caller holds the mutex. Closes the stamp.
void RecordPassStart(int stamp, StampOpen opened, const unsigned char stampBefore[kPurgeStampSize],
                     const TimeRecord& walkDate, int32_t startOffset) {
    TimeRecord endDate = walkDate;
    CaptureDate(&endDate);
    AddSeconds(&endDate, startOffset);
    unsigned char bytes[kPurgeStampSize];
    EncodePurgeStamp(PurgeStamp{endDate.day, endDate.month, endDate.year, endDate.weekday}, bytes);
    if (opened == StampOpen::kRead && std::memcmp(bytes, stampBefore, kPurgeStampSize) == 0) {
        CloseStamp(opened, stamp, true);
        return;
    }
    if (OsLowSeek(stamp, 0, 0) == -1) {
        NoteCleanupReport("se");
    } else if (OsLowWrite(stamp, bytes, kPurgeStampSize) < kPurgeStampSize) {
        NoteCleanupReport("wr");
    }
    CloseStamp(opened, stamp, false);
}

}  // namespace

void ReportCleanupError(const char* code, OsHandle eventSource) {
    if (code == nullptr) {
        code = "";
    }
    char text[60];
    std::snprintf(text, sizeof text, "ERROR: cleanup - %s", code);
    const int row = ReportRow(code);
    if (row >= 0 && !TakeTurn(row, LocalClockSeconds())) {
        return;
    }
    if (OsConsoleInForeground() != 0 && OsConsolePuts(text) == 0) {
        OsConsoleGetch();
    } else {
        OsErrorOutputLine(text);
        const char* texts[1] = {text};
        OsReportEvent(eventSource, kEventTypeError, 0, 0, 1, texts, 0, nullptr);
    }
    if (row >= 0) {
        // The minute runs from the end of a wait for a key.
        purgeState.lastShown[row].store(LocalClockSeconds(), std::memory_order_release);
    }
}

void ShowPendingCleanupReport(OsHandle eventSource) {
    const uint16_t pending = purgeState.pendingReport.exchange(0, std::memory_order_acq_rel);
    if (pending == 0) {
        return;
    }
    const char code[3] = {static_cast<char>(pending & 0xff), static_cast<char>(pending >> 8), 0};
    ReportCleanupError(code, eventSource);
}

int TakeCleanupReport(char code[3]) {
    const uint16_t pending = purgeState.pendingReport.exchange(0, std::memory_order_acq_rel);
    code[0] = static_cast<char>(pending & 0xff);
    code[1] = static_cast<char>(pending >> 8);
    code[2] = '\0';
    return pending != 0 ? 1 : 0;
}

void ForgetCleanupReportsShown() {
    for (std::atomic<int64_t>& last : purgeState.lastShown) {
        last.store(kNeverShown, std::memory_order_release);
    }
}

namespace {

// The pass's key for the sequence cache: the directory, the stamp, the letter, the period and
// the start date, each in a field of its own. A key that a piece does not fit in whole is not
// whole, and keys no pass: cut, it could stand for another directory's.
struct PassKey {
    char text[2 * kPathSize + 32] = "";
    size_t length = 0;
    bool whole = true;

    void Add(const char* piece) {
        const size_t pieceLength = piece != nullptr ? std::strlen(piece) : 0;
        if (!whole || pieceLength + 2 > sizeof text - length) {
            whole = false;  // the piece, its separator and the NUL do not fit
            return;
        }
        if (pieceLength > 0) {
            std::memcpy(text + length, piece, pieceLength);
            length += pieceLength;
        }
        text[length++] = '\n';
        text[length] = '\0';
    }
};

// The key of a pass over directory, whole or not (PassKey::whole).
void ComposePassKey(const char* directory, const char* stampName, char letter, int16_t days,
                    const TimeRecord& start, PassKey* key) {
    char numbers[40] = {letter, ' '};
    char* end = AppendZeroPadded(days, 5, numbers + 2);
    end = AppendZeroPadded(start.year, 4, end);
    end = AppendZeroPadded(start.month, 2, end);
    AppendZeroPadded(start.day, 2, end);
    key->Add(directory);
    key->Add(stampName);
    key->Add(numbers);
}

// The pass's window in the sequence cache, closed on every way out.
struct PassWindow {
    explicit PassWindow(const char* key) { SequenceCachePassBegin(key); }
    ~PassWindow() { SequenceCachePassEnd(); }
    PassWindow(const PassWindow&) = delete;
    PassWindow& operator=(const PassWindow&) = delete;
};

// The key of the pass that the arguments ask for on the given day (null: today by the clock):
// false when the pass is keyed by nothing (a period so long that its amount wrapped moves the
// hour too, or a key that does not fit), and such a pass is never skipped.
bool KeyOfPass(int16_t days, char letter, const char* directory, const char* stampName,
               PassKey* key, const TimeRecord* today = nullptr) {
    const int32_t startOffset = StartOffset(days);
    // The start date keys the pass: today moved by whole days, whatever the hour.
    if (startOffset % kSecondsPerDay != 0) {
        return false;
    }
    TimeRecord start{};
    if (today != nullptr) {
        start.day = today->day;
        start.month = today->month;
        start.year = today->year;
        start.weekday = today->weekday;
    } else {
        CaptureDate(&start);
    }
    AddSeconds(&start, startOffset);
    ComposePassKey(directory, stampName, letter, days, start, key);
    return key->whole;
}

// Whether the text (null: the empty text) is the one kept in a field of size bytes; a text
// that the field cannot hold whole never is.
bool SameText(const char* text, const char* kept, size_t size) {
    const char* given = text != nullptr ? text : "";
    const size_t length = strnlen(given, size);
    return length < size && std::memcmp(given, kept, length + 1) == 0;
}

void CopyText(char* kept, size_t size, const char* text) {
    const size_t length = text != nullptr ? strnlen(text, size - 1) : 0;
    if (length > 0) {
        std::memcpy(kept, text, length);
    }
    kept[length] = '\0';
}

// The memo stands for a look with these arguments on this day.
bool MemoHolds(const PurgeDueMemo& memo, int16_t days, char letter, const char* directory,
               const char* stampName, const TimeRecord& today) {
    return memo.valid && memo.days == days && memo.letter == letter && memo.day == today.day &&
           memo.month == today.month && memo.year == today.year &&
           memo.hasDirectory == (directory != nullptr) &&
           SameText(directory, memo.directory, sizeof memo.directory) &&
           SameText(stampName, memo.stampName, sizeof memo.stampName);
}

// Makes the memo stand for a look with these arguments on this day.
void RememberKey(PurgeDueMemo* memo, int16_t days, char letter, const char* directory,
                 const char* stampName, const TimeRecord& today) {
    PassKey key;
    memo->keyed = KeyOfPass(days, letter, directory, stampName, &key, &today);
    CopyText(memo->key, sizeof memo->key, key.text);
    memo->days = days;
    memo->letter = letter;
    memo->year = today.year;
    memo->month = today.month;
    memo->day = today.day;
    memo->hasDirectory = directory != nullptr;
    CopyText(memo->directory, sizeof memo->directory, directory);
    CopyText(memo->stampName, sizeof memo->stampName, stampName);
    // Texts that the memo cannot hold whole are never found in it again: the key is made anew.
    memo->valid = SameText(directory, memo->directory, sizeof memo->directory) &&
                  SameText(stampName, memo->stampName, sizeof memo->stampName);
}

}  // namespace

bool PurgePassDue(int16_t days, char letter, const char* directory, const char* stampName,
                  const TimeRecord* today, PurgeDueMemo* memo) {
    if (days == 0) {
        return false;
    }
    if (memo == nullptr || today == nullptr) {
        PassKey key;
        return !KeyOfPass(days, letter, directory, stampName, &key, today) ||
               !SequenceCachePassUnneeded(key.text);
    }
    if (!MemoHolds(*memo, days, letter, directory, stampName, *today)) {
        RememberKey(memo, days, letter, directory, stampName, *today);
    }
    return !memo->keyed || !SequenceCachePassUnneeded(memo->key);
}

void PurgeExpiredFiles(int16_t days, char letter, const char* directory, const char* stampName) {
    if (days == 0) {
        return;
    }
    const int32_t startOffset = StartOffset(days);
    PassKey key;
    const bool keyed = KeyOfPass(days, letter, directory, stampName, &key);
    if (keyed && SequenceCachePassUnneeded(key.text)) {
        return;  // the last pass of this key asked the system nothing, and nothing changed
    }
    PurgeWalk walk = BeginWalk(startOffset);

    // Without a stamp name the path stays empty, so that neither open can succeed.
    char stampPath[kPathSize] = {};
    if (stampName != nullptr) {
        ComposePath(stampPath, directory, stampName, ".del", kPathCapacity);
    }
    // The walk's lookups may all be answered from one listing of the directory: the caller
    // holds the machine-wide mutex, and the walk's own deletions are the only changes it makes.
    PassWindow window(keyed ? key.text : nullptr);
    int stamp = -1;
    PurgeStamp stop{};
    unsigned char stampBefore[kPurgeStampSize] = {};
    const StampOpen opened = OpenStamp(stampPath, walk.fullDate, &stamp, &stop, stampBefore);
    if (opened == StampOpen::kFailed) {
        NoteCleanupReport("ce");
        return;
    }
    if (opened == StampOpen::kCreated) {
        walk.monthMode = 1;
    }

    SetFindRecord(&purgeState.findRecord);
    const WalkEnd end = WalkBackToStop(&walk, stop, static_cast<unsigned char>(letter), directory);
    if (end != WalkEnd::kReachedStop) {
        if (end == WalkEnd::kDeleteFailed) {
            NoteCleanupReport("de");
        } else if (opened == StampOpen::kCreated) {
            // Put off after a fresh stamp: it is given the stop date that the fresh stamp
            // stood for, so that the next pass goes on over the same range, not anew.
            unsigned char bytes[kPurgeStampSize];
            EncodePurgeStamp(stop, bytes);
            if (OsLowSeek(stamp, 0, 0) != -1) {
                OsLowWrite(stamp, bytes, kPurgeStampSize);
            }
        }
        CloseStamp(opened, stamp, true);
        return;
    }
    RecordPassStart(stamp, opened, stampBefore, walk.patternDate, startOffset);
}

}  // namespace tarvo
