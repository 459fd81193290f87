// Window, dialog and control style bits, resource types and command codes of the classic dialog
// and menu resource formats. Plain #defines, because the resource script includes this file too
// (the resource compiler reads only preprocessor constants).
#ifndef VORSEND_PLATFORM_UI_WINDOW_STYLES_H_
#define VORSEND_PLATFORM_UI_WINDOW_STYLES_H_

/* Window styles. */
#define WS_POPUP 0x80000000
#define WS_CHILD 0x40000000
#define WS_VISIBLE 0x10000000
#define WS_DISABLED 0x08000000
#define WS_CAPTION 0x00C00000
#define WS_BORDER 0x00800000
#define WS_VSCROLL 0x00200000
#define WS_HSCROLL 0x00100000
#define WS_SYSMENU 0x00080000
#define WS_GROUP 0x00020000
#define WS_TABSTOP 0x00010000
/* The handheld's "OK button in the caption" extended style. */
#define WS_EX_CAPTIONOKBTN 0x80000000

/* Dialog styles. */
#define DS_SETFONT 0x40
#define DS_MODALFRAME 0x80
#define DS_CENTER 0x800

/* Buttons (the low four bits are the kind). */
#define BS_PUSHBUTTON 0x0
#define BS_DEFPUSHBUTTON 0x1
#define BS_CHECKBOX 0x2
#define BS_AUTOCHECKBOX 0x3
#define BS_RADIOBUTTON 0x4
#define BS_3STATE 0x5
#define BS_AUTO3STATE 0x6
#define BS_GROUPBOX 0x7
#define BS_AUTORADIOBUTTON 0x9
#define BS_OWNERDRAW 0xB
#define BS_TYPEMASK 0xF

/* Edits. */
#define ES_LEFT 0x0
#define ES_CENTER 0x1
#define ES_RIGHT 0x2
#define ES_MULTILINE 0x4
#define ES_PASSWORD 0x20
#define ES_AUTOHSCROLL 0x80
#define ES_READONLY 0x800
#define ES_NUMBER 0x2000

/* Statics (the low five bits are the kind). */
#define SS_LEFT 0x0
#define SS_CENTER 0x1
#define SS_RIGHT 0x2
#define SS_ICON 0x3
#define SS_SIMPLE 0xB
#define SS_LEFTNOWORDWRAP 0xC
#define SS_BITMAP 0xE
#define SS_TYPEMASK 0x1F
#define SS_NOPREFIX 0x80
#define SS_NOTIFY 0x100
#define SS_CENTERIMAGE 0x200

/* List boxes. */
#define LBS_NOTIFY 0x1
#define LBS_SORT 0x2
#define LBS_USETABSTOPS 0x80
#define LBS_NOINTEGRALHEIGHT 0x100

/* Combo boxes (the low two bits are the kind). */
#define CBS_SIMPLE 0x1
#define CBS_DROPDOWN 0x2
#define CBS_DROPDOWNLIST 0x3

/* Predefined control classes, stored as numbers in a dialog item. */
#define CLASS_BUTTON 0x80
#define CLASS_EDIT 0x81
#define CLASS_STATIC 0x82
#define CLASS_LISTBOX 0x83
#define CLASS_SCROLLBAR 0x84
#define CLASS_COMBOBOX 0x85

/* Resource types. */
#define RT_BITMAP 2
#define RT_ICON 3
#define RT_MENU 4
#define RT_DIALOG 5
#define RT_GROUP_ICON 14

/* Menu item flags. */
#define MF_GRAYED 0x1
#define MF_CHECKED 0x8
#define MF_POPUP 0x10
#define MF_SEPARATOR 0x800
#define MF_END 0x80

/* Dialog results and standard command ids. */
#define IDOK 1
#define IDCANCEL 2
#define IDC_STATIC (-1)

#endif /* VORSEND_PLATFORM_UI_WINDOW_STYLES_H_ */
