// The launcher's resource and control ids.
#pragma once

// Numbers the launcher's resources; values are unique only within a prefix, since 102 is both
// IDD_KVLAUNCH_DIALOG and IDS_REGKEY.
enum {
    IDD_ABOUTBOX = 100,
    IDD_KVLAUNCH_DIALOG = 102,
    IDS_ABOUTBOX = 101,
    IDS_REGKEY = 102,
    IDS_SETUP = 103,
    IDS_SETUPERROR = 104,
    IDR_MAINFRAME = 128,
    IDB_PICTURE = 129,
    IDC_PICTURE = 1000,
    IDC_QUESTION = 1001,
    IDC_ABOUT_NOTICE = 1002,
    IDC_ABOUT_ICON = 1003,
    IDC_ABOUT_TITLE = 1004,
    IDM_ABOUTBOX = 0x0010,
};
