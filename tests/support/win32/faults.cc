// The faults that need POSIX means: none of them can be brought about here, and the tests
// that need them skip. The access list of the Windows mutex is examined by its own test.
#include "tests/support/faults.h"

#include <windows.h>

#include "tests/support/test_util.h"

namespace testutil {

int RunWithFileSizeLimit(uint64_t, int (*)()) {
    return kFaultUnavailable;
}
void LiftFileSizeLimit() {}
int RunAsOtherAccount(int (*)()) {
    return kFaultUnavailable;
}
bool IsSuperuser() {
    return false;
}
bool MountSmallFileSystem(const std::string&, uint64_t) {
    return false;
}
void UnmountFileSystem(const std::string&) {}
bool MakeFifo(const std::string&) {
    return false;
}
int OpenFifoReader(const std::string&) {
    return -1;
}
std::string ReadFifo(int) {
    return "";
}
void CloseFifoReader(int) {}
// One instance of a pipe, ready for a client; its server never writes.
SilentPipe::SilentPipe(const std::string&) {
    std::string name = "\\\\.\\pipe\\" + UniqueName("tarvo-silent");
    HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     1, 512, 512, 0, nullptr);
    if (server != INVALID_HANDLE_VALUE) {
        server_ = reinterpret_cast<intptr_t>(server);
        path_ = name;
    }
}

SilentPipe::~SilentPipe() {
    Release();
}

// A pipe whose server is gone fails every read of its client.
void SilentPipe::Release() {
    if (server_ != -1) {
        HANDLE server = reinterpret_cast<HANDLE>(server_);
        DisconnectNamedPipe(server);
        CloseHandle(server);
        server_ = -1;
    }
}

TerminalRun RunOnTerminal(const char*, const std::vector<std::string>&, bool, bool, int, int) {
    return TerminalRun{};
}
void ShareDirectory(const std::string&) {}
std::string TamperWithMutexAsOtherAccount(const char*) {
    return "unavailable";
}
std::string TamperWithQueueAsOtherAccount(const char*) {
    return "unavailable";
}

}  // namespace testutil
