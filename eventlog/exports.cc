// The exported operations: records, the log's open and close, system error records.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "eventlog/file_outage.h"
#include "eventlog/late_records.h"
#include "eventlog/lock_stall.h"
#include "eventlog/logger_state.h"
#include "eventlog/record.h"
#include "eventlog/tarvo_eventlog.h"
#include "eventlog/tarvo_eventlog_tool.h"
#include "logfiles/daily_file.h"
#include "logfiles/purge.h"
#include "logfiles/sequence_cache.h"
#include "os/cancellation.h"
#include "os/os.h"
#include "services/event_log.h"
#include "services/services.h"
#include "support/localetext.h"
#include "support/timerec.h"

namespace tarvo {

namespace {

constexpr int16_t kKindSystemLog = 3;
constexpr uint32_t kSystemErrorEvent = 0xC0020000u;
constexpr char kQueueName[] = "EventLogQ";
constexpr char kDashLine[] = "\r\n--------------------------------------------------------\r\n";
static_assert(sizeof kDashLine - 1 == 60, "the dash line is 60 bytes");
constexpr char kBannerTitle[] = "KESTRAN eLUM, EVENT LOG ";
static_assert(sizeof kBannerTitle - 1 == 24, "the banner title is 24 bytes");

// Holds the record lock for one write sequence of the day's file, and where a record needs the
// machine-wide mutex (OsRecordNeedsMutex) the mutex too, waited for at most the bound: a
// sequence that did not get it in time is still run, and writes with an append that lands
// whole. The mutex released is the one waited for, whatever an unload did to loggerState
// meanwhile; a wait that is refused (the unload closed the mutex while this thread was on its
// way to it) holds nothing, and the sequence is then not run.
class SCOPED_CAPABILITY RecordHold {
  public:
    RecordHold() ACQUIRE(dayFileState.lock)
        : mutex_(loggerState.mutex.load(std::memory_order_acquire)) {
        dayFileState.lock.lock();
        if (!OsRecordNeedsMutex()) {
            held_ = mutex_ != nullptr;
        } else {
            const int waited = OsWaitMutexFor(mutex_, LockWaitNowMs());
            owned_ = waited == 0;
            held_ = waited >= 0;
            if (owned_) {
                NoteLockHad();
            } else if (waited > 0) {
                NoteLockRefused(true);
            }
            // A record written without the installation's mutex excludes this library's other
            // records by a mutex of its own, also waited for at most the bound (its handle read
            // once, as the installation's); one written with the installation's mutex takes it
            // too while a late record is under way, which the records' word tells
            // (eventlog/late_records.cc). An append through FILE_APPEND_DATA is whole on
            // Windows, but not where the end of the file is looked up before the write (wine
            // finds the size, then writes there): a late record and a usual one written at once
            // would land in one place.
            if (held_) {
                TakeLateRecordsMutexWhereNeeded();
            }
        }
        if (owned_) {
            SequenceHoldBegin();  // what others changed under the mutex has been told by now
        }
    }
    // A hold that ends unreleased (an exception, a cancelled thread) closes the day's stream
    // first: the stream never outlives the hold.
    ~RecordHold() RELEASE() {
        if (!released_) {
            if (held_) {
                CloseLogFile();
            }
            Release();
        }
    }
    RecordHold(const RecordHold&) = delete;
    RecordHold& operator=(const RecordHold&) = delete;

    bool Held() const { return held_; }

    // Lets the machine-wide mutex go once what it orders is done, the record's open, write and
    // close; the record lock stays. What the sequence does after (the look at whether a pass is
    // due: the retention setting, the stamps of the directory and of the purge stamp) orders
    // nothing between processes, and no other logger waits for it.
    void LetMutexGo() {
        ReleaseLate();
        if (owned_) {
            owned_ = false;
            SequenceHoldEnd();
            mutexReleased_ = OsReleaseMutex(mutex_);
        }
    }

    // 0 when the mutex was owned and could not be released; a hold that holds nothing
    // releases nothing.
    int Release() RELEASE() {
        released_ = true;
        int released = mutexReleased_;
        ReleaseLate();
        if (owned_) {
            SequenceHoldEnd();
            released = OsReleaseMutex(mutex_);
        }
        dayFileState.lock.unlock();
        return held_ ? released : 0;
    }

