// Keyboard: a snapshot of the whole keyboard read once per pass, tested per key.
#pragma once

#include <cstdint>

#include "system/dinput.h" // DIK_ESCAPE and the other scan codes

constexpr int32_t AnyKey = -1;

struct KeyboardState {
  IDirectInput7A *directInput;
  int32_t directInputUsers;
  HMODULE dinputModule;
  IDirectInputDevice7A *keyboardDevice;
  int32_t deviceStage; // 0 no device, 1 created with its format, 2 bound and acquired
  int32_t keyboardUsed;
  DIOBJECTDATAFORMAT *keyObjects; // 256 entries from the MainHeap
  DIDATAFORMAT keyboardFormat;
  uint8_t keyStates[256]; // bit 7: the key was down at the last successful read
};
extern KeyboardState gKeyboard;

// Nonzero when the keyboard is ready (also when it already was), 0 when DirectInput, the
// format array, the device or its data format could not be had.
int32_t InitKeyboardInput();
// 1 when the state was read, 0 when it was not (the previous state stays; a keyboard lost
// to another program is asked back for the next poll).
int32_t PollKeyboard();
// 128 when the key is down, 0 when up; for AnyKey 1 or 0; 0 for a key outside 0–255.
int32_t IsKeyDown(int32_t key);
// Releases the keyboard device and one DirectInput user; nothing before InitKeyboardInput.
void ShutdownKeyboard();
// The shared DirectInput object, one more user counted; null when it could not be made
// (the user is counted all the same).
IDirectInput7A *AcquireDirectInput();
// One user less; the last one releases DirectInput and unloads "DINPUT.DLL".
void ReleaseDirectInput();
