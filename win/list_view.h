// Small helpers for report-style list views (the manager's lists, the explorer's panes, the
// device and process lists of the dialogs), so each column is made the same way everywhere.
//
// Thread use: the thread that owns the list view.
#pragma once

#include <windows.h>

#include <commctrl.h>

namespace orv::win {

// Inserts a left-aligned column `title` of `width` pixels at `index`, showing sub-item `index`.
inline void add_column(HWND list, int index, const wchar_t* title, int width) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    c.fmt = LVCFMT_LEFT;
    c.cx = width;
    c.pszText = const_cast<wchar_t*>(title);
    c.iSubItem = index;
    ListView_InsertColumn(list, index, &c);
}

} // namespace orv::win
