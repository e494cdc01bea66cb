// Resource numbers of the scripts and scenarios. Controls and strings of this area take
// numbers from 2400 to 2599 so the areas never collide; numbers the program stores or documents
// keep their own values.
#pragma once

#define IDD_SCENARIO "NEWSCRIPT"
#define IDD_RUN_SCRIPT "RUNSCRIPT"

// The scenario dialog's controls keep the program's documented numbers.
#define IDC_SCENARIO_LOG_FILE 1002
#define IDC_SCENARIO_LOOP_COUNT 1003
#define IDC_SCENARIO_LOOP_DELAY 1004
#define IDC_SCENARIO_NAME 1005
#define IDC_SCRIPT_LOOP_COUNT 1006
#define IDC_SCRIPT_LOOP_DELAY 1007
#define IDC_SCENARIO_SCRIPTS 1020
#define IDC_SCRIPT_ADD 1030
#define IDC_SCENARIO_BROWSE 1031
#define IDC_SCRIPT_REMOVE 1032
#define IDC_SCRIPT_UP 1033
#define IDC_SCRIPT_DOWN 1034
#define IDC_SCENARIO_LOG 1040
#define IDC_SCENARIO_SUSPEND 1041
#define IDC_SCENARIO_RESET 1042
#define IDC_SCENARIO_NO_VIDEO 1043

// The device chooser's list.
#define IDC_RUN_DEVICES 1020
