// Base types of the platform layer: the integer, handle and record types that every
// platform service takes and returns, spelled as the platform spells them.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using ATOM = uint16_t;
using COLORREF = DWORD;
using SIZE_T = size_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LPVOID = void *;
using LPCVOID = const void *;
using LPSTR = char *;
using LPCSTR = const char *;
using HANDLE = void *;
using HGLOBAL = void *;

// Calling conventions of the platform's entry points and window procedures: the one
// convention of the host's compiler here.
#define WINAPI
#define CALLBACK

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Distinct opaque handle types, so that a brush is never passed where a window is meant.
#define INVITRO_DECLARE_HANDLE(name)                                                               \
  struct name##__;                                                                                 \
  using name = name##__ *
INVITRO_DECLARE_HANDLE(HWND);
INVITRO_DECLARE_HANDLE(HINSTANCE);
INVITRO_DECLARE_HANDLE(HDC);
INVITRO_DECLARE_HANDLE(HICON);
INVITRO_DECLARE_HANDLE(HMENU);
INVITRO_DECLARE_HANDLE(HBRUSH);
INVITRO_DECLARE_HANDLE(HPEN);
INVITRO_DECLARE_HANDLE(HFONT);
#undef INVITRO_DECLARE_HANDLE
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGDIOBJ = void *;

// GetProcAddress hands out entry points as this type; callers cast to the real signature.
using FARPROC = void (*)();

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct POINT {
  LONG x;
  LONG y;
};

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using REFGUID = const GUID &;
using REFIID = const GUID &;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; i++)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The outer object of COM aggregation; no object of this layer supports aggregation.
struct IUnknown;

#include "platform/result_codes.h"
INVITRO_COM_RESULTS(INVITRO_RESULT_CONSTANT)

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

inline LPCSTR MAKEINTRESOURCEA(WORD id) {
  return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id));
}
#define MAKEINTRESOURCE MAKEINTRESOURCEA
inline WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
