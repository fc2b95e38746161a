// Identifiers of the program's resources and of the controls of its dialogs.
#pragma once

#define IDI_PROGRAM 1

#define IDD_MAIN 100
#define IDD_ABOUT 101
#define IDD_PROGRESS 102

// The main window.
#define IDC_FILELIST 1001
#define IDC_DIRLIST 1002
#define IDC_DRIVES 1003
#define IDC_INFOS 1004
#define IDC_CONVERT 1005
#define IDC_QUIT 1006
#define IDC_LABEL1 1007
#define IDC_LABEL2 1008
// Names the drive selector for a screen reader; never shown.
#define IDC_DRIVELABEL 1009
// F5: the lists read anew.
#define IDC_REFRESH 1010
#define IDC_PARENT 1011
#define IDA_MAIN 103

// The About box; its OK button is IDOK.
#define IDC_PANEL 1101
#define IDC_PROGRAMICON 1102
#define IDC_PRODUCTNAME 1103
#define IDC_VERSION 1104
#define IDC_COPYRIGHT 1105
#define IDC_COMMENTS 1106
#define IDC_ABOUTLABEL1 1107

// The progress dialog; its Annuler button is IDCANCEL.
#define IDC_PROGRESSTEXT 1201
#define IDC_PROGRESSBAR 1202
// Names the bar for a screen reader; never shown.
#define IDC_PROGRESSLABEL 1203
