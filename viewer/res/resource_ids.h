// Resource numbers of orv_view: menus, dialogs, controls, commands, strings and art. The numbers
// are the program's own stored and documented ones (commands 40001 and up are also the window
// modes' numbers); orv_view.rc and the code both take them from here. Plain #defines because
// windres reads this file too.
#pragma once

// Art and tables.
#define IDI_ORV_VIEW 105
#define IDM_DEVICE_MENU 140
#define IDM_MANAGER_MENU 141
#define IDB_TOOLBAR_16 "TOOLBAR1"
#define IDB_TOOLBAR_32 "TOOLBAR2"
#define IDB_CURSOR_UP "CURSOR"
#define IDB_CURSOR_DOWN "CURSOR1"
#define IDR_SOUND_CLICK "CLICK"
#define IDR_SOUND_SHUTTER "SHUTTER"
#define IDR_ACCELERATORS "MYACCELERATORS"
#define IDM_CONTEXT_MENU "CONTEXT3"
#define IDD_CONFIG "CONFIG"
#define IDD_ABOUT "ABOUT"
#define IDD_MAKE_CONNECTION "MAKECONNECTION"
#define IDD_MAKE_CONNECTION_WAIT "MAKECONNECTION1"

// Commands (WM_COMMAND low word): device window, connection manager, accelerators.
#define IDM_REFRESH 40001
#define IDM_ABOUT 40002
#define IDM_HELP 40003
#define IDM_CAPTURE 40004
#define IDM_SCALE_1 40005
#define IDM_SCALE_2 40006
#define IDM_TOGGLE_SKIN 40007
#define IDM_CONFIGURE 40008
#define IDM_START_RECORDING 40009
#define IDM_EXECUTE 40010
#define IDM_STOP 40011
#define IDM_SIXTEEN_COLOUR 40012
#define IDM_SHIFT_F2 40020
#define IDM_PASTE 40023
#define IDM_DELETE_CONNECTION 40025
#define IDM_CONNECT 40026
#define IDM_DISCONNECT 40031
#define IDM_ROTATE 40033
#define IDM_SHIFT_F11 40034
#define IDM_FILE_EXPLORER 40038
#define IDM_NEW_CONNECTION 40041
#define IDM_SELECT_ALL 40042
#define IDM_DESELECT_ALL 40044
#define IDM_EXIT 40047
#define IDM_SOFT_RESET 40061
#define IDM_SUSPEND 40062
#define IDM_CONNECTION_STATUS 40064
#define IDM_DEVICE_INFO 40065
#define IDM_SCALE_3 40067
#define IDM_SCALE_4 40068
#define IDM_FIT 40069
#define IDM_CAPTURE_CLIPBOARD 40070
#define IDM_CAPTURE_FILE 40071
#define IDM_CAPTURE_ONE_CLICK 40072
#define IDM_STOP_ACTIVESYNC 40073
#define IDM_START_ACTIVESYNC 40074
#define IDM_ROTATE_0 40075
#define IDM_ROTATE_90 40076
#define IDM_ROTATE_180 40077
#define IDM_ROTATE_270 40078
#define IDM_EDIT_CONNECTION 40080
#define IDM_CLOSE_ALL 40082
#define IDM_CASCADE 40083
#define IDM_MINIMIZE_ALL 40084
#define IDM_RESTORE_ALL 40085
#define IDM_PROCESS_INFO 40086
#define IDM_NEW_SCENARIO 40087
#define IDM_EDIT_SCENARIO 40088
#define IDM_DELETE_SCENARIO 40089
#define IDM_CLONE_CONNECTION 40090
#define IDM_CLONE_SCENARIO 40091
#define IDM_STOP_SCENARIO 40092
#define IDM_FLIP 40093

// Controls.
#define IDC_SCRIPT_DIR 1001
#define IDC_INBOUND_PORT 1002
#define IDC_STATUS_TEXT 1014
#define IDC_CONNECTIONS 1020
#define IDC_SCRIPTS 1021
#define IDC_BROWSE 1030
#define IDC_SHOW_SKIN 1040
#define IDC_SIXTEEN_COLOUR 1041
#define IDC_QUEUE_EVENTS 1042
#define IDC_SHOW_CURSOR 1043
#define IDC_ACCEPT_INBOUND 1044
#define IDC_REFRESH 1051
#define IDC_SCALE 1052
#define IDC_SKIN 1054
#define IDC_IMAGE_FORMAT 1055
#define IDC_CAPTURE_FILE 1070
#define IDC_CAPTURE_CLIPBOARD 1071
#define IDC_CAPTURE_ONE_CLICK 1072
#define IDC_RECORD_SCRIPT 1073
#define IDC_RECORD_AVI 1074
#define IDC_ABOUT_VERSION 1080

// Strings: the link kinds' display names are 5000 + kind; tooltips are numbered by command.
#define IDS_LINK_KIND_BASE 5000

// Each window area keeps its own numbers.
#include "connections_ids.h"
#include "explorer_ids.h"
#include "scripts_ids.h"
#include "skins_ids.h"
