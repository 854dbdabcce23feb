// Keyboard input: the device's stages, the shared DirectInput object, reading and testing
// keys, losing the keyboard to another program, and the host's key tables.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/dinput/dinput.h"
#include "platform/host/sdl/sdl_internal.h"
#include "platform/user/user.h"
#include "runtime/display/display.h"
#include "runtime/keyboard/keyboard.h"
#include "runtime/runtime_state.h"
#include "support/call_log.h"
#include "support/headless_run.h"
#include "support/result_names.h"

namespace {

// Drives the runtime's keyboard code and the DirectInput layer beneath it with key and focus
// events placed on the headless clock. InitKeyboardInput creates the device, the first
// PollKeyboard binds it to the window and reads it, and IsKeyDown tests the bytes that the last
// successful poll left in gKeyboard. The window must be shown first, since the keyboard is refused
// to a program in the background. Two tests use a DirectInput device directly, without the
// runtime's polling, and the last one checks only the host's key tables.
class KeyboardTest : public HeadlessTest {
protected:
  // The window shown and in the foreground, as after OpenFullScreen.
  void ShowWindowForKeyboard() {
    // A failed ASSERT in a helper returns from the helper only; the test that called it carries
    // on.
    ASSERT_EQ(CreateMainWindow(), 1);
    ShowWindow(gAppWindow.handle, SW_SHOWMAXIMIZED);
  }
  // The keyboard created, bound and read once, as after OpenFullScreen.
  void ReadyKeyboard() {
    ShowWindowForKeyboard();
    ASSERT_EQ(InitKeyboardInput(), 1);
    // This first poll does the binding, so later polls in a test are plain reads.
    ASSERT_EQ(PollKeyboard(), 1);
  }
  // Stamps the event with the current virtual time, so it is due by the next read. Events without
  // a key, such as Activate, keep the default code 0.
  void At(HeadlessEventKind kind, int code = 0) {
    HeadlessScheduleEvent({HeadlessNowMs(), kind, code});
  }
};

// A DirectInput object of the version the runtime asks for; null when refused.
IDirectInput7A *NewDirectInput() {
  IDirectInput7A *di = nullptr;
  // On success the caller owns one reference and has to release it.
  if (DirectInputCreateEx(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput7A,
                          reinterpret_cast<void **>(&di), nullptr) != DI_OK)
    return nullptr;
  return di;
}

} // namespace

TEST_F(KeyboardTest, EveryKeyReadsUpBeforeTheFirstSuccessfulPoll) {
  for (int key = 0; key < 256; key++)
    EXPECT_EQ(IsKeyDown(key), 0) << key;
  EXPECT_EQ(IsKeyDown(AnyKey), 0);
  EXPECT_EQ(PollKeyboard(), 0) << "no device: nothing is read";
}

TEST_F(KeyboardTest, StagesAndSharedUsers) {
  // Load counts are compared relative to this value, so loads made before the test do not matter.
  int loadsBefore = PlatformLoadedModuleCount("DINPUT.DLL");
  ShowWindowForKeyboard();
  EXPECT_EQ(InitKeyboardInput(), 1);
  EXPECT_EQ(gKeyboard.deviceStage, 1);
  EXPECT_EQ(gKeyboard.directInputUsers, 1);
  EXPECT_EQ(LogCount("IDirectInputDevice7A::SetCooperativeLevel"), 0) << "bound at the first poll";
  // With a device already present, a second init only adds a user of the shared DirectInput
  // object. Each init therefore needs its own shutdown.
  EXPECT_NE(InitKeyboardInput(), 0);
  EXPECT_EQ(gKeyboard.directInputUsers, 2);
  EXPECT_EQ(LogCount("IDirectInput7A::CreateDeviceEx"), 1) << "no second device";

  EXPECT_EQ(PollKeyboard(), 1);
  EXPECT_EQ(gKeyboard.deviceStage, 2);
  // Two inits and one poll still lead to a single binding.
  EXPECT_EQ(LogCount("IDirectInputDevice7A::SetCooperativeLevel window 0x5"), 1);

  // The device goes at the first shutdown, whatever the number of users, while the DirectInput
  // object and its library stay until the last user leaves. The remaining user therefore cannot
  // poll.
  ShutdownKeyboard();
  EXPECT_EQ(gKeyboard.keyboardDevice, nullptr);
  EXPECT_NE(gKeyboard.directInput, nullptr) << "one user is left";
  EXPECT_EQ(gKeyboard.directInputUsers, 1);
  EXPECT_EQ(PlatformLoadedModuleCount("DINPUT.DLL"), loadsBefore + 1);
  EXPECT_EQ(PollKeyboard(), 0) << "no device after shutdown";
  // The count falls from 1 to 0, which releases the object and unloads the library.
  ShutdownKeyboard();
  EXPECT_EQ(gKeyboard.directInput, nullptr);
  EXPECT_EQ(PlatformLoadedModuleCount("DINPUT.DLL"), loadsBefore);
}

