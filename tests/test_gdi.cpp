// GDI of the platform layer: device contexts over memory, stock objects, brushes, pens,
// attributes, lines and rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_font.h"
#include FT_SIZES_H
#include "platform/gdi/gdi_internal.h"
#include "support/call_log.h"
#include "support/headless_run.h"
#include "support/test_surface.h"

namespace {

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
    // The widest rectangle there is: its outline lies outside, its inside covers all.
    EXPECT_TRUE(Rectangle(dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX));
    EXPECT_EQ(t.At(4, 3), RGB(0, 0, 0));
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
    EXPECT_TRUE(LogHas(c.operation));
    PlatformClearFaults();
  }
  TestSurface t(4, 4, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  HDC dc = GdiCreateSurfaceDC(t.surface);
  PlatformAddFault({"Rectangle", 0, 1, E_FAIL});
  EXPECT_FALSE(Rectangle(dc, 0, 0, 4, 4));
  EXPECT_EQ(t.At(0, 0), RGB(255, 255, 255));
  EXPECT_TRUE(Rectangle(dc, 0, 0, 4, 4));
  EXPECT_TRUE(LogHas("Rectangle"));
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

// ---- Fonts and text ----------------------------------------------------------------------

HFONT MakeFont(int height, int weight, const char *face, DWORD italic = 0, DWORD underline = 0,
               DWORD strikeOut = 0, DWORD quality = PROOF_QUALITY) {
  return CreateFontA(height, 0, 0, 0, weight, italic, underline, strikeOut, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, quality, DEFAULT_PITCH | FF_DONTCARE,
                     face);
}

GdiFontData *DataOf(HFONT font) {
  GdiObject *object = GdiLookupObject(font);
  return object ? object->fontData : nullptr;
}

std::string FaceOf(HFONT font) {
  GdiFontData *data = DataOf(font);
  if (!data) return "(none)";
  return std::string(data->face->family_name) + " " + data->face->style_name;
}

TEST_F(Gdi, FaceNamesOfThePlatformFindFreeFacesOfTheSameDesign) {
  struct Case {
    const char *name;
    int weight;
    DWORD italic;
    std::vector<std::string> faces; // any of these, in the order of preference
  };
  const Case cases[] = {
      {"Century Gothic", FW_BOLD, 0, {"URW Gothic Demi", "TeX Gyre Adventor Bold"}},
      {"Century Gothic", FW_NORMAL, 0, {"URW Gothic Book", "TeX Gyre Adventor Regular"}},
      {"century gothic", FW_NORMAL, 1, {"URW Gothic Book Oblique", "TeX Gyre Adventor Italic"}},
      {"Arial",
       FW_NORMAL,
       0,
       {"Liberation Sans Regular", "Nimbus Sans Regular", "DejaVu Sans Book"}},
      {"Times New Roman",
       FW_BOLD,
       0,
       {"Liberation Serif Bold", "Nimbus Roman Bold", "DejaVu Serif Bold"}},
      {"Courier New",
       FW_NORMAL,
       0,
       {"Liberation Mono Regular", "Nimbus Mono PS Regular", "DejaVu Sans Mono Book"}},
      {"DejaVu Serif", FW_NORMAL, 0, {"DejaVu Serif Book"}}, // a face on the system as named
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.weight));
    HFONT font = MakeFont(-20, c.weight, c.name, c.italic);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(std::find(c.faces.begin(), c.faces.end(), FaceOf(font)), c.faces.end())
        << FaceOf(font);
    EXPECT_FALSE(DataOf(font)->syntheticBold);
    EXPECT_FALSE(DataOf(font)->syntheticItalic);
    DeleteObject(font);
  }
  // A name nobody knows gets fontconfig's default face, as any program on the desktop would.
  HFONT unknown = MakeFont(-20, FW_NORMAL, "No Such Face Anywhere");
  EXPECT_NE(unknown, nullptr);
  HFONT unnamed = MakeFont(-20, FW_NORMAL, nullptr);
  EXPECT_EQ(FaceOf(unknown), FaceOf(unnamed));
}

