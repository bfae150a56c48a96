// The code page of the process's multibyte text: the LC_CTYPE codeset of the environment, as
// a Windows code-page number. The locale of the process itself is never changed.
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>

#include <cstring>

#include "os/os.h"

namespace tarvo {

namespace {

constexpr int kSingleByteCodePage = 1252;

struct CodesetName {
    const char* name;  // upper case, without "-" and "_"
    int codePage;
};

constexpr CodesetName kCodesets[] = {
    {"UTF8", 65001}, {"SHIFTJIS", 932}, {"SJIS", 932},  {"CP932", 932},     {"WINDOWS31J", 932},
    {"GBK", 936},    {"GB2312", 936},   {"CP936", 936}, {"GB18030", 936},   {"EUCKR", 949},
    {"CP949", 949},  {"UHC", 949},      {"BIG5", 950},  {"BIG5HKSCS", 950}, {"CP950", 950},
};

// The code page of a codeset name, which may end at the first "@" (a locale's modifier).
int CodePageOfCodeset(const char* codeset) {
    char key[32];
    size_t length = 0;
    for (const char* c = codeset; *c != '\0' && *c != '@'; ++c) {
        if (*c == '-' || *c == '_') {
            continue;
        }
        if (length + 1 >= sizeof key) {
            return kSingleByteCodePage;  // longer than any known name
        }
        char upper = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
        key[length++] = upper;
    }
    key[length] = '\0';
    for (const CodesetName& known : kCodesets) {
        if (std::strcmp(known.name, key) == 0) {
            return known.codePage;
        }
    }
    return kSingleByteCodePage;
}

// The locale name that rules LC_CTYPE: LC_ALL, then LC_CTYPE, then LANG; null when none is set.
const char* CtypeLocaleName() {
    static constexpr const char* kVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* variable : kVariables) {
        const char* value = getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return nullptr;
}

}  // namespace

int OsActiveCodePage() {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale != static_cast<locale_t>(0)) {
        const char* codeset = nl_langinfo_l(CODESET, locale);
        int codePage = codeset != nullptr ? CodePageOfCodeset(codeset) : kSingleByteCodePage;
        freelocale(locale);
        return codePage;
    }
    // The locale is not installed: its name may still tell the codeset ("ja_JP.SJIS").
    const char* name = CtypeLocaleName();
    const char* dot = name != nullptr ? std::strchr(name, '.') : nullptr;
    return dot != nullptr ? CodePageOfCodeset(dot + 1) : kSingleByteCodePage;
}

}  // namespace tarvo
