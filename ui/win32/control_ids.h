#pragma once

// How a program driving tikla's main window from outside finds it and its controls: the window
// by its class and caption, each control as the child with this identifier (GetDlgItem), each
// menu item by the command identifier it sends in WM_COMMAND.
#include "tikla_version.h"

#define TIKLA_MAIN_WINDOW_CLASS L"TiklaMainWindow"
#define TIKLA_MAIN_WINDOW_CAPTION L"Brannholm  Tikla  version " TIKLA_VERSION_TEXT

// Panels and labels.
#define IDC_GROUPBOX1 100
#define IDC_GROUPBOX2 101
#define IDC_GBEDIT 102
#define IDC_LABEL1 103
#define IDC_LABEL2 104
#define IDC_IMLOGO 105
#define IDC_LABRHM 106
#define IDC_LAINTERVAL 107
#define IDC_LACORRECTION 108
#define IDC_LAMAX 109
#define IDC_LABEL3 110

// "NTP Servers".
#define IDC_BUMANUAL 120
#define IDC_CLBLOCATION 121  // owner-drawn list box; a click left of the row's text toggles it
#define IDC_LBSERVER 122
#define IDC_BUEDIT 123
#define IDC_BUCLEAR 124
#define IDC_EDLOCATION 125
#define IDC_EDSERVER 126
#define IDC_BUDELETE 127
#define IDC_BUINSERT 128
#define IDC_BUADD 129
#define IDC_BUREPLACE 130

// Request, limits and switches. A spin edit is an edit with an up-down control beside it.
#define IDC_BUSEND 140
#define IDC_SEINTERVAL 141
#define IDC_SEINTERVAL_SPIN 142
#define IDC_LECORRECTION 143
#define IDC_SECHANGE 144
#define IDC_SECHANGE_SPIN 145
#define IDC_SESTRATUM 146
#define IDC_SESTRATUM_SPIN 147
#define IDC_CBMINIMIZED 148
#define IDC_CBBRHM 149
#define IDC_CBMD5 150
#define IDC_CBDST 151
#define IDC_CBEVENTLOG 152
#define IDC_BUOPEN 153
#define IDC_BUCLOSE 154

// The log pane (a read-only multi-line edit).
#define IDC_MEMO1 160
#define IDC_SBSTATUS 161

// Items of the log pane's context menu.
#define IDM_CLEAR1 200
#define IDM_MUSAVE 201
#define IDM_MUSHOW 202
#define IDM_MUHUGE 203
#define IDM_PONEXT 204
#define IDM_HELP1 205
#define IDM_MUHISTORY 206

// Items of the notification-area icon's menu.
#define IDM_RESTORE1 210
#define IDM_EXIT1 211
#define IDM_TIMEREQUEST1 212
#define IDM_HISTORY1 213
