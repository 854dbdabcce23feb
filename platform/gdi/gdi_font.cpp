// GDI fonts: finding a face for a face name (the platform's names through a table of
// substitutes, then the system's face lookup), sizing it as the platform does, and loading
// and rasterising its glyphs with FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/gdi/gdi_font.h"
#include "platform/gdi/gdi_font_lookup.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/trace.h"

namespace {

using FaceMatch = GdiFaceFile;

// Cached lookup answer, keyed by lower-cased name plus both style flags. Failures are kept too,
// with found false and an empty match.
struct CachedMatch {
  std::string name; // lower case
  bool bold;
  bool italic;
  bool found;
  FaceMatch match;
};

// An open face keyed by file and index. The cache owns it until GdiFontShutdown; fonts only borrow
// the pointer.
struct CachedFace {
  std::string file;
  int index;
  FT_Face face;
};

struct GdiFontState {
  FT_Library library;
  // Stops Ready from trying FreeType again after a failed start. A failed lookup start has no such
  // flag and is tried again on the next call.
  bool libraryFailed;
  bool lookupReady;
  std::vector<CachedMatch> matches;
  std::vector<CachedFace> faces;
};
GdiFontState gFonts;

// Face names of that platform and free faces of the same design, tried in order before
// the lookup's own matching of the name.
struct Substitute {
  const char *name;
  // In order of preference; null entries pad the array and are skipped by FindFace.
  const char *faces[3];
};
constexpr Substitute kSubstitutes[] = {
    {"Century Gothic", {"URW Gothic", "TeX Gyre Adventor", nullptr}},
    {"Arial", {"Liberation Sans", "Nimbus Sans", "DejaVu Sans"}},
    {"Helvetica", {"Nimbus Sans", "Liberation Sans", "DejaVu Sans"}},
    {"Arial Narrow", {"Liberation Sans Narrow", "Nimbus Sans Narrow", nullptr}},
    {"Times New Roman", {"Liberation Serif", "Nimbus Roman", "DejaVu Serif"}},
    {"Times", {"Nimbus Roman", "Liberation Serif", "DejaVu Serif"}},
    {"Courier New", {"Liberation Mono", "Nimbus Mono PS", "DejaVu Sans Mono"}},
    {"Courier", {"Nimbus Mono PS", "Liberation Mono", "DejaVu Sans Mono"}},
    {"Bookman Old Style", {"URW Bookman", "TeX Gyre Bonum", nullptr}},
    {"Palatino Linotype", {"P052", "TeX Gyre Pagella", nullptr}},
    {"Book Antiqua", {"P052", "TeX Gyre Pagella", nullptr}},
    {"Century Schoolbook", {"C059", "TeX Gyre Schola", nullptr}},
    {"Verdana", {"DejaVu Sans", nullptr, nullptr}},
    {"Tahoma", {"DejaVu Sans", nullptr, nullptr}},
    {"MS Sans Serif", {"DejaVu Sans", nullptr, nullptr}},
    {"MS Shell Dlg", {"DejaVu Sans", nullptr, nullptr}},
    {"System", {"DejaVu Sans", nullptr, nullptr}},
    {"Fixedsys", {"DejaVu Sans Mono", nullptr, nullptr}},
    {"Terminal", {"DejaVu Sans Mono", nullptr, nullptr}},
    {"Lucida Console", {"DejaVu Sans Mono", nullptr, nullptr}},
};

// A height of 0 asks for the platform's default: a cell of 16 pixels.
constexpr int kDefaultCellHeight = 16;
// Larger ems would make single glyphs of many megabytes; such fonts are refused.
constexpr int kLargestEm = 1024;
// The shear of a synthetic italic, as FreeType's oblique (about 12 degrees).
constexpr FT_Fixed kObliqueShear = 0x0366A;

// A null text gives an empty string. The cast to unsigned char matters because tolower is
// undefined for negative char values, which bytes from 0x80 up can be.
std::string Lower(const char *text) {
  std::string s = text ? text : "";
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Ready() {
  if (!gFonts.lookupReady) {
    gFonts.lookupReady = GdiLookupStart();
    // The faces and the lookup's state are given back when the process ends.
    if (gFonts.lookupReady) std::atexit(GdiFontShutdown);
  }
  if (!gFonts.library && !gFonts.libraryFailed)
    gFonts.libraryFailed = FT_Init_FreeType(&gFonts.library) != 0;
  return gFonts.lookupReady && gFonts.library;
}

// The substitutes of a face name, then the name itself, then whatever the lookup offers
// for the name (its default face).
bool FindFace(const char *name, bool bold, bool italic, FaceMatch *out) {
  std::string key = Lower(name);
  for (const CachedMatch &m : gFonts.matches) {
    // Name and both styles must agree, since the bold or italic of one name may live in a
    // different file.
    if (m.name != key || m.bold != bold || m.italic != italic) continue;
    if (m.found) *out = m.match;
    // A remembered failure returns false and leaves *out untouched.
    return m.found;
  }
  bool found = false;
  for (const Substitute &s : kSubstitutes) {
    if (PlatformCompareNoCase(s.name, key.c_str()) != 0) continue;
    // Once a face is found the remaining entries do nothing, so the first hit stands.
    for (const char *face : s.faces)
      if (!found && face) found = GdiLookupFace(face, bold, italic, true, out);
  }
  // The flag is true while a particular face is wanted, and false below, where the lookup's own
  // choice will do. An empty name skips straight to that.
  if (!found && !key.empty()) found = GdiLookupFace(name, bold, italic, true, out);
  if (!found) found = GdiLookupFace(name, bold, italic, false, out);
  if (!found) found = GdiLookupFace("sans-serif", bold, italic, false, out);
  // Stored under the requested name, not the substitute's, so the next request for it ends in the
  // loop at the top.
  gFonts.matches.push_back({key, bold, italic, found, found ? *out : FaceMatch{}});
  return found;
}

FT_Face OpenFace(const FaceMatch &match) {
  // Different names can lead to the same file, and their fonts then share one FT_Face. That is why
  // each font has its own FT_Size and must activate it before loading glyphs.
  for (const CachedFace &f : gFonts.faces)
    if (f.file == match.file && f.index == match.index) return f.face;
  FT_Face face = nullptr;
  if (FT_New_Face(gFonts.library, match.file.c_str(), match.index, &face) != 0) return nullptr;
  // Metrics are scaled by dividing by units_per_EM, so a zero would break GdiOpenFont; faces with
  // bitmaps only cannot be sized freely.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  // The result is not checked: a face without a Unicode charmap keeps the one it had.
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  gFonts.faces.push_back({match.file, match.index, face});
  return face;
}

// The platform's single-byte code page: Latin-1 with these characters at 0x80 to 0x9F.
constexpr uint16_t kCodePage80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Maps a byte to Unicode. 0x80 takes entry 0 of the table, 0x20AC (the euro sign), while 0xE9 lies
// outside the table and stays 0xE9.
FT_ULong CodePoint(BYTE character) {
  return character >= 0x80 && character < 0xA0 ? kCodePage80[character - 0x80] : character;
}

// Divides rounding halves up, for b above 0: RoundDiv(7, 2) is (14 + 2) / 4 = 4. The division
// truncates, so a negative a leans towards zero: RoundDiv(-11, 4) is -18 / 8 = -2.
int RoundDiv(long long a, long long b) { return static_cast<int>((a * 2 + b) / (b * 2)); }

// The cell's ascent and descent in font units, as the platform takes them (the face's
// "win" metrics where it has them).
void CellUnits(FT_Face face, long long *ascent, long long *descent) {
  auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType gives version 0xFFFF to an OS/2 table that the face lacks. The other branch negates
  // the descender because FreeType stores it as negative below the baseline.
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    *ascent = os2->usWinAscent;
    *descent = os2->usWinDescent;
  } else {
    *ascent = face->ascender;
    *descent = -face->descender;
  }
  if (*ascent + *descent <= 0) {
    *ascent = face->units_per_EM * 4 / 5;
    *descent = face->units_per_EM / 5;
  }
}

// The weight class of the face itself (the lookup's answer may already count its own
// synthetic emboldening).
int FaceWeight(FT_Face face) {
  auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // Weights outside 1 to 1000 are ignored in favour of the face's bold flag.
  if (os2 && os2->version != 0xFFFF && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
    return os2->usWeightClass;
  return face->style_flags & FT_STYLE_FLAG_BOLD ? FW_BOLD : FW_NORMAL;
}

// Loads a glyph at the font's size, with the synthetic styles applied to its outline.
FT_GlyphSlot LoadGlyph(GdiFontData *font, BYTE character, int *advance) {
  // Another font may have used the shared face since, leaving its own size active.
  FT_Activate_Size(font->size);
  FT_UInt index = FT_Get_Char_Index(font->face, CodePoint(character));
  // A character the face lacks has index 0, the missing-glyph shape. The same shape replaces a
  // glyph that fails to load; if that fails too, null is returned and *advance is not written.
  if (FT_Load_Glyph(font->face, index, FT_LOAD_DEFAULT) != 0 &&
      (index == 0 || FT_Load_Glyph(font->face, 0, FT_LOAD_DEFAULT) != 0))
    return nullptr;
  // The slot belongs to the face and is overwritten by the next load, so callers must finish with
  // it first.
  FT_GlyphSlot slot = font->face->glyph;
  // Whole pixels without kerning; a synthetic bold glyph is one pixel wider, as on the
  // platform.
  *advance = static_cast<int>((slot->advance.x + 32) >> 6) + (font->syntheticBold ? 1 : 0);
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (font->syntheticItalic) {
      // Moves each point right by about 0.21 of its height: 10 pixels above the baseline shifts
      // about 2.1 pixels, and the baseline stays put. The advance is unchanged.
      FT_Matrix shear = {0x10000, kObliqueShear, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
    // Outline units are 1/64 pixel, so 64 widens by one pixel, matching the extra pixel of
    // advance; the height stays as it is.
    if (font->syntheticBold) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
  }
  return slot;
}

// Saturates instead of wrapping: 40000 becomes 32767.
int16_t Clamp16(long long v) {
  return static_cast<int16_t>(std::clamp<long long>(v, -32768, 32767));
}

void LoadMetrics(GdiFontData *font, BYTE character) {
  GdiGlyph &g = font->glyphs[character];
  int advance = 0;
  FT_GlyphSlot slot = LoadGlyph(font, character, &advance);
  // A failed load stores 0, and negative advances are raised to 0, so the entry can no longer be
  // mistaken for the −1 that means not loaded.
  font->advance[character] = static_cast<int16_t>(std::clamp(advance, 0, 32767));
  g.inkLeft = g.inkRight = g.inkTop = g.inkBottom = 0;
  if (!slot) return;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox box;
    // The control box encloses all the outline's control points, so it may exceed the ink but does
    // not cut into it.
    FT_Outline_Get_CBox(&slot->outline, &box);
    // Shifting by 6 rounds down to whole pixels and adding 63 first rounds up; then comes the
    // pixel of margin. An xMin of 70 gives 1 - 1 = 0, an xMax of 500 gives 8 + 1 = 9.
    g.inkLeft = Clamp16((box.xMin >> 6) - 1);
    g.inkRight = Clamp16(((box.xMax + 63) >> 6) + 1);
    g.inkBottom = Clamp16((box.yMin >> 6) - 1);
    g.inkTop = Clamp16(((box.yMax + 63) >> 6) + 1);
  } else {
    const FT_Glyph_Metrics &m = slot->metrics;
    g.inkLeft = Clamp16((m.horiBearingX >> 6) - 1);
    g.inkRight = Clamp16(((m.horiBearingX + m.width + 63) >> 6) + 1);
    g.inkTop = Clamp16(((m.horiBearingY + 63) >> 6) + 1);
    // With y pointing up, the bottom is the top bearing less the height.
    g.inkBottom = Clamp16(((m.horiBearingY - m.height) >> 6) - 1);
  }
  // Both bounds start at 0 from the font's value initialisation, so they always take in the pen
  // position itself.
  font->inkLeftmost = std::min<int>(font->inkLeftmost, g.inkLeft);
  font->inkRightmost = std::max<int>(font->inkRightmost, g.inkRight);
}

// Converts a rendered bitmap to one coverage byte per pixel, crops it, and appends its rows to the
// font's shared coverage buffer.
void StoreBitmap(GdiFontData *font, GdiGlyph &g, const FT_Bitmap &bitmap, int left, int top) {
  int width = static_cast<int>(bitmap.width), rows = static_cast<int>(bitmap.rows);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * rows);
  for (int y = 0; y < rows; y++) {
    const unsigned char *src = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    uint8_t *dst = pixels.data() + static_cast<size_t>(y) * width;
    // Monochrome pixels are packed highest bit first: x = 10 is bit 5 of byte 1. Other grey scales
    // are stretched to 255, so level 2 of 5 grays becomes 2 * 255 / 4 = 127.
    for (int x = 0; x < width; x++)
      dst[x] =
          bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0)
          : bitmap.num_grays == 256               ? src[x]
                                    : static_cast<uint8_t>(src[x] * 255 / (bitmap.num_grays - 1));
  }
  // Crop to the ink, and keep each row's first and last inked column.
  int first = 0, last = rows;
  auto blank = [&](int y) {
    const uint8_t *r = pixels.data() + static_cast<size_t>(y) * width;
    return std::all_of(r, r + width, [](uint8_t v) { return v == 0; });
  };
  // A bitmap with no ink ends with first equal to last, and so with no rows.
  while (first < last && blank(first))
    first++;
  while (last > first && blank(last - 1))
    last--;
  g.left = static_cast<int16_t>(left);
  // Dropping blank rows at the top lowers the first row: a top of 12 with 2 blank rows becomes 10.
  // The left edge is not moved; each row's x carries its own offset.
  g.top = static_cast<int16_t>(top - first);
  g.rows = static_cast<int16_t>(last - first);
  g.rowSpans.clear();
  for (int y = first; y < last; y++) {
    const uint8_t *r = pixels.data() + static_cast<size_t>(y) * width;
    int a = 0, b = width;
    // A blank row between inked ones gets a span of length 0, so that rowSpans stays indexed by
    // row.
    while (a < b && r[a] == 0)
      a++;
    while (b > a && r[b - 1] == 0)
      b--;
    // Rows refer to coverage by offset, since the vector may move its storage as later glyphs are
    // added.
    g.rowSpans.push_back({static_cast<int16_t>(a), static_cast<int16_t>(b - a),
                          static_cast<uint32_t>(font->coverage.size())});
    font->coverage.insert(font->coverage.end(), r + a, r + b);
    // Seven is the worst case: a row of 9 pixels read in groups of eight takes 16 bytes, 7 beyond
    // its end.
    font->coverage.insert(font->coverage.end(), kGdiRowPadding, 0);
  }
}

} // namespace

