// tarvo-eventlog: the command-line tool of the event logger.
//
//   tarvo-eventlog log [--event N] [--kind K] [--data HEX] TEXT...
//       opens the log (a banner block), logs one record and closes the log again.
//   tarvo-eventlog error TEXT CODE
//       logs a system error record for the error code.
//   tarvo-eventlog queue [--count N] [--timeout SECONDS] [--name NAME]
//       drains records from the event queue "EventLogQ" and prints each one.
//   tarvo-eventlog show [OPTION]... [FILE]...
//       reads day files back: selected, merged, as text, raw bytes or JSON lines, followed.
//   tarvo-eventlog report [--html OUT.html] [OPTION]... [FILE]...
//       the figures of alarm management over the records selected: an HTML page, or JSON.
//   tarvo-eventlog info
//       shows the installation's settings as this process sees them: the site file, the
//       alarm directory, today's file, the retention period, the locale's date and time.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eventlog/file_outage.h"
#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "logfiles/daily_file.h"
#include "logfiles/retention.h"
#include "platform/os.h"
#include "platform/process_io.h"
#include "platform/services.h"
#include "support/localetext.h"
#include "support/mbtext.h"
#include "support/timerec.h"
#include "tools/report.h"
#include "tools/show.h"

namespace {

constexpr char kQueueName[] = "EventLogQ";

int Usage(const char* reason) {
    if (reason != nullptr) {
        // One line that says why; --help tells the rest.
        std::fprintf(stderr, "tarvo-eventlog: %s (see tarvo-eventlog --help)\n", reason);
        return 2;
    }
    std::fprintf(stderr,
                 "usage: tarvo-eventlog log [--event N] [--kind K] [--data HEX] TEXT...\n"
                 "       tarvo-eventlog error TEXT CODE\n"
                 "       tarvo-eventlog info\n"
                 "       tarvo-eventlog queue [--count N] [--timeout SECONDS] [--name NAME]\n"
                 "       tarvo-eventlog show [OPTION]... [FILE]...\n"
                 "       tarvo-eventlog report [--html OUT.html] [OPTION]... [FILE]...\n"
                 "       tarvo-eventlog COMMAND --help\n");
    return 2;
}

bool ParseNumber(const char* text, long minimum, long maximum, long* out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < minimum || value > maximum) {
        return false;
    }
    *out = value;
    return true;
}

int QueueCommand(int argc, char** argv) {
    const char* queueName = kQueueName;
    long count = -1;   // every record until the time-out
    long timeout = 1;  // seconds to wait for the next record
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "usage: tarvo-eventlog queue [--count N] [--timeout SECONDS] [--name NAME]\n"
                "Prints each record of the event queue \"%s\" on its own.\n"
                "  --count N          stop after N records (default: no limit)\n"
                "  --timeout SECONDS  stop when no record comes for this long (default 1;\n"
                "                     0 takes only what is there, -1 waits without end)\n"
                "  --name NAME        read another queue of the installation\n",
                kQueueName);
            return 0;
        }
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            if (!ParseNumber(argv[++i], 0, 1000000000, &count)) {
                return Usage("--count takes a whole number from 0");
            }
        } else if (std::strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
            queueName = argv[++i];
        } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            if (!ParseNumber(argv[++i], -1, 86400, &timeout)) {
                return Usage("--timeout takes whole seconds from -1 to 86400");
            }
        } else {
            return Usage("queue: unknown argument");
        }
    }
    int32_t handle = 0;
    int16_t status = QueueOpenReader(queueName, &handle, 200, 500);
    if (status != kQueueOk) {
        std::fprintf(stderr, "tarvo-eventlog: the queue cannot be opened (status %d)\n", status);
        return 1;
    }
    char record[256];
    long received = 0;
    int32_t timeoutMs = timeout < 0 ? -1 : static_cast<int32_t>(timeout * 1000);
    while (count < 0 || received < count) {
        status = QueueReceive(handle, record, sizeof record, timeoutMs);
        if (status == kQueueBusy) {
            break;
        }
        if (status != kQueueOk) {
            std::fprintf(stderr, "tarvo-eventlog: the queue cannot be read (status %d)\n", status);
            QueueClose(handle);
            return 1;
        }
        std::fputs(record, stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        ++received;
    }
    QueueClose(handle);
    return 0;
}

