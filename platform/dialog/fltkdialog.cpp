// The dialog layer on X11, through FLTK.
#include "platform/dialog/win32dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr int kFontSize = 10; // near the 8-point face the dialog units are made for

// Connects to the X server once; later calls find fl_display set and return at once. Every entry
// point that shows a window goes through here first.
bool OpenDisplay()
{
    if (fl_display)
        return true;
    // The display is opened here and then handed to FLTK, because FLTK's own opening ends the
    // program when there is no display, while this code can return a failure.
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "cannot open display \"%s\"\n", name ? name : "");
        return false;
    }
    fl_open_display(d);
    // fl_visual is set by fl_open_display, so this must come after it. PseudoColor and GrayScale
    // are the visual classes whose colour map entries can be changed.
    SetScreenHasPalette(fl_visual->c_class == PseudoColor || fl_visual->c_class == GrayScale);
    return true;
}

// A label as FLTK draws it: '@' is no symbol; '&' marks a mnemonic only
// where the control wants one.
std::string Label(const std::string& text, bool noPrefix)
{
    std::string out;
    for (char c : text) {
        // Doubling a character makes FLTK draw it literally: "a@b" becomes "a@@b", and "R&D"
        // becomes "R&&D" when noPrefix is set. Otherwise the single '&' stays and underlines the
        // next letter.
        if (c == '@' || (noPrefix && c == '&'))
            out += c;
        out += c;
    }
    return out;
}

// Colours of a palette device, allocated once in the display's colour map.
std::map<COLORREF, unsigned long>& AllocatedColours()
{
    static std::map<COLORREF, unsigned long> colours;
    return colours;
}

// Red goes in the high byte, so 0x12, 0x34, 0x56 gives 0x123456. This is the layout Blit reads
// from cDib::Pixel, and Nearest compares the two directly.
COLORREF Rgb(const PALETTEENTRY& e) { return (static_cast<COLORREF>(e.peRed) << 16) | (e.peGreen << 8) | e.peBlue; }

// Draws into the window being drawn, at an offset (the control's place).
class cWindowDevice : public iGdiDevice {
public:
    cWindowDevice(int x, int y) : mX(x), mY(y) {}

    bool HasPalette() override { return fl_visual->c_class == PseudoColor || fl_visual->c_class == GrayScale; }

    // Gives each palette entry a pixel value from the display's colour map and returns how many
    // entries got one. The pairs collected in mRealized are what a later Blit on this device
    // chooses from, so Realize has to come first for palette drawing.
    UINT Realize(const std::vector<PALETTEENTRY>& palette) override
    {
        UINT mapped = 0;
        auto& allocated = AllocatedColours();
        mRealized.clear();
        for (const PALETTEENTRY& e : palette) {
            COLORREF rgb = Rgb(e);
            // Colours obtained earlier, by this or another device, are reused, so repainting does
            // not ask the server for them again.
            auto it = allocated.find(rgb);
            if (it == allocated.end()) {
                XColor c;
                // X colour channels have 16 bits; multiplying by 257 spreads 0 to 255 over the
                // full range, as 255 * 257 is 65535.
                c.red = static_cast<unsigned short>(e.peRed * 257);
                c.green = static_cast<unsigned short>(e.peGreen * 257);
                c.blue = static_cast<unsigned short>(e.peBlue * 257);
                c.flags = DoRed | DoGreen | DoBlue;
                if (!XAllocColor(fl_display, fl_colormap, &c))
                    continue; // the colour map is full: the nearest realised colour serves
                it = allocated.emplace(rgb, c.pixel).first;
            }
            mRealized.emplace_back(rgb, it->second);
            ++mapped;
        }
        return mapped;
    }

