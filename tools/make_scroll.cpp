// Generates assets/scroll.txt, the line of text that scrolls along the bottom of the intro.
// The file holds exactly the text (INVITRO_SCROLL_TEXT_LENGTH printable ASCII characters,
// intro/asset_facts.h; no line break), so it cannot say it is generated; this program and
// tools/README.md do. The text must fit the timeline: it moves one pixel every 6 ms from x = 640
// at 8.5 s, so at 135 s its left edge is at x = -20,443; its width in the intro's font (URW Gothic
// Demi, the face "Century Gothic" bold maps to, 32-pixel em, hinted advances rounded to whole
// pixels, no kerning) must be at most 20,700 pixels for its last words to be seen.
//
// Usage: make_scroll OUTPUT.txt
#include "font_lookup.h"
#include "generator_support.h"
#include "intro/asset_facts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kLength = INVITRO_SCROLL_TEXT_LENGTH;
constexpr long kMaxWidth = 20700;

const char kText[] =
    "Hello there, sceners, pixel pushers and chip tweakers! This is the official invitation "
    "to ZORVANTA 5000, the party where the future gets rendered in real time. Mark your "
    "calendars: from Friday the 14th to Sunday the 16th of August 2027 we take over the old "
    "Kettleworks Hall in Varnhem, five minutes on foot from the station. Doors open Friday at "
    "noon, the big screen lights up at six, and nobody sleeps until Monday. Bring your "
    "machines, your friends and your best unfinished productions: there is power, fast network "
    "and a table for everyone. Competitions: oldskool demo, PC demo, 64k intro, 4k intro, wild, "
    "tracked music, executable music, streaming music, pixel graphics, photo and a fast code "
    "challenge with a surprise theme. Prizes are real, and so is the coffee. Remote entries are "
    "welcome, but the applause sounds better in the hall! Seminars, a live music night, a giant "
    "retro console corner and the famous midnight noodle soup are included in the ticket. "
    "Visitors pay 30 euros, sceners who release something at the party get half back. "
    "Greetings fly out to Nebula Dreams, Pixel Foundry, Quartz Lemon, Static Owls, the Cobalt "
    "Collective, Velvet Vector, Rusty Bytes, Hypnotic Turtle and every crew still coding at 4 "
    "am. See you at the bar and in the compo hall - ZORVANTA 5000 wants YOU!";

// The text's width in pixels, or -1 when the face cannot be loaded.
long TextWidth(const std::string &path) {
  FT_Library ft;
  FT_Face face;
  if (FT_Init_FreeType(&ft)) return -1;
  if (FT_New_Face(ft, path.c_str(), 0, &face)) {
    FT_Done_FreeType(ft);
    return -1;
  }
  FT_Set_Pixel_Sizes(face, 0, 32);
  long width = 0;
  for (const char *p = kText; *p; ++p) {
    if (FT_Load_Char(face, FT_ULong(uint8_t(*p)), FT_LOAD_DEFAULT)) continue;
    width += (face->glyph->advance.x + 32) >> 6;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
  return width;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_scroll OUTPUT.txt\n");
    return 2;
  }
  size_t length = std::strlen(kText);
  for (const char *p = kText; *p; ++p) {
    if (*p < 32 || *p > 126) {
      std::fprintf(stderr, "make_scroll: character %d at %ld is not printable ASCII\n", *p,
                   long(p - kText));
      return 1;
    }
  }
  long width = TextWidth(FindFontFile("URW Gothic:bold"));
  std::fprintf(stderr, "make_scroll: %zu characters, %ld pixels wide\n", length, width);
  if (length != kLength || width < 0 || width > kMaxWidth) {
    std::fprintf(stderr, "make_scroll: the text must be %zu characters and at most %ld pixels\n",
                 kLength, kMaxWidth);
    return 1;
  }
  if (!WriteFileBytes(argv[1], std::vector<uint8_t>(kText, kText + length))) {
    std::fprintf(stderr, "make_scroll: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
