#include "logfiles/daily_file.h"

#include <cstdio>
#include <cstring>

#include "logfiles/purge.h"
#include "logfiles/retention.h"
#include "logfiles/sequence_cache.h"
#include "os/os.h"
#include "services/services.h"
#include "support/mbtext.h"
#include "support/path.h"

namespace tarvo {

constinit DayFileState dayFileState;
[[maybe_unused]] const bool recordLockKept =
    (OsKeepLockAcrossFork(&dayFileState.lock, ForkLockLevel::kOutermost, nullptr), true);

namespace {

constexpr int kWorkTextSize = 260;

// Notes the first failure of a sequence; later ones follow from it.
void NoteFailure(uint32_t osError) {
    if (dayFileState.lastOutcome.written == 0) {
        return;
    }
    dayFileState.lastOutcome.written = 0;
    dayFileState.lastOutcome.osError = osError;
}

// Copies text (null: the empty text) into a buffer of size bytes, cut to fit.
void CopyBounded(char* destination, size_t size, const char* text) {
    const size_t length = text != nullptr ? strnlen(text, size - 1) : 0;
    std::memcpy(destination, text != nullptr ? text : "", length);
    destination[length] = '\0';
}

// Names the day's file of date in the alarm directory into logFileName: the result of
// ComposeDatedPath, given again without composing while the name's inputs are the last ones.
int NameDayFile(const TimeRecord& date) {
    DayNameMemo& memo = dayFileState.lastName;
    const char* directory = dayFileState.alarmPath != nullptr ? dayFileState.alarmPath : "";
    const int codePage = MbActiveCodePage();
    if (memo.valid && memo.year == date.year && memo.month == date.month && memo.day == date.day &&
        memo.codePage == codePage && std::strcmp(memo.directory, directory) == 0) {
        std::memcpy(dayFileState.logFileName, memo.name, sizeof memo.name);
        return memo.result;
    }
    const int result = ComposeDatedPath(dayFileState.logFileName, dayFileState.alarmPath, "", "EVT",
                                        date, kPathSize);
    memo.valid = strnlen(directory, sizeof memo.directory) < sizeof memo.directory;
    if (memo.valid) {
        CopyBounded(memo.directory, sizeof memo.directory, directory);
        memo.year = date.year;
        memo.month = date.month;
        memo.day = date.day;
        memo.codePage = codePage;
        memo.result = result;
        std::memcpy(memo.name, dayFileState.logFileName, sizeof memo.name);
    }
    return result;
}

}  // namespace

int ComposeDatedPathStyled(PathStyle style, char* destination, const char* directory,
                           const char* tail, const char* extension, const TimeRecord& date,
                           int16_t capacity) {
    char work[kWorkTextSize];
    std::memset(work, 0, sizeof work);
    char* end = AppendZeroPadded(static_cast<int16_t>(date.year % 100), 2, work);
    end = AppendZeroPadded(date.month, 2, end);
    end = AppendZeroPadded(date.day, 2, end);
    if (tail != nullptr) {
        size_t used = static_cast<size_t>(end - work);
        size_t room = sizeof work - 1 - used;
        size_t length = std::strlen(tail);
        std::memcpy(end, tail, length < room ? length : room);  // bounded by the work text
    }
    return ComposePathStyled(style, destination, directory, work, extension, capacity);
}

int ComposeDatedPath(char* destination, const char* directory, const char* tail,
                     const char* extension, const TimeRecord& date, int16_t capacity) {
    return ComposeDatedPathStyled(OsNativePathStyle(), destination, directory, tail, extension,
                                  date, capacity);
}

void OpenDailyLogFile(const TimeRecord& date) {
    dayFileState.sequenceDate = date;
    dayFileState.alarmPath = ConfigTableGet("ALMPATH");
    dayFileState.pendingLength = 0;  // what an abandoned sequence left is not this one's
    const bool named = NameDayFile(date) == 0;
    dayFileState.lastOutcome.written = 1;
    dayFileState.lastOutcome.osError = 0;
    const char* shown = named ? dayFileState.logFileName : dayFileState.alarmPath;
    CopyBounded(dayFileState.lastOutcome.path, sizeof dayFileState.lastOutcome.path, shown);
    if (!named) {
        NoteFailure(0);
    }
    dayFileState.logFile = SequenceCacheOpenDayFile(dayFileState.logFileName);
    if (dayFileState.logFile == nullptr) {
        NoteFailure(OsLastError());
    }
}

namespace {

// Sends what the sequence holds in one append, when the file still exists and is open. Emptied
// first: a send that is interrupted (a cancelled thread) is never made twice.
void SendPending() {
    const size_t count = dayFileState.pendingLength;
    dayFileState.pendingLength = 0;
    if (count == 0) {
        return;
    }
    if (!SequenceCacheDayFileExists(dayFileState.logFileName)) {
        NoteFailure(OsLastError());
        return;
    }
    if (dayFileState.logFile == nullptr) {
        return;  // the open's failure is noted
    }
    if (OsAppendToStream(dayFileState.logFile, dayFileState.pending, count) != count) {
        NoteFailure(OsLastError());
    }
}

}  // namespace

void WriteLogText(const void* bytes, uint32_t count) {
    const char* piece = static_cast<const char*>(bytes);
    size_t left = count;
    while (left > 0) {
        const size_t room = sizeof dayFileState.pending - dayFileState.pendingLength;
        if (room < left && dayFileState.pendingLength > 0) {
            SendPending();  // whole pieces go together while they fit
            continue;
        }
        const size_t taken = left < room ? left : room;
        std::memcpy(dayFileState.pending + dayFileState.pendingLength, piece, taken);
        dayFileState.pendingLength += taken;
        piece += taken;
        left -= taken;
    }
}

void CloseLogFile() {
    SendPending();
    // Cleared first: a close that is interrupted (a cancelled thread) is never made twice.
    std::FILE* file = dayFileState.logFile;
    dayFileState.logFile = nullptr;
    // The stream keeps a sequence's bytes until the close: a full disk shows here.
    if (file != nullptr && SequenceCacheCloseDayFile(file) != 0) {
        NoteFailure(OsLastError());
    }
}

namespace {

constexpr char kPurgeLetter = 'A';
constexpr char kPurgeStampName[] = "EvtStamp";

}  // namespace

DuePurgePass FindDuePurgePass() {
    DuePurgePass pass;
    pass.days = static_cast<int16_t>(RetentionDays() + 1);
    pass.hasDirectory = dayFileState.alarmPath != nullptr;
    // The sequence's date stands for today: a record composed before midnight and written after
    // it finds the pass of the new day due at the next record.
    pass.due = PurgePassDue(pass.days, kPurgeLetter, dayFileState.alarmPath, kPurgeStampName,
                            &dayFileState.sequenceDate, &dayFileState.purgeDue);
    if (pass.due && pass.hasDirectory) {
        pass.directory = dayFileState.alarmPath;  // copied only for a pass that runs
    }
    return pass;
}

void RunDuePurgePass(const DuePurgePass& pass) {
    if (pass.due) {
        PurgeExpiredFiles(pass.days, kPurgeLetter,
                          pass.hasDirectory ? pass.directory.c_str() : nullptr, kPurgeStampName);
    }
}

void CatchUpForPurgePass(const DuePurgePass& pass) {
    if (!pass.due) {
        return;
    }
    TimeRecord today{};
    CaptureDate(&today);
    char pattern[kPathSize];
    if (BuildPurgePattern(0, static_cast<unsigned char>(kPurgeLetter),
                          pass.hasDirectory ? pass.directory.c_str() : nullptr, &today,
                          pattern) == 0) {
        SequenceCacheCatchUp(pattern);
    }
}

const DayFileOutcome& LastDayFileOutcome() {
    return dayFileState.lastOutcome;
}

}  // namespace tarvo
