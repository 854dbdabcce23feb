// The screen: the shared DirectDraw object, the exclusive full-screen flip chain, the
// present routine with its restore of a lost screen, and closing.
#include <cstring>

#include "runtime/display/display.h"
#include "runtime/display/display_internal.h"
#include "runtime/keyboard/keyboard.h"
#include "runtime/runtime_state.h"
#include "runtime/sprites/sprites.h"
#include "system/gdi.h"
#include "system/kernel.h"
#include "system/user.h"

// Runs the exclusive full-screen mode on one shared DirectDraw object, with gScreen as the state
// its functions share. InitDisplay comes first, since OpenFullScreen fails without the window and
// the DirectDraw object it provides. Fills then go to currentTarget, the back buffer, and
// PresentFrame calls through presentRoutine to FlipFullScreen, which flips it or rebuilds a lost
// screen. CloseScreen undoes an open, complete or halfway, but keeps DirectDraw for the next one;
// ShutdownDisplay gives that up too.
ScreenState gScreen;

namespace {

constexpr DWORD kFullScreenLevel = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;

// The entry point that "DDRAW.DLL" exports, as GetProcAddress finds it.
using DirectDrawCreateExEntry = decltype(&DirectDrawCreateEx);

// Titles and sizes the window; false without a window.
bool PlaceWindow(const char *title, int width, int height) {
  if (!gAppWindow.handle) return false;
  SetWindowTextA(gAppWindow.handle, title);
  MoveWindow(gAppWindow.handle, 0, 0, width, height, TRUE);
  return true;
}

// When GetAttachedSurface fails, the primary stays in gScreen, and the CloseScreen that
// OpenFullScreen then runs releases it.
bool CreateFlipChain() {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof(DDSURFACEDESC2);
  desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  desc.dwBackBufferCount = 1;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
  if (gScreen.directDraw->CreateSurface(&desc, &gScreen.primary, nullptr) != DD_OK) return false;
  DDSCAPS2 caps;
  std::memset(&caps, 0, sizeof caps);
  caps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_3DDEVICE;
  return gScreen.primary->GetAttachedSurface(&caps, &gScreen.backBuffer) == DD_OK;
}

// Paints a surface black through its device context; a refused device context skips it.
void ClearSurface(IDirectDrawSurface7 *surface) {
  HDC dc;
  if (surface->GetDC(&dc) != DD_OK) return;
  // A device context starts with a black pen, so the outline matches the fill. Rectangle leaves
  // out its right and bottom edges: at 640 by 480 the last pixel painted is 639, 479.
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  Rectangle(dc, 0, 0, gScreen.targetWidth, gScreen.targetHeight);
  surface->ReleaseDC(dc);
}

void ClearScreenBuffers() {
  ClearSurface(gScreen.backBuffer);
  ClearSurface(gScreen.primary);
  gScreen.currentTarget = gScreen.backBuffer;
}

// One mask settles the layout within a depth. At 16 bits a green mask of 0x7E0 has six bits, hence
// Rgb565, while 0x3E0 has five and gives Rgb555. At 24 and 32 bits a red mask of 0xFF means that
// red is the lowest byte.
PixelFormat Classify(int32_t depth, const DDPIXELFORMAT &f) {
  switch (depth) {
  case 32:
    return f.dwRBitMask == 0xFF ? Rgb32RedLow : Rgb32BlueLow;
  case 24:
    return f.dwRBitMask == 0xFF ? Rgb24RedLow : Rgb24BlueLow;
  case 16:
    return f.dwGBitMask == 0x7E0 ? Rgb565 : Rgb555;
  default:
    return OtherDepth;
  }
}

// Surfaces can be restored only in the display mode they were made in, so level and mode come
// before RestoreAllSurfaces. That call brings back memory, not pixels, which is why RestoreSprites
// follows it.
void RestoreLostScreen() {
  HWND window = gAppWindow.handle;
  gScreen.directDraw->SetCooperativeLevel(window, kFullScreenLevel);
  gScreen.directDraw->SetDisplayMode(static_cast<DWORD>(gScreen.width),
                                     static_cast<DWORD>(gScreen.height),
                                     static_cast<DWORD>(gScreen.depth), 0, 0);
  gScreen.directDraw->RestoreAllSurfaces();
  ShowWindow(window, SW_SHOWMAXIMIZED);
  RestoreSprites();
  if (gScreen.depth == 8) {
    IDirectDrawPalette *palette = nullptr;
    if (gScreen.primary->GetPalette(&palette) == DD_OK && palette) {
      gScreen.primary->SetPalette(palette);
      palette->Release();
    }
  }
  PollKeyboard();
}

} // namespace

