// Whether terminal services are enabled: the site key TERMINAL_SERVICES first, else the
// system's own answer. A machine counts as a terminal server when terminal services are
// installed and it is not limited to the single remote-desktop session of a workstation.
#include "os/win32/windows_lean.h"

#include <atomic>

#include "services/native.h"

namespace tarvo {

namespace {

bool HasSuite(WORD suite) {
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    info.wSuiteMask = suite;
    DWORDLONG condition = VerSetConditionMask(0, VER_SUITENAME, VER_AND);
    return VerifyVersionInfoA(&info, VER_SUITENAME, condition) != FALSE;
}

// The system's answer, asked once: the suites a system runs are fixed while it runs.
struct TerminalState {
    std::atomic<int> systemAnswer{-1};  // -1 until asked
};
constinit TerminalState terminalState;

}  // namespace

int NativeIsTerminalServer() {
    int forced = TerminalServicesOverride();
    if (forced >= 0) {
        return forced;
    }
    int answer = terminalState.systemAnswer.load(std::memory_order_acquire);
    if (answer < 0) {
        // Threads that ask at once each get the same answer: none waits for another.
        answer = (HasSuite(VER_SUITE_TERMINAL) && !HasSuite(VER_SUITE_SINGLEUSERTS)) ? 1 : 0;
        terminalState.systemAnswer.store(answer, std::memory_order_release);
    }
    return answer;
}

}  // namespace tarvo
