// DirectDraw 7 of the platform layer ("DDRAW.DLL"): the display object, surfaces held in
// memory, the flip chain, blits, locks, device contexts and lost surfaces.
#pragma once

#include "platform/win32.h"

struct IDirectDraw7;
struct IDirectDrawSurface7;
struct IDirectDrawPalette;

INVITRO_DDRAW_RESULTS(INVITRO_RESULT_CONSTANT) // platform/result_codes.h

// Cooperative levels.
constexpr DWORD DDSCL_FULLSCREEN = 0x00000001;
constexpr DWORD DDSCL_ALLOWREBOOT = 0x00000002;
constexpr DWORD DDSCL_NOWINDOWCHANGES = 0x00000004;
constexpr DWORD DDSCL_NORMAL = 0x00000008;
constexpr DWORD DDSCL_EXCLUSIVE = 0x00000010;

// Surface description flags.
constexpr DWORD DDSD_CAPS = 0x00000001;
constexpr DWORD DDSD_HEIGHT = 0x00000002;
constexpr DWORD DDSD_WIDTH = 0x00000004;
constexpr DWORD DDSD_PITCH = 0x00000008;
constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x00000020;
constexpr DWORD DDSD_LPSURFACE = 0x00000800;
constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;
constexpr DWORD DDSD_CKSRCBLT = 0x00010000;
constexpr DWORD DDSD_REFRESHRATE = 0x00040000;

// Surface capabilities.
constexpr DWORD DDSCAPS_BACKBUFFER = 0x00000004;
constexpr DWORD DDSCAPS_COMPLEX = 0x00000008;
constexpr DWORD DDSCAPS_FLIP = 0x00000010;
constexpr DWORD DDSCAPS_FRONTBUFFER = 0x00000020;
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x00000800;
constexpr DWORD DDSCAPS_3DDEVICE = 0x00002000;
constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x00004000;
constexpr DWORD DDSCAPS_LOCALVIDMEM = 0x10000000;

// Pixel format flags.
constexpr DWORD DDPF_PALETTEINDEXED8 = 0x00000020;
constexpr DWORD DDPF_RGB = 0x00000040;

// Lock, blit, fast blit, flip and colour key flags.
constexpr DWORD DDLOCK_SURFACEMEMORYPTR = 0x00000000;
constexpr DWORD DDLOCK_WAIT = 0x00000001;
constexpr DWORD DDLOCK_READONLY = 0x00000010;
constexpr DWORD DDLOCK_WRITEONLY = 0x00000020;
constexpr DWORD DDBLT_COLORFILL = 0x00000400;
constexpr DWORD DDBLT_KEYSRC = 0x00008000;
constexpr DWORD DDBLT_WAIT = 0x01000000;
constexpr DWORD DDBLTFAST_NOCOLORKEY = 0x00000000;
constexpr DWORD DDBLTFAST_SRCCOLORKEY = 0x00000001;
constexpr DWORD DDBLTFAST_DESTCOLORKEY = 0x00000002;
constexpr DWORD DDBLTFAST_WAIT = 0x00000010;
constexpr DWORD DDFLIP_WAIT = 0x00000001;
constexpr DWORD DDFLIP_NOVSYNC = 0x00000008;
constexpr DWORD DDCKEY_COLORSPACE = 0x00000001;
constexpr DWORD DDCKEY_SRCBLT = 0x00000008;

// Palette capabilities.
constexpr DWORD DDPCAPS_8BIT = 0x00000004;
constexpr DWORD DDPCAPS_ALLOW256 = 0x00000040;

// The records below have the platform's layout, pointers and padding included, so that
// their sizes are the platform's for the pointer width built for. Callers set dwSize to
// sizeof the record; a record with another dwSize is refused with DDERR_INVALIDPARAMS.

struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
};
static_assert(sizeof(DDPIXELFORMAT) == 32);

struct DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  DWORD dwCaps4;
};

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

