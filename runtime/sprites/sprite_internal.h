// The sprite library's inner steps: BMP reading, palette expansion and the conversion of
// source pixels into a surface of the screen's format. They read only the bytes of the
// file they are given.
#pragma once

#include <cstdint>

#include "runtime/core/object_table.h"
#include "runtime/image/image.h"
#include "runtime/sprites/sprites.h"
#include "system/kernel.h"

// The sprite library's record: its table of numbered sprites.
struct SpriteLibrary {
  ObjectTable<SpriteRecord> table;
};
extern SpriteLibrary gSprites;

// The fields of an uncompressed, bottom-up Windows BMP that loading uses.
struct BmpHeader {
  int32_t width;
  int32_t height;
  int32_t bitCount;    // 1, 4, 8, 16, 24 or 32
  uint32_t pixelStart; // bfOffBits
  uint64_t colorTable; // 14 + biSize; may lie anywhere, even outside the file
  int32_t rowBytes;    // one file row, padded to a multiple of 4 bytes
};

// True when the file starts with "BM".
bool IsBmpImage(const ImageSource &file);
// Reads the header of a BMP file. False for a file too short for its header, a compressed
// or top-down file, a bit count other than 1, 4, 8, 16, 24 or 32, a width or height of 0
// or beyond 32,767, and pixel rows that do not lie wholly inside the file.
bool ReadBmpHeader(const ImageSource &file, BmpHeader *header);

// Bytes per row of the temporary 3-byte pixel buffer: 3 × width + (width mod 4).
inline int32_t TemporaryPitch(int32_t width) { return 3 * width + width % 4; }

// Turns the rows of a BMP of 1, 4 or 8 bits into 3-byte pixels (blue, green, red), file row
// y into buffer row y. 1-bit pixels are black and white whatever the colour table says;
// 4- and 8-bit pixels take their colour-table entry, black where the entry lies outside
// the file. Writes nothing for other bit counts and never past a row's width.
void ExpandPaletteImage(const ImageSource &file, const BmpHeader &header, uint8_t *buffer,
                        int32_t pitch);

// Source pixels ready for conversion.
struct SpritePixels {
  const uint8_t *rows;
  int32_t width;
  int32_t height;
  int32_t bitCount; // 8, 16, 24 or 32
  int32_t stride;   // bytes from one source row to the next
  bool bottomUp;    // source row r goes to surface row height − 1 − r
};

// How the screen's pixels are laid out, as far as conversion cares.
struct SpriteTarget {
  int32_t depth; // bits per pixel of the screen: 8, 16, 24 or 32
  bool rgb555;   // 16 bits: red in bits 10–14 rather than 11–15
  bool redLow;   // 24 and 32 bits: red in the low byte rather than blue
};

// An image file opened for a sprite: its size and the bit count its pixels will have, and
// once decoded, those pixels and the temporary buffer that holds them when they had to be
// decoded or palette-expanded (GlobalAlloc, GMEM_FIXED).
struct SpriteImage {
  SpritePixels pixels;
  uint8_t *buffer;
  BmpHeader bmp; // of a BMP file
  bool decoded;  // the decoder registry holds the image (not a BMP)
};
// Reads the header of a BMP or has the decoder registry open any other file. The pixels
// will have 24 bits when decoded or palette-expanded (a BMP of 8 bits or fewer on a screen
// that is not 8 bits deep), the BMP's own bit count otherwise. Nothing is decoded or
// allocated yet, so that a picture the screen cannot take costs no more than its header.
// False for a BMP that ReadBmpHeader refuses, a file no decoder accepts, or an image wider
// or taller than 32,767 pixels.
bool OpenSpriteImage(const ImageSource &file, int32_t screenDepth, SpriteImage *image);
// Makes the pixels of an opened image ready for conversion: expands a palette BMP or has
// the decoder write the image into the temporary buffer. False, with nothing left
// allocated, when the temporary buffer cannot be allocated or damaged data ended the
// decode early.
bool DecodeSpriteImage(const ImageSource &file, SpriteImage *image);
// Closes an image the decoder registry opened and frees the temporary buffer, if any.
void FreeSpriteImage(SpriteImage *image);

// Writes every source row into a surface of the target's format at its pitch. Writes
// nothing for a depth and source that the conversion table does not list.
void ConvertSpritePixels(const SpritePixels &source, const SpriteTarget &target, uint8_t *surface,
                         int32_t surfacePitch);
