// The conformance program: every platform operation the runtime uses, called with the
// arguments the runtime passes and in the failing cases it handles (lost surfaces, bad
// rectangles, restores, two-region sound locks, keyboard reads, device contexts of lost
// surfaces, fonts by face and weight). It prints one line per fact, "key: value", with
// results by name and pixels as hashes of blocks and a few raw values. Built for the
// stand-in (run on its headless host) and for Windows (run on the real platform); the
// test suite compares the two outputs line by line.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "system/ddraw.h"
#include "system/dinput.h"
#include "system/dsound.h"
#include "system/gdi.h"
#include "system/kernel.h"
#include "system/user.h"
#ifndef _WIN32
#include "platform/host/headless/headless.h"
#endif

namespace {

// ---- Output ----------------------------------------------------------------------------

void Line(const char *key, const char *format, ...) {
  // The key is printed through %s, so a percent sign in it comes out as it stands; only format is
  // interpreted. Values that differ from run to run, such as addresses, must be reduced to a
  // stable word before they get here, or the line comparison fails.
  std::printf("%s: ", key);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
}

const char *YesNo(bool v) { return v ? "yes" : "no"; }

// Result codes by the names the platform documents; the values are the platform's.
struct ResultName {
  uint32_t value;
  const char *name;
};
// Result takes the first entry whose value matches. Codes that several libraries share stand once,
// with the names joined by a slash. The DirectDraw and DirectSound codes are written as a base
// plus the decimal code: 0x88760000 + 450 is 0x887601C2.
constexpr ResultName kResultNames[] = {
    {0x00000000, "OK"},
    {0x00000001, "S_FALSE/DI_NOEFFECT"},
    {0x80004001, "E_NOTIMPL/DDERR_UNSUPPORTED"},
    {0x80004002, "E_NOINTERFACE"},
    {0x80004005, "E_FAIL/GENERIC"},
    {0x80040110, "CLASS_E_NOAGGREGATION"},
    {0x80040154, "DIERR_DEVICENOTREG"},
    {0x80070005, "DIERR_OTHERAPPHASPRIO"},
    {0x8007000C, "DIERR_NOTACQUIRED"},
    {0x8007000E, "E_OUTOFMEMORY"},
    {0x80070015, "DIERR_NOTINITIALIZED"},
    {0x8007001E, "DIERR_INPUTLOST"},
    {0x80070057, "E_INVALIDARG/INVALIDPARAM(S)"},
    {0x800700AA, "DIERR_ACQUIRED"},
    {0x8007047E, "DIERR_OLDDIRECTINPUTVERSION"},
    {0x80070481, "DIERR_BETADIRECTINPUTVERSION"},
    {0x88760000 + 100, "DDERR_INVALIDCAPS"},
    {0x88760000 + 120, "DDERR_INVALIDMODE"},
    {0x88760000 + 130, "DDERR_INVALIDOBJECT"},
    {0x88760000 + 145, "DDERR_INVALIDPIXELFORMAT"},
    {0x88760000 + 150, "DDERR_INVALIDRECT"},
    {0x88760000 + 215, "DDERR_NOCOLORKEY"},
    {0x88760000 + 225, "DDERR_NOEXCLUSIVEMODE"},
    {0x88760000 + 230, "DDERR_NOFLIPHW"},
    {0x88760000 + 255, "DDERR_NOTFOUND"},
    {0x88760000 + 430, "DDERR_SURFACEBUSY"},
    {0x88760000 + 450, "DDERR_SURFACELOST"},
    {0x88760000 + 540, "DDERR_WASSTILLDRAWING"},
    {0x88760000 + 572, "DDERR_NOPALETTEATTACHED"},
    {0x88760000 + 582, "DDERR_NOTFLIPPABLE"},
    {0x88760000 + 584, "DDERR_NOTLOCKED"},
    {0x88760000 + 585, "DDERR_CANTCREATEDC"},
    {0x88760000 + 586, "DDERR_NODC"},
    {0x88760000 + 587, "DDERR_WRONGMODE"},
    {0x88760000 + 589, "DDERR_NOTPALETTIZED"},
    {0x88760000 + 590, "DDERR_UNSUPPORTEDMODE"},
    {0x88760000 + 620, "DDERR_DCALREADYCREATED"},
    {0x88780000 + 10, "DSERR_ALLOCATED"},
    {0x88780000 + 30, "DSERR_CONTROLUNAVAIL"},
    {0x88780000 + 50, "DSERR_INVALIDCALL"},
    {0x88780000 + 70, "DSERR_PRIOLEVELNEEDED"},
    {0x88780000 + 100, "DSERR_BADFORMAT"},
    {0x88780000 + 120, "DSERR_NODRIVER"},
    {0x88780000 + 150, "DSERR_BUFFERLOST"},
};

// Looks the code up in kResultNames and falls back to its hexadecimal value. A listed name is a
// constant string, but the fallback lives in one static buffer and lasts only until the next
// unlisted code; a caller that holds several results should copy them, as RearmKeyboard does.
const char *Result(HRESULT hr) {
  static char text[16];
  auto value = static_cast<uint32_t>(hr);
  for (const ResultName &r : kResultNames)
    if (r.value == value) return r.name;
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// Reduces a pointer or handle to whether it is null, because its numeric value would differ
// between two runs.
const char *Handle(const void *h) { return h ? "handle" : "null"; }

// ---- Pixels ------------------------------------------------------------------------------

// FNV-1a over the colour bytes of 32-bit pixels (the top byte carries no colour).
uint32_t HashPixels(const uint8_t *base, LONG pitch, int x0, int y0, int x1, int y1) {
  // The hash starts from the 32-bit FNV offset basis and wraps modulo 2^32. x1 and y1 are
  // exclusive, and an empty rectangle returns the basis itself. Pixel order counts, so two
  // surfaces hash alike only when scanned over rectangles of the same shape.
  uint32_t h = 2166136261u;
  for (int y = y0; y < y1; y++) {
    // Rows are found through the pitch, which may be larger than 4 × width; the padding after a
    // row is never hashed.
    const uint8_t *row = base + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = x0; x < x1; x++)
      for (int c = 0; c < 3; c++)
        h = (h ^ row[4 * x + c]) * 16777619u;
  }
  return h;
}

// Copies the four bytes instead of casting the pointer, which avoids alignment and aliasing
// trouble, and drops the top byte, so the result can be compared with a plain 0xRRGGBB value on a
// surface with those masks.
uint32_t PixelAt(const uint8_t *base, LONG pitch, int x, int y) {
  uint32_t v;
  std::memcpy(&v, base + static_cast<ptrdiff_t>(y) * pitch + 4 * x, 4);
  return v & 0xFFFFFF;
}

// A surface locked for reading; ok is false when the lock failed.
struct Locked {
  // The surface pointer is borrowed, without a reference of its own. The address that bits()
  // returns is valid only between LockSurface and Unlock.
  IDirectDrawSurface7 *surface;
  DDSURFACEDESC2 desc;
  HRESULT hr;
  bool ok;
  const uint8_t *bits() const { return static_cast<const uint8_t *>(desc.lpSurface); }
};

Locked LockSurface(IDirectDrawSurface7 *surface) {
  Locked l{};
  l.surface = surface;
  // Lock checks dwSize before it fills the description, so it has to be set first. The result code
  // is kept beside ok so that callers can print why a lock failed.
  l.desc.dwSize = sizeof l.desc;
  l.hr = surface->Lock(nullptr, &l.desc, DDLOCK_WAIT, nullptr);
  l.ok = l.hr == DD_OK && l.desc.lpSurface;
  return l;
}

void Unlock(Locked &l) {
  // Does nothing after a failed lock, and clearing ok makes a second call harmless, so callers can
  // unlock without testing first.
  if (l.ok) l.surface->Unlock(nullptr);
  l.ok = false;
}

// Hashes of horizontal bands of a surface, and raw pixels at a few points.
void PrintPixels(const char *name, IDirectDrawSurface7 *surface, int width, int height, int bands,
                 const int (*points)[2], int pointCount) {
  char key[96];
  Locked l = LockSurface(surface);
  if (!l.ok) {
    std::snprintf(key, sizeof key, "pixels.%s", name);
    Line(key, "lock %s", Result(l.hr));
    return;
  }
  // Integer division: 480 rows in 8 bands give 60 rows each, printed as rows0-59 up to
  // rows420-479. If the height were not a multiple of bands, the rows left over at the bottom
  // would not be hashed.
  int band = height / bands;
  for (int b = 0; b < bands; b++) {
    std::snprintf(key, sizeof key, "pixels.%s.rows%d-%d", name, b * band, (b + 1) * band - 1);
    Line(key, "%08x", HashPixels(l.bits(), l.desc.lPitch, 0, b * band, width, (b + 1) * band));
  }
  for (int i = 0; i < pointCount; i++) {
    std::snprintf(key, sizeof key, "pixels.%s.at(%d,%d)", name, points[i][0], points[i][1]);
    Line(key, "%06x", PixelAt(l.bits(), l.desc.lPitch, points[i][0], points[i][1]));
  }
  Unlock(l);
}

// ---- The application window ----------------------------------------------------------------

struct WindowLog {
  // Counts activation messages. A check zeroes the log, makes one call and reads the counters
  // before pumping, which tells whether the message was delivered during the call or arrived
  // later. The log is global because the window procedure writes it.
  int activations;   // WM_ACTIVATE with an active state
  int deactivations; // WM_ACTIVATE with WA_INACTIVE
};
WindowLog gWindowLog;

LRESULT CALLBACK ConformanceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_ACTIVATE:
    // The low word of wParam holds the activation state and the high word tells whether the window
    // is minimised, so only the low word is compared. Activation by mouse click and by other means
    // both count as active.
    if (LOWORD(wParam) != WA_INACTIVE)
      gWindowLog.activations++;
    else
      gWindowLog.deactivations++;
    return 0;
  // A nonzero answer says the background is already erased. The default handling would paint the
  // class's black brush over the window, and with it over the pixels the checks draw.
  case WM_ERASEBKGND:
    return 1;
  default:
    return DefWindowProcA(window, message, wParam, lParam);
  }
}

