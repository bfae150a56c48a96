// The command line of the reading commands (show, report): the options of the selection and of
// the sources, read with getopt_long beside the command's own, and their help text.
#pragma once

#include <getopt.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "reader/entries.h"

namespace tarvo {

// A reading command's name ("show") and the options of its own, beside those of the selection
// and the sources. Its long options' values start at kOwnOptionFirst.
constexpr int kOwnOptionFirst = 512;
struct CommandLine {
    const char* command;
    std::vector<option> own;  // without the closing entry of zeros
    const char* ownShort;     // its short options as getopt_long takes them: "n:r"
    void (*printHelp)();      // for -h and --help
    // The own options whose count may be left out (optional_argument), each with the value it
    // means then. As journalctl's -n, the next argument is the count when it is one ("5",
    // "all"), or looks like a negative number (and is refused as the option's value).
    std::vector<std::pair<int, const char*>> implied = {};
};

// The help text's lines of the selection options (up to --kind), of --after-cursor, and of the
// sources.
extern const char kSelectionHelp[];
extern const char kCursorHelp[];
extern const char kSourcesHelp[];

// Prints the one line of a usage error to standard error; gives the exit status of bad usage.
int ToolUsage(const char* command, const std::string& reason);

// Reads the arguments after the command's name: the selection's and the sources' options into
// *entries, FILEs into entries->files, and each of the command's own options through take,
// which gives -1 to go on or the status to exit with. Gives -1 when the arguments are good,
// else the exit status.
int ParseCommandLine(const CommandLine& line, int argc, char** argv, EntryOptions* entries,
                     const std::function<int(int option, const std::string& value)>& take);

// A whole number from 0, as an option's value. False when value is none.
bool ParseWholeNumber(const std::string& value, long* out);

}  // namespace tarvo