// A whole number in decimal or, after "0x", hexadecimal, within [minimum, maximum].
bool ParseWide(const char* text, long long minimum, long long maximum, long long* out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    bool hex = (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'));
    long long value = std::strtoll(hex ? text + 2 : text, &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || (hex && text[2] == '\0') || value < minimum ||
        value > maximum) {
        return false;
    }
    *out = value;
    return true;
}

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
            bytes->push_back(static_cast<unsigned char>(high * 16 + digit));
            high = -1;
        }
    }
    return high < 0;
}

// Says where a record did not go; true when it reached both the queue and the day's file.
bool Delivered(int result) {
    if (result == 1) {
        return true;
    }
    if (LoggerIsAttached() == 0) {
        std::fprintf(stderr,
                     "tarvo-eventlog: the record was not logged: the library could not make its "
                     "machine-wide mutex\n");
        return false;
    }
    if (result == TARVO_EVENTLOG_REFUSED) {
        std::fprintf(stderr,
                     "tarvo-eventlog: the event queue refused the record (status 3410); it was "
                     "not written to the day's file\n");
        return false;
    }
    const DayFileOutcome& outcome = LastDayFileOutcome();
    char why[kPathSize + 256];
    DescribeFileFailure(outcome, why, sizeof why);
    if (result == TARVO_EVENTLOG_NO_QUEUE) {
        if (outcome.written != 0) {
            std::fprintf(stderr,
                         "tarvo-eventlog: the event queue \"%s\" could not be opened; the record "
                         "went to the day's file \"%s\" only\n",
                         kQueueName, outcome.path);
        } else {
            std::fprintf(stderr,
                         "tarvo-eventlog: the record was not logged: the event queue \"%s\" "
                         "could not be opened, and %s\n",
                         kQueueName, why);
        }
        return false;
    }
    if (outcome.written == 0) {
        std::fprintf(stderr, "tarvo-eventlog: the record was not written: %s\n", why);
    } else {
        std::fprintf(stderr, "tarvo-eventlog: logged, but the log mutex could not be released\n");
    }
    return false;
}

int LogCommand(int argc, char** argv) {
    long long eventNumber = 0;
    long long kind = 0;
    std::vector<unsigned char> data;
    std::vector<const char*> texts;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "usage: tarvo-eventlog log [--event N] [--kind K] [--data HEX] TEXT...\n"
                "Opens the log (a banner block in the day's file), logs one record with the\n"
                "texts and closes the log.\n"
                "  --event N   event number, 0 to 4294967295 (decimal or 0x hex; default 0)\n"
                "  --kind K    report kind, -32768 to 32767 (default 0); kind 3 also goes to\n"
                "              the system's event log\n"
                "  --data HEX  raw data bytes, such as 0aff or \"0a ff\"\n"
                "  TEXT...     at most %d text lines\n"
                "Exit status: 0 logged, 1 the record missed the queue or the day's file (the\n"
                "reason on standard error), 2 bad usage.\n",
                TARVO_EVENTLOG_MAX_TEXTS);
            return 0;
        }
        if (std::strcmp(argv[i], "--event") == 0 && i + 1 < argc) {
            if (!ParseWide(argv[++i], 0, 0xffffffffLL, &eventNumber)) {
                return Usage("--event takes a number that fits 32 bits (0 to 4294967295)");
            }
        } else if (std::strcmp(argv[i], "--kind") == 0 && i + 1 < argc) {
            if (!ParseWide(argv[++i], -32768, 32767, &kind)) {
                return Usage("--kind takes a 16-bit number (-32768 to 32767)");
            }
        } else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            if (!ParseHex(argv[++i], &data)) {
                return Usage("--data takes hex bytes such as 0aff or \"0a ff\"");
            }
        } else if (std::strcmp(argv[i], "--") == 0) {
            for (++i; i < argc; ++i) {
                texts.push_back(argv[i]);
            }
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return Usage("log: unknown option");
        } else {
            texts.push_back(argv[i]);
        }
    }
    if (texts.size() > TARVO_EVENTLOG_MAX_TEXTS) {
        return Usage("log takes at most 64 texts");
    }
    TarvoEventLogOpen();
    int result =
        TarvoEventLogTexts(static_cast<uint32_t>(eventNumber), static_cast<int16_t>(kind),
                           static_cast<uint32_t>(data.size()), data.empty() ? nullptr : data.data(),
                           static_cast<int32_t>(texts.size()), texts.data());
    TarvoEventLogClose();
    return Delivered(result) ? 0 : 1;
}