void PumpEvents() {
  MSG msg;
  // The null window takes messages for every window of this thread. PeekMessageA does not wait, so
  // the loop ends as soon as the queue is empty.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Pumps events until the window is (or is no longer) in the foreground, for up to 5 s of
// the clock: activation may come from the window system after the call that caused it.
bool WaitForForeground(HWND window, bool wanted) {
  // The elapsed time is an unsigned difference, so it stays right when the tick counter wraps:
  // from 0xFFFFFFF0 to 0x10 it is 32 ms. The condition is tested at least once, whatever the clock
  // says.
  DWORD start = GetTickCount();
  do {
    PumpEvents();
    // Comparing the two truth values serves both directions: with wanted false, this returns true
    // once some other window, or none, is in the foreground.
    if ((GetForegroundWindow() == window) == wanted) return true;
  } while (GetTickCount() - start < 5000);
  return false;
}

// ---- Kernel ----------------------------------------------------------------------------

void CheckKernel() {
  // A maximum size of 0 makes the heap growable, so the 100,000-byte block below can succeed
  // although the initial size is 4,000 bytes.
  HANDLE heap = HeapCreate(0, 4000, 0);
  Line("kernel.HeapCreate(0,4000,0)", "%s", Handle(heap));
  auto *zeroed = static_cast<uint8_t *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100000));
  // Starts false when the allocation failed, so a null block reports zeroed=no, and the loop guard
  // keeps it from being read.
  bool allZero = zeroed != nullptr;
  for (int i = 0; zeroed && i < 100000; i++)
    allZero = allZero && zeroed[i] == 0;
  Line("kernel.HeapAlloc(HEAP_ZERO_MEMORY,100000)", "%s zeroed=%s", Handle(zeroed), YesNo(allZero));
  auto *block = static_cast<uint8_t *>(HeapAlloc(heap, 0, 16));
  // The string is 15 characters plus its terminator, exactly the 16 bytes of the block; the
  // comparison after growing covers the terminator too.
  if (block) std::memcpy(block, "fifteen letters", 16);
  auto *grown = static_cast<uint8_t *>(HeapReAlloc(heap, 0, block, 64000));
  Line("kernel.HeapReAlloc(16->64000)", "%s kept=%s", Handle(grown),
       YesNo(grown && std::memcmp(grown, "fifteen letters", 16) == 0));
  // A failed HeapReAlloc leaves the old block allocated, so whichever of the two pointers is the
  // live one is freed.
  Line("kernel.HeapFree", "%d", HeapFree(heap, 0, grown ? grown : block) ? 1 : 0);
  Line("kernel.HeapDestroy", "%d", HeapDestroy(heap) ? 1 : 0);

  // 921,600 bytes are 640 × 480 pixels of 3 bytes, a full-screen picture in the temporary buffer
  // that sprite loading allocates this way.
  HGLOBAL global = GlobalAlloc(GMEM_FIXED, 921600);
  Line("kernel.GlobalAlloc(GMEM_FIXED,921600)", "%s", Handle(global));
  // GlobalFree returns null on success and the handle on failure, so "null" is the good result on
  // this line.
  Line("kernel.GlobalFree", "%s", Handle(GlobalFree(global)));

  DWORD start = GetTickCount();
  DWORD now = start;
  // Spins until the tick count changes. The iteration limit ends the loop if the clock stands
  // still, which then prints advances=no instead of hanging.
  for (long i = 0; i < 2000000000L && now == start; i++)
    now = GetTickCount();
  Line("kernel.GetTickCount", "advances=%s", YesNo(now != start));
  start = GetTickCount();
  Sleep(50);
  // The bound is well below the 50 ms asked for, because the tick count moves in steps of several
  // milliseconds and may make the sleep look shorter than it was.
  Line("kernel.Sleep(50)", "the clock moved on by at least 30 ms: %s",
       YesNo(GetTickCount() - start >= 30));

  // These rows cover rounding, signs and failure. MulDiv rounds to the nearest integer, so 24 × 96
  // / 72 gives 32 and 2 × 3 / 4 = 1.5 gives 2. It answers −1 for a divisor of 0 and for a result
  // beyond 32 bits, such as 0x7FFFFFFF × 2. The last row is a font height computed with a density
  // of 0, as when the display cannot be read.
  const int mulDiv[][3] = {{24, 96, 72}, {24, 120, 72},      {1, 1, 2},   {-1, 1, 2}, {3, 1, 2},
                           {-3, 1, 2},   {-5, 1, -2},        {5, 1, 0},   {0, 5, 0},  {7, 0, 3},
                           {2, 3, 4},    {0x7FFFFFFF, 2, 1}, {-7, -7, 7}, {24, 0, 72}};
  for (const auto &m : mulDiv) {
    char key[64];
    std::snprintf(key, sizeof key, "kernel.MulDiv(%d,%d,%d)", m[0], m[1], m[2]);
    Line(key, "%d", MulDiv(m[0], m[1], m[2]));
  }

  Line("kernel.GetModuleHandleA(null)", "%s", Handle(GetModuleHandleA(nullptr)));
  Line("kernel.GetCommandLineA", "%s", Handle(GetCommandLineA()));

  // The libraries and the entry points that the later checks look up by name at run time; no
  // import of the program has to resolve them.
  const char *modules[][2] = {{"DDRAW.DLL", "DirectDrawCreateEx"},
                              {"DSOUND.DLL", "DirectSoundCreate"},
                              {"DINPUT.DLL", "DirectInputCreateEx"}};
  for (const auto &m : modules) {
    char key[96];
    HMODULE module = LoadLibraryA(m[0]);
    std::snprintf(key, sizeof key, "kernel.LoadLibraryA(%s)", m[0]);
    Line(key, "%s", Handle(module));
    std::snprintf(key, sizeof key, "kernel.GetProcAddress(%s,%s)", m[0], m[1]);
    Line(key, "%s", Handle(reinterpret_cast<const void *>(GetProcAddress(module, m[1]))));
    // The last error is cleared so that the number printed below belongs to the failed lookup and
    // not to an earlier call.
    SetLastError(0);
    std::snprintf(key, sizeof key, "kernel.GetProcAddress(%s,NoSuchEntry)", m[0]);
    // The lookup is a statement of its own because the order in which arguments are evaluated is
    // unspecified: inside the Line call, GetLastError could run before it.
    FARPROC missing = GetProcAddress(module, "NoSuchEntry");
    Line(key, "%s error=%lu", Handle(reinterpret_cast<const void *>(missing)),
         static_cast<unsigned long>(GetLastError()));
    std::snprintf(key, sizeof key, "kernel.FreeLibrary(%s)", m[0]);
    // Balances the LoadLibraryA above. Libraries are counted, so the later checks load their
    // library again for themselves.
    Line(key, "%d", FreeLibrary(module) ? 1 : 0);
  }
  SetLastError(0);
  HMODULE missing = LoadLibraryA("NOSUCHLIBRARY.DLL");
  Line("kernel.LoadLibraryA(NOSUCHLIBRARY.DLL)", "%s error=%lu", Handle(missing),
       static_cast<unsigned long>(GetLastError()));
}

// ---- Window ------------------------------------------------------------------------------

constexpr char kClassName[] = "MultimediaBase Class";
constexpr char kTitle[] = "Zorvanta 5000 Invitro";

// Registers the class, creates the hidden window and checks its title and position. Returns the
// window, or null when creation failed; RunConformance tests for that before it opens the screen.
HWND CheckWindowCreation() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = ConformanceWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCE(1));
  Line("user.LoadIconA(instance,1)", "%s", Handle(windowClass.hIcon));
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  Line("gdi.GetStockObject(BLACK_BRUSH)", "%s", Handle(windowClass.hbrBackground));
  windowClass.lpszClassName = kClassName;
  Line("user.RegisterClassExA", "%s", RegisterClassExA(&windowClass) ? "atom" : "0");
  SetLastError(0);
  // The second registration of the same class name is meant to fail, and its error number is the
  // fact being recorded. The window below uses the class from the first one.
  ATOM again = RegisterClassExA(&windowClass);
  Line("user.RegisterClassExA(again)", "%s error=%lu", again ? "atom" : "0",
       static_cast<unsigned long>(GetLastError()));
  // WS_POPUP without WS_VISIBLE gives a frameless window that stays hidden. OpenScreen shows it,
  // after the display mode is set and the flip chain exists.
  HWND window =
      CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
  Line("user.CreateWindowExA(WS_POPUP,0,0,1,1)", "%s visible=%d", Handle(window),
       window && IsWindowVisible(window) ? 1 : 0);
  Line("user.SetWindowTextA", "%d", SetWindowTextA(window, kTitle) ? 1 : 0);
  char title[64] = {};
  // Returns the number of characters without the terminator; the buffer is zeroed beforehand so
  // that a failure prints an empty title.
  int length = GetWindowTextA(window, title, sizeof title);
  Line("user.GetWindowTextA", "%d \"%s\"", length, title);
  Line("user.MoveWindow(0,0,640,480,TRUE)", "%d", MoveWindow(window, 0, 0, 640, 480, TRUE) ? 1 : 0);
  RECT r{};
  GetWindowRect(window, &r);
  // Right and bottom are exclusive, and MoveWindow sets the outer size, so the expected rectangle
  // is 0,0,640,480.
  Line("user.GetWindowRect(after MoveWindow)", "%ld,%ld,%ld,%ld", static_cast<long>(r.left),
       static_cast<long>(r.top), static_cast<long>(r.right), static_cast<long>(r.bottom));
  // ShowCursor returns the new value of a display counter rather than a success flag. CloseScreen
  // calls it with TRUE, which brings the counter back to where it was.
  Line("user.ShowCursor(FALSE)", "%d", ShowCursor(FALSE));
  return window;
}

// ---- DirectDraw ----------------------------------------------------------------------------

using DirectDrawCreateExEntry = decltype(&DirectDrawCreateEx);

// The DirectDraw objects of the open screen, each holding one reference that CloseScreen gives
// back. OpenScreen fills the record, and the drawing checks use it only after that succeeded.
struct Screen {
  IDirectDraw7 *dd;
  IDirectDrawSurface7 *primary;
  IDirectDrawSurface7 *back;
  HWND window;
};