TEST_F(KeyboardTest, ShutdownWithoutInitDoesNothing) {
  // An unchanged log length shows that no platform call was made, and the user count must stay at
  // 0 rather than drop below it.
  size_t calls = PlatformCallLog().size();
  ShutdownKeyboard();
  EXPECT_EQ(gKeyboard.directInputUsers, 0);
  EXPECT_EQ(PlatformCallLog().size(), calls);
}

TEST_F(KeyboardTest, FailuresGiveZeroAndALaterInitTriesAgain) {
  struct Case {
    const char *point;
    // A failed init still counts its caller as a user, at whichever step it failed, so this is 1
    // and the retry makes it 2.
    int usersAfterFailure;
  };
  const Case cases[] = {
      {"LoadLibraryA:DINPUT.DLL", 1},
      {"GetProcAddress:DirectInputCreateEx", 1},
      {"DirectInputCreateEx", 1},
      {"IDirectInput7A::CreateDeviceEx", 1},
      {"IDirectInputDevice7A::SetDataFormat", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.point);
    // Both resets are needed for each case: the user counts below assume a start from 0, and no
    // rule may carry over from the case before.
    ResetKeyboardState();
    PlatformClearFaults();
    PlatformAddFault({c.point, 0, 1, E_FAIL});
    EXPECT_EQ(InitKeyboardInput(), 0);
    EXPECT_EQ(gKeyboard.deviceStage, 0);
    EXPECT_EQ(gKeyboard.directInputUsers, c.usersAfterFailure);
    // The rule fails one call only, so the same init now gets through, which shows that the failed
    // attempt left nothing in its way.
    EXPECT_EQ(InitKeyboardInput(), 1);
    EXPECT_EQ(gKeyboard.deviceStage, 1);
    EXPECT_EQ(gKeyboard.directInputUsers, c.usersAfterFailure + 1);
    ShutdownKeyboard();
    // Two users were counted but only one shutdown ran, so the user left by the failed init is
    // released separately. Without this the object would outlive the case.
    ReleaseDirectInput();
    EXPECT_EQ(gKeyboard.directInput, nullptr);
  }
}

TEST_F(KeyboardTest, HeldKeyReadsAsDown) {
  ReadyKeyboard();
  At(HeadlessEventKind::KeyDown, DIK_ESCAPE);
  EXPECT_EQ(PollKeyboard(), 1);
  // A single key gives 128, the high bit of its byte, but AnyKey gives 1. Callers should test for
  // non-zero, not for one fixed value.
  EXPECT_EQ(IsKeyDown(DIK_ESCAPE), 128);
  EXPECT_EQ(IsKeyDown(AnyKey), 1);
  // No event is scheduled before this poll: a read returns the present state of the keys, not just
  // what changed.
  EXPECT_EQ(PollKeyboard(), 1);
  EXPECT_EQ(IsKeyDown(DIK_ESCAPE), 128) << "still held";
  At(HeadlessEventKind::KeyUp, DIK_ESCAPE);
  EXPECT_EQ(PollKeyboard(), 1);
  EXPECT_EQ(IsKeyDown(DIK_ESCAPE), 0);
}

TEST_F(KeyboardTest, TapBetweenTwoReadsReadsAsDownOnce) {
  ReadyKeyboard();
  At(HeadlessEventKind::KeyDown, DIK_ESCAPE);
  At(HeadlessEventKind::KeyUp, DIK_ESCAPE);
  // Both events fall before this read, when the key is already up again. The press is held over
  // for one read so that a quick tap is not lost, and the next read shows it released.
  EXPECT_EQ(PollKeyboard(), 1);
  EXPECT_EQ(IsKeyDown(DIK_ESCAPE), 128);
  EXPECT_EQ(PollKeyboard(), 1);
  EXPECT_EQ(IsKeyDown(DIK_ESCAPE), 0);
}

