// DirectInput 7 of the platform layer ("DINPUT.DLL"): the system keyboard device.
#pragma once

#include "platform/win32.h"

struct IDirectInput7A;
struct IDirectInputDevice7A;

constexpr DWORD DIRECTINPUT_VERSION = 0x0700;

INVITRO_DINPUT_RESULTS(INVITRO_RESULT_CONSTANT) // platform/result_codes.h

// Cooperative levels.
constexpr DWORD DISCL_EXCLUSIVE = 0x00000001;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x00000002;
constexpr DWORD DISCL_FOREGROUND = 0x00000004;
constexpr DWORD DISCL_BACKGROUND = 0x00000008;

// Data formats.
constexpr DWORD DIDF_ABSAXIS = 0x00000001;
constexpr DWORD DIDF_RELAXIS = 0x00000002;
constexpr DWORD DIDFT_PSHBUTTON = 0x00000004;
constexpr DWORD DIDFT_TGLBUTTON = 0x00000008;
constexpr DWORD DIDFT_BUTTON = DIDFT_PSHBUTTON | DIDFT_TGLBUTTON;
constexpr DWORD DIDFT_ANYINSTANCE = 0x00FFFF00;
constexpr DWORD DIDFT_OPTIONAL = 0x80000000;
constexpr DWORD DIDFT_MAKEINSTANCE(DWORD n) { return (n & 0xFFFF) << 8; }
constexpr DWORD DIDFT_GETINSTANCE(DWORD type) { return (type >> 8) & 0xFFFF; }

struct DIOBJECTDATAFORMAT {
  const GUID *pguid; // GUID_Key, or null for any kind of object
  DWORD dwOfs;
  DWORD dwType;
  DWORD dwFlags;
};

struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  DWORD dwDataSize;
  DWORD dwNumObjs;
  DIOBJECTDATAFORMAT *rgodf;
};
// Callers put sizeof the two records in dwSize and dwObjSize, whose sizes are the
// platform's for the pointer width built for; SetDataFormat refuses other sizes.
static_assert(sizeof(DIDATAFORMAT) == (sizeof(void *) == 8 ? 32 : 24));
static_assert(sizeof(DIOBJECTDATAFORMAT) == (sizeof(void *) == 8 ? 24 : 16));

extern const GUID GUID_SysKeyboard;
extern const GUID GUID_Key;
extern const IID IID_IDirectInput7A;
extern const IID IID_IDirectInputDevice7A;

// DirectInput keyboard scan codes (byte k of the keyboard state belongs to code k).
enum : BYTE {
  DIK_ESCAPE = 0x01,
  DIK_1 = 0x02,
  DIK_2 = 0x03,
  DIK_3 = 0x04,
  DIK_4 = 0x05,
  DIK_5 = 0x06,
  DIK_6 = 0x07,
  DIK_7 = 0x08,
  DIK_8 = 0x09,
  DIK_9 = 0x0A,
  DIK_0 = 0x0B,
  DIK_MINUS = 0x0C,
  DIK_EQUALS = 0x0D,
  DIK_BACK = 0x0E,
  DIK_TAB = 0x0F,
  DIK_Q = 0x10,
  DIK_W = 0x11,
  DIK_E = 0x12,
  DIK_R = 0x13,
  DIK_T = 0x14,
  DIK_Y = 0x15,
  DIK_U = 0x16,
  DIK_I = 0x17,
  DIK_O = 0x18,
  DIK_P = 0x19,
  DIK_LBRACKET = 0x1A,
  DIK_RBRACKET = 0x1B,
  DIK_RETURN = 0x1C,
  DIK_LCONTROL = 0x1D,
  DIK_A = 0x1E,
  DIK_S = 0x1F,
  DIK_D = 0x20,
  DIK_F = 0x21,
  DIK_G = 0x22,
  DIK_H = 0x23,
  DIK_J = 0x24,
  DIK_K = 0x25,
  DIK_L = 0x26,
  DIK_SEMICOLON = 0x27,
  DIK_APOSTROPHE = 0x28,
  DIK_GRAVE = 0x29,
  DIK_LSHIFT = 0x2A,
  DIK_BACKSLASH = 0x2B,
  DIK_Z = 0x2C,
  DIK_X = 0x2D,
  DIK_C = 0x2E,
  DIK_V = 0x2F,
  DIK_B = 0x30,
  DIK_N = 0x31,
  DIK_M = 0x32,
  DIK_COMMA = 0x33,
  DIK_PERIOD = 0x34,
  DIK_SLASH = 0x35,
  DIK_RSHIFT = 0x36,
  DIK_MULTIPLY = 0x37,
  DIK_LMENU = 0x38,
  DIK_SPACE = 0x39,
  DIK_CAPITAL = 0x3A,
  DIK_F1 = 0x3B,
  DIK_F2 = 0x3C,
  DIK_F3 = 0x3D,
  DIK_F4 = 0x3E,
  DIK_F5 = 0x3F,
  DIK_F6 = 0x40,
  DIK_F7 = 0x41,
  DIK_F8 = 0x42,
  DIK_F9 = 0x43,
  DIK_F10 = 0x44,
  DIK_NUMLOCK = 0x45,
  DIK_SCROLL = 0x46,
  DIK_NUMPAD7 = 0x47,
  DIK_NUMPAD8 = 0x48,
  DIK_NUMPAD9 = 0x49,
  DIK_SUBTRACT = 0x4A,
  DIK_NUMPAD4 = 0x4B,
  DIK_NUMPAD5 = 0x4C,
  DIK_NUMPAD6 = 0x4D,
  DIK_ADD = 0x4E,
  DIK_NUMPAD1 = 0x4F,
  DIK_NUMPAD2 = 0x50,
  DIK_NUMPAD3 = 0x51,
  DIK_NUMPAD0 = 0x52,
  DIK_DECIMAL = 0x53,
  DIK_OEM_102 = 0x56,
  DIK_F11 = 0x57,
  DIK_F12 = 0x58,
  DIK_NUMPADENTER = 0x9C,
  DIK_RCONTROL = 0x9D,
  DIK_DIVIDE = 0xB5,
  DIK_SYSRQ = 0xB7,
  DIK_RMENU = 0xB8,
  DIK_PAUSE = 0xC5,
  DIK_HOME = 0xC7,
  DIK_UP = 0xC8,
  DIK_PRIOR = 0xC9,
  DIK_LEFT = 0xCB,
  DIK_RIGHT = 0xCD,
  DIK_END = 0xCF,
  DIK_DOWN = 0xD0,
  DIK_NEXT = 0xD1,
  DIK_INSERT = 0xD2,
  DIK_DELETE = 0xD3,
  DIK_LWIN = 0xDB,
  DIK_RWIN = 0xDC,
  DIK_APPS = 0xDD,
};

