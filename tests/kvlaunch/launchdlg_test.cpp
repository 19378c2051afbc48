// The launcher's logic with a window of the test's own.
#include "kvlaunch/launchapp.h"
#include "kvlaunch/launchdlg.h"
#include "kvlaunch/launchres.h"
#include "platform/handles.h"
#include "platform/nativetext.h"
#include "platform/win32registry.h"
#include "tests/support/testsupport.h"

#include <map>

// Drives the launcher's dialog, its picture and the check for an installed product inside the test
// process, with no display. A fake window answers the handler's questions about geometry and
// records its moves, menus, messages and result, while a recording device notes what is painted
// through a device context. The tests set the fakes up first, call the handler as the dialog
// would, and then compare the records. Layout tests need the controls placed before the handler
// arranges them. The last test points the registry at a temporary directory through the
// environment.
bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// At global scope, not in the unnamed namespace, so that googletest finds it for a RECT. Without
// it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& o, const RECT& r)
{
    return o << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

using kvtest::cScopedEnv;
using kvtest::cTempDir;

// What was drawn on a device.
class cRecordingDevice : public iGdiDevice {
public:
    // To be set before painting: it decides whether the device claims to have a palette.
    bool palette = false;
    std::vector<PALETTEENTRY> realized;
    int realizations = 0;
    struct cBlit {
        int x, y, w, h, sx, sy;
        bool withPalette;
        // The colour of the source's pixel 0,0, whatever sx and sy are. It tells which bitmap was
        // drawn after the bitmap itself has been released.
        COLORREF firstPixel;
    };
    std::vector<cBlit> blits;
    std::vector<std::pair<int, int>> icons;

    bool HasPalette() override { return palette; }
    UINT Realize(const std::vector<PALETTEENTRY>& p) override
    {
        realized = p;
        ++realizations;
        // Answers as if all the entries had been mapped.
        return static_cast<UINT>(p.size());
    }
    void Blit(int x, int y, int w, int h, const cDib& source, int sx, int sy,
              const std::vector<PALETTEENTRY>* p) override
    {
        blits.push_back({x, y, w, h, sx, sy, p != nullptr, source.Pixel(0, 0)});
    }
    void DrawIcon(int x, int y, const cIcon& icon) override
    {
        EXPECT_EQ(icon.width, 32);
        icons.emplace_back(x, y);
    }
};

// A dialog window that records what the handler does with it. Controls are
// in client coordinates; the client area starts at (left, top) of the
// screen plus the frame.
class cFakeWindow : public iDialogWindow {
public:
    // These are four widths, not a rectangle. With {4, 23, 4, 4} the window is 8 wider and 27
    // higher than its client area.
    RECT frame{0, 0, 0, 0}; // left, top, right, bottom thickness
    int clientX = 100, clientY = 80, clientW = 521, clientH = 374;
    std::map<int, RECT> items;
    bool systemMenu = true;
    bool iconic = false;
    std::vector<std::tuple<UINT, UINT, std::string>> menu;
    std::map<int, HICON> icons;
    std::vector<UINT> defaultCommands;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::string> modals;
    // -1 means that the dialog has not been ended, as neither IDOK nor IDCANCEL has that value.
    int ended = -1;
    int erased = 0;
    RECT moved{};
    bool repainted = false;

    void GetWindowRect(RECT& r) override
    {
        r = {clientX - frame.left, clientY - frame.top, clientX + clientW + frame.right,
             clientY + clientH + frame.bottom};
    }
    void GetClientRect(RECT& r) override { r = {0, 0, clientW, clientH}; }
    bool GetItemRect(int id, RECT& r) override
    {
        auto it = items.find(id);
        if (it == items.end())
            return false;
        // Controls are kept in client coordinates but reported in screen coordinates, as Windows
        // does: a left edge of 10 comes back as 110. The handler must convert before it calls
        // MoveItem, which stores client coordinates.
        r = {clientX + it->second.left, clientY + it->second.top, clientX + it->second.right,
             clientY + it->second.bottom};
        return true;
    }
    void MoveItem(int id, int x, int y, int w, int h) override { items[id] = {x, y, x + w, y + h}; }
    void MoveWindow(int x, int y, int w, int h, bool repaint) override
    {
        // The move is noted and not carried out, so GetWindowRect goes on giving the old place and
        // size.
        moved = {x, y, x + w, y + h};
        repainted = repaint;
    }
    int GetSystemMetrics(int index) override
    {
        // The same screen size as in the tests with a real X server, so both expect the dialog at
        // 253,196. Metrics other than the screen and icon sizes are 0.
        return index == SM_CXSCREEN ? 1024 : index == SM_CYSCREEN ? 768 : index == SM_CXICON || index == SM_CYICON ? 32 : 0;
    }
    bool HasSystemMenu() override { return systemMenu; }
    void AppendSystemMenu(UINT flags, UINT id, const std::string& text) override { menu.emplace_back(flags, id, text); }
    void DefaultSysCommand(UINT id) override { defaultCommands.push_back(id); }
    void SetIcon(HICON icon, int which) override { icons[which] = icon; }
    bool IsIconic() override { return iconic; }
    void EraseIconBackground(HDC) override { ++erased; }
    void EndDialog(int result) override { ended = result; }
    int MessageBox(const std::string& text, const std::string& caption, UINT type) override
    {
        // Masked, because the type may carry other flags such as the choice of buttons.
        EXPECT_EQ(type & MB_ICONEXCLAMATION, MB_ICONEXCLAMATION);
        messages.emplace_back(text, caption);
        return IDOK;
    }
    int DoModal(const cDialogTemplate& dialog, cDialogHandler&) override
    {
        // The caption is noted and the box counts as closed with OK at once. Its handler is not
        // called, so these tests say nothing about what happens inside it.
        modals.push_back(dialog.caption);
        return IDOK;
    }
};

// The controls as the dialog's template makes them: buttons of 65 x 14 and
// the text of 150 x 8 dialog units, the picture its bitmap's 517 x 315.
void PlaceAsTheTemplate(cFakeWindow& w)
{
    for (const cDialogItem& item : LaunchDialogTemplate().items) {
        int x = DialogUnitsX(item.x), y = DialogUnitsY(item.y);
        // A bitmap control takes the size of its picture in pixels, so the template's units are
        // not used for it.
        int cx = item.kind == cDialogItem::Bitmap ? 517 : DialogUnitsX(item.cx);
        int cy = item.kind == cDialogItem::Bitmap ? 315 : DialogUnitsY(item.cy);
        w.items[item.id] = {x, y, x + cx, y + cy};
    }
}

// Takes a width and a height, where RECT holds the right and bottom edges: Rect(253, 196, 517,
// 375) ends at 770 and 571.
RECT Rect(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

TEST(LaunchDialog, ArrangesThePictureTheQuestionAndTheButtonsInPixels)
{
    EXPECT_EQ(DialogUnitsX(65), 98); // 97.5 rounds up
    // 14 * 1.625 = 22.75 rounds up. The two below come out even at 225 and 13.
    EXPECT_EQ(DialogUnitsY(14), 23);
    EXPECT_EQ(DialogUnitsX(150), 225);
    EXPECT_EQ(DialogUnitsY(8), 13);

    const struct {
        RECT frame;
        RECT dialog;
    } cases[] = {
        // 517 wide; the client 315 + 8 + 13 + 8 + 23 + 8 = 375 high, centred.
        {{0, 0, 0, 0}, Rect(253, 196, 517, 375)},
        // A frame of 4 a side and a caption of 19 adds to the window's size.
        {{4, 23, 4, 4}, Rect(253, 196, 525, 402)},
    };
    for (const auto& c : cases) {
        cFakeWindow w;
        w.frame = c.frame;
        PlaceAsTheTemplate(w);
        CLaunchDlg dialog;
        dialog.ArrangeControls(w);
        EXPECT_EQ(w.items[IDC_PICTURE], Rect(0, 0, 517, 315));
        EXPECT_EQ(w.items[IDC_QUESTION], Rect(146, 323, 225, 13)); // (517 - 225) / 2, 315 + 8
        // Whole-number division: 517 / 3 = 172, less half the button's width of 98, is 123. For
        // the other button 1034 / 3 = 344 gives 295. Both stand at 315 + 8 + 13 + 8 = 344.
        EXPECT_EQ(w.items[IDOK], Rect(123, 344, 98, 23));            // 517 / 3 - 49
        EXPECT_EQ(w.items[IDCANCEL], Rect(295, 344, 98, 23));        // 2 * 517 / 3 - 49
        // The corner is the same with and without a frame, because it comes from the 517 x 375
        // client size. Centring the framed width of 525 would give 249.
        EXPECT_EQ(w.moved, c.dialog);
        EXPECT_TRUE(w.repainted);
    }
}

TEST(LaunchDialog, InitialisationAddsTheAboutCommandAndTheIcons)
{
    cFakeWindow w;
    PlaceAsTheTemplate(w);
    CLaunchDlg dialog;
    EXPECT_TRUE(dialog.OnInitDialog(w));
    ASSERT_EQ(w.menu.size(), 2u);
    EXPECT_EQ(std::get<0>(w.menu[0]), MF_SEPARATOR);
    // The low four bits of the command's number must be zero, since the system uses them for
    // itself and the handler ignores them.
    EXPECT_EQ(w.menu[1], std::make_tuple(UINT{MF_STRING}, UINT{0x0010}, std::string("&About kvlaunch...")));
    ASSERT_NE(w.icons[ICON_BIG], nullptr);
    // One icon serves for both sizes and is also the one handed out for dragging.
    EXPECT_EQ(w.icons[ICON_BIG], w.icons[ICON_SMALL]);
    EXPECT_EQ(w.icons[ICON_BIG], dialog.OnQueryDragIcon());
    // Shows that initialisation arranges the controls as well, which is why they had to be placed
    // before it.
    EXPECT_EQ(w.moved, Rect(253, 196, 517, 375));

    cFakeWindow bare;
    // A window without a system menu must get through initialisation with nothing appended.
    bare.systemMenu = false;
    PlaceAsTheTemplate(bare);
    dialog.OnInitDialog(bare);
    EXPECT_TRUE(bare.menu.empty());
}

TEST(LaunchDialog, TheSystemMenuCommandOpensTheAboutBox)
{
    cFakeWindow w;
    CLaunchDlg dialog;
    dialog.OnSysCommand(w, 0x0010, 0);
    // 0x0013 without its low four bits is 0x0010, so it opens the box just as the line above does.
    dialog.OnSysCommand(w, 0x0013, 0); // the low four bits are the system's
    EXPECT_EQ(w.modals, (std::vector<std::string>{"About kvlaunch", "About kvlaunch"}));
    // Commands other than About are passed on to the default handling. Without that the menu's
    // Close would do nothing.
    dialog.OnSysCommand(w, SC_CLOSE, 0);
    EXPECT_EQ(w.defaultCommands, std::vector<UINT>{SC_CLOSE});

    const cDialogTemplate& about = AboutDialogTemplate();
    EXPECT_EQ(about.cx, 235);
    EXPECT_EQ(about.cy, 46);
    ASSERT_EQ(about.items.size(), 4u);
    EXPECT_EQ(about.items[1].text, "Kvlaunch for Korvane 2.2.1");
    EXPECT_TRUE(about.items[1].noPrefix);
    EXPECT_EQ(about.items[3].id, IDOK);
    EXPECT_EQ(about.items[3].text, "OK");
}

TEST(LaunchDialog, AMinimisedDialogDrawsItsIconCentred)
{
    cFakeWindow w;
    w.clientW = 160;
    w.clientH = 41;
    CLaunchDlg dialog;
    cRecordingDevice device;
    HDC dc = CreateDeviceDC(device);
    dialog.OnPaint(w, dc);
    EXPECT_TRUE(device.icons.empty());
    w.iconic = true;
    dialog.OnPaint(w, dc);
    // Two paints but one erasure: the icon's background is erased just for the minimised one.
    EXPECT_EQ(w.erased, 1);
    EXPECT_EQ(device.icons, (std::vector<std::pair<int, int>>{{64, 5}})); // (160 - 32 + 1) / 2, (41 - 32 + 1) / 2
    DeleteDC(dc);
}

TEST(LaunchPicture, RealisesTheBitmapsOwnPaletteOnlyOnAPaletteDevice)
{
    HBITMAP bitmap;
    HPALETTE palette;
    int w, h;
    // On success the caller owns both the bitmap and the palette and has to delete them.
    ASSERT_TRUE(LoadBitmapWithPalette(IDB_PICTURE, bitmap, palette, w, h));
    auto dib = DibOfHandle(bitmap);
    ASSERT_TRUE(dib);
    EXPECT_EQ(w, 517);
    EXPECT_EQ(h, 315);
    EXPECT_EQ(dib->header.biBitCount, 8);
    ASSERT_EQ(dib->colours.size(), 256u);
    COLORREF topLeft = dib->Pixel(0, 0);
    // The DIB is read again further down, so it has to outlive the handle it was taken from.
    DeleteObject(bitmap);
    DeleteObject(palette);

    for (bool paletteDevice : {true, false}) {
        cRecordingDevice device;
        device.palette = paletteDevice;
        HDC dc = CreateDeviceDC(device);
        // Counted after the device context is made and compared before it is deleted, so that a
        // difference can come only from OnPaint.
        size_t handles = OpenHandleCount();
        CLaunchPicture().OnPaint(dc);
        EXPECT_EQ(OpenHandleCount(), handles); // bitmap, palette and memory context released
        DeleteDC(dc);
        ASSERT_EQ(device.blits.size(), 1u);
        const auto& b = device.blits[0];
        EXPECT_EQ(std::make_tuple(b.x, b.y, b.w, b.h, b.sx, b.sy), std::make_tuple(0, 0, 517, 315, 0, 0));
        EXPECT_EQ(b.firstPixel, topLeft);
        EXPECT_EQ(b.withPalette, paletteDevice);
        // On a device without a palette the picture is drawn with no palette selected, so nothing
        // may be realised there.
        EXPECT_EQ(device.realizations, paletteDevice ? 1 : 0);
        if (paletteDevice) {
            ASSERT_EQ(device.realized.size(), 256u);
            // Compared by field name because the two structures order their bytes differently:
            // RGBQUAD begins with blue, PALETTEENTRY with red.
            for (size_t i = 0; i < 256; ++i) {
                EXPECT_EQ(device.realized[i].peRed, dib->colours[i].rgbRed);
                EXPECT_EQ(device.realized[i].peGreen, dib->colours[i].rgbGreen);
                EXPECT_EQ(device.realized[i].peBlue, dib->colours[i].rgbBlue);
                EXPECT_EQ(device.realized[i].peFlags, 0);
            }
        }
    }
}

TEST(LaunchPicture, ThePaletteFollowsTheNumberOfColours)
{
    const struct {
        UINT id;
        UINT entries;
        // The expected entry at index 1. Its flags are not compared.
        PALETTEENTRY second;
    } cases[] = {
        {200, 256, {0, 0, 51, 0}},      // 24 bits: the halftone palette
        {201, 3, {0x60, 0x50, 0x40, 0}}, // biClrUsed 3: one entry per colour of the table
    };
    for (const auto& c : cases) {
        HBITMAP bitmap;
        HPALETTE palette;
        int w, h;
        ASSERT_TRUE(LoadBitmapWithPalette(c.id, bitmap, palette, w, h)) << c.id;
        EXPECT_EQ(w, 2);
        // With a null buffer the call returns the number of entries in the palette instead of
        // copying any.
        ASSERT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), c.entries);
        PALETTEENTRY e[2];
        ASSERT_EQ(GetPaletteEntries(palette, 0, 2, e), 2u);
        EXPECT_EQ(std::make_tuple(e[1].peRed, e[1].peGreen, e[1].peBlue),
                  std::make_tuple(c.second.peRed, c.second.peGreen, c.second.peBlue));
        DeleteObject(bitmap);
        DeleteObject(palette);
    }
    HBITMAP bitmap = nullptr;
    HPALETTE palette = nullptr;
    int w, h;
    // A number with no bitmap behind it must be reported by the return value, so the handles are
    // not used or deleted afterwards.
    EXPECT_FALSE(LoadBitmapWithPalette(999, bitmap, palette, w, h));
}