    void Blit(int x, int y, int w, int h, const cDib& source, int sx, int sy,
              const std::vector<PALETTEENTRY>* palette) override
    {
        // This path needs at least one realised colour, since Nearest starts from the first. In
        // the other cases FLTK converts plain RGB data for the screen.
        if (palette && HasPalette() && !mRealized.empty()) {
            // Each pixel the realised colour that is its own, else the nearest.
            XImage* image = XCreateImage(fl_display, fl_visual->visual, static_cast<unsigned>(fl_visual->depth),
                                         ZPixmap, 0, nullptr, static_cast<unsigned>(w), static_cast<unsigned>(h), 8, 0);
            if (!image)
                return;
            // The buffer can be sized only now, because XCreateImage works out bytes_per_line. It
            // must come from malloc, as XDestroyImage frees it together with the image.
            image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * h));
            // Remembers the answer for each distinct source colour, so the search through the
            // palette runs once per colour and not once per pixel.
            std::map<COLORREF, unsigned long> nearest;
            for (int row = 0; row < h; ++row)
                for (int col = 0; col < w; ++col) {
                    COLORREF rgb = source.Pixel(sx + col, sy + row);
                    auto it = nearest.find(rgb);
                    if (it == nearest.end())
                        it = nearest.emplace(rgb, Nearest(rgb)).first;
                    XPutPixel(image, col, row, it->second);
                }
            XPutImage(fl_display, fl_window, fl_gc, image, 0, 0, mX + x, mY + y, static_cast<unsigned>(w),
                      static_cast<unsigned>(h));
            XDestroyImage(image);
            return;
        }
        // Three bytes per pixel, rows packed without padding: in a picture 10 wide, the pixel at
        // row 2, column 3 starts at byte (2 * 10 + 3) * 3 = 69.
        std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                COLORREF c = source.Pixel(sx + col, sy + row);
                unsigned char* p = &rgb[(static_cast<size_t>(row) * w + col) * 3];
                p[0] = static_cast<unsigned char>(c >> 16);
                p[1] = static_cast<unsigned char>(c >> 8);
                p[2] = static_cast<unsigned char>(c);
            }
        fl_draw_image(rgb.data(), mX + x, mY + y, w, h, 3);
    }

    void DrawIcon(int x, int y, const cIcon& icon) override
    {
        // Transparent pixels show the dialog's background.
        uchar br, bg, bb;
        Fl::get_color(FL_BACKGROUND_COLOR, br, bg, bb);
        std::vector<unsigned char> rgb;
        for (DWORD p : icon.pixels) {
            // Alpha works as an on-off switch: any value but 0 draws the pixel's full colour, with
            // no blending.
            bool opaque = (p >> 24) != 0;
            rgb.push_back(opaque ? static_cast<unsigned char>(p >> 16) : br);
            rgb.push_back(opaque ? static_cast<unsigned char>(p >> 8) : bg);
            rgb.push_back(opaque ? static_cast<unsigned char>(p) : bb);
        }
        fl_draw_image(rgb.data(), mX + x, mY + y, icon.width, icon.height, 3);
    }

private:
    // Finds the realised colour with the smallest sum of squared channel differences. From
    // 0x102030 to 0x102233 that is 0 + 4 + 9 = 13. On a tie the earlier palette entry wins.
    unsigned long Nearest(COLORREF rgb) const
    {
        unsigned long best = mRealized.front().second;
        // -1 means nothing has been compared yet; real distances are never negative.
        long bestDistance = -1;
        for (const auto& [colour, pixel] : mRealized) {
            long d = 0;
            for (int shift : {16, 8, 0}) {
                long e = static_cast<long>((rgb >> shift) & 0xFF) - static_cast<long>((colour >> shift) & 0xFF);
                d += e * e;
            }
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = pixel;
            }
        }
        return best;
    }

    int mX;
    int mY;
    // Pairs of requested colour and the pixel value the server gave for it.
    std::vector<std::pair<COLORREF, unsigned long>> mRealized;
};

class cFltkDialog;

