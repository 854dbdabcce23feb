// Image decoding: the registry of image decoders over in-memory image files.
#pragma once

#include <cstdint>

// Empties the registry.
void InitImageDecoders();
// Registers the PNG decoder once.
void RegisterPngDecoder();
