// The two rules by which a pattern matches a name: a search's, where only "*" is a wildcard, and
// a selection's glob, where "?" and "[...]" are wildcards too; both letter case aside.
#include <gtest/gtest.h>

#include "os/os.h"

using namespace tarvo;

namespace {

TEST(NameMatch, GlobsAndTheSearchsStarOnly) {
    const struct {
        const char* pattern;
        const char* name;
        bool glob;    // OsGlobMatches
        bool search;  // OsNameMatches
    } cases[] = {
        {"PUMPCTL.EXE", "pumpctl.exe", true, true},
        {"pump*", "PUMPCTL.EXE", true, true},
        {"*.exe", "PUMPCTL.EXE", true, true},
        {"*ctl*", "PUMPCTL.EXE", true, true},
        {"*", "", true, true},
        {"", "x", false, false},
        {"p*l.e*e", "PUMPCTL.EXE", true, true},
        {"*a*a*a", "aaaa", true, true},
        {"*a*b", "aaaa", false, false},
        // "?" and "[...]" are wildcards of the glob; the search takes them as characters.
        {"p?mpctl.exe", "PUMPCTL.EXE", true, false},
        {"p?mpctl.exe", "p?mpctl.exe", true, true},
        {"??", "A", false, false},
        {"[pv]*", "VALVES.EXE", true, false},
        {"[pv]*", "TANKS.EXE", false, false},
        {"[pv]*", "[pv]x", false, true},
        {"node[0-9]", "NODE7", true, false},
        {"NODE[a-c]", "nodeB", true, false},
        {"node[A-C]", "NODEb", true, false},
        {"node[0-9]", "NODEX", false, false},
        {"node[!0-9]", "NODEX", true, false},
        {"node[^0-9]", "NODE7", false, false},
        {"[]x]y", "]y", true, false},  // "]" first is one of the set
        {"[!]x]y", "ay", true, false},
        {"[-a]", "-", true, false},  // "-" first or last stands for itself
        {"[a-]", "-", true, false},
        {"node[7", "NODE[7", true, true},  // a set that is not closed: "[" for itself
        {"*[0-9]?", "node71", true, false},
        {"*[0-9]?", "node7", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(c.glob, OsGlobMatches(c.pattern, c.name));
        EXPECT_EQ(c.search ? 1 : 0, OsNameMatches(c.pattern, c.name));
    }
}

}  // namespace
