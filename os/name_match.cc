// The rules by which a pattern matches a name, letter case aside: a search's ("*" for any run of
// characters) and a selection's glob ("*", "?" for any one character, "[...]" for one of a set).
#include "os/os.h"

namespace tarvo {

namespace {

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The end of the set that opens at pattern[at] ("["): the index of its closing "]", or npos when
// it is not closed (the "[" then stands for itself). A "]" first in the set, after a "!" or "^"
// that negates it, is one of its characters.
size_t SetEnd(std::string_view pattern, size_t at) {
    size_t i = at + 1;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        ++i;
    }
    if (i < pattern.size() && pattern[i] == ']') {
        ++i;
    }
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == ']') {
            return i;
        }
    }
    return std::string_view::npos;
}

// Whether the set pattern[open..close] holds c, letter case aside: its characters and ranges
// ("a-z"), or (negated) none of them.
bool SetHolds(std::string_view pattern, size_t open, size_t close, char c) {
    size_t i = open + 1;
    const bool negated = pattern[i] == '!' || pattern[i] == '^';
    if (negated) {
        ++i;
    }
    const char lower = Lower(c);
    bool held = false;
    for (; i < close; ++i) {
        const char from = pattern[i];
        if (i + 2 < close && pattern[i + 1] == '-') {
            const char to = pattern[i + 2];
            const auto in = [&](char x) { return from <= x && x <= to; };
            const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 32) : lower;
            held = held || in(lower) || in(upper);
            i += 2;
        } else {
            held = held || Lower(from) == lower;
        }
    }
    return held != negated;
}

// The one matcher of both rules: globs says whether "?" and "[...]" are wildcards too. The last
// "*" met is where a mismatch resumes, one character further each time: every other token
// matches exactly one character, so no earlier "*" need be tried again.
bool Matches(std::string_view pattern, std::string_view name, bool globs) {
    size_t p = 0, n = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
            continue;
        }
        size_t next = std::string_view::npos;  // past the token at p when it matches name[n]
        if (p < pattern.size()) {
            const char token = pattern[p];
            if (globs && token == '?') {
                next = p + 1;
            } else if (globs && token == '[' && SetEnd(pattern, p) != std::string_view::npos) {
                const size_t close = SetEnd(pattern, p);
                if (SetHolds(pattern, p, close, name[n])) {
                    next = close + 1;
                }
            } else if (Lower(token) == Lower(name[n])) {
                next = p + 1;
            }
        }
        if (next != std::string_view::npos) {
            p = next;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

int OsNameMatches(const char* pattern, const char* name) {
    return Matches(pattern, name, false) ? 1 : 0;
}

bool OsGlobMatches(std::string_view pattern, std::string_view name) {
    return Matches(pattern, name, true);
}

}  // namespace tarvo
