// The shared word on Win32: a view of a named file mapping backed by the paging file.
//
// The mapping's access list is that of the machine-wide mutexes: every account may map it for
// reading and writing (and nothing more), the creating account, LocalSystem and the
// Administrators may manage it. CreateFileMappingA asks for every right when the mapping exists
// already, which that list refuses to all but its managers; such a process opens it with the
// rights of use alone. Outside session 0, making an object in "Global\" takes the privilege to
// make global objects: a process without it opens the mapping that a service made, or has none.
//
// The mapping's handle stays open beside the view until the close: under wine a name whose
// last handle is closed is gone, though views of the mapping remain, and the next process would
// make a word of its own.
#include "os/native.h"
#include "os/win32/security.h"

namespace tarvo {

namespace {

constexpr DWORD kUseRights = FILE_MAP_READ | FILE_MAP_WRITE;
// One page: the least that a mapping is made of.
constexpr DWORD kMappingSize = 4096;

}  // namespace

OsSharedWord OsOpenSharedWord(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return OsSharedWord{};
    }
    ObjectSecurity security;
    if (!BuildObjectSecurity(&security, kUseRights, SECTION_ALL_ACCESS)) {
        return OsSharedWord{};
    }
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &security.attributes, PAGE_READWRITE,
                                        0, kMappingSize, name);
    if (mapping == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
        mapping = OpenFileMappingA(kUseRights, FALSE, name);
    }
    if (mapping == nullptr) {
        return OsSharedWord{};  // missing and not made, refused, or the name is another object's
    }
    // A mapping that another made smaller than a word is refused by the map itself. A view
    // starts on a page: the word is aligned.
    void* view = MapViewOfFile(mapping, kUseRights, 0, 0, sizeof(uint64_t));
    if (view == nullptr) {
        CloseHandle(mapping);
        return OsSharedWord{};
    }
    return OsSharedWord{static_cast<uint64_t*>(view), mapping};
}

void OsCloseSharedWord(OsSharedWord word) {
    if (word.word != nullptr) {
        UnmapViewOfFile(word.word);
    }
    if (word.object != nullptr) {
        CloseHandle(static_cast<HANDLE>(word.object));
    }
}

}  // namespace tarvo
