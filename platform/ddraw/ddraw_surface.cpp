// Surfaces: memory blocks in a pixel format, the flip chain, locks, fills and copies,
// device contexts, colour keys, palettes and loss and restoration.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/ddraw/ddraw_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/host/host.h"
#include "platform/kernel/trace.h"

namespace {

bool Busy(const IDirectDrawSurface7 *s) { return s->locks > 0 || s->dc != nullptr; }

bool InFlipChain(const IDirectDrawSurface7 *s) {
  return (s->caps & (DDSCAPS_FRONTBUFFER | DDSCAPS_BACKBUFFER)) != 0;
}

// Notes a read of a surface's memory that the caller is about to make.
void NoteRead(const IDirectDrawSurface7 *s) {
  if (s->undrawn) gDDraw.undrawnNeeded = true;
}

// A rectangle inside the surface, or the whole surface for null; false when it is empty,
// inverted or outside.
bool ResolveRect(const IDirectDrawSurface7 *s, const RECT *rect, RECT *out) {
  if (!rect) {
    *out = {0, 0, s->width, s->height};
    return true;
  }
  if (rect->left < 0 || rect->top < 0 || rect->right > s->width || rect->bottom > s->height ||
      rect->left >= rect->right || rect->top >= rect->bottom)
    return false;
  *out = *rect;
  return true;
}

BYTE *PixelAt(IDirectDrawSurface7 *s, int x, int y) {
  return s->pixels + static_cast<ptrdiff_t>(y) * s->pitch +
         static_cast<ptrdiff_t>(x) * DDrawBytesPerPixel(s);
}

// One row of n pixels of 2 or 4 bytes, all `value`, by the C library's vectorised 32-bit fill:
// a 16-bit value is doubled into a 32-bit pattern, with a single pixel at an edge that is not
// on a 4-byte boundary.
void FillRow(BYTE *row, size_t n, int bytes, DWORD value) {
  if (bytes == 4) {
    std::wmemset(reinterpret_cast<wchar_t *>(row), static_cast<wchar_t>(value), n);
    return;
  }
  auto pixel = static_cast<uint16_t>(value);
  if (n > 0 && reinterpret_cast<uintptr_t>(row) % 4 != 0) {
    std::memcpy(row, &pixel, 2);
    row += 2;
    n--;
  }
  std::wmemset(reinterpret_cast<wchar_t *>(row), static_cast<wchar_t>(value * 0x10001u), n / 2);
  if (n % 2) std::memcpy(row + (n - 1) * 2, &pixel, 2);
}

void Fill(IDirectDrawSurface7 *s, const RECT &r, DWORD color) {
  int bytes = DDrawBytesPerPixel(s);
  auto width = static_cast<size_t>(r.right - r.left);
  size_t rowBytes = width * static_cast<size_t>(bytes);
  DWORD mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (bytes * 8)) - 1;
  DWORD value = color & mask;
  bool oneByte = value == (value & 0xFF) * (0x01010101u & mask); // every byte the same
  // Rows that follow each other without a gap are filled as one block.
  bool contiguous = rowBytes == static_cast<size_t>(s->pitch);
  size_t rows = contiguous ? 1 : static_cast<size_t>(r.bottom - r.top);
  size_t runBytes = contiguous ? rowBytes * static_cast<size_t>(r.bottom - r.top) : rowBytes;
  BYTE *first = PixelAt(s, r.left, r.top);
  if (oneByte || bytes == 2 || bytes == 4) {
    for (size_t y = 0; y < rows; y++) {
      BYTE *row = first + static_cast<ptrdiff_t>(y) * s->pitch;
      if (oneByte)
        std::memset(row, static_cast<int>(value & 0xFF), runBytes);
      else
        FillRow(row, runBytes / static_cast<size_t>(bytes), bytes, value);
    }
    return;
  }
  // Three bytes a pixel: the first row pixel by pixel, the others copied from it.
  for (size_t x = 0; x < rowBytes; x += 3)
    WritePixel(first + x, 3, value);
  for (int y = r.top + 1; y < r.bottom; y++)
    std::memcpy(PixelAt(s, r.left, y), first, rowBytes);
}

