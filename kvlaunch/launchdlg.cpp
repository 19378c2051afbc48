/*
 * Builds and runs the launcher's dialogs and starts the installer from the launcher's own
 * directory. On opening, the main dialog is laid out around its picture, whose pixel size decides
 * every other position; the picture is loaded afresh with its palette at each paint. The install
 * button leads through OnCommand to OnOK, which has FindInstaller look for the program, starts it,
 * and closes the dialog only if the start succeeded.
 */
#include "kvlaunch/launchdlg.h"
#include "kvlaunch/launchres.h"
#include "platform/drivemap.h"
#include "platform/nativetext.h"
#include "platform/win32file.h"
#include "platform/win32fs.h"
#include "platform/win32process.h"

#include <vector>

const cDialogTemplate& LaunchDialogTemplate()
{
    static const cDialogTemplate t{
        "Korvane 2.2.1",
        347,
        230,
        true,
        {
            {IDOK, cDialogItem::DefPushButton, "&Install Now", 45, 210, 65, 14},
            {IDCANCEL, cDialogItem::PushButton, "&Cancel", 140, 210, 65, 14},
            {IDC_QUESTION, cDialogItem::Text, "Would you like to install Korvane 2.2.1 now?", 0, 196, 150, 8},
            {IDC_PICTURE, cDialogItem::Bitmap, "", 0, 0, 0, 0, IDB_PICTURE},
        }};
    return t;
}

const cDialogTemplate& AboutDialogTemplate()
{
    static const cDialogTemplate t{
        "About kvlaunch",
        235,
        46,
        true,
        {
            {IDC_ABOUT_ICON, cDialogItem::Icon, "", 10, 10, 20, 20, IDR_MAINFRAME},
            {IDC_ABOUT_TITLE, cDialogItem::Text, "Kvlaunch for Korvane 2.2.1", 40, 10, 91, 8, 0, true},
            {IDC_ABOUT_NOTICE, cDialogItem::Text, "Copyright (C) Quellion", 40, 25, 157, 8},
            {IDOK, cDialogItem::DefPushButton, "OK", 178, 7, 50, 14},
        }};
    return t;
}

