// The standard streams of command-line programs.
#pragma once

namespace tarvo {

// Puts standard output in binary mode, so that records keep their own line ends: no
// translation of "\n" on Windows; nothing to do on POSIX.
void OsSetBinaryStandardOutput();

// Sleeps for the given milliseconds.
void OsSleepMs(int milliseconds);

// True when standard input is a terminal (a console on Windows): nobody pipes lines into it.
bool OsStandardInputIsTerminal();

}  // namespace tarvo
