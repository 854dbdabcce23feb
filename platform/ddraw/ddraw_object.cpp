// The DirectDraw object: cooperative levels, display modes through the host, creation of
// the flip chain and of off-screen surfaces, palettes and the loss of the display.
#include <cstdlib>
#include <cstring>

#include "platform/ddraw/ddraw_internal.h"
#include "platform/host/host.h"
#include "platform/kernel/trace.h"
#include "platform/user/user.h"

// Keeps the objects, display mode and palettes behind the DirectDraw interface, and decides when
// display memory counts as lost. A program creates an object, sets a cooperative level, sets a
// mode if it wants a primary surface, and then creates surfaces; calls made too early are refused.
// Objects and palettes hang on global lists in gDDraw, while surfaces hang on the object that made
// them. A mode change or DDrawLoseSurfaces marks display-memory surfaces lost and fills them with
// noise, and a restore clears the mark without bringing the picture back.
const IID IID_IDirectDraw7 = {
    0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

DDrawState gDDraw;

namespace {

// Bounds display modes and off-screen surfaces alike, which keeps the size arithmetic in range:
// 16384 pixels of 4 bytes make a 65536-byte row, and 16384 such rows make 1 GiB.
constexpr int kMaxSurfaceSide = 16384;

bool Exclusive(const IDirectDraw7 *dd) { return (dd->cooperativeFlags & DDSCL_EXCLUSIVE) != 0; }

// The display's format when a program asks for none: the mode's, or the usual 32 bits.
DDPIXELFORMAT DefaultFormat(const IDirectDraw7 *dd) {
  if (dd->modeSet) return dd->modeFormat;
  return DDrawFormatOf(32, 0xFF0000, 0x00FF00, 0x0000FF);
}

// The palette flag is tested first because an 8-bit format passes only through it; 8 bits with
// DDPF_RGB alone fails the last test.
bool ValidFormat(const DDPIXELFORMAT &f) {
  if (f.dwSize != sizeof(DDPIXELFORMAT)) return false;
  if (f.dwFlags & DDPF_PALETTEINDEXED8) return f.dwRGBBitCount == 8;
  if (!(f.dwFlags & DDPF_RGB)) return false;
  return f.dwRGBBitCount == 16 || f.dwRGBBitCount == 24 || f.dwRGBBitCount == 32;
}

// The host is called only while a mode is set, so a second call does nothing. The cooperative
// flags stay as they are, so an exclusive object may set a mode again afterwards.
void LeaveFullScreen(IDirectDraw7 *dd) {
  if (dd->modeSet && gHost && gHost->restoreDisplayMode) gHost->restoreDisplayMode();
  dd->modeSet = false;
}

// Size and format come from the current mode, so a description that brings its own is refused. On
// failure `out` is not written; CreateSurface has already nulled it.
HRESULT CreateFlipChain(IDirectDraw7 *dd, const DDSURFACEDESC2 &desc, IDirectDrawSurface7 **out) {
  DWORD caps = desc.ddsCaps.dwCaps;
  bool flip = (caps & DDSCAPS_FLIP) != 0;
  if (desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
  if (flip) {
    if (!(caps & DDSCAPS_COMPLEX) || !(desc.dwFlags & DDSD_BACKBUFFERCOUNT))
      return DDERR_INVALIDCAPS;
    if (desc.dwBackBufferCount != 1) return DDERR_INVALIDPARAMS; // one back buffer only
    if (!Exclusive(dd)) return DDERR_NOEXCLUSIVEMODE;
  }
  if (!dd->modeSet) return DDERR_NOEXCLUSIVEMODE; // this layer shows full screens only
  DWORD common = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM | (caps & DDSCAPS_3DDEVICE);
  DWORD chain = flip ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0;
  IDirectDrawSurface7 *primary =
      DDrawNewSurface(dd, DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | chain | common,
                      dd->modeWidth, dd->modeHeight, dd->modeFormat);
  if (!primary) return DDERR_OUTOFMEMORY;
  // A primary without a back buffer gives up the front-buffer bit, so Flip refuses it and the
  // skipping of flip-chain drawing does not apply to it.
  primary->caps &= flip ? ~0u : ~DDSCAPS_FRONTBUFFER;
  if (flip) {
    IDirectDrawSurface7 *back = DDrawNewSurface(dd, DDSCAPS_BACKBUFFER | chain | common,
                                                dd->modeWidth, dd->modeHeight, dd->modeFormat);
    if (!back) {
      DDrawFreeSurface(primary);
      return DDERR_OUTOFMEMORY;
    }
    primary->backBuffer = back; // the chain's reference
    // This link back is not counted. DDrawFreeSurface clears the partner's pointer whichever of
    // the two goes first, so neither is left pointing at freed memory.
    back->frontBuffer = primary;
  }
  *out = primary;
  return DD_OK;
}

} // namespace

// Starting from zeroes matters: formats are compared with memcmp, so a field left unset would make
// equal formats differ. At 8 bits the masks given are ignored and stay zero.
DDPIXELFORMAT DDrawFormatOf(int bitsPerPixel, DWORD red, DWORD green, DWORD blue) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof(DDPIXELFORMAT);
  f.dwRGBBitCount = static_cast<DWORD>(bitsPerPixel);
  if (bitsPerPixel == 8) {
    f.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  } else {
    f.dwFlags = DDPF_RGB;
    f.dwRBitMask = red;
    f.dwGBitMask = green;
    f.dwBBitMask = blue;
  }
  return f;
}

// The result is nulled before PlatformEntry, so a call that ends there still leaves a defined
// pointer. The new object starts with one reference and no cooperative level, and goes to the head
// of the global list, where DDrawCurrentObject finds it.
HRESULT DirectDrawCreateEx(GUID *guid, void **directDraw, REFIID iid, IUnknown *outer) {
  if (directDraw) *directDraw = nullptr;
  HRESULT hr;
  if (PlatformEntry("DirectDrawCreateEx", &hr, "%s", guid ? "(driver)" : "(default)")) return hr;
  if (!directDraw) return DDERR_INVALIDPARAMS;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (guid && !IsEqualGUID(*guid, GUID_NULL)) return DDERR_INVALIDPARAMS; // one driver only
  if (!IsEqualGUID(iid, IID_IDirectDraw7)) return E_NOINTERFACE;
  auto *dd = new IDirectDraw7{};
  dd->refs = 1;
  dd->cooperativeFlags = 0;
  dd->nextObject = gDDraw.objects;
  gDDraw.objects = dd;
  *directDraw = dd;
  return DD_OK;
}

ULONG IDirectDraw7::AddRef() { return ++refs; }

// The last release frees the surfaces whatever their own reference counts say, so pointers to them
// die with the object. Palettes are on the global list and outlive it. The loop ends because
// DDrawFreeSurface unlinks the head each time.
ULONG IDirectDraw7::Release() {
  PlatformLogCall("IDirectDraw7::Release", "%u", refs - 1);
  if (--refs > 0) return refs;
  // The object takes its surfaces with it.
  while (surfaces)
    DDrawFreeSurface(surfaces);
  LeaveFullScreen(this);
  UnlinkObject(gDDraw.objects, this, &IDirectDraw7::nextObject);
  delete this;
  return 0;
}

HRESULT IDirectDraw7::SetCooperativeLevel(HWND window, DWORD flags) {
  HRESULT hr;
  if (PlatformEntry("IDirectDraw7::SetCooperativeLevel", &hr, "%s %#x",
                    window ? "window" : "(null)", flags))
    return hr;
  bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
  bool fullScreen = (flags & DDSCL_FULLSCREEN) != 0;
  bool normal = (flags & DDSCL_NORMAL) != 0;
  // Two combinations pass: exclusive with full screen, or normal alone. Flags of 0 fail because
  // exclusive and normal are then both false, so a stored value of 0 can mean that no level was
  // set.
  if (exclusive != fullScreen || exclusive == normal) return DDERR_INVALIDPARAMS;
  if (exclusive && !IsWindow(window)) return DDERR_INVALIDPARAMS;
  if (window && !IsWindow(window)) return DDERR_INVALIDPARAMS;
  if (exclusive) {
    // One object at a time may be exclusive; asking again on the object that already is gets
    // through and keeps its mode.
    for (IDirectDraw7 *other = gDDraw.objects; other; other = other->nextObject)
      if (other != this && Exclusive(other)) return DDERR_NOEXCLUSIVEMODE;
  } else if (Exclusive(this)) {
    LeaveFullScreen(this);
  }
  cooperativeWindow = window;
  cooperativeFlags = flags;
  return DD_OK;
}

HRESULT IDirectDraw7::SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel,
                                     DWORD refreshRate, DWORD flags) {
  HRESULT hr;
  if (PlatformEntry("IDirectDraw7::SetDisplayMode", &hr, "%u %u %u %u %#x", width, height,
                    bitsPerPixel, refreshRate, flags))
    return hr;
  if (!Exclusive(this)) return DDERR_NOEXCLUSIVEMODE;
  if (width == 0 || height == 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide ||
      flags != 0)
    return DDERR_INVALIDPARAMS;
  if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
    return DDERR_INVALIDMODE;
  // The host is asked before any field changes, so a refused mode leaves the old one and its
  // surfaces untouched.
  HostDisplayFormat format{};
  if (!gHost || !gHost->setDisplayMode ||
      !gHost->setDisplayMode(static_cast<int>(width), static_cast<int>(height),
                             static_cast<int>(bitsPerPixel), &format))
    return DDERR_INVALIDMODE;
  DDPIXELFORMAT f = DDrawFormatOf(static_cast<int>(bitsPerPixel), format.redMask, format.greenMask,
                                  format.blueMask);
  // Setting the same mode again loses nothing. The first mode, or one set after
  // RestoreDisplayMode, counts as a change even at equal size. The refresh rate is not compared.
  bool changed = !modeSet || modeWidth != static_cast<int>(width) ||
                 modeHeight != static_cast<int>(height) || std::memcmp(&f, &modeFormat, sizeof f);
  modeSet = true;
  modeWidth = static_cast<int>(width);
  modeHeight = static_cast<int>(height);
  modeFormat = f;
  // Zero stands for a rate the host did not report; GetDisplayMode then leaves the field out.
  modeRefreshRate = static_cast<DWORD>(format.refreshHz > 0 ? format.refreshHz : 0);
  if (changed) {
    // Memory of the display that the old mode laid out no longer holds a picture.
    for (IDirectDrawSurface7 *s = surfaces; s; s = s->nextSurface) {
      if (!DDrawInVideoMemory(s)) continue;
      s->lost = true;
      DDrawScramble(s);
    }
  }
  // Sent last because the window procedure runs before SendMessageA returns and may call back in,
  // when it must find the new mode stored. For 640x480 the packed size is 0x01E00280, height in
  // the high word.
  SendMessageA(cooperativeWindow, WM_DISPLAYCHANGE, bitsPerPixel,
               MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
  return DD_OK;
}

HRESULT IDirectDraw7::RestoreDisplayMode() {
  PlatformLogCall("IDirectDraw7::RestoreDisplayMode");
  if (!Exclusive(this)) return DDERR_NOEXCLUSIVEMODE;
  LeaveFullScreen(this);
  return DD_OK;
}

HRESULT IDirectDraw7::CreateSurface(DDSURFACEDESC2 *desc, IDirectDrawSurface7 **surface,
                                    IUnknown *outer) {
  // Worked out before the checks because the trace call needs it, hence the guard against a null
  // description.
  bool primaryWanted =
      desc && (desc->dwFlags & DDSD_CAPS) && (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE);
  const char *kind = primaryWanted ? "primary" : "offscreen";
  if (surface) *surface = nullptr;
  HRESULT hr;
  if (PlatformEntryFor("IDirectDraw7::CreateSurface", kind, &hr, "%s %#x %ux%u", kind,
                       desc ? desc->ddsCaps.dwCaps : 0, desc ? desc->dwWidth : 0,
                       desc ? desc->dwHeight : 0))
    return hr;
  if (!surface) return DDERR_INVALIDPARAMS;
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (cooperativeFlags == 0) return DDERR_NOEXCLUSIVEMODE; // no cooperative level yet
  if (primaryWanted) return CreateFlipChain(this, *desc, surface);

  DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : DDSCAPS_OFFSCREENPLAIN;
  // These bits are reserved for CreateFlipChain, since Flip and the skipping of drawing rely on
  // them to recognise chain surfaces.
  if (caps & (DDSCAPS_FLIP | DDSCAPS_BACKBUFFER | DDSCAPS_FRONTBUFFER)) return DDERR_INVALIDCAPS;
  if ((caps & DDSCAPS_SYSTEMMEMORY) && (caps & DDSCAPS_VIDEOMEMORY)) return DDERR_INVALIDCAPS;
  if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) ||
      desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > kMaxSurfaceSide ||
      desc->dwHeight > kMaxSurfaceSide)
    return DDERR_INVALIDPARAMS;
  DDPIXELFORMAT format = DefaultFormat(this);
  if (desc->dwFlags & DDSD_PIXELFORMAT) {
    if (!ValidFormat(desc->ddpfPixelFormat)) return DDERR_INVALIDPIXELFORMAT;
    format = desc->ddpfPixelFormat;
    format.dwFourCC = 0;
  }
  caps |= DDSCAPS_OFFSCREENPLAIN;
  // Unless system memory is asked for, the surface is marked as display memory.
  if (!(caps & DDSCAPS_SYSTEMMEMORY)) caps |= DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
  IDirectDrawSurface7 *s = DDrawNewSurface(this, caps, static_cast<int>(desc->dwWidth),
                                           static_cast<int>(desc->dwHeight), format);
  if (!s) return DDERR_OUTOFMEMORY;
  if (desc->dwFlags & DDSD_CKSRCBLT) {
    s->hasSourceKey = true;
    s->sourceKey = desc->ddckCKSrcBlt;
  }
  *surface = s;
  return DD_OK;
}

