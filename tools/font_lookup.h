// Finding a font file through fontconfig, the way the generators and the asset tests find the
// intro's face (URW Gothic Demi for "URW Gothic:bold").
#pragma once

#include <fontconfig/fontconfig.h>

#include <string>

// The font file fontconfig picks for a pattern such as "URW Gothic:bold"; "" when none. It
// works on a configuration of its own and gives it back, so it neither leaks nor disturbs the
// configuration that the platform's font code holds.
inline std::string FindFontFile(const char *pattern) {
  FcConfig *config = FcInitLoadConfigAndFonts();
  if (!config) return "";
  FcPattern *pat = FcNameParse(reinterpret_cast<const FcChar8 *>(pattern));
  std::string path;
  if (pat) {
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern *match = FcFontMatch(config, pat, &result);
    FcChar8 *file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
      path = reinterpret_cast<const char *>(file);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);
  }
  FcConfigDestroy(config);
  return path;
}
