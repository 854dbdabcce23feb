// Display: the hidden application window and its event pump, the full-screen screen with
// its flip chain and lost-screen recovery, colour conversion and fill, and the back buffer
// lent out as a drawing output.
#pragma once

#include <cstdint>

#include "system/ddraw.h"
#include "system/kernel.h"

// ---- Application window and event pump ----------------------------------------------------
// The application window: hidden, empty, the owner of the devices' cooperative levels.
struct AppWindow {
  HWND handle;
  int32_t created;
  int32_t active;              // 1 while the program may draw to the screen
  void (*deactivateHandler)(); // run once per activation when the screen may be lost
  int32_t handlerCalled;
};
extern AppWindow gAppWindow;
// Creates the window once; nonzero when it exists, 0 when the class or the window could
// not be made.
int CreateMainWindow();
// The window procedure of the application window's class.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Dispatches every message waiting in the thread's queue (WM_QUIT included) and returns.
void PumpEvents();

// ---- Screen device and page flipping -------------------------------------------------------
enum PixelFormat : int32_t {
  Unclassified = 0,
  OtherDepth = 1,
  Rgb555 = 2,
  Rgb565 = 3,
  Rgb24RedLow = 4,
  Rgb24BlueLow = 5,
  Rgb32RedLow = 6,
  Rgb32BlueLow = 7,
};

struct ScreenState {
  int32_t initialised;
  IDirectDraw7 *directDraw;
  int32_t directDrawUsers;
  HMODULE ddrawModule;
  IDirectDrawSurface7 *primary;
  IDirectDrawSurface7 *backBuffer;
  IDirectDrawSurface7 *currentTarget; // what fills and blits draw into; not owned
  int32_t width;
  int32_t height;
  int32_t targetWidth; // clip bounds of the sprite blits
  int32_t targetHeight;
  int32_t depth; // as passed to OpenFullScreen
  PixelFormat pixelFormat;
  void (*presentRoutine)();
  HDC backBufferAccess; // the back buffer's device context while lent, else 0
  DDSURFACEDESC2 surfaceDesc;
  DDBLTFX fillFx;
};
extern ScreenState gScreen;

// Brings up the window, keyboard input, DirectDraw and the sprite table. 0 when the
// window, the keyboard, DirectDraw or the sprite table could not be had.
int InitDisplay();
// The shared DirectDraw object, one more user counted; null when it could not be made
// (the user is counted all the same).
IDirectDraw7 *AcquireDirectDraw();
// One user less; the last one releases DirectDraw and unloads "DDRAW.DLL".
void ReleaseDirectDraw();
// Opens the full screen; 1 when it is open, 0 on failure (the screen is then closed).
int OpenFullScreen(int16_t width, int16_t height, int16_t depth, const char *title);
// Classifies the screen's pixel layout from a lock of the primary; a failed lock keeps
// the previous classification.
void CapturePixelFormat();
// Pumps window events and flips the back buffer to the front at the vertical blank,
// restoring a lost screen. Does nothing while no screen is open.
void PresentFrame();
// The present routine of the full-screen screen.
void FlipFullScreen();
// Frees every sprite, leaves exclusive mode, releases the flip chain, shows the cursor
// and hides the window.
void CloseScreen();
// The display's refresh rate in Hz as its mode reports it; 0 while no screen is open or when
// the display does not tell.
int32_t DisplayRefreshRate();
// Closes the screen and releases DirectDraw; nothing without a successful InitDisplay.
void ShutdownDisplay();
// Gives back the back buffer's device context if it is lent.
void ReleaseBackBufferAccess();

// ---- Colour conversion and fill ------------------------------------------------------------
// The pixel value of a colour in the screen's layout; 0 for a depth without one.
uint32_t ColorToPixel(int32_t red, int32_t green, int32_t blue);
// Fills the drawing target with one colour; does nothing while no screen is open.
void FillScreen(int32_t red, int32_t green, int32_t blue);

// ---- Drawing output ------------------------------------------------------------------------
// What a drawing session draws on.
struct DrawingOutput {
  int32_t kind; // 7: the screen's back buffer
  HDC dc;
  void (*release)();
};
constexpr int32_t kScreenOutputKind = 7;
// The back buffer as a drawing output, or null while it is lent, no screen is open or
// its device context cannot be had.
DrawingOutput *ScreenDrawTarget();
