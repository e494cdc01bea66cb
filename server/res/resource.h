// Resource numbers of orv_serve: menu, commands, dialogs and their controls, strings.
#pragma once

#define IDM_MAIN_MENU 152
#define IDM_EXIT 118
#define IDM_ABOUT 119
#define IDM_CONFIGURE 126
#define IDM_STOP_ACTIVESYNC 127
#define IDM_DISCONNECT 144

#define IDC_PASSWORD 1025
#define IDC_CLIENT_IP 1026
#define IDC_RETRY_CYCLE 1027
#define IDC_CLIENT_IP2 1028
#define IDC_REQUIRE_PASSWORD 1030
#define IDC_LINK_KIND 1031
#define IDC_CONNECT_TO_CLIENT 1032
#define IDC_COM_PORT 1033
#define IDC_WATCHDOG 1035
#define IDC_PORT1 1036
#define IDC_PORT2 1037

#define IDS_LINK_FIRST 6000 /* 6000 + CommType: the link names */
#define IDS_UNSUPPORTED_DEPTH 6020
#define IDS_ERROR 6021
