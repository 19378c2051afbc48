/*
 * Keeps bitmaps, icons, palettes and drawing contexts in memory behind table handles, and forwards
 * drawing to an iGdiDevice when a context has one. Resource bytes go through ParseDib before they
 * become a bitmap or icon object. A program then selects a bitmap into a memory context and BitBlt
 * reads it from there into a device context. Palettes take two steps, SelectPalette and then
 * RealizePalette, before BitBlt passes their colours on. Objects are held by shared pointers, so a
 * context keeps its selected bitmap and palette alive by itself.
 */
#include "platform/dialog/win32gdi.h"
#include "platform/handles.h"
#include "platform/lebytes.h"

#include <atomic>
#include <cstring>

namespace {

// Stands in for a device's own answer when GetDeviceCaps is asked about a memory context. Atomic,
// so that one thread may set it while another reads it.
std::atomic<bool> gScreenPalette{false};

class cBitmapObject : public cHandleObject {
public:
    // Starts as an empty DIB of width and height 0, never null, so code that finds a bitmap object
    // can use its dib without a check.
    std::shared_ptr<cDib> dib = std::make_shared<cDib>();
};
class cIconObject : public cHandleObject {
public:
    std::shared_ptr<cIcon> icon = std::make_shared<cIcon>();
};
class cPaletteObject : public cHandleObject {
public:
    std::vector<PALETTEENTRY> entries;
};
class cDcObject : public cHandleObject {
public:
    // Also tells the two kinds of context apart: SelectObject refuses a context with a device, and
    // BitBlt and DrawIcon draw nothing without one.
    iGdiDevice* device = nullptr; // null: a memory context
    std::shared_ptr<cBitmapObject> bitmap;
    std::shared_ptr<cPaletteObject> palette;
    // A copy of the palette's entries taken by RealizePalette. BitBlt hands it to the device only
    // while isRealized is set.
    std::vector<PALETTEENTRY> realized;
    bool isRealized = false;
};

// The handle SelectObject gives back for a context that held no bitmap.
HGDIOBJ NoBitmapHandle()
{
    // Registered once, on first use, and shared by all contexts; DeleteObject therefore leaves it
    // in the table.
    static HGDIOBJ none = RegisterHandle(std::make_shared<cBitmapObject>());
    return none;
}

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

const BYTE* ResourceData(HINSTANCE instance, LPCWSTR type, LPCSTR name, size_t& size)
{
    // An integer id made with MAKEINTRESOURCEA passes through the cast unchanged. When nothing is
    // found, size keeps the caller's value.
    HRSRC r = FindResourceW(instance, reinterpret_cast<LPCWSTR>(name), type);
    if (!r)
        return nullptr;
    size = SizeofResource(instance, r);
    return static_cast<const BYTE*>(LockResource(LoadResource(instance, r)));
}

HICON LoadIconImage(HINSTANCE instance, LPCSTR name, int cx, int cy)
{
    size_t size = 0;
    const BYTE* group = ResourceData(instance, RT_GROUP_ICON, name, size);
    if (!group)
        return nullptr;
    // A group is a 6-byte header, whose second word is 1 for icons, and then 14 bytes an entry. A
    // group of 3 images thus needs 6 + 42 = 48 bytes; checking this first keeps the loop below
    // inside the resource.
    if (size < 6 || le::Get16(group + 2) != 1 || size < 6 + 14u * le::Get16(group + 4)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // The entry nearest in size, then with the most colours.
    int best = -1;
    long bestScore = 0;
    for (int i = 0; i < le::Get16(group + 4); ++i) {
        const BYTE* e = group + 6 + 14 * i;
        // Sizes are stored in one byte, where 0 means 256.
        int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        // The lowest score wins. Size difference is multiplied by 1000 so that bit depth mainly
        // settles ties: for 32 x 32 wanted, a 32 x 32 image of 8 bits scores -8 and beats one of 4
        // bits (-4), while 48 x 48 at 32 bits scores 31968.
        long score = (std::labs(w - cx) + std::labs(h - cy)) * 1000L - le::Get16(e + 6);
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    if (best < 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The last word of an entry is the id of the RT_ICON resource that holds the image itself.
    WORD imageId = le::Get16(group + 6 + 14 * best + 12);
    const BYTE* image = ResourceData(instance, RT_ICON, MAKEINTRESOURCEA(imageId), size);
    cDib dib;
    if (!image || !ParseDib(image, size, dib, true)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto object = std::make_shared<cIconObject>();
    cIcon& icon = *object->icon;
    icon.width = dib.Width();
    icon.height = dib.Height();
    // The AND mask follows the colour bits: 1 bit a pixel, rows bottom-up.
    size_t stride = ((static_cast<size_t>(dib.header.biBitCount) * icon.width + 31) / 32) * 4;
    size_t maskStride = ((static_cast<size_t>(icon.width) + 31) / 32) * 4;
    const size_t colourBytes = stride * icon.height;
    // ParseDib checks only the colour rows, so the mask's size is checked here; without a full
    // mask every pixel is opaque. A 32 x 32 icon of 4 bits has 16 * 32 = 512 colour bytes and 4 *
    // 32 = 128 mask bytes, so it needs 640.
    bool haveMask = dib.bits.size() >= colourBytes + maskStride * icon.height;
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x) {
            bool transparent = false;
            if (haveMask) {
                size_t row = colourBytes + maskStride * static_cast<size_t>(icon.height - 1 - y);
                // The leftmost pixel is the highest bit of its byte; a set bit means transparent.
                transparent = dib.bits[row + x / 8] & (0x80 >> (x % 8));
            }
            // Rows are appended from the top down, the order cIcon promises. A transparent pixel
            // loses its colour as well as its alpha.
            icon.pixels.push_back(transparent ? 0 : 0xFF000000 | dib.Pixel(x, y));
        }
    return RegisterHandle(object);
}

} // namespace

bool ParseDib(const BYTE* data, size_t size, cDib& dib, bool iconImage)
{
    // The header's own size must fit in the data, which also keeps the later size - at from
    // wrapping below zero.
    if (!data || size < 40 || le::Get32(data) < 40 || le::Get32(data) > size)
        return false;
    BITMAPINFOHEADER& h = dib.header;
    h.biSize = le::Get32(data);
    h.biWidth = static_cast<LONG>(le::Get32(data + 4));
    h.biHeight = static_cast<LONG>(le::Get32(data + 8));
    h.biPlanes = le::Get16(data + 12);
    h.biBitCount = le::Get16(data + 14);
    h.biCompression = le::Get32(data + 16);
    h.biSizeImage = le::Get32(data + 20);
    h.biClrUsed = le::Get32(data + 32);
    h.biClrImportant = le::Get32(data + 36);
    const WORD bits = h.biBitCount;
    // The limits on width and height keep the stride and size products below small enough for a
    // 64-bit size_t. A negative height is allowed and means rows stored top-down.
    if (h.biCompression != 0 || h.biWidth <= 0 || h.biWidth > 16384 || h.biHeight == 0 || h.biHeight > 16384 ||
        h.biHeight < -16384 || !(bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32))
        return false;
    if (iconImage) {
        if (h.biHeight < 0 || h.biHeight % 2)
            return false;
        // An icon's height counts colour rows and mask rows together; 64 becomes 32.
        h.biHeight /= 2;
    }
    // A count of 0 means the full table up to 8 bits, so 16 entries at 4 bits. Above 8 bits a
    // table is optional: it is stepped over to find the pixels, then dropped.
    size_t tableSize = bits <= 8 ? (h.biClrUsed ? h.biClrUsed : 1u << bits) : h.biClrUsed;
    if (bits <= 8 && tableSize > (1u << bits))
        return false;
    size_t at = h.biSize;
    if (tableSize > (size - at) / 4)
        return false;
    dib.colours.clear();
    for (size_t i = 0; i < tableSize; ++i, at += 4)
        dib.colours.push_back({data[at], data[at + 1], data[at + 2], 0});
    if (bits > 8)
        dib.colours.clear();
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, rounded up to 3
    // words or 12 bytes. Index, Pixel and GetObjectA use the same formula and must stay in step
    // with it.
    size_t stride = ((static_cast<size_t>(bits) * h.biWidth + 31) / 32) * 4;
    size_t needed = stride * dib.Height();
    if (needed > size - at)
        return false;
    dib.bits.assign(data + at, data + size); // icons: the mask follows
    return true;
}

BYTE cDib::Index(LONG x, LONG y) const
{
    const WORD bpp = header.biBitCount;
    size_t stride = ((static_cast<size_t>(bpp) * Width() + 31) / 32) * 4;
    // A positive height means the last stored row is the top one. Nothing checks x and y, so the
    // caller must keep them inside the bitmap.
    LONG row = header.biHeight > 0 ? Height() - 1 - y : y;
    const BYTE* p = bits.data() + stride * static_cast<size_t>(row);
    switch (bpp) {
    // The leftmost pixel sits in the highest bits: at 1 bit, x = 10 is bit 5 of byte 1; at 4 bits,
    // x = 5 is the low half of byte 2.
    case 1: return (p[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (p[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    default: return p[x];
    }
}

COLORREF cDib::Pixel(LONG x, LONG y) const
{
    const WORD bpp = header.biBitCount;
    if (bpp <= 8) {
        BYTE i = Index(x, y);
        // A colour table may be shorter than the pixel depth allows, so an index past its end
        // reads as black.
        if (i >= colours.size())
            return 0;
        const RGBQUAD& q = colours[i];
        return (static_cast<COLORREF>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
    }
    size_t stride = ((static_cast<size_t>(bpp) * Width() + 31) / 32) * 4;
    LONG row = header.biHeight > 0 ? Height() - 1 - y : y;
    const BYTE* p = bits.data() + stride * static_cast<size_t>(row) + static_cast<size_t>(x) * (bpp / 8);
    // Pixels are stored blue, green, red; the fourth byte of a 32-bit pixel is ignored.
    return (static_cast<COLORREF>(p[2]) << 16) | (p[1] << 8) | p[0];
}

std::shared_ptr<const cDib> DibOfHandle(HGDIOBJ bitmap)
{
    // The result shares ownership, so the pixels stay valid for the caller even if the handle is
    // deleted meanwhile.
    std::shared_ptr<cBitmapObject> b = LookupHandle<cBitmapObject>(bitmap);
    return b ? b->dib : nullptr;
}

std::shared_ptr<const cIcon> IconOfHandle(HICON icon)
{
    std::shared_ptr<cIconObject> i = LookupHandle<cIconObject>(icon);
    return i ? i->icon : nullptr;
}

HDC CreateDeviceDC(iGdiDevice& device)
{
    auto dc = std::make_shared<cDcObject>();
    dc->device = &device;
    return RegisterHandle(dc);
}

void SetScreenHasPalette(bool palette) { gScreenPalette.store(palette); }

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT)
{
    // A zero width or height asks for 32. For bitmaps the requested size is not used and the image
    // keeps its own.
    if (type == IMAGE_ICON)
        return LoadIconImage(instance, name, cx ? cx : 32, cy ? cy : 32);
    if (type != IMAGE_BITMAP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t size = 0;
    const BYTE* data = ResourceData(instance, RT_BITMAP, name, size);
    if (!data)
        return nullptr;
    auto object = std::make_shared<cBitmapObject>();
    if (!ParseDib(data, size, *object->dib)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return RegisterHandle(object);
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) { return LoadIconImage(instance, name, 32, 32); }

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer)
{
    std::shared_ptr<cBitmapObject> b = LookupHandle<cBitmapObject>(object);
    if (!b || !buffer)
        return 0;
    const cDib& dib = *b->dib;
    DIBSECTION ds{};
    ds.dsBm.bmWidth = dib.Width();
    ds.dsBm.bmHeight = dib.Height();
    ds.dsBm.bmWidthBytes = static_cast<LONG>(((static_cast<size_t>(dib.header.biBitCount) * dib.Width() + 31) / 32) * 4);
    ds.dsBm.bmPlanes = 1;
    ds.dsBm.bmBitsPixel = dib.header.biBitCount;
    // Points into the bitmap's own storage, not a copy, so it is valid only as long as the bitmap
    // lives.
    ds.dsBm.bmBits = const_cast<BYTE*>(dib.bits.data());
    ds.dsBmih = dib.header;
    // The larger structure is tried first; a size between the two gets the plain BITMAP.
    if (size >= static_cast<int>(sizeof(DIBSECTION))) {
        std::memcpy(buffer, &ds, sizeof ds);
        return sizeof ds;
    }
    if (size >= static_cast<int>(sizeof(BITMAP))) {
        std::memcpy(buffer, &ds.dsBm, sizeof ds.dsBm);
        return sizeof ds.dsBm;
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
}

HDC CreateCompatibleDC(HDC dc)
{
    // The given context is only checked to exist; the new one takes nothing from it.
    if (dc && !LookupHandle<cDcObject>(dc))
        return nullptr;
    return RegisterHandle(std::make_shared<cDcObject>());
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    std::shared_ptr<cDcObject> d = LookupHandle<cDcObject>(dc);
    std::shared_ptr<cBitmapObject> b = LookupHandle<cBitmapObject>(object);
    if (!d || !b || d->device)
        return nullptr;
    HGDIOBJ previous = NoBitmapHandle();
    d->bitmap = b;
    return previous;
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours)
{
    std::shared_ptr<cDcObject> d = LookupHandle<cDcObject>(dc);
    if (!d || !d->bitmap || !colours)
        return 0;
    // Empty above 8 bits, so the answer is then 0, as it is when start lies past the end.
    const auto& table = d->bitmap->dib->colours;
    UINT n = 0;
    for (UINT i = start; i < table.size() && n < count; ++i)
        colours[n++] = table[i];
    return n;
}

HPALETTE CreatePalette(const LOGPALETTE* palette)
{
    if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<cPaletteObject>();
    // The entries lie past the declared one-element array, so the caller must have allocated room
    // for palNumEntries of them.
    object->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return RegisterHandle(object);
}

HPALETTE CreateHalftonePalette(HDC)
{
    auto object = std::make_shared<cPaletteObject>();
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                object->entries.push_back(
                    {static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51), 0});
    while (object->entries.size() < 256) {
        // The cube fills 216 entries and the remaining 40 are greys from 0 to 255: entry 217 is 1
        // * 255 / 39 = 6, entry 255 is 39 * 255 / 39 = 255.
        BYTE v = static_cast<BYTE>((object->entries.size() - 216) * 255 / 39);
        object->entries.push_back({v, v, v, 0});
    }
    return RegisterHandle(object);
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries)
{
    std::shared_ptr<cPaletteObject> p = LookupHandle<cPaletteObject>(palette);
    if (!p)
        return 0;
    // A null buffer asks for the total number of entries; start and count are then ignored.
    if (!entries)
        return static_cast<UINT>(p->entries.size());
    UINT n = 0;
    for (UINT i = start; i < p->entries.size() && n < count; ++i)
        entries[n++] = p->entries[i];
    return n;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL)
{
    std::shared_ptr<cDcObject> d = LookupHandle<cDcObject>(dc);
    std::shared_ptr<cPaletteObject> p = LookupHandle<cPaletteObject>(palette);
    if (!d || !p)
        return nullptr;
    d->palette = p;
    // Until RealizePalette runs again, BitBlt passes no palette, so the old colours are not used
    // with the new selection.
    d->isRealized = false;
    return palette;
}

UINT RealizePalette(HDC dc)
{
    std::shared_ptr<cDcObject> d = LookupHandle<cDcObject>(dc);
    if (!d || !d->palette)
        return 0;
    d->realized = d->palette->entries;
    d->isRealized = true;
    // An answer of 0 need not mean failure: without a palette device nothing is mapped, yet the
    // copied entries still reach BitBlt.
    return d->device && d->device->HasPalette() ? d->device->Realize(d->realized) : 0;
}

int GetDeviceCaps(HDC dc, int index)
{
    std::shared_ptr<cDcObject> d = LookupHandle<cDcObject>(dc);
    if (!d)
        return 0;
    bool palette = d->device ? d->device->HasPalette() : gScreenPalette.load();
    switch (index) {
    case RASTERCAPS: return RC_BITBLT | (palette ? RC_PALETTE : 0);
    case SIZEPALETTE: return palette ? 256 : 0;
    default: return 0;
    }
}

BOOL BitBlt(HDC destination, int x, int y, int w, int h, HDC source, int sx, int sy, DWORD rop)
{
    std::shared_ptr<cDcObject> d = LookupHandle<cDcObject>(destination);
    std::shared_ptr<cDcObject> s = LookupHandle<cDcObject>(source);
    if (!d || !s || !s->bitmap || rop != SRCCOPY)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!d->device)
        return TRUE; // into a memory context: nothing shows
    const cDib& dib = *s->bitmap->dib;
    // Clips to the source bitmap only: 50 pixels wanted from sx = 80 of a 100-wide bitmap become
    // 20. An empty result or a negative source origin draws nothing and still answers TRUE.
    w = std::min(w, static_cast<int>(dib.Width()) - sx);
    h = std::min(h, static_cast<int>(dib.Height()) - sy);
    if (w > 0 && h > 0 && sx >= 0 && sy >= 0)
        d->device->Blit(x, y, w, h, dib, sx, sy, d->isRealized ? &d->realized : nullptr);
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    std::shared_ptr<cDcObject> d = LookupHandle<cDcObject>(dc);
    std::shared_ptr<cIconObject> i = LookupHandle<cIconObject>(icon);
    if (!d || !i)
        return FALSE;
    // Without a device nothing is drawn, but valid handles still answer TRUE.
    if (d->device)
        d->device->DrawIcon(x, y, *i->icon);
    return TRUE;
}

BOOL DeleteObject(HGDIOBJ object)
{
    // Icons and contexts are refused here; they go through DestroyIcon and DeleteDC.
    if (!LookupHandle<cBitmapObject>(object) && !LookupHandle<cPaletteObject>(object))
        return FALSE;
    if (object == NoBitmapHandle())
        return TRUE;
    std::shared_ptr<cHandleObject> o = UnregisterHandleObject(object);
    return o ? o->Release() : FALSE;
}

BOOL DeleteDC(HDC dc)
{
    // Once the context goes, so do its references to the selected bitmap and palette, which may
    // have been the last ones.
    std::shared_ptr<cDcObject> d = UnregisterHandle<cDcObject>(dc);
    return d ? TRUE : FALSE;
}

BOOL DestroyIcon(HICON icon)
{
    std::shared_ptr<cIconObject> i = UnregisterHandle<cIconObject>(icon);
    return i ? TRUE : FALSE;
}
