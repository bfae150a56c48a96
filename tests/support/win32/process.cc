/*
 * Starts helper programs and follows them to their end through the process handle that StartHelper
 * stores in Child.id. The handle stays open while Child.running is true, and WaitChild is the one
 * place that closes it, so a started child has to be waited for or killed once. The waits for a
 * peak and for a kill both finish through WaitChild. The calls that need a fork or a thread's
 * cancellation answer -1 or false, which their callers take as unavailable.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include "tests/support/test_util.h"

namespace testutil {

namespace {

// Quotes one argument for the Windows command line.
std::string Quote(const std::string& argument) {
    // The text say "hi" becomes "say \"hi\"". An empty argument becomes a pair of quotes and so
    // still counts as an argument.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// A file that the started program inherits as one of its standard handles.
HANDLE OpenInheritable(const std::string& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable; without it the child could not use the handle it is
    // given.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ, &inheritable, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Child StartHelper(const char* program, const std::vector<std::string>& arguments,
                  const std::string& outputPath, const std::string& inputPath) {
    std::string path = HelperPath(program);
    std::string commandLine = Quote(path);
    for (const std::string& argument : arguments) {
        commandLine += ' ';
        commandLine += Quote(argument);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const HANDLE output = outputPath.empty()
                              ? INVALID_HANDLE_VALUE
                              : OpenInheritable(outputPath, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE input = inputPath.empty()
                             ? INVALID_HANDLE_VALUE
                             : OpenInheritable(inputPath, GENERIC_READ, OPEN_EXISTING);
    // With STARTF_USESTDHANDLES all three handles come from startup, so the ones without a file
    // are filled with this process's own.
    if (output != INVALID_HANDLE_VALUE || input != INVALID_HANDLE_VALUE) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input != INVALID_HANDLE_VALUE ? input : GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput =
            output != INVALID_HANDLE_VALUE ? output : GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError =
            output != INVALID_HANDLE_VALUE ? output : GetStdHandle(STD_ERROR_HANDLE);
    }
    Child child;
    // Handles are inherited only when a file was opened for the child. A failed start leaves
    // child.running false.
    if (CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr,
                       output != INVALID_HANDLE_VALUE || input != INVALID_HANDLE_VALUE, 0, nullptr,
                       nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        child.id = reinterpret_cast<intptr_t>(info.hProcess);
        child.running = true;
    }
    // The child has its own copies by now; these would keep the files open here.
    if (output != INVALID_HANDLE_VALUE) {
        CloseHandle(output);
    }
    if (input != INVALID_HANDLE_VALUE) {
        CloseHandle(input);
    }
    return child;
}

int WaitChild(Child& child) {
    if (!child.running) {
        return -1;
    }
    HANDLE process = reinterpret_cast<HANDLE>(child.id);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    // After this the id is stale, so running is cleared and a second wait gives -1.
    CloseHandle(process);
    child.running = false;
    return static_cast<int>(code);
}

bool ChildEnded(const Child& child) {
    return !child.running ||
           WaitForSingleObject(reinterpret_cast<HANDLE>(child.id), 0) == WAIT_OBJECT_0;
}

int WaitChildPeak(Child& child, uint64_t* peakBytes) {
    *peakBytes = 0;
    if (!child.running) {
        return -1;
    }
    HANDLE process = reinterpret_cast<HANDLE>(child.id);
    WaitForSingleObject(process, INFINITE);
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // The counters need the open handle, so they are read before WaitChild closes it.
    if (K32GetProcessMemoryInfo(process, &counters, sizeof counters)) {
        *peakBytes = counters.PeakWorkingSetSize;
    }
    return WaitChild(child);
}

void KillChild(Child& child) {
    if (child.running) {
        TerminateProcess(reinterpret_cast<HANDLE>(child.id), 137);
        // TerminateProcess does not wait for the end; WaitChild does.
        WaitChild(child);
    }
}

int RunForked(int (* /*body*/)()) {
    return -1;
}

int RunForkedWithin(int (* /*body*/)(), unsigned /*seconds*/) {
    return -1;
}

bool RunAndCancelThread(void (* /*body*/)(), int /*afterMs*/) {
    return false;  // Windows has no cancellation that unwinds a thread's stack
}

}  // namespace testutil