// ---- Layer-internal ------------------------------------------------------------------

bool GdiOpenFont(GdiObject *object) {
  // Opening twice is harmless, and fontData is set only at the very end, so a failure leaves it
  // null.
  if (object->fontData) return true;
  const GdiFontRequest &r = object->font;
  if (!Ready()) return false;
  bool bold = r.weight >= 600;
  FaceMatch match;
  if (!FindFace(r.faceName, bold, r.italic, &match)) return false;
  FT_Face face = OpenFace(match);
  if (!face) return false;
  long long ascentUnits, descentUnits;
  CellUnits(face, &ascentUnits, &descentUnits);
  long long upem = face->units_per_EM;
  // A negative height gives the em itself, a positive one the whole cell. Widening before negating
  // keeps the smallest int from overflowing.
  long long em = r.height < 0 ? -static_cast<long long>(r.height) : 0;
  if (r.height >= 0) {
    long long cell = r.height > 0 ? r.height : kDefaultCellHeight;
    long long units = ascentUnits + descentUnits;
    // Scales cell to em, rounded, and at least 1. With 1000 units per em and a cell of 900 + 300
    // units, 16 pixels give (32000 + 1200) / 2400 = 13.
    em = std::max(1LL, (cell * upem * 2 + units) / (units * 2));
  }
  if (em > kLargestEm) return false;
  int xPixels = 0;
  if (r.width > 0) {
    auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // The requested width is that of an average character, so it is scaled up to a horizontal em:
    // width 8 with an average of 1024 in 2048 units gives 16. Left at 0, xPixels makes FreeType
    // use the vertical size for both.
    long long average = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
    xPixels = std::clamp(RoundDiv(static_cast<long long>(r.width) * upem, average), 1, kLargestEm);
  }
  auto *font = new (std::nothrow) GdiFontData{};
  if (!font) return false;
  font->face = face;
  font->file = match.file;
  if (FT_New_Size(face, &font->size) != 0) {
    delete font;
    return false;
  }
  // FT_Set_Pixel_Sizes changes the face's active size, and a new size is not active by itself.
  // Without this the call would rescale another font on the same face.
  FT_Activate_Size(font->size);
  if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(xPixels), static_cast<FT_UInt>(em)) != 0) {
    FT_Done_Size(font->size);
    delete font;
    return false;
  }
  font->em = static_cast<int>(em);
  // Ascent and descent are rounded separately. In the example of 900 + 300 units at em 13, 11.7
  // and 3.9 become 12 and 4, which fill the cell of 16.
  font->ascent = RoundDiv(ascentUnits * em, upem);
  font->descent = RoundDiv(descentUnits * em, upem);
  // Styles are imitated only where the face found does not have them already.
  font->syntheticBold = bold && FaceWeight(face) < 600;
  font->syntheticItalic = r.italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
  font->monochrome = r.quality == NONANTIALIASED_QUALITY;
  font->underline = r.underline;
  font->strikeOut = r.strikeOut;
  int thickness =
      std::max(1, RoundDiv(std::max<long long>(face->underline_thickness, 0) * em, upem));
  font->underlineThickness = thickness;
  // FreeType gives the line's centre, negative below the baseline, so it is negated and half the
  // thickness taken off to reach the top row. At em 40 of 1000 units, position -100 and thickness
  // 50 give 4 - 2 / 2 = 3.
  font->underlinePosition = std::max(
      1, RoundDiv(-static_cast<long long>(face->underline_position) * em, upem) - thickness / 2);
  auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    font->strikeOutThickness = std::max(1, RoundDiv(os2->yStrikeoutSize * em, upem));
    font->strikeOutPosition = RoundDiv(os2->yStrikeoutPosition * em, upem);
  } else {
    font->strikeOutThickness = thickness;
    // Without strikeout metrics the line sits a third of the ascent above the baseline.
    font->strikeOutPosition = RoundDiv(ascentUnits * em, upem * 3);
  }
  // Zero is a valid advance, so the zeroes from value initialisation could not mark glyphs that
  // are not loaded yet.
  std::fill(std::begin(font->advance), std::end(font->advance), int16_t{-1});
  object->fontData = font;
  return true;
}

