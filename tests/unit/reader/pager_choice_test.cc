// Whether show pages, through which pager and in which mode: the choice that the terminal, the
// options, the user's ids and the environment make.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "reader/pager.h"

using namespace tarvo;

namespace {

// Gives ChoosePager a table of made-up runs and compares the choice it returns. Facts builds the
// input from an id pair and a few words, so that a case does not depend on the terminal or the
// environment the test runs in. The choice is read through page, secure, told and start, where
// SetOf looks up a variable to be set for the pager. Cases that do not page are checked for that
// alone.
std::string SetOf(const PagerChoice& choice, const char* name) {
    for (const auto& [n, value] : choice.start.set) {
        if (n == name) {
            return value;
        }
    }
    return "(not set)";
}

// The facts of a terminal's run by the ids given, with the environment's NAME=VALUE and the
// words --no-pager, --follow and "no terminal".
PagerFacts Facts(OsUserIds ids, const std::vector<std::string>& given) {
    // The variables' fields are optionals and stay empty unless the case names them. That keeps an
    // absent LESS apart from "LESS=", which is present and empty and leads to another choice.
    PagerFacts f;
    f.outputIsTerminal = true;
    f.ids = ids;
    for (const std::string& g : given) {
        // A word without "=" gives npos: name is then the whole word, and equals + 1 wraps to 0,
        // so value is the whole word too. No variable below has such a name, so nothing is stored.
        const size_t equals = g.find('=');
        const std::string name = g.substr(0, equals), value = g.substr(equals + 1);
        f.noPager = f.noPager || g == "--no-pager";
        f.follow = f.follow || g == "--follow";
        f.outputIsTerminal = f.outputIsTerminal && g != "no terminal";
        // Pointers to the fields, so that a match writes into f itself. The first pair fixes the
        // element type of the list, and the bare braces after it convert to that type.
        for (const auto& [variable, field] : {std::pair{"TARVO_PAGER", &f.tarvoPager},
                                              {"PAGER", &f.pager},
                                              {"LESS", &f.less},
                                              {"LV", &f.lv},
                                              {"SUDO_UID", &f.sudoUid},
                                              {"PKEXEC_UID", &f.pkexecUid},
                                              {"TARVO_PAGERSECURE", &f.pagerSecure}}) {
            if (name == variable) {
                *field = value;
            }
        }
    }
    return f;
}

TEST(PagerChoice, JournalctlsRulesAndSecureModeForRightsNotTheCallers) {
    // Two ids that differ lead to secure mode, with a 0 among them or not. Equal ids need
    // SUDO_UID, PKEXEC_UID or TARVO_PAGERSECURE for it, so kRoot alone stays out of it.
    constexpr OsUserIds kUser{1000, 1000}, kRoot{0, 0}, kSetUid{1000, 0}, kSetId{1000, 1001};
    const struct {
        const char* what;
        PagerFacts facts;
        bool page, secure;
        const char* command;  // when paged
        // "(not set)" where the user has a LESS, even an empty one, which is then left as it is.
        const char* less;     // the LESS given to the pager
    } cases[] = {
        {"not a terminal", Facts(kUser, {"no terminal"}), false, false, "", ""},
        {"--no-pager", Facts(kUser, {"--no-pager"}), false, false, "", ""},
        {"--follow", Facts(kUser, {"--follow"}), false, false, "", ""},
        {"nothing set: less", Facts(kUser, {}), true, false, "less", "FRXMK"},
        {"LESS kept", Facts(kUser, {"LESS=S", "LV=-a"}), true, false, "less", "(not set)"},
        {"an empty LESS kept", Facts(kUser, {"LESS="}), true, false, "less", "(not set)"},
        {"PAGER", Facts(kUser, {"PAGER=more -s"}), true, false, "more -s", "FRXMK"},
        {"TARVO_PAGER before PAGER", Facts(kUser, {"TARVO_PAGER= most ", "PAGER=more"}), true,
         false, "most", "FRXMK"},
        {"an empty TARVO_PAGER is none", Facts(kUser, {"TARVO_PAGER=", "PAGER=more"}), false, false,
         "", ""},
        {"cat is none", Facts(kUser, {"PAGER= cat"}), false, false, "", ""},
        {"root logged in: no secure mode", Facts(kRoot, {"TARVO_PAGER=most"}), true, false, "most",
         "FRXMK"},
        {"sudo: only less", Facts(kRoot, {"TARVO_PAGER=most", "SUDO_UID=1000"}), true, true,
         kSecurePager, "FRXMK"},
        {"pkexec: only less", Facts(kRoot, {"PAGER=most", "PKEXEC_UID=1000"}), true, true,
         kSecurePager, "FRXMK"},
        {"sudo with TARVO_PAGERSECURE=0",
         Facts(kRoot, {"TARVO_PAGER=most", "SUDO_UID=1000", "TARVO_PAGERSECURE=0"}), true, false,
         "most", "FRXMK"},
        {"an empty SUDO_UID is no sudo", Facts(kRoot, {"PAGER=most", "SUDO_UID="}), true, false,
         "most", "FRXMK"},
        {"set-user-ID: only less", Facts(kSetUid, {"TARVO_PAGER=sh -c evil"}), true, true,
         kSecurePager, "FRXMK"},
        {"set-ID hears no TARVO_PAGERSECURE=0",
         Facts(kSetId, {"PAGER=evil", "TARVO_PAGERSECURE=no", "LESS=S"}), true, true, kSecurePager,
         "(not set)"},
        {"TARVO_PAGERSECURE=yes asked", Facts(kUser, {"PAGER=most", "TARVO_PAGERSECURE=yes"}), true,
         true, kSecurePager, "FRXMK"},
        {"TARVO_PAGERSECURE of no meaning: secure",
         Facts(kUser, {"PAGER=most", "TARVO_PAGERSECURE=maybe"}), true, true, kSecurePager,
         "FRXMK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PagerChoice choice = ChoosePager(c.facts);
        EXPECT_EQ(c.page, choice.page);
        if (!c.page) {
            continue;
        }
        EXPECT_EQ(c.secure, choice.secure);
        EXPECT_EQ(c.command, choice.start.command);
        EXPECT_EQ(c.less, SetOf(choice, "LESS"));
        // Secure: less by its path, with no shell between, LESSSECURE=1 and no preprocessor.
        EXPECT_EQ(c.secure, choice.start.direct);
        EXPECT_EQ(c.secure ? "1" : "(not set)", SetOf(choice, "LESSSECURE"));
        const auto& unset = choice.start.unset;
        EXPECT_EQ(c.secure, std::find(unset.begin(), unset.end(), "LESSOPEN") != unset.end());
        EXPECT_EQ(c.secure, std::find(unset.begin(), unset.end(), "LESSCLOSE") != unset.end());
        // As with LESS, the default is given just where the user has no LV of their own.
        EXPECT_EQ(c.facts.lv ? "(not set)" : "-c", SetOf(choice, "LV"));
        // One message for "maybe", which is neither a yes nor a no; yes, no, 0 and an absent
        // variable give none.
        EXPECT_EQ(c.facts.pagerSecure == std::optional<std::string>("maybe") ? 1u : 0u,
                  choice.told.size());
    }
}

}  // namespace
