// Text drawing: the font table and the drawing session on a surface's device context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi_font.h"
#include "platform/gdi/gdi_internal.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "support/call_log.h"
#include "support/headless_run.h"
#include "support/picture_compare.h"
#include "support/scroll_line.h"
#include "support/test_surface.h"

namespace {

// In a CreateFontA request these two flags come out as weight 700 and quality 2, as the first case
// of the font test shows.
constexpr int32_t kIntroFlags = StyleBold + StyleProofQuality; // 272

// A drawing output over a test surface, lent and given back as the screen does it.
struct TestOutput {
  // The masks put red in the high byte of a pixel, while a COLORREF has it in the low one. Tests
  // compare At() with RGB() values, so a mix-up of the two orders shows as a wrong colour.
  TestSurface pixels{640, 480, 32, 0xFF0000, 0x00FF00, 0x0000FF};
  // Filled by Lend and valid until the release function runs; after that dc is null and the output
  // must be lent again.
  DrawingOutput output{};
  int releases = 0;
};
// Release functions take no argument, so they find their output through this array. SetUp must
// fill it before anything is lent.
TestOutput *gOutputs[2];

// Deletes the device context that Lend made and clears it, so one lending ends in one deletion.
// The counter lets a test tell whether and how often the session gave the output back.
void ReleaseFirst() {
  gOutputs[0]->releases++;
  GdiDeleteSurfaceDC(gOutputs[0]->output.dc);
  gOutputs[0]->output.dc = nullptr;
}
// The same for the second output. A separate function is needed because the function itself is
// what tells the outputs apart.
void ReleaseSecond() {
  gOutputs[1]->releases++;
  GdiDeleteSurfaceDC(gOutputs[1]->output.dc);
  gOutputs[1]->output.dc = nullptr;
}

// Each test gets two lendable surfaces and freshly initialised drawing defaults and font table.
// Afterwards two GDI objects are alive, the default brush and pen, which is why the leak checks
// compare with 2.
class Text : public HeadlessTest {
protected:
  TestOutput first, second;