// Releases the font's size but leaves the face in the cache. It must run before GdiFontShutdown,
// as FT_Done_Face also frees the sizes made on a face.
void GdiCloseFont(GdiObject *object) {
  if (!object->fontData) return;
  FT_Done_Size(object->fontData->size);
  delete object->fontData;
  object->fontData = nullptr;
}

// Faces go before the library that made them. The state is reset completely, so a second call
// finds nothing to release and Ready can start everything anew.
void GdiFontShutdown() {
  for (CachedFace &f : gFonts.faces)
    FT_Done_Face(f.face);
  gFonts.faces.clear();
  gFonts.matches.clear();
  if (gFonts.library) FT_Done_FreeType(gFonts.library);
  gFonts.library = nullptr;
  gFonts.libraryFailed = false;
  if (gFonts.lookupReady) GdiLookupStop();
  gFonts.lookupReady = false;
}

GdiFontData *GdiFontOf(GdiObject *object) {
  if (!object || object->kind != GdiKindFont) return nullptr;
  // CreateFontA opens its fonts at once, so only stock fonts arrive here unopened. One that fails
  // to open is tried again on the next call.
  if (!object->fontData && object->stock) GdiOpenFont(object);
  return object->fontData;
}

int GdiGlyphAdvance(GdiFontData *font, BYTE character) {
  if (font->advance[character] < 0) LoadMetrics(font, character);
  return font->advance[character];
}

