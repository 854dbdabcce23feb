// A small ICC version 2 display profile built from a gamma and the four chromaticities of a
// PNG cHRM chunk, so that iCCP, gAMA and cHRM of a picture describe the same colour space.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Chromaticities {
  double whiteX, whiteY, redX, redY, greenX, greenY, blueX, blueY;
};

// Returns the profile: header, tag table, description, copyright, media white point (the
// chromaticities' white), the three colorants adapted to the D50 connection space (Bradford),
// and one gamma curve shared by the three channels (encoded as a u8Fixed8 exponent).
std::vector<uint8_t> BuildIccProfile(double gamma, const Chromaticities &c,
                                     const std::string &description);
