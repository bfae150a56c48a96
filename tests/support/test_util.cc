/*
 * Gives tests temporary directories, scoped environment changes, whole-file reads and writes, and
 * helper programs run to their end. The scoped classes undo in their destructors what their
 * constructors did. RunHelper ties the parts together: it passes input and output through files in
 * a TempDir, starts the program and waits for it before reading what it wrote.
 */
#include "tests/support/test_util.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "os/os.h"
#include "os/seams.h"

using namespace tarvo;

namespace testutil {

namespace {

constexpr int64_t kPatientWaitMs = 2000;

std::atomic<WaitMutexForFn> realWaitMutexFor{nullptr};

int PatientWaitMutexFor(OsHandle mutex, int64_t timeoutMs) {
    // Only raises a timeout: 0 and 50 become 2000, while 5000 stays as it is.
    return realWaitMutexFor.load()(mutex, timeoutMs > kPatientWaitMs ? timeoutMs : kPatientWaitMs);
}

}  // namespace

PatientMutexWaits::PatientMutexWaits() {
    WaitMutexForFn previous = SeamSetWaitMutexFor(PatientWaitMutexFor);
    // When a second object is made while one lives, the function found is this wrapper itself;
    // storing it as the real one would make the wrapper call itself without end.
    if (previous != PatientWaitMutexFor) {
        realWaitMutexFor.store(previous);
    }
}

PatientMutexWaits::~PatientMutexWaits() {
    SeamSetWaitMutexFor(nullptr);
}

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    fs::path base = fs::temp_directory_path();
    for (;;) {
        fs::path candidate = base / UniqueName("tarvo-test");
        candidate += "-";
        candidate += std::to_string(counter++);
        std::error_code error;
        // False for a directory that already exists, so a name that is taken is passed over and
        // the directory kept is one made here.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code error;
    // The error_code form does not throw on a failed removal, which would end the process if it
    // left a destructor.
    fs::remove_all(path_, error);
}

std::string TempDir::File(const std::string& name) const {
    return (fs::path(path_) / name).string();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    char buffer[4096];
    int length = OsGetEnv(name, buffer, sizeof buffer);
    // A negative length means the variable was unset. That is remembered apart from the text, so
    // the destructor removes the variable and does not leave it empty.
    hadValue_ = length >= 0;
    if (hadValue_) {
        oldValue_ = buffer;
    }
    OsSetEnv(name, value);
}

ScopedEnv::~ScopedEnv() {
    OsSetEnv(name_.c_str(), hadValue_ ? oldValue_.c_str() : nullptr);
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void AppendFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << content;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool FileExists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Waits for the file to exist, not for its content to be complete.
bool WaitForFile(const std::string& path, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!FileExists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        SleepMs(10);
    }
    return true;
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string UniqueName(const char* prefix) {
    static std::atomic<int> counter{0};
    // The clock's part is the nanoseconds within the current second, and the counter tells names
    // of one process apart: "p" at 1700000000123456789 ns gives "p123456789x0".
    return std::string(prefix) + std::to_string(OsWallClockNs() % 1000000000) + "x" +
           std::to_string(counter++);
}

std::string HelperPath(const char* program) {
    char self[1024];
    OsGetModuleFileName(self, sizeof self);
    // The program is named without its extension, as the test binary's own is added: beside
    // "tests.exe", "writer" becomes "writer.exe".
    fs::path path = fs::path(self).parent_path() / program;
    path += fs::path(self).extension();  // ".exe" on Windows, nothing on POSIX
    return path.string();
}

int RunHelper(const char* program, const std::vector<std::string>& arguments, std::string* output,
              const std::string* input) {
    TempDir dir;
    std::string path = dir.File("output.txt");
    std::string inputPath;
    // Null leaves the path empty and the program keeps this process's standard input; an empty
    // text makes an empty file, so the program meets the end of input at once.
    if (input != nullptr) {
        inputPath = dir.File("input.txt");
        WriteFile(inputPath, *input);
    }
    Child child = StartHelper(program, arguments, path, inputPath);
    // Output goes to a file and not a pipe, so the program can write any amount while nobody
    // reads. One that could not start gives -1 and an empty output.
    int status = WaitChild(child);
    *output = ReadFile(path);
    return status;
}

}  // namespace testutil
