// tarvo-eventlog: the command-line tool of the event logger.
//
//   tarvo-eventlog log [OPTION]... [TEXT]...   logs one record (or one a line of input)
//   tarvo-eventlog error TEXT CODE             logs a system error record for the code
//   tarvo-eventlog queue [OPTION]...           prints the records of the event queue
//   tarvo-eventlog info                        shows the installation's settings
//   tarvo-eventlog show [OPTION]... [FILE]...  reads day files back (tools/show.cc)
//   tarvo-eventlog report [OPTION]... [FILE]... the figures of alarm management: an HTML page or
//                                              JSON (tools/report.cc)
//   tarvo-eventlog receive --base DIR          a collector's copies of the nodes' day files, fed
//                                              by rsyslog's omprog (reader/receive.cc)
//   tarvo-eventlog tails --dir DIR             a node's day files' ends without a line end, for
//                                              its rsyslogd to send (reader/tails.cc)
//   tarvo-eventlog seal --setup                the collector's sealing state (tools/seal.cc)
//   tarvo-eventlog verify --key KEY FILE|DIR...  the copies checked against their seals
//
// Every command parses its options with getopt_long: "--opt=value" and "--opt value", "--"
// ends the options, -h/--help prints the command's text to standard output. Exit status: 0
// done, 1 the operation failed, 2 bad usage.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "eventlog/tarvo_eventlog.h"
#include "eventlog/tarvo_eventlog_tool.h"
#include "logfiles/daily_file.h"
#include "logfiles/retention.h"
#include "os/os.h"
#include "os/process_io.h"
#include "reader/receive.h"
#include "reader/tails.h"
#include "services/event_log.h"
#include "services/services.h"
#include "support/localetext.h"
#include "support/mbtext.h"
#include "support/timerec.h"
#include "tools/report.h"
#include "tools/seal.h"
#ifdef TARVO_SEALING
#include "reader/seal.h"
#endif
#include "tools/show.h"