constexpr DWORD kFullScreenLevel = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;
// The capability bits that PrintDesc shows. A driver may report others besides these, and masking
// them out keeps such differences from changing the printed line.
constexpr DWORD kReportedCaps = DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP |
                                DDSCAPS_FRONTBUFFER | DDSCAPS_OFFSCREENPLAIN |
                                DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY | DDSCAPS_3DDEVICE |
                                DDSCAPS_VIDEOMEMORY;

void PrintDesc(const char *key, IDirectDrawSurface7 *surface) {
  // The description is zeroed first, so a failing call prints zeros next to its result name. The
  // pitch is only compared with the smallest possible value, since a driver is free to choose a
  // larger one.
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  HRESULT hr = surface->GetSurfaceDesc(&desc);
  const DDPIXELFORMAT &f = desc.ddpfPixelFormat;
  Line(key, "%s %lux%lu caps=%#lx bits=%lu masks=%06lx,%06lx,%06lx rgb=%d pitch>=w*4:%s",
       Result(hr), static_cast<unsigned long>(desc.dwWidth),
       static_cast<unsigned long>(desc.dwHeight),
       static_cast<unsigned long>(desc.ddsCaps.dwCaps & kReportedCaps),
       static_cast<unsigned long>(f.dwRGBBitCount), static_cast<unsigned long>(f.dwRBitMask),
       static_cast<unsigned long>(f.dwGBitMask), static_cast<unsigned long>(f.dwBBitMask),
       (f.dwFlags & DDPF_RGB) ? 1 : 0, YesNo(desc.lPitch >= static_cast<LONG>(desc.dwWidth) * 4));
}

// Makes the primary surface with one back buffer and fetches that back buffer. The two pointers
// are stored in the screen record and the caller owns a reference to each. False when either step
// fails; when tells apart the printed keys.
bool CreateFlipChain(Screen &s, const char *when) {
  char key[96];
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  desc.dwBackBufferCount = 1;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
  std::snprintf(key, sizeof key, "ddraw.CreateSurface(primary flip chain, %s)", when);
  HRESULT hr = s.dd->CreateSurface(&desc, &s.primary, nullptr);
  Line(key, "%s", Result(hr));
  if (hr != DD_OK) return false;
  // The capabilities act as a filter that picks the back buffer among the attached surfaces.
  // GetAttachedSurface adds a reference, which is why CloseScreen releases the back buffer
  // separately from the primary.
  DDSCAPS2 caps{};
  caps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_3DDEVICE;
  hr = s.primary->GetAttachedSurface(&caps, &s.back);
  std::snprintf(key, sizeof key, "ddraw.GetAttachedSurface(BACKBUFFER|3DDEVICE, %s)", when);
  Line(key, "%s", Result(hr));
  return hr == DD_OK;
}

// Paints a surface black through its device context with the default pen, as the screen
// is cleared when it opens.
void ClearThroughDC(const char *name, IDirectDrawSurface7 *surface) {
  char key[96];
  HDC dc = nullptr;
  HRESULT hr = surface->GetDC(&dc);
  std::snprintf(key, sizeof key, "ddraw.GetDC(%s)", name);
  Line(key, "%s", Result(hr));
  if (hr != DD_OK) return;
  // SelectObject returns the object it replaces. A new device context holds the stock white brush,
  // and comparing the previous object with it shows that this context arrives with its default
  // state.
  HGDIOBJ previous = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  std::snprintf(key, sizeof key, "gdi.SelectObject(%s dc, BLACK_BRUSH)", name);
  Line(key, "previous is WHITE_BRUSH: %s", YesNo(previous == GetStockObject(WHITE_BRUSH)));
  std::snprintf(key, sizeof key, "gdi.Rectangle(%s dc, 0,0,640,480)", name);
  // Rectangle fills with the brush and outlines with the pen, here both black. Its right and
  // bottom edges are exclusive, so 640, 480 reaches pixel 639, 479.
  Line(key, "%d", Rectangle(dc, 0, 0, 640, 480) ? 1 : 0);
  // Asks for a second device context while the first is still out. The answer is only printed, and
  // the single ReleaseDC below is for the first.
  HDC second = nullptr;
  std::snprintf(key, sizeof key, "ddraw.GetDC(%s, while lent)", name);
  Line(key, "%s", Result(surface->GetDC(&second)));
  std::snprintf(key, sizeof key, "ddraw.ReleaseDC(%s)", name);
  Line(key, "%s", Result(surface->ReleaseDC(dc)));
}

// Takes the screen from nothing to a shown, cleared flip chain, in the order level, mode,
// surfaces, window. Calls with wrong arguments are mixed in, and each is followed by a valid call
// or a clean-up so that the state stays known. False when DirectDraw or the flip chain could not
// be had.
bool OpenScreen(Screen &s, HWND window) {
  s.window = window;
  // Not freed here, because the code of the DirectDraw object lives in this library and is used
  // until CloseScreen.
  HMODULE module = LoadLibraryA("DDRAW.DLL");
  auto create = reinterpret_cast<DirectDrawCreateExEntry>(
      reinterpret_cast<void *>(GetProcAddress(module, "DirectDrawCreateEx")));
  if (!create) return false;
  HRESULT hr = create(nullptr, reinterpret_cast<void **>(&s.dd), IID_IDirectDraw7, nullptr);
  Line("ddraw.DirectDrawCreateEx(null,IID_IDirectDraw7)", "%s %s", Result(hr), Handle(s.dd));
  if (!s.dd) return false;
  Line("ddraw.SetDisplayMode(before exclusive level)", "%s",
       Result(s.dd->SetDisplayMode(640, 480, 32, 0, 0)));
  // Zeroed just before the call, so activations counted afterwards can only have come from inside
  // it.
  gWindowLog = WindowLog{};
  hr = s.dd->SetCooperativeLevel(window, kFullScreenLevel);
  Line("ddraw.SetCooperativeLevel(window,EXCLUSIVE|FULLSCREEN)", "%s activated during the call=%s",
       Result(hr), YesNo(gWindowLog.activations > 0));
  Line("ddraw.SetDisplayMode(1024,768,32) on a 640x480 display", "%s",
       Result(s.dd->SetDisplayMode(1024, 768, 32, 0, 0)));
  gWindowLog = WindowLog{};
  hr = s.dd->SetDisplayMode(640, 480, 32, 0, 0);
  Line("ddraw.SetDisplayMode(640,480,32,0,0)", "%s activated during the call=%s", Result(hr),
       YesNo(gWindowLog.activations > 0));
  DDSURFACEDESC2 mode{};
  mode.dwSize = sizeof mode;
  hr = s.dd->GetDisplayMode(&mode);
  Line("ddraw.GetDisplayMode", "%s %lux%lu bits=%lu refresh=%lu", Result(hr),
       static_cast<unsigned long>(mode.dwWidth), static_cast<unsigned long>(mode.dwHeight),
       static_cast<unsigned long>(mode.ddpfPixelFormat.dwRGBBitCount),
       static_cast<unsigned long>(mode.dwRefreshRate));

  DDSURFACEDESC2 shortDesc{};
  // Four bytes short on purpose: DirectDraw recognises a structure by its dwSize, and this records
  // its answer to a size it does not know.
  shortDesc.dwSize = sizeof shortDesc - 4;
  shortDesc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  shortDesc.dwBackBufferCount = 1;
  shortDesc.ddsCaps.dwCaps =
      DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
  IDirectDrawSurface7 *refused = nullptr;
  hr = s.dd->CreateSurface(&shortDesc, &refused, nullptr);
  Line("ddraw.CreateSurface(dwSize 4 bytes short)", "%s %s", Result(hr), Handle(refused));
  // If the surface was made after all, it has to go before CreateFlipChain, as there can be only
  // one primary surface at a time.
  if (refused) refused->Release();

  if (!CreateFlipChain(s, "open")) return false;
  // A chain with one back buffer is a ring of two, so what is attached to the back buffer is the
  // primary, which is no back buffer. The search therefore asks for something that is not there.
  DDSCAPS2 caps{};
  caps.dwCaps = DDSCAPS_BACKBUFFER;
  IDirectDrawSurface7 *none = nullptr;
  Line("ddraw.GetAttachedSurface(BACKBUFFER of the back buffer)", "%s",
       Result(s.back->GetAttachedSurface(&caps, &none)));
  if (none) none->Release();
  PrintDesc("ddraw.GetSurfaceDesc(primary)", s.primary);
  PrintDesc("ddraw.GetSurfaceDesc(back buffer)", s.back);

  gWindowLog = WindowLog{};
  // ShowWindow returns whether the window was visible before the call, not whether the call
  // succeeded.
  BOOL wasVisible = ShowWindow(window, SW_SHOWMAXIMIZED);
  Line("user.ShowWindow(SW_SHOWMAXIMIZED)", "was visible=%d activated during the call=%s",
       wasVisible ? 1 : 0, YesNo(gWindowLog.activations > 0));
  Line("user.GetForegroundWindow(after show)", "the window: %s",
       YesNo(WaitForForeground(window, true)));
  Line("user.IsWindowVisible(after show)", "%d", IsWindowVisible(window) ? 1 : 0);
  RECT r{};
  GetWindowRect(window, &r);
  Line("user.GetWindowRect(after show)", "%ld,%ld,%ld,%ld", static_cast<long>(r.left),
       static_cast<long>(r.top), static_cast<long>(r.right), static_cast<long>(r.bottom));

  ClearThroughDC("back buffer", s.back);
  ClearThroughDC("primary", s.primary);
  // The first and the last pixel of the screen: the second one shows that the cleared rectangle
  // reaches the far corner.
  const int corners[][2] = {{0, 0}, {639, 479}};
  PrintPixels("cleared back buffer", s.back, 640, 480, 1, corners, 2);
  PrintPixels("cleared primary", s.primary, 640, 480, 1, corners, 2);

  Locked l = LockSurface(s.primary);
  Line("ddraw.Lock(primary,whole,DDLOCK_WAIT)", "%s", Result(l.hr));
  if (l.ok) {
    const DDPIXELFORMAT &f = l.desc.ddpfPixelFormat;
    Line("ddraw.Lock(primary).desc", "%lux%lu bits=%lu masks=%06lx,%06lx,%06lx",
         static_cast<unsigned long>(l.desc.dwWidth), static_cast<unsigned long>(l.desc.dwHeight),
         static_cast<unsigned long>(f.dwRGBBitCount), static_cast<unsigned long>(f.dwRBitMask),
         static_cast<unsigned long>(f.dwGBitMask), static_cast<unsigned long>(f.dwBBitMask));
  }
  // Called directly and not through the Unlock helper so that the result can be printed. The
  // second call finds the surface unlocked and records the error for that.
  Line("ddraw.Unlock(primary)", "%s", Result(s.primary->Unlock(nullptr)));
  Line("ddraw.Unlock(primary, not locked)", "%s", Result(s.primary->Unlock(nullptr)));
  DDSURFACEDESC2 badLock{};
  badLock.dwSize = sizeof badLock - 4;
  hr = s.primary->Lock(nullptr, &badLock, DDLOCK_WAIT, nullptr);
  Line("ddraw.Lock(primary, dwSize 4 bytes short)", "%s", Result(hr));
  // A lock that succeeds in spite of the short size must be undone, or the later calls would meet
  // a locked primary.
  if (hr == DD_OK) s.primary->Unlock(nullptr);
  // A 32-bit surface has no palette, so an error is the expected answer; a palette returned anyway
  // would carry a reference, released below.
  IDirectDrawPalette *palette = nullptr;
  Line("ddraw.GetPalette(32-bit primary)", "%s", Result(s.primary->GetPalette(&palette)));
  if (palette) palette->Release();
  return true;
}

