#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <string>

#include "tests/support/mutex_access.h"

namespace testutil {

namespace {

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) {
        return "?";
    }
    std::string result(text);
    LocalFree(text);
    return result;
}

std::string Error(DWORD code) {
    return "error " + std::to_string(code);
}

// The access list of the object behind the handle, in the form DescribeMutexAccess gives.
std::string DescribeAccess(HANDLE object, SE_OBJECT_TYPE type) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD status = GetSecurityInfo(object, type, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                   nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        return Error(status);
    }
    std::string text;
    // A missing list grants everyone full access, while a list with no entries grants nothing; the
    // second comes out as plain "dacl".
    if (dacl == nullptr) {
        text = "null-dacl";
    } else {
        text = "dacl";
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (!GetAce(dacl, i, &ace)) {
                text += " unreadable";
                continue;
            }
            auto* header = static_cast<ACE_HEADER*>(ace);
            // Allowed and denied entries share their layout: header, mask, SID.
            auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            char mask[16];
            std::snprintf(mask, sizeof mask, "0x%lx", static_cast<unsigned long>(entry->Mask));
            text += " ";
            // An allowing entry reads S-1-1-0=0x120089; a denying one, type 1, reads
            // type=1:S-1-1-0=0x120089.
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
                text += "type=" + std::to_string(header->AceType) + ":";
            }
            text += SidText(&entry->SidStart) + "=" + mask;
        }
    }
    // dacl points into this block, so it is freed only once the text is built.
    LocalFree(descriptor);
    return text;
}

// The access list of a kernel object opened for it (null: the open's error), closed after.
std::string DescribeKernelObject(HANDLE object) {
    if (object == nullptr) {
        return Error(GetLastError());
    }
    std::string text = DescribeAccess(object, SE_KERNEL_OBJECT);
    CloseHandle(object);
    return text;
}

}  // namespace

std::string DescribeMutexAccess(const char* name) {
    // The creating account may read the access list; that right is part of what is tested.
    return DescribeKernelObject(OpenMutexA(READ_CONTROL, FALSE, name));
}

std::string DescribeSharedWordAccess(const char* name) {
    return DescribeKernelObject(OpenFileMappingA(READ_CONTROL, FALSE, name));
}

std::string DescribeFileAccess(const char* path) {
    // Backup semantics let CreateFileA open a directory as well as a file.
    HANDLE file = CreateFileA(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Error(GetLastError());
    }
    std::string text = DescribeAccess(file, SE_FILE_OBJECT);
    CloseHandle(file);
    return text;
}

std::string CurrentAccount() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return "?";
    }
    // TOKEN_USER holds only a pointer to the SID; the system writes the SID itself into the same
    // buffer, hence the room for the longest one.
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD needed = 0;
    std::string result = "?";
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed)) {
        result = SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    }
    CloseHandle(token);
    return result;
}

void RemoveMutexLeftovers(const char*) {}

bool PlantAtLockFile(const char*, const std::string&) {
    return false;
}

std::string DescribeLockPath(const char*, const char*) {
    return "unavailable";
}

unsigned SetFileCreationMask(unsigned) {
    return 0;
}

bool FileSystemKeepsAccessLists(const char* directory) {
    // Everyone may read, and nothing is inherited: what the file system gives back for a file
    // made so tells whether it kept the list.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FR;;;WD)", SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const std::string path = std::string(directory) + "\\acl-probe";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // The handle shares nothing, so DeleteFileA below would fail while it is open.
    CloseHandle(file);
    // The list must come back exactly: WD is S-1-1-0 and FR on a file is 0x120089. An added entry,
    // another mask or "null-dacl" means that it was not kept.
    const bool kept = DescribeFileAccess(path.c_str()) == "dacl S-1-1-0=0x120089";
    DeleteFileA(path.c_str());
    return kept;
}

}  // namespace testutil
