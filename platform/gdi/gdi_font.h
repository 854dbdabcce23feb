// The rasterizer state of a font, shared by the font code (faces, sizes, glyphs) and the
// text code (TextOutA, GetTextExtentPoint32A).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/gdi_internal.h"

// The inked stretch of one row of a glyph: its coverage, one byte per pixel, from
// GdiFontData::coverage[coverage] on, followed by kGdiRowPadding zero bytes so that a row
// can be blended in whole groups of eight pixels.
struct GdiGlyphRow {
  int16_t x; // from the glyph's first column
  int16_t length;
  uint32_t coverage;
};

constexpr int kGdiRowPadding = 7;

// One glyph, cropped to its ink rows, each row to its inked stretch.
struct GdiGlyph {
  // Bounds of the ink from the glyph's outline (pixels from the pen position, y up, one
  // pixel of margin), known before it is rasterised, so that a glyph off the clip can be
  // skipped.
  int16_t inkLeft, inkRight, inkTop, inkBottom;
  bool rendered;
  int16_t left; // from the pen position to the first column
  int16_t top;  // from the baseline up to the first row
  int16_t rows;
  std::vector<GdiGlyphRow> rowSpans; // rows entries
};

struct GdiFontData {
  FT_Face face;          // shared with the face cache; never closed by a font
  FT_Size size;          // this font's size of the face
  std::string file;      // where the face was found
  int em;                // pixels per em
  int ascent;            // pixels from the top of the cell to the baseline
  int descent;           // pixels from the baseline to the bottom of the cell
  int underlinePosition; // pixels below the baseline of the line's top row
  int underlineThickness;
  int strikeOutPosition; // pixels above the baseline of the line's top row
  int strikeOutThickness;
  bool syntheticBold;
  bool syntheticItalic;
  bool monochrome;
  bool underline;
  bool strikeOut;
  // Over every glyph whose metrics are loaded: the leftmost and rightmost ink relative to
  // the pen position.
  int inkLeftmost;
  int inkRightmost;
  int16_t advance[256]; // whole pixels; −1 until the glyph was loaded once
  GdiGlyph glyphs[256];
  std::vector<uint8_t> coverage;
  // The pen positions of the text laid out last (a frame draws the same line again and
  // again): pen[i] is the sum of the advances before character i, pen[length] the width.
  std::string layoutText;
  std::vector<int64_t> layoutPen;
};

// The whole-pixel advance of a character; loads the glyph's metrics on first use.
int GdiGlyphAdvance(GdiFontData *font, BYTE character);
// The pen positions of the text's characters and, last, its width (length + 1 values).
// Loads the metrics of all its glyphs.
const int64_t *GdiLayoutText(GdiFontData *font, const BYTE *text, int length);
// The rendered glyph of a character (rasterised on first use).
const GdiGlyph &GdiRenderGlyph(GdiFontData *font, BYTE character);
// The rasterizer state of a font object, opening a stock font's face on first use; null
// when no face can be found.
GdiFontData *GdiFontOf(GdiObject *font);
