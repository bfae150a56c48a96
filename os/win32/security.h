// Access lists for the machine-wide objects of this library: kernel objects, and the event
// queue's file and its directory.
//
// Every account of the installation must be able to use the objects (take and release the
// log mutex, send to and read from the event queue), but only their creator, the system and
// the administrators may manage them. An object without an access list, or with a null one,
// would let any account change its rights or its owner and lock every other process out.
#pragma once

#include "os/win32/windows_lean.h"

namespace tarvo {

// A security descriptor with an explicit access list, and the attributes that carry it: not
// inheritable. The attributes point into the record, so it must stay where it was built.
struct ObjectSecurity {
    SECURITY_ATTRIBUTES attributes;
    SECURITY_DESCRIPTOR descriptor;
    // The access list: a header and at most four allowed entries of at most
    // SECURITY_MAX_SID_SIZE each.
    alignas(DWORD) unsigned char acl[sizeof(ACL) +
                                     4 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
};

// Builds a descriptor whose access list grants Everyone exactly everyoneRights, and
// fullRights to the account that runs the calling thread, to LocalSystem and to the
// Administrators group. The list is protected: a file or directory made with it inherits no
// entries from its parent. Pass object-specific rights, never generic ones. False when a step
// fails; the record is then unusable.
bool BuildObjectSecurity(ObjectSecurity* security, DWORD everyoneRights, DWORD fullRights);

}  // namespace tarvo
