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

// ---- text ----
void InitFontTable() {}
intptr_t LoadFontFace(int32_t, const char *, int32_t, int32_t) { return 0; }
HFONT FontHandle(int32_t) { return nullptr; }
HFONT CurrentFontHandle() { return nullptr; }
void ReleaseAllFonts() {}
void InitDrawingDefaults() {}
HDC BeginDrawing(const DrawingOutput *) { return nullptr; }
void EndDrawing() {}
void SelectDrawingFont(HFONT) {}
void SetDrawingMode(int32_t) {}
void SetPenColor(int32_t, int32_t, int32_t) {}
void MoveTextCursor(int32_t, int32_t) {}
void DrawString(const char *) {}
void ResetTextState() {}
