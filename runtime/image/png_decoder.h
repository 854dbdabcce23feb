// The PNG decoder's routines, as the registry calls them; tests call them directly.
#pragma once

#include "runtime/image/image.h"

// 1 when the image is a PNG whose header libpng read; 0 (with no libpng state left) when
// the signature differs, libpng cannot start, the header is damaged or cut short, or the
// compressed image data is too short to hold the rows the header claims.
int32_t PngOpenImage(const ImageSource *image);
// 1 when every row was written; 0 when damaged or missing data ended the decode (the rows
// not yet written then hold what they held before) or no image is open.
int32_t PngDecodeRows(uint8_t *pixels, int32_t pitch, int32_t flags);
uint32_t PngImageWidth();
uint32_t PngImageHeight();
// True while an opened image has not been decoded yet (libpng state exists).
bool PngImageOpen();
// Frees the libpng state of an image opened and not decoded.
void PngCloseImage();
// Frees an image left open and forgets the registration.
void PngResetState();
