// Sprite loading: the sprite table, surfaces in the screen's format made from BMP or
// decoded images, and freeing.
#include "runtime/display/display.h"
#include "runtime/runtime_state.h"
#include "runtime/sprites/sprite_internal.h"
#include "system/ddraw.h"

SpriteLibrary gSprites;

// Fills the record and makes its surface when the image's depth fits the screen's: equal
// depths, or both 16 bits or more. The surface takes the display's pixel format. Returns
// the surface, or null (no fit, no DirectDraw, or creation failed).
static IDirectDrawSurface7 *CreateSpriteSurface(SpriteRecord *record, int32_t width, int32_t height,
                                                int32_t imageDepth) {
  *record = SpriteRecord{};
  record->width = record->surfaceWidth = static_cast<int16_t>(width);
  record->height = record->surfaceHeight = static_cast<int16_t>(height);
  record->imageDepth = static_cast<int16_t>(imageDepth);
  int32_t depth = gScreen.depth;
  bool fits = imageDepth == depth || (imageDepth >= 16 && depth >= 16);
  if (!fits || !gScreen.directDraw) return nullptr;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(DDSURFACEDESC2);
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  if (gScreen.directDraw->CreateSurface(&desc, &record->surface, nullptr) != DD_OK)
    record->surface = nullptr;
  return record->surface;
}

static SpriteTarget ScreenTarget() {
  SpriteTarget target;
  target.depth = gScreen.depth;
  target.rgb555 = gScreen.pixelFormat == Rgb555;
  target.redLow = gScreen.pixelFormat == Rgb24RedLow || gScreen.pixelFormat == Rgb32RedLow;
  return target;
}

// The visitor of FreeAllSprites: every number is visited.
static int FreeVisitedSprite(int32_t number) {
  FreeSprite(number);
  return 1;
}

int32_t CreateSpriteTable() { return CreateObjectTable(gSprites.table, 50, 10) ? 1 : 0; }

SpriteRecord *LookupSprite(int32_t number) { return LookupObject(gSprites.table, number); }

int32_t LoadSpriteFromMemory(int32_t number, const void *image, size_t size) {
  int32_t identity = 0;
  SpriteRecord *record = ReserveObject(gSprites.table, number, &identity);
  if (!record) return 0;
  if (number != AutoNumber) FreeSprite(number);
  ImageSource source{static_cast<const uint8_t *>(image), image ? size : 0};
  SpriteImage pixels;
  int32_t result = 0;
  // The surface is made from the header alone, before anything is decoded: a picture whose
  // size or depth the screen cannot take is refused before the costly work.
  if (OpenSpriteImage(source, gScreen.depth, &pixels) &&
      CreateSpriteSurface(record, pixels.pixels.width, pixels.pixels.height,
                          pixels.pixels.bitCount)) {
    IDirectDrawSurface7 *surface = record->surface;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(DDSURFACEDESC2);
    if (!DecodeSpriteImage(source, &pixels)) {
      surface->Release(); // the number ends empty
      record->surface = nullptr;
    } else if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) == DD_OK) {
      // A failed lock keeps the surface (the number stays occupied) with undefined pixels.
      ConvertSpritePixels(pixels.pixels, ScreenTarget(), static_cast<uint8_t *>(desc.lpSurface),
                          desc.lPitch);
      // The surface's address does not fit 32 bits; its low half, never 0, stands for it.
      auto low = static_cast<int32_t>(reinterpret_cast<uintptr_t>(surface));
      result = number == AutoNumber ? identity : (low ? low : 1);
      surface->Unlock(nullptr);
      DDCOLORKEY black{0, 0};
      surface->SetColorKey(DDCKEY_SRCBLT, &black);
    }
  }
  FreeSpriteImage(&pixels);
  // A new automatic node that got no surface is given back rather than left empty.
  if (number == AutoNumber && !record->surface) ReleaseObject(gSprites.table, identity);
  return result;
}

int32_t LoadSpriteFromMemory(int32_t number, const void *image) {
  return LoadSpriteFromMemory(number, image, SIZE_MAX);
}

int32_t FreeSprite(int32_t number) {
  SpriteRecord *record = LookupObject(gSprites.table, number);
  if (!record) return 0;
  record->surface->Release();
  if (record->backup) HeapFree(MainHeap, 0, record->backup);
  record->backup = nullptr;
  ReleaseObject(gSprites.table, number);
  return 1;
}

void FreeAllSprites() { ForEachObject(gSprites.table, FreeVisitedSprite); }

void ResetSpriteState() { gSprites = SpriteLibrary{}; }
