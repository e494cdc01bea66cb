// Resource numbers of the connection manager, definition dialog and connection flows. Controls and strings of this area take
// numbers from 2000 to 2199 so the areas never collide; numbers the program stores or documents
// keep their own values.
#pragma once

// ---- discovery, proxy and password dialogs (2100 to 2199; the list, edit and check box keep
// the numbers the templates have always had) ----
#define IDD_USB_CONNECT "USBCONNECT"
#define IDD_LAN_CONNECT "LANCONNECT"
#define IDD_PROXY_CONNECT "PROXYCONNECT"
#define IDD_PASSWORD "PASSWORD"
#define IDC_FOUND_DEVICES 1020
#define IDC_PASSWORD_TEXT 1001
#define IDC_HIDE_PASSWORD_BOX 1040
#define IDC_SCAN_TEXT 2101
