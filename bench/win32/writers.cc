// The writer processes on Win32: the driver's executable run again as a writer. Each writer
// releases a named semaphore when it is ready and waits for a named event of the parent's, the
// start; the names carry the parent's process id and the number of its run of writers, so that
// no two runs and no two drivers meet.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/writers.h"

namespace bench {

namespace {

constexpr char kWriterFlag[] = "--writer";

// A writer's parent and its run, from the command line.
struct WriterOrigin {
    DWORD parent = 0;
    unsigned run = 0;
};
WriterOrigin writerOrigin;

unsigned runsStarted = 0;  // the parent's runs of writers so far

std::string ObjectName(DWORD parent, unsigned run, const char* what) {
    return "Local\\TarvoBench." + std::to_string(parent) + "." + std::to_string(run) + "." + what;
}

// One argument of the command line, quoted as the runtime's parser reads it back: backslashes
// stay as they are except before a quote (or the closing quote), where they are doubled.
std::string Quote(const std::string& argument) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// Closes a handle once its holder goes.
struct Handle {
    HANDLE handle = nullptr;
    explicit Handle(HANDLE h) : handle(h) {}
    ~Handle() {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

}  // namespace

double RunWriters(int n, const std::vector<std::string>& words, WriterRole) {
    // One wait covers the semaphore and every writer.
    if (n <= 0 || n >= MAXIMUM_WAIT_OBJECTS) {
        return -1;
    }
    char self[MAX_PATH];
    const DWORD selfLength = GetModuleFileNameA(nullptr, self, sizeof self);
    if (selfLength == 0 || selfLength >= sizeof self) {
        return -1;
    }
    const DWORD parent = GetCurrentProcessId();
    const unsigned run = ++runsStarted;
    Handle ready(CreateSemaphoreA(nullptr, 0, n, ObjectName(parent, run, "Ready").c_str()));
    Handle start(CreateEventA(nullptr, TRUE, FALSE, ObjectName(parent, run, "Start").c_str()));
    if (ready.handle == nullptr || start.handle == nullptr) {
        return -1;
    }
    std::string commandLine =
        Quote(self) + " " + kWriterFlag + " " + std::to_string(parent) + " " + std::to_string(run);
    for (const std::string& word : words) {
        commandLine += " " + Quote(word);
    }
    std::vector<HANDLE> waited{ready.handle};
    bool failed = false;
    for (int i = 0; i < n; ++i) {
        std::string line = commandLine + " " + std::to_string(i);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info)) {
            failed = true;
            break;
        }
        CloseHandle(info.hThread);
        waited.push_back(info.hProcess);
    }
    // Ready one by one; a writer that ends before the start failed.
    for (int readyCount = 0; !failed && readyCount < n; ++readyCount) {
        DWORD result = WaitForMultipleObjects(static_cast<DWORD>(waited.size()), waited.data(),
                                              FALSE, INFINITE);
        failed = result != WAIT_OBJECT_0;
    }
    auto begin = std::chrono::steady_clock::now();
    SetEvent(start.handle);
    for (size_t i = 1; i < waited.size(); ++i) {
        DWORD code = 1;
        if (WaitForSingleObject(waited[i], INFINITE) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(waited[i], &code) || code != 0) {
            failed = true;
        }
    }
    auto end = std::chrono::steady_clock::now();
    for (size_t i = 1; i < waited.size(); ++i) {
        CloseHandle(waited[i]);
    }
    return failed ? -1 : std::chrono::duration<double>(end - begin).count();
}

bool WriterReady() {
    const WriterOrigin& origin = writerOrigin;
    Handle ready(OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE,
                                ObjectName(origin.parent, origin.run, "Ready").c_str()));
    Handle start(
        OpenEventA(SYNCHRONIZE, FALSE, ObjectName(origin.parent, origin.run, "Start").c_str()));
    Handle parent(OpenProcess(SYNCHRONIZE, FALSE, origin.parent));
    if (ready.handle == nullptr || start.handle == nullptr || parent.handle == nullptr ||
        !ReleaseSemaphore(ready.handle, 1, nullptr)) {
        return false;
    }
    // The start, unless the parent ends first.
    HANDLE waited[2] = {start.handle, parent.handle};
    return WaitForMultipleObjects(2, waited, FALSE, INFINITE) == WAIT_OBJECT_0;
}

bool WriterWords(int argc, char** argv, std::vector<std::string>* words) {
    if (argc < 4 || std::strcmp(argv[1], kWriterFlag) != 0) {
        return false;
    }
    writerOrigin.parent = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    writerOrigin.run = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    words->assign(argv + 4, argv + argc);
    return true;
}

int CurrentProcessId() {
    return static_cast<int>(GetCurrentProcessId());
}

}  // namespace bench