HRESULT IDirectDraw7::CreatePalette(DWORD flags, PALETTEENTRY *entries,
                                    IDirectDrawPalette **palette, IUnknown *outer) {
  if (palette) *palette = nullptr;
  HRESULT hr;
  if (PlatformEntry("IDirectDraw7::CreatePalette", &hr, "%#x", flags)) return hr;
  if (!palette) return DDERR_INVALIDPARAMS;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!(flags & DDPCAPS_8BIT) || !entries) return DDERR_INVALIDPARAMS;
  auto *p = new IDirectDrawPalette{};
  p->refs = 1;
  // Copies the whole table, so the caller must supply all 256 entries.
  std::memcpy(p->entries, entries, sizeof p->entries);
  p->nextPalette = gDDraw.palettes;
  gDDraw.palettes = p;
  *palette = p;
  return DD_OK;
}

HRESULT IDirectDraw7::RestoreAllSurfaces() {
  HRESULT hr;
  if (PlatformEntry("IDirectDraw7::RestoreAllSurfaces", &hr)) return hr;
  // The first pass only asks and the second changes, so if one lost surface cannot come back, none
  // is restored.
  for (IDirectDrawSurface7 *s = surfaces; s; s = s->nextSurface) {
    if (!s->lost) continue;
    hr = DDrawCanRestore(s);
    if (hr != DD_OK) return hr;
  }
  for (IDirectDrawSurface7 *s = surfaces; s; s = s->nextSurface) {
    if (!s->lost) continue;
    s->lost = false;
    DDrawScramble(s);
  }
  return DD_OK;
}

