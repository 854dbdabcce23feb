// Display: the hidden application window and its event pump, the full-screen screen with
// its flip chain and lost-screen recovery, colour conversion and fill, and the back buffer
// lent out as a drawing output.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The application window: hidden, empty, the owner of the devices' cooperative levels.
struct AppWindow {
  HWND handle;
  int32_t created;
  int32_t active;               // 1 while the program may draw to the screen
  void (*deactivateHandler)();  // run once per activation when the screen may be lost
  int32_t handlerCalled;
};
extern AppWindow gAppWindow;
// Creates the window once; nonzero when it exists.
int CreateMainWindow();

// Brings up the window, keyboard input, DirectDraw and the sprite table. 0 on failure.
int InitDisplay();
// Opens the full screen; 1 when it is open, 0 on failure (the screen is then closed).
int OpenFullScreen(int16_t width, int16_t height, int16_t depth, const char *title);
// Pumps window events and flips the back buffer to the front at the vertical blank.
// Does nothing while no screen is open.
void PresentFrame();
// Closes the screen and releases DirectDraw.
void ShutdownDisplay();
// Fills the drawing target with one colour; does nothing while no screen is open.
void FillScreen(int32_t red, int32_t green, int32_t blue);

// What a drawing session draws on.
struct DrawingOutput {
  int32_t kind; // 7: the screen's back buffer
  HDC dc;
  void (*release)();
};
// The back buffer as a drawing output, or null while it is lent or cannot be had.
DrawingOutput *ScreenDrawTarget();