struct DDSURFACEDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  LPVOID lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage;
};
static_assert(sizeof(DDSURFACEDESC2) == (sizeof(void *) == 8 ? 136 : 124));
static_assert(offsetof(DDSURFACEDESC2, lpSurface) == (sizeof(void *) == 8 ? 40 : 36));
static_assert(offsetof(DDSURFACEDESC2, ddpfPixelFormat) == (sizeof(void *) == 8 ? 80 : 72));

// Five of its values may instead name a surface (of the first DirectDraw interface, which
// this layer does not offer); those pointers set its size and padding.
struct IDirectDrawSurface;
struct DDBLTFX {
  DWORD dwSize;
  DWORD dwDDFX;
  DWORD dwROP;
  DWORD dwDDROP;
  DWORD dwRotationAngle;
  DWORD dwZBufferOpCode;
  DWORD dwZBufferLow;
  DWORD dwZBufferHigh;
  DWORD dwZBufferBaseDest;
  DWORD dwZDestConstBitDepth;
  union {
    DWORD dwZDestConst;
    IDirectDrawSurface *lpDDSZBufferDest;
  };
  DWORD dwZSrcConstBitDepth;
  union {
    DWORD dwZSrcConst;
    IDirectDrawSurface *lpDDSZBufferSrc;
  };
  DWORD dwAlphaEdgeBlendBitDepth;
  DWORD dwAlphaEdgeBlend;
  DWORD dwReserved;
  DWORD dwAlphaDestConstBitDepth;
  union {
    DWORD dwAlphaDestConst;
    IDirectDrawSurface *lpDDSAlphaDest;
  };
  DWORD dwAlphaSrcConstBitDepth;
  union {
    DWORD dwAlphaSrcConst;
    IDirectDrawSurface *lpDDSAlphaSrc;
  };
  union {
    DWORD dwFillColor;
    IDirectDrawSurface *lpDDSPattern;
  };
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
};
static_assert(sizeof(DDBLTFX) == (sizeof(void *) == 8 ? 128 : 100));
static_assert(offsetof(DDBLTFX, dwFillColor) == (sizeof(void *) == 8 ? 104 : 80));

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

extern const IID IID_IDirectDraw7;

// Creates the DirectDraw object of the default display driver (guid null). Exported by
// "DDRAW.DLL" as "DirectDrawCreateEx".
HRESULT DirectDrawCreateEx(GUID *guid, void **directDraw, REFIID iid, IUnknown *outer);

struct IDirectDrawPalette {
  ULONG AddRef();
  ULONG Release();
  HRESULT GetEntries(DWORD flags, DWORD base, DWORD count, PALETTEENTRY *entries);
  HRESULT SetEntries(DWORD flags, DWORD base, DWORD count, const PALETTEENTRY *entries);

  // Layer-internal state.
  ULONG refs;
  PALETTEENTRY entries[256];
  IDirectDrawPalette *nextPalette; // every live palette
};

struct IDirectDrawSurface7 {
  ULONG AddRef();
  ULONG Release();
  HRESULT Blt(RECT *destRect, IDirectDrawSurface7 *source, RECT *sourceRect, DWORD flags,
              DDBLTFX *fx);
  HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7 *source, RECT *sourceRect, DWORD transfer);
  HRESULT Flip(IDirectDrawSurface7 *overrideSurface, DWORD flags);
  HRESULT GetAttachedSurface(DDSCAPS2 *caps, IDirectDrawSurface7 **attached);
  HRESULT GetDC(HDC *dc);
  HRESULT ReleaseDC(HDC dc);
  HRESULT GetPalette(IDirectDrawPalette **palette);
  HRESULT SetPalette(IDirectDrawPalette *palette);
  HRESULT GetSurfaceDesc(DDSURFACEDESC2 *desc);
  HRESULT GetPixelFormat(DDPIXELFORMAT *format);
  HRESULT IsLost();
  HRESULT Restore();
  HRESULT Lock(RECT *rect, DDSURFACEDESC2 *desc, DWORD flags, HANDLE event);
  HRESULT Unlock(RECT *rect);
  HRESULT SetColorKey(DWORD flags, DDCOLORKEY *key);
  HRESULT GetColorKey(DWORD flags, DDCOLORKEY *key);

  // Layer-internal state.
  ULONG refs;
  IDirectDraw7 *owner;
  DWORD caps;
  int width;
  int height;
  LONG pitch;
  DDPIXELFORMAT format;
  BYTE *pixels; // pitch × height bytes; swapped between the buffers of a flip chain
  bool lost;
  int locks;
  HDC dc; // while GetDC has lent a device context
  // A back buffer filled whole is written only when its memory is next needed, and not at
  // all when a copy covers it first (a frame that starts with a clear and a full-screen
  // picture writes its memory once). See DDrawPayOwedFill.
  bool fillOwed;
  DWORD owedFill;
  bool undrawn; // the memory lacks writes left out while the flip chain's drawing was skipped
  bool hasSourceKey;
  DDCOLORKEY sourceKey;
  IDirectDrawSurface7 *backBuffer;  // of a primary surface: the attached back buffer
  IDirectDrawSurface7 *frontBuffer; // of a back buffer: the primary it belongs to
  IDirectDrawPalette *palette;
  IDirectDrawSurface7 *nextSurface; // the owner's list of its surfaces
};