int InitDisplay() {
  std::memset(&gScreen.surfaceDesc, 0, sizeof gScreen.surfaceDesc);
  gScreen.surfaceDesc.dwSize = sizeof(DDSURFACEDESC2);
  std::memset(&gScreen.fillFx, 0, sizeof gScreen.fillFx);
  gScreen.fillFx.dwSize = sizeof(DDBLTFX);
  // The sprite table comes before the window on purpose: when the window, the keyboard or
  // DirectDraw fails below, sprite loading still finds a table (and fails for want of a
  // screen, not of a table), and the window's deactivation handler, which can run as soon
  // as the window exists, always has a table to back up.
  int32_t spriteTable = CreateSpriteTable();
  if (!CreateMainWindow()) return 0;
  if (!InitKeyboardInput()) return 0;
  // Set before DirectDraw is asked for: AcquireDirectDraw counts a user even when it fails, and
  // ShutdownDisplay takes that user back only when this flag is 1.
  gScreen.initialised = 1;
  if (!AcquireDirectDraw()) return 0;
  return spriteTable ? 1 : 0;
}

IDirectDraw7 *AcquireDirectDraw() {
  if (!gScreen.directDraw) {
    gScreen.ddrawModule = LoadLibraryA("DDRAW.DLL");
    if (gScreen.ddrawModule) {
      auto create = reinterpret_cast<DirectDrawCreateExEntry>(
          GetProcAddress(gScreen.ddrawModule, "DirectDrawCreateEx"));
      if (create)
        create(nullptr, reinterpret_cast<void **>(&gScreen.directDraw), IID_IDirectDraw7, nullptr);
      // ReleaseDirectDraw unloads the module only along with an object, so without one it is freed
      // here, and the next acquire loads it afresh.
      if (!gScreen.directDraw) FreeLibrary(gScreen.ddrawModule);
    }
  }
  gScreen.directDrawUsers++;
  return gScreen.directDraw;
}

void ReleaseDirectDraw() {
  gScreen.directDrawUsers--;
  if (gScreen.directDraw && gScreen.directDrawUsers == 0) {
    // The object's code lives in the DLL, so it is released before the module is unloaded. With
    // two users the count goes 2, 1, 0, and the second release gets here.
    gScreen.directDraw->Release();
    FreeLibrary(gScreen.ddrawModule);
    gScreen.directDraw = nullptr;
  }
}

int OpenFullScreen(int16_t width, int16_t height, int16_t depth, const char *title) {
  // A second open replaces the screen that is open.
  if (gScreen.primary || gScreen.backBuffer) CloseScreen();
  gAppWindow.deactivateHandler = BackupSprites;
  bool open = false;
  if (PlaceWindow(title, width, height)) {
    // Size and depth are stored before the surfaces exist because ClearScreenBuffers and
    // CapturePixelFormat read them below.
    gScreen.width = gScreen.targetWidth = width;
    gScreen.height = gScreen.targetHeight = height;
    gScreen.depth = depth;
    ShowCursor(FALSE);
    // The order is fixed: the full-screen mode and the flip chain both depend on the exclusive
    // level, and the chain takes its size from the mode. The first failure skips the rest.
    open = gScreen.directDraw &&
           gScreen.directDraw->SetCooperativeLevel(gAppWindow.handle, kFullScreenLevel) == DD_OK &&
           gScreen.directDraw->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                              static_cast<DWORD>(depth), 0, 0) == DD_OK &&
           CreateFlipChain();
  }
  if (!open) {
    CloseScreen();
    return 0;
  }
  ShowWindow(gAppWindow.handle, SW_SHOWMAXIMIZED);
  ClearScreenBuffers();
  CapturePixelFormat();
  gAppWindow.active = 1;
  gScreen.presentRoutine = FlipFullScreen;
  // The first poll binds the keyboard to the window and acquires it. Foreground use needs the
  // window in front, so this comes after ShowWindow.
  PollKeyboard();
  return 1;
}