// A sprite surface in the display's format, as sprite loading makes it.
IDirectDrawSurface7 *CreateOffscreen(IDirectDraw7 *dd, const char *name, int width, int height,
                                     DWORD extraCaps) {
  char key[96];
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  // No pixel format is requested, so the surface takes that of the display. With extraCaps 0
  // DirectDraw chooses the memory; DDSCAPS_SYSTEMMEMORY places the surface in main memory. The
  // caller owns the returned surface, which is null after a failure.
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | extraCaps;
  IDirectDrawSurface7 *surface = nullptr;
  HRESULT hr = dd->CreateSurface(&desc, &surface, nullptr);
  std::snprintf(key, sizeof key, "ddraw.CreateSurface(%s %dx%d)", name, width, height);
  Line(key, "%s", Result(hr));
  std::snprintf(key, sizeof key, "ddraw.GetSurfaceDesc(%s)", name);
  if (surface) PrintDesc(key, surface);
  return surface;
}

// Fills a sprite through a lock: a colour pattern, and for the ball a black (transparent)
// border and hole.
void PaintSprite(const char *name, IDirectDrawSurface7 *surface, int width, int height, bool ball) {
  char key[96];
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  HRESULT hr = surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
  std::snprintf(key, sizeof key, "ddraw.Lock(%s)", name);
  Line(key, "%s pitch>=w*4:%s", Result(hr), YesNo(desc.lPitch >= width * 4));
  if (hr != DD_OK) return;
  auto *bits = static_cast<uint8_t *>(desc.lpSurface);
  for (int y = 0; y < height; y++) {
    auto *row = reinterpret_cast<uint32_t *>(bits + static_cast<ptrdiff_t>(y) * desc.lPitch);
    for (int x = 0; x < width; x++) {
      // Red grows with x, green with y, and blue is the exclusive or of the two. In the 640 × 480
      // background, pixel 320, 240 has red 81600 / 640 = 127, green 61200 / 480 = 127 and blue
      // 0xB0, which makes 0x7F7FB0.
      uint32_t v = static_cast<uint32_t>((x * 255 / width) << 16 | (y * 255 / height) << 8 |
                                         ((x ^ y) & 0xFF));
      if (ball) {
        int dx = x - width / 2, dy = y - height / 2;
        int d2 = dx * dx + dy * dy;
        // Squared distances from the centre avoid a root: in the 64 × 64 ball, the corner has 32²
        // + 32² = 2048, above 900, and becomes 0, as does the centre with 0, below 36. In between,
        // the added blue bit makes sure that no painted pixel has the value 0, which CheckBlits
        // uses as the transparent colour.
        if (d2 > 30 * 30 || d2 < 6 * 6)
          v = 0;
        else
          v |= 0x000040;
      }
      row[x] = v;
    }
  }
  std::snprintf(key, sizeof key, "ddraw.Unlock(%s)", name);
  Line(key, "%s", Result(surface->Unlock(nullptr)));
}

void CheckBlits(Screen &s, IDirectDrawSurface7 *background, IDirectDrawSurface7 *ball) {
  DDCOLORKEY black{0, 0};
  Line("ddraw.SetColorKey(ball,DDCKEY_SRCBLT,0..0)", "%s",
       Result(ball->SetColorKey(DDCKEY_SRCBLT, &black)));
  // Preset to 1 so that a GetColorKey that writes nothing cannot be mistaken for one that returns
  // the key 0..0.
  DDCOLORKEY key{1, 1};
  HRESULT hr = ball->GetColorKey(DDCKEY_SRCBLT, &key);
  Line("ddraw.GetColorKey(ball)", "%s %lx..%lx", Result(hr),
       static_cast<unsigned long>(key.dwColorSpaceLowValue),
       static_cast<unsigned long>(key.dwColorSpaceHighValue));

  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  // The fill colour is a raw pixel value in the surface's format, not a COLORREF: on this 32-bit
  // screen 0x20 is red and 0x40 is blue.
  fx.dwFillColor = 0x203040;
  Line("ddraw.Blt(back,COLORFILL 203040)", "%s",
       Result(s.back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx)));
  const int fillPoints[][2] = {{0, 0}, {320, 240}, {639, 479}};
  PrintPixels("filled back buffer", s.back, 640, 480, 1, fillPoints, 3);
  DDBLTFX shortFx{};
  shortFx.dwSize = sizeof shortFx - 4;
  shortFx.dwFillColor = 0xFFFFFF;
  Line("ddraw.Blt(back,COLORFILL, DDBLTFX 4 bytes short)", "%s",
       Result(s.back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &shortFx)));
  // Reaches 60 pixels past the right edge and 20 past the bottom. No clipper is attached to the
  // surface, so the line tells whether the rectangle is refused.
  RECT outside{600, 440, 700, 500};
  Line("ddraw.Blt(back,COLORFILL, rectangle past the edge)", "%s",
       Result(s.back->Blt(&outside, nullptr, nullptr, DDBLT_COLORFILL, &fx)));
  fx.dwFillColor = 0;
  s.back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);

  RECT whole{0, 0, 640, 480};
  Line("ddraw.BltFast(back,0,0,background,whole,WAIT)", "%s",
       Result(s.back->BltFast(0, 0, background, &whole, DDBLTFAST_WAIT)));

  // The rectangles the sprite blits pass after clipping, and ones they never pass.
  struct FastBlit {
    const char *what;
    DWORD x, y;
    RECT source;
  };
  // BltFast takes a destination corner and a source rectangle and does no clipping, so the caller
  // has to cut the source. A ball at x = −10 is drawn at 0 from source column 10, and one at 600
  // keeps 40 columns, since 600 + 40 = 640. The uncut one at 600 would end at 664. The last two
  // rows are source rectangles that are themselves invalid.
  const FastBlit keyed[] = {
      {"inside", 100, 100, {0, 0, 64, 64}},
      {"clipped at the right", 600, 200, {0, 0, 40, 64}},
      {"clipped at the left", 0, 300, {10, 0, 64, 64}},
      {"clipped at the bottom", 300, 450, {0, 0, 64, 30}},
      {"one column at 639", 639, 10, {0, 0, 1, 64}},
      {"unclipped past the right", 600, 100, {0, 0, 64, 64}},
      {"unclipped past the bottom", 200, 440, {0, 0, 64, 64}},
      {"source past its surface", 10, 10, {0, 0, 65, 64}},
      {"inverted source", 10, 10, {20, 0, 10, 64}},
  };
  for (const FastBlit &b : keyed) {
    char name[128];
    std::snprintf(name, sizeof name, "ddraw.BltFast(back,%lu,%lu,ball,%ld..%ld x %ld..%ld, %s)",
                  static_cast<unsigned long>(b.x), static_cast<unsigned long>(b.y),
                  static_cast<long>(b.source.left), static_cast<long>(b.source.right),
                  static_cast<long>(b.source.top), static_cast<long>(b.source.bottom), b.what);
    // BltFast takes a pointer to a modifiable RECT, and the table is constant, so it gets a copy.
    RECT source = b.source;
    Line(name, "%s",
         Result(s.back->BltFast(b.x, b.y, ball, &source, DDBLTFAST_WAIT | DDBLTFAST_SRCCOLORKEY)));
  }
  // Without the source colour key the black corners and hole are copied too, and this ball appears
  // as a full square.
  RECT ballWhole{0, 0, 64, 64};
  Line("ddraw.BltFast(back,500,20,ball,whole,WAIT) opaque", "%s",
       Result(s.back->BltFast(500, 20, ball, &ballWhole, DDBLTFAST_WAIT)));
  // Points picked for what they prove. The ball at 100, 100 is transparent at 132, 132 (its hole)
  // and at 104, 104 (outside its disc) but painted at 132, 110. The opaque ball at 500, 20 is
  // black at 532, 52 and 500, 20. Point 320, 479 lies in the last row of the ball clipped at the
  // bottom.
  const int framePoints[][2] = {{0, 0},    {132, 132}, {104, 104}, {132, 110},
                                {639, 10}, {532, 52},  {500, 20},  {320, 479}};
  PrintPixels("composed back buffer", s.back, 640, 480, 8, framePoints, 8);
}