TEST_F(Gdi, BoldIsSynthesisedOnlyWhereTheFamilyHasNoBoldFace) {
  // The URW chancery face has a single medium italic.
  HFONT bold = MakeFont(-24, FW_BOLD, "Z003");
  HFONT normal = MakeFont(-24, FW_NORMAL, "Z003");
  ASSERT_NE(bold, nullptr);
  ASSERT_NE(normal, nullptr);
  if (FaceOf(bold).rfind("Z003", 0) != 0) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  EXPECT_TRUE(DataOf(bold)->syntheticBold);
  EXPECT_FALSE(DataOf(normal)->syntheticBold);
  EXPECT_FALSE(DataOf(bold)->syntheticItalic);
  // The platform's emboldening widens every glyph by one pixel.
  EXPECT_EQ(GdiGlyphAdvance(DataOf(bold), 'm'), GdiGlyphAdvance(DataOf(normal), 'm') + 1);
}

TEST_F(Gdi, HeightsSelectTheEmOrTheCell) {
  HFONT em = MakeFont(-32, FW_BOLD, "Century Gothic");
  ASSERT_NE(em, nullptr);
  EXPECT_EQ(DataOf(em)->em, 32);
  for (int cell : {12, 40, 75}) {
    HFONT font = MakeFont(cell, FW_BOLD, "Century Gothic");
    ASSERT_NE(font, nullptr);
    GdiFontData *data = DataOf(font);
    EXPECT_NEAR(data->ascent + data->descent, cell, 1) << cell;
    EXPECT_LT(data->em, cell);
    DeleteObject(font);
  }
  HFONT standard = MakeFont(0, FW_NORMAL, "Century Gothic");
  ASSERT_NE(standard, nullptr);
  EXPECT_NEAR(DataOf(standard)->ascent + DataOf(standard)->descent, 16, 1);
  // Requests that cannot make a font are refused cleanly.
  EXPECT_EQ(MakeFont(-5000, FW_NORMAL, "Century Gothic"), nullptr);
  EXPECT_EQ(MakeFont(INT32_MIN, FW_NORMAL, "Century Gothic"), nullptr);
  EXPECT_EQ(MakeFont(-20, 1001, "Century Gothic"), nullptr);
  PlatformAddFault({"CreateFontA", 0, 1, E_FAIL});
  EXPECT_EQ(MakeFont(-20, FW_NORMAL, "Century Gothic"), nullptr);
  EXPECT_TRUE(LogHas("CreateFontA -20,0,0,0,400,0,0,0,1,0,0,2,0,Century Gothic"));
  EXPECT_EQ(GdiLiveObjectCount(), 2);
}

// Whole-pixel hinted advances, independently of the layer: FreeType's advance at the em
// size with default loading, rounded.
int ReferenceAdvanceSum(GdiFontData *data, const char *text, int em) {
  FT_Library library;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  EXPECT_EQ(FT_New_Face(library, data->file.c_str(), 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em));
  int sum = 0;
  for (const char *c = text; *c; c++) {
    FT_Load_Char(face, static_cast<unsigned char>(*c), FT_LOAD_DEFAULT);
    sum += static_cast<int>((face->glyph->advance.x + 32) >> 6);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return sum;
}

TEST_F(Gdi, TextExtentIsTheSumOfWholePixelAdvancesWithoutKerning) {
  HFONT font = MakeFont(-32, FW_BOLD, "Century Gothic");
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  SelectObject(display, font);
  const char *text = "AVATAR To Wa, yes.";
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32A(display, text, static_cast<int>(std::strlen(text)), &size));
  EXPECT_EQ(size.cx, ReferenceAdvanceSum(DataOf(font), text, 32));
  EXPECT_EQ(size.cy, DataOf(font)->ascent + DataOf(font)->descent);
  SIZE av{}, a{}, v{};
  GetTextExtentPoint32A(display, "AV", 2, &av);
  GetTextExtentPoint32A(display, "A", 1, &a);
  GetTextExtentPoint32A(display, "V", 1, &v);
  EXPECT_EQ(av.cx, a.cx + v.cx); // no kerning
  EXPECT_TRUE(GetTextExtentPoint32A(display, "", 0, &size));
  EXPECT_EQ(size.cx, 0);
  EXPECT_FALSE(GetTextExtentPoint32A(display, "x", -1, &size));
  EXPECT_FALSE(GetTextExtentPoint32A(display, "x", 1, nullptr));
  DeleteDC(display);
  DeleteObject(font);
}