TEST_F(KeyboardTest, BackgroundKeepsTheLastStateAndComingBackReacquires) {
  ReadyKeyboard();
  At(HeadlessEventKind::KeyDown, DIK_SPACE);
  ASSERT_EQ(PollKeyboard(), 1);
  At(HeadlessEventKind::Deactivate);
  EXPECT_EQ(PollKeyboard(), 0) << "the keyboard went to another program";
  // A failed poll does not clear the stored bytes, so a key held when focus was lost keeps reading
  // as down until a poll succeeds again.
  EXPECT_EQ(IsKeyDown(DIK_SPACE), 128) << "the last successful read stands";
  At(HeadlessEventKind::KeyDown, DIK_ESCAPE); // typed into the other program
  EXPECT_EQ(PollKeyboard(), 0) << "acquisition is refused while away";
  At(HeadlessEventKind::Activate);
  // Regaining the keyboard costs one poll that returns 0, so a caller must not take a single
  // failure after activation as final.
  EXPECT_EQ(PollKeyboard(), 0) << "this poll acquires the keyboard again";
  EXPECT_EQ(PollKeyboard(), 1) << "and this one reads it";
  EXPECT_EQ(IsKeyDown(DIK_SPACE), 0) << "keys held while away read as released";
  EXPECT_EQ(IsKeyDown(DIK_ESCAPE), 0);
}

TEST_F(KeyboardTest, KeyTests) {
  // These checks write the state bytes directly and need no device. The AnyKey scan stops before
  // byte 255, though that key can be asked for by number.
  gKeyboard.keyStates[255] = 0x80;
  EXPECT_EQ(IsKeyDown(AnyKey), 0) << "byte 255 is not examined for AnyKey";
  EXPECT_EQ(IsKeyDown(255), 128);
  gKeyboard.keyStates[7] = 0xFF;
  EXPECT_EQ(IsKeyDown(7), 128) << "only bit 7 counts";
  // 0x7F has every bit but the top one set, so the key reads as up; 0xFF above gives 128 after
  // masking.
  gKeyboard.keyStates[8] = 0x7F;
  EXPECT_EQ(IsKeyDown(8), 0);
  // Numbers outside 0 to 255 must give 0 and not read beyond the array.
  EXPECT_EQ(IsKeyDown(256), 0);
  EXPECT_EQ(IsKeyDown(-2), 0);
}

TEST_F(KeyboardTest, StandardFormatGivesByteKToScanCodeK) {
  ShowWindowForKeyboard();
  ASSERT_EQ(InitKeyboardInput(), 1);
  // Five DWORDs take 20 bytes. A 4-byte pointer makes 24, while an 8-byte pointer has to start at
  // 24 and makes 32.
  EXPECT_EQ(gKeyboard.keyboardFormat.dwSize, sizeof(void *) == 8 ? 32u : 24u);
  // One pointer and three DWORDs make 16 bytes, or 20 padded to 24 with 8-byte pointers.
  EXPECT_EQ(gKeyboard.keyboardFormat.dwObjSize, sizeof(void *) == 8 ? 24u : 16u);
  EXPECT_EQ(gKeyboard.keyboardFormat.dwFlags, DIDF_RELAXIS);
  ASSERT_EQ(PollKeyboard(), 1);
  // Right Alt and the application key have codes above 127, so both halves of the state are
  // covered.
  const int keys[] = {DIK_ESCAPE, DIK_A, DIK_RMENU, DIK_APPS};
  for (int key : keys)
    At(HeadlessEventKind::KeyDown, key);
  ASSERT_EQ(PollKeyboard(), 1);
  // All 256 bytes are compared, so a key stored at the wrong offset shows up twice: once as
  // missing and once as extra.
  for (int k = 0; k < 256; k++) {
    bool held = k == DIK_ESCAPE || k == DIK_A || k == DIK_RMENU || k == DIK_APPS;
    EXPECT_EQ(IsKeyDown(k), held ? 128 : 0) << k;
  }
}

