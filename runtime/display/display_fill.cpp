// Colours as pixel values in the screen's layout, and the fill of the whole drawing target.
#include "runtime/display/display.h"

uint32_t ColorToPixel(int32_t red, int32_t green, int32_t blue) {
  // Components are neither clamped nor masked: a value above 255 spills upward.
  auto r = static_cast<uint32_t>(red), g = static_cast<uint32_t>(green),
       b = static_cast<uint32_t>(blue);
  switch (gScreen.depth) {
  case 15:
    return static_cast<uint32_t>(red / 8) * 1024u + static_cast<uint32_t>(green / 8) * 32u +
           static_cast<uint32_t>(blue / 8);
  case 16:
    return static_cast<uint32_t>(red / 8) * 2048u + static_cast<uint32_t>(green / 4) * 32u +
           static_cast<uint32_t>(blue / 8);
  case 24:
  case 32:
    if (gScreen.pixelFormat == Rgb24RedLow || gScreen.pixelFormat == Rgb32RedLow)
      return r + g * 256u + b * 65536u;
    return b + g * 256u + r * 65536u;
  default:
    return 0;
  }
}

void FillScreen(int32_t red, int32_t green, int32_t blue) {
  if (!gScreen.currentTarget || !gScreen.primary) return;
  gScreen.fillFx.dwFillColor = ColorToPixel(red, green, blue);
  gScreen.currentTarget->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &gScreen.fillFx);
}
