// A systemd journal for tests that report to it and read their entries back.
#pragma once

#include <string>

namespace testutil {

// Holds the machine's journal for the life of the object: tests of every build on the machine
// take turns through a lock file, so that none stops a journal another is reading. When no
// journal is running, one is started (systemd-journald, as root) and stopped again at the end.
// ready() is false where there is neither a running journal nor a way to start one (always
// on Windows); reason() then says why.
class JournalSession {
  public:
    JournalSession();
    ~JournalSession();
    JournalSession(const JournalSession&) = delete;
    JournalSession& operator=(const JournalSession&) = delete;

    bool ready() const { return ready_; }
    // True when this session started the journal itself.
    bool started() const { return daemon_ != 0; }
    const std::string& reason() const { return reason_; }

  private:
    bool ready_ = false;
    std::string reason_;
    int lock_ = -1;
    long daemon_ = 0;
};

// The id of this process, as the journal records it in _PID.
long CurrentProcessId();

}  // namespace testutil
