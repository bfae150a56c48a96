// The pager of show's output: chosen by the facts, started and waited for through os/.
#include "reader/pager.h"

#include <cstdio>

#include "reader/entries.h"

namespace tarvo {

namespace {

// Takes spaces, tabs and newlines off both ends and keeps those inside: " less -R\n" gives "less
// -R". Text of nothing else gives an empty string, which ChoosePager takes as no pager.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

}  // namespace

// Decides from the facts alone: it reads no environment and starts nothing, so the same facts give
// the same choice.
PagerChoice ChoosePager(const PagerFacts& facts) {
    PagerChoice choice;
    if (!facts.outputIsTerminal || facts.noPager || facts.follow) {
        return choice;  // what the environment holds for a pager does not matter
    }
    // Copied before the choice is made, so that the messages are told even where the pager turns
    // out to be none.
    choice.told = facts.told;
    // Rights that are not the caller's: set-user-ID (the environment is the caller's and trusted
    // in nothing, TARVO_PAGERSECURE neither), or the superuser's through sudo or pkexec (their
    // environment passed the administrator's rules: TARVO_PAGERSECURE=0 is heard).
    const bool setId = facts.ids.real != facts.ids.effective;
    const bool elevated =
        facts.ids.effective == 0 && ((facts.sudoUid && !facts.sudoUid->empty()) ||
                                     (facts.pkexecUid && !facts.pkexecUid->empty()));
    int asked = -1;  // TARVO_PAGERSECURE: 1, 0, or -1 not set
    if (facts.pagerSecure) {
        asked = YesOrNo(*facts.pagerSecure);
        if (asked < 0) {
            choice.told.push_back("TARVO_PAGERSECURE is neither yes nor no (\"" +
                                  *facts.pagerSecure + "\"): the pager runs in secure mode");
            asked = 1;
        }
    }
    // Set-user-ID rights win over any answer. Otherwise an answer wins over elevated: under sudo,
    // 0 gives asked == 0 and no secure mode, while no variable at all leaves asked at -1 and
    // elevated decides.
    choice.secure = setId || asked == 1 || (asked < 0 && elevated);
    choice.page = true;
    // Only a missing variable gets the default; one that is set, even to nothing, is left to the
    // pager as it stands.
    if (!facts.less) {
        choice.start.set.emplace_back("LESS", "FRXMK");
    }
    if (!facts.lv) {
        choice.start.set.emplace_back("LV", "-c");
    }
    // Returns before TARVO_PAGER and PAGER are looked at, so neither can name the command here,
    // nor turn paging off with "cat". LESSOPEN and LESSCLOSE name commands that less would run
    // itself, hence they are taken out.
    if (choice.secure) {
        choice.start.command = kSecurePager;
        choice.start.direct = true;
        choice.start.set.emplace_back("LESSSECURE", "1");
        choice.start.unset = {"LESSOPEN", "LESSCLOSE"};
        return choice;
    }
    // Being set is what counts, not being filled: an empty TARVO_PAGER hides PAGER=more and gives
    // no pager.
    const std::optional<std::string>& named = facts.tarvoPager ? facts.tarvoPager : facts.pager;
    const std::string pager = named ? Trimmed(*named) : std::string("less");
    if (pager.empty() || pager == "cat") {
        choice.page = false;
        // Drops the LESS and LV settings gathered above, as nothing will be started.
        choice.start = OsPagerStart{};
        return choice;
    }
    choice.start.command = pager;
    return choice;
}

PagerFacts PagerFactsOfThisProcess(bool noPager, bool follow) {
    PagerFacts facts;
    facts.outputIsTerminal = OsStandardOutputIsTerminal();
    facts.noPager = noPager;
    facts.follow = follow;
    facts.ids = OsProcessUserIds();
    const struct {
        const char* name;
        std::optional<std::string>* value;
    } variables[] = {
        {"TARVO_PAGER", &facts.tarvoPager},
        {"PAGER", &facts.pager},
        {"LESS", &facts.less},
        {"LV", &facts.lv},
        {"SUDO_UID", &facts.sudoUid},
        {"PKEXEC_UID", &facts.pkexecUid},
        {"TARVO_PAGERSECURE", &facts.pagerSecure},
    };
    std::vector<char> buffer(kPagerVariableLimit + 1);
    for (const auto& variable : variables) {
        const int length = OsGetEnv(variable.name, buffer.data(), buffer.size());
        // A variable that is not there leaves its fact without a value; one of length 0 gets an
        // empty string, which ChoosePager treats differently.
        if (length < 0) {
            continue;
        }
        // Checked before the buffer is read, so that the string built below never reaches past the
        // buffer's end.
        if (static_cast<size_t>(length) > kPagerVariableLimit) {
            facts.told.push_back(std::string(variable.name) + " is longer than " +
                                 std::to_string(kPagerVariableLimit) + " bytes (" +
                                 std::to_string(length) + "): not used");
            // These three must not pass for unset, which would let a default or the next variable
            // decide. LESS and LV stay unset and get their defaults.
            if (variable.value == &facts.pagerSecure) {
                *variable.value = std::string("(too long)");  // neither: secure mode
            } else if (variable.value == &facts.tarvoPager || variable.value == &facts.pager) {
                *variable.value = std::string();  // no pager
            }
            continue;
        }
        *variable.value = std::string(buffer.data(), static_cast<size_t>(length));
    }
    return facts;
}

PagedOutput::PagedOutput(const char* command, bool noPager, bool follow) {
    if (!OsHasPager()) {
        return;  // the output goes straight to the console
    }
    const PagerChoice choice = ChoosePager(PagerFactsOfThisProcess(noPager, follow));
    for (const std::string& text : choice.told) {
        std::fprintf(stderr, "tarvo-eventlog: %s: %s\n", command, text.c_str());
    }
    if (!choice.page) {
        return;
    }
    // A pager that does not start is told on stderr and is no failure of the command, which goes
    // on.
    if (const uint32_t error = OsStartPager(choice.start, &pager_); error != 0) {
        std::fprintf(stderr, "tarvo-eventlog: %s: cannot start the pager \"%s\": %s\n", command,
                     choice.start.command.c_str(), SystemMessage(error).c_str());
    }
}

PagedOutput::~PagedOutput() {
    End();
}

// The stream's error flag stays set once a write has failed; as stdout is buffered, that can be
// some output after the pager quit.
bool PagedOutput::Gone() const {
    return Paging() && std::ferror(stdout) != 0;
}

// Does nothing where no pager runs, so ended_ tells that one was really waited for.
void PagedOutput::End() {
    if (pager_.running) {
        OsWaitPager(&pager_);
        ended_ = true;
    }
}

}  // namespace tarvo
