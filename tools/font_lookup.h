// Finding a font file through fontconfig, the way the generators and the asset tests find the
// intro's face (URW Gothic Demi for "URW Gothic:bold").
#pragma once

#include <fontconfig/fontconfig.h>

#include <string>

// The font file fontconfig picks for a pattern such as "URW Gothic:bold"; "" when none.
// fontconfig is closed again afterwards, so that a lookup leaves nothing allocated.
inline std::string FindFontFile(const char *pattern) {
  if (!FcInit()) return "";
  FcPattern *pat = FcNameParse(reinterpret_cast<const FcChar8 *>(pattern));
  if (!pat) {
    FcFini();
    return "";
  }
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern *match = FcFontMatch(nullptr, pat, &result);
  std::string path;
  FcChar8 *file = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
    path = reinterpret_cast<const char *>(file);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  FcFini();
  return path;
}
