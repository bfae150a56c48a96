// Access lists for the machine-wide kernel objects of this library.
#include "os/win32/security.h"

namespace tarvo {

namespace {

// A SID in a buffer of the largest size a SID can have.
struct SidBuffer {
    alignas(DWORD) unsigned char bytes[SECURITY_MAX_SID_SIZE];
    PSID sid() { return bytes; }
};

bool WellKnownSid(WELL_KNOWN_SID_TYPE type, SidBuffer* out) {
    DWORD size = sizeof out->bytes;
    return CreateWellKnownSid(type, nullptr, out->sid(), &size) != FALSE;
}

// The user of the token that creates the objects: the thread's when it impersonates, else
// the process's.
bool CurrentUserSid(SidBuffer* out) {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD needed = 0;
    bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed) != FALSE;
    CloseHandle(token);
    if (!ok) {
        return false;
    }
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    return IsValidSid(user) && CopySid(sizeof out->bytes, out->sid(), user) != FALSE;
}

}  // namespace

bool BuildObjectSecurity(ObjectSecurity* security, DWORD everyoneRights, DWORD fullRights) {
    if (security == nullptr) {
        return false;
    }
    SidBuffer world;
    SidBuffer system;
    SidBuffer administrators;
    SidBuffer user;
    if (!WellKnownSid(WinWorldSid, &world) || !WellKnownSid(WinLocalSystemSid, &system) ||
        !WellKnownSid(WinBuiltinAdministratorsSid, &administrators) || !CurrentUserSid(&user)) {
        return false;
    }

    auto* acl = reinterpret_cast<PACL>(security->acl);
    if (!InitializeAcl(acl, sizeof security->acl, ACL_REVISION)) {
        return false;
    }
    if (!AddAccessAllowedAce(acl, ACL_REVISION, everyoneRights, world.sid())) {
        return false;
    }
    PSID managers[] = {system.sid(), administrators.sid(), user.sid()};
    for (size_t i = 0; i < 3; ++i) {
        // A service that runs as LocalSystem is the system already: one entry each.
        bool repeated = false;
        for (size_t j = 0; j < i; ++j) {
            repeated = repeated || EqualSid(managers[i], managers[j]);
        }
        if (!repeated && !AddAccessAllowedAce(acl, ACL_REVISION, fullRights, managers[i])) {
            return false;
        }
    }

    if (!InitializeSecurityDescriptor(&security->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&security->descriptor, TRUE, acl, FALSE) ||
        // The list is the whole of it: a file takes no entries from its directory.
        !SetSecurityDescriptorControl(&security->descriptor, SE_DACL_PROTECTED,
                                      SE_DACL_PROTECTED)) {
        return false;
    }
    security->attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
    security->attributes.lpSecurityDescriptor = &security->descriptor;
    security->attributes.bInheritHandle = FALSE;
    return true;
}

}  // namespace tarvo
