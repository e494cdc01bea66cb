// Resource numbers of the connection manager, definition dialog and connection flows. Controls and
// strings of this area take numbers from 2000 to 2199 so the areas never collide; numbers the
// program stores or documents keep their own values.
#pragma once

// The definition dialog "NEWCONNECTION". Its control numbers are the program's documented ones
// (several equal numbers of the "CONFIG" template, with another meaning here).
#define IDD_NEW_CONNECTION "NEWCONNECTION"
#define IDC_DEF_NAME 1001
#define IDC_DEF_PORT 1002
#define IDC_DEF_SAMPLE 1030
#define IDC_DEF_CHANGE 1031
#define IDC_DEF_AUTO_CONNECT 1041
#define IDC_DEF_LOW_COLOUR 1042
#define IDC_DEF_QUEUE_EVENTS 1043
#define IDC_DEF_MAXIMIZED 1044
#define IDC_DEF_SHOW_MOUSE 1045
#define IDC_DEF_KIND 1050
#define IDC_DEF_SCALE 1051
#define IDC_DEF_SKIN 1052
#define IDC_DEF_REFRESH 1053
#define IDC_DEF_IMAGE_FORMAT 1055
#define IDC_DEF_ADDRESS 1120

// ---- discovery, proxy and password dialogs (2100 to 2199; the list, edit and check box keep
// the numbers the templates have always had) ----
#define IDD_USB_CONNECT "USBCONNECT"
#define IDD_LAN_CONNECT "LANCONNECT"
#define IDD_PROXY_CONNECT "PROXYCONNECT"
#define IDD_PASSWORD "PASSWORD"
#define IDC_FOUND_DEVICES 1020
#define IDC_PROXY_STATUS 2113
#define IDC_PASSWORD_TEXT 1001
#define IDC_HIDE_PASSWORD_BOX 1040
#define IDC_SCAN_TEXT 2101
// The proxy server's shared secret, asked when a proxy closes without its list.
#define IDD_RELAY_SECRET "RELAYSECRET"
#define IDC_RELAY_SECRET_TEXT 2102
// The connecting dialog's own lines under its fixed texts, and its ActiveSync advice (shown for
// ActiveSync definitions only).
#define IDC_CONNECT_ATTEMPT 2110
#define IDC_CONNECT_FAILURE 2111
#define IDC_ACTIVESYNC_ADVICE 2112
