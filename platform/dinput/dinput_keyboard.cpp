// The DirectInput object and the system keyboard device. The host feeds key events into
// one shared keyboard state; every acquired device keeps, besides, the keys pressed since
// its last read, so that a tap between two reads is never lost.
#include <algorithm>
#include <cstring>

#include "platform/dinput/dinput.h"
#include "platform/host/host.h"
#include "platform/kernel/trace.h"
#include "platform/layer_helpers.h"
#include "platform/user/user.h"

const GUID GUID_SysKeyboard = {
    0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const GUID GUID_Key = {0x55728220, 0xD33C, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const IID IID_IDirectInput7A = {
    0x9A4CB684, 0x236D, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
const IID IID_IDirectInputDevice7A = {
    0x57D7C6BC, 0x2356, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};

namespace {

// The single state all devices share: devices are reached through the objects' lists, and key
// state is kept once here instead of per device. It starts zeroed, so no object exists and every
// key reads as up.
struct DInputState {
  IDirectInput7A *objects; // every live DirectInput object
  bool down[256];          // the keyboard as the host last reported it
};
DInputState gDInput;

// Virtual keys of the scan codes; 0 for a code without a key.
struct KeyName {
  BYTE scanCode;
  BYTE virtualKey;
};
// The mapping is not reversible: both Shift keys give 0x10, both Control keys 0x11, both Alt keys
// 0x12, and Return and the numpad Enter both give 0x0D. Code that must tell left from right has to
// use the scan code.
constexpr KeyName kVirtualKeys[] = {
    {DIK_ESCAPE, 0x1B},     {DIK_1, '1'},         {DIK_2, '2'},
    {DIK_3, '3'},           {DIK_4, '4'},         {DIK_5, '5'},
    {DIK_6, '6'},           {DIK_7, '7'},         {DIK_8, '8'},
    {DIK_9, '9'},           {DIK_0, '0'},         {DIK_MINUS, 0xBD},
    {DIK_EQUALS, 0xBB},     {DIK_BACK, 0x08},     {DIK_TAB, 0x09},
    {DIK_Q, 'Q'},           {DIK_W, 'W'},         {DIK_E, 'E'},
    {DIK_R, 'R'},           {DIK_T, 'T'},         {DIK_Y, 'Y'},
    {DIK_U, 'U'},           {DIK_I, 'I'},         {DIK_O, 'O'},
    {DIK_P, 'P'},           {DIK_LBRACKET, 0xDB}, {DIK_RBRACKET, 0xDD},
    {DIK_RETURN, 0x0D},     {DIK_LCONTROL, 0x11}, {DIK_A, 'A'},
    {DIK_S, 'S'},           {DIK_D, 'D'},         {DIK_F, 'F'},
    {DIK_G, 'G'},           {DIK_H, 'H'},         {DIK_J, 'J'},
    {DIK_K, 'K'},           {DIK_L, 'L'},         {DIK_SEMICOLON, 0xBA},
    {DIK_APOSTROPHE, 0xDE}, {DIK_GRAVE, 0xC0},    {DIK_LSHIFT, 0x10},
    {DIK_BACKSLASH, 0xDC},  {DIK_Z, 'Z'},         {DIK_X, 'X'},
    {DIK_C, 'C'},           {DIK_V, 'V'},         {DIK_B, 'B'},
    {DIK_N, 'N'},           {DIK_M, 'M'},         {DIK_COMMA, 0xBC},
    {DIK_PERIOD, 0xBE},     {DIK_SLASH, 0xBF},    {DIK_RSHIFT, 0x10},
    {DIK_MULTIPLY, 0x6A},   {DIK_LMENU, 0x12},    {DIK_SPACE, 0x20},
    {DIK_CAPITAL, 0x14},    {DIK_F1, 0x70},       {DIK_F2, 0x71},
    {DIK_F3, 0x72},         {DIK_F4, 0x73},       {DIK_F5, 0x74},
    {DIK_F6, 0x75},         {DIK_F7, 0x76},       {DIK_F8, 0x77},
    {DIK_F9, 0x78},         {DIK_F10, 0x79},      {DIK_NUMLOCK, 0x90},
    {DIK_SCROLL, 0x91},     {DIK_NUMPAD7, 0x67},  {DIK_NUMPAD8, 0x68},
    {DIK_NUMPAD9, 0x69},    {DIK_SUBTRACT, 0x6D}, {DIK_NUMPAD4, 0x64},
    {DIK_NUMPAD5, 0x65},    {DIK_NUMPAD6, 0x66},  {DIK_ADD, 0x6B},
    {DIK_NUMPAD1, 0x61},    {DIK_NUMPAD2, 0x62},  {DIK_NUMPAD3, 0x63},
    {DIK_NUMPAD0, 0x60},    {DIK_DECIMAL, 0x6E},  {DIK_OEM_102, 0xE2},
    {DIK_F11, 0x7A},        {DIK_F12, 0x7B},      {DIK_NUMPADENTER, 0x0D},
    {DIK_RCONTROL, 0x11},   {DIK_DIVIDE, 0x6F},   {DIK_SYSRQ, 0x2C},
    {DIK_RMENU, 0x12},      {DIK_PAUSE, 0x13},    {DIK_HOME, 0x24},
    {DIK_UP, 0x26},         {DIK_PRIOR, 0x21},    {DIK_LEFT, 0x25},
    {DIK_RIGHT, 0x27},      {DIK_END, 0x23},      {DIK_DOWN, 0x28},
    {DIK_NEXT, 0x22},       {DIK_INSERT, 0x2D},   {DIK_DELETE, 0x2E},
    {DIK_LWIN, 0x5B},       {DIK_RWIN, 0x5C},     {DIK_APPS, 0x5D},
};

bool ForegroundLevel(const IDirectInputDevice7A *d) { return (d->level & DISCL_FOREGROUND) != 0; }

// A foreground device whose window is no longer the one the user types into has lost
// its acquisition.
void CheckForeground(IDirectInputDevice7A *d) {
  // Nothing notifies a device of a window change inside the program, so Acquire and GetDeviceState
  // run this test before they look at acquired. inputLost remembers why the acquisition ended,
  // which lets GetDeviceState answer DIERR_INPUTLOST instead of DIERR_NOTACQUIRED.
  if (d->acquired && ForegroundLevel(d) && GetForegroundWindow() != d->window) {
    d->acquired = false;
    d->inputLost = true;
  }
}

// The links are read after visit returns, so a visitor may change a device's fields but must not
// release or unlink it.
template <class F> void ForEachDevice(F visit) {
  for (IDirectInput7A *o = gDInput.objects; o; o = o->nextObject)
    for (IDirectInputDevice7A *d = o->devices; d; d = d->nextDevice)
      visit(d);
}

} // namespace

int DInputVirtualKey(int scanCode) {
  // The comparison is done in int, so a negative code or one above 255 matches no entry and yields
  // 0.
  for (const KeyName &k : kVirtualKeys)
    if (k.scanCode == scanCode) return k.virtualKey;
  return 0;
}

bool DInputKeyIsDown(int scanCode) {
  return scanCode >= 0 && scanCode < 256 && gDInput.down[scanCode];
}

void DInputHostKeyEvent(int scanCode, bool down) {
  // Releases are dropped too while the focus is elsewhere, which is why DInputHostFocusLost has to
  // clear the held keys itself.
  if (scanCode < 0 || scanCode > 255 || !UserHostHasFocus()) return;
  // Read before the state is overwritten, because the message flags below report the previous
  // state: a repeated down event finds true here.
  bool wasDown = gDInput.down[scanCode];
  gDInput.down[scanCode] = down;
  // Only a press marks the key, and the release does not clear the mark. A key pressed and
  // released between two reads therefore still reads as 0x80 once.
  if (down)
    ForEachDevice([&](IDirectInputDevice7A *d) {
      if (d->acquired) d->tapped[scanCode] = 1;
    });
  HWND window = GetForegroundWindow();
  int vk = DInputVirtualKey(scanCode);
  // The shared state is already updated here, so a key without a virtual key, or one pressed with
  // no foreground window, is still visible to the devices and merely queues no message.
  if (!window || !vk) return;
  // The test for 0x12 covers the release of Alt itself: its down entry has just become false, yet
  // the message must still be WM_SYSKEYUP.
  bool alt = gDInput.down[DIK_LMENU] || gDInput.down[DIK_RMENU] || vk == 0x12;
  bool ctrl = gDInput.down[DIK_LCONTROL] || gDInput.down[DIK_RCONTROL];
  // Control together with Alt gives ordinary key messages, while F10 gives system messages
  // whatever else is held.
  bool system = (alt && !ctrl) || vk == VK_F10;
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  // The low word is a repeat count of 1 and bits 16 to 23 hold the low seven bits of the scan
  // code. DIK_UP (0xC8) gives 0x00480001, then 0x01480001 with the extended bit; its release after
  // a press ends as 0xC1480001.
  auto flags = static_cast<DWORD>(1 | ((scanCode & 0x7F) << 16));
  if (scanCode & 0x80) flags |= 1u << 24; // extended key
  // Tests Alt rather than system, so F10 pressed alone is a system message with this bit clear.
  if (alt && !ctrl) flags |= 1u << 29;
  if (wasDown) flags |= 1u << 30;
  if (!down) flags |= 1u << 31;
  UserPostHostMessage(window, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(flags));
}

void DInputHostFocusLost() {
  // Key releases made in another program are not recorded, so a key held while leaving would
  // otherwise stay down after the return. No key-up messages are queued for the cleared keys.
  std::memset(gDInput.down, 0, sizeof gDInput.down);
  ForEachDevice([](IDirectInputDevice7A *d) {
    // Background devices stay acquired and keep their unread taps, so such a tap still shows in
    // their next read.
    if (d->acquired && ForegroundLevel(d)) {
      d->acquired = false;
      d->inputLost = true;
    }
  });
}

HRESULT DirectInputCreateEx(HINSTANCE, DWORD version, REFIID iid, void **object, IUnknown *outer) {
  // Cleared before any check, so each failing return leaves the caller with null instead of a
  // stale pointer.
  if (object) *object = nullptr;
  HRESULT hr;
  if (PlatformEntry("DirectInputCreateEx", &hr, "%#x", version)) return hr;
  if (!object) return DIERR_INVALIDPARAM;
  if (outer) return CLASS_E_NOAGGREGATION;
  // Versions 0x0300 to 0x0700 pass: 0x0500 is accepted, 0x0200 is too old and 0x0800 too new.
  if (version < 0x0300) return DIERR_OLDDIRECTINPUTVERSION;
  if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
  if (!IsEqualGUID(iid, IID_IDirectInput7A)) return DIERR_NOINTERFACE;
  auto *o = new IDirectInput7A{};
  o->refs = 1;
  o->nextObject = gDInput.objects;
  gDInput.objects = o;
  *object = o;
  return DI_OK;
}

ULONG IDirectInput7A::AddRef() { return ++refs; }

ULONG IDirectInput7A::Release() {
  PlatformLogCall("IDirectInput7A::Release", "%u", refs - 1);
  if (--refs > 0) return refs;
  // Every device holds a reference, so none is left at this point.
  UnlinkObject(gDInput.objects, this, &IDirectInput7A::nextObject);
  // The object must be out of the global list before it is freed, since key events and resets walk
  // that list.
  delete this;
  return 0;
}

HRESULT IDirectInput7A::CreateDeviceEx(REFGUID device, REFIID iid, void **object, IUnknown *outer) {
  if (object) *object = nullptr;
  HRESULT hr;
  if (PlatformEntry("IDirectInput7A::CreateDeviceEx", &hr, "%s",
                    IsEqualGUID(device, GUID_SysKeyboard) ? "GUID_SysKeyboard" : "(other)"))
    return hr;
  if (!object) return DIERR_INVALIDPARAM;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!IsEqualGUID(device, GUID_SysKeyboard)) return DIERR_DEVICENOTREG;
  if (!IsEqualGUID(iid, IID_IDirectInputDevice7A)) return DIERR_NOINTERFACE;
  // Value initialization leaves hasFormat and hasLevel false, so Acquire refuses the device until
  // both setters have succeeded.
  auto *d = new IDirectInputDevice7A{};
  d->refs = 1;
  d->owner = this;
  d->nextDevice = devices;
  devices = d;
  AddRef(); // a device keeps its object alive
  *object = d;
  return DI_OK;
}

ULONG IDirectInputDevice7A::AddRef() { return ++refs; }

ULONG IDirectInputDevice7A::Release() {
  PlatformLogCall("IDirectInputDevice7A::Release", "%u", refs - 1);
  if (--refs > 0) return refs;
  // The owner is copied out because the member is gone after the delete. Its release comes last:
  // the device's reference may be the final one, and unlinking above still needs the object's
  // list.
  IDirectInput7A *object = owner;
  UnlinkObject(owner->devices, this, &IDirectInputDevice7A::nextDevice);
  delete this;
  object->Release();
  return 0;
}

HRESULT IDirectInputDevice7A::SetDataFormat(const DIDATAFORMAT *format) {
  HRESULT hr;
  if (PlatformEntry("IDirectInputDevice7A::SetDataFormat", &hr, "%u objects",
                    format ? format->dwNumObjs : 0))
    return hr;
  if (acquired) return DIERR_ACQUIRED;
  // The limit of 256 bytes keeps each accepted offset inside map and, later, each read inside
  // objectKey.
  if (!format || format->dwSize != sizeof(DIDATAFORMAT) ||
      format->dwObjSize != sizeof(DIOBJECTDATAFORMAT) || format->dwDataSize == 0 ||
      format->dwDataSize > 256 || (format->dwNumObjs && !format->rgodf))
    return DIERR_INVALIDPARAM;
  // The mapping is built in locals and copied only once every object has passed, so a refused
  // format leaves the previous one in force.
  uint16_t map[256] = {};
  bool used[256] = {};
  for (DWORD i = 0; i < format->dwNumObjs; i++) {
    const DIOBJECTDATAFORMAT &o = format->rgodf[i];
    if (o.pguid && !IsEqualGUID(*o.pguid, GUID_Key)) {
      // An optional object of another kind is skipped, and its byte reads as 0 unless another
      // object maps it.
      if (o.dwType & DIDFT_OPTIONAL) continue;
      return DIERR_INVALIDPARAM;
    }
    // Being optional does not excuse a bad offset or a type without a button bit; either one
    // refuses the whole format.
    if (o.dwOfs >= format->dwDataSize || !(o.dwType & DIDFT_BUTTON)) return DIERR_INVALIDPARAM;
    DWORD key;
    // An object for any key takes the lowest key no earlier object uses. After an object naming
    // key 0, the next two such objects get 1 and 2. With all 256 taken, key ends at 256 and fails
    // the range test below.
    if ((o.dwType & DIDFT_ANYINSTANCE) == DIDFT_ANYINSTANCE) {
      key = 0;
      while (key < 256 && used[key])
        key++;
    } else {
      // A type of 0x1E0C names instance 0x1E, the A key, which is stored below as 0x1F. A named
      // key is not checked against used, so two offsets may show the same key.
      key = DIDFT_GETINSTANCE(o.dwType);
    }
    if (key > 255) {
      if (o.dwType & DIDFT_OPTIONAL) continue;
      return DIERR_INVALIDPARAM;
    }
    used[key] = true;
    // The shift by one keeps 0 free for "no key"; key 255 becomes 256, which is why the map needs
    // 16 bits. If two objects share an offset, the later one wins.
    map[o.dwOfs] = static_cast<uint16_t>(key + 1);
  }
  std::memcpy(objectKey, map, sizeof map);
  dataSize = format->dwDataSize;
  hasFormat = true;
  return DI_OK;
}

HRESULT IDirectInputDevice7A::SetCooperativeLevel(HWND windowHandle, DWORD flags) {
  HRESULT hr;
  if (PlatformEntry("IDirectInputDevice7A::SetCooperativeLevel", &hr, "%s %#x",
                    windowHandle ? "window" : "(null)", flags))
    return hr;
  if (acquired) return DIERR_ACQUIRED;
  // Comparing two booleans with != is true when exactly one is set: flags 5 (exclusive,
  // foreground) pass, while 7 names both sharing modes and fails.
  bool oneSharing = ((flags & DISCL_EXCLUSIVE) != 0) != ((flags & DISCL_NONEXCLUSIVE) != 0);
  bool oneScope = ((flags & DISCL_FOREGROUND) != 0) != ((flags & DISCL_BACKGROUND) != 0);
  if (!oneSharing || !oneScope || (flags & ~0xFu)) return DIERR_INVALIDPARAM;
  if ((flags & DISCL_FOREGROUND) && !IsWindow(windowHandle)) return DIERR_INVALIDPARAM;
  // A background device may go without a window, but a handle that is given must be valid.
  if (windowHandle && !IsWindow(windowHandle)) return DIERR_INVALIDPARAM;
  window = windowHandle;
  level = flags;
  hasLevel = true;
  return DI_OK;
}

HRESULT IDirectInputDevice7A::Acquire() {
  HRESULT hr;
  if (PlatformEntry("IDirectInputDevice7A::Acquire", &hr)) return hr;
  // Without this, a foreground device that lost its window but is still marked acquired would get
  // DI_NOEFFECT and never be told of the loss.
  CheckForeground(this);
  if (acquired) return DI_NOEFFECT;
  if (!hasFormat || !hasLevel || !owner) return DIERR_INVALIDPARAM;
  if (ForegroundLevel(this) && GetForegroundWindow() != window) return DIERR_OTHERAPPHASPRIO;
  bool taken = false;
  // Only two exclusive devices conflict; a non-exclusive one can be acquired beside an exclusive
  // one. The search covers the devices of every object, not just this owner's.
  if (level & DISCL_EXCLUSIVE)
    ForEachDevice([&](IDirectInputDevice7A *d) {
      if (d != this && d->acquired && (d->level & DISCL_EXCLUSIVE)) taken = true;
    });
  if (taken) return DIERR_OTHERAPPHASPRIO;
  acquired = true;
  inputLost = false;
  // Taps from an earlier acquisition must not show up in the first read. Keys held right now still
  // read as down through the shared state.
  std::memset(tapped, 0, sizeof tapped);
  return DI_OK;
}

HRESULT IDirectInputDevice7A::Unacquire() {
  PlatformLogCall("IDirectInputDevice7A::Unacquire");
  // Cleared even when the device is not acquired, so after an explicit Unacquire a read reports
  // DIERR_NOTACQUIRED, not DIERR_INPUTLOST.
  inputLost = false;
  if (!acquired) return DI_NOEFFECT;
  acquired = false;
  return DI_OK;
}

HRESULT IDirectInputDevice7A::GetDeviceState(DWORD size, void *data) {
  // Input arrives through the host even while no window message is pumped.
  if (gHost && gHost->pumpEvents) gHost->pumpEvents();
  // Comes after the pump because the events just handled may have changed the foreground window.
  CheckForeground(this);
  HRESULT hr;
  if (PlatformEntry("IDirectInputDevice7A::GetDeviceState", &hr, "%u", size)) return hr;
  // An exact size match bounds the write into data, and it is tested before the acquisition, so a
  // wrong size is reported even on a lost device.
  if (!data || !hasFormat || size != dataSize) return DIERR_INVALIDPARAM;
  if (!acquired) return inputLost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
  auto *out = static_cast<BYTE *>(data);
  // Read on every pass of a program's loop: no branch on a key's state (both are 0 or 1).
  for (DWORD i = 0; i < size; i++) {
    unsigned key = objectKey[i];
    // Subtracting 1 undoes the shift made in SetDataFormat. Either source being 1 gives 1 << 7 =
    // 0x80, the high bit that marks a pressed key.
    out[i] = key ? static_cast<BYTE>((gDInput.down[key - 1] | tapped[key - 1]) << 7) : 0;
  }
  // Each device consumes only its own taps, and only on a successful read; the failing returns
  // above leave them in place.
  std::memset(tapped, 0, sizeof tapped);
  return DI_OK;
}

// Frees everything regardless of reference counts, so pointers still held by a caller are dead
// afterwards. Release is avoided because it would unlink and possibly free the owner during the
// walk; each next link is read before its node is deleted.
void DInputResetState() {
  for (IDirectInput7A *o = gDInput.objects; o;) {
    IDirectInput7A *next = o->nextObject;
    for (IDirectInputDevice7A *d = o->devices; d;) {
      IDirectInputDevice7A *nextDevice = d->nextDevice;
      delete d;
      d = nextDevice;
    }
    delete o;
    o = next;
  }
  gDInput = DInputState{};
}