TEST_F(KeyboardTest, EachFormatPlacesEveryKeyAtItsOwnOffset) {
  // The state in the program's own layout: keys at chosen offsets, in any order, some
  // offsets without a key, "any instance" objects taking the lowest keys not yet taken.
  // Held: Escape, A, key 255 (the last); tapped (down and up between reads): Space.
  struct Object {
    DWORD offset;
    int instance; // -1: any instance
    int reads;    // the key the byte then reads
  };
  struct Case {
    const char *name;
    DWORD size;
    std::vector<Object> objects;
  };
  std::vector<Object> inOrder, reversed, gap, any = {{0, DIK_ESCAPE, DIK_ESCAPE}};
  for (int i = 0; i < 256; i++) {
    inOrder.push_back({static_cast<DWORD>(i), i, i});
    // Offset 0 reads key 255 and offset 255 reads key 0, so a device that ignores the format and
    // copies bytes in key order fails.
    reversed.push_back({static_cast<DWORD>(i), 255 - i, 255 - i});
    // A is held throughout, yet its offset has no object here and must still read 0.
    if (i != DIK_A) gap.push_back({static_cast<DWORD>(i), i, i});
  }
  // Seven wildcards share out the free keys from the lowest up: offset 1 gets key 0, offset 2 gets
  // key 2, and so on to offset 7 with key 7.
  for (int i = 1; i < 8; i++) // keys 0, 2, 3, ...: Escape (1) is taken
    any.push_back({static_cast<DWORD>(i), -1, i == 1 ? 0 : i});
  const Case cases[] = {
      {"four bytes",
       4,
       {{0, DIK_A, DIK_A}, {1, DIK_ESCAPE, DIK_ESCAPE}, {2, DIK_SPACE, DIK_SPACE}}},
      {"256 bytes in order", 256, inOrder},
      {"256 bytes in reverse", 256, reversed},
      {"256 bytes, A left out", 256, gap},
      {"any instance", 8, any},
  };
  ShowWindowForKeyboard();
  IDirectInput7A *di = NewDirectInput();
  ASSERT_NE(di, nullptr);
  IDirectInputDevice7A *device = nullptr;
  ASSERT_EQ(di->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A,
                               reinterpret_cast<void **>(&device), nullptr),
            DI_OK);
  // Pressed once and never released, these three keys stay down through every format in the loop.
  At(HeadlessEventKind::KeyDown, DIK_ESCAPE);
  At(HeadlessEventKind::KeyDown, DIK_A);
  At(HeadlessEventKind::KeyDown, 255);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DIOBJECTDATAFORMAT> objects;
    for (const Object &o : c.objects)
      objects.push_back(
          {&GUID_Key, o.offset,
           DIDFT_BUTTON | (o.instance < 0 ? DIDFT_ANYINSTANCE
                                          : DIDFT_MAKEINSTANCE(static_cast<DWORD>(o.instance))),
           0});
    // The object pointer is taken only once the vector is full, since growing it could move the
    // records.
    DIDATAFORMAT format = {sizeof(DIDATAFORMAT),
                           sizeof(DIOBJECTDATAFORMAT),
                           DIDF_RELAXIS,
                           c.size,
                           static_cast<DWORD>(objects.size()),
                           objects.data()};
    // The format cannot be changed while the device is acquired. On the first pass nothing is
    // acquired yet, so the result is not checked.
    device->Unacquire();
    ASSERT_RESULT(device->SetDataFormat(&format), DI_OK);
    ASSERT_RESULT(
        device->SetCooperativeLevel(gAppWindow.handle, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
        DI_OK);
    ASSERT_RESULT(device->Acquire(), DI_OK);
    // The tap comes after Acquire and before the read, so each format gets a fresh one.
    At(HeadlessEventKind::KeyDown, DIK_SPACE);
    At(HeadlessEventKind::KeyUp, DIK_SPACE);
    // 0x55 is neither up (0) nor down (0x80), so a byte the device fails to write is noticed.
    std::vector<BYTE> state(c.size, 0x55);
    ASSERT_RESULT(device->GetDeviceState(c.size, state.data()), DI_OK);
    for (const Object &o : c.objects) {
      bool down =
          o.reads == DIK_ESCAPE || o.reads == DIK_A || o.reads == 255 || o.reads == DIK_SPACE;
      EXPECT_EQ(state[o.offset], down ? 0x80 : 0) << "offset " << o.offset << ", key " << o.reads;
      // Each checked byte is cleared, so whatever is left non-zero afterwards belongs to an offset
      // without a key. In the four-byte format that is offset 3.
      state[o.offset] = 0;
    }
    EXPECT_EQ(std::vector<BYTE>(c.size, 0), state) << "offsets without a key read as up";
    ASSERT_RESULT(device->GetDeviceState(c.size, state.data()), DI_OK);
    for (const Object &o : c.objects)
      if (o.reads == DIK_SPACE) {
        EXPECT_EQ(state[o.offset], 0) << "a tap reads as down once";
      }
  }
  // A count of 0 shows that no reference to the device was left behind; the DirectInput object is
  // then held to the same.
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(di->Release(), 0u);
}