// The backup of a sprite: a copy in system memory, read through a lock.
void CheckBackup(Screen &s, IDirectDrawSurface7 *ball) {
  IDirectDrawSurface7 *copy =
      CreateOffscreen(s.dd, "system-memory copy", 64, 64, DDSCAPS_SYSTEMMEMORY);
  if (!copy) return;
  // Null rectangles stand for the whole surfaces. No colour key is asked for, so the transparent
  // pixels are copied as well and the two hashes can be equal.
  Line("ddraw.Blt(copy,whole,ball,whole,DDBLT_WAIT)", "%s",
       Result(copy->Blt(nullptr, ball, nullptr, DDBLT_WAIT, nullptr)));
  // Both locks are held together, which works because they are on different surfaces. The
  // comparison is left out when either failed, and Unlock passes over the failed one.
  Locked a = LockSurface(copy);
  Locked b = LockSurface(ball);
  Line("ddraw.Lock(copy and ball)", "%s %s", Result(a.hr), Result(b.hr));
  if (a.ok && b.ok)
    Line("pixels.copy equals ball", "%s",
         YesNo(HashPixels(a.bits(), a.desc.lPitch, 0, 0, 64, 64) ==
               HashPixels(b.bits(), b.desc.lPitch, 0, 0, 64, 64)));
  Unlock(a);
  Unlock(b);
  // Release returns the number of references left, so 0 shows that nothing else still holds the
  // surface.
  Line("ddraw.Release(copy)", "%lu", static_cast<unsigned long>(copy->Release()));
}

void CheckFlip(Screen &s) {
  Locked before = LockSurface(s.back);
  uint32_t backHash = before.ok ? HashPixels(before.bits(), before.desc.lPitch, 0, 0, 640, 480) : 0;
  // The hash has to be taken, and the lock given back, before the flip: a locked surface cannot be
  // flipped.
  Unlock(before);
  Line("ddraw.Flip(null,DDFLIP_WAIT)", "%s", Result(s.primary->Flip(nullptr, DDFLIP_WAIT)));
  Locked front = LockSurface(s.primary);
  Line("pixels.front after flip equals the back buffer before", "%s",
       YesNo(front.ok && HashPixels(front.bits(), front.desc.lPitch, 0, 0, 640, 480) == backHash));
  Unlock(front);
  const int corner[][2] = {{0, 0}};
  PrintPixels("back buffer after flip", s.back, 640, 480, 1, corner, 1);
  // Flips of an unchanged chain: each waits for a vertical blank of the display.
  DWORD start = GetTickCount();
  for (int i = 0; i < 30; i++)
    s.primary->Flip(nullptr, DDFLIP_WAIT);
  // Thirty flips at 60 Hz last about 500 ms. The bound of 400 ms leaves room for the coarse steps
  // of the tick count and for a first flip that need not wait long, yet flips that do not wait at
  // all stay far below it.
  DWORD took = GetTickCount() - start;
  Line("ddraw.Flip x30", "take at least 25 refresh periods of 60 Hz: %s", YesNo(took >= 400));
}

// ---- GDI text on the back buffer --------------------------------------------------------

struct Ink {
  // What MeasureInk finds in a rectangle: pixel counts and the smallest box around the ink, whose
  // four edges are all inclusive.
  int count; // pixels that differ from the background
  int grey;  // of those, pixels whose three components are equal
  int full;  // pixels of exactly the text colour
  int left, top, right, bottom;
};

Ink MeasureInk(IDirectDrawSurface7 *surface, int x0, int y0, int x1, int y1, uint32_t background,
               uint32_t color) {
  // The box starts inside out, so the first ink pixel sets all four edges. Without ink it stays
  // that way: the region 0,195 to 640,245 then prints as 640,245..-1,194 with a count of 0. A
  // failed lock gives the same result.
  Ink ink{0, 0, 0, x1, y1, x0 - 1, y0 - 1};
  Locked l = LockSurface(surface);
  if (!l.ok) return ink;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      uint32_t v = PixelAt(l.bits(), l.desc.lPitch, x, y);
      if (v == background) continue;
      ink.count++;
      // The shifts bind tighter than the masks, so this compares blue with green and blue with
      // red. Grey text smoothed in shades of grey passes, while colour-fringed subpixel smoothing
      // would not.
      if ((v & 0xFF) == (v >> 8 & 0xFF) && (v & 0xFF) == (v >> 16 & 0xFF)) ink.grey++;
      if (v == color) ink.full++;
      if (x < ink.left) ink.left = x;
      if (y < ink.top) ink.top = y;
      if (x > ink.right) ink.right = x;
      if (y > ink.bottom) ink.bottom = y;
    }
  Unlock(l);
  return ink;
}

void PrintInk(const char *key, const Ink &ink) {
  Line(key, "count=%d bbox=%d,%d..%d,%d grey=%s full-colour=%d", ink.count, ink.left, ink.top,
       ink.right, ink.bottom, YesNo(ink.count > 0 && ink.grey == ink.count), ink.full);
}

// A negative height asks for that em height in pixels, the form that text loading passes as well.
// The caller deletes the font.
HFONT CreateFace(const char *face, int weight, int height) {
  return CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

// Draws with the calls of the drawing session in text_draw.cpp and prints the state each one
// replaces. Drawing happens while the device context is out, and the pixels are measured only
// after it is released.
void CheckText(Screen &s) {
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  Line("gdi.CreateDCA(DISPLAY)", "%s", Handle(display));
  int dpi = display ? GetDeviceCaps(display, LOGPIXELSY) : 0;
  Line("gdi.GetDeviceCaps(LOGPIXELSY)", "%d", dpi);
  Line("gdi.DeleteDC", "%d", display && DeleteDC(display) ? 1 : 0);
  // Converts 24 points to pixels: at 96 pixels per inch, 24 × 96 / 72 = 32, negated to −32. A
  // density of 0 gives height 0, which selects the default height.
  int height = -MulDiv(24, dpi, 72);

  // The third face does not exist. CreateFontA still makes a font for it, and the system picks a
  // substitute when it is selected, so the handle alone does not reveal a missing face.
  const char *faces[][2] = {
      {"Century Gothic", "700"}, {"Century Gothic", "400"}, {"No Such Face At All", "700"}};
  HFONT fonts[3];
  for (int i = 0; i < 3; i++) {
    char key[96];
    // The weight is chosen from the first digit of the text that is also printed in the key: 7
    // means bold, anything else normal.
    fonts[i] = CreateFace(faces[i][0], faces[i][1][0] == '7' ? FW_BOLD : FW_NORMAL, height);
    std::snprintf(key, sizeof key, "gdi.CreateFontA(%s,%d,weight %s,PROOF_QUALITY)", faces[i][0],
                  height, faces[i][1]);
    Line(key, "%s", Handle(fonts[i]));
  }
  HBRUSH defaultBrush = CreateSolidBrush(0);
  HPEN defaultPen = CreatePen(PS_SOLID, 0, 0);
  Line("gdi.CreateSolidBrush(0), CreatePen(PS_SOLID,0,0)", "%s %s", Handle(defaultBrush),
       Handle(defaultPen));

  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0;
  // MeasureInk counts whatever differs from 0 as ink, so the surface must be black. The fill comes
  // before GetDC, as the surface cannot be blitted to while its device context is out.
  s.back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);

  HDC dc = nullptr;
  Line("ddraw.GetDC(back buffer, for text)", "%s", Result(s.back->GetDC(&dc)));
  if (!dc) return;
  Line("gdi.SetTextAlign(TA_UPDATECP)", "previous %u", SetTextAlign(dc, TA_UPDATECP));
  // The replaced objects are remembered and selected again before the device context is released,
  // so that the brush, pen and fonts made here are free to be deleted.
  HGDIOBJ oldBrush = SelectObject(dc, defaultBrush);
  HGDIOBJ oldPen = SelectObject(dc, defaultPen);
  Line("gdi.SelectObject(dc, brush), (dc, pen)", "previous WHITE_BRUSH: %s, BLACK_PEN: %s",
       YesNo(oldBrush == GetStockObject(WHITE_BRUSH)), YesNo(oldPen == GetStockObject(BLACK_PEN)));
  Line("gdi.SetTextColor(0)", "previous %06lx", static_cast<unsigned long>(SetTextColor(dc, 0)));
  HGDIOBJ oldFont = SelectObject(dc, fonts[0]);
  Line("gdi.SelectObject(dc, font)", "previous is SYSTEM_FONT: %s",
       YesNo(oldFont == GetStockObject(SYSTEM_FONT)));
  // Selecting null is refused and leaves the font in place. SelectDrawingFont relies on this when
  // it is handed a font of 0.
  Line("gdi.SelectObject(dc, null)", "%s", Handle(SelectObject(dc, nullptr)));
  Line("gdi.SetROP2(R2_COPYPEN)", "previous %d", SetROP2(dc, R2_COPYPEN));
  HGDIOBJ brushBeforeHollow = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Line("gdi.SelectObject(dc, NULL_BRUSH)", "previous is the brush: %s",
       YesNo(brushBeforeHollow == defaultBrush));
  Line("gdi.SetBkMode(TRANSPARENT)", "previous %d", SetBkMode(dc, TRANSPARENT));
  HBRUSH grey = CreateSolidBrush(RGB(191, 191, 191));
  HPEN greyPen = CreatePen(PS_SOLID, 0, RGB(191, 191, 191));
  SelectObject(dc, greyPen);
  Line("gdi.SetTextColor(bfbfbf)", "previous %06lx",
       static_cast<unsigned long>(SetTextColor(dc, RGB(191, 191, 191))));

  // The scroll line's way of drawing: the cursor moves on past each string.
  const char text[] = "Zorvanta 5000";
  // Preset to −1, −1, so a position reported as 0, 0 is known to come from the call.
  POINT previous{-1, -1};
  Line("gdi.MoveToEx(20,100)", "%d previous %ld,%ld", MoveToEx(dc, 20, 100, &previous) ? 1 : 0,
       static_cast<long>(previous.x), static_cast<long>(previous.y));
  // Measured with the same font that the next TextOutA uses; otherwise the comparison with the
  // distance the cursor moved would mean nothing.
  SIZE extent{};
  GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &extent);
  Line("gdi.GetTextExtentPoint32A(Century Gothic bold)", "%ld %ld", static_cast<long>(extent.cx),
       static_cast<long>(extent.cy));
  Line("gdi.TextOutA(transparent)", "%d",
       TextOutA(dc, 0, 0, text, static_cast<int>(std::strlen(text))) ? 1 : 0);
  // The text was started at x = 20, so the cursor should now stand at 20 plus the width. The y
  // coordinate stays at 100, as the text runs horizontally.
  POINT at{};
  GetCurrentPositionEx(dc, &at);
  Line("gdi.GetCurrentPositionEx(after TextOutA)", "moved by the extent: %s y=%ld",
       YesNo(at.x == 20 + extent.cx), static_cast<long>(at.y));
  // No MoveToEx in between: the string continues where the first one ended, and the cursor should
  // end at 20 plus twice the width.
  TextOutA(dc, 0, 0, text, static_cast<int>(std::strlen(text)));
  GetCurrentPositionEx(dc, &at);
  Line("gdi.GetCurrentPositionEx(after a second TextOutA)", "moved by twice the extent: %s",
       YesNo(at.x == 20 + 2 * extent.cx));

  // A cursor past the right edge draws nothing; at 600 only the first letters show.
  MoveToEx(dc, 640, 200, nullptr);
  TextOutA(dc, 0, 0, text, static_cast<int>(std::strlen(text)));
  MoveToEx(dc, 600, 250, nullptr);
  TextOutA(dc, 0, 0, text, static_cast<int>(std::strlen(text)));

  SelectObject(dc, fonts[1]);
  SIZE normal{};
  GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &normal);
  Line("gdi.GetTextExtentPoint32A(Century Gothic normal)", "%ld %ld", static_cast<long>(normal.cx),
       static_cast<long>(normal.cy));
  MoveToEx(dc, 20, 300, nullptr);
  TextOutA(dc, 0, 0, text, static_cast<int>(std::strlen(text)));

  // Opaque background: the text's cell is filled with the background colour (white).
  SelectObject(dc, fonts[0]);
  // In opaque mode the whole cell behind the letters is filled. The background colour was not
  // changed, so it is the default white, which differs from both the black surface and the grey
  // letters.
  SetBkMode(dc, OPAQUE);
  MoveToEx(dc, 20, 380, nullptr);
  TextOutA(dc, 0, 0, "Zorvanta", 8);
  // The size of the cell behind the eight letters, printed later beside the number of white
  // pixels. That number is smaller than the area, because the letters cover some of it.
  SIZE cell{};
  GetTextExtentPoint32A(dc, "Zorvanta", 8, &cell);

  // Only whether the substitute has a width is printed, since the face that is chosen depends on
  // the fonts installed.
  SelectObject(dc, fonts[2]);
  SIZE fallback{};
  GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &fallback);
  Line("gdi.GetTextExtentPoint32A(unknown face)", "drawable: %s", YesNo(fallback.cx > 0));

  // The original objects go back in before ReleaseDC. The release must come before MeasureInk,
  // which locks the surface.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  Line("ddraw.ReleaseDC(back buffer, after text)", "%s", Result(s.back->ReleaseDC(dc)));

  // Each measured band holds the text drawn at one cursor height: 100, 200, 250, 300 and 380. The
  // bands do not overlap, so ink from one case is not counted in another.
  PrintInk("text.bold at 20,100", MeasureInk(s.back, 0, 90, 640, 160, 0, 0xBFBFBF));
  PrintInk("text.cursor past the right edge", MeasureInk(s.back, 0, 195, 640, 245, 0, 0xBFBFBF));
  PrintInk("text.cursor at 600", MeasureInk(s.back, 0, 245, 640, 295, 0, 0xBFBFBF));
  PrintInk("text.normal at 20,300", MeasureInk(s.back, 0, 295, 640, 360, 0, 0xBFBFBF));
  Ink opaque = MeasureInk(s.back, 0, 370, 640, 460, 0, 0xFFFFFF);
  Line("text.opaque cell", "white=%d of %ld, at %d,%d", opaque.full,
       static_cast<long>(cell.cx * cell.cy), opaque.left, opaque.top);

  // The fonts are no longer selected at this point, so a result of 1 is expected for each.
  for (HFONT f : fonts)
    Line("gdi.DeleteObject(font)", "%d", DeleteObject(f) ? 1 : 0);
  Line("gdi.DeleteObject(brush, pen)", "%d %d", DeleteObject(defaultBrush) ? 1 : 0,
       DeleteObject(defaultPen) ? 1 : 0);
  DeleteObject(grey);
  DeleteObject(greyPen);
}

