// Memory laid out as a surface for the GDI and text tests, with guard bytes around the
// rows and at the end of every row, so that a write outside the surface shows.
#pragma once

#include <cstring>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "support/picture_compare.h"

// A block of memory laid out as a surface, with guard bytes around the rows and at the
// end of every row, so that a write outside the surface shows.
struct TestSurface {
  static constexpr BYTE kGuard = 0x5A;
  static constexpr int kGuardRows = 2;
  std::vector<BYTE> memory;
  GdiSurface surface{};

  TestSurface(int width, int height, int bitsPerPixel, DWORD red = 0, DWORD green = 0,
              DWORD blue = 0) {
    LONG pitch = width * (bitsPerPixel / 8) + 8;
    memory.assign(static_cast<size_t>(pitch) * (height + 2 * kGuardRows), kGuard);
    surface = {
        memory.data() + pitch * kGuardRows, width, height, pitch, bitsPerPixel, red, green, blue};
    Fill(RGB(255, 255, 255));
  }
  BYTE *Row(int y) const { return surface.pixels + static_cast<ptrdiff_t>(y) * surface.pitch; }
  int Bytes() const { return surface.bitsPerPixel / 8; }
  DWORD Raw(int x, int y) const {
    DWORD v = 0;
    std::memcpy(&v, Row(y) + x * Bytes(), Bytes());
    return v;
  }
  COLORREF At(int x, int y) const { return GdiPixelToColor(surface, Raw(x, y)); }
  void Fill(COLORREF color) {
    DWORD v = GdiColorToPixel(surface, color);
    for (int y = 0; y < surface.height; y++)
      for (int x = 0; x < surface.width; x++)
        std::memcpy(Row(y) + x * Bytes(), &v, Bytes());
  }
  // Pixels in the box (right and bottom exclusive; −1: the surface's edge) that are not
  // white.
  int Inked(int left = 0, int top = 0, int right = -1, int bottom = -1) const {
    if (right < 0) right = surface.width;
    if (bottom < 0) bottom = surface.height;
    int count = 0;
    for (int y = top; y < bottom; y++)
      for (int x = left; x < right; x++)
        count += At(x, y) != RGB(255, 255, 255);
    return count;
  }
  // Rows top to bottom − 1 as an RGB picture.
  Picture ToPicture(int top, int bottom) const {
    Picture p{surface.width, bottom - top, {}};
    for (int y = top; y < bottom; y++)
      for (int x = 0; x < surface.width; x++) {
        COLORREF c = At(x, y);
        p.rgb.insert(p.rgb.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
      }
    return p;
  }
  // True when every byte outside the surface's pixels still holds the guard.
  bool GuardsIntact() const {
    size_t rowBytes = static_cast<size_t>(surface.width) * Bytes();
    for (size_t i = 0; i < memory.size(); i++) {
      ptrdiff_t offset = static_cast<ptrdiff_t>(i) - (surface.pixels - memory.data());
      bool inside = offset >= 0 &&
                    offset < static_cast<ptrdiff_t>(surface.pitch) * surface.height &&
                    static_cast<size_t>(offset % surface.pitch) < rowBytes;
      if (!inside && memory[i] != kGuard) return false;
    }
    return true;
  }
};
