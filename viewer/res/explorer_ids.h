// Resource numbers of the file explorer, transfer progress and device tools. Controls and strings
// of this area take numbers from 2200 to 2399 so the areas never collide; numbers the program
// stores or documents keep their own values.
#pragma once

// ---- Device tools: Device Information and Process Info (2300 to 2399) ----
// The value fields of Device Information, in the dialog's order.
#define IDC_INFO_DEVICE_ID 2300
#define IDC_INFO_VIDEO_SIZE 2301
#define IDC_INFO_VIDEO_DEPTH 2302
#define IDC_INFO_PRIMARY_BATTERY 2303
#define IDC_INFO_BACKUP_BATTERY 2304
#define IDC_INFO_OS 2305
#define IDC_INFO_CPU 2306
#define IDC_INFO_MEMORY_LOAD 2307
#define IDC_INFO_PROGRAM_TOTAL 2308
#define IDC_INFO_PROGRAM_IN_USE 2309
#define IDC_INFO_PROGRAM_FREE 2310
#define IDC_INFO_STORAGE_TOTAL 2311
#define IDC_INFO_STORAGE_IN_USE 2312
#define IDC_INFO_STORAGE_FREE 2313
// Process Info.
#define IDC_PROCESS_LIST 2320
#define IDC_PROCESS_REFRESH 2321
#define IDC_PROCESS_ACTIVATE 2322
#define IDC_PROCESS_KILL 2323
