// The launcher's dialogs: the main dialog with its picture, and the about box.
#pragma once

#include "platform/dialog/win32dialog.h"

#include <string>

// The dialog templates (dialog units; positions of the main dialog's
// controls are replaced by ArrangeControls).
const cDialogTemplate& LaunchDialogTemplate();
const cDialogTemplate& AboutDialogTemplate();

// Bitmap `id` as a DIB section with the palette to draw it with: a logical
// palette from its colour table for 256 colours or fewer, else the halftone
// palette. False (nothing to release) when it cannot be loaded. The caller
// deletes both objects.
bool LoadBitmapWithPalette(UINT id, HBITMAP& bitmap, HPALETTE& palette, int& width, int& height,
                           HINSTANCE module = nullptr);

// The static control that paints bitmap 129.
class CLaunchPicture {
public:
    void OnPaint(HDC paintDC);
};

// The about box: no members and no handlers of its own.
class CLaunchAboutDlg : public cDialogHandler {
};

class CLaunchDlg : public cDialogHandler {
public:
    CLaunchDlg();
    ~CLaunchDlg() override;
    CLaunchDlg(const CLaunchDlg&) = delete;
    CLaunchDlg& operator=(const CLaunchDlg&) = delete;

    BOOL OnInitDialog(iDialogWindow& window) override;
    void OnCommand(iDialogWindow& window, int id) override;
    void OnSysCommand(iDialogWindow& window, UINT id, LONG param) override;
    void OnPaint(iDialogWindow& window, HDC dc) override;
    bool OnPaintItem(iDialogWindow& window, int id, HDC dc) override;
    HICON OnQueryDragIcon() const { return mIcon; }

    // Places the picture, the question and the buttons, and sizes and
    // centres the dialog around them.
    void ArrangeControls(iDialogWindow& window);
    // "&Install Now": starts the installer and closes the dialog, or shows
    // why it could not.
    void OnOK(iDialogWindow& window);

private:
    CLaunchPicture mPicture;
    HICON mIcon = nullptr;
};

// The installer's command line: the program named by string 103 (its leading
// ".\" dropped) in the launcher program's own directory, its name matched
// without regard to case; empty when there is none. directory receives the
// directory it was found in (its name in the locale); the program's name is
// in the file system's own bytes, as the command line takes it.
std::string FindInstaller(std::string& directory);
// The launcher's name as message boxes show it.
std::string ApplicationTitle();
