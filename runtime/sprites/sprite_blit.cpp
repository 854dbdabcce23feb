// Sprite blitting: one clipped fast blit into the drawing target per call.
#include "runtime/display/display.h"
#include "runtime/sprites/sprite_internal.h"
#include "system/ddraw.h"

// BltFast does not clip and fails on a rectangle that leaves the target, so the visible part is
// worked out here first. A sprite wholly outside draws nothing.
static void BlitClipped(int32_t number, int32_t x, int32_t y, DWORD flags) {
  SpriteRecord *sprite = LookupObject(gSprites.table, number);
  if (!sprite || !gAppWindow.active) return;
  // With no open screen the target is missing or already released.
  if (!gScreen.backBuffer || !gScreen.currentTarget) return;
  int32_t w = sprite->width, h = sprite->height;
  int32_t targetWidth = gScreen.targetWidth, targetHeight = gScreen.targetHeight;
  if (x >= targetWidth || y >= targetHeight || x <= -w || y <= -h) return;
  // While x is still negative, w becomes the right edge in sprite coordinates: x = -10, w = 700 on
  // a 640-wide target gives w = 650, and source columns 10 to 650 fill all 640.
  if (x + w > targetWidth) w = targetWidth - x;
  if (y + h > targetHeight) h = targetHeight - y;
  int32_t sx = 0, sy = 0;
  if (x < 0) sx = -x, x = 0;
  if (y < 0) sy = -y, y = 0;
  RECT source{sx + sprite->areaX, sy + sprite->areaY, w + sprite->areaX, h + sprite->areaY};
  gScreen.currentTarget->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), sprite->surface,
                                 &source, flags);
}

void BlitSprite(int32_t number, int32_t x, int32_t y) { BlitClipped(number, x, y, DDBLTFAST_WAIT); }

// Pixels matching the sprite surface's source colour key are left undrawn.
void BlitSpriteKeyed(int32_t number, int32_t x, int32_t y) {
  BlitClipped(number, x, y, DDBLTFAST_WAIT | DDBLTFAST_SRCCOLORKEY);
}