bool LoadBitmapWithPalette(UINT id, HBITMAP& bitmap, HPALETTE& palette, int& width, int& height, HINSTANCE module)
{
    // The bitmap must be a DIB section: GetObjectA fills a whole DIBSECTION, and GetDIBColorTable
    // finds a colour table, only for that kind.
    bitmap = LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    if (!bitmap)
        return false;
    DIBSECTION ds;
    GetObjectA(bitmap, sizeof ds, &ds);
    // A biClrUsed of 0 means the full table for the bit depth: 8 bits give 256 colours and a
    // palette of their own, 24 bits give 16,777,216 and so the halftone palette.
    DWORD colours = ds.dsBmih.biClrUsed ? ds.dsBmih.biClrUsed : 1u << ds.dsBmih.biBitCount;
    if (colours <= 256) {
        HDC memory = CreateCompatibleDC(nullptr);
        // GetDIBColorTable reads from the bitmap selected into the device context, hence this
        // temporary one.
        SelectObject(memory, bitmap);
        std::vector<RGBQUAD> table(colours);
        GetDIBColorTable(memory, 0, colours, table.data());
        DeleteDC(memory);
        // LOGPALETTE already contains one entry, so this leaves room for one more than needed.
        std::vector<BYTE> storage(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * colours);
        auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
        logical->palVersion = 0x300;
        logical->palNumEntries = static_cast<WORD>(colours);
        // The fields are copied by name because RGBQUAD stores blue first and PALETTEENTRY red
        // first.
        for (DWORD i = 0; i < colours; ++i)
            logical->palPalEntry[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
        palette = CreatePalette(logical);
    } else {
        HDC screen = CreateCompatibleDC(nullptr);
        palette = CreateHalftonePalette(screen);
        DeleteDC(screen);
    }
    width = ds.dsBm.bmWidth;
    height = ds.dsBm.bmHeight;
    return true;
}

void CLaunchPicture::OnPaint(HDC paintDC)
{
    HDC memory = CreateCompatibleDC(paintDC);
    HBITMAP bitmap = nullptr;
    HPALETTE palette = nullptr;
    int width = 0;
    int height = 0;
    if (!LoadBitmapWithPalette(IDB_PICTURE, bitmap, palette, width, height)) {
        DeleteDC(memory);
        return;
    }
    SelectObject(memory, bitmap);
    // Only a palette device needs this, and it must come before BitBlt so that the picture's
    // colours are mapped through the realized palette.
    if ((GetDeviceCaps(paintDC, RASTERCAPS) & RC_PALETTE) && palette) {
        SelectPalette(paintDC, palette, FALSE);
        RealizePalette(paintDC);
    }
    BitBlt(paintDC, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    DeleteObject(palette);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

CLaunchDlg::CLaunchDlg() : mIcon(LoadIconA(nullptr, MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

CLaunchDlg::~CLaunchDlg()
{
    if (mIcon)
        DestroyIcon(mIcon);
}

BOOL CLaunchDlg::OnInitDialog(iDialogWindow& window)
{
    char about[256];
    // Both conditions are tested before anything is appended, so a missing text does not leave a
    // lone separator in the menu.
    if (window.HasSystemMenu() && LoadStringA(nullptr, IDS_ABOUTBOX, about, sizeof about) > 0) {
        window.AppendSystemMenu(MF_SEPARATOR, 0, "");
        window.AppendSystemMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
    ArrangeControls(window);
    window.SetIcon(mIcon, ICON_BIG);
    window.SetIcon(mIcon, ICON_SMALL);
    return TRUE;
}

void CLaunchDlg::ArrangeControls(iDialogWindow& window)
{
    RECT dialog, client, install, cancel, text, picture;
    window.GetWindowRect(dialog);
    window.GetClientRect(client);
    const int screenWidth = window.GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = window.GetSystemMetrics(SM_CYSCREEN);
    window.GetItemRect(IDOK, install);
    window.GetItemRect(IDCANCEL, cancel);
    window.GetItemRect(IDC_QUESTION, text);
    window.GetItemRect(IDC_PICTURE, picture);
    auto width = [](const RECT& r) { return static_cast<int>(r.right - r.left); };
    auto height = [](const RECT& r) { return static_cast<int>(r.bottom - r.top); };
    const int w = width(picture);
    const int h = height(picture);

    // The layout runs downwards with gaps of 8 pixels. With a picture of 300 by 200, a question of
    // 160 by 13 and buttons of 100 by 23, the question goes to (70, 208), the buttons to x 50 and
    // 150 at y 229, and the client area becomes 260 high. The buttons are centred on one third and
    // two thirds of the picture's width.
    window.MoveItem(IDC_PICTURE, 0, 0, w, h);
    window.MoveItem(IDC_QUESTION, (w - width(text)) / 2, h + 8, width(text), height(text));
    const int y = h + 8 + height(text) + 8;
    window.MoveItem(IDOK, w / 3 - width(install) / 2, y, width(install), height(install));
    window.MoveItem(IDCANCEL, 2 * w / 3 - width(cancel) / 2, y, width(cancel), height(cancel));
    const int clientHeight = y + height(cancel) + 8;

    // MoveWindow takes the outer size, so the border and title bar, measured as window minus
    // client area, are added to the wanted client size.
    const int frameWidth = width(dialog) - width(client);
    const int frameHeight = height(dialog) - height(client);
    window.MoveWindow((screenWidth - w) / 2, (screenHeight - clientHeight) / 2, w + frameWidth,
                      clientHeight + frameHeight, true);
}

void CLaunchDlg::OnCommand(iDialogWindow& window, int id)
{
    // The install button does not reach the base handler: OnOK decides whether the dialog closes,
    // so a failed start leaves it open.
    if (id == IDOK)
        OnOK(window);
    else
        cDialogHandler::OnCommand(window, id);
}

void CLaunchDlg::OnSysCommand(iDialogWindow& window, UINT id, LONG param)
{
    // Windows uses the low four bits of a system command for itself, so they are masked off;
    // IDM_ABOUTBOX must therefore have them clear.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CLaunchAboutDlg about;
        window.DoModal(AboutDialogTemplate(), about);
    } else {
        cDialogHandler::OnSysCommand(window, id, param);
    }
}

void CLaunchDlg::OnPaint(iDialogWindow& window, HDC dc)
{
    if (!window.IsIconic())
        return; // the default painting
    window.EraseIconBackground(dc);
    RECT client;
    window.GetClientRect(client);
    // Adding 1 rounds an odd remainder up: a client width of 37 and an icon of 32 give x = 3.
    const int x = (client.right - client.left - window.GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - window.GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, mIcon);
}

bool CLaunchDlg::OnPaintItem(iDialogWindow&, int id, HDC dc)
{
    if (id != IDC_PICTURE)
        return false;
    mPicture.OnPaint(dc);
    return true;
}

namespace {

// The launcher program's own name, and its directory with the separator of
// the name's form.
bool ModuleName(TSTRING& name, size_t& lastSeparator)
{
    std::vector<WCHAR> buffer(4096);
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A result that fills the buffer means the name was cut short, and a shortened path would lead
    // to the wrong directory.
    if (n == 0 || n >= buffer.size())
        return false;
    name.assign(buffer.data(), n);
    // A backslash separates only in names with a drive prefix; in others it may be part of a file
    // name.
    lastSeparator = name.find_last_of(HasDrivePrefix(name) ? u"\\/" : u"/");
    return lastSeparator != TSTRING::npos;
}

bool SameNameWithoutCase(TSTRINGVIEW a, TSTRINGVIEW b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only a to z are folded, 32 being their distance from the capitals (97 becomes 65); other
        // letters must match exactly.
        auto fold = [](TCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<TCHAR>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::string ApplicationTitle()
{
    TSTRING name;
    size_t slash = 0;
    if (!ModuleName(name, slash))
        return "kvlaunch";
    return WideToNativeLossy(TSTRINGVIEW(name).substr(slash + 1));
}

std::string FindInstaller(std::string& directory)
{
    char setup[256];
    if (LoadStringA(nullptr, IDS_SETUP, setup, sizeof setup) == 0)
        return {};
    std::string wanted = setup;
    // The search yields bare file names, so a leading ".\" or "./" would keep any of them from
    // matching.
    if (wanted.rfind(".\\", 0) == 0 || wanted.rfind("./", 0) == 0)
        wanted.erase(0, 2);
    TSTRING module;
    size_t slash = 0;
    if (wanted.empty() || !ModuleName(module, slash))
        return {};
    TSTRING dir = module.substr(0, slash + 1);
    TSTRING pattern = dir + u"*";
    TSTRING target = NativeToWide(wanted);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return {};
    std::string program;
    // The first matching file whose name converts wins, in the order the search delivers them. A
    // match that cannot be converted leaves program empty, and the search goes on.
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && SameNameWithoutCase(found.cFileName, target)) {
            std::string name;
            if (AppendWideAsFileName(found.cFileName, name))
                program = name;
        }
    } while (program.empty() && FindNextFileW(search, &found));
    FindClose(search);
    // The directory is converted only once a program is found; if that fails, the answer is empty
    // as if there were no installer.
    if (!program.empty() && !WideToNative(dir, directory))
        return {};
    return program;
}

void CLaunchDlg::OnOK(iDialogWindow& window)
{
    // The installer starts in its own directory, the medium's, as it would
    // from the medium's root.
    std::string directory;
    std::string program = FindInstaller(directory);
    UINT result = 0;
    if (!program.empty()) {
        std::vector<WCHAR> saved(4096);
        DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(saved.size()), saved.data());
        // Without a complete saved directory to return to, nothing is started, and result stays 0.
        if (n > 0 && n < saved.size() && SetCurrentDirectoryW(NativeToWide(directory).c_str())) {
            // The "./" names the file in the directory just made current, so the search path is
            // not consulted.
            result = WinExec(("./" + program).c_str(), SW_SHOW);
            // The launcher goes back to its former directory whether or not the start succeeded.
            SetCurrentDirectoryW(saved.data());
        }
    }
    // WinExec reports success with a value above 31. The initial 0 sends every earlier failure,
    // such as no installer found, to the same message below.
    if (result >= 32) {
        window.EndDialog(IDOK);
        return;
    }
    char text[256];
    LoadStringA(nullptr, IDS_SETUPERROR, text, sizeof text);
    window.MessageBox(text, ApplicationTitle(), MB_OK | MB_ICONEXCLAMATION);
}
