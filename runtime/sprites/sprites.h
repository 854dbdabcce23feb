// Sprites: numbered pictures in off-screen surfaces in the screen's pixel format.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes a sprite from a BMP or decodable image file of size bytes in memory. 0 on failure;
// the identity for AutoNumber; otherwise nonzero.
int32_t LoadSpriteFromMemory(int32_t number, const void *image, size_t size);
// Draws the sprite at (x, y) into the back buffer, opaque or with black transparent.
void BlitSprite(int32_t number, int32_t x, int32_t y);
void BlitSpriteKeyed(int32_t number, int32_t x, int32_t y);

// Calls of the display into the sprite library.
// Creates the sprite table (50 slots); nonzero when its slots were allocated.
int32_t CreateSpriteTable();
// Frees every sprite: their surfaces belong to the screen that is closing.
void FreeAllSprites();
// Copies every sprite's pixels into ordinary memory before the screen may be lost.
void BackupSprites();
// Restores every sprite surface and writes the saved pixels back.
void RestoreSprites();
