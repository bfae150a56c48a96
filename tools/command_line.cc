// The command line of the reading commands: the selection's and the sources' options.
#include "tools/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/mbtext.h"

namespace tarvo {

// Turns the arguments of a reading command into an EntryOptions and holds the help texts for the
// shared options. ParseCommandLine joins the shared option table to the command's own, lets
// getopt_long walk the arguments, stores shared options itself and hands the others to the
// caller's callback. What depends on several options at once, such as patterns with their letter
// case or priorities with the alarm list, is settled after the scan, so the order of options
// doesn't matter there. Bad input goes through ToolUsage, whose return value becomes the exit
// status. The scan uses getopt's global state, and the code page it may select belongs to the
// whole process.
const char kSelectionHelp[] =
    "  -S, --since WHEN      entries at or after WHEN, and only day files from its date on\n"
    "  -U, --until WHEN      entries at or before WHEN, and only day files up to its date\n"
    "                        WHEN: 2024-03-05, \"2024-03-05 09:05[:00]\", 2024-03-05T09:05,\n"
    "                        09:05 (today), now, today, yesterday, tomorrow, or an offset\n"
    "                        from now: -1h, +30min, -2d, -1w (s, min, h, d, w)\n"
    "      --module NAME     records of this program: a glob (*, ?, [...]), letter case\n"
    "                        aside; a plain word also without the extension (pumpctl,\n"
    "                        PUMP* and pumpctl.exe select PUMPCTL.EXE)\n"
    "      --node NAME       records of this node (from [NODE::PROGRAM], or of --dir NAME),\n"
    "                        matched as --module is\n"
    "  -g, --grep REGEX      records with a text that REGEX (ECMAScript) matches; letter\n"
    "                        case aside unless REGEX has a capital letter\n"
    "      --case-sensitive[=yes|no]\n"
    "                        --grep minds letter case (no value: yes), or never (no)\n"
    "      --kind KIND       record, open, unparsed or gap (a run of NUL bytes)\n"
    "      --alarms FILE     the installation's alarm list (CSV, see docs/ALARMS.md), which\n"
    "                        classifies the records\n"
    "      --class CLASS     records of this class by the list: alarm, event, operator action,\n"
    "                        system or unclassified\n"
    "      --priority P      records of this priority by the list (its levels: low, ...)\n";
const char kCursorHelp[] =
    "      --after-cursor C  only entries after the one whose cursor is C (see --output json)\n";
// The sample format contains percent signs, so this text has to be printed as data, not passed as
// a printf format.
const char kSourcesHelp[] =
    "Sources:\n"
    "      --dir DIR         the day files of DIR (repeatable: the directories' entries are\n"
    "                        merged by time, each keeping its node and file)\n"
    "      --date-format FMT the writer's date and time format when it differs from this\n"
    "                        machine's, as strftime writes it: \"%d.%m.%y %H:%M:%S\"\n"
    "      --code-page N     the code page the texts were written in when it differs from\n"
    "                        this machine's (932 Shift_JIS, 936, 949, 950, 65001 UTF-8; any\n"
    "                        other: single-byte)\n";

// Prints one line to stderr and returns kToolUsage, so that a caller can report and leave in a
// single return statement.
int ToolUsage(const char* command, const std::string& reason) {
    std::fprintf(stderr, "tarvo-eventlog: %s: %s (see tarvo-eventlog %s --help)\n", command,
                 reason.c_str(), command);
    return kToolUsage;
}

// Accepts a decimal number from 0 up to the largest long and leaves *out untouched on failure.
// strtol alone is too lenient: it reads "12x" as 12, which the check of *end refuses, and it
// clamps a number that is too large, which only errno reveals. That is why errno is cleared first.
// Leading blanks and a plus sign still pass, as strtol skips them.
bool ParseWholeNumber(const std::string& value, long* out) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || errno != 0 || *end != '\0' || n < 0) {
        return false;
    }
    *out = n;
    return true;
}

