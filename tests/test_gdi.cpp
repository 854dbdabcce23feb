// GDI of the platform layer: device contexts over memory, stock objects, brushes, pens,
// attributes, lines and rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "support/headless_run.h"

namespace {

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

struct Format {
  const char *name;
  int bitsPerPixel;
  DWORD red, green, blue;
};
constexpr Format kFormats[] = {
    {"8-bit 3-3-2", 8, 0, 0, 0},
    {"16-bit 5-6-5", 16, 0xF800, 0x07E0, 0x001F},
    {"16-bit 5-5-5", 16, 0x7C00, 0x03E0, 0x001F},
    {"24-bit", 24, 0xFF0000, 0x00FF00, 0x0000FF},
    {"32-bit", 32, 0xFF0000, 0x00FF00, 0x0000FF},
    {"32-bit BGR", 32, 0x0000FF, 0x00FF00, 0xFF0000},
};

class Gdi : public HeadlessTest {
protected:
  void TearDown() override {
    GdiResetState();
    EXPECT_EQ(GdiLiveObjectCount(), 0);
    HeadlessTest::TearDown();
  }
  bool Logged(const std::string &prefix) {
    const auto &log = PlatformCallLog();
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string &line) { return line.rfind(prefix, 0) == 0; });
  }
};

TEST_F(Gdi, RectangleFillsWithTheBrushAndOutlinesWithThePenInEveryFormat) {
  for (const Format &f : kFormats) {
    SCOPED_TRACE(f.name);
    TestSurface t(12, 10, f.bitsPerPixel, f.red, f.green, f.blue);
    HDC dc = GdiCreateSurfaceDC(t.surface);
    ASSERT_NE(dc, nullptr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    SelectObject(dc, red);
    SelectObject(dc, blue);
    EXPECT_TRUE(Rectangle(dc, 2, 3, 8, 7));
    EXPECT_EQ(t.At(2, 3), RGB(0, 0, 255));     // top-left corner: outline
    EXPECT_EQ(t.At(7, 6), RGB(0, 0, 255));     // last pixel inside: outline
    EXPECT_EQ(t.At(3, 4), RGB(255, 0, 0));     // inside
    EXPECT_EQ(t.At(6, 5), RGB(255, 0, 0));     // inside
    EXPECT_EQ(t.At(8, 3), RGB(255, 255, 255)); // right edge is exclusive
    EXPECT_EQ(t.At(2, 7), RGB(255, 255, 255)); // bottom edge is exclusive
    EXPECT_EQ(t.At(1, 3), RGB(255, 255, 255));
    EXPECT_TRUE(t.GuardsIntact());
    GdiDeleteSurfaceDC(dc);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(blue));
  }
}

TEST_F(Gdi, ColoursRoundTripThroughEachLayout) {
  // Full-scale and zero components survive every layout; 16-bit keeps the top bits.
  for (const Format &f : kFormats) {
    SCOPED_TRACE(f.name);
    TestSurface t(1, 1, f.bitsPerPixel, f.red, f.green, f.blue);
    for (COLORREF c : {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 255, 0),
                       RGB(0, 0, 255), RGB(255, 255, 0)})
      EXPECT_EQ(GdiPixelToColor(t.surface, GdiColorToPixel(t.surface, c)), c);
  }
  TestSurface t565(1, 1, 16, 0xF800, 0x07E0, 0x001F);
  EXPECT_EQ(GdiColorToPixel(t565.surface, RGB(191, 191, 191)), 0xBDF7u);
  TestSurface t32(1, 1, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  EXPECT_EQ(GdiColorToPixel(t32.surface, RGB(0x12, 0x34, 0x56)), 0x123456u);
}