  private:
    // Under the record lock, with the installation's mutex owned (a usual record) or not
    // given in time (a late one).
    void TakeLateRecordsMutexWhereNeeded() REQUIRES(dayFileState.lock) {
        if (loggerState.recordWord.word == nullptr && !owned_) {
            // Another process may have made the word since: a late record must be seen there.
            OsCloseSharedWord(loggerState.recordWord);
            loggerState.recordWord = OpenRecordWord();
        }
        word_ = loggerState.recordWord.word;
        bool needed = true;
        if (word_ != nullptr && owned_) {
            const UsualAnnouncement announced = AnnounceUsualRecord(word_);
            ticket_ = announced.ticket;
            usualAnnounced_ = true;
            needed = announced.lateUnderWay;
        } else if (word_ != nullptr) {
            lateAnnounced_ = AnnounceLateRecord(word_);
            if (WaitForUsualRecord(word_, kLockWaitMs, &loggerState.outwaitedTicket) != 0) {
                NoteUsualRecordOutwaited();
            }
        }
        late_ = needed ? loggerState.lateRecordsMutex.load(std::memory_order_acquire) : nullptr;
        lateOwned_ = late_ != nullptr && OsWaitMutexFor(late_, kLockWaitMs) == 0;
    }

    // The late-records mutex let go and the announcement ended, before the installation's
    // mutex: only its holder may end a usual writer's ticket.
    void ReleaseLate() {
        if (lateOwned_) {
            lateOwned_ = false;
            OsReleaseMutex(late_);
        }
        if (usualAnnounced_) {
            usualAnnounced_ = false;
            EndUsualRecord(word_, ticket_);
        }
        if (lateAnnounced_) {
            lateAnnounced_ = false;
            EndLateRecord(word_);
        }
    }

    OsHandle mutex_;
    OsHandle late_ = nullptr;
    uint64_t* word_ = nullptr;
    uint32_t ticket_ = 0;
    bool usualAnnounced_ = false;
    bool lateAnnounced_ = false;
    bool held_ = false;
    bool owned_ = false;
    bool lateOwned_ = false;
    bool released_ = false;
    int mutexReleased_ = 1;  // what LetMutexGo's release gave
};

// The machine-wide mutex held for a retention pass, had only when it was free: a try, never a
// wait. Let go on every way out, also when the thread is cancelled inside the pass.
class PassHold {
  public:
    explicit PassHold(OsHandle mutex) : mutex_(mutex) {
        const int taken = mutex_ != nullptr ? OsWaitMutexFor(mutex_, 0) : -1;
        owned_ = taken == 0;
        if (owned_) {
            NoteLockHad();
            SequenceHoldBegin();
        } else if (taken > 0) {
            NoteLockRefused(false);
        }
    }
    ~PassHold() {
        if (owned_) {
            SequenceHoldEnd();
            OsReleaseMutex(mutex_);
        }
    }
    PassHold(const PassHold&) = delete;
    PassHold& operator=(const PassHold&) = delete;

    bool Owned() const { return owned_; }

  private:
    OsHandle mutex_;
    bool owned_ = false;
};

// The retention pass that the sequence found due, run now when the machine-wide mutex is free;
// a pass that is not run now is found due again by a later record.
void RunDuePurgeWhenFree(const DuePurgePass& pass, OsHandle mutex) {
    if (!pass.due) {
        return;
    }
    {
        // A first try: while another process's pass holds the mutex, nothing is caught up.
        PassHold first(mutex);
        if (!first.Owned()) {
            return;
        }
    }
    CatchUpForPurgePass(pass);
    PassHold hold(mutex);
    if (hold.Owned()) {
        RunDuePurgePass(pass);
    }
}

// The change watch's window of one record: one look at what the watch was told serves every
// check of the record, those of the settings its composition reads and those of the day's
// file. Closed once the record is written, before a pass opens a window of its own.
class RecordWindow {
  public:
    RecordWindow() { SequenceHoldBegin(); }
    ~RecordWindow() { End(); }
    RecordWindow(const RecordWindow&) = delete;
    RecordWindow& operator=(const RecordWindow&) = delete;

    void End() {
        if (open_) {
            open_ = false;
            SequenceHoldEnd();
        }
    }

