// Small files that claim huge sizes, for the tests and the fuzz targets' seeds. Every
// checksum in them is right, so a reader gets as far as the claim before anything can
// refuse the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A PNG of width × height whose samples are all 0, compressed by zlib at its best ratio:
// a 1-bit grey picture of 32,767 × 32,767 takes about 130 KB. colorType and bitDepth are
// the header's (0 and 1 for 1-bit grey); interlaced stores it in Adam7 order.
std::vector<uint8_t> ClaimingPng(uint32_t width, uint32_t height, int colorType, int bitDepth,
                                 bool interlaced);

// A whole uncompressed BMP of width × height at bitCount bits (1 to 32) with black pixels.
// Its memory comes zeroed from the system and only the header is written, so a 134 MB
// file of 32,767 × 32,767 at 1 bit costs only the pages a reader touches.
struct ZeroedFile {
  uint8_t *data = nullptr;
  size_t size = 0;
  ZeroedFile() = default;
  ZeroedFile(const ZeroedFile &) = delete;
  ZeroedFile &operator=(const ZeroedFile &) = delete;
  ~ZeroedFile();
};
void ClaimingBmp(int32_t width, int32_t height, uint16_t bitCount, ZeroedFile *file);

// An Ogg Vorbis stream of frames sample frames of the test signal whose last page claims
// claimedFrames in all: its granule position is set and its checksum recomputed.
std::vector<uint8_t> ClaimingOgg(long frames, int channels, int rate, int64_t claimedFrames);
