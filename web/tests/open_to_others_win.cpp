// Adds an entry that lets Everyone read the file to its access list.
#include "web/tests/open_to_others.h"

#include <windows.h>
#include <aclapi.h>

namespace orv::web {

bool open_to_others(const std::string& path) {
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // On success `old` points into the block `sd` owns, so only `sd` is freed, and not before
    // SetEntriesInAclA has read the old list.
    if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &old, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    char everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    bool ok = ::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size) != 0;
    EXPLICIT_ACCESS_A entry{};
    entry.grfAccessPermissions = GENERIC_READ;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID this field carries a pointer to the SID, not a name.
    entry.Trustee.ptstrName = everyone;
    PACL acl = nullptr;
    // Merges the new entry with the old list into a newly allocated one, so existing entries are
    // kept.
    ok = ok && ::SetEntriesInAclA(1, &entry, old, &acl) == ERROR_SUCCESS;
    ok = ok && ::SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                       nullptr) == ERROR_SUCCESS;
    // `acl` is still null if an earlier step failed.
    if (acl) ::LocalFree(acl);
    ::LocalFree(sd);
    return ok;
}

} // namespace orv::web