// ---- Losing and restoring the screen ---------------------------------------------------

void PrintLost(const char *when, Screen &s, IDirectDrawSurface7 *sprite,
               IDirectDrawSurface7 *systemCopy) {
  // Asks the four surfaces without changing anything. The system-memory surface is there for
  // contrast, as the loss of display memory need not affect it.
  char key[128];
  std::snprintf(key, sizeof key, "ddraw.IsLost(%s)", when);
  Line(key, "primary %s, back buffer %s, sprite %s, system-memory surface %s",
       Result(s.primary->IsLost()), Result(s.back->IsLost()), Result(sprite->IsLost()),
       Result(systemCopy->IsLost()));
}

// What the runtime meets on a lost screen: the flip, fills, blits, locks and device
// contexts fail with DDERR_SURFACELOST until the surfaces are restored.
void CheckLostSurfaceCalls(const char *when, Screen &s, IDirectDrawSurface7 *sprite) {
  char key[128];
  DDBLTFX fx{};
  // The fill colour stays 0. A call that succeeds against expectation is undone at once further
  // down, by Unlock or ReleaseDC, so that it cannot change the result of the next one.
  fx.dwSize = sizeof fx;
  RECT whole{0, 0, 64, 64};
  std::snprintf(key, sizeof key, "ddraw.lost(%s).Blt(back,COLORFILL)", when);
  Line(key, "%s", Result(s.back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx)));
  std::snprintf(key, sizeof key, "ddraw.lost(%s).BltFast(back,sprite)", when);
  Line(key, "%s", Result(s.back->BltFast(10, 10, sprite, &whole, DDBLTFAST_WAIT)));
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  HRESULT hr = sprite->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
  std::snprintf(key, sizeof key, "ddraw.lost(%s).Lock(sprite)", when);
  Line(key, "%s", Result(hr));
  if (hr == DD_OK) sprite->Unlock(nullptr);
  HDC dc = nullptr;
  hr = s.back->GetDC(&dc);
  std::snprintf(key, sizeof key, "ddraw.lost(%s).GetDC(back buffer)", when);
  Line(key, "%s", Result(hr));
  if (hr == DD_OK) s.back->ReleaseDC(dc);
}

// The runtime's restore of a lost screen, in its order.
void RestoreScreen(const char *when, Screen &s, IDirectDrawSurface7 *sprite) {
  // The order counts: exclusive level first, then the mode, then the surfaces, since a surface can
  // be restored only in the display mode it was made in. Restoring gives back the memory but not
  // the pixels.
  char key[128];
  std::snprintf(key, sizeof key, "ddraw.restore(%s).SetCooperativeLevel", when);
  Line(key, "%s", Result(s.dd->SetCooperativeLevel(s.window, kFullScreenLevel)));
  std::snprintf(key, sizeof key, "ddraw.restore(%s).SetDisplayMode(640,480,32)", when);
  Line(key, "%s", Result(s.dd->SetDisplayMode(640, 480, 32, 0, 0)));
  std::snprintf(key, sizeof key, "ddraw.restore(%s).RestoreAllSurfaces", when);
  Line(key, "%s", Result(s.dd->RestoreAllSurfaces()));
  gWindowLog = WindowLog{};
  ShowWindow(s.window, SW_SHOWMAXIMIZED);
  std::snprintf(key, sizeof key, "ddraw.restore(%s).sprite IsLost, Restore", when);
  // RestoreAllSurfaces may have brought the sprite back already. Restore is called only if it is
  // still lost, and a dash stands for the call that was not needed.
  HRESULT lost = sprite->IsLost();
  Line(key, "%s %s", Result(lost), lost == DD_OK ? "-" : Result(sprite->Restore()));
}

// Declared ahead because CheckLostScreen reads the keyboard while the window is away, and the
// keyboard record is defined with the other input checks further down.
struct Keyboard;
void CheckKeyboardAway(Keyboard &k, HWND window, const char *when, const char *after);

// Loses the screen twice, first by changing the display mode and then by minimising the window.
// Each round goes through the same steps: query the surfaces, try the failing calls, restore,
// query again and flip. The keyboard takes part in the second round, where the window leaves the
// foreground.
void CheckLostScreen(Screen &s, IDirectDrawSurface7 *sprite, Keyboard &keyboard) {
  IDirectDrawSurface7 *systemCopy =
      CreateOffscreen(s.dd, "system-memory surface", 64, 64, DDSCAPS_SYSTEMMEMORY);
  if (!systemCopy) return;
  PrintLost("open screen", s, sprite, systemCopy);

  // A change of display mode takes the memory the surfaces had.
  Line("ddraw.SetDisplayMode(640,480,16)", "%s", Result(s.dd->SetDisplayMode(640, 480, 16, 0, 0)));
  PrintLost("in another mode", s, sprite, systemCopy);
  // The screen is still 16 bits deep here while the sprite was made for 32, so this records how a
  // restore in the wrong mode is answered.
  Line("ddraw.Restore(sprite, in another mode)", "%s", Result(sprite->Restore()));
  Line("ddraw.Flip(in another mode)", "%s", Result(s.primary->Flip(nullptr, DDFLIP_WAIT)));
  Line("ddraw.SetDisplayMode(640,480,32) again", "%s",
       Result(s.dd->SetDisplayMode(640, 480, 32, 0, 0)));
  // Returning to the old mode is checked apart from restoring, to show whether the surfaces are
  // still lost until RestoreScreen has run.
  PrintLost("back in the mode", s, sprite, systemCopy);
  CheckLostSurfaceCalls("mode change", s, sprite);
  Line("ddraw.Flip(lost after the mode change)", "%s",
       Result(s.primary->Flip(nullptr, DDFLIP_WAIT)));
  RestoreScreen("mode change", s, sprite);
  // Handles the window messages that the mode changes and ShowWindow left in the queue before the
  // surfaces are asked again.
  PumpEvents();
  PrintLost("restored", s, sprite, systemCopy);
  Line("ddraw.Flip(restored)", "%s", Result(s.primary->Flip(nullptr, DDFLIP_WAIT)));

  // Minimising the exclusive window is leaving the program: the screen is lost.
  gWindowLog = WindowLog{};
  ShowWindow(s.window, SW_MINIMIZE);
  // Read before WaitForForeground, whose event pump could deliver further messages and blur the
  // difference between during the call and later.
  bool during = gWindowLog.deactivations > 0;
  bool left = WaitForForeground(s.window, false);
  Line("user.ShowWindow(SW_MINIMIZE)",
       "deactivated during the call=%s, then=%s, the window left the foreground: %s", YesNo(during),
       YesNo(gWindowLog.deactivations > 0), YesNo(left));
  PrintLost("minimised", s, sprite, systemCopy);
  CheckLostSurfaceCalls("minimised", s, sprite);
  CheckKeyboardAway(keyboard, s.window, "minimised", "minimised, re-armed");
  Line("ddraw.Flip(minimised)", "%s", Result(s.primary->Flip(nullptr, DDFLIP_WAIT)));
  gWindowLog = WindowLog{};
  ShowWindow(s.window, SW_SHOWMAXIMIZED);
  during = gWindowLog.activations > 0;
  // Waiting matters for what follows: both the exclusive display level and the keyboard's
  // foreground level need the window to be in the foreground.
  bool back = WaitForForeground(s.window, true);
  Line("user.ShowWindow(SW_SHOWMAXIMIZED, after minimising)",
       "activated during the call=%s, then=%s, the window is in the foreground: %s", YesNo(during),
       YesNo(gWindowLog.activations > 0), YesNo(back));
  // The window is back, but nothing has been restored yet; this and the next flip show the state
  // that the restore starts from.
  PrintLost("shown again", s, sprite, systemCopy);
  Line("ddraw.Flip(shown again)", "%s", Result(s.primary->Flip(nullptr, DDFLIP_WAIT)));
  RestoreScreen("switch back", s, sprite);
  PumpEvents();
  PrintLost("restored after minimising", s, sprite, systemCopy);
  CheckKeyboardAway(keyboard, s.window, "back in the foreground", "back, re-armed");
  Line("ddraw.Flip(restored after minimising)", "%s",
       Result(s.primary->Flip(nullptr, DDFLIP_WAIT)));
  systemCopy->Release();
}