// Copies (stretching by nearest pixel when the sizes differ), skipping source pixels in
// the key range when keyed; as if the whole source were read before anything is written.
// False when the copy of a source that the writing would overwrite cannot be made.
bool Copy(IDirectDrawSurface7 *dst, const RECT &d, IDirectDrawSurface7 *src, const RECT &s,
          const DDCOLORKEY *key) {
  int bytes = DDrawBytesPerPixel(dst);
  int dw = d.right - d.left, dh = d.bottom - d.top;
  int sw = s.right - s.left, sh = s.bottom - s.top;
  bool overlap = dst->pixels == src->pixels;
  // Rows are taken in the order that reads every source row before it is overwritten, and a
  // plain row is moved whole; a keyed or stretched copy within one rectangle's reach of its
  // source reads a copy of the source instead.
  bool upward = overlap && d.top > s.top;
  bool plain = !key && dw == sw && dh == sh;
  bool crossing =
      overlap && d.left < s.right && s.left < d.right && d.top < s.bottom && s.top < d.bottom;
  size_t heldPitch = static_cast<size_t>(sw) * static_cast<size_t>(bytes);
  BYTE *held = nullptr;
  if (crossing && !plain) {
    held = static_cast<BYTE *>(std::malloc(heldPitch * static_cast<size_t>(sh)));
    if (!held) return false;
    for (int y = 0; y < sh; y++)
      std::memcpy(held + static_cast<size_t>(y) * heldPitch, PixelAt(src, s.left, s.top + y),
                  heldPitch);
  }
  for (int i = 0; i < dh; i++) {
    int y = upward ? dh - 1 - i : i;
    int sy = static_cast<int>(static_cast<long long>(y) * sh / dh);
    BYTE *out = PixelAt(dst, d.left, d.top + y);
    const BYTE *in =
        held ? held + static_cast<size_t>(sy) * heldPitch : PixelAt(src, s.left, s.top + sy);
    if (!key && dw == sw) {
      std::memmove(out, in, static_cast<size_t>(dw) * static_cast<size_t>(bytes));
      continue;
    }
    for (int x = 0; x < dw; x++) {
      int sx = static_cast<int>(static_cast<long long>(x) * sw / dw);
      DWORD v = ReadPixel(in + sx * bytes, bytes);
      if (key && v >= key->dwColorSpaceLowValue && v <= key->dwColorSpaceHighValue) continue;
      WritePixel(out + x * bytes, bytes, v);
    }
  }
  std::free(held);
  return true;
}

GdiSurface GdiView(const IDirectDrawSurface7 *s, bool leftOut) {
  return GdiSurface{s->pixels,
                    s->width,
                    s->height,
                    s->pitch,
                    static_cast<int>(s->format.dwRGBBitCount),
                    s->format.dwRBitMask,
                    s->format.dwGBitMask,
                    s->format.dwBBitMask,
                    leftOut};
}

void Present(IDirectDrawSurface7 *front) {
  if (!gHost || !gHost->present) return;
  HostFrame frame{};
  frame.pixels = front->pixels;
  frame.pitch = front->pitch;
  frame.width = front->width;
  frame.height = front->height;
  frame.format = {static_cast<int>(front->format.dwRGBBitCount), front->format.dwRBitMask,
                  front->format.dwGBitMask, front->format.dwBBitMask};
  if (front->format.dwRGBBitCount == 8) {
    for (int i = 0; i < 256; i++) {
      const PALETTEENTRY *e = front->palette ? &front->palette->entries[i] : nullptr;
      gDDraw.framePalette[i * 3] = e ? e->peRed : static_cast<BYTE>(i);
      gDDraw.framePalette[i * 3 + 1] = e ? e->peGreen : static_cast<BYTE>(i);
      gDDraw.framePalette[i * 3 + 2] = e ? e->peBlue : static_cast<BYTE>(i);
    }
    frame.palette = gDDraw.framePalette;
  }
  gDDraw.presentedUndrawn = front->undrawn;
  gHost->present(frame);
}

} // namespace

bool DDrawLeavesOut(IDirectDrawSurface7 *to, const IDirectDrawSurface7 *from, bool covers) {
  if (gDDraw.skipFlipChain && InFlipChain(to)) {
    to->undrawn = true;
    to->fillOwed = false; // the fill is left out with the rest
    return true;
  }
  if (from) NoteRead(from);
  if (covers)
    to->undrawn = false;
  else
    NoteRead(to);
  return false;
}