struct IDirectDraw7 {
  ULONG AddRef();
  ULONG Release();
  HRESULT SetCooperativeLevel(HWND window, DWORD flags);
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate,
                         DWORD flags);
  HRESULT RestoreDisplayMode();
  HRESULT CreateSurface(DDSURFACEDESC2 *desc, IDirectDrawSurface7 **surface, IUnknown *outer);
  HRESULT CreatePalette(DWORD flags, PALETTEENTRY *entries, IDirectDrawPalette **palette,
                        IUnknown *outer);
  HRESULT RestoreAllSurfaces();
  HRESULT GetDisplayMode(DDSURFACEDESC2 *desc);

  // Layer-internal state.
  ULONG refs;
  HWND cooperativeWindow;
  DWORD cooperativeFlags;
  bool modeSet;
  int modeWidth;
  int modeHeight;
  DDPIXELFORMAT modeFormat;
  DWORD modeRefreshRate;         // as the host reports it, 0 when it does not know
  IDirectDrawSurface7 *surfaces; // every live surface of this object
  IDirectDraw7 *nextObject;      // every live DirectDraw object, newest first
};

// ---- Layer-internal ------------------------------------------------------------------
// Called by a host when the exclusive full-screen program loses the foreground: every
// surface not in system memory loses its pixels and reports DDERR_SURFACELOST until it is
// restored.
void DDrawLoseSurfaces();
// The live DirectDraw object, or null; tests and the capture tool read the screen from it.
IDirectDraw7 *DDrawCurrentObject();
// Forgets every DirectDraw object and surface (between runs on the headless host).
void DDrawResetState();
// A host that goes on reading a presented front buffer after its present has returned (a
// capture converting it on other threads) sets this: the layer calls it with a surface's
// memory before it writes to that memory, lends it out or frees it, and the call returns once
// the host no longer reads it. Cleared by DDrawResetState.
void DDrawSetBeforeWrite(void (*hook)(const BYTE *memory));
// For a capture that shares the frames of a run among several processes, each drawing only
// the frames it writes: while skip is set, fills and blits into the flip chain are checked
// and answered as always but not made, and the memory they would have written is marked as
// lacking them, as is drawing through their device contexts; a fill or opaque copy of the
// whole surface makes it whole again. Lock still gives the real memory. Cleared by
// DDrawResetState.
void DDrawSkipFlipChain(bool skip);
// True once the pixels of something drawn or read depended on a write that was left out:
// a read of such memory (a blit from it, Lock, a device context while drawing is not
// skipped), a partial write over it, or a presented front buffer that lacks one. The frames
// presented since are not what a run drawing everything shows.
bool DDrawUndrawnNeeded();
// Bytes per pixel of a surface's format (1, 2, 3 or 4).
int DDrawBytesPerPixel(const IDirectDrawSurface7 *surface);