// ---- DirectInput ----------------------------------------------------------------------

using DirectInputCreateExEntry = decltype(&DirectInputCreateEx);

// The DirectInput objects and the data format given to the device. The format points into the
// objects array of the same record, so the record must stay where it is once OpenKeyboard has
// filled it: a copy would still point to the array of the first. A null device makes the later
// keyboard checks return at once.
struct Keyboard {
  IDirectInput7A *di;
  IDirectInputDevice7A *device;
  DIOBJECTDATAFORMAT objects[256];
  DIDATAFORMAT format;
};

void OpenKeyboard(Keyboard &k) {
  HMODULE module = LoadLibraryA("DINPUT.DLL");
  auto create = reinterpret_cast<DirectInputCreateExEntry>(
      reinterpret_cast<void *>(GetProcAddress(module, "DirectInputCreateEx")));
  if (!create) return;
  HRESULT hr = create(GetModuleHandleA(nullptr), 0x0700, IID_IDirectInput7A,
                      reinterpret_cast<void **>(&k.di), nullptr);
  Line("dinput.DirectInputCreateEx(0x0700,IID_IDirectInput7A)", "%s %s", Result(hr), Handle(k.di));
  if (!k.di) return;
  hr = k.di->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A,
                            reinterpret_cast<void **>(&k.device), nullptr);
  Line("dinput.CreateDeviceEx(GUID_SysKeyboard)", "%s %s", Result(hr), Handle(k.device));
  if (!k.device) return;
  // Key i is a button reported in byte i of the state, so 256 keys fill the 256-byte buffer.
  // DIDFT_OPTIONAL lets the format be accepted although a real keyboard lacks many of these keys.
  for (DWORD i = 0; i < 256; i++)
    k.objects[i] = {&GUID_Key, i, DIDFT_OPTIONAL | DIDFT_BUTTON | DIDFT_MAKEINSTANCE(i), 0};
  // In a 64-bit program both structures are 8 bytes larger than in a 32-bit one: 32 instead of 24
  // and 24 instead of 16. Subtracting 8 therefore gives the 32-bit sizes, and the call is made
  // only where pointers have 8 bytes.
  DIDATAFORMAT shortSizes = {
      sizeof(DIDATAFORMAT) - 8, sizeof(DIOBJECTDATAFORMAT) - 8, DIDF_RELAXIS, 256, 256, k.objects};
  if (sizeof(void *) == 8)
    Line("dinput.SetDataFormat(32-bit record sizes)", "%s",
         Result(k.device->SetDataFormat(&shortSizes)));
  k.format = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 256, 256, k.objects};
  Line("dinput.SetDataFormat(keyboard)", "%s", Result(k.device->SetDataFormat(&k.format)));
  // The device has its format but is not acquired yet, so this read is expected to fail.
  BYTE state[256];
  Line("dinput.GetDeviceState(before Acquire)", "%s",
       Result(k.device->GetDeviceState(sizeof state, state)));
}

void ReadKeyboard(Keyboard &k, const char *when) {
  char key[128];
  BYTE state[256];
  // The buffer is filled with a marker, so that afterwards the bytes the call left alone can be
  // counted.
  std::memset(state, 0xEE, sizeof state);
  HRESULT hr = k.device->GetDeviceState(sizeof state, state);
  int down = 0, untouched = 0;
  for (BYTE b : state) {
    if (b & 0x80) down++;
    if (b == 0xEE) untouched++;
  }
  // The marker 0xEE has the top bit set and would count as a pressed key, so the number of keys is
  // printed only after a successful read and is −1 otherwise. For a failed read, untouched is 256
  // when the buffer was left alone and −1 when some of it was written.
  std::snprintf(key, sizeof key, "dinput.GetDeviceState(256, %s)", when);
  Line(key, "%s keys down=%d untouched=%d", Result(hr), hr == DI_OK ? down : -1,
       untouched == 256 ? 256 : (hr == DI_OK ? untouched : -1));
}

// The re-arming after a failed read, in the runtime's order.
void RearmKeyboard(Keyboard &k, HWND window, const char *when) {
  char key[128];
  std::snprintf(key, sizeof key, "dinput.rearm(%s)", when);
  // Unacquire comes first because the cooperative level cannot be changed while the device is
  // acquired. The results are collected before printing, so the four calls follow each other
  // directly.
  HRESULT unacquire = k.device->Unacquire();
  HRESULT none = k.device->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE);
  HRESULT level = k.device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
  HRESULT acquire = k.device->Acquire();
  // Result may return its one static buffer for an unlisted code, so three of the names are copied
  // before the fourth is fetched.
  char unacquireName[40], noneName[40], levelName[40];
  std::snprintf(unacquireName, sizeof unacquireName, "%s", Result(unacquire));
  std::snprintf(noneName, sizeof noneName, "%s", Result(none));
  std::snprintf(levelName, sizeof levelName, "%s", Result(level));
  Line(key,
       "Unacquire %s, SetCooperativeLevel(null,NONEXCLUSIVE) %s, (window,EXCLUSIVE|FOREGROUND) "
       "%s, Acquire %s",
       unacquireName, noneName, levelName, Result(acquire));
}

void CheckKeyboard(Keyboard &k, HWND window) {
  if (!k.device) return;
  Line("dinput.SetCooperativeLevel(window,EXCLUSIVE|FOREGROUND)", "%s",
       Result(k.device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND)));
  Line("dinput.Acquire(in the foreground)", "%s", Result(k.device->Acquire()));
  // A second Acquire has nothing to do; the line records which success code says so.
  Line("dinput.Acquire(again)", "%s", Result(k.device->Acquire()));
  ReadKeyboard(k, "in the foreground");
  // One byte less than the 256 that the data format declares, to see a size mismatch refused.
  BYTE small[255];
  Line("dinput.GetDeviceState(255)", "%s", Result(k.device->GetDeviceState(sizeof small, small)));
  // Changes to the format and to the level are tried while the device is acquired, when both
  // should be refused. The device is left acquired for the checks on the lost screen.
  Line("dinput.SetDataFormat(while acquired)", "%s", Result(k.device->SetDataFormat(&k.format)));
  Line("dinput.SetCooperativeLevel(null,NONEXCLUSIVE) while acquired", "%s",
       Result(k.device->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE)));
}

// A read while the program is away fails; the runtime then re-arms the device.
void CheckKeyboardAway(Keyboard &k, HWND window, const char *when, const char *after) {
  if (!k.device) return;
  ReadKeyboard(k, when);
  // Re-arming is tried whatever the read returned, and the second read shows whether it helped:
  // Acquire at the foreground level can succeed only while the window is in front.
  RearmKeyboard(k, window, when);
  ReadKeyboard(k, after);
}

void CloseKeyboard(Keyboard &k) {
  // The device goes before the DirectInput object that made it. The second Unacquire records the
  // answer for a device that is no longer acquired.
  if (k.device) {
    Line("dinput.Unacquire", "%s", Result(k.device->Unacquire()));
    Line("dinput.Unacquire(again)", "%s", Result(k.device->Unacquire()));
    Line("dinput.Release(device)", "%lu", static_cast<unsigned long>(k.device->Release()));
  }
  if (k.di) Line("dinput.Release(DirectInput)", "%lu", static_cast<unsigned long>(k.di->Release()));
}

// ---- DirectSound ------------------------------------------------------------------------

using DirectSoundCreateEntry = decltype(&DirectSoundCreate);
// The buffers can have their volume, pan and frequency changed. DSBCAPS_GLOBALFOCUS lets them
// sound without the focus, which matters here because CheckSound runs while the window is still
// hidden.
constexpr DWORD kSoundBufferFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS |
                                    DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;

// Waits on the clock, up to limitMs, for a buffer's status to have or lose a bit.
bool WaitForStatus(IDirectSoundBuffer *buffer, DWORD bit, bool wanted, DWORD limitMs) {
  DWORD start = GetTickCount();
  // Polls without sleeping. A limit of 0 returns false without asking for the status.
  while (GetTickCount() - start < limitMs) {
    DWORD status = 0;
    buffer->GetStatus(&status);
    if (((status & bit) != 0) == wanted) return true;
  }
  return false;
}

