// Sprites: numbered pictures held in off-screen surfaces in the screen's pixel format,
// loaded from BMP or decodable image files in memory, blitted opaque or with black as the
// transparent colour, and backed up and restored across a lost screen.
#pragma once

#include <cstddef>
#include <cstdint>

struct IDirectDrawSurface7;

struct SpriteRecord {
  IDirectDrawSurface7 *surface; // nonzero exactly while the sprite exists
  int16_t width;                // the shown area, which the blits clip and draw
  int16_t height;
  int16_t imageDepth; // bits per pixel of the data it was made from (24 once expanded)
  int16_t mode;       // always 0: a plain off-screen surface
  void *backup;       // pixels saved by BackupSprite while the surface may be lost, or null
  int16_t surfaceWidth;
  int16_t surfaceHeight;
  int16_t areaX; // the shown area's top-left corner inside the surface
  int16_t areaY;
};

// Creates the sprite table (50 slots, growth step 10). Nonzero when its slots were
// allocated; 0 when they could not be, and the table then holds nothing.
int32_t CreateSpriteTable();

// Makes a sprite from a BMP or decodable image file of size bytes in memory, in the open
// screen's format, with pixel value 0 as its transparent colour; an earlier sprite under
// the number is freed first. No byte outside the size is read. 0 on failure (the number is
// then empty); the identity for AutoNumber; otherwise nonzero.
int32_t LoadSpriteFromMemory(int32_t number, const void *image, size_t size);
// The same for a file whose length the caller does not give: the whole file must be
// present, since reading stops only where the file's own structure says.
int32_t LoadSpriteFromMemory(int32_t number, const void *image);
// Frees the sprite and its backup. 0 when the number holds no sprite, else 1.
int32_t FreeSprite(int32_t number);
// Frees every sprite (the screen closes).
void FreeAllSprites();
// The sprite under a number, or null.
SpriteRecord *LookupSprite(int32_t number);

// Draws the sprite with its top-left corner at (x, y) into the drawing target, clipped to
// it, opaque or leaving out pixels of value 0. Draws nothing while the program is inactive,
// no screen is open or the number holds no sprite.
void BlitSprite(int32_t number, int32_t x, int32_t y);
void BlitSpriteKeyed(int32_t number, int32_t x, int32_t y);

// Copies every sprite's pixels into the main heap before the screen may be lost; a sprite
// that still holds a copy keeps it.
void BackupSprites();
// Restores every lost sprite surface and writes its copy back. A sprite whose surface
// cannot be locked keeps its copy for the next restore.
void RestoreSprites();
// The visitors of BackupSprites and RestoreSprites; both always return 1.
int BackupSprite(int32_t number);
int RestoreSprite(int32_t number);