namespace tarvo {

#ifndef TARVO_VERSION
// Fallback for a build that does not define TARVO_VERSION; --version prints it as "tarvo-eventlog
// unknown".
#define TARVO_VERSION "unknown"
#endif

namespace {

// The queue that `queue` reads unless --name gives another, and the name that Delivered puts into
// its messages when the queue could not be opened.
constexpr char kQueueName[] = "EventLogQ";
constexpr int kUsage = 2;
constexpr int kFailed = 1;
// What NextOption gives when the arguments are bad (it has said why).
constexpr int kBadOption = -2;

// Gives back kUsage so that a command can refuse its arguments in one statement, `return
// Usage(...)`. The reason is printed through "%s", so text taken from the command line may stand
// in it, percent signs included.
int Usage(const char* reason) {
    // One line that says why; --help tells the rest.
    std::fprintf(stderr, "tarvo-eventlog: %s (see tarvo-eventlog --help)\n", reason);
    return kUsage;
}

// The caller picks the stream: standard error when no command was given, as part of a refusal, and
// standard output when --help asked for the text. The lines for seal and verify are there only in
// a build with TARVO_SEALING, the same condition under which RunTool knows these two commands.
void PrintOverview(std::FILE* out) {
    std::fprintf(out,
                 "usage: tarvo-eventlog log [OPTION]... [TEXT]...\n"
                 "       tarvo-eventlog error TEXT CODE\n"
                 "       tarvo-eventlog info\n"
                 "       tarvo-eventlog queue [OPTION]...\n"
                 "       tarvo-eventlog show [OPTION]... [FILE]...\n"
                 "       tarvo-eventlog report [--html OUT.html] [OPTION]... [FILE]...\n"
                 "       tarvo-eventlog receive --base DIR\n"
                 "       tarvo-eventlog tails --dir DIR\n"
#ifdef TARVO_SEALING
                 "       tarvo-eventlog seal --setup [--interval TIME] [--state FILE]\n"
                 "       tarvo-eventlog verify --key KEY [-o json] FILE|DIR...\n"
#endif
                 "       tarvo-eventlog COMMAND --help\n"
                 "       tarvo-eventlog --version\n");
}

// The next option of a command's arguments, as getopt_long gives it; -1 after the last
// option, kBadOption when an option is unknown or misses its value (named on standard error).
// args[0] is the command's name. The short options start with ':' so that a missing value is
// told apart from an unknown option.
int NextOption(const char* command, int argc, char** args, const char* shorts,
               const option* longs) {
    // Keeps getopt_long from printing a message of its own, so that a bad option gives the one
    // line that Usage writes below.
    opterr = 0;
    int c = getopt_long(argc, args, shorts, longs, nullptr);
    // Passes on both the options found and the -1 of the end. Only '?' and ':' go on to the naming
    // below, which is why no command may use either as the value of an option.
    if (c != '?' && c != ':') {
        return c;
    }
    // After a refused long option optind already stands on the next argument, so the one before it
    // is the argument to name.
    const char* given = args[optind - 1];
    char named[64];
    // glibc leaves an option's value in optopt also when a long option misses its value: "--count"
    // without one sets it to 'c'. The look at the second character keeps such an option from being
    // named "-c", or by a value past the characters, such as kEvent's 1000.
    if (optopt != 0 && given[0] == '-' && given[1] != '-') {
        std::snprintf(named, sizeof named, "-%c", optopt);
    } else {
        // Names the option without its value: "--cuont=3" becomes "--cuont". A name that does not
        // fit is cut at 63 characters.
        std::snprintf(named, sizeof named, "%.*s", static_cast<int>(std::strcspn(given, "=")),
                      given);
    }
    // A value given to a long option that takes none ("--session=yes"): glibc calls it
    // unknown, mingw-w64 a missing value; the option is named the same on both.
    bool valueGiven = given[0] == '-' && given[1] == '-' && std::strlen(named) > 2 &&
                      std::strchr(given, '=') != nullptr;
    // Tells an option that exists but takes no value from one that does not exist. The comparison
    // covers only the characters given, because getopt_long accepts shortened names: "--creat=yes"
    // is compared over 5 characters and finds "create". An argument such as "--=x" is kept out by
    // the length test on the name, since an empty name would match the first entry of the table.
    bool known = false;
    for (const option* o = longs; valueGiven && o->name != nullptr; ++o) {
        known = known || std::strncmp(o->name, named + 2, std::strlen(named + 2)) == 0;
    }
    // Large enough for the longest of the three texts: with "receive" (7 characters) and a name of
    // 63, the "takes no value" form comes to 96 characters.
    char reason[128];
    if (known) {
        std::snprintf(reason, sizeof reason, "%s: option '%s' takes no value", command, named);
    } else if (c == ':') {
        std::snprintf(reason, sizeof reason, "%s: option '%s' needs a value", command, named);
    } else {
        std::snprintf(reason, sizeof reason, "%s: unknown option '%s'", command, named);
    }
    // The status that Usage gives is dropped here. The caller gets kBadOption, which is neither an
    // option's value nor the -1 that ends the scan, and turns it into kUsage itself.
    Usage(reason);
    return kBadOption;
}

// Starts the option scan of a command: args[0] is then the command's name.
void StartOptions() {
    optind = 0;  // getopt_long starts over with the next argument vector
}

// Takes a decimal number within [minimum, maximum] and leaves *out alone when it refuses. The
// whole text has to be the number: "12a" stops at 'a' and is refused, as is "0x10" at its 'x'. A
// long has 32 bits on Windows, so limits passed here must fit that; larger ranges go through
// ParseWide.
bool ParseNumber(const char* text, long minimum, long maximum, long* out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtol sets errno when the value overflows but does not clear it on success, so an older
    // error would otherwise make a good number look refused.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < minimum || value > maximum) {
        return false;
    }
    *out = value;
    return true;
}

// A whole number in decimal or, after "0x", hexadecimal, within [minimum, maximum].
bool ParseWide(const char* text, long long minimum, long long maximum, long long* out) {
    // Null and empty texts are refused before anything reads text[0], and *out keeps its value on
    // each refusal, so a default set by the caller survives.
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    // Only a prefix at the very start counts as hexadecimal. "0x1F" is read from its third
    // character in base 16 and gives 31, while "-0x10" is read as decimal, stops at the 'x' and is
    // refused; negative values have to be given in decimal.
    bool hex = (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'));
    long long value = std::strtoll(hex ? text + 2 : text, &end, hex ? 16 : 10);
    // The test of text[2] is for a bare "0x": strtoll then sees an empty text, stops at its end
    // and gives 0 without an error, which would pass as a number. The range comes last and is
    // compared in long long, so 4294967295 fits also where a long has 32 bits.
    if (errno != 0 || *end != '\0' || (hex && text[2] == '\0') || value < minimum ||
        value > maximum) {
        return false;
    }
    *out = value;
    return true;
}

// The meaning of a queue service status, in a word or two.
const char* QueueStatusText(int16_t status) {
    switch (status) {
        case kQueueOk:
            return "done";
        case kQueueNoSuchHandle:
            return "no such handle";
        case kQueueFull:
            return "queue full";
        case kQueueTooLong:
            return "message too long";
        case kQueueBusy:
            return "busy";
        case kQueueSystemError:
            return "refused by the system";
        case kQueueBadArgument:
            return "bad name";
        case kQueueHandlesExhausted:
            return "out of handles";
        case kQueueNotFound:
            return "no such queue";
        case kQueueRefused:
            return "refused";
        default:
            // A status without a text of its own still gives a printable string. QueueCommand's
            // messages put the number beside it, so such a status can still be told apart.
            return "unknown status";
    }
}

// The operating system's text for its last error, without the line end.
std::string LastSystemErrorText() {
    // Read first, before the calls below can put another error in its place.
    const uint32_t code = OsLastError();
    char* message = nullptr;
    std::string text;
    if (OsFormatSystemMessage(code, &message) != 0 && message != nullptr) {
        text = message;
        // Takes off the line end and full stop that a system message may carry, so that the number
        // can follow on the same line: "Access is denied.\r\n" with code 5 gives "Access is denied
        // (error 5)". When nothing but such characters is there, find_last_not_of gives npos, npos
        // + 1 is 0, and the whole text goes, leaving the number alone.
        text.erase(text.find_last_not_of(" \r\n.") + 1);
    }
    // The text has been copied into a std::string by now, so the system's buffer can be given
    // back.
    OsFreeSystemMessage(message);
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return text.empty() ? number : text + " (" + number + ")";
}

// Warns once on standard error when no site file is found, naming the defaults in effect.
void WarnWithoutSiteFile() {
    // The same lookup as in InfoCommand, the variable first and then the default path, so that the
    // warning and `info` name the same file. Change both together.
    char siteFile[kPathSize];
    if (OsGetEnv("TARVO_SITE_CONFIG", siteFile, sizeof siteFile) < 0) {
        std::snprintf(siteFile, sizeof siteFile, "%s", SiteConfigDefaultPath());
    }
    if (OsStatFile(siteFile).exists) {
        return;
    }
    // Collects what is missing, each part starting with "; " because it follows the closing
    // bracket of the message. With neither ALMPATH nor LOCPATH set, both parts appear, one after
    // the other.
    std::string defaults;
    const char* alarmPath = ConfigTableGet("ALMPATH");
    if (alarmPath == nullptr || alarmPath[0] == '\0') {
        defaults += "; records go to the current directory";
    }
    const char* localPath = ConfigTableGet("LOCPATH");
    if (localPath == nullptr || localPath[0] == '\0') {
        defaults += "; files are kept " + std::to_string(RetentionDays()) + " days";
    }
    // A missing site file alone is not worth a warning: when both values come from the table all
    // the same, no default is in effect and nothing is printed.
    if (!defaults.empty()) {
        std::fprintf(stderr,
                     "tarvo-eventlog: no site file at \"%s\" (TARVO_SITE_CONFIG names "
                     "another)%s\n",
                     siteFile, defaults.c_str());
    }
}

// Opens the queue and prints records until the count is reached, no record comes within the
// time-out, or reading fails. The first two are a normal end with status 0. The options are
// checked in full before the queue is opened, so bad usage takes no record out of it.
int QueueCommand(int argc, char** argv) {
    static const option longs[] = {
        {"count", required_argument, nullptr, 'c'}, {"timeout", required_argument, nullptr, 't'},
        {"name", required_argument, nullptr, 'n'},  {"create", no_argument, nullptr, 'C'},
        {"help", no_argument, nullptr, 'h'},        {nullptr, 0, nullptr, 0}};
    const char* queueName = kQueueName;
    long count = -1;   // every record until the time-out
    long timeout = 1;  // seconds to wait for the next record
    bool create = false;
    StartOptions();
    // RunTool hands over the arguments after the command's name. Going back one place with argv -
    // 1, and counting it with argc + 1, gives getopt_long the name as its args[0]. From here on
    // optind counts in that longer vector: its element optind is argv[optind - 1].
    for (int c; (c = NextOption("queue", argc + 1, argv - 1, ":c:t:n:h", longs)) != -1;) {
        switch (c) {
            case 'h':
                std::printf(
                    "usage: tarvo-eventlog queue [OPTION]...\n"
                    "Prints each record of the event queue \"%s\" on its own line.\n"
                    "  -c, --count N          stop after N records (default: no limit)\n"
                    "  -t, --timeout SECONDS  stop when no record comes for this long (default 1;\n"
                    "                         0 takes only what is there, -1 waits without end)\n"
                    "  -n, --name NAME        read another queue of the installation\n"
                    "      --create           make the queue when it does not exist yet\n"
                    "  -h, --help             this text\n"
                    "On Linux the queue holds at most fs.mqueue.msg_max messages (10 on a stock\n"
                    "system for an account without privilege); a record sent to a full queue is\n"
                    "not queued. Raise the limit with: sysctl -w fs.mqueue.msg_max=500\n"
                    "Exit status: 0 done, 1 the queue does not exist or cannot be read, 2 bad "
                    "usage.\n",
                    kQueueName);
                return 0;
            case 'c':
                // A count of 0 is accepted: the queue is then opened and closed without a read, so
                // the exit status tells whether it could be opened.
                if (!ParseNumber(optarg, 0, 1000000000, &count)) {
                    return Usage("queue: --count takes a whole number from 0");
                }
                break;
            case 'n':
                queueName = optarg;
                break;
            case 't':
                if (!ParseNumber(optarg, -1, 86400, &timeout)) {
                    return Usage("queue: --timeout takes whole seconds from -1 to 86400");
                }
                break;
            case 'C':
                create = true;
                break;
            default:
                // NextOption has already said what is wrong, so only the status is left to give.
                // This is where kBadOption ends up.
                return kUsage;
        }
    }
    // The shifted vector has argc + 1 elements, so an optind below that means arguments were left
    // over. For `queue x`, argc is 1 and optind ends at 1, which is less than 2, and the command
    // is refused; for a plain `queue`, argc is 0 and 1 is not less than 1.
    if (optind < argc + 1) {
        return Usage("queue takes no arguments besides its options");
    }
    int32_t handle = 0;
    int16_t status = create ? QueueOpenReader(queueName, &handle, 200, 500)
                            : QueueOpenExistingReader(queueName, &handle);
    // Told apart from the other failures because the user can do something about it: the message
    // points to --create.
    if (status == kQueueNotFound) {
        std::fprintf(stderr,
                     "tarvo-eventlog: there is no queue \"%s\" (nothing has logged to it yet; "
                     "--create makes it)\n",
                     queueName);
        return kFailed;
    }
    if (status != kQueueOk) {
        // Leaves the line open, as the next call ends it: with the system's own text after a colon
        // when the status is kQueueSystemError, and with nothing more for other statuses. Format
        // and argument there hang on the same condition and have to be changed together.
        std::fprintf(stderr, "tarvo-eventlog: the queue \"%s\" cannot be opened: %s (status %d)",
                     queueName, QueueStatusText(status), status);
        std::fprintf(stderr, status == kQueueSystemError ? ": %s\n" : "%s\n",
                     status == kQueueSystemError ? LastSystemErrorText().c_str() : "");
        return kFailed;
    }
    // A record holds at most 199 bytes, so it fits with room to spare.
    char record[256];
    long received = 0;
    // The option's limit keeps the product within 32 bits: 86400 seconds are 86400000 ms. The -1
    // for waiting without end is passed as it is and not multiplied.
    int32_t timeoutMs = timeout < 0 ? -1 : static_cast<int32_t>(timeout * 1000);
    // A negative count, the default, never ends the loop by itself; then only the time-out or a
    // failure does.
    while (count < 0 || received < count) {
        status = QueueReceive(handle, record, sizeof record, timeoutMs);
        // From a read, kQueueBusy means that no record came within the time-out. That is the
        // expected end, so it leaves the loop towards status 0 instead of being reported.
        if (status == kQueueBusy) {
            break;
        }
        if (status != kQueueOk) {
            std::fprintf(stderr,
                         "tarvo-eventlog: the queue \"%s\" cannot be read: %s (status %d)\n",
                         queueName, QueueStatusText(status), status);
            QueueClose(handle);
            return kFailed;
        }
        std::fputs(record, stdout);
        std::fputs("\n", stdout);
        // Each record is pushed out before the next wait, which may last as long as the time-out.
        // Into a pipe the output is otherwise held back in the buffer, and a program reading it
        // would see records late.
        std::fflush(stdout);
        ++received;
    }
    QueueClose(handle);
    return 0;
}

// The value of one digit in either case, such as 12 for 'c' or 'C'. A character that is no digit
// gives -1, since 0 is a digit's value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Hex bytes such as "0aff" or "0a ff"; false on an odd digit count or a non-hex character.
bool ParseHex(const char* text, std::vector<unsigned char>* bytes) {
    // Holds the first digit of a byte until its second one comes, and -1 between bytes. "0a ff"
    // goes: '0' is held, 'a' completes 0 * 16 + 10 = 10, the space finds nothing held and is
    // skipped, and the two 'f' make 255.
    int high = -1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ' ' || *p == ',' || *p == ':') {
            if (high >= 0) {
                return false;  // a separator splits a byte
            }
            continue;
        }
        int digit = HexDigit(*p);
        if (digit < 0) {
            return false;
        }
        if (high < 0) {
            high = digit;
        } else {
            // Bytes are added to what the vector already holds, and those read before a bad
            // character stay in it. The caller therefore empties it first and does not use it
            // after a false.
            bytes->push_back(static_cast<unsigned char>(high * 16 + digit));
            high = -1;
        }
    }
    // A digit still held means an odd number of them, as in "0af". An empty text holds none and is
    // accepted as no bytes.
    return high < 0;
}