// A static control that shows a bitmap or an icon; a handler may paint it.
class cPictureItem : public Fl_Widget {
public:
    cPictureItem(cFltkDialog& dialog, const cDialogItem& item, int x, int y, int w, int h) :
        Fl_Widget(x, y, w, h), mDialog(dialog), mItem(item)
    {
        if (item.kind == cDialogItem::Bitmap)
            mImage = LoadImageA(nullptr, MAKEINTRESOURCEA(item.resource), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        else
            mImage = LoadIconA(nullptr, MAKEINTRESOURCEA(item.resource));
        // The control takes its image's size.
        if (auto dib = DibOfHandle(mImage))
            size(dib->Width(), dib->Height());
        else if (auto icon = IconOfHandle(mImage))
            size(icon->width, icon->height);
    }
    // The release call must match how the constructor loaded the image, so it is chosen by the
    // same kind.
    ~cPictureItem() override
    {
        if (mItem.kind == cDialogItem::Bitmap)
            DeleteObject(mImage);
        else
            DestroyIcon(mImage);
    }
    int Id() const { return mItem.id; }
    // Defined after cFltkDialog, because it calls into that class and needs its full definition.
    void draw() override;

private:
    cFltkDialog& mDialog;
    cDialogItem mItem;
    HANDLE mImage = nullptr;
};

// A dialog built from a template as an FLTK window. The constructor makes the controls, Run lets
// the handler set things up and then pumps events, and user actions come back to the handler as
// OnCommand or OnSysCommand. The handler works on the window through iDialogWindow and finishes it
// with EndDialog. The handler is held by reference and must outlive the dialog.
class cFltkDialog : public Fl_Window, public iDialogWindow {
public:
    // Fl_Window's constructor opens the group, so each widget created before end() becomes a child
    // of this window and is deleted with it.
    cFltkDialog(const cDialogTemplate& t, cDialogHandler& handler) :
        Fl_Window(DialogUnitsX(t.cx), DialogUnitsY(t.cy)), mTemplate(t), mHandler(handler)
    {
        copy_label(Label(t.caption, true).c_str());
        for (const cDialogItem& item : t.items) {
            int x = DialogUnitsX(item.x), y = DialogUnitsY(item.y);
            int w = DialogUnitsX(item.cx), h = DialogUnitsY(item.cy);
            Fl_Widget* widget = nullptr;
            switch (item.kind) {
            case cDialogItem::PushButton:
            case cDialogItem::DefPushButton: {
                auto* b = new Fl_Button(x, y, w, h);
                b->callback(ButtonPressed, this);
                if (item.kind == cDialogItem::DefPushButton)
                    mDefault = item.id;
                widget = b;
                break;
            }
            case cDialogItem::Text: {
                auto* box = new Fl_Box(x, y, w, h);
                // A text of one line's height stays on one line.
                Fl_Align wrap = h >= 2 * (kFontSize + 3) ? FL_ALIGN_WRAP : 0;
                box->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | wrap);
                widget = box;
                break;
            }
            case cDialogItem::Bitmap:
            case cDialogItem::Icon: widget = new cPictureItem(*this, item, x, y, w, h); break;
            }
            // copy_label keeps its own copy of the text; the string Label returns is gone after
            // this statement.
            widget->copy_label(Label(item.text, item.noPrefix).c_str());
            widget->labelsize(kFontSize);
            widget->labelfont(FL_HELVETICA);
            widget->user_data(this);
            // Items that share an id leave only the last one in the map; all of them are still
            // drawn, as the window holds them as children.
            mItems[item.id] = widget;
        }
        end();
        resizable(nullptr); // the window's size never moves its controls
        callback(WindowClosed, this);
        if (t.systemMenu)
            mMenu.push_back({"&Close", SC_CLOSE, false});
    }

    ~cFltkDialog() override
    {
        // Deleting a null pointer does nothing, so an icon slot that was never set needs no test.
        for (const Fl_RGB_Image* image : mIcons)
            delete image;
    }

    // Shows the dialog and returns the value given to EndDialog, or IDCANCEL if the window goes
    // away without one.
    int Run(Fl_Window* owner)
    {
        // Runs before the window is shown, so the handler can move controls, extend the menu or
        // set icons unseen. If it ends the dialog here, no window appears at all.
        mHandler.OnInitDialog(*this);
        if (mEnded)
            return mResult;
        // Must be set before show() for the window to appear as a modal one.
        set_modal();
        // Centres on the owner unless the handler has placed the window itself. A 200 wide dialog
        // over an owner 600 wide at x 100 lands at 100 + 400 / 2 = 300.
        if (owner && !mMoved)
            position(owner->x() + (owner->w() - w()) / 2, owner->y() + (owner->h() - h()) / 2);
        show();
        while (!mEnded && shown())
            Fl::wait();
        hide();
        // Sends the hiding to the server now, so the dialog does not linger on screen while the
        // caller goes on working.
        Fl::flush();
        return mResult;
    }

    cDialogHandler& Handler() { return mHandler; }

