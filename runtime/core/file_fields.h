// Little-endian fields of the file images the runtime reads itself (BMP, RIFF WAVE), read
// byte by byte: a field need not be aligned.
#pragma once

#include <cstdint>

inline uint16_t ReadU16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ReadU32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