TEST(LaunchDialog, AMissingInstallerShowsTheErrorAndTheDialogStays)
{
    // Beside this test program there is no SETUP.EXE.
    cFakeWindow w;
    CLaunchDlg dialog;
    dialog.OnCommand(w, IDOK);
    // The failed start must leave EndDialog uncalled, so that the user can try again or cancel.
    EXPECT_EQ(w.ended, -1);
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].first, "Error: Could not launch SETUP.EXE");
    // The caption is the running program's name: here that of the test program, where the launcher
    // itself shows "kvlaunch".
    EXPECT_EQ(w.messages[0].second, "kvlaunch_tests");
    dialog.OnCommand(w, IDCANCEL);
    EXPECT_EQ(w.ended, IDCANCEL);
}

TEST(LaunchApp, TheProductCountsAsInstalledWhenItsKeyOpens)
{
    cTempDir registry;
    cScopedEnv dir("KORVANE_REGISTRY", registry.Path().c_str());
    EXPECT_FALSE(IsProductInstalled()); // no SOFTWARE hive at all

    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quellion", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_FALSE(IsProductInstalled()); // the maker, not the product

    // Written in other letter case than the key made above, and still found: names in the registry
    // are compared without regard to case.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QUELLION\\korvane 2.2.1", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(IsProductInstalled());

    // Replaces the hive that held the key with a text that has the right first four bytes and
    // nothing valid after them. The answer must change from true to false, so an earlier result
    // may not be kept.
    registry.WriteFile("SOFTWARE", "regf but not a hive at all");
    EXPECT_FALSE(IsProductInstalled()); // an unreadable hive: not installed
}

} // namespace