int ErrorCommand(int argc, char** argv) {
    if (argc > 0 && std::strcmp(argv[0], "--help") == 0) {
        std::printf(
            "usage: tarvo-eventlog error TEXT CODE\n"
            "Logs a system error record: TEXT, the program's path and the system's message\n"
            "for CODE (an errno value on Linux, a system error number on Windows; decimal or\n"
            "0x hex). A code the system has no message for logs nothing.\n");
        return 0;
    }
    long long code = 0;
    if (argc != 2) {
        return Usage("error takes a text and a code");
    }
    if (!ParseWide(argv[1], 0, 0xffffffffLL, &code)) {
        return Usage("error: the code must fit 32 bits (0 to 4294967295)");
    }
    TarvoEventLogWin32(argv[0], static_cast<uint32_t>(code));
    return 0;
}

const char* OrNone(const char* value) {
    return value != nullptr ? value : "(not set)";
}

int InfoCommand(int argc, char** argv) {
    if (argc > 0 && std::strcmp(argv[0], "--help") == 0) {
        std::printf(
            "usage: tarvo-eventlog info\n"
            "Shows the settings that the library uses in this process: the site configuration\n"
            "file, the alarm directory and the name of today's file in it, the retention\n"
            "period, the terminal-services state, the code page, and the date and time as\n"
            "records and banners write them.\n");
        return 0;
    }
    if (argc > 0) {
        return Usage("info takes no arguments");
    }
    char siteFile[kPathSize];
    if (OsGetEnv("TARVO_SITE_CONFIG", siteFile, sizeof siteFile) < 0) {
        std::snprintf(siteFile, sizeof siteFile, "%s", SiteConfigDefaultPath());
    }
    TimeRecord now{};
    char date[kLocaleTextSize];
    char time[kLocaleTextSize];
    FormatNowTexts(&now, date, time);
    const char* alarmPath = ConfigTableGet("ALMPATH");
    char todaysFile[kPathSize];
    ComposeDatedPath(todaysFile, alarmPath, "", "EVT", now, kPathSize);
    std::printf("site configuration  %s%s\n", siteFile,
                OsStatFile(siteFile).exists ? "" : " (missing: no values)");
    std::printf("alarm directory     %s\n", OrNone(alarmPath));
    std::printf("today's file        %s\n", todaysFile[0] != '\0' ? todaysFile : "(too long)");
    std::printf("local configuration %s\n", OrNone(ConfigTableGet("LOCPATH")));
    std::printf("retention period    %d days\n", RetentionDays());
    std::printf("node name           %s\n", OrNone(ConfigTableGet("NODENAME")));
    std::printf("terminal services   %s\n", (IsTerminalServer() & 0xffff) != 0 ? "on" : "off");
    std::printf("code page           %d\n", MbActiveCodePage());
    std::printf("date and time       %s %s\n", date, time);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    OsSetBinaryStandardOutput();
    if (argc < 2) {
        return Usage(nullptr);
    }
    if (std::strcmp(argv[1], "log") == 0) {
        return LogCommand(argc - 2, argv + 2);
    }
    if (std::strcmp(argv[1], "error") == 0) {
        return ErrorCommand(argc - 2, argv + 2);
    }
    if (std::strcmp(argv[1], "info") == 0) {
        return InfoCommand(argc - 2, argv + 2);
    }
    if (std::strcmp(argv[1], "queue") == 0) {
        return QueueCommand(argc - 2, argv + 2);
    }
    if (std::strcmp(argv[1], "show") == 0) {
        return ShowCommand(argc - 2, argv + 2);
    }
    if (std::strcmp(argv[1], "report") == 0) {
        return ReportCommand(argc - 2, argv + 2);
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        Usage(nullptr);  // the overview goes to standard error like every usage text
        return 0;
    }
    return Usage("unknown command");
}