TEST(KeyboardDevice, RefusesBadFormatsAndLevels) {
  StartHeadless();
  IDirectInput7A *di = NewDirectInput();
  ASSERT_NE(di, nullptr);
  IDirectInputDevice7A *device = nullptr;
  // GUID_Key names a kind of object on a device, not a device, so nothing is created.
  EXPECT_EQ(di->CreateDeviceEx(GUID_Key, IID_IDirectInputDevice7A,
                               reinterpret_cast<void **>(&device), nullptr),
            DIERR_DEVICENOTREG);
  ASSERT_EQ(di->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A,
                               reinterpret_cast<void **>(&device), nullptr),
            DI_OK);
  // Offset 300 lies beyond the 256 bytes of data that the format below declares.
  DIOBJECTDATAFORMAT object = {&GUID_Key, 300, DIDFT_BUTTON | DIDFT_MAKEINSTANCE(1), 0};
  DIDATAFORMAT format = {
      sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 256, 1, &object};
  EXPECT_RESULT(device->SetDataFormat(&format), DIERR_INVALIDPARAM) << "offset outside the data";
  object.dwOfs = 0;
  format.dwSize = sizeof(void *) == 8 ? 24 : 32; // the other pointer width's
  EXPECT_RESULT(device->SetDataFormat(&format), DIERR_INVALIDPARAM) << "wrong record size";
  format.dwSize = sizeof(DIDATAFORMAT);
  // The two refused formats must not have been stored, so the device still has none and cannot be
  // acquired.
  EXPECT_RESULT(device->Acquire(), DIERR_INVALIDPARAM) << "no format yet";
  EXPECT_RESULT(device->SetDataFormat(&format), DI_OK);
  // These flags name neither foreground nor background. The next call names a complete pair and is
  // refused for its null window.
  EXPECT_RESULT(device->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE), DIERR_INVALIDPARAM);
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND),
            DIERR_INVALIDPARAM);
  BYTE state[256];
  // The format is valid by now, but the only Acquire was refused, so there is no state to read.
  EXPECT_RESULT(device->GetDeviceState(256, state), DIERR_NOTACQUIRED);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(di->Release(), 0u);
}

