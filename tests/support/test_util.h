// Small helpers shared by the tests: temporary directories, environment, files, and helper
// programs started as separate processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/stamp_bytes.h"

namespace testutil {

// A fresh directory below the system's temporary directory, removed with its content.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of a name inside the directory, with the platform's separator.
    std::string File(const std::string& name) const;

  private:
    std::string path_;
};

// Sets (or with null removes) an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    bool hadValue_;
    std::string oldValue_;
};

void WriteFile(const std::string& path, const std::string& content);
// Appends content to the file (made when missing), in one write.
void AppendFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Polls until the file exists or the time runs out.
bool WaitForFile(const std::string& path, int timeoutMs);

void SleepMs(int ms);

// A name no other test run on this machine uses, for kernel objects.
std::string UniqueName(const char* prefix);

// ---- Helper programs --------------------------------------------------------------------

struct Child {
    intptr_t id = 0;  // process id, or process handle
    bool running = false;
};

// The full path of a helper program that lies beside the test binary.
std::string HelperPath(const char* program);

// Starts a helper program with arguments; running is false when it cannot be started. With an
// output path, the program's standard output and standard error go to that file; with an
// input path, its standard input comes from that file.
Child StartHelper(const char* program, const std::vector<std::string>& arguments,
                  const std::string& outputPath = std::string(),
                  const std::string& inputPath = std::string());

// Runs a program to its end and gives its exit status; its output lands in *output. With
// input, the program reads that text on its standard input.
int RunHelper(const char* program, const std::vector<std::string>& arguments, std::string* output,
              const std::string* input = nullptr);

// Waits for the child to end and gives its exit status (-1 when it did not exit normally).
int WaitChild(Child& child);

// Whether the child has ended, without waiting and without reaping it.
bool ChildEnded(const Child& child);

// The same, and the most memory the child held resident at once, in bytes (0 where the system
// does not tell). On Linux the child begins as a copy of this process, and the peak counts
// what that copy held: it is the child's own peak or this process's size, whichever is more.
int WaitChildPeak(Child& child, uint64_t* peakBytes);

// Ends the child at once, as SIGKILL or TerminateProcess do, and reaps it.
void KillChild(Child& child);

// Runs body in a forked copy of this process and gives the copy's exit status: body's result.
// -1 where a process cannot be forked (Win32) or the copy did not exit normally.
int RunForked(int (*body)());
// The same, but a copy that has not ended after the given seconds is ended (-1).
int RunForkedWithin(int (*body)(), unsigned seconds);

// Runs body again and again in a thread of its own, cancels that thread after afterMs as the
// system cancels threads (pthread_cancel), and waits for it to end. False where threads are
// not cancelled so (Win32), or the thread did not end cancelled.
bool RunAndCancelThread(void (*body)(), int afterMs);

// The machine-wide mutex is shared with every other test run of the machine, whose holds would
// put a retention pass off at random. While one of these lives, every wait for it in this
// process, the pass's try too, waits at least the bound of a record's wait (2 s), so that a
// pass runs at the record that finds it due: for the fixtures that test what a pass does.
class PatientMutexWaits {
  public:
    PatientMutexWaits();
    ~PatientMutexWaits();
    PatientMutexWaits(const PatientMutexWaits&) = delete;
    PatientMutexWaits& operator=(const PatientMutexWaits&) = delete;
};

}  // namespace testutil
