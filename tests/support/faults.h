// Faults that the fault tests bring about around the library: a file-size limit, a small file
// system that fills up, a second account without the superuser's rights, FIFOs planted where
// the library writes, and what another account can do to the machine-wide objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

// The result of a function below where the platform cannot bring the fault about here.
inline constexpr int kFaultUnavailable = 77;

// Runs body in a child process whose files may grow to at most bytes (the signal of an
// exceeded limit ignored, so that a write past it fails instead) and gives body's result, or
// -1 when the child did not exit normally. The child is ended after 60 seconds.
int RunWithFileSizeLimit(uint64_t bytes, int (*body)());
// Inside such a body: lifts the limit again, as when space returns.
void LiftFileSizeLimit();

// Runs body in a child process under another account (POSIX: user and group 65534, after
// giving up the superuser's rights) and gives body's result, -1 when the child did not exit
// normally, or kFaultUnavailable when there is no such account to switch to here.
int RunAsOtherAccount(int (*body)());

// Whether this process may do anything to any file (the superuser on POSIX).
bool IsSuperuser();

// Mounts a file system of the given size on an existing empty directory; false where that
// cannot be done here (not the superuser, no mount, Windows).
bool MountSmallFileSystem(const std::string& directory, uint64_t bytes);
void UnmountFileSystem(const std::string& directory);

// Makes a FIFO at path; false where there are none.
bool MakeFifo(const std::string& path);

// Holds the FIFO at path open for reading, so that a writer's open of it succeeds; -1 where
// that cannot be done. ReadFifo gives what was written to it so far, without waiting.
int OpenFifoReader(const std::string& path);
std::string ReadFifo(int reader);
void CloseFifoReader(int reader);

// Something that a file open reaches and that never gives a byte: a FIFO at fifoPath on POSIX,
// a named pipe (\\.\pipe\...) on Windows whose server never writes. Release() lets an open
// or a read that waits on it go on, to the end of it. path() is empty where none can be made.
class SilentPipe {
  public:
    explicit SilentPipe(const std::string& fifoPath);
    ~SilentPipe();
    SilentPipe(const SilentPipe&) = delete;
    SilentPipe& operator=(const SilentPipe&) = delete;

    const std::string& path() const { return path_; }
    void Release();

  private:
    std::string path_;
    intptr_t server_ = -1;  // the Windows pipe's handle
};

// A helper program run on a new pseudo-terminal, its controlling terminal, in a process group of
// its own: the terminal's foreground group or a background one; its standard output and error
// are the terminal, its standard input too or /dev/null. The terminal stops a background
// process that writes to it (TOSTOP). A key is typed on the terminal after keyAfterMs.
struct TerminalRun {
    bool ran = false;       // false where there are no pseudo-terminals (Windows)
    bool stopped = false;   // the terminal stopped it (SIGTTOU, SIGTTIN): it was then killed
    bool timedOut = false;  // it had not ended after timeoutMs: it was then killed
    int status = -1;        // its exit status
    long endedMs = -1;      // when it ended, after its start
    std::string output;     // what it wrote to the terminal
};
TerminalRun RunOnTerminal(const char* program, const std::vector<std::string>& arguments,
                          bool foreground, bool inputIsTerminal, int keyAfterMs, int timeoutMs);

// Lets every account create and remove files in the directory (mode 01777 on POSIX): the
// alarm directory of an installation whose accounts all log.
void ShareDirectory(const std::string& path);

// What a process of another account (user 65534) manages to do to the lock file of the
// machine-wide mutex of that name and to the event queue of that name, as words such as
// "unlink=denied" or "unlink=done"; kFaultUnavailable's text "unavailable" where this cannot
// be tried here.
std::string TamperWithMutexAsOtherAccount(const char* mutexName);
std::string TamperWithQueueAsOtherAccount(const char* queueName);

}  // namespace testutil
