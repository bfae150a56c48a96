/*
 * Two subcommands of the tool: one makes the sealing state and prints the verification key, the
 * other checks files against their seals with that key. The sealing logic is behind reader/seal.h;
 * the code here parses options, picks the files, prints verdicts and turns them into an exit
 * status. Verification runs in two passes: the arguments are first expanded into pairs of file and
 * base directory, then each pair is checked, the epochs log of a base before the first file that
 * depends on it. Both commands use getopt's global state, which they reset before parsing.
 */
#include "tools/seal.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "reader/entries.h"
#include "reader/seal.h"
#include "tools/command_line.h"

namespace tarvo {

namespace {

constexpr char kDefaultState[] = "/var/lib/tarvo-eventlog/seal.state";
// The most day files one verify run reads from the directories given.
constexpr size_t kVerifiedFiles = 100000;

// Whole seconds, cut down from the nanoseconds of the clock.
int64_t Now() {
    return OsWallClockNs() / 1000000000;
}

// The day files of a directory (YYMMDD.EVT), sorted; false when it cannot be listed.
bool DayFilesOf(const std::string& directory, std::vector<std::string>* paths) {
    std::vector<std::string> names;
    if (OsListDirectory(directory.c_str(), &names) != 0) {
        return false;
    }
    // Within one century the YYMMDD names sort by date, so 250131.EVT comes before 250201.EVT.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Ten characters are six for the date and four for ".EVT". A seal beside its file, such as
        // 250131.EVT.seal, has fifteen and is left out.
        if (name.size() == 10 && name.ends_with(".EVT")) {
            paths->push_back(directory + "/" + name);
        }
    }
    return true;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives
// ".". A trailing slash would count as a level, so callers strip it first.
std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A sealedUntil of 0 means that no time was sealed: the epochs log then shows "never", and a day
// file gets the line without offsets. Findings follow in either case, notes as well as errors.
void PrintText(const SealVerdict& verdict, bool epochsLog) {
    if (epochsLog) {
        std::printf("%s: the collector sealed up to epoch %llu (until %s)\n", verdict.path.c_str(),
                    static_cast<unsigned long long>(verdict.lastEpoch),
                    verdict.sealedUntil != 0 ? IsoUtc(verdict.sealedUntil).c_str() : "never");
    } else if (verdict.sealedUntil != 0) {
        std::printf("%s: sealed up to offset %llu (until %s, epoch %llu) of %llu bytes\n",
                    verdict.path.c_str(), static_cast<unsigned long long>(verdict.sealedUpTo),
                    IsoUtc(verdict.sealedUntil).c_str(),
                    static_cast<unsigned long long>(verdict.lastEpoch),
                    static_cast<unsigned long long>(verdict.size));
    } else {
        std::printf("%s: nothing sealed holds\n", verdict.path.c_str());
    }
    for (const SealFinding& finding : verdict.findings) {
        std::printf("  %s: %s\n", finding.error ? "error" : "note", finding.what.c_str());
    }
}

// Writes one object on one line, so that the output of several files can be read line by line.
void PrintJson(const SealVerdict& verdict, bool epochsLog) {
    nlohmann::json findings = nlohmann::json::array();
    for (const SealFinding& finding : verdict.findings) {
        findings.push_back({{"error", finding.error},
                            {"kind", finding.kind},
                            {"epoch", finding.epoch},
                            {"what", finding.what}});
    }
    nlohmann::json line = {
        {"file", verdict.path},
        {"epochs_log", epochsLog},
        {"ok", verdict.ok},
        {"size", verdict.size},
        {"seals", verdict.entries},
        {"sealed_up_to", verdict.sealedUpTo},
        {"sealed_until", verdict.sealedUntil != 0 ? IsoUtc(verdict.sealedUntil) : std::string()},
        {"last_epoch", verdict.lastEpoch},
        {"findings", findings}};
    // The two keys are left out when differsBefore is 0, so a reader must test for their presence.
    if (verdict.differsBefore != 0) {
        line["differs_from"] = verdict.differsFrom;
        line["differs_before"] = verdict.differsBefore;
    }
    // An indent of -1 keeps the object on one line. A path may hold bytes that are not UTF-8, on
    // which dump would throw by default; the replace handler puts a substitute character there
    // instead.
    std::printf("%s\n",
                line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

}  // namespace

int SealCommand(int argc, char** argv) {
    // Each long option returns the letter of its short form, so one switch serves both.
    static const option longs[] = {{"setup", no_argument, nullptr, 's'},
                                   {"interval", required_argument, nullptr, 'i'},
                                   {"state", required_argument, nullptr, 'f'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    bool setup = false;
    int64_t interval = kSealDefaultInterval;
    std::string state = kDefaultState;
    // Setting optind to 0 makes glibc start a fresh scan, and opterr 0 silences getopt's own
    // messages in favour of ToolUsage.
    optind = 0;
    opterr = 0;
    // getopt skips element 0 as the program's name, so it is given the array from one slot
    // earlier, where the command's name must stand. Its optind is therefore one higher than the
    // index in argv. The leading ':' in the option string makes a missing value return ':' instead
    // of '?'.
    for (int c; (c = getopt_long(argc + 1, argv - 1, ":si:f:h", longs, nullptr)) != -1;) {
        switch (c) {
            case 's':
                setup = true;
                break;
            case 'i':
                if (!ParseSealInterval(optarg, &interval)) {
                    return ToolUsage(
                        "seal", std::string("--interval: not a time from 1s to 7d: \"") + optarg +
                                    "\" (such as 15min, 900s, 1h)");
                }
                break;
            case 'f':
                state = optarg;
                break;
            case 'h':
                std::printf(
                    "usage: tarvo-eventlog seal --setup [--interval TIME] [--state FILE]\n"
                    "Makes the collector's sealing state FILE (readable by its owner alone) and\n"
                    "prints, once, the verification key for the auditor to keep away from the\n"
                    "collector, with the interval and the start time. receive --seal FILE then\n"
                    "seals every node's copy at the end of each interval.\n"
                    "  -s, --setup          make the state (an existing FILE is left alone)\n"
                    "  -i, --interval TIME  the interval: 15min (default), 900s, 1h, ...\n"
                    "  -f, --state FILE     the state's file (default %s)\n"
                    "  -h, --help           this text\n"
                    "Exit status: 0 made, 1 FILE exists or cannot be made, 2 bad usage.\n",
                    kDefaultState);
                return 0;
            case ':':
                // With "seal --state", argc is 1 and optind ends at 2, so argv[0] names the option
                // that lacks its value.
                return ToolUsage("seal",
                                 std::string("option '") + argv[optind - 2] + "' needs a value");
            default:
                return ToolUsage("seal", std::string("unknown option '") + argv[optind - 2] + "'");
        }
    }
    // getopt moves operands to the end, so any left over keep optind below argc + 1. With "seal
    // --setup x", argc is 2 and optind stops at 2, which is below 3.
    if (optind < argc + 1) {
        return ToolUsage("seal", "takes no arguments but its options");
    }
    if (!setup) {
        return ToolUsage("seal", "--setup is needed");
    }
    SealKey key;
    std::string why;
    // On failure the reason goes to stderr and no key is printed.
    if (!SealSetup(state, interval, Now(), &key, &why)) {
        std::fprintf(stderr, "tarvo-eventlog: seal: %s\n", why.c_str());
        return kToolFailed;
    }
    // The interval and start are taken from the key itself, so the text shows what belongs to the
    // printed key.
    std::printf(
        "verification key: %s\n"
        "interval: %lld s, start: %s\n"
        "Keep the key where the collector's accounts cannot reach it: it is shown only now.\n"
        "An auditor checks the copies with: tarvo-eventlog verify --key KEY BASE\n",
        FormatSealKey(key).c_str(), static_cast<long long>(key.interval),
        IsoUtc(key.start).c_str());
    return 0;
}

int VerifyCommand(int argc, char** argv) {
    static const option longs[] = {{"key", required_argument, nullptr, 'k'},
                                   {"output", required_argument, nullptr, 'o'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    std::string keyText;
    bool json = false;
    optind = 0;
    opterr = 0;
    for (int c; (c = getopt_long(argc + 1, argv - 1, ":k:o:h", longs, nullptr)) != -1;) {
        switch (c) {
            case 'k':
                keyText = optarg;
                break;
            case 'o':
                // The mode is checked before it is stored; when the option is repeated, the last
                // one wins.
                if (std::string(optarg) != "text" && std::string(optarg) != "json") {
                    return ToolUsage("verify", std::string("--output: \"") + optarg +
                                                   "\" is none of text, json");
                }
                json = std::string(optarg) == "json";
                break;
            case 'h':
                std::printf(
                    "usage: tarvo-eventlog verify --key KEY [-o json] FILE|DIR...\n"
                    "Verifies the collector's copies against their seals (FILE.seal) with the\n"
                    "auditor's key: for each file, up to which offset and time it is sealed, "
                    "where\n"
                    "it first differs from what was sealed, seals missing, reordered or made with "
                    "a\n"
                    "key later than their epoch, a file cut short, and the tail not sealed yet (a\n"
                    "note, not an error). A DIR is the collector's base directory (one directory "
                    "a\n"
                    "node, and the epochs log epochs.seal) or one node's directory; the epochs "
                    "log\n"
                    "tells an epoch that the collector did not seal from a seal removed.\n"
                    "  -k, --key KEY        the verification key that seal --setup printed\n"
                    "  -o, --output MODE    text (default) or json (one object a file)\n"
                    "  -h, --help           this text\n"
                    "Exit status: 0 everything sealed verifies, 1 a seal does not hold or a file\n"
                    "cannot be read, 2 bad usage.\n");
                return 0;
            case ':':
                return ToolUsage("verify",
                                 std::string("option '") + argv[optind - 2] + "' needs a value");
            default:
                return ToolUsage("verify",
                                 std::string("unknown option '") + argv[optind - 2] + "'");
        }
    }
    SealKey key;
    std::string why;
    if (keyText.empty()) {
        return ToolUsage("verify", "--key KEY is needed");
    }
    if (!ParseSealKey(keyText, &key, &why)) {
        return ToolUsage("verify", "--key: " + why);
    }
    if (optind >= argc + 1) {
        return ToolUsage("verify", "needs a FILE or DIR");
    }
    // Each day file with the base directory whose epochs log judges its gaps.
    std::vector<std::pair<std::string, std::string>> files;
    // A failed file does not end the run: the flag is kept until every file has been checked and
    // printed.
    bool failed = false;
    // Subtracting 1 turns getopt's index back into one of argv. With "verify --key K a b", optind
    // is 3 and the loop starts at argv[2], which is "a".
    for (int i = optind - 1; i < argc; ++i) {
        std::string given = argv[i];
        // Without this, ParentOf("/base/node/") would give "/base/node" rather than "/base". The
        // size test keeps "/" itself.
        while (given.size() > 1 && given.back() == '/') {
            given.pop_back();
        }
        std::vector<std::string> names;
        std::vector<std::string> paths;
        // Whatever cannot be listed is taken as a file, a missing path included, and left to
        // VerifySealedFile to judge. Its base lies two levels up: /base/node/250131.EVT gives
        // /base.
        if (OsListDirectory(given.c_str(), &names) != 0) {
            files.emplace_back(given, ParentOf(ParentOf(given)));
            continue;
        }
        // The epochs log is what tells a base directory from a node's directory.
        const bool isBase = std::find(names.begin(), names.end(), kEpochsLogName) != names.end();
        if (isBase) {
            std::sort(names.begin(), names.end());
            for (const std::string& node : names) {
                // The result is ignored because a base also holds plain files, such as the epochs
                // log, which add no paths.
                DayFilesOf(given + "/" + node, &paths);
            }
        } else {
            DayFilesOf(given, &paths);
        }
        // Checked before the paths are added and before any file is verified, so going over the
        // limit ends the run without a verdict printed.
        if (paths.size() + files.size() > kVerifiedFiles) {
            std::fprintf(stderr, "tarvo-eventlog: verify: more than %zu day files under %s\n",
                         kVerifiedFiles, given.c_str());
            return kToolFailed;
        }
        for (const std::string& path : paths) {
            files.emplace_back(path, isBase ? given : ParentOf(given));
        }
    }
    // Read once, so that every file is judged against the same moment.
    const int64_t now = Now();
    SealKeyChain keys(key);
    std::map<std::string, SealEpochs> logs;
    for (const auto& [path, base] : files) {
        // The log of a base is verified once, when its first file comes up. The access to
        // logs[base] creates the entry even if no log is found, so later files of that base skip
        // this step.
        if (logs.count(base) == 0) {
            SealVerdict verdict;
            VerifyEpochsLog(&keys, base, now, &logs[base], &verdict);
            // A base without an epochs log is passed over in silence unless its verdict is bad.
            if (logs[base].found || !verdict.ok) {
                json ? PrintJson(verdict, true) : PrintText(verdict, true);
                failed = failed || !verdict.ok;
            }
        }
        SealVerdict verdict;
        // Needs logs[base] filled by the step above, since the epochs decide how gaps between
        // seals are judged.
        VerifySealedFile(&keys, path, logs[base], now, &verdict);
        json ? PrintJson(verdict, false) : PrintText(verdict, false);
        failed = failed || !verdict.ok;
    }
    return failed ? kToolFailed : 0;
}

}  // namespace tarvo