TEST_F(Gdi, DrawingIsClippedToTheSurface) {
  for (const Format &f : kFormats) {
    SCOPED_TRACE(f.name);
    TestSurface t(9, 7, f.bitsPerPixel, f.red, f.green, f.blue);
    HDC dc = GdiCreateSurfaceDC(t.surface);
    ASSERT_NE(dc, nullptr);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    EXPECT_TRUE(Rectangle(dc, -100, -100, 1000, 1000));
    EXPECT_EQ(t.At(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(t.At(8, 6), RGB(0, 0, 0));
    SelectObject(dc, GetStockObject(WHITE_PEN));
    MoveToEx(dc, -2000000000, 3, nullptr);
    EXPECT_TRUE(LineTo(dc, 2000000000, 3));
    EXPECT_EQ(t.At(0, 3), RGB(255, 255, 255));
    EXPECT_EQ(t.At(8, 3), RGB(255, 255, 255));
    MoveToEx(dc, 4, -50, nullptr);
    LineTo(dc, 4, 50);
    EXPECT_EQ(t.At(4, 0), RGB(255, 255, 255));
    EXPECT_TRUE(Rectangle(dc, 20, 20, 30, 30)); // wholly outside: nothing, no fault
    EXPECT_TRUE(t.GuardsIntact());
    GdiDeleteSurfaceDC(dc);
  }
}

TEST_F(Gdi, LineToExcludesItsEndPointAndMovesTheCurrentPosition) {
  TestSurface t(10, 4, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  HDC dc = GdiCreateSurfaceDC(t.surface);
  POINT before{};
  EXPECT_TRUE(MoveToEx(dc, 1, 1, &before));
  EXPECT_EQ(before.x, 0);
  EXPECT_TRUE(LineTo(dc, 6, 1));
  EXPECT_EQ(t.At(1, 1), RGB(0, 0, 0));
  EXPECT_EQ(t.At(5, 1), RGB(0, 0, 0));
  EXPECT_EQ(t.At(6, 1), RGB(255, 255, 255));
  POINT now{};
  EXPECT_TRUE(GetCurrentPositionEx(dc, &now));
  EXPECT_EQ(now.x, 6);
  EXPECT_EQ(now.y, 1);
  GdiDeleteSurfaceDC(dc);
}

TEST_F(Gdi, InvertingRasterOperationUndoesItself) {
  TestSurface t(6, 6, 16, 0xF800, 0x07E0, 0x001F);
  t.Fill(RGB(255, 0, 0));
  HDC dc = GdiCreateSurfaceDC(t.surface);
  EXPECT_EQ(SetROP2(dc, R2_NOT), R2_COPYPEN);
  EXPECT_EQ(SetROP2(dc, 0), 0); // not a raster operation: refused
  Rectangle(dc, 0, 0, 6, 6);
  EXPECT_EQ(t.At(3, 3), RGB(0, 255, 255));
  Rectangle(dc, 0, 0, 6, 6);
  EXPECT_EQ(t.At(3, 3), RGB(255, 0, 0));
  EXPECT_EQ(SetROP2(dc, R2_COPYPEN), R2_NOT);
  GdiDeleteSurfaceDC(dc);
}

TEST_F(Gdi, HollowBrushAndNullPenLeaveTheirPartsAlone) {
  TestSurface t(8, 8, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  HDC dc = GdiCreateSurfaceDC(t.surface);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 1, 1, 7, 7);
  EXPECT_EQ(t.At(1, 1), RGB(0, 0, 0));
  EXPECT_EQ(t.At(3, 3), RGB(255, 255, 255));
  SelectObject(dc, GetStockObject(GRAY_BRUSH));
  SelectObject(dc, GetStockObject(NULL_PEN));
  Rectangle(dc, 1, 1, 7, 7);
  EXPECT_EQ(t.At(1, 1), RGB(128, 128, 128));
  EXPECT_EQ(t.At(6, 6), RGB(128, 128, 128));
  EXPECT_EQ(t.At(7, 7), RGB(255, 255, 255));
  GdiDeleteSurfaceDC(dc);
}

TEST_F(Gdi, SurfaceDeviceContextRefusesMemoryItCannotDrawOn) {
  BYTE pixels[64] = {};
  struct Case {
    const char *name;
    GdiSurface surface;
  };
  const Case cases[] = {
      {"no pixels", {nullptr, 4, 4, 16, 32, 0xFF0000, 0xFF00, 0xFF}},
      {"12 bits per pixel", {pixels, 4, 4, 8, 12, 0, 0, 0}},
      {"pitch shorter than a row", {pixels, 4, 4, 15, 32, 0xFF0000, 0xFF00, 0xFF}},
      {"no width", {pixels, 0, 4, 16, 32, 0xFF0000, 0xFF00, 0xFF}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GdiCreateSurfaceDC(c.surface), nullptr);
  }
  EXPECT_EQ(GdiLiveObjectCount(), 0);
}

TEST_F(Gdi, DeviceContextStartsWithThePlatformsDefaults) {
  TestSurface t(4, 4, 24, 0xFF0000, 0x00FF00, 0x0000FF);
  HDC dc = GdiCreateSurfaceDC(t.surface);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(SetBkColor(dc, RGB(1, 2, 3)), RGB(255, 255, 255));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(SetBkMode(dc, 7), 0); // unknown mode refused
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  EXPECT_EQ(SetTextColor(dc, RGB(9, 9, 9)), RGB(0, 0, 0));
  EXPECT_EQ(SetTextAlign(dc, TA_UPDATECP), TA_NOUPDATECP);
  // The default objects are the stock white brush, black pen and system font.
  EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_BRUSH)), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_PEN)), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(dc, GetStockObject(ANSI_VAR_FONT)), GetStockObject(SYSTEM_FONT));
  GdiDeleteSurfaceDC(dc);
  // Calls on a device context that is gone fail.
  EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
  EXPECT_EQ(SetBkMode(dc, OPAQUE), 0);
  EXPECT_FALSE(MoveToEx(dc, 0, 0, nullptr));
  EXPECT_FALSE(Rectangle(dc, 0, 0, 1, 1));
}