// Says where a record did not go; true when it reached both the queue and the day's file.
bool Delivered(int result) {
    // Everything past this point ends in false, also when the record reached one of its two
    // places: the exit status promises both, and the messages below say which one was missed.
    if (result == 1) {
        return true;
    }
    TarvoEventLogToolState state;
    TarvoEventLogToolOutcome(&state);
    // Asked before the result codes are looked at, because without the mutex the reason lies in
    // the loading of the library, whatever code the call gave.
    if (state.attached == 0) {
        std::fprintf(stderr,
                     "tarvo-eventlog: the record was not logged: the library could not make its "
                     "machine-wide mutex \"%s\" when it was loaded\n",
                     state.mutexName);
        return false;
    }
    if (result == TARVO_EVENTLOG_REFUSED) {
        std::fprintf(stderr,
                     "tarvo-eventlog: the event queue refused the record (status 3410, %s); it "
                     "was not written to the day's file\n",
                     QueueStatusText(kQueueRefused));
        return false;
    }
    if (result == TARVO_EVENTLOG_NO_QUEUE) {
        // Without the queue the record may still have reached the file. Both cases count as not
        // delivered, but the user has to know whether the record exists anywhere.
        if (state.fileWritten != 0) {
            std::fprintf(stderr,
                         "tarvo-eventlog: the event queue \"%s\" could not be opened; the record "
                         "went to the day's file \"%s\" only\n",
                         kQueueName, state.path);
        } else {
            std::fprintf(stderr,
                         "tarvo-eventlog: the record was not logged: the event queue \"%s\" "
                         "could not be opened, and %s\n",
                         kQueueName, state.failure);
        }
        return false;
    }
    // What remains are results in which the queue was not the trouble. If the file was not
    // written, the state holds the reason; if it was, the record is there and only the release of
    // the mutex failed, which still gives false.
    if (state.fileWritten == 0) {
        std::fprintf(stderr, "tarvo-eventlog: the record was not written: %s\n", state.failure);
    } else {
        std::fprintf(stderr, "tarvo-eventlog: logged, but the log mutex could not be released\n");
    }
    return false;
}