    // --- iDialogWindow --------------------------------------------------------
    void GetWindowRect(RECT& r) override
    {
        int left, top, right, bottom;
        FrameExtents(left, top, right, bottom);
        // FLTK's position and size cover the inside of the window only; the outer rectangle adds
        // the window manager's frame.
        r = {x() - left, y() - top, x() + w() + right, y() + h() + bottom};
    }
    void GetClientRect(RECT& r) override { r = {0, 0, w(), h()}; }
    bool GetItemRect(int id, RECT& r) override
    {
        auto it = mItems.find(id);
        if (it == mItems.end())
            return false;
        Fl_Widget* c = it->second;
        // Controls are placed relative to the window in FLTK, so the window's position is added to
        // give screen coordinates. MoveItem, in contrast, takes coordinates relative to the
        // window.
        r = {x() + c->x(), y() + c->y(), x() + c->x() + c->w(), y() + c->y() + c->h()};
        return true;
    }
    void MoveItem(int id, int x, int y, int width, int height) override
    {
        auto it = mItems.find(id);
        if (it != mItems.end())
            it->second->resize(x, y, width, height);
    }
    void MoveWindow(int x, int y, int width, int height, bool repaint) override
    {
        int left, top, right, bottom;
        FrameExtents(left, top, right, bottom);
        // The arguments describe the outer rectangle, so the frame is taken off. With a frame of 4
        // at the sides and bottom and 20 on top, (100, 50, 300, 200) puts the inside at (104, 70),
        // 292 by 176. Before the window is shown the frame counts as zero.
        resize(x + left, y + top, width - left - right, height - top - bottom);
        mMoved = true;
        if (repaint)
            redraw();
    }
    int GetSystemMetrics(int index) override
    {
        switch (index) {
        case SM_CXSCREEN: return Fl::w();
        case SM_CYSCREEN: return Fl::h();
        case SM_CXICON:
        case SM_CYICON: return 32;
        case SM_CXSMICON:
        case SM_CYSMICON: return 16;
        default: return 0;
        }
    }
    bool HasSystemMenu() override { return mTemplate.systemMenu; }
    void AppendSystemMenu(UINT flags, UINT id, const std::string& text) override
    {
        // FLTK has no separator entry; a line is a flag on the item above it. A separator asked
        // for while the menu is empty is dropped.
        if (flags & MF_SEPARATOR) {
            if (!mMenu.empty())
                mMenu.back().dividerAfter = true;
            return;
        }
        mMenu.push_back({text, id, false});
    }
    void DefaultSysCommand(UINT id) override
    {
        // The low four bits of the id are ignored in the comparison. Closing becomes the Cancel
        // command, so the handler's OnCommand decides whether the dialog ends.
        if ((id & 0xFFF0) == SC_CLOSE)
            mHandler.OnCommand(*this, IDCANCEL);
    }
    void SetIcon(HICON icon, int which) override
    {
        auto image = IconOfHandle(icon);
        if (!image)
            return;
        std::vector<unsigned char> rgba;
        // Reorders each pixel from alpha, red, green, blue to the byte order FLTK expects:
        // 0xFF102030 becomes 10, 20, 30, FF.
        for (DWORD p : image->pixels)
            for (int shift : {16, 8, 0, 24})
                rgba.push_back(static_cast<unsigned char>(p >> shift));
        auto* rgb = new Fl_RGB_Image(nullptr, image->width, image->height, 4);
        // Tells the image that it owns its pixel array, so deleting the image frees the copy made
        // below.
        rgb->alloc_array = 1;
        auto* copy = new unsigned char[rgba.size()];
        std::copy(rgba.begin(), rgba.end(), copy);
        rgb->array = copy;
        Fl_RGB_Image*& slot = mIcons[which == ICON_BIG ? 0 : 1];
        delete slot;
        slot = rgb;
        // icons() replaces the whole set, so the big and the small icon are both passed each time,
        // leaving out a slot that is still empty.
        const Fl_RGB_Image* given[2];
        int n = 0;
        for (Fl_RGB_Image* i : mIcons)
            if (i)
                given[n++] = i;
        icons(given, n);
    }
    // A minimised window is still shown in FLTK's sense but no longer visible.
    bool IsIconic() override { return shown() && !visible(); }
    void EraseIconBackground(HDC) override {}
    // Only records the result. The window closes when Run's loop next tests mEnded, after the
    // current event has been handled, so callers may still use the window after this call.
    void EndDialog(int result) override
    {
        mResult = result;
        mEnded = true;
    }
    int MessageBox(const std::string& text, const std::string& caption, UINT type) override;
    int DoModal(const cDialogTemplate& dialog, cDialogHandler& handler) override
    {
        // The nested dialog runs its own event loop on the stack, centred on this one, and returns
        // when it has ended.
        cFltkDialog child(dialog, handler);
        return child.Run(this);
    }