HRESULT IDirectDraw7::GetDisplayMode(DDSURFACEDESC2 *desc) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  if (!modeSet) return DDERR_NOEXCLUSIVEMODE;
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof(DDSURFACEDESC2);
  desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc->dwWidth = static_cast<DWORD>(modeWidth);
  desc->dwHeight = static_cast<DWORD>(modeHeight);
  desc->ddpfPixelFormat = modeFormat;
  if (modeRefreshRate) {
    desc->dwFlags |= DDSD_REFRESHRATE;
    desc->dwRefreshRate = modeRefreshRate;
  }
  return DD_OK;
}

ULONG IDirectDrawPalette::AddRef() { return ++refs; }

// A surface holds its own reference to an attached palette, so the palette survives the program's
// release until it is detached or the surface is freed.
ULONG IDirectDrawPalette::Release() {
  if (--refs > 0) return refs;
  UnlinkObject(gDDraw.palettes, this, &IDirectDrawPalette::nextPalette);
  delete this;
  return 0;
}

HRESULT IDirectDrawPalette::GetEntries(DWORD, DWORD base, DWORD count, PALETTEENTRY *out) {
  // Testing base first keeps 256 - base from wrapping. With base 200, a count of 56 passes and 57
  // fails; base 256 with count 0 is valid and copies nothing.
  if (!out || base > 256 || count > 256 - base) return DDERR_INVALIDPARAMS;
  std::memcpy(out, entries + base, count * sizeof *out);
  return DD_OK;
}