void DDrawPayOwedFill(IDirectDrawSurface7 *s) {
  if (!s->fillOwed) return;
  DDrawBeforeWrite(s);
  s->fillOwed = false;
  Fill(s, RECT{0, 0, s->width, s->height}, s->owedFill);
}

int DDrawBytesPerPixel(const IDirectDrawSurface7 *surface) {
  return static_cast<int>((surface->format.dwRGBBitCount + 7) / 8);
}

void DDrawScramble(IDirectDrawSurface7 *s) {
  DDrawBeforeWrite(s);
  s->fillOwed = false; // the noise stands for everything the memory held
  s->undrawn = false;
  uint32_t x = gDDraw.noiseSeed * 2654435761u + 0x9E3779B9u;
  gDDraw.noiseSeed++;
  size_t words = static_cast<size_t>(s->pitch) * static_cast<size_t>(s->height) / 4;
  auto *p = reinterpret_cast<uint32_t *>(s->pixels);
  for (size_t i = 0; i < words; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    p[i] = x | 0x01010101u; // never all black, so a lost picture cannot pass for a blank one
  }
}

IDirectDrawSurface7 *DDrawNewSurface(IDirectDraw7 *owner, DWORD caps, int width, int height,
                                     const DDPIXELFORMAT &format) {
  auto *s = new IDirectDrawSurface7{};
  s->refs = 1;
  s->owner = owner;
  s->caps = caps;
  s->width = width;
  s->height = height;
  s->format = format;
  int bytes = DDrawBytesPerPixel(s);
  s->pitch = static_cast<LONG>((width * bytes + 7) & ~7); // rows start on 8-byte boundaries
  s->pixels = static_cast<BYTE *>(
      std::calloc(static_cast<size_t>(s->pitch) * static_cast<size_t>(height), 1));
  if (!s->pixels) {
    delete s;
    return nullptr;
  }
  // Display memory holds whatever was there before; system memory comes zeroed.
  if (DDrawInVideoMemory(s)) DDrawScramble(s);
  s->nextSurface = owner->surfaces;
  owner->surfaces = s;
  return s;
}

void DDrawFreeSurface(IDirectDrawSurface7 *s) {
  DDrawBeforeWrite(s);
  UnlinkObject(s->owner->surfaces, s, &IDirectDrawSurface7::nextSurface);
  if (s->backBuffer) s->backBuffer->frontBuffer = nullptr;
  if (s->frontBuffer) s->frontBuffer->backBuffer = nullptr;
  if (s->dc) GdiDeleteSurfaceDC(s->dc);
  if (s->palette) s->palette->Release();
  std::free(s->pixels);
  delete s;
}

ULONG IDirectDrawSurface7::AddRef() { return ++refs; }

ULONG IDirectDrawSurface7::Release() {
  PlatformLogCall("IDirectDrawSurface7::Release", "%u", refs - 1);
  if (--refs > 0) return refs;
  IDirectDrawSurface7 *back = backBuffer;
  DDrawFreeSurface(this);
  if (back) back->Release(); // the chain's reference to its back buffer
  return 0;
}

HRESULT IDirectDrawSurface7::Blt(RECT *destRect, IDirectDrawSurface7 *source, RECT *sourceRect,
                                 DWORD flags, DDBLTFX *fx) {
  HRESULT hr;
  if (PlatformEntry("IDirectDrawSurface7::Blt", &hr, "%#x%s", flags, source ? " source" : ""))
    return hr;
  bool fill = (flags & DDBLT_COLORFILL) != 0;
  if (fill ? (!fx || fx->dwSize != sizeof(DDBLTFX) || source) : !source) return DDERR_INVALIDPARAMS;
  RECT d, s;
  if (!ResolveRect(this, destRect, &d)) return DDERR_INVALIDRECT;
  if (!fill && !ResolveRect(source, sourceRect, &s)) return DDERR_INVALIDRECT;
  if (lost || (!fill && source->lost)) return DDERR_SURFACELOST;
  if (Busy(this) || (!fill && source != this && Busy(source))) return DDERR_SURFACEBUSY;
  bool whole = DDrawCoversSurface(this, d.left, d.top, d.right - d.left, d.bottom - d.top);
  if (fill && DDrawLeavesOut(this, nullptr, whole)) return DD_OK;
  DDrawBeforeWrite(this);
  if (fill) {
    if (whole && (caps & DDSCAPS_BACKBUFFER)) {
      fillOwed = true;
      owedFill = fx->dwFillColor;
      return DD_OK;
    }
    DDrawPayOwedFill(this);
    Fill(this, d, fx->dwFillColor);
    return DD_OK;
  }
  if (DDrawBytesPerPixel(source) != DDrawBytesPerPixel(this)) return DDERR_INVALIDPIXELFORMAT;
  const DDCOLORKEY *key = nullptr;
  if (flags & DDBLT_KEYSRC) {
    if (!source->hasSourceKey) return DDERR_NOCOLORKEY;
    key = &source->sourceKey;
  }
  bool covers = whole && !key && source != this;
  if (DDrawLeavesOut(this, source, covers)) return DD_OK;
  DDrawPayOwedFill(source);
  if (covers)
    fillOwed = false; // every pixel is written over
  else
    DDrawPayOwedFill(this);
  return Copy(this, d, source, s, key) ? DD_OK : DDERR_OUTOFMEMORY;
}

