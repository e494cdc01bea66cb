// The display names of the viewer's link kinds, as its string table holds them (IDS_LINK_KIND_BASE
// + kind): the one place the names are read, for the connection list, the definition dialog,
// the connect messages and the scenario dialog. GUI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "viewer/res/resource_ids.h"

namespace orv::app {

// The name of link kind `kind` (0 to 7); empty for a kind the table does not name.
inline std::wstring link_kind_name(HINSTANCE instance, uint32_t kind) {
    wchar_t name[64] = L"";
    LoadStringW(instance, UINT(IDS_LINK_KIND_BASE + kind), name, 64);
    return name;
}

} // namespace orv::app
