// The writer processes of one measurement: n processes that get ready, wait for one start
// signal together, and write. The parent's clock runs from the moment all of them are ready to
// the end of the last, so starting a process is never part of a time.
//
// On POSIX each writer is a fork of the driver; on Win32, which cannot fork, the driver's own
// executable is run again with the writer's words on its command line, and its main hands them
// to the same role (WriterWords). Either way a writer runs role(words), where words are the
// words given to RunWriters followed by the writer's index (0 to n - 1).
#pragma once

#include <string>
#include <vector>

namespace bench {

// One writer's work: prepares what it writes with, calls WriterReady, writes, and gives its
// exit status (0 when every record went out).
using WriterRole = int (*)(const std::vector<std::string>& words);

// Starts n writers and gives the wall time in seconds from the moment all n were ready to the
// end of the last, or a negative value when one could not start, failed before it was ready or
// ended with a status other than 0. role is what a forked writer runs; a writer started anew
// runs whatever its main runs with the words of WriterWords.
double RunWriters(int n, const std::vector<std::string>& words, WriterRole role);

// In a writer: tells the parent that it is ready and waits for the start. False when the
// parent cannot be told or is gone.
bool WriterReady();

// In main, first of all: true when this process is a writer that RunWriters started anew, with
// its words (those given to RunWriters, then its index) in *words.
bool WriterWords(int argc, char** argv, std::vector<std::string>* words);

// The identifier of this process.
int CurrentProcessId();

}  // namespace bench
