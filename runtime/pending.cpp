// Runtime operations whose libraries have not landed yet. Each does nothing and fails with
// 0, which every caller tolerates; this file shrinks as the libraries arrive and goes away
// with the last of them.
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

// ---- image ----
void InitImageDecoders() {}
void RegisterPngDecoder() {}
void ResetImageState() {}

// ---- sprites ----
int32_t LoadSpriteFromMemory(int32_t, const void *, size_t) { return 0; }
void BlitSprite(int32_t, int32_t, int32_t) {}
void BlitSpriteKeyed(int32_t, int32_t, int32_t) {}
int32_t CreateSpriteTable() { return 1; } // no sprites to hold yet, so nothing to allocate
void FreeAllSprites() {}
void BackupSprites() {}
void RestoreSprites() {}
void ResetSpriteState() {}
