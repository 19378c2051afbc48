// Graphics objects: device-independent bitmaps and icons from resources,
// logical palettes, and device contexts.
//
// Bitmaps, icons and palettes are memory objects; they need no display. A
// device context draws on a device: a memory context holds a selected
// bitmap (the source of BitBlt), a device context of the dialog layer draws
// on a window. Devices are iGdiDevice; the dialog layer makes one per paint,
// and tests make their own to see what was drawn. Every object is a handle
// of the layer's table (platform/handles.h); DeleteObject and DeleteDC
// release them.
#pragma once

#include "platform/win32resource.h"

#include <memory>
#include <vector>

using HGDIOBJ = HANDLE;
using HBITMAP = HANDLE;
using HPALETTE = HANDLE;
using HICON = HANDLE;
using HDC = HANDLE;
using COLORREF = DWORD;

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

// LoadImageA.
enum : UINT {
    IMAGE_BITMAP = 0,
    IMAGE_ICON = 1,
    LR_DEFAULTCOLOR = 0x0000,
    LR_CREATEDIBSECTION = 0x2000,
};
// GetDeviceCaps.
enum : int {
    RASTERCAPS = 38,
    SIZEPALETTE = 104,
    RC_PALETTE = 0x0100,
    RC_BITBLT = 0x0001,
};
constexpr DWORD SRCCOPY = 0x00CC0020;

// A bitmap as the layer holds it: a DIB section of 1, 4, 8, 24 or 32 bits a
// pixel (BI_RGB), its rows bottom-up as in the resource.
struct cDib {
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> colours; // the colour table (empty above 8 bits)
    std::vector<BYTE> bits;
    LONG Width() const { return header.biWidth; }
    LONG Height() const { return header.biHeight < 0 ? -header.biHeight : header.biHeight; }
    // The colour of a pixel (x, y), y counted from the top; 0x00RRGGBB.
    COLORREF Pixel(LONG x, LONG y) const;
    // The colour-table index of a pixel, for 8 bits or fewer.
    BYTE Index(LONG x, LONG y) const;
};
// Reads a DIB (BITMAPINFOHEADER, colour table, bits) with every size checked;
// false for anything else. Icons' DIBs are twice as high; mask says so.
bool ParseDib(const BYTE* data, size_t size, cDib& dib, bool iconImage = false);

// An icon: its pixels as 0xAARRGGBB, top row first (alpha 0 or 255, from the
// icon's mask).
struct cIcon {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;
};

// The bitmap or the icon behind a handle; null when it is none.
std::shared_ptr<const cDib> DibOfHandle(HGDIOBJ bitmap);
std::shared_ptr<const cIcon> IconOfHandle(HICON icon);

// What a device context draws on.
class iGdiDevice {
public:
    virtual ~iGdiDevice() = default;
    // A palette device (RC_PALETTE): an 8-bit display whose colours are
    // chosen by palettes.
    virtual bool HasPalette() = 0;
    // Maps a realised palette's colours into the device; answers the number
    // of entries mapped.
    virtual UINT Realize(const std::vector<PALETTEENTRY>& palette) = 0;
    // Copies w x h pixels of the bitmap from (sx, sy) to (x, y); palette is
    // the realised one, null for none.
    virtual void Blit(int x, int y, int w, int h, const cDib& source, int sx, int sy,
                      const std::vector<PALETTEENTRY>* palette) = 0;
    virtual void DrawIcon(int x, int y, const cIcon& icon) = 0;
};

// A device context over a device (owned by the caller, who deletes the
// context with DeleteDC before the device goes).
HDC CreateDeviceDC(iGdiDevice& device);
// Whether the screen is a palette device, set by the dialog layer when it
// opens the display (false until then).
void SetScreenHasPalette(bool palette);

// Loads bitmap (IMAGE_BITMAP; size 0 x 0) or icon (IMAGE_ICON; the group's
// image nearest to cx x cy, with the most colours) from a module's resources
// (null: the running program). LR_CREATEDIBSECTION keeps the bitmap's own
// colours. Null with the last error set when it cannot be loaded.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
// The 32 x 32 image of an icon group.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
inline LPCSTR MAKEINTRESOURCEA(uintptr_t id) { return reinterpret_cast<LPCSTR>(id); }

// A DIBSECTION (size sizeof(DIBSECTION)) or BITMAP (sizeof(BITMAP)) of a
// bitmap; answers the bytes written, 0 on failure.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
// A memory context compatible with the device of dc (null: the screen).
HDC CreateCompatibleDC(HDC dc);
// Selects a bitmap into a memory context; answers the one it replaces (or a
// stand-in for none), null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Entries of the colour table of the bitmap selected into dc.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours);
HPALETTE CreatePalette(const LOGPALETTE* palette);
// The halftone palette: 256 colours, the 6 x 6 x 6 cube and greys.
HPALETTE CreateHalftonePalette(HDC dc);
// The entries of a palette.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC dc);
int GetDeviceCaps(HDC dc, int index);
BOOL BitBlt(HDC destination, int x, int y, int w, int h, HDC source, int sx, int sy, DWORD rop);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DeleteObject(HGDIOBJ object);
BOOL DeleteDC(HDC dc);
BOOL DestroyIcon(HICON icon);