TEST_F(Gdi, SelectObjectReturnsThePreviousObjectAndRefusesUnknownOnes) {
  TestSurface t(4, 4, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  HDC dc = GdiCreateSurfaceDC(t.surface);
  HBRUSH a = CreateSolidBrush(RGB(1, 1, 1));
  HBRUSH b = CreateSolidBrush(RGB(2, 2, 2));
  EXPECT_EQ(SelectObject(dc, a), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(dc, b), a);
  int local = 0;
  EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
  EXPECT_EQ(SelectObject(dc, &local), nullptr);
  EXPECT_EQ(SelectObject(nullptr, a), nullptr);
  EXPECT_EQ(SelectObject(dc, a), b); // the refused calls changed nothing
  // A selected object cannot be deleted; once out of the device context it can.
  EXPECT_FALSE(DeleteObject(a));
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_FALSE(DeleteObject(b)); // already gone
  EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_BRUSH)), a);
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_FALSE(DeleteObject(nullptr));
  GdiDeleteSurfaceDC(dc);
  EXPECT_EQ(GdiLiveObjectCount(), 0);
}

TEST_F(Gdi, ObjectsOutliveTheirDeviceContextAndCanThenBeDeleted) {
  TestSurface t(4, 4, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  HDC dc = GdiCreateSurfaceDC(t.surface);
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(3, 3, 3));
  SelectObject(dc, pen);
  EXPECT_EQ(GdiLiveObjectCount(), 2);
  GdiDeleteSurfaceDC(dc);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_EQ(GdiLiveObjectCount(), 0);
}