  private:
    bool open_ = true;
};

// Runs one write sequence of the day's file, for the date of what it writes, under the record
// hold; what the sequence asks to report is reported after the release, and a retention pass
// that is due is run after that. 1 when every piece reached the file and what was held was
// released, else 0.
template <typename WritePieces>
int RunWriteSequence(RecordWindow& window, const TimeRecord& date, WritePieces writePieces) {
    FileOutageReport outage{FileOutageChange::kNone, 0, {}};
    DuePurgePass pass;
    const OsHandle mutex = loggerState.mutex.load(std::memory_order_acquire);
    int written = 0;
    int released = 0;
    {
        RecordHold hold;
        if (hold.Held()) {
            OpenDailyLogFile(date);
            writePieces();
            CloseLogFile();
            outage = NoteFileOutcome();
            written = outage.written;
            hold.LetMutexGo();
            pass = FindDuePurgePass();
        }
        released = hold.Release();
    }
    window.End();
    ReportFileOutage(outage);
    RunDuePurgeWhenFree(pass, mutex);
    const OsHandle source = loggerState.eventSource.load(std::memory_order_acquire);
    // Shown only now: a report that waits for a key must hold up no other logger.
    ShowPendingCleanupReport(source);
    ReportLockStall(mutex, source);
    return written != 0 && released != 0 ? 1 : 0;
}

int LogEvent(uint32_t eventNumber, int16_t kind, uint32_t dataSize, const void* data,
             const char* const* texts, int16_t textCount) {
    if (LoggerIsAttached() == 0) {
        return -1;  // the load could not make the mutex: this process logs nothing
    }
    if (data == nullptr) {
        dataSize = 0;  // no bytes can be read from nowhere
    }
    // The record reads the settings once: the terminal services of its bracket, the alarm
    // directory and the retention's directory of its file step. Within its window, so that
    // one look at the change watch serves their check too.
    RecordWindow window;
    SettingsScope settings;
    EnsureFirstCallDone();
    OsHandle source = loggerState.eventSource.load(std::memory_order_acquire);
    if (kind == kKindSystemLog && source != nullptr) {
        OsReportEvent(source, kEventTypeError, 0, eventNumber, textCount, texts, dataSize, data);
    }
    char record[kRecordSize];
    TimeRecord stamped{};
    ComposeRecord(record, texts, textCount, dataSize, data, &stamped);

    // Without a queue the record still goes to the day's file; the result tells the caller
    // that the queue is missing.
    const int32_t queue = loggerState.queue.load(std::memory_order_acquire);
    if (queue != -1 && QueueSend(queue, record) == kQueueRefused) {
        return kQueueRefused;
    }
    const int result = RunWriteSequence(window, stamped, [&record] {
        WriteLogText(record, static_cast<uint32_t>(std::strlen(record)));
    });
    return queue == -1 ? -1 : result;
}

// Collects the texts of a list that ends with a null pointer, at most 64.
int16_t CollectTexts(va_list arguments, const char* texts[kMaxTexts]) {
    int16_t count = 0;
    while (count < kMaxTexts) {
        const char* text = va_arg(arguments, const char*);
        if (text == nullptr) {
            break;
        }
        texts[count++] = text;
    }
    return count;
}

void WriteBanner() {
    RecordWindow window;
    SettingsScope settings;
    TimeRecord now{};
    char date[kLocaleTextSize];
    char time[kLocaleTextSize];
    FormatNowTexts(&now, date, time);
    RunWriteSequence(window, now, [&date, &time] {
        WriteLogText("\r\n", 2);
        WriteLogText(kDashLine, 60);
        WriteLogText(kBannerTitle, 24);
        WriteLogText(" ", 1);
        WriteLogText(date, static_cast<uint32_t>(std::strlen(date)));
        WriteLogText(" ", 1);
        WriteLogText(time, static_cast<uint32_t>(std::strlen(time)));
        WriteLogText(kDashLine, 60);
        WriteLogText("\r\n", 2);
    });
}

// Runs the body of an export: no exception leaves the library, and one that would gives the
// export's failure result (none for an export without a result). A cancelled thread goes on
// unwinding as it was told to.
template <typename Body, typename... Failure>
auto ContainExceptions(Body body, Failure... failure) -> decltype(body()) {
    using Result = decltype(body());
    try {
        return body();
    } catch (const OsThreadCancellation&) {
        throw;  // the thread ends as it was told to
    } catch (...) {
        return Result(failure...);
    }
}

struct MallocFree {
    void operator()(char* p) const { std::free(p); }
};
struct SystemMessageFree {
    void operator()(char* p) const { OsFreeSystemMessage(p); }
};

}  // namespace

int16_t AttachEventQueue() {
    if (LoggerIsAttached() == 0) {
        return kQueueNoSuchHandle;
    }
    int32_t handle = 0;
    const int16_t status = ContainExceptions(
        [&handle] { return QueueOpen(kQueueName, &handle, 200, 500); }, kQueueSystemError);
    loggerState.queue.store(status == kQueueOk ? handle : -1, std::memory_order_release);
    return status;
}

}  // namespace tarvo

// The exported operations have C linkage and live outside the namespace; their bodies call the
// library's own code.
using namespace tarvo;

