// PNG files written chunk by chunk, so that the generators fix the chunk order and land on an
// exact file size. Shared by the picture generators.
#pragma once

#include "generator_support.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Appends big-endian values to a byte sequence.
void PutU32(Bytes &out, uint32_t value);
void PutU16(Bytes &out, uint16_t value);

// Appends one chunk (length, type, data, CRC) to a PNG file image.
void AppendChunk(Bytes &png, const char *type, const Bytes &data);

// The eight signature bytes followed by IHDR for an 8-bit RGB, non-interlaced picture.
Bytes StartRgbPng(uint32_t width, uint32_t height);

// Filters 8-bit RGB rows (top first, tightly packed) the way encoders usually do: per row the
// filter with the smallest sum of absolute signed bytes. Returns the scan lines with their
// filter bytes.
Bytes FilterRgbRows(const std::vector<uint8_t> &rgb, uint32_t width, uint32_t height);

// Compresses `raw` into a zlib stream of exactly `targetSize` bytes: the head at `level`, the
// last bytes as stored blocks, the split found by search. Returns an empty sequence when no
// split gives that size.
Bytes DeflateToExactSize(const Bytes &raw, size_t targetSize, int level);

// Appends IDAT (the filtered rows in a zlib stream sized to land on `fileSize`) and IEND to
// the chunks so far. Returns an empty sequence when that size cannot be reached.
Bytes FinishRgbPng(Bytes png, const std::vector<uint8_t> &rgb, uint32_t width, uint32_t height,
                   size_t fileSize);
