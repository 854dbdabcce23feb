// Text drawing: numbered fonts and the drawing session that draws text on an output.
#pragma once

#include <cstdint>

#include "runtime/core/object_table.h"
#include "runtime/display/display.h"
#include "system/kernel.h"

// Style flags of LoadFontFace.
constexpr int32_t StyleUnderline = 4;
constexpr int32_t StyleStrikeOut = 8;
constexpr int32_t StyleProofQuality = 16;
constexpr int32_t StyleBold = 256;
constexpr int32_t StyleItalic = 512;

// Drawing mode flags of SetDrawingMode.
constexpr int32_t ModeTransparentBackground = 1;
constexpr int32_t ModeInvert = 2;
constexpr int32_t ModeHollow = 4;

// One font of the font table: its GDI font, 0 when there is none.
struct FontRecord {
  HFONT handle;
};

// The style values for the next CreateFontA, reset by every LoadFontFace.
struct FontStyle {
  int32_t weight; // FW_NORMAL or FW_BOLD
  int32_t italic;
  int32_t underline;
  int32_t strikeOut;
  int32_t quality; // DEFAULT_QUALITY or PROOF_QUALITY
};

// The open drawing session; none is open while dc is 0.
struct DrawingState {
  HDC dc;
  void (*releaseOutput)();
  int32_t mode;   // ModeTransparentBackground | ModeInvert | ModeHollow
  COLORREF color; // pen, fill brush and text
  HBRUSH brush;   // solid brush of color, owned by the session
  HPEN pen;       // pen of color, owned by the session; 0 until the first SetPenColor
  HFONT font;     // last selected by SelectDrawingFont
  HBRUSH savedBrush;
  HPEN savedPen;
};

// The text library's record: the font table and the drawing session.
struct TextLibrary {
  ObjectTable<FontRecord> fonts;
  HFONT currentFont;
  FontStyle fontStyle;
  DrawingState drawing;
  HBRUSH defaultBrush; // black, made once by InitDrawingDefaults, never deleted
  HPEN defaultPen;     // black solid pen, likewise
};
extern TextLibrary gText;

// Makes the font table of 10 numbers (growing by 30).
void InitFontTable();
// For an explicit number the font's handle (0 when it could not be made); for AutoNumber
// the new font's number.
intptr_t LoadFontFace(int32_t number, const char *face, int32_t size, int32_t flags);
// The font's handle (0 for a number without a font); it becomes the current font.
HFONT FontHandle(int32_t number);
HFONT CurrentFontHandle();
// Deletes the font and frees its number; does nothing for a number without a font.
void ReleaseFont(int32_t number);
// Releases the automatic fonts newest first, then the numbered ones from the highest down.
void ReleaseAllFonts();

// Makes the black default brush and pen that every session selects first.
void InitDrawingDefaults();
// The session's device context, or 0 when no session could begin.
HDC BeginDrawing(const DrawingOutput *output);
// Gives the session's output back; does nothing without a session.
void EndDrawing();
// The font for the following text; −1 (as a handle) selects the system font. A font of 0 is
// refused by the device context, which keeps its font.
void SelectDrawingFont(HFONT handle);
void SetDrawingMode(int32_t flags);
// Colour of pen, fill brush (unless hollow) and text; components 0 to 255.
void SetPenColor(int32_t red, int32_t green, int32_t blue);
void MoveTextCursor(int32_t x, int32_t y);
// Draws the text at the text cursor, which moves to its end. Null or empty: nothing.
void DrawString(const char *text);
// Every operation but BeginDrawing and InitDrawingDefaults does nothing without a session.