// Creates the DirectInput object. Exported by "DINPUT.DLL" as "DirectInputCreateEx".
// DIERR_OLDDIRECTINPUTVERSION / DIERR_BETADIRECTINPUTVERSION for a version other than
// 0x0700 or older ones, DIERR_NOINTERFACE for another interface, *object null on failure.
HRESULT DirectInputCreateEx(HINSTANCE instance, DWORD version, REFIID iid, void **object,
                            IUnknown *outer);

struct IDirectInputDevice7A {
  ULONG AddRef();
  ULONG Release();
  // DIERR_INVALIDPARAM for a format whose sizes or objects are wrong, DIERR_ACQUIRED while
  // acquired.
  HRESULT SetDataFormat(const DIDATAFORMAT *format);
  // DIERR_INVALIDPARAM unless exactly one of exclusive/non-exclusive and one of
  // foreground/background is given, or for a foreground level without a window;
  // DIERR_ACQUIRED while acquired.
  HRESULT SetCooperativeLevel(HWND window, DWORD flags);
  // DI_NOEFFECT when already acquired; DIERR_INVALIDPARAM without a data format or
  // cooperative level; DIERR_OTHERAPPHASPRIO while a foreground device's window is not
  // in the foreground.
  HRESULT Acquire();
  // DI_NOEFFECT when not acquired.
  HRESULT Unacquire();
  // Writes the keyboard state in the device's data format. Every key pressed since the
  // last read reads as down, even if it was released again. DIERR_NOTACQUIRED when not
  // acquired, DIERR_INPUTLOST when the acquisition was lost to another program,
  // DIERR_INVALIDPARAM when size is not the format's data size.
  HRESULT GetDeviceState(DWORD size, void *data);

  // Layer-internal state.
  ULONG refs;
  IDirectInput7A *owner;
  bool hasFormat;
  DWORD dataSize;
  uint16_t objectKey[256]; // for each byte of the state: scan code + 1, or 0 for none
  bool hasLevel;
  HWND window;
  DWORD level;
  bool acquired;
  bool inputLost;
  BYTE tapped[256]; // keys pressed since the last read
  IDirectInputDevice7A *nextDevice;
};

struct IDirectInput7A {
  ULONG AddRef();
  ULONG Release();
  // DIERR_DEVICENOTREG for a device other than GUID_SysKeyboard, DIERR_NOINTERFACE for
  // another interface; *device null on failure.
  HRESULT CreateDeviceEx(REFGUID device, REFIID iid, void **object, IUnknown *outer);

  // Layer-internal state.
  ULONG refs;
  IDirectInputDevice7A *devices;
  IDirectInput7A *nextObject;
};

// ---- Layer-internal ------------------------------------------------------------------
// Releases every DirectInput object and clears the keyboard state (between runs).
void DInputResetState();
// A key of the keyboard went down or up (scan code 0–255). Updates the state the devices
// read and queues WM_KEYDOWN/WM_KEYUP (or the WM_SYS… forms while Alt is held) for the
// window the user types into. Ignored while the user is in another program.
void DInputHostKeyEvent(int scanCode, bool down);
// The user left this program: every key reads as up and every foreground device loses
// its acquisition.
void DInputHostFocusLost();
// The virtual key of a scan code, 0 for none.
int DInputVirtualKey(int scanCode);
// Whether a key is down now.
bool DInputKeyIsDown(int scanCode);