TEST(KeyboardHostTables, EveryKeyOfAFullKeyboardHasItsOwnScanCode) {
  // The 105 keys of a standard keyboard, as SDL names them.
  const SDL_Scancode keys[] = {
      SDL_SCANCODE_ESCAPE,      SDL_SCANCODE_F1,
      SDL_SCANCODE_F2,          SDL_SCANCODE_F3,
      SDL_SCANCODE_F4,          SDL_SCANCODE_F5,
      SDL_SCANCODE_F6,          SDL_SCANCODE_F7,
      SDL_SCANCODE_F8,          SDL_SCANCODE_F9,
      SDL_SCANCODE_F10,         SDL_SCANCODE_F11,
      SDL_SCANCODE_F12,         SDL_SCANCODE_PRINTSCREEN,
      SDL_SCANCODE_SCROLLLOCK,  SDL_SCANCODE_PAUSE,
      SDL_SCANCODE_GRAVE,       SDL_SCANCODE_1,
      SDL_SCANCODE_2,           SDL_SCANCODE_3,
      SDL_SCANCODE_4,           SDL_SCANCODE_5,
      SDL_SCANCODE_6,           SDL_SCANCODE_7,
      SDL_SCANCODE_8,           SDL_SCANCODE_9,
      SDL_SCANCODE_0,           SDL_SCANCODE_MINUS,
      SDL_SCANCODE_EQUALS,      SDL_SCANCODE_BACKSPACE,
      SDL_SCANCODE_INSERT,      SDL_SCANCODE_HOME,
      SDL_SCANCODE_PAGEUP,      SDL_SCANCODE_NUMLOCKCLEAR,
      SDL_SCANCODE_KP_DIVIDE,   SDL_SCANCODE_KP_MULTIPLY,
      SDL_SCANCODE_KP_MINUS,    SDL_SCANCODE_TAB,
      SDL_SCANCODE_Q,           SDL_SCANCODE_W,
      SDL_SCANCODE_E,           SDL_SCANCODE_R,
      SDL_SCANCODE_T,           SDL_SCANCODE_Y,
      SDL_SCANCODE_U,           SDL_SCANCODE_I,
      SDL_SCANCODE_O,           SDL_SCANCODE_P,
      SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET,
      SDL_SCANCODE_RETURN,      SDL_SCANCODE_DELETE,
      SDL_SCANCODE_END,         SDL_SCANCODE_PAGEDOWN,
      SDL_SCANCODE_KP_7,        SDL_SCANCODE_KP_8,
      SDL_SCANCODE_KP_9,        SDL_SCANCODE_KP_PLUS,
      SDL_SCANCODE_CAPSLOCK,    SDL_SCANCODE_A,
      SDL_SCANCODE_S,           SDL_SCANCODE_D,
      SDL_SCANCODE_F,           SDL_SCANCODE_G,
      SDL_SCANCODE_H,           SDL_SCANCODE_J,
      SDL_SCANCODE_K,           SDL_SCANCODE_L,
      SDL_SCANCODE_SEMICOLON,   SDL_SCANCODE_APOSTROPHE,
      SDL_SCANCODE_BACKSLASH,   SDL_SCANCODE_KP_4,
      SDL_SCANCODE_KP_5,        SDL_SCANCODE_KP_6,
      SDL_SCANCODE_LSHIFT,      SDL_SCANCODE_NONUSBACKSLASH,
      SDL_SCANCODE_Z,           SDL_SCANCODE_X,
      SDL_SCANCODE_C,           SDL_SCANCODE_V,
      SDL_SCANCODE_B,           SDL_SCANCODE_N,
      SDL_SCANCODE_M,           SDL_SCANCODE_COMMA,
      SDL_SCANCODE_PERIOD,      SDL_SCANCODE_SLASH,
      SDL_SCANCODE_RSHIFT,      SDL_SCANCODE_UP,
      SDL_SCANCODE_KP_1,        SDL_SCANCODE_KP_2,
      SDL_SCANCODE_KP_3,        SDL_SCANCODE_KP_ENTER,
      SDL_SCANCODE_LCTRL,       SDL_SCANCODE_LGUI,
      SDL_SCANCODE_LALT,        SDL_SCANCODE_SPACE,
      SDL_SCANCODE_RALT,        SDL_SCANCODE_RGUI,
      SDL_SCANCODE_APPLICATION, SDL_SCANCODE_RCTRL,
      SDL_SCANCODE_LEFT,        SDL_SCANCODE_DOWN,
      SDL_SCANCODE_RIGHT,       SDL_SCANCODE_KP_0,
      SDL_SCANCODE_KP_PERIOD,
  };
  // Stops the build if a key is dropped from or added to the list.
  static_assert(sizeof keys / sizeof keys[0] == 105);
  std::set<int> codes;
  for (SDL_Scancode key : keys) {
    int code = SdlScancodeToDik(key);
    // Zero means that a key has no code, as SDL_SCANCODE_UNKNOWN shows below.
    EXPECT_GT(code, 0) << SDL_GetScancodeName(key);
    EXPECT_NE(DInputVirtualKey(code), 0) << SDL_GetScancodeName(key);
    // insert reports false for a code already in the set, so pairs such as Return and keypad
    // Enter, or left and right Ctrl, must map to different codes.
    EXPECT_TRUE(codes.insert(code).second) << SDL_GetScancodeName(key) << " shares a code";
  }
  EXPECT_EQ(SdlScancodeToDik(SDL_SCANCODE_ESCAPE), DIK_ESCAPE);
  EXPECT_EQ(SdlScancodeToDik(SDL_SCANCODE_UNKNOWN), 0);
}