const int64_t *GdiLayoutText(GdiFontData *font, const BYTE *text, int length) {
  auto size = static_cast<size_t>(length);
  // A fresh font has an empty layoutPen, so the test for size + 1 keeps even an empty text from
  // matching before its single 0 is stored.
  if (font->layoutPen.size() == size + 1 && font->layoutText.size() == size &&
      (size == 0 || std::memcmp(font->layoutText.data(), text, size) == 0))
    return font->layoutPen.data();
  font->layoutText.assign(reinterpret_cast<const char *>(text), size);
  font->layoutPen.resize(size + 1);
  int64_t pen = 0;
  // Advances of 10 and 5 give the positions 0, 10 and the width 15. The returned pointer holds
  // until another text is laid out with this font.
  for (size_t i = 0; i < size; i++) {
    font->layoutPen[i] = pen;
    pen += GdiGlyphAdvance(font, text[i]);
  }
  font->layoutPen[size] = pen;
  return font->layoutPen.data();
}

const GdiGlyph &GdiRenderGlyph(GdiFontData *font, BYTE character) {
  GdiGlyph &g = font->glyphs[character];
  if (g.rendered) return g;
  if (font->advance[character] < 0) LoadMetrics(font, character);
  // Set before rendering, so a glyph that fails is not tried again on every draw.
  g.rendered = true;
  int advance;
  // The glyph is loaded again even right after LoadMetrics, because for characters measured
  // earlier the face's slot has long held something else.
  FT_GlyphSlot slot = LoadGlyph(font, character, &advance);
  if (!slot ||
      FT_Render_Glyph(slot, font->monochrome ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
    // Without rows nothing is drawn, but the advance from LoadMetrics still moves the pen.
    g.rows = 0;
    g.rowSpans.clear();
    return g;
  }
  StoreBitmap(font, g, slot->bitmap, slot->bitmap_left, slot->bitmap_top);
  return g;
}

// ---- Fonts ---------------------------------------------------------------------------

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outputPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
  if (PlatformEntryFor("CreateFontA", faceName, nullptr,
                       "%d,%d,%d,%d,%d,%u,%u,%u,%u,%u,%u,%u,%u,%s", height, width, escapement,
                       orientation, weight, italic, underline, strikeOut, charSet, outputPrecision,
                       clipPrecision, quality, pitchAndFamily, faceName ? faceName : "(null)"))
    return nullptr;
  if (weight < 0 || weight > 1000 || width < 0) return nullptr;
  GdiObject *object = GdiNewObject(GdiKindFont);
  if (!object) return nullptr;
  GdiFontRequest &r = object->font;
  r.height = height;
  r.width = width;
  r.weight = weight == FW_DONTCARE ? FW_NORMAL : weight;
  r.italic = italic != 0;
  r.underline = underline != 0;
  r.strikeOut = strikeOut != 0;
  r.quality = quality;
  // Longer names are cut to leave the last byte alone, which must already be zero in the new
  // object to end the string.
  if (faceName) std::strncpy(r.faceName, faceName, sizeof r.faceName - 1);
  // The face is opened here rather than at first drawing, so that a font that cannot be provided
  // fails at creation and its object is given back.
  if (!GdiOpenFont(object)) {
    GdiFreeObject(object);
    return nullptr;
  }
  return reinterpret_cast<HFONT>(object);
}
