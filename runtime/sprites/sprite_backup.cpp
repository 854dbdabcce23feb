// Sprite backup and restore: every sprite's pixels are copied into the main heap before the
// screen may be lost and written back once the lost screen has been restored.
#include <algorithm>
#include <cstring>

#include "runtime/display/display.h"
#include "runtime/sprites/sprite_internal.h"
#include "system/ddraw.h"

// A backup block: the saved pitch, then the surface's rows, top row first.
constexpr size_t kBackupHeader = sizeof(int32_t);

// The pixels go first to a system-memory surface, which cannot be lost, and from there into one
// heap block that RestoreSprite later frees. A failure at any step leaves the sprite without a
// backup and is not reported.
int BackupSprite(int32_t number) {
  SpriteRecord *sprite = LookupObject(gSprites.table, number);
  // A backup not yet written back is kept, so a second call cannot replace it with the pixels of a
  // surface lost in between.
  if (!sprite || sprite->backup || !gScreen.directDraw) return 1;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(DDSURFACEDESC2);
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = static_cast<DWORD>(sprite->surfaceWidth);
  desc.dwHeight = static_cast<DWORD>(sprite->surfaceHeight);
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface7 *copy = nullptr;
  if (gScreen.directDraw->CreateSurface(&desc, &copy, nullptr) != DD_OK || !copy) return 1;
  void *block = nullptr;
  if (copy->Blt(nullptr, sprite->surface, nullptr, DDBLT_WAIT, nullptr) == DD_OK) {
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof(DDSURFACEDESC2);
    if (copy->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) == DD_OK) {
      size_t rows = static_cast<size_t>(locked.lPitch) * locked.dwHeight;
      block = HeapAlloc(MainHeap, 0, kBackupHeader + rows);
      if (block) {
        int32_t pitch = locked.lPitch;
        std::memcpy(block, &pitch, sizeof pitch);
        std::memcpy(static_cast<uint8_t *>(block) + kBackupHeader, locked.lpSurface, rows);
      }
      copy->Unlock(nullptr);
    }
  }
  // Null when the blit, the lock or the allocation failed; RestoreSprite then has no pixels to
  // write back.
  sprite->backup = block;
  copy->Release();
  return 1;
}

int RestoreSprite(int32_t number) {
  SpriteRecord *sprite = LookupObject(gSprites.table, number);
  if (!sprite) return 1;
  IDirectDrawSurface7 *surface = sprite->surface;
  // Restore gives a lost surface its memory again but not its pixels, so it comes before the lock
  // and is done even for a sprite without a backup.
  if (surface->IsLost() == DDERR_SURFACELOST) surface->Restore();
  if (!sprite->backup) return 1;
  DDSURFACEDESC2 locked{};
  locked.dwSize = sizeof(DDSURFACEDESC2);
  // The backup stays when the lock fails, so a later RestoreSprites can try again.
  if (surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) != DD_OK) return 1;
  int32_t savedPitch;
  std::memcpy(&savedPitch, sprite->backup, sizeof savedPitch);
  const uint8_t *rows = static_cast<const uint8_t *>(sprite->backup) + kBackupHeader;
  // The two pitches may differ: with 256 saved and 320 now, each row copies 256 bytes, stepping
  // 256 in the block and 320 in the surface.
  size_t rowBytes = static_cast<size_t>(std::min<LONG>(savedPitch, locked.lPitch));
  for (int32_t i = 0; i < sprite->surfaceHeight; i++)
    std::memcpy(static_cast<uint8_t *>(locked.lpSurface) +
                    static_cast<ptrdiff_t>(i) * locked.lPitch,
                rows + static_cast<size_t>(i) * savedPitch, rowBytes);
  surface->Unlock(nullptr);
  HeapFree(MainHeap, 0, sprite->backup);
  sprite->backup = nullptr;
  return 1;
}

void BackupSprites() { ForEachObject(gSprites.table, BackupSprite); }

void RestoreSprites() { ForEachObject(gSprites.table, RestoreSprite); }