    // The system menu's entries, for tests of the real window.
    struct cMenuEntry {
        std::string text;
        UINT id;
        bool dividerAfter;
    };

    int handle(int event) override
    {
        // Tested before the base class passes the event to the controls, so a right click on a
        // control opens the menu too.
        if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE && HasSystemMenu()) {
            PopUpSystemMenu(Fl::event_x(), Fl::event_y());
            return 1;
        }
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == ' ' && Fl::event_alt() &&
            HasSystemMenu()) {
            PopUpSystemMenu(0, 0);
            return 1;
        }
        // An mDefault of 0 means the template has no default button; Enter is then left to FLTK.
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) && mDefault) {
            mHandler.OnCommand(*this, mDefault);
            return 1;
        }
        return Fl_Window::handle(event);
    }

    // The controls are drawn first, so what the handler paints lies on top of them.
    void draw() override
    {
        Fl_Window::draw();
        cWindowDevice device(0, 0);
        HDC dc = CreateDeviceDC(device);
        mHandler.OnPaint(*this, dc);
        DeleteDC(dc);
    }

private:
    // Shows the menu and waits for a choice; closing it without one sends nothing to the handler.
    // The items point at the texts in mMenu rather than copying them.
    void PopUpSystemMenu(int x, int y)
    {
        std::vector<Fl_Menu_Item> items;
        for (const cMenuEntry& e : mMenu) {
            Fl_Menu_Item item{};
            item.text = e.text.c_str();
            item.user_data_ = reinterpret_cast<void*>(static_cast<uintptr_t>(e.id));
            item.flags = e.dividerAfter ? FL_MENU_DIVIDER : 0;
            item.labelsize_ = kFontSize;
            items.push_back(item);
        }
        // A zeroed item marks the end of the array for FLTK.
        items.push_back(Fl_Menu_Item{});
        const Fl_Menu_Item* chosen = items.front().popup(x, y);
        if (chosen)
            mHandler.OnSysCommand(*this, static_cast<UINT>(reinterpret_cast<uintptr_t>(chosen->user_data_)), 0);
    }

    // Reads the width of the window manager's frame on each side. All four stay 0 while the window
    // is not shown, or when the window manager does not publish the property.
    void FrameExtents(int& left, int& top, int& right, int& bottom)
    {
        left = top = right = bottom = 0;
        if (!shown())
            return;
        // True asks only for an existing atom, so None means that nobody on this display uses the
        // property.
        Atom extents = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", True);
        if (extents == None)
            return;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(fl_display, fl_xid(this), extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 32 && count == 4) {
            // Xlib returns 32-bit format data as an array of long, whatever the size of long. The
            // property's order is left, right, top, bottom, which differs from this method's
            // parameters.
            const long* v = reinterpret_cast<const long*>(data);
            left = static_cast<int>(v[0]);
            right = static_cast<int>(v[1]);
            top = static_cast<int>(v[2]);
            bottom = static_cast<int>(v[3]);
        }
        if (data)
            XFree(data);
    }

    static void ButtonPressed(Fl_Widget* w, void* data)
    {
        // FLTK passes only the widget, so its id is looked up by searching the map for that
        // pointer.
        auto* self = static_cast<cFltkDialog*>(data);
        for (const auto& [id, widget] : self->mItems)
            if (widget == w)
                self->mHandler.OnCommand(*self, id);
    }

    static void WindowClosed(Fl_Widget*, void* data)
    {
        auto* self = static_cast<cFltkDialog*>(data);
        // FLTK runs the window's callback both for Escape and for the close button. Escape counts
        // as pressing Cancel; the close button goes through the system menu's close command.
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
            self->mHandler.OnCommand(*self, IDCANCEL);
        else
            self->mHandler.OnSysCommand(*self, SC_CLOSE, 0);
    }

    cDialogTemplate mTemplate;
    cDialogHandler& mHandler;
    std::map<int, Fl_Widget*> mItems;
    std::vector<cMenuEntry> mMenu;
    Fl_RGB_Image* mIcons[2] = {nullptr, nullptr};
    int mDefault = 0;
    // Starts as Cancel, so a window that disappears without EndDialog reads as cancelled.
    int mResult = IDCANCEL;
    bool mEnded = false;
    bool mMoved = false;
};