IDirectSoundBuffer *CreateSecondary(IDirectSound *ds, const char *name, DWORD bytes) {
  char key[96];
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  // One sample frame is 2 channels of 2 bytes, which is 4 bytes, so a second takes 44100 × 4 =
  // 176,400 bytes.
  format.nAvgBytesPerSec = 44100 * 4;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = kSoundBufferFlags;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = &format;
  IDirectSoundBuffer *buffer = nullptr;
  HRESULT hr = ds->CreateSoundBuffer(&desc, &buffer, nullptr);
  std::snprintf(key, sizeof key, "dsound.CreateSoundBuffer(%s, %lu bytes, 44100 Hz stereo 16-bit)",
                name, static_cast<unsigned long>(bytes));
  Line(key, "%s", Result(hr));
  return buffer;
}

void CheckLock(IDirectSoundBuffer *buffer, const char *what, DWORD offset, DWORD bytes, bool fill) {
  char key[128];
  LPVOID a1 = nullptr, a2 = nullptr;
  DWORD b1 = 0, b2 = 0;
  // The buffer is circular, so a range that crosses its end comes back as two regions. The second
  // pointer stays null when the range fits in one piece.
  HRESULT hr = buffer->Lock(offset, bytes, &a1, &b1, &a2, &b2, 0);
  std::snprintf(key, sizeof key, "dsound.Lock(%lu,%lu, %s)", static_cast<unsigned long>(offset),
                static_cast<unsigned long>(bytes), what);
  Line(key, "%s region1=%lu region2=%lu second=%s", Result(hr), static_cast<unsigned long>(b1),
       static_cast<unsigned long>(b2), Handle(a2));
  if (hr != DS_OK) return;
  if (fill) {
    // A square wave of 441 Hz.
    auto *samples = static_cast<int16_t *>(a1);
    // i counts 16-bit samples, and i / 2 is the stereo frame, so both channels get the same value.
    // Frames 0 to 49 are high and 50 to 99 low; 44100 / 100 gives the 441 periods per second. Only
    // the first region is filled, which is enough because fill is passed for whole-buffer locks
    // from offset 0.
    for (DWORD i = 0; i < b1 / 2; i++)
      samples[i] = (i / 2) % 100 < 50 ? 8000 : -8000;
  }
  std::snprintf(key, sizeof key, "dsound.Unlock(%s)", what);
  // Unlock must get the same pointers and lengths that Lock returned, for both regions, even when
  // the second is empty.
  Line(key, "%s", Result(buffer->Unlock(a1, b1, a2, b2)));
}

void CheckSound(HWND window) {
  HMODULE module = LoadLibraryA("DSOUND.DLL");
  auto create = reinterpret_cast<DirectSoundCreateEntry>(
      reinterpret_cast<void *>(GetProcAddress(module, "DirectSoundCreate")));
  if (!create) return;
  IDirectSound *ds = nullptr;
  HRESULT hr = create(nullptr, &ds, nullptr);
  Line("dsound.DirectSoundCreate(default device)", "%s %s", Result(hr), Handle(ds));
  if (!ds) return;
  Line("dsound.SetCooperativeLevel(window,DSSCL_PRIORITY)", "%s",
       Result(ds->SetCooperativeLevel(window, DSSCL_PRIORITY)));
  // The zeroed description suits a primary buffer, which must have no size and no format of its
  // own. It is used twice, first with a dwSize that is too small and then with the right one.
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc - 4;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  IDirectSoundBuffer *primary = nullptr;
  Line("dsound.CreateSoundBuffer(primary, dwSize 4 bytes short)", "%s",
       Result(ds->CreateSoundBuffer(&desc, &primary, nullptr)));
  if (primary) primary->Release();
  primary = nullptr;
  desc.dwSize = sizeof desc;
  Line("dsound.CreateSoundBuffer(primary)", "%s",
       Result(ds->CreateSoundBuffer(&desc, &primary, nullptr)));

  // One second of sound.
  constexpr DWORD kBytes = 44100 * 4;
  IDirectSoundBuffer *music = CreateSecondary(ds, "music", kBytes);
  if (music) {
    CheckLock(music, "whole buffer", 0, kBytes, true);
    // Starts 1,000 bytes before the end and asks for 4,000, so the regions should be 1,000 and
    // 3,000 bytes. The two calls after it go just past the limits: an offset equal to the size,
    // and a length 4 bytes too long.
    CheckLock(music, "wrapping past the end", kBytes - 1000, 4000, false);
    CheckLock(music, "offset at the end", kBytes, 4, false);
    CheckLock(music, "longer than the buffer", 0, kBytes + 4, false);
    Line("dsound.Stop(not playing)", "%s", Result(music->Stop()));
    Line("dsound.SetCurrentPosition(0)", "%s", Result(music->SetCurrentPosition(0)));
    Line("dsound.SetCurrentPosition(past the end)", "%s",
         Result(music->SetCurrentPosition(kBytes + 4)));
    Line("dsound.Play(0,0,0)", "%s", Result(music->Play(0, 0, 0)));
    DWORD status = 0;
    music->GetStatus(&status);
    Line("dsound.GetStatus(playing)", "playing=%d looping=%d", status & DSBSTATUS_PLAYING ? 1 : 0,
         status & DSBSTATUS_LOOPING ? 1 : 0);
    // Waits up to 3 seconds for the play cursor to leave 0. The loop stops at the first position
    // above 0, which matters because the sound is not looped and ends after a second.
    DWORD start = GetTickCount(), play = 0, write = 0;
    while (GetTickCount() - start < 3000) {
      music->GetCurrentPosition(&play, &write);
      if (play > 0) break;
    }
    Line("dsound.GetCurrentPosition(while playing)", "play cursor advances: %s", YesNo(play > 0));
    Line("dsound.Stop(playing)", "%s", Result(music->Stop()));
    music->GetStatus(&status);
    Line("dsound.GetStatus(stopped)", "playing=%d", status & DSBSTATUS_PLAYING ? 1 : 0);
    // Restarted from its beginning, as a sound is started.
    music->SetCurrentPosition(0);
    music->Play(0, 0, 0);
    music->Stop();
  }
  // 44100 / 10 × 4 = 17,640 bytes, a tenth of a second. It ends long before the 3-second limit of
  // WaitForStatus, so a "no" would mean that it did not stop by itself.
  IDirectSoundBuffer *blip = CreateSecondary(ds, "short", 44100 / 10 * 4);
  if (blip) {
    CheckLock(blip, "whole short buffer", 0, 44100 / 10 * 4, true);
    blip->Play(0, 0, 0);
    Line("dsound.Play(short, once)", "stops by itself at its end: %s",
         YesNo(WaitForStatus(blip, DSBSTATUS_PLAYING, false, 3000)));
    Line("dsound.Release(short)", "%lu", static_cast<unsigned long>(blip->Release()));
  }
  // The buffers are released before the device that made them, and the library is freed last, when
  // no object needs its code any longer.
  if (music) Line("dsound.Release(music)", "%lu", static_cast<unsigned long>(music->Release()));
  if (primary)
    Line("dsound.Release(primary)", "%lu", static_cast<unsigned long>(primary->Release()));
  Line("dsound.Release(device)", "%lu", static_cast<unsigned long>(ds->Release()));
  Line("kernel.FreeLibrary(DSOUND.DLL)", "%d", FreeLibrary(module) ? 1 : 0);
}

// ---- Closing -----------------------------------------------------------------------------

void CloseScreen(Screen &s) {
  // Leaves the exclusive level first, so the display is given back before the surfaces and the
  // DirectDraw object are released.
  Line("ddraw.SetCooperativeLevel(null,DDSCL_NORMAL)", "%s",
       Result(s.dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL)));
  Line("ddraw.Release(back buffer)", "%lu", static_cast<unsigned long>(s.back->Release()));
  Line("ddraw.Release(primary)", "%lu", static_cast<unsigned long>(s.primary->Release()));
  Line("user.ShowCursor(TRUE)", "%d", ShowCursor(TRUE));
  Line("user.ShowWindow(SW_HIDE)", "was visible=%d", ShowWindow(s.window, SW_HIDE) ? 1 : 0);
  Line("ddraw.Release(DirectDraw)", "%lu", static_cast<unsigned long>(s.dd->Release()));
}

// Runs the checks in a fixed order, which is also the order of the printed lines. The window comes
// before sound, screen and keyboard because they attach to it. Returns 0 when the run reached its
// end and 1 when the screen did not open; a check that gives an unexpected result does not change
// the return value.
int RunConformance() {
  CheckKernel();
  HWND window = CheckWindowCreation();
  Keyboard keyboard{};
  OpenKeyboard(keyboard);
  CheckSound(window);
  Screen screen{};
  if (!window || !OpenScreen(screen, window)) {
    Line("conformance", "the screen did not open");
    return 1;
  }
  CheckKeyboard(keyboard, window);
  IDirectDrawSurface7 *background = CreateOffscreen(screen.dd, "background", 640, 480, 0);
  IDirectDrawSurface7 *ball = CreateOffscreen(screen.dd, "ball", 64, 64, 0);
  // The drawing checks build on one another: the sprites are painted before they are blitted, and
  // the flip is checked with the frame that CheckBlits composed. They are skipped together when
  // either surface is missing.
  if (background && ball) {
    PaintSprite("background", background, 640, 480, false);
    PaintSprite("ball", ball, 64, 64, true);
    CheckBlits(screen, background, ball);
    CheckBackup(screen, ball);
    CheckFlip(screen);
    CheckText(screen);
    CheckLostScreen(screen, ball, keyboard);
  }
  if (ball) ball->Release();
  if (background) background->Release();
  CloseKeyboard(keyboard);
  CloseScreen(screen);
  // The last line of a complete run; output that lacks it was cut short.
  Line("conformance", "done");
  std::fflush(stdout);
  return 0;
}

} // namespace

#ifdef _WIN32
int main() { return RunConformance(); }
#else
// On the stand-in the program runs on the headless host, set up like the display it is
// compared on: 640 × 480, where a larger mode is refused.
int main() {
  HeadlessConfig config;
  // Makes the headless display refuse the mode that OpenScreen tries on purpose, so that this line
  // of the output can match.
  config.refusedModes = {{1024, 768, 32}};
  HeadlessConfigure(config);
  // The value of RunConformance becomes the exit code of the process through ExitProcess, the
  // counterpart of returning it from main on Windows.
  return HeadlessRunProgram([] { ExitProcess(static_cast<UINT>(RunConformance())); });
}
#endif