// Nothing is redrawn here; Present reads the entries when a flip shows an 8-bit surface.
HRESULT IDirectDrawPalette::SetEntries(DWORD, DWORD base, DWORD count, const PALETTEENTRY *in) {
  if (!in || base > 256 || count > 256 - base) return DDERR_INVALIDPARAMS;
  std::memcpy(entries + base, in, count * sizeof *in);
  return DD_OK;
}

// Only answers and changes nothing, so callers can test several surfaces before touching one.
HRESULT DDrawCanRestore(const IDirectDrawSurface7 *s) {
  const IDirectDraw7 *dd = s->owner;
  if (Exclusive(dd) && GetForegroundWindow() != dd->cooperativeWindow) return DDERR_WRONGMODE;
  // Chain surfaces were sized by their mode: a 640x480 pair stays lost while the mode is 800x600.
  // Other surfaces do not depend on the mode.
  if ((s->caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_BACKBUFFER)) &&
      (!dd->modeSet || dd->modeWidth != s->width || dd->modeHeight != s->height ||
       std::memcmp(&dd->modeFormat, &s->format, sizeof s->format)))
    return DDERR_WRONGMODE;
  return DD_OK;
}

// Touches exclusive objects only and leaves their mode set, so the chain still matches it and can
// be restored once the window is in the foreground.
void DDrawLoseSurfaces() {
  PlatformLogCall("DDrawLoseSurfaces");
  for (IDirectDraw7 *dd = gDDraw.objects; dd; dd = dd->nextObject) {
    if (!Exclusive(dd)) continue;
    for (IDirectDrawSurface7 *s = dd->surfaces; s; s = s->nextSurface) {
      if (!DDrawInVideoMemory(s)) continue;
      s->lost = true;
      DDrawScramble(s);
    }
  }
}

