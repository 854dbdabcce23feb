// The face lookup over fontconfig: the system's own matching of a family name.
#include <fontconfig/fontconfig.h>

#include "platform/gdi/gdi_font_lookup.h"
#include "platform/kernel/kernel.h"

namespace {

// A pattern can carry several family names (a face may have names in more than one language), so
// the index runs until fontconfig reports no further match. One equal name, letter case aside, is
// enough.
bool FamilyIs(FcPattern *pattern, const char *family) {
  FcChar8 *name = nullptr;
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; i++)
    if (PlatformCompareNoCase(reinterpret_cast<const char *>(name), family) == 0) return true;
  return false;
}

} // namespace

bool GdiLookupStart() { return FcInit(); }

void GdiLookupStop() { FcFini(); }

// fontconfig answers a family it does not know with its default face; exact refuses that.
bool GdiLookupFace(const char *family, bool bold, bool italic, bool exact, GdiFaceFile *out) {
  FcPattern *pattern = FcPatternCreate();
  if (!pattern) return false;
  // A null or empty family adds no name to the pattern, so the choice falls to fontconfig's own
  // defaults.
  if (family && *family)
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions have to run before FcFontMatch: the first applies the configured rules, the
  // second fills in what the pattern still lacks.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern *found = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!found) return false;
  FcChar8 *file = nullptr;
  FcBool scalable = FcFalse;
  bool ok = FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetBool(found, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable &&
            (!exact || FamilyIs(found, family));
  if (ok) {
    // The file name points into the found pattern, so it is copied into the string before that
    // pattern is destroyed.
    out->file = reinterpret_cast<const char *>(file);
    out->index = 0;
    // The 0 set above stands when the pattern holds no index.
    FcPatternGetInteger(found, FC_INDEX, 0, &out->index);
  }
  FcPatternDestroy(found);
  return ok;
}
