// Image decoding: a registry of image decoders over complete image files held in memory.
// Decoders write DecodedImage pixels: 3 bytes each (blue, green, red), rows top first, at
// the caller's pitch; the bytes between a row's pixels and the next row stay unwritten.
#pragma once

#include <cstddef>
#include <cstdint>

// A complete image file in memory. size is the number of bytes that may be read from data;
// no decoder reads a byte outside them, so a file that ends early is refused.
struct ImageSource {
  const uint8_t *data;
  size_t size;
};

// One decoder, owned by the decoder and registered by address. The Windows BMP format has
// no decoder here: sprite loading reads it itself (runtime/sprites/sprite_image.cpp).
struct ImageDecoder {
  // Nonzero when the decoder accepts the image and has read its header; 0 otherwise.
  int32_t (*openImage)(const ImageSource *image);
  // Writes the opened image into pixels and drops the decoder's state for it. 1 when every
  // row was written, 0 when damaged data ended the decode early.
  int32_t (*decodeRows)(uint8_t *pixels, int32_t pitch, int32_t flags);
  uint32_t (*imageWidth)();
  uint32_t (*imageHeight)();
  // Drops the state of an opened image that will not be decoded; does nothing when none is
  // open. May be null for a decoder that keeps no state between open and decode.
  void (*closeImage)();
  // Forgets every image and the decoder's registration, as at program load; may be null.
  void (*resetDecoder)();
};

constexpr int kMaxImageDecoders = 100;

// Empties the registry.
void InitImageDecoders();
// Appends a decoder (no duplicate check). 0 when the table already holds 100 decoders.
int32_t RegisterImageDecoder(ImageDecoder *decoder);
// Closes the image opened before, then asks every decoder in registration order; 1 when
// one accepted the image, 0 when none did.
int32_t OpenImage(const ImageSource &image);
// Width and height of the image opened last; only meaningful after OpenImage returned 1.
uint32_t ImageWidth();
uint32_t ImageHeight();
// Has the accepting decoder write the opened image; call exactly once per opened image.
// 1 when the whole image was written; 0 when damaged data ended it early or nothing is open.
int32_t DecodeImage(uint8_t *pixels, int32_t pitch, int32_t flags);
// Closes the opened image without decoding it; does nothing when none is open or it has
// been decoded.
void CloseImage();

// Registers the PNG decoder once; later calls do nothing.
void RegisterPngDecoder();
