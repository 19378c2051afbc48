// Dialogs: modal dialog boxes made from templates, their controls, system
// menu, painting and message boxes, in the shape the application framework
// gives them; shown on X11 through FLTK (platform/dialog/fltkdialog.cpp).
//
// A program describes a dialog by a template (sizes in dialog units) and
// handles its events in a cDialogHandler; the handler sees the window only
// through iDialogWindow, so that its logic runs without a display when a
// test hands it a window of its own.
//
// On X11: dialog base units are fixed at 6 x 13 pixels (x = MulDiv(units, 6,
// 4), y = MulDiv(units, 13, 8)); the frame is the window manager's
// _NET_FRAME_EXTENTS, else 0 (an X server without a window manager draws
// none); X11 gives no system menu, so the layer pops up its own (the right
// mouse button, or Alt+Space) holding "&Close" and what the program
// appended; choosing an entry sends it as a system command. Enter is the
// default button, Escape IDCANCEL; a close from the window manager is
// SC_CLOSE.
#pragma once

#include "platform/dialog/win32gdi.h"

#include <string>
#include <vector>

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

enum : int {
    IDOK = 1,
    IDCANCEL = 2,
};

// System commands.
enum : UINT {
    SC_CLOSE = 0xF060,
};
// AppendMenuA.
enum : UINT {
    MF_STRING = 0x0000,
    MF_SEPARATOR = 0x0800,
};
// MessageBoxA.
enum : UINT {
    MB_OK = 0x0000,
    MB_ICONEXCLAMATION = 0x0030,
};
// GetSystemMetrics.
enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXICON = 11,
    SM_CYICON = 12,
    SM_CXSMICON = 49,
    SM_CYSMICON = 50,
};
// WM_SETICON.
enum : int {
    ICON_SMALL = 0,
    ICON_BIG = 1,
};

// Rounds a * b / c to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);
// Dialog units to pixels.
inline int DialogUnitsX(int units) { return MulDiv(units, 6, 4); }
inline int DialogUnitsY(int units) { return MulDiv(units, 13, 8); }

// One control of a template.
struct cDialogItem {
    enum eKind { PushButton, DefPushButton, Text, Bitmap, Icon };
    int id;
    eKind kind;
    std::string text; // the label ('&' marks the mnemonic unless noPrefix)
    int x, y, cx, cy; // dialog units; a Bitmap takes its bitmap's size
    UINT resource = 0; // the bitmap or icon of Bitmap and Icon controls
    bool noPrefix = false;
};

struct cDialogTemplate {
    std::string caption;
    int cx, cy; // dialog units
    bool systemMenu = true;
    std::vector<cDialogItem> items;
};

class cDialogHandler;

// The dialog's window as its handler sees it.
class iDialogWindow {
public:
    virtual ~iDialogWindow() = default;
    // The window's rectangle (frame included) in screen coordinates, and the
    // client rectangle (0, 0, width, height).
    virtual void GetWindowRect(RECT& rect) = 0;
    virtual void GetClientRect(RECT& rect) = 0;
    // A control's rectangle in screen coordinates; false when there is none.
    virtual bool GetItemRect(int id, RECT& rect) = 0;
    // Moves a control within the client area (no repaint).
    virtual void MoveItem(int id, int x, int y, int width, int height) = 0;
    // Moves and sizes the window (frame included).
    virtual void MoveWindow(int x, int y, int width, int height, bool repaint) = 0;
    virtual int GetSystemMetrics(int index) = 0;
    // The system menu: whether the dialog has one, and adding to it.
    virtual bool HasSystemMenu() = 0;
    virtual void AppendSystemMenu(UINT flags, UINT id, const std::string& text) = 0;
    // What the system does with a command the handler does not take.
    virtual void DefaultSysCommand(UINT id) = 0;
    virtual void SetIcon(HICON icon, int which) = 0;
    virtual bool IsIconic() = 0;
    // WM_ICONERASEBKGND: clears the client area of a minimised window.
    virtual void EraseIconBackground(HDC dc) = 0;
    // Ends the dialog; DoModal answers the result.
    virtual void EndDialog(int result) = 0;
    // A modal message box owned by this window; answers the button chosen.
    virtual int MessageBox(const std::string& text, const std::string& caption, UINT type) = 0;
    // Another dialog, modal over this one.
    virtual int DoModal(const cDialogTemplate& dialog, cDialogHandler& handler) = 0;
};

// The events of a dialog. Every handler has the framework's default.
class cDialogHandler {
public:
    virtual ~cDialogHandler() = default;
    // The controls exist and the window is not yet shown. TRUE: the default
    // focus.
    virtual BOOL OnInitDialog(iDialogWindow&) { return TRUE; }
    // IDOK and IDCANCEL end the dialog with that result.
    virtual void OnCommand(iDialogWindow& window, int id);
    // Default: the system's (SC_CLOSE is IDCANCEL).
    virtual void OnSysCommand(iDialogWindow& window, UINT id, LONG) { window.DefaultSysCommand(id); }
    // The dialog's own painting, after the background.
    virtual void OnPaint(iDialogWindow&, HDC) {}
    // A control's painting: true when the handler painted it (a subclassed
    // control), false for the control's own.
    virtual bool OnPaintItem(iDialogWindow&, int, HDC) { return false; }
};

// Runs a dialog modally on the display; answers EndDialog's result, or -1
// when no display can be opened (the reason is on standard error).
int DoModal(const cDialogTemplate& dialog, cDialogHandler& handler);
// The three-dimensional look of the controls: the toolkit's own, always on.
inline BOOL Enable3dControlsStatic() { return TRUE; }
// A message box without an owner window.
int MessageBoxA(const std::string& text, const std::string& caption, UINT type);