extern "C" {

TARVO_EVENTLOG_API int TarvoEventLogV(uint32_t eventNumber, int16_t kind, uint32_t dataSize,
                                      const void* data, va_list arguments) {
    return ContainExceptions(
        [&] {
            const char* texts[kMaxTexts];
            va_list copy;
            va_copy(copy, arguments);
            int16_t count = CollectTexts(copy, texts);
            va_end(copy);
            return LogEvent(eventNumber, kind, dataSize, data, texts, count);
        },
        -1);
}

TARVO_EVENTLOG_API int TarvoEventLog(uint32_t eventNumber, int16_t kind, uint32_t dataSize,
                                     const void* data, ...) {
    va_list arguments;
    va_start(arguments, data);
    int result = TarvoEventLogV(eventNumber, kind, dataSize, data, arguments);
    va_end(arguments);
    return result;
}

TARVO_EVENTLOG_API int TarvoEventLogTexts(uint32_t eventNumber, int16_t kind, uint32_t dataSize,
                                          const void* data, int32_t textCount,
                                          const char* const* texts) {
    return ContainExceptions(
        [&] {
            const char* collected[kMaxTexts];
            int16_t count = 0;
            for (int32_t i = 0; texts != nullptr && i < textCount && count < kMaxTexts; ++i) {
                collected[count++] = texts[i] != nullptr ? texts[i] : "";
            }
            return LogEvent(eventNumber, kind, dataSize, data, collected, count);
        },
        -1);
}

TARVO_EVENTLOG_API void TarvoEventLogOpen(void) {
    if (LoggerIsAttached() == 0) {
        return;
    }
    ContainExceptions([] {
        AttachEventQueue();
        WriteBanner();  // whatever the queue open gave
    });
}

TARVO_EVENTLOG_API void TarvoEventLogClose(void) {
    if (LoggerIsAttached() == 0) {
        return;
    }
    ContainExceptions([] {
        QueueClose(loggerState.queue.load(std::memory_order_acquire));
        // The day's stream is open only inside another thread's write sequence, which must
        // never lose it: the close step waits for the record hold, and then finds nothing open.
        RecordHold hold;
        if (hold.Held()) {
            CloseLogFile();
        }
    });
}

TARVO_EVENTLOG_API void TarvoEventLogWin32(const char* text, uint32_t errorCode) {
    if (LoggerIsAttached() == 0) {
        return;
    }
    ContainExceptions([&] {
        char* rawMessage = nullptr;
        uint32_t messageLength = OsFormatSystemMessage(errorCode, &rawMessage);
        std::unique_ptr<char, SystemMessageFree> message(rawMessage);
        if (messageLength == 0 || message == nullptr) {
            return;  // the system has no text for this code: nothing is logged
        }
        // Without the path buffer the record is still logged, with the empty path.
        std::unique_ptr<char, MallocFree> path(static_cast<char*>(std::malloc(256)));
        const char* pathText = "";
        if (path != nullptr) {
            path.get()[0] = '\0';
            OsGetModuleFileName(path.get(), 256);
            pathText = path.get();
        }
        const char* callerText = text != nullptr ? text : "";
        size_t size =
            std::strlen(message.get()) + std::strlen(pathText) + std::strlen(callerText) + 32;
        std::unique_ptr<char, MallocFree> recordText(static_cast<char*>(std::malloc(size)));
        if (recordText == nullptr) {
            return;
        }
        std::snprintf(recordText.get(), size, "%s   Process: %s   Win32 error: %s", callerText,
                      pathText, message.get());
        TarvoEventLog(kSystemErrorEvent, 0, 0, nullptr, recordText.get(),
                      static_cast<const char*>(nullptr));
    });
}

// The command-line tool's own operations (eventlog/tarvo_eventlog_tool.h).

TARVO_EVENTLOG_API int TarvoEventLogToolAttach(const char* moduleName, int attachQueue) {
    if (LoggerIsAttached() == 0) {
        return kQueueNoSuchHandle;
    }
    return ContainExceptions(
        [moduleName, attachQueue] {
            if (moduleName != nullptr) {
                SetModuleName(moduleName);
            }
            return attachQueue != 0 ? static_cast<int>(AttachEventQueue()) : 0;
        },
        static_cast<int>(kQueueSystemError));
}

TARVO_EVENTLOG_API void TarvoEventLogToolOutcome(TarvoEventLogToolState* state) {
    if (state == nullptr) {
        return;
    }
    ContainExceptions([state] {
        *state = TarvoEventLogToolState{};
        state->attached = LoggerIsAttached();
        state->queue = loggerState.queue.load(std::memory_order_acquire);
        std::snprintf(state->mutexName, sizeof state->mutexName, "%s", LogMutexBaseName());
        // The process's last sequence: the tool logs from one thread, so nothing moves it.
        const DayFileOutcome& outcome = LastDayFileOutcome();
        state->fileWritten = outcome.written;
        std::snprintf(state->path, sizeof state->path, "%s", outcome.path);
        if (outcome.written == 0) {
            DescribeFileFailure(outcome, state->failure, sizeof state->failure);
        }
    });
}

}  // extern "C"