// What `log` writes: the record's fields beside its texts.
struct LogFields {
    // Wider than the record's own fields so that ParseWide can store into them directly.
    // LogCommand limits them to 0..4294967295 and -32768..32767 before they are used, so the casts
    // in LogOne lose nothing.
    long long eventNumber = 0;
    long long kind = 0;
    std::vector<unsigned char> data;
};

// Logs one record of the texts; true when it was delivered everywhere.
bool LogOne(const LogFields& fields, const std::vector<const char*>& texts) {
    // The texts are passed as the caller's pointers, so the strings behind them have to stay
    // unchanged until this call returns. Without data bytes a null pointer goes with the length 0.
    int result = TarvoEventLogTexts(static_cast<uint32_t>(fields.eventNumber),
                                    static_cast<int16_t>(fields.kind),
                                    static_cast<uint32_t>(fields.data.size()),
                                    fields.data.empty() ? nullptr : fields.data.data(),
                                    static_cast<int32_t>(texts.size()), texts.data());
    return Delivered(result);
}

// The longest line of an input that is logged whole; a record holds at most 199 bytes, so the
// rest of a longer line could never reach it.
constexpr size_t kMaxInputLine = 1024;

// Logs each line of the stream as a record of its own (empty lines log nothing); a line longer
// than kMaxInputLine is logged cut, and the first such line is named. True when every record
// was delivered.
bool LogLines(std::FILE* input, const char* name, const LogFields& fields) {
    // Turns false at the first record that misses a place and stays so, while the lines after it
    // are still logged.
    bool delivered = true;
    std::string line;
    char chunk[512];
    long lineNumber = 0;
    long firstCut = 0;
    bool more = true;
    while (more) {
        // fgets gives at most 511 bytes at a time, so a long line comes in several chunks and only
        // its last one holds the line end. Null stands for the end of the input and for a read
        // error alike; ferror tells them apart after the loop.
        more = std::fgets(chunk, sizeof chunk, input) != nullptr;
        const bool ended = more && std::strchr(chunk, '\n') != nullptr;
        if (more) {
            const size_t length = std::strlen(chunk);
            // Counted without the line end so that a line of exactly kMaxInputLine bytes is not
            // reported as cut merely because of its "\r\n".
            size_t content = length;  // the chunk's bytes before the line's end
            while (ended && content > 0 &&
                   (chunk[content - 1] == '\n' || chunk[content - 1] == '\r')) {
                --content;
            }
            // Cannot wrap below zero, as the append below never lets the line grow past
            // kMaxInputLine.
            const size_t room = kMaxInputLine - line.size();
            // lineNumber goes up only once a line is complete, so the line being read is the next
            // number. Take a line of 1500 bytes: after two chunks 1022 bytes are held and the room
            // is 2, the last chunk brings 478, so the line is marked as cut and ends at 1024
            // bytes.
            if (content > room && firstCut == 0) {
                firstCut = lineNumber + 1;
            }
            line.append(chunk, std::min(length, room));
        }
        // At the end of the input `more` is false, so a last line without a line end does not wait
        // here but goes on to be logged like the others.
        if (more && !ended) {
            continue;  // the rest of a long line comes with the next chunk
        }
        // The input ended right after a line end, or was empty: there is no unfinished line left
        // to log.
        if (!more && line.empty()) {
            break;
        }
        // Empty lines are counted too, although they log nothing, so that the numbers in the
        // messages match the lines of the input.
        ++lineNumber;
        // For a line of nothing but line ends, find_last_not_of gives npos, npos + 1 is 0, and the
        // line becomes empty and is skipped.
        line.erase(line.find_last_not_of("\r\n") + 1);
        if (!line.empty()) {
            // The call stands before the && on purpose: the other way round, the first failure
            // would keep the remaining lines from being logged at all.
            delivered = LogOne(fields, {line.c_str()}) && delivered;
        }
        line.clear();
    }
    if (std::ferror(input)) {
        std::fprintf(stderr, "tarvo-eventlog: log: reading %s stopped after line %ld: %s\n", name,
                     lineNumber, std::strerror(errno));
        delivered = false;
    }
    // Only a notice: a cut line does not change the result, because a record could not have held
    // the rest of it anyway.
    if (firstCut != 0) {
        std::fprintf(stderr,
                     "tarvo-eventlog: log: lines of %s longer than %zu bytes were logged cut "
                     "(the first: line %ld)\n",
                     name, kMaxInputLine, firstCut);
    }
    return delivered;
}