// Returns -1 when the options are complete and the command should go on; any other result is the
// status to exit with: 0 after help, kToolUsage, kToolFailed or whatever take returned. On such an
// early return, options may be partly filled. argv starts at the first argument after the
// command's name, not at a program name.
int ParseCommandLine(const CommandLine& line, int argc, char** argv, EntryOptions* options,
                     const std::function<int(int option, const std::string& value)>& take) {
    // Values from 256 up can't collide with the letters of short options, which getopt_long
    // returns through the same int. A command's own long options need values outside this range
    // too, or the shared cases below would catch them.
    enum {
        kModule = 256,
        kNode,
        kKind,
        kAfterCursor,
        kDir,
        kDateFormat,
        kCodePage,
        kAlarms,
        kClass,
        kPriority,
        kCaseSensitive,
    };
    std::vector<option> longOptions = {
        {"since", required_argument, nullptr, 'S'},
        {"until", required_argument, nullptr, 'U'},
        {"module", required_argument, nullptr, kModule},
        {"node", required_argument, nullptr, kNode},
        {"grep", required_argument, nullptr, 'g'},
        {"case-sensitive", optional_argument, nullptr, kCaseSensitive},
        {"kind", required_argument, nullptr, kKind},
        {"after-cursor", required_argument, nullptr, kAfterCursor},
        {"dir", required_argument, nullptr, kDir},
        {"date-format", required_argument, nullptr, kDateFormat},
        {"code-page", required_argument, nullptr, kCodePage},
        {"alarms", required_argument, nullptr, kAlarms},
        {"class", required_argument, nullptr, kClass},
        {"priority", required_argument, nullptr, kPriority},
        {"help", no_argument, nullptr, 'h'},
    };
    longOptions.insert(longOptions.end(), line.own.begin(), line.own.end());
    // getopt_long finds the end of the table by this all-zero entry, so it has to come after the
    // command's own options.
    longOptions.push_back(option{nullptr, 0, nullptr, 0});
    // The leading plus stops the scan at the first argument that isn't an option, so options must
    // stand before the FILEs: "a.log --kind open" yields three files.
    const std::string shortOptions = std::string("+S:U:g:h") + line.ownShort;
    std::vector<char*> args;
    // getopt_long skips element 0 as the program's name, so one is made up here. args keeps a
    // pointer into this string, which therefore has to outlive the scan and stay unchanged.
    std::string name = std::string("tarvo-eventlog ") + line.command;
    args.push_back(name.data());
    for (int i = 0; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    // The list ends in a null pointer as argv does; that is why the argument count is args.size()
    // - 1 from here on.
    args.push_back(nullptr);
    optind = 0;  // a fresh scan
    opterr = 0;  // the reasons are ours
    // The default has to be set before the scan, since --date-format replaces it.
    options->writer = MachineConventions();
    auto usage = [&line](const std::string& reason) { return ToolUsage(line.command, reason); };
    // The --grep patterns are compiled at the end, when --case-sensitive is known wherever it
    // stands.
    std::vector<std::string> greps;
    GrepCase grepCase = GrepCase::kSmart;
    for (;;) {
        int index = -1;
        const int c = getopt_long(static_cast<int>(args.size() - 1), args.data(),
                                  shortOptions.c_str(), longOptions.data(), &index);
        if (c == -1) {
            break;
        }
        // A missing value and an empty one look the same in this string; where the difference
        // matters, the code below tests optarg itself.
        const std::string value = optarg != nullptr ? optarg : "";
        switch (c) {
            case 'S':
            case 'U': {
                DayFileMoment when{};
                if (!ParseWhen(value, &when)) {
                    return usage(std::string(c == 'S' ? "--since" : "--until") +
                                 ": not a time: \"" + value + "\"");
                }
                (c == 'S' ? options->since : options->until) = when;
                (c == 'S' ? options->haveSince : options->haveUntil) = true;
                break;
            }
            case kModule:
                options->modules.push_back(value);
                break;
            case kNode:
                options->nodes.push_back(value);
                break;
            case 'g':
                greps.push_back(value);
                break;
            case kCaseSensitive:
                // An optional value counts only when attached with "=": in "--case-sensitive no"
                // the scan ends at "no", which becomes a FILE.
                if (optarg == nullptr || YesOrNo(value) == 1) {
                    grepCase = GrepCase::kSensitive;
                } else if (YesOrNo(value) == 0) {
                    grepCase = GrepCase::kInsensitive;
                } else {
                    return usage("--case-sensitive: \"" + value + "\" is neither yes nor no");
                }
                break;
            case kKind:
                if (value != "record" && value != "open" && value != "unparsed" && value != "gap") {
                    return usage("--kind: \"" + value +
                                 "\" is none of record, open, unparsed, gap (a log's close "
                                 "writes nothing to the day's file)");
                }
                options->kinds.push_back(value);
                break;
            case kAfterCursor:
                if (!ParseCursor(value, options)) {
                    return usage("--after-cursor: not a cursor (FILE:OFFSET): \"" + value + "\"");
                }
                break;
            case kDir:
                options->directories.push_back(value);
                break;
            case kDateFormat: {
                NlsConventions parsed{};
                if (!NlsParseDateFormat(value.c_str(), nullptr, &parsed)) {
                    return usage("--date-format: no day, month and year in \"" + value + "\"");
                }
                // The date parser is given no time separator to fill, so it is read from the same
                // text in a second step before the conventions replace the machine's.
                parsed.timeSeparator = NlsParseTimeSeparator(value.c_str(), nullptr);
                options->writer = parsed;
                break;
            }
            case kCodePage: {
                // The texts are read in the writer's code page from here on: it becomes the
                // process's (support/mbtext.h), which only this command's reading uses.
                long codePage = 0;
                // The range is checked while the number is still a long, so the cast to int below
                // can't cut it.
                if (!ParseWholeNumber(value, &codePage) || codePage < 1 || codePage > 65535) {
                    return usage("--code-page: not a code page from 1 to 65535: \"" + value + "\"");
                }
                MbSelectCodePage(static_cast<int>(codePage));
                break;
            }
            case kAlarms: {
                // The list is handed to options only once it has loaded. A failure prints each
                // problem on its own line and returns kToolFailed, as distinct from a usage error.
                auto list = std::make_shared<AlarmList>();
                std::vector<std::string> problems;
                if (!LoadAlarmList(value, list.get(), &problems)) {
                    for (const std::string& problem : problems) {
                        std::fprintf(stderr, "tarvo-eventlog: %s: --alarms: %s\n", line.command,
                                     problem.c_str());
                    }
                    return kToolFailed;
                }
                options->alarms = std::move(list);
                break;
            }
            case kClass: {
                AlarmClass cls{};
                if (value != "unclassified" && !ParseAlarmClass(value, &cls)) {
                    return usage("--class: \"" + value +
                                 "\" is none of alarm, event, operator action, system, "
                                 "unclassified");
                }
                // "unclassified" is accepted beside the names ParseAlarmClass knows and is kept as
                // the word itself. Other classes are stored under the name AlarmClassName gives,
                // whatever spelling was typed.
                options->classes.push_back(value == "unclassified" ? value : AlarmClassName(cls));
                break;
            }
            case kPriority:
                options->priorities.push_back(value);
                break;
            // Help ends the scan at once: mistakes after it go unreported, while one before it has
            // already returned.
            case 'h':
                line.printHelp();
                return 0;
            case '?': {
                // The argument that stopped the scan names the option; optopt is set when the
                // option is known and its value is missing.
                std::string stopped = args[static_cast<size_t>(optind) - 1];
                if (stopped.rfind("--", 0) == 0) {
                    // A known long option with "=" can only fail because it takes no value:
                    // "--help=x" gives "--help takes no value".
                    if (stopped.find('=') != std::string::npos && optopt != 0) {
                        return usage(stopped.substr(0, stopped.find('=')) + " takes no value");
                    }
                    stopped = stopped.substr(0, stopped.find('='));
                } else if (optopt != 0) {
                    // One argument can bundle several letters, so the message names the failing
                    // letter from optopt and not the whole argument.
                    stopped = std::string("-") + static_cast<char>(optopt);
                }
                bool known = false;
                if (stopped.rfind("--", 0) == 0) {
                    known = optopt != 0;
                } else if (optopt != 0) {
                    // For a short option optopt is set even when the letter is unknown, so the
                    // letter counts as known only if a colon follows it in shortOptions. The
                    // search starts at 1 to pass over the plus. "-S" at the end gives "-S needs a
                    // value"; a letter not in the string gives "unknown option".
                    const size_t at = shortOptions.find(static_cast<char>(optopt), 1);
                    known = at != std::string::npos && at + 1 < shortOptions.size() &&
                            shortOptions[at + 1] == ':';
                }
                if (known) {
                    return usage(stopped + " needs a value");
                }
                return usage("unknown option " + stopped);
            }
            default: {
                // An own option without its count: the next argument is the count when it
                // is one, else the option means its implied value.
                std::string given = value;
                const auto implied = std::find_if(
                    line.implied.begin(), line.implied.end(),
                    [c](const std::pair<int, const char*>& i) { return i.first == c; });
                // getopt_long doesn't look at the next argument for an optional value, so it is
                // done here. With an implied value of "10", a following "20" or "all" is taken as
                // the count, while "a.log" is left as a FILE and the option means "10".
                if (implied != line.implied.end() && optarg == nullptr) {
                    const char* next = optind < static_cast<int>(args.size() - 1)
                                           ? args[static_cast<size_t>(optind)]
                                           : nullptr;
                    long number = 0;
                    if (next != nullptr &&
                        (ParseWholeNumber(next, &number) || std::strcmp(next, "all") == 0 ||
                         (next[0] == '-' && next[1] >= '0' && next[1] <= '9'))) {
                        given = next;
                        // Moves the scan past the count, which would otherwise end it as the first
                        // FILE.
                        ++optind;
                    } else {
                        given = implied->second;
                    }
                }
                // A negative status from take means the scan goes on; zero or more ends it, and
                // the command exits with that status.
                const int status = take(c, given);
                if (status >= 0) {
                    return status;
                }
                break;
            }
        }
    }
    for (int i = optind; i < static_cast<int>(args.size() - 1); ++i) {
        options->files.emplace_back(args[static_cast<size_t>(i)]);
    }
    for (const std::string& grep : greps) {
        std::string why;
        // The new element is compiled in place. If that fails, the entry stays in options, but the
        // status returned keeps the command from going on.
        if (!CompileGrep(grep, grepCase, &options->greps.emplace_back(), &why)) {
            return usage("--grep: not a regular expression: \"" + grep + "\" (" + why + ")");
        }
    }
    // Past this check, a class or priority filter implies that a list is loaded; the check of the
    // priorities below relies on that.
    if ((!options->classes.empty() || !options->priorities.empty()) && !options->alarms) {
        return usage("--class and --priority take the alarm list of --alarms");
    }
    if (options->alarms) {
        // Levels are defined by the loaded list, so a priority can only be checked now, wherever
        // --alarms stood among the options.
        for (const std::string& priority : options->priorities) {
            const auto& levels = options->alarms->levels;
            if (std::none_of(levels.begin(), levels.end(),
                             [&](const std::string& l) { return SameLetters(l, priority); })) {
                return usage("--priority: \"" + priority + "\" is none of the list's levels");
            }
        }
    }
    // Giving neither is accepted here; only the combination is refused.
    if (!options->files.empty() && !options->directories.empty()) {
        return usage("give FILEs or --dir, not both");
    }
    return -1;
}

}  // namespace tarvo