void CapturePixelFormat() {
  if (!gScreen.primary) return;
  if (gScreen.primary->Lock(nullptr, &gScreen.surfaceDesc, DDLOCK_WAIT, nullptr) != DD_OK) return;
  gScreen.primary->Unlock(nullptr);
  gScreen.pixelFormat = Classify(gScreen.depth, gScreen.surfaceDesc.ddpfPixelFormat);
}

void ReleaseBackBufferAccess() {
  if (gScreen.backBufferAccess && gScreen.backBuffer)
    gScreen.backBuffer->ReleaseDC(gScreen.backBufferAccess);
  // Cleared even without a back buffer, because ScreenDrawTarget lends nothing while this is set.
  gScreen.backBufferAccess = nullptr;
}

void PresentFrame() {
  // A surface cannot be flipped while its device context is out, so a drawing output lent during
  // the frame ends here and its dc must not be used afterwards.
  ReleaseBackBufferAccess();
  if (!gScreen.presentRoutine || !gScreen.primary || !gScreen.backBuffer) return;
  gScreen.currentTarget = gScreen.backBuffer;
  gScreen.targetWidth = gScreen.width;
  gScreen.targetHeight = gScreen.height;
  gScreen.presentRoutine();
  gScreen.currentTarget = gScreen.backBuffer;
}

void FlipFullScreen() {
  // Messages go first because WM_ACTIVATE changes active: a switch away that is waiting in the
  // queue already stops this flip.
  PumpEvents();
  if (gAppWindow.active == 0) return;
  // After a loss the screen is rebuilt, but this frame is not flipped again; the next PresentFrame
  // shows a picture.
  if (gScreen.primary->Flip(nullptr, DDFLIP_WAIT) == DDERR_SURFACELOST) RestoreLostScreen();
}

void CloseScreen() {
  FreeAllSprites();
  ReleaseBackBufferAccess();
  if (gScreen.directDraw) gScreen.directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
  // GetAttachedSurface added a reference of its own, so the back buffer is released separately
  // from the primary.
  if (gScreen.backBuffer) {
    gScreen.backBuffer->Release();
    gScreen.backBuffer = nullptr;
  }
  if (gScreen.primary) {
    gScreen.primary->Release();
    gScreen.primary = nullptr;
  }
  if (gAppWindow.handle) ShowCursor(TRUE);
  ShowWindow(gAppWindow.handle, SW_HIDE);
}

int32_t DisplayRefreshRate() {
  if (!gScreen.directDraw || !gScreen.primary) return 0;
  DDSURFACEDESC2 mode{};
  mode.dwSize = sizeof mode;
  if (gScreen.directDraw->GetDisplayMode(&mode) != DD_OK) return 0;
  return static_cast<int32_t>(mode.dwRefreshRate);
}

void ShutdownDisplay() {
  if (gScreen.initialised != 1) return;
  // The screen closes first, while the DirectDraw object that CloseScreen needs to leave exclusive
  // mode still exists.
  CloseScreen();
  ReleaseDirectDraw();
}

// Clears the records without releasing anything, so whatever is still held must be given back
// beforehand.
void ResetDisplayState() {
  gAppWindow = AppWindow{};
  std::memset(&gScreen, 0, sizeof gScreen);
  ResetDrawingOutputState();
}
