// The face lookup over the faces compiled into the program, for a system without
// fontconfig. The build lists their files as INVITRO_EMBEDDED_FACES (paths in the
// program's own file system), the default face last; each face's family and style are read
// from the face itself.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <vector>

#include "platform/gdi/gdi_font_lookup.h"
#include "platform/kernel/kernel.h"

#ifndef INVITRO_EMBEDDED_FACES
#error "the build lists no compiled-in face (INVITRO_EMBEDDED_FACES)"
#endif

namespace {

constexpr const char *kFaceFiles[] = {INVITRO_EMBEDDED_FACES};

struct EmbeddedFace {
  std::string file;
  std::string family;
  bool bold;
  bool italic;
};

std::vector<EmbeddedFace> gEmbeddedFaces;

// The face of the family nearest the style: the same weight and slant, else the same
// weight, else any.
const EmbeddedFace *Nearest(const std::string &family, bool bold, bool italic) {
  const EmbeddedFace *best = nullptr;
  int bestScore = -1;
  for (const EmbeddedFace &f : gEmbeddedFaces) {
    if (PlatformCompareNoCase(f.family.c_str(), family.c_str()) != 0) continue;
    int score = (f.bold == bold ? 2 : 0) + (f.italic == italic ? 1 : 0);
    if (score > bestScore) {
      best = &f;
      bestScore = score;
    }
  }
  return best;
}

// Bold as the platform counts it: a weight class of 600 or more (a demi-bold face is the
// bold one of its family), else the face's own bold flag.
bool IsBold(FT_Face face) {
  auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWeightClass > 0) return os2->usWeightClass >= 600;
  return (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
}

} // namespace

bool GdiLookupStart() {
  if (!gEmbeddedFaces.empty()) return true;
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) return false;
  for (const char *file : kFaceFiles) {
    FT_Face face;
    if (FT_New_Face(library, file, 0, &face) != 0) continue;
    if (FT_IS_SCALABLE(face) && face->family_name)
      gEmbeddedFaces.push_back(
          {file, face->family_name, IsBold(face), (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0});
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return !gEmbeddedFaces.empty();
}

void GdiLookupStop() { gEmbeddedFaces.clear(); }

bool GdiLookupFace(const char *family, bool bold, bool italic, bool exact, GdiFaceFile *out) {
  const EmbeddedFace *face = Nearest(family ? family : "", bold, italic);
  if (!face && !exact) face = Nearest(gEmbeddedFaces.back().family, bold, italic);
  if (!face) return false;
  out->file = face->file;
  out->index = 0;
  return true;
}
