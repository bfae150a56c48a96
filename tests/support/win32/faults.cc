// The faults that need POSIX means: none of them can be brought about here, and the tests
// that need them skip. The access list of the Windows mutex is examined by its own test.
#include "tests/support/faults.h"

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
void ShareDirectory(const std::string&) {}
std::string TamperWithMutexAsOtherAccount(const char*) {
    return "unavailable";
}
std::string TamperWithQueueAsOtherAccount(const char*) {
    return "unavailable";
}

}  // namespace testutil
