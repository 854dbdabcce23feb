// Runtime operations whose libraries have not landed yet. Each does nothing and fails with
// 0, which every caller tolerates; this file shrinks as the libraries arrive and goes away
// with the last of them.
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

// ---- display ----
AppWindow gAppWindow;
int CreateMainWindow() { return 0; }
int InitDisplay() { return 0; }
int OpenFullScreen(int16_t, int16_t, int16_t, const char *) { return 0; }
void PresentFrame() {}
void ShutdownDisplay() {}
void FillScreen(int32_t, int32_t, int32_t) {}
DrawingOutput *ScreenDrawTarget() { return nullptr; }
void ResetDisplayState() {}

// ---- keyboard ----
int32_t InitKeyboardInput() { return 0; }
int32_t PollKeyboard() { return 0; }
int32_t IsKeyDown(int32_t) { return 0; }
void ShutdownKeyboard() {}
void ResetKeyboardState() {}

// ---- image ----
void InitImageDecoders() {}
void RegisterPngDecoder() {}
void ResetImageState() {}

// ---- sprites ----
int32_t LoadSpriteFromMemory(int32_t, const void *, size_t) { return 0; }
void BlitSprite(int32_t, int32_t, int32_t) {}
void BlitSpriteKeyed(int32_t, int32_t, int32_t) {}
void ResetSpriteState() {}

// ---- sound ----
int32_t InitAudio() { return 0; }
void RegisterOggDecoder() {}
int32_t LoadSoundFromMemory(int32_t, const void *, uint32_t) { return 0; }
void StartSound(int32_t) {}
void ShutdownAudio() {}
void ResetSoundState() {}
