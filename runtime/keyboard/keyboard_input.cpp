// Keyboard input on DirectInput 7: the shared DirectInput object, the keyboard device in
// exclusive foreground use of the application window, polling and testing keys.
#include <cstring>

#include "runtime/core/object_table.h"
#include "runtime/display/display.h"
#include "runtime/keyboard/keyboard.h"
#include "runtime/runtime_state.h"
#include "system/kernel.h"

KeyboardState gKeyboard;

namespace {

constexpr DWORD kForegroundLevel = DISCL_EXCLUSIVE | DISCL_FOREGROUND;

// The entry point that "DINPUT.DLL" exports, as GetProcAddress finds it.
using DirectInputCreateExEntry = decltype(&DirectInputCreateEx);

// The platform's standard keyboard format: byte k is the key with scan code k.
bool BuildKeyboardFormat() {
  gKeyboard.keyObjects =
      static_cast<DIOBJECTDATAFORMAT *>(HeapAlloc(MainHeap, 0, 256 * sizeof(DIOBJECTDATAFORMAT)));
  if (!gKeyboard.keyObjects) return false;
  for (DWORD i = 0; i < 256; i++)
    gKeyboard.keyObjects[i] = {&GUID_Key, i, DIDFT_OPTIONAL | DIDFT_BUTTON | DIDFT_MAKEINSTANCE(i),
                               0};
  gKeyboard.keyboardFormat = {
      sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 256, 256,
      gKeyboard.keyObjects};
  return true;
}

} // namespace

// Unlike AcquireDirectDraw, a module whose object could not be made is not freed here: it
// stays loaded until the process ends, and a later acquire loads it again (one more load
// of the same module). The user count goes up in every case, so every acquire, failed or
// not, is matched by one ReleaseDirectInput.
IDirectInput7A *AcquireDirectInput() {
  if (!gKeyboard.directInput) {
    gKeyboard.dinputModule = LoadLibraryA("DINPUT.DLL");
    if (gKeyboard.dinputModule) {
      auto create = reinterpret_cast<DirectInputCreateExEntry>(
          GetProcAddress(gKeyboard.dinputModule, "DirectInputCreateEx"));
      if (create)
        create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput7A,
               reinterpret_cast<void **>(&gKeyboard.directInput), nullptr);
    }
  }
  gKeyboard.directInputUsers++;
  return gKeyboard.directInput;
}

void ReleaseDirectInput() {
  gKeyboard.directInputUsers--;
  if (gKeyboard.directInput && gKeyboard.directInputUsers == 0) {
    gKeyboard.directInput->Release();
    FreeLibrary(gKeyboard.dinputModule);
    gKeyboard.directInput = nullptr;
  }
}

int32_t InitKeyboardInput() {
  IDirectInput7A *directInput = AcquireDirectInput();
  gKeyboard.keyboardUsed = 1;
  if (!directInput) return 0;
  if (gKeyboard.deviceStage != 0) return 1;
  if (!gKeyboard.keyObjects && !BuildKeyboardFormat()) return 0;
  if (!gKeyboard.keyboardDevice &&
      directInput->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A,
                                  reinterpret_cast<void **>(&gKeyboard.keyboardDevice),
                                  nullptr) != DI_OK)
    return 0;
  if (gKeyboard.keyboardDevice->SetDataFormat(&gKeyboard.keyboardFormat) != DI_OK) return 0;
  gKeyboard.deviceStage = 1;
  return 1;
}

int32_t PollKeyboard() {
  IDirectInputDevice7A *device = gKeyboard.keyboardDevice;
  if (!device || gKeyboard.deviceStage == 0) return 0;
  if (gKeyboard.deviceStage == 1) {
    device->SetCooperativeLevel(gAppWindow.handle, kForegroundLevel);
    device->Acquire();
    gKeyboard.deviceStage = 2;
  }
  if (device->GetDeviceState(256, gKeyboard.keyStates) == DI_OK) return 1;
  device->Unacquire();
  device->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE);
  device->SetCooperativeLevel(gAppWindow.handle, kForegroundLevel);
  device->Acquire();
  return 0;
}

int32_t IsKeyDown(int32_t key) {
  if (key == AnyKey) {
    for (int i = 0; i < 255; i++)
      if (gKeyboard.keyStates[i] & 0x80) return 1;
    return 0;
  }
  if (key < 0 || key > 255) return 0;
  return gKeyboard.keyStates[key] & 0x80;
}

void ShutdownKeyboard() {
  if (!gKeyboard.keyboardUsed) return;
  if (gKeyboard.keyboardDevice) {
    gKeyboard.keyboardDevice->Unacquire();
    gKeyboard.keyboardDevice->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE);
    gKeyboard.keyboardDevice->Release();
    gKeyboard.keyboardDevice = nullptr;
  }
  ReleaseDirectInput();
}

void ResetKeyboardState() { std::memset(&gKeyboard, 0, sizeof gKeyboard); }
