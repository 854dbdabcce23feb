// Text drawing: numbered fonts and the drawing session that draws text on an output.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "runtime/display/display.h"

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

void InitFontTable();
// For an explicit number the font's handle (0 when it could not be made); for AutoNumber
// the new font's number.
intptr_t LoadFontFace(int32_t number, const char *face, int32_t size, int32_t flags);
// The font's handle (0 for a number without a font); it becomes the current font.
HFONT FontHandle(int32_t number);
HFONT CurrentFontHandle();
void ReleaseAllFonts();

void InitDrawingDefaults();
// The session's device context, or 0 when no session could begin.
HDC BeginDrawing(const DrawingOutput *output);
void EndDrawing();
void SelectDrawingFont(HFONT handle);
void SetDrawingMode(int32_t flags);
void SetPenColor(int32_t red, int32_t green, int32_t blue);
void MoveTextCursor(int32_t x, int32_t y);
void DrawString(const char *text);
