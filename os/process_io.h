// The standard streams of command-line programs, and the pager that a terminal's reader reads
// a long output through.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvo {

// Puts standard output in binary mode, so that records keep their own line ends: no
// translation of "\n" on Windows; nothing to do on POSIX.
void OsSetBinaryStandardOutput();

// Sleeps for the given milliseconds.
void OsSleepMs(int milliseconds);

// True when standard input is a terminal (a console on Windows): nobody pipes lines into it.
bool OsStandardInputIsTerminal();

// True when standard output is a terminal (a console on Windows): somebody reads it there.
bool OsStandardOutputIsTerminal();

// ---- The pager ------------------------------------------------------------------------------

// The ids of the process's user: who ran it (real) and whose rights it has (effective). Windows
// has neither: both are 0 there.
struct OsUserIds {
    uint32_t real = 0, effective = 0;
};
OsUserIds OsProcessUserIds();

// Whether this system can start a pager at all: POSIX can; the Win32 backend has none, and the
// output goes straight to the console.
bool OsHasPager();

// How a pager is started: command through the shell ("sh -c COMMAND"), or (direct) the program
// at the path command names, run without a shell and without arguments; with the environment's
// variables set and removed as said.
struct OsPagerStart {
    std::string command;
    bool direct = false;
    std::vector<std::pair<std::string, std::string>> set;  // name, value
    std::vector<std::string> unset;
};

// A pager that was started: standard output goes into its standard input until OsWaitPager.
struct OsPager {
    intptr_t process = 0;
    int savedOutput = -1;  // the descriptor of standard output as it was
    bool running = false;
};

// Starts the pager and puts a pipe into its standard input in place of standard output (which
// is flushed first). From then on SIGPIPE is ignored: a pager that quits makes a write fail
// (EPIPE) rather than end the process; the pager itself starts with SIGPIPE as the system sets
// it. A command of plain words (no character that the shell reads as more than a word's) has
// its program looked up first (on PATH, or the path it names), so that one that is missing or
// not executable is told by its error here rather than by the shell after the output went into
// the pipe. 0, or the system's error, and then nothing changed.
uint32_t OsStartPager(const OsPagerStart& start, OsPager* pager);

// Closes the pipe (the pager reads to its end), gives standard output its own descriptor back and
// waits for the pager to exit. Nothing when no pager runs.
void OsWaitPager(OsPager* pager);

}  // namespace tarvo