HRESULT IDirectDrawSurface7::Flip(IDirectDrawSurface7 *overrideSurface, DWORD flags) {
  HRESULT hr;
  if (PlatformEntry("IDirectDrawSurface7::Flip", &hr, "%#x", flags)) return hr;
  if (!(caps & DDSCAPS_FRONTBUFFER) || !backBuffer) return DDERR_NOTFLIPPABLE;
  if (overrideSurface && overrideSurface != backBuffer) return DDERR_INVALIDPARAMS;
  if (!(owner->cooperativeFlags & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
  if (lost || backBuffer->lost) return DDERR_SURFACELOST;
  if (Busy(this) || Busy(backBuffer)) return DDERR_SURFACEBUSY;
  DDrawPayOwedFill(backBuffer);
  BYTE *front = pixels;
  pixels = backBuffer->pixels;
  backBuffer->pixels = front;
  bool undrawnFront = undrawn; // the marks go with the memory
  undrawn = backBuffer->undrawn;
  backBuffer->undrawn = undrawnFront;
  Present(this); // returns at the vertical blank that shows it
  return DD_OK;
}

HRESULT IDirectDrawSurface7::GetAttachedSurface(DDSCAPS2 *wanted, IDirectDrawSurface7 **attached) {
  if (attached) *attached = nullptr;
  HRESULT hr;
  if (PlatformEntry("IDirectDrawSurface7::GetAttachedSurface", &hr, "%#x",
                    wanted ? wanted->dwCaps : 0))
    return hr;
  if (!wanted || !attached) return DDERR_INVALIDPARAMS;
  if (!backBuffer || (backBuffer->caps & wanted->dwCaps) != wanted->dwCaps) return DDERR_NOTFOUND;
  backBuffer->AddRef();
  *attached = backBuffer;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::GetDC(HDC *out) {
  if (out) *out = nullptr;
  HRESULT hr;
  if (PlatformEntry("IDirectDrawSurface7::GetDC", &hr)) return hr;
  if (!out) return DDERR_INVALIDPARAMS;
  if (lost) return DDERR_SURFACELOST;
  if (dc) return DDERR_DCALREADYCREATED;
  if (locks) return DDERR_SURFACEBUSY;
  // While the flip chain's drawing is skipped, so is the drawing through its contexts.
  bool leftOut = gDDraw.skipFlipChain && InFlipChain(this);
  if (leftOut)
    undrawn = true;
  else
    NoteRead(this);
  DDrawBeforeWrite(this);
  DDrawPayOwedFill(this);
  dc = GdiCreateSurfaceDC(GdiView(this, leftOut));
  if (!dc) return DDERR_CANTCREATEDC;
  *out = dc;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::ReleaseDC(HDC given) {
  PlatformLogCall("IDirectDrawSurface7::ReleaseDC");
  if (!dc) return DDERR_NODC;
  if (given != dc) return DDERR_INVALIDPARAMS;
  GdiDeleteSurfaceDC(dc);
  dc = nullptr;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::GetPalette(IDirectDrawPalette **out) {
  PlatformLogCall("IDirectDrawSurface7::GetPalette");
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!palette) return DDERR_NOPALETTEATTACHED;
  palette->AddRef();
  *out = palette;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::SetPalette(IDirectDrawPalette *given) {
  PlatformLogCall("IDirectDrawSurface7::SetPalette", "%s", given ? "palette" : "(null)");
  if (given && format.dwRGBBitCount != 8) return DDERR_NOTPALETTIZED;
  if (given == palette) return DD_OK;
  if (given) given->AddRef();
  if (palette) palette->Release();
  palette = given;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::GetSurfaceDesc(DDSURFACEDESC2 *desc) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof(DDSURFACEDESC2);
  desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->dwWidth = static_cast<DWORD>(width);
  desc->dwHeight = static_cast<DWORD>(height);
  desc->lPitch = pitch;
  desc->ddpfPixelFormat = format;
  desc->ddsCaps.dwCaps = caps;
  if (backBuffer) {
    desc->dwFlags |= DDSD_BACKBUFFERCOUNT;
    desc->dwBackBufferCount = 1;
  }
  if (hasSourceKey) {
    desc->dwFlags |= DDSD_CKSRCBLT;
    desc->ddckCKSrcBlt = sourceKey;
  }
  return DD_OK;
}

HRESULT IDirectDrawSurface7::GetPixelFormat(DDPIXELFORMAT *out) {
  if (!out || out->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
  *out = format;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::IsLost() {
  PlatformLogCall("IDirectDrawSurface7::IsLost", "%s", lost ? "lost" : "ok");
  return lost ? DDERR_SURFACELOST : DD_OK;
}

HRESULT IDirectDrawSurface7::Restore() {
  HRESULT hr;
  if (PlatformEntry("IDirectDrawSurface7::Restore", &hr)) return hr;
  IDirectDrawSurface7 *chain[2] = {this, backBuffer};
  for (IDirectDrawSurface7 *s : chain) {
    if (!s || !s->lost) continue;
    hr = DDrawCanRestore(s);
    if (hr != DD_OK) return hr;
  }
  for (IDirectDrawSurface7 *s : chain) {
    if (!s || !s->lost) continue;
    s->lost = false;
    DDrawScramble(s); // the memory is back; what it holds is undefined
  }
  return DD_OK;
}

HRESULT IDirectDrawSurface7::Lock(RECT *rect, DDSURFACEDESC2 *desc, DWORD flags, HANDLE) {
  HRESULT hr;
  if (PlatformEntry("IDirectDrawSurface7::Lock", &hr, "%#x", flags)) return hr;
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  RECT r;
  if (!ResolveRect(this, rect, &r)) return DDERR_INVALIDRECT;
  if (lost) return DDERR_SURFACELOST;
  if (dc) return DDERR_SURFACEBUSY;
  NoteRead(this); // the program may read what it locked
  DDrawBeforeWrite(this);
  DDrawPayOwedFill(this);
  GetSurfaceDesc(desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  desc->lpSurface = PixelAt(this, r.left, r.top);
  locks++;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::Unlock(RECT *) {
  PlatformLogCall("IDirectDrawSurface7::Unlock");
  if (locks == 0) return DDERR_NOTLOCKED;
  locks--;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::SetColorKey(DWORD flags, DDCOLORKEY *key) {
  PlatformLogCall("IDirectDrawSurface7::SetColorKey", "%#x %#x", flags,
                  key ? key->dwColorSpaceLowValue : 0);
  if ((flags & ~DDCKEY_COLORSPACE) != DDCKEY_SRCBLT) return DDERR_INVALIDPARAMS; // source keys only
  if (!key) {
    hasSourceKey = false;
    return DD_OK;
  }
  DDCOLORKEY k = *key;
  if (!(flags & DDCKEY_COLORSPACE)) k.dwColorSpaceHighValue = k.dwColorSpaceLowValue;
  if (k.dwColorSpaceHighValue < k.dwColorSpaceLowValue) return DDERR_INVALIDPARAMS;
  hasSourceKey = true;
  sourceKey = k;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::GetColorKey(DWORD flags, DDCOLORKEY *key) {
  if (flags != DDCKEY_SRCBLT || !key) return DDERR_INVALIDPARAMS;
  if (!hasSourceKey) return DDERR_NOCOLORKEY;
  *key = sourceKey;
  return DD_OK;
}
