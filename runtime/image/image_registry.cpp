// The decoder registry: decoders in registration order and the one that accepted the image
// opened last.
#include "runtime/image/image.h"
#include "runtime/runtime_state.h"

// Passes each image to the first registered decoder that accepts it. OpenImage records that
// decoder in currentDecoder, and the size, decode and close calls go through it. Decoders are kept
// by address, so they must outlive their registration.
struct ImageRegistry {
  ImageDecoder *decoders[kMaxImageDecoders];
  int32_t decoderCount;
  ImageDecoder *currentDecoder;
};
static ImageRegistry gImage;

void InitImageDecoders() { gImage.decoderCount = 0; }

int32_t RegisterImageDecoder(ImageDecoder *decoder) {
  if (gImage.decoderCount >= kMaxImageDecoders) return 0;
  gImage.decoders[gImage.decoderCount++] = decoder;
  return 1;
}

int32_t OpenImage(const ImageSource &image) {
  CloseImage();
  for (int32_t i = 0; i < gImage.decoderCount; i++) {
    if (gImage.decoders[i]->openImage(&image)) {
      gImage.currentDecoder = gImage.decoders[i];
      return 1;
    }
  }
  return 0;
}

uint32_t ImageWidth() { return gImage.currentDecoder ? gImage.currentDecoder->imageWidth() : 0; }

uint32_t ImageHeight() { return gImage.currentDecoder ? gImage.currentDecoder->imageHeight() : 0; }

int32_t DecodeImage(uint8_t *pixels, int32_t pitch, int32_t flags) {
  if (!gImage.currentDecoder) return 0;
  // The decoder drops its own state here, but currentDecoder stays set, so the next CloseImage may
  // call closeImage with nothing open.
  return gImage.currentDecoder->decodeRows(pixels, pitch, flags);
}

void CloseImage() {
  if (gImage.currentDecoder && gImage.currentDecoder->closeImage)
    gImage.currentDecoder->closeImage();
  gImage.currentDecoder = nullptr;
}

void ResetImageState() {
  // Decoders are reset before the table is cleared, since the loop finds them through it.
  for (int32_t i = 0; i < gImage.decoderCount; i++)
    if (gImage.decoders[i]->resetDecoder) gImage.decoders[i]->resetDecoder();
  gImage = ImageRegistry{};
}