IDirectDraw7 *DDrawCurrentObject() { return gDDraw.objects; }

void DDrawSetBeforeWrite(void (*hook)(const BYTE *memory)) { gDDraw.beforeWrite = hook; }

// While set, fills and copies to chain surfaces only mark them undrawn; Flip still swaps and
// presents.
void DDrawSkipFlipChain(bool skip) { gDDraw.skipFlipChain = skip; }

// True when skipped drawing mattered: undrawn memory was read, or the frame last presented was
// undrawn.
bool DDrawUndrawnNeeded() { return gDDraw.undrawnNeeded || gDDraw.presentedUndrawn; }

// Frees everything regardless of reference counts. Surfaces go before palettes because freeing a
// surface releases its palette, which must still exist then.
void DDrawResetState() {
  while (gDDraw.objects) {
    IDirectDraw7 *dd = gDDraw.objects;
    while (dd->surfaces)
      DDrawFreeSurface(dd->surfaces);
    gDDraw.objects = dd->nextObject;
    delete dd;
  }
  while (gDDraw.palettes) {
    IDirectDrawPalette *p = gDDraw.palettes;
    gDDraw.palettes = p->nextPalette;
    delete p;
  }
  // The lists are empty by now, so nothing leaks; this also drops the write hook and the skip
  // setting.
  gDDraw = DDrawState{};
}