TEST_F(Gdi, TextOutBlendsCoverageInTheTextColourInsideTheCells) {
  for (const Format &f : kFormats) {
    SCOPED_TRACE(f.name);
    TestSurface t(80, 40, f.bitsPerPixel, f.red, f.green, f.blue);
    HDC dc = GdiCreateSurfaceDC(t.surface);
    HFONT font = MakeFont(-24, FW_BOLD, "Century Gothic");
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 255));
    ASSERT_TRUE(TextOutA(dc, 5, 3, "IM", 2));
    SIZE size{};
    GetTextExtentPoint32A(dc, "IM", 2, &size);
    EXPECT_GT(t.Inked(), 50);
    EXPECT_EQ(t.Inked(0, 0, 5, 40), 0);
    EXPECT_EQ(t.Inked(0, 0, 80, 3), 0);
    EXPECT_EQ(t.Inked(5 + size.cx, 0, 80, 40), 0);
    EXPECT_EQ(t.Inked(0, 3 + size.cy, 80, 40), 0);
    // The stem of the I is solid text colour; its edges are blends between the colours.
    int solid = 0, blended = 0;
    for (int y = 3; y < 3 + size.cy; y++)
      for (int x = 5; x < 5 + size.cx; x++) {
        COLORREF c = t.At(x, y);
        if (c == RGB(0, 0, 255))
          solid++;
        else if (c != RGB(255, 255, 255))
          blended++;
        EXPECT_EQ(GetBValue(c), 255) << x << "," << y; // only red and green fade
      }
    EXPECT_GT(solid, 20);
    if (f.bitsPerPixel >= 16) {
      EXPECT_GT(blended, 4);
    }
    EXPECT_TRUE(t.GuardsIntact());
    GdiDeleteSurfaceDC(dc);
    DeleteObject(font);
  }
}

