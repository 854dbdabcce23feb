// Colour fills of surfaces (IDirectDrawSurface7::Blt with DDBLT_COLORFILL) at every pixel
// size: the rectangle takes the colour, and no byte outside it changes, row padding included.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "support/result_names.h"

namespace {

constexpr BYTE kUntouched = 0xA5;

TEST(SurfaceFill, FillsTheRectangleWithTheColourAndNothingElse) {
  const DWORD colors[] = {0, 0x00FFFFFF, 0x00ABCDEF, 0x12345678, 0x0000F81F};
  // Whole surfaces, an odd left edge (a 16-bit row starting between 4-byte words), single
  // pixels, a column and a row ending at the right edge. Width 8 makes every 8-, 16- and 32-bit
  // row end where the next begins.
  const RECT rects[] = {{0, 0, 0, 0}, {1, 1, 6, 3}, {0, 0, 1, 1}, {3, 0, 4, 5}, {1, 4, 8, 5}};
  for (int bits : {8, 16, 24, 32})
    for (int width : {7, 8})
      for (RECT rect : rects)
        for (DWORD color : colors) {
          if (rect.right > width) rect.right = width;
          int bytes = bits / 8, height = 5;
          IDirectDrawSurface7 s{};
          s.width = width, s.height = height, s.pitch = (width * bytes + 7) & ~7;
          s.format.dwRGBBitCount = static_cast<DWORD>(bits);
          std::vector<BYTE> memory(static_cast<size_t>(s.pitch) * height + 16, kUntouched);
          s.pixels = memory.data() + 8; // guard bytes before and after the rows
          bool whole = rect.right == 0;
          RECT r = whole ? RECT{0, 0, width, height} : rect;
          DDBLTFX fx{};
          fx.dwSize = sizeof fx;
          fx.dwFillColor = color;
          ASSERT_RESULT(s.Blt(whole ? nullptr : &rect, nullptr, nullptr, DDBLT_COLORFILL, &fx),
                        DD_OK);
          DWORD want = bits == 32 ? color : color & ((1u << bits) - 1);
          for (size_t i = 0; i < memory.size(); i++) {
            ptrdiff_t at = static_cast<ptrdiff_t>(i) - 8;
            int y = at >= 0 ? static_cast<int>(at / s.pitch) : -1;
            int x = at >= 0 ? static_cast<int>(at % s.pitch) / bytes : -1;
            bool inside = at >= 0 && y >= r.top && y < r.bottom && x >= r.left && x < r.right &&
                          at % s.pitch < width * bytes;
            BYTE expected =
                inside ? static_cast<BYTE>(want >> (8 * ((at % s.pitch) % bytes))) : kUntouched;
            ASSERT_EQ(memory[i], expected)
                << bits << " bits, width " << width << ", rect " << r.left << "," << r.top << ","
                << r.right << "," << r.bottom << ", colour " << std::hex << color << ": byte "
                << std::dec << at << " (x " << x << ", y " << y << ")";
          }
        }
}

} // namespace