// Gathers the options, settles where the texts come from (the arguments, standard input or a
// file), attaches to the library under the bracket's name, logs, and closes. All checks of usage,
// and the opening of --file, come before the attach, so a refused command leaves no record and no
// banner behind.
int LogCommand(int argc, char** argv) {
    // The short options are logger(1)'s where it has them (-t, -i, -f), and none of them means
    // something else there.
    enum { kEvent = 1000, kData, kSession, kId };
    // The options without a short letter have values from 1000 on, beyond any character, so they
    // cannot be taken for a short one. An id is optional and is recognised only in the form
    // --id=ID; after "--id 7" the 7 is a TEXT.
    static const option longs[] = {{"event", required_argument, nullptr, kEvent},
                                   {"kind", required_argument, nullptr, 'k'},
                                   {"data", required_argument, nullptr, kData},
                                   {"tag", required_argument, nullptr, 't'},
                                   {"id", optional_argument, nullptr, kId},
                                   {"file", required_argument, nullptr, 'f'},
                                   {"session", no_argument, nullptr, kSession},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    LogFields fields;
    const char* tag = nullptr;
    const char* file = nullptr;
    const char* id = nullptr;
    char pid[32] = "";
    bool session = false;
    StartOptions();
    for (int c; (c = NextOption("log", argc + 1, argv - 1, ":k:t:f:ih", longs)) != -1;) {
        switch (c) {
            case 'h':
                std::printf(
                    "usage: tarvo-eventlog log [OPTION]... [TEXT]...\n"
                    "Logs one record with the texts, one text a line, to the day's file and the\n"
                    "event queue. With TEXT \"-\", or no TEXT while standard input is not a\n"
                    "terminal, each line of standard input is a record of its own.\n"
                    "      --event N    event number, 0 to 4294967295 (decimal or 0x hex; default "
                    "0)\n"
                    "  -k, --kind K     report kind, -32768 to 32767 (default 0); kind 3 also "
                    "goes\n"
                    "                   to the system's event log\n"
                    "      --data HEX   raw data bytes, such as 0aff or \"0a ff\"\n"
                    "  -t, --tag NAME   the program name shown in the record's bracket\n"
                    "  -i, --id[=ID]    the process id after the name, [NAME[ID]]: this "
                    "process's,\n"
                    "                   or ID (--id=$$ names the calling shell)\n"
                    "  -f, --file FILE  each line of FILE is a record of its own\n"
                    "      --session    open and close the log around the records, with the\n"
                    "                   banner block that an open writes to the day's file\n"
                    "  -h, --help       this text\n"
                    "  TEXT...          at most %d text lines; \"--\" before a text that starts\n"
                    "                   with '-'\n"
                    "A line of input longer than %zu bytes is logged cut (a record holds 199).\n"
                    "A failed purge of expired files shows \"ERROR: cleanup - CODE\": ce the "
                    "purge\n"
                    "stamp file cannot be opened, de an expired file cannot be deleted, se or wr\n"
                    "the stamp cannot be rewound or written.\n"
                    "Exit status: 0 logged, 1 a record missed the queue or the day's file, or "
                    "FILE\n"
                    "cannot be read (the reason on standard error), 2 bad usage.\n",
                    TARVO_EVENTLOG_MAX_TEXTS, kMaxInputLine);
                return 0;
            case kEvent:
                if (!ParseWide(optarg, 0, 0xffffffffLL, &fields.eventNumber)) {
                    return Usage("log: --event takes a number that fits 32 bits (0 to 4294967295)");
                }
                break;
            case 'k':
                if (!ParseWide(optarg, -32768, 32767, &fields.kind)) {
                    return Usage("log: --kind takes a 16-bit number (-32768 to 32767)");
                }
                break;
            case kData:
                // ParseHex adds to the vector, so without this a second --data would be joined to
                // the first instead of replacing it.
                fields.data.clear();
                if (!ParseHex(optarg, &fields.data)) {
                    return Usage("log: --data takes hex bytes such as 0aff or \"0a ff\"");
                }
                break;
            case 't':
                tag = optarg;
                break;
            case 'i':
            case kId:
                // Null for -i and for --id without "=": both mean this process's own id. It is
                // written into pid, which belongs to the whole function because id goes on
                // pointing into it until the name is put together.
                id = optarg;
                if (id == nullptr) {
                    std::snprintf(pid, sizeof pid, "%lu",
                                  static_cast<unsigned long>(OsProcessId()));
                    id = pid;
                } else if (id[0] == '\0' || std::strpbrk(id, "[] \r\n") != nullptr) {
                    // The id is set between brackets in the record, [NAME[ID]], so a bracket,
                    // space or line end in it would blur where the name and the id end.
                    return Usage("log: --id takes a word without brackets, spaces or line ends");
                }
                break;
            case 'f':
                file = optarg;
                break;
            case kSession:
                session = true;
                break;
            default:
                return kUsage;
        }
    }
    // Here argv - 1 + optind is the first argument that is no option. For `log -k 3 hello`, argv
    // is "-k", "3", "hello" and argc is 3; optind ends at 3, so the texts start at argv + 2 with
    // "hello". They point into the program's arguments and are not copied.
    std::vector<const char*> texts(argv - 1 + optind, argv + argc);
    // "-" after "--" is a text like any other.
    const bool ended = optind > 1 && std::strcmp(argv[optind - 2], "--") == 0;
    // Standard input is read in two cases: the only text is "-" and no "--" came before it, or
    // there is no text and the input is not a terminal. A --file rules out both.
    const bool fromInput =
        file == nullptr && ((texts.size() == 1 && std::strcmp(texts[0], "-") == 0 && !ended) ||
                            (texts.empty() && !OsStandardInputIsTerminal()));
    if (file != nullptr && !texts.empty()) {
        return Usage("log: --file takes no TEXT beside it");
    }
    // Reached without a text at a terminal, where the command would otherwise sit waiting for
    // typed lines that nobody asked for.
    if (texts.empty() && !fromInput && file == nullptr) {
        return Usage("log needs a text, or \"-\" to log the lines of standard input");
    }
    if (texts.size() > TARVO_EVENTLOG_MAX_TEXTS) {
        return Usage("log takes at most 64 texts");
    }
    std::FILE* input = fromInput ? stdin : nullptr;
    if (file != nullptr) {
        // Opened before the library is attached, so that a file that cannot be read ends the
        // command before a --session could write its banner.
        input = OsOpenReadStream(file, 0);
        if (input == nullptr) {
            std::fprintf(stderr, "tarvo-eventlog: log: cannot read \"%s\": %s\n", file,
                         LastSystemErrorText().c_str());
            return kFailed;
        }
    }
    WarnWithoutSiteFile();
    // The bracket's name: the tag (or the program's own name) with the id after it.
    std::string name;
    // Without an id the tag goes on as it is, null when none was given. The bracket's text is
    // composed here only because the id has to follow a name, which is looked up when --tag is
    // missing.
    if (id != nullptr) {
        char program[kPathSize] = "";
        if (tag == nullptr) {
            OsGetModuleFileName(program, sizeof program);
            // The file name alone, as the library names the program.
            const size_t cut = std::string_view(program).find_last_of("/\\");
            // For "/usr/bin/tarvo-eventlog" the last separator is at 8, so the name starts at
            // program + 9.
            tag = cut != std::string_view::npos ? program + cut + 1 : program;
        }
        // Copied while program still exists, since tag may point into it and it ends with this
        // block. The tag then points into name, which lives to the end of the function and must
        // not be changed after this.
        name = std::string(tag) + "[" + id + "]";
        tag = name.c_str();
    }
    // The records reach the queue: through the open with its banner, or attached without one.
    TarvoEventLogToolAttach(tag, session ? 0 : 1);
    if (session) {
        TarvoEventLogOpen();
    }
    bool delivered = true;
    // One record with all the texts when they came as arguments; otherwise one record for each
    // line that is not empty.
    if (input == nullptr) {
        delivered = LogOne(fields, texts);
    } else {
        delivered = LogLines(input, file != nullptr ? file : "standard input", fields);
        // Only a stream opened here is closed; standard input belongs to the process.
        if (file != nullptr) {
            std::fclose(input);
        }
    }
    // Closes in both modes, also after records that were not delivered, and only then is the exit
    // status given.
    TarvoEventLogClose();
    return delivered ? 0 : kFailed;
}

// Checks that the system knows the code before anything is attached, then logs through
// TarvoEventLogWin32. That call gives no result, so the outcome is read from the library's state
// and put into the codes that Delivered explains.
int ErrorCommand(int argc, char** argv) {
    static const option longs[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    StartOptions();
    for (int c; (c = NextOption("error", argc + 1, argv - 1, ":h", longs)) != -1;) {
        // Help is the only option there is, so the loop's body returns on its first pass: with the
        // usage status for a bad option, or after printing the text.
        if (c != 'h') {
            return kUsage;
        }
        std::printf(
            "usage: tarvo-eventlog error TEXT CODE\n"
            "Logs a system error record: TEXT, the program's path and the system's message\n"
            "for CODE (an errno value on Linux, a system error number on Windows; decimal or\n"
            "0x hex).\n"
            "  -h, --help  this text\n"
            "Exit status: 0 logged, 1 the system has no message for CODE (nothing is logged)\n"
            "or the record missed the queue or the day's file (why on standard error), 2 bad\n"
            "usage.\n");
        return 0;
    }
    // The number of arguments left in the shifted vector. For `error Disk 5`, argc is 2 and optind
    // 1, which gives 2; the text is then argv[0] and the code argv[1]. After a "--" both move up
    // one place together with optind.
    if (argc + 1 - optind != 2) {
        return Usage("error takes a text and a code");
    }
    const char* text = argv[optind - 1];
    long long code = 0;
    if (!ParseWide(argv[optind], 0, 0xffffffffLL, &code)) {
        return Usage("error: the code must fit 32 bits (0 to 4294967295)");
    }
    char* message = nullptr;
    // A trial lookup: only the length matters, and the message is given back at once. A length of
    // 0 means that the record would have no system text to show, so the command stops before
    // logging.
    const uint32_t length = OsFormatSystemMessage(static_cast<uint32_t>(code), &message);
    OsFreeSystemMessage(message);
    if (length == 0) {
        std::fprintf(stderr,
                     "tarvo-eventlog: the system has no message for error %lld; nothing was "
                     "logged\n",
                     code);
        return kFailed;
    }
    WarnWithoutSiteFile();
    TarvoEventLogToolAttach(nullptr, 1);  // the record reaches the queue too, without a banner
    TarvoEventLogWin32(text, static_cast<uint32_t>(code));
    // The record's fate as a record's result would tell it (the operation itself gives none).
    TarvoEventLogToolState state;
    // Read before the close, while the state still tells of the record just logged.
    TarvoEventLogToolOutcome(&state);
    // The queue is looked at first. When it could not be opened the code says so whatever became
    // of the file, and Delivered then uses fileWritten to tell whether the record is at least
    // there.
    const int result = state.queue == -1        ? TARVO_EVENTLOG_NO_QUEUE
                       : state.fileWritten != 0 ? TARVO_EVENTLOG_WRITTEN
                                                : TARVO_EVENTLOG_NOT_WRITTEN;
    TarvoEventLogClose();
    return Delivered(result) ? 0 : kFailed;
}

// printf's %s must not be given a null pointer, so a setting that is missing is shown in words.
// One that is set but empty is printed as empty, which keeps the two apart.
const char* OrNone(const char* value) {
    return value != nullptr ? value : "(not set)";
}

int InfoCommand(int argc, char** argv) {
    static const option longs[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    StartOptions();
    for (int c; (c = NextOption("info", argc + 1, argv - 1, ":h", longs)) != -1;) {
        if (c != 'h') {
            return kUsage;
        }
        std::printf(
            "usage: tarvo-eventlog info\n"
            "Shows the settings that the library uses in this process: the site configuration\n"
            "file, the alarm directory and the name of today's file in it, the retention\n"
            "period, the terminal-services state, the code page, and the date and time as\n"
            "records and banners write them.\n"
            "  -h, --help  this text\n");
        return 0;
    }
    if (optind < argc + 1) {
        return Usage("info takes no arguments");
    }
    WarnWithoutSiteFile();
    char siteFile[kPathSize];
    // A negative result is taken as no usable variable, and the library's default path is shown in
    // its place.
    if (OsGetEnv("TARVO_SITE_CONFIG", siteFile, sizeof siteFile) < 0) {
        std::snprintf(siteFile, sizeof siteFile, "%s", SiteConfigDefaultPath());
    }
    TimeRecord now{};
    char date[kLocaleTextSize];
    char time[kLocaleTextSize];
    // Fills now as well as the two texts, so it has to come before ComposeDatedPath, which builds
    // the name of today's file from it.
    FormatNowTexts(&now, date, time);
    const char* alarmPath = ConfigTableGet("ALMPATH");
    char todaysFile[kPathSize];
    ComposeDatedPath(todaysFile, alarmPath, "", "EVT", now, kPathSize);
    std::printf("site configuration  %s%s\n", siteFile,
                OsStatFile(siteFile).exists ? "" : " (missing: no values)");
    std::printf("alarm directory     %s\n", OrNone(alarmPath));
    // An empty buffer is read as a path that did not fit into kPathSize characters.
    std::printf("today's file        %s\n", todaysFile[0] != '\0' ? todaysFile : "(too long)");
    std::printf("local configuration %s\n", OrNone(ConfigTableGet("LOCPATH")));
    std::printf("retention period    %d days\n", RetentionDays());
    std::printf("node name           %s\n", OrNone(ConfigTableGet("NODENAME")));
    // Only the lower 16 bits of the result count as the answer; whatever stands above them is
    // masked off.
    std::printf("terminal services   %s\n", (IsTerminalServer() & 0xffff) != 0 ? "on" : "off");
    std::printf("code page           %d\n", MbActiveCodePage());
    std::printf("date and time       %s %s\n", date, time);
    return 0;
}

// Collects the settings and hands the three standard streams to RunReceiver, whose result is the
// exit status. Standard output carries the answers that rsyslog waits for, so anything told to
// people has to go to standard error or to the --log file.
int ReceiveCommand(int argc, char** argv) {
    static const option longs[] = {{"base", required_argument, nullptr, 'b'},
                                   {"log", required_argument, nullptr, 'l'},
                                   {"window", required_argument, nullptr, 'w'},
                                   {"max-line", required_argument, nullptr, 'm'},
                                   {"hole-report", required_argument, nullptr, 'H'},
                                   {"seal", required_argument, nullptr, 's'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    const char* base = nullptr;
    const char* log = nullptr;
    // The collector's configuration turns sealing on through the environment, as omprog
    // splits its command line at spaces and an empty value would leave --seal without one.
    char sealFromEnvironment[kPathSize];
    std::string sealState;
    // Read before the options so that --seal, when given, replaces it. The comparison is with > 0,
    // so a variable that is set but empty leaves sealing off, just like one that is not set.
    if (OsGetEnv("TARVO_SEAL_STATE", sealFromEnvironment, sizeof sealFromEnvironment) > 0) {
        sealState = sealFromEnvironment;
    }
    ReceiveSettings settings;
    long long number = 0;
    StartOptions();
    for (int c; (c = NextOption("receive", argc + 1, argv - 1, ":b:l:w:m:H:s:h", longs)) != -1;) {
        if (c == 'b') {
            base = optarg;
        } else if (c == 'l') {
            log = optarg;
        } else if (c == 'w') {
            // The upper limit is 1099511627776 bytes. Settings that are not given keep the
            // defaults of ReceiveSettings.
            if (!ParseWide(optarg, 0, 1LL << 40, &number)) {
                return Usage("receive: --window takes a number of bytes from 0 to 2^40");
            }
            settings.window = static_cast<uint64_t>(number);
        } else if (c == 'm') {
            // At least 1, as a limit of 0 would leave no room for any line; the upper end is
            // 67108864 bytes.
            if (!ParseWide(optarg, 1, 64LL << 20, &number)) {
                return Usage("receive: --max-line takes a number of bytes from 1 to 64 MiB");
            }
            settings.maxLine = static_cast<size_t>(number);
        } else if (c == 'H') {
            if (!ParseWide(optarg, 0, 86400, &number)) {
                return Usage("receive: --hole-report takes whole seconds from 0 to 86400");
            }
            // Widened to 64 bits before the multiplication; the largest value, 86400 seconds,
            // gives 86400000 ms.
            settings.holeReportMs = static_cast<uint64_t>(number) * 1000;
        } else if (c == 's') {
            sealState = optarg;
        } else if (c == 'h') {
            std::printf(
                "usage: tarvo-eventlog receive --base DIR [--log FILE] [--window BYTES]\n"
                "                              [--max-line BYTES] [--hole-report SECONDS]\n"
                "The collector's end of the copy of the nodes' day files, run by rsyslog's omprog\n"
                "(deploy/rsyslog/collector.conf). Reads messages \"NODE FILE OFFSET LINE\", one a\n"
                "line, and writes each LINE with its line end at OFFSET of DIR/NODE/FILE, and an "
                "LF\n"
                "before it (an empty line is not sent): a line that comes twice lands on itself "
                "and\n"
                "one that comes early leaves room for those before it, so that the copy is the\n"
                "node's day file byte for byte. Answers \"OK\" when ready and for each message\n"
                "written or dropped, \"ERROR: ...\" for one that could not be written (rsyslog\n"
                "sends it again later). Messages that are none (a node's name other than letters,\n"
                "digits, '.', '_' and '-', a file other than YYMMDD.EVT of a calendar day, a line\n"
                "longer than --max-line, an offset past the copy's end and the window) are "
                "dropped\n"
                "and told on standard error (or FILE), with the counts at the end. A line of\n"
                "--max-line bytes was cut by the node: written without a line end, the loss told.\n"
                "Room that stays open longer than --hole-report is told to the journal, and again\n"
                "when it fills.\n"
                "  -b, --base DIR          the base directory: one directory a node below it\n"
                "  -l, --log FILE          tell to the end of FILE rather than on standard error\n"
                "  -w, --window BYTES      how far past its copy's end a line may start\n"
                "                          (268435456)\n"
                "  -m, --max-line BYTES    the nodes' line limit, their maxMessageSize (65536)\n"
                "  -H, --hole-report SECONDS  how long a hole stands before it is told (60)\n"
#ifdef TARVO_SEALING
                "  -s, --seal STATE        seal every live copy at the end of each interval with\n"
                "                          the state that seal --setup made (TARVO_SEAL_STATE)\n"
#endif
                "  -h, --help              this text\n"
                "Exit status: 0 at the end of the input, 1 when DIR is no directory or FILE\n"
                "cannot be written, 2 bad usage.\n");
            return 0;
        } else {
            return kUsage;
        }
    }
    if (optind < argc + 1) {
        return Usage("receive takes no arguments but its options");
    }
    if (base == nullptr) {
        return Usage("receive: --base DIR is needed");
    }
    // The messages are read through the stream's own buffer, not a character at a time
    // through the C library's.
    std::ios::sync_with_stdio(false);
#ifdef TARVO_SEALING
    // The seals are made on a thread of their own, which tells through a stream of its own
    // (appended to the same log) while the messages are written.
    SealingRun sealing;
    std::ofstream sealLog;
    if (!sealState.empty()) {
        if (log != nullptr) {
            // Opened for appending, like the receiver's own stream on the same file below, so that
            // neither replaces what the other has written.
            sealLog.open(log, std::ios::app | std::ios::binary);
        }
        StartSealing(&sealing, base, sealState, [&sealLog](const std::string& line) {
            // Falls back to standard error when no --log was given, and also when the log could
            // not be opened for the seals. Each line is flushed as it is written, so that it shows
            // up in the file while the receiver goes on running.
            if (sealLog.is_open()) {
                sealLog << "tarvo-eventlog receive: " << line << "\n" << std::flush;
            } else {
                std::fprintf(stderr, "tarvo-eventlog receive: %s\n", line.c_str());
            }
        });
    }
#else
    // Refused instead of ignored: a collector set up to seal would otherwise run on without making
    // any seals. It applies to the environment variable as well as to the option.
    if (!sealState.empty()) {
        return Usage("receive: this build does not seal (--seal, TARVO_SEAL_STATE)");
    }
#endif
    // The last argument is where notices go. They have a stream of their own because standard
    // output is the channel of the answers.
    if (log == nullptr) {
        return RunReceiver(base, settings, std::cin, std::cout, std::cerr);
    }
    std::ofstream told(log, std::ios::app | std::ios::binary);
    // Checked before any message is read, so that the receiver does not start taking messages
    // while its notices would be lost.
    if (!told) {
        std::fprintf(stderr, "tarvo-eventlog: receive: cannot write to %s: %s\n", log,
                     std::strerror(errno));
        return kFailed;
    }
    return RunReceiver(base, settings, std::cin, std::cout, told);
}

int TailsCommand(int argc, char** argv) {
    static const option longs[] = {{"dir", required_argument, nullptr, 'd'},
                                   {"settle", required_argument, nullptr, 's'},
                                   {"max-line", required_argument, nullptr, 'm'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    const char* dir = nullptr;
    TailLimits limits;
    long long number = 0;
    StartOptions();
    for (int c; (c = NextOption("tails", argc + 1, argv - 1, ":d:s:m:h", longs)) != -1;) {
        if (c == 'd') {
            dir = optarg;
        } else if (c == 's') {
            // A settle time of 0 is accepted; a file then does not have to stand unchanged for any
            // time before its end is taken.
            if (!ParseWide(optarg, 0, 86400, &number)) {
                return Usage("tails: --settle takes whole seconds from 0 to 86400");
            }
            limits.settleSeconds = static_cast<int>(number);
        } else if (c == 'm') {
            if (!ParseWide(optarg, 1, 64LL << 20, &number)) {
                return Usage("tails: --max-line takes a number of bytes from 1 to 64 MiB");
            }
            limits.maxLine = static_cast<size_t>(number);
        } else if (c == 'h') {
            std::printf(
                "usage: tarvo-eventlog tails --dir DIR [--settle SECONDS] [--max-line BYTES]\n"
                "Prints the ends of the day files of DIR that stop without a line end (the day's\n"
                "last record cut at 199 bytes), one a line: \"FILE OFFSET BYTES\". The node's\n"
                "file input sends a line only once its LF is there; these ends are sent by\n"
                "deploy/systemd/tarvo-eventlog-tails.service instead. Files changed within the\n"
                "last SECONDS, or more than two days ago, are left alone.\n"
                "  -d, --dir DIR          the alarm directory\n"
                "  -s, --settle SECONDS   how long a file stands unchanged before its end is\n"
                "                         taken (10)\n"
                "  -m, --max-line BYTES   the longest end taken (65536)\n"
                "  -h, --help             this text\n"
                "Exit status: 0 done, 1 something could not be read (told on standard error),\n"
                "2 bad usage.\n");
            return 0;
        } else {
            return kUsage;
        }
    }
    if (optind < argc + 1) {
        return Usage("tails takes no arguments but its options");
    }
    if (dir == nullptr) {
        return Usage("tails: --dir DIR is needed");
    }
    std::vector<std::string> told;
    // The call both returns the ends and fills told with what could not be read. One unreadable
    // file therefore does not hold back the ends of the others, which are printed first.
    for (const DayFileTail& tail : UnterminatedTails(dir, limits, &told)) {
        std::printf("%s %llu ", tail.name.c_str(), static_cast<unsigned long long>(tail.offset));
        // Written by length and not as a C string, because the bytes come from a file as they are
        // and may hold a NUL, where %s would stop.
        std::fwrite(tail.bytes.data(), 1, tail.bytes.size(), stdout);
        std::fputc('\n', stdout);
    }
    for (const std::string& text : told) {
        std::fprintf(stderr, "tarvo-eventlog tails: %s\n", text.c_str());
    }
    // The flush shows whether the output could really be written, for instance to a full disk.
    // Either that or a single notice in told gives status 1, even though the ends that were found
    // have been printed.
    return std::fflush(stdout) == 0 && told.empty() ? 0 : kFailed;
}

}  // namespace

// Picks the command by its exact name and gives it the arguments after that name. The commands
// here depend on this: they step back with argv - 1 to reach their name again, so they must not be
// called with a vector that has nothing in front of it.
int RunTool(int argc, char** argv) {
    // Comes before any output, as show's raw format and tails print bytes as they stand in the
    // files; on Windows a standard output in text mode would turn each LF into CR LF.
    OsSetBinaryStandardOutput();
    if (argc < 2) {
        PrintOverview(stderr);
        return kUsage;
    }
    // The commands, each with its own options after its name.
    if (std::strcmp(argv[1], "log") == 0)
        return LogCommand(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "error") == 0)
        return ErrorCommand(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "info") == 0)
        return InfoCommand(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "queue") == 0)
        return QueueCommand(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "show") == 0)
        return ShowCommand(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "report") == 0)
        return ReportCommand(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "tails") == 0)
        return TailsCommand(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "receive") == 0)
        return ReceiveCommand(argc - 2, argv + 2);
#ifdef TARVO_SEALING
    // In a build without TARVO_SEALING these two names are not known and end up at the last line
    // as an unknown command.
    if (std::strcmp(argv[1], "seal") == 0)
        return SealCommand(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "verify") == 0)
        return VerifyCommand(argc - 2, argv + 2);
#endif
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintOverview(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("tarvo-eventlog %s\n", TARVO_VERSION);
        return 0;
    }
    // Nothing above matched. The first character only decides how the argument is called; an empty
    // argument counts as a command.
    return Usage(argv[1][0] == '-' ? "unknown option" : "unknown command");
}

}  // namespace tarvo

int main(int argc, char** argv) {
    return tarvo::RunTool(argc, argv);
}
