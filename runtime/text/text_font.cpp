// Numbered GDI fonts: created from a face name, a size in points and style flags, kept in
// the font table until they are released.
#include "runtime/runtime_state.h"
#include "runtime/text/text.h"
#include "system/gdi.h"
#include "system/kernel.h"

TextLibrary gText;

namespace {

constexpr int32_t kFontSlots = 10;
constexpr int32_t kFontGrowth = 30;

void ApplyStyleFlags(int32_t flags) {
  FontStyle &style = gText.fontStyle;
  style = {FW_NORMAL, 0, 0, 0, static_cast<int32_t>(DEFAULT_QUALITY)};
  if (flags & StyleUnderline) style.underline = 1;
  if (flags & StyleStrikeOut) style.strikeOut = 1;
  if (flags & StyleProofQuality) style.quality = static_cast<int32_t>(PROOF_QUALITY);
  if (flags & StyleBold) style.weight = FW_BOLD;
  if (flags & StyleItalic) style.italic = 1;
}

// The em height in pixels of size points on the display, negative as CreateFontA wants
// it (negated as two's complement does, so -2^31 stays -2^31); 0 (the default height) when
// the display's density cannot be read.
int CharacterHeight(int32_t size) {
  int pixelsPerInch = 0;
  if (HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr)) {
    pixelsPerInch = GetDeviceCaps(dc, LOGPIXELSY);
    DeleteDC(dc);
  }
  return static_cast<int>(0u - static_cast<unsigned>(MulDiv(size, pixelsPerInch, 72)));
}

} // namespace

void InitFontTable() { CreateObjectTable(gText.fonts, kFontSlots, kFontGrowth); }

intptr_t LoadFontFace(int32_t number, const char *face, int32_t size, int32_t flags) {
  int32_t identity = 0;
  FontRecord *record = ReserveObject(gText.fonts, number, &identity);
  if (!record) return 0; // a refused number leaves even the style as it was
  ApplyStyleFlags(flags);
  if (number != AutoNumber) ReleaseFont(number);
  const FontStyle &style = gText.fontStyle;
  HFONT font =
      CreateFontA(CharacterHeight(size), 0, 0, 0, style.weight, static_cast<DWORD>(style.italic),
                  static_cast<DWORD>(style.underline), static_cast<DWORD>(style.strikeOut),
                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  static_cast<DWORD>(style.quality), DEFAULT_PITCH | FF_DONTCARE, face);
  record->handle = font;
  gText.currentFont = font;
  if (number == AutoNumber) return identity;
  return reinterpret_cast<intptr_t>(font);
}

HFONT FontHandle(int32_t number) {
  FontRecord *record = LookupObject(gText.fonts, number);
  gText.currentFont = record ? record->handle : nullptr;
  return gText.currentFont;
}

HFONT CurrentFontHandle() { return gText.currentFont; }

void ReleaseFont(int32_t number) {
  FontRecord *record = LookupObject(gText.fonts, number);
  if (!record) return;
  DeleteObject(record->handle);
  ReleaseObject(gText.fonts, number);
}

void ReleaseAllFonts() {
  for (ObjectNode<FontRecord> *node = gText.fonts.autoList; node;) {
    ObjectNode<FontRecord> *next = node->next;
    ReleaseFont(node->identity);
    node = next;
  }
  for (int32_t n = gText.fonts.slotCount - 1; n >= 0; n--)
    ReleaseFont(n);
}

void ResetTextState() { gText = TextLibrary{}; }
