// Numbers of the tile utility's resources: its texts, its two dialogs and their controls.
#pragma once

// Texts of the library.
#define IDS_LIBDESCRIPTION 1
#define IDS_CATEGORY 2
#define IDS_CLASS_NAME 3
#define IDS_PARAMS 4
#define IDS_SPIN 5
#define IDS_COLOR1 6
#define IDS_RGBADD_PARAMS 7

// Texts of the host's texture maps that the additive map uses.
#define IDS_DS_COLOR1 10080
#define IDS_DS_COLOR2 10081
#define IDS_DS_MAP1 10083
#define IDS_DS_MAP2 10108
#define IDS_DS_PARAMETERS 10122
#define IDS_DS_MAP1ENABLE 10124
#define IDS_DS_MAP2ENABLE 10125
#define IDS_ALPHA_FROM 30596
#define IDS_RGBADD_CLASS_NAME 30601

// The utility's rollup page.
#define IDD_PANEL 101
#define IDC_BANK 1001
#define IDC_LAND 1002
#define IDC_SETUP 1003
#define IDC_STATIC1 1004
#define IDC_STATIC2 1005
#define IDC_STATIC3 1006
#define IDC_VERSION 1007

// The additive map's parameter page.
#define IDD_RGBADD 1059
#define IDC_MAP1 1214
#define IDC_MAP2 1215
#define IDC_ALPHA_MAP1 1216
#define IDC_ALPHA_MAP2 1217
#define IDC_ALPHA_MULTIPLY 1218
#define IDC_COLOR1 1267
#define IDC_COLOR2 1268
#define IDC_MAP1_ENABLE 1640
#define IDC_MAP2_ENABLE 1641
