// A production made as a coder makes one on the runtime: a 320 × 240 screen that is red for
// a second, then green, then blue, with the intro's ball (an embedded asset) drawn keyed at
// (128, 60) and a white line of text, and a tone of one second from the start; it ends
// after three seconds, or at once on Escape.
#include <cmath>
#include <cstring>
#include <vector>

#include "colour_steps_assets.h"
#include "runtime/runtime.h"
#include "system/kernel.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr int kStepMs = 1000;
constexpr int kColours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

void Put(std::vector<uint8_t> &out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One second of a 440 Hz tone, 16-bit stereo, as a RIFF WAVE image.
std::vector<uint8_t> ToneWave() {
  constexpr uint32_t kDataBytes = kRate * 4;
  std::vector<uint8_t> wave;
  wave.insert(wave.end(), {'R', 'I', 'F', 'F'});
  Put(wave, 36 + kDataBytes, 4);
  wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(wave, 16, 4);
  Put(wave, 1, 2); // PCM
  Put(wave, 2, 2);
  Put(wave, kRate, 4);
  Put(wave, kRate * 4, 4);
  Put(wave, 4, 2);
  Put(wave, 16, 2);
  wave.insert(wave.end(), {'d', 'a', 't', 'a'});
  Put(wave, kDataBytes, 4);
  for (int i = 0; i < kRate; i++) {
    auto sample = static_cast<int16_t>(std::lround(8000 * std::sin(2 * kPi * 440 * i / kRate)));
    Put(wave, static_cast<uint16_t>(sample), 2);
    Put(wave, static_cast<uint16_t>(sample), 2);
  }
  return wave;
}

} // namespace

void ColourStepsEntry() {
  MainHeap = HeapCreate(0, 4000, 0);
  InitDrawingDefaults();
  CreateObjectListHeap();
  InitFontTable();
  InitImageDecoders();
  InitDisplay();
  InitAudio();
  InitKeyboardInput();
  RegisterPngDecoder();

  std::vector<uint8_t> tone = ToneWave();
  LoadSoundFromMemory(1, tone.data(), static_cast<uint32_t>(tone.size()));
  LoadFontFace(1, "DejaVu Sans", 16, StyleBold);
  OpenFullScreen(320, 240, 32, "Colour steps");
  LoadSpriteFromMemory(1, ball_png, ball_png_size);
  StartSound(1);

  DWORD start = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= 3 * kStepMs) break;
    const int *colour = kColours[elapsed / kStepMs];
    FillScreen(colour[0], colour[1], colour[2]);
    BlitSpriteKeyed(1, 128, 60);
    BeginDrawing(ScreenDrawTarget());
    SelectDrawingFont(FontHandle(1));
    SetDrawingMode(ModeTransparentBackground);
    SetPenColor(255, 255, 255);
    MoveTextCursor(10, 200);
    DrawString("colour steps");
    EndDrawing();
    PresentFrame();
    PollKeyboard();
    if (IsKeyDown(DIK_ESCAPE)) break;
  }

  ShutdownDisplay();
  ShutdownAudio();
  ShutdownKeyboard();
  ReleaseAllFonts();
  DestroyObjectListHeap();
  HeapDestroy(MainHeap);
  MainHeap = nullptr;
}
