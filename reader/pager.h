// Whether show's output goes through a pager, and which: the facts the choice is made by (the
// terminal, the options, the user's ids and the environment), the choice, and standard output
// handed to the pager chosen for as long as an object lives.
//
// As journalctl pages: only to a terminal, never with --no-pager or --follow; $TARVO_PAGER, else
// $PAGER, else less, run through the shell, with LESS=FRXMK and LV=-c where they are not set; an
// empty pager or "cat" is none. Secure: a process with rights that are not its caller's runs
// only less, by its path and without a shell, with LESSSECURE=1 and without the preprocessors
// that LESSOPEN and LESSCLOSE name (docs/SECURITY.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/process_io.h"

namespace tarvo {

// The pager that secure mode runs.
inline constexpr char kSecurePager[] = "/usr/bin/less";
// The longest value of a pager's variable that is read; a longer one is not used, and told.
inline constexpr size_t kPagerVariableLimit = 4096;

struct PagerFacts {
    bool outputIsTerminal = false;
    bool noPager = false;  // --no-pager
    bool follow = false;   // --follow
    OsUserIds ids;
    // The environment's values; none when not set.
    std::optional<std::string> tarvoPager, pager, less, lv, sudoUid, pkexecUid, pagerSecure;
    std::vector<std::string> told;  // what reading the environment found to tell
};

struct PagerChoice {
    bool page = false;
    bool secure = false;
    OsPagerStart start;
    std::vector<std::string> told;  // to tell on standard error, each one line
};

// The choice that the facts make.
PagerChoice ChoosePager(const PagerFacts& facts);

// The facts of this process: its standard output, its ids and its environment (each value read
// up to kPagerVariableLimit bytes).
PagerFacts PagerFactsOfThisProcess(bool noPager, bool follow);

// Standard output through the pager that this process's facts choose, from the object's making
// to End (or its end). A pager that cannot be started is told with the system's error, and the
// output goes straight to standard output.
class PagedOutput {
  public:
    PagedOutput(const char* command, bool noPager, bool follow);
    ~PagedOutput();
    PagedOutput(const PagedOutput&) = delete;
    PagedOutput& operator=(const PagedOutput&) = delete;

    // The pager quit before the end (its reader typed q): a write to it failed. Nothing more
    // need be written; the command ends quietly with its status.
    bool Gone() const;
    // Whether a pager took the output.
    bool Paging() const { return pager_.running || ended_; }
    // Waits for the pager to read the end.
    void End();

  private:
    OsPager pager_;
    bool ended_ = false;
};

}  // namespace tarvo
