#include "logfiles/daily_file.h"

#include <cstdio>
#include <cstring>

#include "logfiles/purge.h"
#include "logfiles/retention.h"
#include "logfiles/sequence_cache.h"
#include "os/os.h"
#include "services/services.h"
#include "support/path.h"

namespace tarvo {

constinit DayFileState dayFileState;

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
    dayFileState.alarmPath = ConfigTableGet("ALMPATH");
    int16_t days = static_cast<int16_t>(RetentionDays() + 1);
    PurgeExpiredFiles(days, 'A', dayFileState.alarmPath, "EvtStamp");
    const bool named = ComposeDatedPath(dayFileState.logFileName, dayFileState.alarmPath, "", "EVT",
                                        date, kPathSize) == 0;
    dayFileState.lastOutcome.written = 1;
    dayFileState.lastOutcome.osError = 0;
    const char* shown = named ? dayFileState.logFileName : dayFileState.alarmPath;
    // A bounded copy: the path fits the buffer whenever it was named.
    size_t length = 0;
    while (shown != nullptr && length + 1 < sizeof dayFileState.lastOutcome.path &&
           shown[length] != '\0') {
        ++length;
    }
    if (length > 0) {
        std::memcpy(dayFileState.lastOutcome.path, shown, length);
    }
    dayFileState.lastOutcome.path[length] = '\0';
    if (!named) {
        NoteFailure(0);
    }
    dayFileState.logFile = SequenceCacheOpenDayFile(dayFileState.logFileName);
    if (dayFileState.logFile == nullptr) {
        NoteFailure(OsLastError());
    }
}

void WriteLogText(const void* bytes, uint32_t count) {
    // The file is tested for every piece: one that vanished takes no further pieces.
    if (!SequenceCacheDayFileExists(dayFileState.logFileName)) {
        NoteFailure(OsLastError());
        return;
    }
    if (dayFileState.logFile == nullptr) {
        return;  // the open's failure is noted
    }
    if (std::fwrite(bytes, 1, count, dayFileState.logFile) != count) {
        NoteFailure(OsLastError());
    }
}

void CloseLogFile() {
    // Cleared first: a close that is interrupted (a cancelled thread) is never made twice.
    std::FILE* file = dayFileState.logFile;
    dayFileState.logFile = nullptr;
    // The stream keeps a sequence's bytes until the close: a full disk shows here.
    if (file != nullptr && SequenceCacheCloseDayFile(file) != 0) {
        NoteFailure(OsLastError());
    }
}

const DayFileOutcome& LastDayFileOutcome() {
    return dayFileState.lastOutcome;
}

}  // namespace tarvo