TEST_F(Gdi, OpaqueModeFillsTheCellsWithTheBackgroundColour) {
  TestSurface t(120, 40, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  HDC dc = GdiCreateSurfaceDC(t.surface);
  HFONT font = MakeFont(-20, FW_NORMAL, "Century Gothic");
  SelectObject(dc, font);
  SetBkColor(dc, RGB(255, 0, 0));
  SIZE size{};
  GetTextExtentPoint32A(dc, "a b", 3, &size);
  TextOutA(dc, 10, 5, "a b", 3);
  EXPECT_EQ(t.At(10, 5), RGB(255, 0, 0));
  EXPECT_EQ(t.At(10 + size.cx - 1, 5 + size.cy - 1), RGB(255, 0, 0));
  EXPECT_EQ(t.At(10 + size.cx, 5), RGB(255, 255, 255));
  EXPECT_EQ(t.At(9, 5), RGB(255, 255, 255));
  EXPECT_EQ(t.At(10, 5 + size.cy), RGB(255, 255, 255));
  GdiDeleteSurfaceDC(dc);
}

TEST_F(Gdi, UnderlineAndStrikeOutAreLinesAcrossTheWholeText) {
  struct Case {
    const char *name;
    DWORD underline, strikeOut;
    int lines; // rows fully inked over the spaces
  };
  const Case cases[] = {
      {"plain", 0, 0, 0}, {"underline", 1, 0, 1}, {"strike-out", 0, 1, 1}, {"both", 1, 1, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestSurface t(100, 40, 32, 0xFF0000, 0x00FF00, 0x0000FF);
    HDC dc = GdiCreateSurfaceDC(t.surface);
    HFONT font = MakeFont(-20, FW_NORMAL, "Century Gothic", 0, c.underline, c.strikeOut);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, 2, 2, "    ", 4); // spaces: only the lines show
    SIZE size{};
    GetTextExtentPoint32A(dc, "    ", 4, &size);
    int fullRows = 0, lineGroups = 0;
    bool previous = false;
    for (int y = 0; y < 40; y++) {
      bool full = t.Inked(2, y, 2 + size.cx, y + 1) == size.cx;
      fullRows += full;
      lineGroups += full && !previous;
      previous = full;
    }
    EXPECT_EQ(lineGroups, c.lines);
    EXPECT_EQ(t.Inked(2 + size.cx, 0, 100, 40), 0);
    GdiDeleteSurfaceDC(dc);
    DeleteObject(font);
  }
}

TEST_F(Gdi, UpdateCurrentPositionContinuesTheLine) {
  TestSurface joined(200, 40, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  TestSurface parts(200, 40, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  HFONT font = MakeFont(-20, FW_BOLD, "Century Gothic");
  HDC a = GdiCreateSurfaceDC(joined.surface), b = GdiCreateSurfaceDC(parts.surface);
  for (HDC dc : {a, b}) {
    SelectObject(dc, font);
    SetTextAlign(dc, TA_UPDATECP);
    MoveToEx(dc, 7, 4, nullptr);
  }
  TextOutA(a, 99, 99, "Hello, world", 12); // with TA_UPDATECP the coordinates are ignored
  TextOutA(b, 0, 0, "Hello", 5);
  TextOutA(b, 0, 0, ", world", 7);
  EXPECT_EQ(joined.memory, parts.memory);
  SIZE size{};
  GetTextExtentPoint32A(a, "Hello, world", 12, &size);
  POINT at{};
  GetCurrentPositionEx(a, &at);
  EXPECT_EQ(at.x, 7 + size.cx);
  EXPECT_EQ(at.y, 4);
  TextOutA(a, 0, 0, "", 0);
  GetCurrentPositionEx(a, &at);
  EXPECT_EQ(at.x, 7 + size.cx);
  GdiDeleteSurfaceDC(a);
  GdiDeleteSurfaceDC(b);
}

TEST_F(Gdi, TextIsClippedToTheSurfaceAndGlyphsOffItAreNotRasterised) {
  struct Case {
    int x, y;
  };
  const Case cases[] = {{-30, 5}, {50, -12}, {60, 30}, {-2000000000, 0}, {2000000000, 0}};
  for (const Format &f : kFormats) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
      TestSurface t(64, 40, f.bitsPerPixel, f.red, f.green, f.blue);
      HDC dc = GdiCreateSurfaceDC(t.surface);
      HFONT font = MakeFont(-30, FW_BOLD, "Century Gothic", 1, 1, 1);
      SelectObject(dc, font);
      EXPECT_TRUE(TextOutA(dc, c.x, c.y, "Wide glyphs, jumping", 20));
      EXPECT_TRUE(t.GuardsIntact());
      GdiDeleteSurfaceDC(dc);
      DeleteObject(font);
    }
  }
  // A long line starting near the right edge: only its first glyphs are made.
  TestSurface t(640, 40, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  HDC dc = GdiCreateSurfaceDC(t.surface);
  HFONT font = MakeFont(-32, FW_BOLD, "Century Gothic");
  SelectObject(dc, font);
  std::string line = "ABC" + std::string(300, 'x') + "Q";
  TextOutA(dc, 600, 0, line.c_str(), static_cast<int>(line.size()));
  EXPECT_TRUE(DataOf(font)->glyphs['A'].rendered);
  EXPECT_FALSE(DataOf(font)->glyphs['Q'].rendered);
  EXPECT_EQ(t.Inked(0, 0, 600, 40), 0);
  EXPECT_GT(t.Inked(600, 0, 640, 40), 0);
  GdiDeleteSurfaceDC(dc);
}

TEST_F(Gdi, TextAlignmentPlacesTheCellsAroundTheReferencePoint) {
  HFONT font = MakeFont(-20, FW_NORMAL, "Century Gothic");
  GdiFontData *data = DataOf(font);
  SIZE size{};
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  SelectObject(display, font);
  GetTextExtentPoint32A(display, "Hi", 2, &size);
  DeleteDC(display);
  struct Case {
    const char *name;
    UINT align;
    int left, top; // of the cells, for the reference point (60, 30)
    int movedTo;   // the current position afterwards, with TA_UPDATECP
  };
  const Case cases[] = {
      {"left top", TA_LEFT | TA_TOP, 60, 30, 60 + size.cx},
      {"right", TA_RIGHT, 60 - size.cx, 30, 60 - size.cx},
      {"center", TA_CENTER, 60 - size.cx / 2, 30, 60},
      {"baseline", TA_BASELINE, 60, 30 - data->ascent, 60 + size.cx},
      {"bottom", TA_BOTTOM, 60, 30 - size.cy, 60 + size.cx},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestSurface t(120, 60, 32, 0xFF0000, 0x00FF00, 0x0000FF);
    HDC dc = GdiCreateSurfaceDC(t.surface);
    SelectObject(dc, font);
    SetBkColor(dc, RGB(255, 0, 0));
    SetTextAlign(dc, c.align | TA_UPDATECP);
    MoveToEx(dc, 60, 30, nullptr);
    TextOutA(dc, 0, 0, "Hi", 2);
    EXPECT_EQ(t.At(c.left, c.top), RGB(255, 0, 0));
    EXPECT_EQ(t.At(c.left + size.cx - 1, c.top + size.cy - 1), RGB(255, 0, 0));
    EXPECT_EQ(t.Inked(0, 0, c.left, 60), 0);
    EXPECT_EQ(t.Inked(0, 0, 120, c.top), 0);
    POINT at{};
    GetCurrentPositionEx(dc, &at);
    EXPECT_EQ(at.x, c.movedTo);
    GdiDeleteSurfaceDC(dc);
  }
}

TEST_F(Gdi, CharactersAreOfThePlatformsCodePage) {
  HFONT font = MakeFont(-20, FW_NORMAL, "DejaVu Sans");
  GdiFontData *data = DataOf(font);
  FT_Activate_Size(data->size);
  struct Case {
    BYTE character;
    FT_ULong codePoint;
  };
  // Each of these glyphs is of another width than the face's missing-glyph box.
  const Case cases[] = {{0x80, 0x20AC}, {0x93, 0x201C}, {0x99, 0x2122}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.character);
    FT_Load_Char(data->face, c.codePoint, FT_LOAD_DEFAULT);
    EXPECT_EQ(GdiGlyphAdvance(data, c.character), (data->face->glyph->advance.x + 32) >> 6);
  }
}

TEST_F(Gdi, ClippingChangesNoPixelThatStaysVisible) {
  // The uncut rows are blended in wide groups, cut ones partly pixel by pixel: both must
  // give the same pixels.
  HFONT font = MakeFont(-32, FW_BOLD, "Century Gothic");
  const char *text = "Wavy glyphs";
  auto draw = [&](TestSurface &t, int x) {
    t.Fill(RGB(30, 60, 90));
    HDC dc = GdiCreateSurfaceDC(t.surface);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(250, 200, 20));
    TextOutA(dc, x, 3, text, 11);
    GdiDeleteSurfaceDC(dc);
  };
  TestSurface whole(260, 48, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  draw(whole, 40);
  for (int width : {13, 37, 58, 101, 177}) {
    SCOPED_TRACE("cut at " + std::to_string(width));
    TestSurface cut(width, 48, 32, 0xFF0000, 0x00FF00, 0x0000FF);
    draw(cut, 40);
    for (int y = 0; y < 48; y++)
      for (int x = 0; x < width; x++)
        ASSERT_EQ(cut.Raw(x, y), whole.Raw(x, y)) << x << "," << y;
    EXPECT_TRUE(cut.GuardsIntact());
  }
  for (int shift : {3, 9, 21, 47}) {
    SCOPED_TRACE("shifted left by " + std::to_string(shift));
    TestSurface cut(260, 48, 32, 0xFF0000, 0x00FF00, 0x0000FF);
    draw(cut, -shift);
    for (int y = 0; y < 48; y++)
      for (int x = 0; x < 260 - 40 - shift; x++)
        ASSERT_EQ(cut.Raw(x, y), whole.Raw(x + 40 + shift, y)) << x << "," << y;
  }
}

TEST_F(Gdi, NonAntialiasedQualityDrawsOnlyTheTwoColours) {
  TestSurface t(100, 40, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  HDC dc = GdiCreateSurfaceDC(t.surface);
  HFONT font = MakeFont(-24, FW_NORMAL, "Century Gothic", 0, 0, 0, NONANTIALIASED_QUALITY);
  SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, 2, 2, "Round Gs", 8);
  int ink = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 100; x++) {
      COLORREF c = t.At(x, y);
      EXPECT_TRUE(c == RGB(0, 0, 0) || c == RGB(255, 255, 255)) << x << "," << y;
      ink += c == RGB(0, 0, 0);
    }
  EXPECT_GT(ink, 50);
  GdiDeleteSurfaceDC(dc);
}

TEST_F(Gdi, TextOutRefusesBadArgumentsAndDrawsWithTheStockSystemFont) {
  TestSurface t(100, 30, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  HDC dc = GdiCreateSurfaceDC(t.surface);
  EXPECT_FALSE(TextOutA(nullptr, 0, 0, "x", 1));
  EXPECT_FALSE(TextOutA(dc, 0, 0, "x", -1));
  EXPECT_FALSE(TextOutA(dc, 0, 0, nullptr, 3));
  EXPECT_TRUE(TextOutA(dc, 0, 0, nullptr, 0)); // no text to read, nothing to draw
  EXPECT_EQ(t.Inked(), 0);
  EXPECT_TRUE(TextOutA(dc, 0, 0, "System", 6)); // the default font of a device context
  EXPECT_GT(t.Inked(), 20);
  EXPECT_TRUE(LogHas("TextOutA"));
  GdiDeleteSurfaceDC(dc);
}

} // namespace
