// Owner-only files by their access list (DACL), and the prompt through the console's input mode.
#include "web/private_file.h"

#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <iostream>
#include <vector>

#include "win/handle.h"

namespace orv::web {

namespace {

struct LocalTraits {
    using value_type = HLOCAL;
    static HLOCAL empty() noexcept { return nullptr; }
    static bool valid(HLOCAL h) noexcept { return h != nullptr; }
    static void close(HLOCAL h) noexcept { ::LocalFree(h); }
};
using Local = win::Unique<LocalTraits>;

// The user this process runs as, copied out of its token.
std::vector<uint8_t> current_user() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    win::Handle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<uint8_t> info(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, info.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    std::vector<uint8_t> out(::GetLengthSid(sid));
    if (!::CopySid(DWORD(out.size()), out.data(), sid)) return {};
    return out;
}

// An access list of one entry: everything for the current user, nothing inherited from the
// folder. Null when the user or the list cannot be had.
Local owner_only_acl() {
    std::vector<uint8_t> user = current_user();
    if (user.empty()) return Local();
    EXPLICIT_ACCESS_A entry{};
    entry.grfAccessPermissions = FILE_ALL_ACCESS;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
    entry.Trustee.ptstrName = reinterpret_cast<LPSTR>(user.data());
    PACL acl = nullptr;
    if (::SetEntriesInAclA(1, &entry, nullptr, &acl) != ERROR_SUCCESS) return Local();
    return Local(acl);
}

std::string sid_text(PSID sid) {
    char* text = nullptr;
    if (!::ConvertSidToStringSidA(sid, &text)) return "an unknown account";
    Local held(text);
    return text;
}

bool may_hold_anything(PSID sid, PSID owner) {
    return ::EqualSid(sid, owner) || ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

} // namespace

std::FILE* open_private(const std::string& path, const char* mode) {
    const bool append = mode[0] == 'a';
    Local acl = owner_only_acl();
    if (!acl) return nullptr;
    const PACL list = static_cast<PACL>(acl.get());
    // A new file gets the list as it is created; one that existed is given it after opening when
    // others may read it (Wine keeps a list only from the creation, and turns one given later
    // into wider permission bits: a file already private is left as it is).
    SECURITY_DESCRIPTOR sd{};
    if (!::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&sd, TRUE, list, FALSE) ||
        !::SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &sd, FALSE};
    win::Handle file(::CreateFileA(
        path.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, FILE_SHARE_READ, &attributes,
        append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return nullptr;
    std::string why;
    if (::GetLastError() == ERROR_ALREADY_EXISTS && !owner_only(path, why) &&
        ::SetSecurityInfo(file.get(), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, list, nullptr) != ERROR_SUCCESS)
        return nullptr;
    const int fd = ::_open_osfhandle(intptr_t(file.get()), append ? _O_APPEND : 0);
    if (fd < 0) return nullptr;
    file.release(); // the descriptor owns it now
    std::FILE* f = ::_fdopen(fd, append ? "ab" : "wb");
    if (!f) ::_close(fd);
    return f;
}

bool owner_only(const std::string& path, std::string& why) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
        why = "no file " + path + ", or its access list cannot be read";
        return false;
    }
    Local held(sd);
    if (!dacl || !owner) {
        why = path + " has no access list: anyone may read it";
        return false;
    }
    constexpr DWORD kReads = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) continue;
        if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (!(allowed->Mask & kReads)) continue;
        const PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
        if (!may_hold_anything(sid, owner)) {
            why = path + " may be read by others: its access list lets " + sid_text(sid) +
                  " read it, and its owner is " + sid_text(owner);
            return false;
        }
    }
    return true;
}

std::string ask_hidden(const char* prompt) {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD old = 0;
    const bool console = ::GetConsoleMode(in, &old) != 0;
    if (console) {
        std::cerr << prompt << std::flush;
        ::SetConsoleMode(in, old & ~DWORD(ENABLE_ECHO_INPUT));
    }
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (console) {
        ::SetConsoleMode(in, old);
        std::cerr << "\n";
    }
    return line;
}

} // namespace orv::web