// Offers the control to the handler first and draws the image itself only if the handler returns
// false. The device carries the control's position, so both draw from (0, 0) as the control's
// corner.
void cPictureItem::draw()
{
    cWindowDevice device(x(), y());
    HDC dc = CreateDeviceDC(device);
    if (!mDialog.Handler().OnPaintItem(mDialog, mItem.id, dc)) {
        if (mItem.kind == cDialogItem::Bitmap) {
            HDC memory = CreateCompatibleDC(dc);
            // The bitmap has to be selected into a memory context before it can be copied; if that
            // fails, nothing is drawn.
            if (SelectObject(memory, mImage))
                BitBlt(dc, 0, 0, w(), h(), memory, 0, 0, SRCCOPY);
            DeleteDC(memory);
        } else {
            DrawIcon(dc, 0, 0, mImage);
        }
    }
    DeleteDC(dc);
}

// The message box: the exclamation mark, the text and OK.
class cMessageBoxHandler : public cDialogHandler {
public:
    // Draws a yellow triangle with a black outline and the mark on it, at fixed pixels left of the
    // text, which starts at dialog unit 44.
    void OnPaint(iDialogWindow&, HDC) override
    {
        fl_color(FL_YELLOW);
        fl_polygon(27, 12, 11, 42, 43, 42);
        fl_color(FL_BLACK);
        fl_loop(27, 12, 11, 42, 43, 42);
        fl_font(FL_HELVETICA_BOLD, 20);
        fl_draw("!", 24, 39);
    }
};

// Builds a dialog template sized to the text and runs it like any other dialog. Returns 0 when no
// display can be opened, otherwise the dialog's result.
int RunMessageBox(Fl_Window* owner, const std::string& text, const std::string& caption)
{
    if (!OpenDisplay())
        return 0;
    // fl_measure uses the current font, so the label font must be selected first.
    fl_font(FL_HELVETICA, kFontSize);
    int tw = 0, th = 0;
    std::string label = Label(text, true);
    fl_measure(label.c_str(), tw, th, 0);
    // Sizes in dialog units, from the text's pixels.
    int textCx = (tw + 5) * 4 / 6 + 2, textCy = (th * 8 + 12) / 13 + 1;
    // Text 100 by 13 pixels gives textCx 105 * 4 / 6 + 2 = 72 and textCy 116 / 13 + 1 = 9. The box
    // is then 124 units wide and 58 high, with OK at (37, 38). The two minimums keep room for the
    // triangle and the button under short texts.
    int cx = std::max(textCx + 52, 100);
    cDialogTemplate t{caption, cx, std::max(textCy, 20) + 38, true,
                      {{0xFFFF, cDialogItem::Text, text, 44, 14, textCx, textCy, 0, true},
                       {IDOK, cDialogItem::DefPushButton, "OK", (cx - 50) / 2, std::max(textCy, 20) + 18, 50, 14}}};
    cMessageBoxHandler handler;
    cFltkDialog box(t, handler);
    return box.Run(owner);
}

// The style argument is ignored: the box has the OK button only.
int cFltkDialog::MessageBox(const std::string& text, const std::string& caption, UINT)
{
    return RunMessageBox(this, text, caption);
}

} // namespace

// Computes a * b / c rounded to the nearest integer, halves away from zero: (5, 1, 2) gives 3 and
// (-5, 1, 2) gives -3. A zero divisor gives -1.
int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product is formed in 64 bits, since two ints can multiply to more than an int holds.
    long long p = static_cast<long long>(a) * b;
    long long q = (p >= 0) == (c > 0) ? (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c)
                                      : -((std::llabs(p) + std::llabs(c) / 2) / std::llabs(c));
    return static_cast<int>(q);
}

// The default for handlers that do not override it: OK and Cancel end the dialog with their own
// id, and other ids do nothing.
void cDialogHandler::OnCommand(iDialogWindow& window, int id)
{
    if (id == IDOK || id == IDCANCEL)
        window.EndDialog(id);
}

int DoModal(const cDialogTemplate& dialog, cDialogHandler& handler)
{
    // -1 tells the caller that no dialog could be shown.
    if (!OpenDisplay())
        return -1;
    cFltkDialog window(dialog, handler);
    return window.Run(nullptr);
}

// Without an owner the box is not centred on another window; the style argument has no effect here
// either.
int MessageBoxA(const std::string& text, const std::string& caption, UINT)
{
    return RunMessageBox(nullptr, text, caption);
}