TEST_F(Gdi, StockObjectsAndObjectTypes) {
  struct Case {
    int index;
    DWORD type;
  };
  const Case cases[] = {{WHITE_BRUSH, OBJ_BRUSH},     {BLACK_BRUSH, OBJ_BRUSH},
                        {NULL_BRUSH, OBJ_BRUSH},      {BLACK_PEN, OBJ_PEN},
                        {NULL_PEN, OBJ_PEN},          {SYSTEM_FONT, OBJ_FONT},
                        {DEFAULT_GUI_FONT, OBJ_FONT}, {ANSI_FIXED_FONT, OBJ_FONT}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    HGDIOBJ object = GetStockObject(c.index);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object, GetStockObject(c.index)); // the same object every time
    EXPECT_EQ(GetObjectType(object), c.type);
  }
  for (int index : {-1, 9, 15, 18, 1000})
    EXPECT_EQ(GetStockObject(index), nullptr) << index;
  HPEN pen = CreatePen(PS_NULL, 0, 0);
  EXPECT_EQ(GetObjectType(pen), OBJ_PEN);
  EXPECT_EQ(CreatePen(3, 1, 0), nullptr); // only solid and null pens
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetObjectType(display), OBJ_DC);
  DeleteDC(display);
  DeleteObject(pen);
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_EQ(GdiLiveObjectCount(), 0);
}

TEST_F(Gdi, DisplayDeviceContextReportsTheHostsDensity) {
  for (int density : {96, 120}) {
    config.logPixelsY = density;
    Restart();
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), density);
    EXPECT_EQ(GetDeviceCaps(dc, 12345), 0);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 0);
  }
  EXPECT_EQ(CreateDCA("PRINTER", nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCA(nullptr, nullptr, nullptr, nullptr), nullptr);
  // A surface's device context is given back by its surface, never by DeleteDC.
  TestSurface t(4, 4, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  HDC surface = GdiCreateSurfaceDC(t.surface);
  EXPECT_FALSE(DeleteDC(surface));
  EXPECT_EQ(GetDeviceCaps(surface, HORZRES), 4);
  EXPECT_EQ(GetDeviceCaps(surface, BITSPIXEL), 32);
  GdiDeleteSurfaceDC(surface);
}

TEST_F(Gdi, CallsAreLoggedAndInjectedFaultsMakeThemFail) {
  struct Case {
    const char *operation;
    bool (*fails)();
  };
  const Case cases[] = {
      {"CreateSolidBrush", [] { return CreateSolidBrush(0) == nullptr; }},
      {"CreatePen", [] { return CreatePen(PS_SOLID, 0, 0) == nullptr; }},
      {"CreateDCA", [] { return CreateDCA("DISPLAY", nullptr, nullptr, nullptr) == nullptr; }},
      {"GetStockObject", [] { return GetStockObject(BLACK_BRUSH) == nullptr; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.operation);
    PlatformAddFault({c.operation, 0, 1, E_FAIL});
    EXPECT_TRUE(c.fails());
    EXPECT_TRUE(Logged(c.operation));
    PlatformClearFaults();
  }
  TestSurface t(4, 4, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  HDC dc = GdiCreateSurfaceDC(t.surface);
  PlatformAddFault({"Rectangle", 0, 1, E_FAIL});
  EXPECT_FALSE(Rectangle(dc, 0, 0, 4, 4));
  EXPECT_EQ(t.At(0, 0), RGB(255, 255, 255));
  EXPECT_TRUE(Rectangle(dc, 0, 0, 4, 4));
  EXPECT_TRUE(Logged("Rectangle"));
  GdiDeleteSurfaceDC(dc);
  PlatformClearFaults();
}

TEST_F(Gdi, ResetForgetsEveryObjectAndDeviceContext) {
  TestSurface t(4, 4, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  HDC dc = GdiCreateSurfaceDC(t.surface);
  HBRUSH brush = CreateSolidBrush(RGB(5, 5, 5));
  SelectObject(dc, brush);
  CreatePen(PS_SOLID, 2, 0);
  CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GdiLiveObjectCount(), 4);
  GdiResetState();
  EXPECT_EQ(GdiLiveObjectCount(), 0);
  EXPECT_EQ(GetObjectType(brush), 0u);
  EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
  EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr); // stock objects come back on demand
}

} // namespace