  void SetUp() override {
    HeadlessTest::SetUp();
    gOutputs[0] = &first;
    gOutputs[1] = &second;
    InitDrawingDefaults();
    InitFontTable();
  }
  // Undoes SetUp from the top down: an open session is ended first, while its surface and fonts
  // still exist, then fonts, text state and GDI state go, and the platform run last. The font
  // request test calls this between its cases, so it must leave a state from which SetUp can start
  // again.
  void TearDown() override {
    EndDrawing();
    ReleaseAllFonts();
    ResetTextState();
    GdiResetState();
    HeadlessTest::TearDown();
  }
  // Lends the output's surface as a fresh device context.
  DrawingOutput *Lend(TestOutput &o) {
    // The release function is chosen by address, so pass only the fixture's own outputs: a third
    // TestOutput would be given ReleaseSecond and release the wrong one.
    o.output = {7, GdiCreateSurfaceDC(o.pixels.surface),
                &o == &first ? ReleaseFirst : ReleaseSecond};
    return &o.output;
  }
  // Copies the calls logged since start, which a test takes from the log's size just before the
  // action it examines.
  std::vector<std::string> LogFrom(size_t start) {
    const auto &log = PlatformCallLog();
    // A start beyond the end is cut to the log's size and gives an empty list instead of an
    // invalid iterator.
    return {log.begin() + static_cast<ptrdiff_t>(std::min(start, log.size())), log.end()};
  }
  // Handles must be printed just as the call log prints them, because tests compare whole log
  // lines.
  static std::string Handle(const void *p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
  }
};

// ---- Fonts -----------------------------------------------------------------------------

TEST_F(Text, LoadFontFaceAsksForTheEmHeightAndStyleOfItsFlags) {
  struct Case {
    int density;
    int32_t size;
    int32_t flags;
    const char *call;
  };
  // Sizes are points, 72 to the inch: 24 at 96 pixels per inch is 24 * 96 / 72 = 32, at 120 it is
  // 40, and 10 at 96 is 13.33, rounded to 13. The minus sign asks for the em height rather than
  // the cell height. The last case sets bits that must leave the request the same as with flags 0.
  const Case cases[] = {
      {96, 24, 272, "CreateFontA -32,0,0,0,700,0,0,0,1,0,0,2,0,Century Gothic"},
      {120, 24, 272, "CreateFontA -40,0,0,0,700,0,0,0,1,0,0,2,0,Century Gothic"},
      {96, 24, 0, "CreateFontA -32,0,0,0,400,0,0,0,1,0,0,0,0,Century Gothic"},
      {96, 10, StyleUnderline | StyleStrikeOut | StyleItalic,
       "CreateFontA -13,0,0,0,400,1,1,1,1,0,0,0,0,Century Gothic"},
      {96, 24, 1 | 2 | 32 | 128 | 1024, "CreateFontA -32,0,0,0,400,0,0,0,1,0,0,0,0,Century Gothic"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    // The density is changed before the restart, so the new run begins with it, and the font table
    // is empty again for number 1.
    config.logPixelsY = c.density;
    TearDown();
    SetUp();
    intptr_t font = LoadFontFace(1, "Century Gothic", c.size, c.flags);
    EXPECT_NE(font, 0);
    // For a numbered font the return value is the handle itself, and loading also makes that font
    // the current one.
    EXPECT_EQ(reinterpret_cast<HFONT>(font), CurrentFontHandle());
    EXPECT_GE(LogIndex(PlatformCallLog(), c.call), 0);
    // The density is read from a display device context that is closed again.
    std::vector<std::string> log = PlatformCallLog();
    int open = LogIndex(log, "CreateDCA DISPLAY"), caps = LogIndex(log, "GetDeviceCaps");
    int close = LogIndex(log, "DeleteDC"), create = LogIndex(log, "CreateFontA");
    // A missing entry has a negative index, so this chain also proves that all four calls were
    // made.
    EXPECT_TRUE(open >= 0 && open < caps && caps < close && close < create);
  }
}

TEST_F(Text, ASizeWhoseHeightIsTheSmallestIntegerAsksForItAndIsRefused) {
  // At 96 pixels per inch MulDiv makes -2^31 of this size; its negation is -2^31 again, as
  // two's complement has it, and no font is that tall.
  EXPECT_EQ(LoadFontFace(1, "Century Gothic", -1610612736, 0), 0);
  // The request still reaches CreateFontA; the zero result comes from its failure, not from a
  // check made beforehand.
  EXPECT_GE(LogIndex(PlatformCallLog(), "CreateFontA -2147483648,0,"), 0);
}

TEST_F(Text, WithoutTheDisplayDensityTheDefaultHeightIsAsked) {
  // With no device context there is no density to scale by. The font is still made, with height 0,
  // for which GDI picks its default height.
  PlatformAddFault({"CreateDCA", 0, 1, E_FAIL});
  EXPECT_NE(LoadFontFace(2, "Century Gothic", 24, kIntroFlags), 0);
  EXPECT_GE(LogIndex(PlatformCallLog(), "CreateFontA 0,0,0,0,700"), 0);
  PlatformClearFaults();
}

TEST_F(Text, LoadingANumberAgainReplacesItsFont) {
  auto a = reinterpret_cast<HFONT>(LoadFontFace(1, "Century Gothic", 24, kIntroFlags));
  // Taken after the first load, so the log examined below holds only the second load's calls. Its
  // 12 points become 12 * 96 / 72 = 16 pixels.
  size_t start = PlatformCallLog().size();
  auto b = reinterpret_cast<HFONT>(LoadFontFace(1, "Century Gothic", 12, 0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::vector<std::string> log = LogFrom(start);
  int deleted = LogIndex(log, "DeleteObject " + Handle(a)),
      created = LogIndex(log, "CreateFontA -16");
  EXPECT_TRUE(deleted >= 0 && deleted < created); // the first font goes before the second comes
  EXPECT_EQ(FontHandle(1), b);
  EXPECT_EQ(GdiLiveObjectCount(), 2 + 1); // the default brush and pen, and font 1
  ReleaseFont(1);
  // GetObjectType gives 0 for a handle that no longer names an object, so the font was really
  // deleted and not just forgotten by the table. As it was also the current font, the current
  // handle is cleared too.
  EXPECT_EQ(GetObjectType(b), 0u);
  EXPECT_EQ(FontHandle(1), nullptr);
  EXPECT_EQ(CurrentFontHandle(), nullptr);
  size_t calls = PlatformCallLog().size();
  ReleaseFont(1); // empty: nothing happens
  // Number 7 lies within the table but was never loaded, unlike number 1, which has just been
  // emptied.
  ReleaseFont(7);
  EXPECT_EQ(PlatformCallLog().size(), calls);
}

TEST_F(Text, TheTableGrowsByThirtyBeyondItsTenNumbers) {
  EXPECT_EQ(gText.fonts.slotCount, 10);
  // Numbers 0 to 9 fill the first ten slots, so 9 still fits; 10 is the first that needs growth,
  // to 10 + 30 = 40.
  EXPECT_NE(LoadFontFace(9, "Century Gothic", 12, 0), 0);
  EXPECT_EQ(gText.fonts.slotCount, 10);
  EXPECT_NE(LoadFontFace(10, "Century Gothic", 12, 0), 0);
  EXPECT_EQ(gText.fonts.slotCount, 40);
  EXPECT_EQ(LoadFontFace(-7, "Century Gothic", 12, 0), 0); // neither a number nor AutoNumber
}

TEST_F(Text, ReleaseAllFontsGoesNewestAutomaticFirstThenSlotsDownward) {
  intptr_t olderAuto = LoadFontFace(AutoNumber, "Century Gothic", 10, 0);
  // An automatic load returns an identity, not a handle, so the handle is fetched from the current
  // font right after the load.
  HFONT olderAutoFont = CurrentFontHandle();
  intptr_t newerAuto = LoadFontFace(AutoNumber, "Century Gothic", 11, 0);
  HFONT newerAutoFont = CurrentFontHandle();
  EXPECT_NE(olderAuto, newerAuto);
  EXPECT_GE(olderAuto, kFirstIdentity);
  auto low = reinterpret_cast<HFONT>(LoadFontFace(1, "Century Gothic", 12, 0));
  auto high = reinterpret_cast<HFONT>(LoadFontFace(5, "Century Gothic", 13, 0));
  // Makes the newest automatic entry one without a font. It must add no deletion to the log below,
  // yet stay in the list.
  PlatformAddFault({"CreateFontA", 0, 1, E_FAIL});
  intptr_t failed = LoadFontFace(AutoNumber, "Century Gothic", 14, 0);
  PlatformClearFaults();
  EXPECT_GE(failed, kFirstIdentity); // the number even though the font could not be made
  EXPECT_EQ(FontHandle(static_cast<int32_t>(failed)), nullptr);
  EXPECT_EQ(FontHandle(static_cast<int32_t>(newerAuto)), newerAutoFont);

  size_t start = PlatformCallLog().size();
  ReleaseAllFonts();
  std::vector<std::string> log = LogFrom(start);
  std::vector<std::string> deleted;
  // Keeps the lines that begin with the prefix and cuts off its 13 characters, leaving the bare
  // handle text.
  for (const std::string &line : log)
    if (line.rfind("DeleteObject ", 0) == 0) deleted.push_back(line.substr(13));
  // The automatic fonts run from newest to oldest, then slot 5 comes before slot 1, although slot
  // 1 was loaded first.
  std::vector<std::string> expected = {Handle(newerAutoFont), Handle(olderAutoFont), Handle(high),
                                       Handle(low)};
  EXPECT_EQ(deleted, expected);
  // The failed automatic font keeps its empty node.
  ASSERT_NE(gText.fonts.autoList, nullptr);
  EXPECT_EQ(gText.fonts.autoList->identity, failed);
  EXPECT_EQ(gText.fonts.autoList->next, nullptr);
}

// ---- Drawing sessions ------------------------------------------------------------------

TEST_F(Text, ASessionStartsBlackWithTheDefaultsSelected) {
  DrawingOutput *output = Lend(first);
  HDC dc = output->dc;
  // Taken after Lend, so creating the device context is not part of the calls expected from
  // BeginDrawing.
  size_t start = PlatformCallLog().size();
  EXPECT_EQ(BeginDrawing(output), dc);
  std::vector<std::string> log = LogFrom(start);
  const DrawingState &d = gText.drawing;
  EXPECT_EQ(d.dc, dc);
  EXPECT_EQ(d.mode, 0);
  EXPECT_EQ(d.color, 0u);
  EXPECT_EQ(d.pen, nullptr);
  EXPECT_EQ(d.font, nullptr);
  EXPECT_EQ(GetObjectType(d.brush), OBJ_BRUSH);
  // The saved objects are the stock ones that a new device context holds, which the defaults have
  // displaced.
  EXPECT_EQ(d.savedBrush, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(d.savedPen, GetStockObject(BLACK_PEN));
  // Text alignment 1 is TA_UPDATECP: text starts at the current position and moves it on, which is
  // what lets successive strings continue a line. No selection follows CreateSolidBrush, so the
  // default brush is still the selected one at this point.
  std::vector<std::string> expected = {
      "SetTextAlign " + Handle(dc) + ",1",
      "SelectObject " + Handle(dc) + "," + Handle(gText.defaultBrush),
      "SelectObject " + Handle(dc) + "," + Handle(gText.defaultPen),
      "CreateSolidBrush 0x000000",
      "SetTextColor " + Handle(dc) + ",0x000000",
  };
  EXPECT_EQ(log, expected);
  // Background mode and raster operation stay as the device context has them.
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  // SetROP2 returns the previous operation, so setting the expected one reads it without changing
  // it.
  EXPECT_EQ(SetROP2(dc, R2_COPYPEN), R2_COPYPEN);

  EndDrawing();
  EXPECT_EQ(first.releases, 1);
  EXPECT_EQ(gText.drawing.dc, nullptr);
  EXPECT_EQ(gText.drawing.brush, nullptr);
  EXPECT_EQ(GdiLiveObjectCount(), 2); // only the default brush and pen remain
}

TEST_F(Text, SetPenColorMakesTheColourWithRedInTheLowByte) {
  BeginDrawing(Lend(first));
  SetPenColor(191, 191, 191);
  EXPECT_EQ(gText.drawing.color, 0xBFBFBFu);
  // Grey looks the same in either byte order; three different values do not. RGB(1, 2, 3) is
  // 0x030201.
  SetPenColor(1, 2, 3);
  EXPECT_EQ(gText.drawing.color, RGB(1, 2, 3));
  EXPECT_EQ(GetTextColor(gText.drawing.dc), RGB(1, 2, 3));
  EXPECT_EQ(GetObjectType(gText.drawing.pen), OBJ_PEN);
  EndDrawing();
  // Both colours' pens and brushes are gone again, so changing the colour within a session leaks
  // nothing.
  EXPECT_EQ(GdiLiveObjectCount(), 2);
}

TEST_F(Text, HollowModeKeepsTheFillBrushWhileThePenAndTextChange) {
  BeginDrawing(Lend(first));
  HDC dc = gText.drawing.dc;
  SetPenColor(255, 0, 0);
  // The fill brush made before hollow mode; the same handle must survive the colour change below.
  HBRUSH red = gText.drawing.brush;
  SetDrawingMode(ModeHollow);
  SetPenColor(0, 255, 0);
  EXPECT_EQ(gText.drawing.brush, red);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 255, 0));
  Rectangle(dc, 10, 10, 20, 20);
  EXPECT_EQ(first.pixels.At(10, 10), RGB(0, 255, 0));     // the pen
  // Pixel 15,15 is inside the frame and still has the surface's initial white, since hollow mode
  // fills nothing.
  EXPECT_EQ(first.pixels.At(15, 15), RGB(255, 255, 255)); // hollow
  SetDrawingMode(0);
  Rectangle(dc, 10, 10, 20, 20);
  EXPECT_EQ(first.pixels.At(10, 10), RGB(0, 255, 0));
  EXPECT_EQ(first.pixels.At(15, 15), RGB(255, 0, 0)); // the brush from before mode 4
  EndDrawing();
}

TEST_F(Text, DrawingModeSetsRasterOperationBrushAndBackgroundInOrder) {
  BeginDrawing(Lend(first));
  HDC dc = gText.drawing.dc;
  // Built before the log position is taken, because the GetStockObject call in here is logged as
  // well.
  std::vector<std::string> expected = {
      "SetROP2 " + Handle(dc) + ",6",
      "GetStockObject 5",
      "SelectObject " + Handle(dc) + "," + Handle(GetStockObject(NULL_BRUSH)),
      "SetBkMode " + Handle(dc) + ",1",
  };
  size_t start = PlatformCallLog().size();
  // The three named modes add up to 7. The extra 64 causes no platform call but is kept in the
  // stored mode.
  SetDrawingMode(ModeTransparentBackground | ModeInvert | ModeHollow | 64);
  EXPECT_EQ(LogFrom(start), expected);
  EXPECT_EQ(gText.drawing.mode, 64 + 7);
  SetDrawingMode(0);
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(SetROP2(dc, R2_COPYPEN), R2_COPYPEN);
  EndDrawing();
}

TEST_F(Text, FontsAreSelectedByHandleOrTheSystemFontByMinusOne) {
  HFONT font =
      FontHandle(static_cast<int32_t>(LoadFontFace(AutoNumber, "Century Gothic", 24, 272)));
  BeginDrawing(Lend(first));
  HDC dc = gText.drawing.dc;
  SelectDrawingFont(font);
  EXPECT_EQ(gText.drawing.font, font);
  SelectDrawingFont(reinterpret_cast<HFONT>(static_cast<intptr_t>(-1)));
  EXPECT_EQ(gText.drawing.font, GetStockObject(SYSTEM_FONT));
  SelectDrawingFont(font);
  SelectDrawingFont(nullptr); // refused: the device context keeps its font
  EXPECT_EQ(gText.drawing.font, nullptr);
  // SelectObject returns the font it replaces, which shows that the refused null left the earlier
  // font selected even though the session's record is null.
  EXPECT_EQ(SelectObject(dc, GetStockObject(SYSTEM_FONT)), font);
  EndDrawing();
}

TEST_F(Text, TwoDrawStringsContinueOneLineAndAnEmptyOneLeavesTheCursor) {
  LoadFontFace(1, "Century Gothic", 24, kIntroFlags);
  // The first surface gets the line in one call, the second in two with an empty and a null string
  // between them; the surfaces must end up byte for byte the same.
  for (TestOutput *o : {&first, &second}) {
    BeginDrawing(Lend(*o));
    SelectDrawingFont(FontHandle(1));
    SetDrawingMode(ModeTransparentBackground);
    MoveTextCursor(20, 100);
    if (o == &first) {
      DrawString("Zorvanta 5000");
    } else {
      DrawString("Zorvanta");
      size_t calls = PlatformCallLog().size();
      DrawString("");
      DrawString(nullptr);
      EXPECT_EQ(PlatformCallLog().size(), calls);
      DrawString(" 5000");
    }
    // Position and extent have to be read before EndDrawing, which gives back and deletes the
    // device context.
    POINT at{};
    GetCurrentPositionEx(gText.drawing.dc, &at);
    SIZE size{};
    GetTextExtentPoint32A(gText.drawing.dc, "Zorvanta 5000", 13, &size);
    EXPECT_EQ(at.x, 20 + size.cx);
    EXPECT_EQ(at.y, 100);
    EndDrawing();
  }
  // Without this, two blank surfaces would pass the comparison that follows.
  EXPECT_GT(first.pixels.Inked(0, 0, 640, 480), 100);
  EXPECT_EQ(first.pixels.memory, second.pixels.memory);
}

TEST_F(Text, ASecondBeginDrawingGivesTheFirstOutputBackFirst) {
  DrawingOutput *a = Lend(first);
  DrawingOutput *b = Lend(second);
  HDC secondDC = b->dc;
  BeginDrawing(a);
  size_t start = PlatformCallLog().size();
  EXPECT_EQ(BeginDrawing(b), secondDC);
  EXPECT_EQ(first.releases, 1);
  EXPECT_EQ(second.releases, 0);
  std::vector<std::string> log = LogFrom(start);
  // SetTextAlign is the first call a session makes on its device context, so it marks the moment
  // the second output is taken.
  int gaveBack = LogIndex(log, "GdiDeleteSurfaceDC"),
      took = LogIndex(log, "SetTextAlign " + Handle(secondDC));
  EXPECT_TRUE(gaveBack >= 0 && gaveBack < took);
  EndDrawing();
  EXPECT_EQ(second.releases, 1);
  EXPECT_EQ(GdiLiveObjectCount(), 2);
}

TEST_F(Text, WithoutASessionEveryOperationIsInert) {
  // Has a release function but no device context. It was never taken, so EndDrawing must not call
  // that function.
  DrawingOutput none = {7, nullptr, ReleaseFirst};
  for (const DrawingOutput *output : {static_cast<DrawingOutput *>(nullptr), &none}) {
    EXPECT_EQ(BeginDrawing(output), nullptr);
    size_t calls = PlatformCallLog().size();
    SelectDrawingFont(reinterpret_cast<HFONT>(static_cast<intptr_t>(-1)));
    SetDrawingMode(7);
    SetPenColor(10, 20, 30);
    MoveTextCursor(5, 5);
    DrawString("nothing");
    EndDrawing();
    EXPECT_EQ(PlatformCallLog().size(), calls);
    EXPECT_EQ(gText.drawing.color, 0u);
    EXPECT_EQ(first.releases, 0);
  }
}

// ---- The scroll line ---------------------------------------------------------------------

// One frame of the intro's scroll text with its text cursor at x.
void DrawScroll(DrawingOutput *output, int32_t x) {
  // A frame is a complete session: EndDrawing gives the output back, so the caller lends it anew
  // for each frame.
  BeginDrawing(output);
  FontHandle(1);
  SelectDrawingFont(CurrentFontHandle());
  SetDrawingMode(ModeTransparentBackground);
  SetPenColor(191, 191, 191);
  MoveTextCursor(x, 440);
  DrawString(TestScrollLine().c_str());
  EndDrawing();
}

TEST_F(Text, TheScrollLineIsClippedAtTheRightEdge) {
  LoadFontFace(1, "Century Gothic", 24, kIntroFlags);
  // The last column is 639, so a line starting at 640 lies wholly outside. From 600, forty columns
  // are left for it.
  DrawScroll(Lend(first), 640);
  EXPECT_EQ(first.pixels.Inked(0, 0, 640, 480), 0);
  EXPECT_TRUE(first.pixels.GuardsIntact());
  DrawScroll(Lend(first), 600);
  EXPECT_EQ(first.pixels.Inked(0, 0, 600, 480), 0);
  EXPECT_EQ(first.pixels.Inked(0, 0, 640, 440), 0);
  EXPECT_GT(first.pixels.Inked(600, 440, 640, 480), 30);
  EXPECT_TRUE(first.pixels.GuardsIntact());
  // Only the glyphs of the first few characters were made.
  GdiFontData *font = GdiLookupObject(FontHandle(1))->fontData;
  int rendered = 0;
  // Glyphs are rendered when first drawn, so this count shows that characters beyond the right
  // edge cost no rendering.
  for (const GdiGlyph &g : font->glyphs)
    rendered += g.rendered;
  EXPECT_LE(rendered, 5);
}

TEST_F(Text, ScrollLinePicturesMatchTheReference) {
  // Four frames of the scroll, from its entry to far along the line; each the bottom strip
  // of the screen over a mid-grey, stacked into one picture. Tolerance: 8 per channel, for
  // rasteriser updates that move coverage slightly.
  LoadFontFace(1, "Century Gothic", 24, kIntroFlags);
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  SelectObject(display, FontHandle(1));
  SIZE line{};
  GetTextExtentPoint32A(display, TestScrollLine().c_str(), kIntroScrollTextLength, &line);
  DeleteDC(display);
  // Starting at 400 minus the line's width puts its end at column 400, so the last strip also
  // shows the empty space after the text.
  const int32_t positions[] = {600, 250, -1000, 400 - line.cx}; // the last: the line's end
  Picture stacked{640, 0, {}};
  for (int32_t x : positions) {
    // Each frame needs a new background, or the text of the previous position would remain under
    // it.
    first.pixels.Fill(RGB(40, 60, 90));
    DrawScroll(Lend(first), x);
    // Rows 432 to 479 take in eight rows above the text cursor's 440. Four strips of 48 rows make
    // a picture 192 high.
    Picture strip = first.pixels.ToPicture(432, 480);
    stacked.height += strip.height;
    stacked.rgb.insert(stacked.rgb.end(), strip.rgb.begin(), strip.rgb.end());
  }
  EXPECT_EQ(ComparePictureWithReference("text_scroll_line.png", stacked, 8), "");
}

} // namespace
