// What the discovery and proxy flows share: the found-devices list.
#include "viewer/shell/flow_dialogs_win.h"

#include <commctrl.h>

#include "viewer/res/resource_ids.h"
#include "win/list_view.h"
#include "win/text.h"

namespace orv::shell {

void set_found_columns(HWND list, const wchar_t* second, int first_width, int second_width) {
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    orv::win::add_column(list, 0, L"Device Name", first_width);
    orv::win::add_column(list, 1, second, second_width);
}

void add_found_row(HWND list, const std::wstring& text, LPARAM data, const std::wstring& second) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<wchar_t*>(text.c_str());
    item.lParam = data;
    const int row = ListView_InsertItem(list, &item);
    if (row >= 0) ListView_SetItemText(list, row, 1, const_cast<wchar_t*>(second.c_str()));
}

std::vector<int> chosen_rows(HWND list, bool only_row) {
    std::vector<int> rows;
    for (int r = ListView_GetNextItem(list, -1, LVNI_SELECTED); r >= 0;
         r = ListView_GetNextItem(list, r, LVNI_SELECTED))
        rows.push_back(r);
    if (rows.empty() && only_row && ListView_GetItemCount(list) == 1) rows.push_back(0);
    return rows;
}

} // namespace orv::shell
