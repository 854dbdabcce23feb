// Keyboard: a snapshot of the whole keyboard read once per pass, tested per key.
#pragma once

#include <cstdint>

constexpr int32_t AnyKey = -1;
constexpr int32_t DIK_ESCAPE_KEY = 1; // DirectInput scan code of Escape

// Nonzero when the keyboard is ready (also when it already was), 0 on failure.
int32_t InitKeyboardInput();
// 1 when the state was read, 0 when it was not (the previous state stays).
int32_t PollKeyboard();
// 128 when the key is down, 0 when up; for AnyKey 1 or 0.
int32_t IsKeyDown(int32_t key);
void ShutdownKeyboard();
