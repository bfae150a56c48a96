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

}  // namespace

std::string DescribeMutexAccess(const char* name) {
    // The creating account may read the access list; that right is part of what is tested.
    HANDLE mutex = OpenMutexA(READ_CONTROL, FALSE, name);
    if (mutex == nullptr) {
        return Error(GetLastError());
    }
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD status = GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, &dacl, nullptr, &descriptor);
    CloseHandle(mutex);
    if (status != ERROR_SUCCESS) {
        return Error(status);
    }
    std::string text;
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
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
                text += "type=" + std::to_string(header->AceType) + ":";
            }
            text += SidText(&entry->SidStart) + "=" + mask;
        }
    }
    LocalFree(descriptor);
    return text;
}

std::string CurrentAccount() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return "?";
    }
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

}  // namespace testutil
