// The real host's record, shared by its clock, display, events and audio files.
#pragma once

#include <SDL2/SDL.h>

#include <string>

#include "platform/host/host.h"

struct SdlHostState {
  bool videoStarted; // SDL's video subsystem is up
  bool videoFailed;  // it could not be brought up (no display): the program runs without one
  SDL_Window *window;
  SDL_Renderer *renderer;
  SDL_Texture *texture;
  HWND appWindow;
  std::string title;
  bool audioOpen;
  SDL_AudioDeviceID audioDevice;
  HostAudioPull audioPull;
  bool exiting;         // the process ends once the host has stopped
  DWORD lastTickRead;   // the clock value the program read last
  int64_t lastGatherNs; // when SDL last gathered events from the window system
  bool gatherOwed;      // a present or window change may have read events off the connection
  unsigned framesShown; // frames presented since the host started
};
extern SdlHostState gSdl;

DWORD SdlTickCount();
// The clock without counting as a read of the program's.
DWORD SdlClockMs();
// The monotonic clock in nanoseconds.
int64_t SdlNowNs();
void SdlExitProcess(UINT exitCode);
void SdlWindowChanged(HWND window, const char *title, int width, int height, bool visible);
bool SdlSetDisplayMode(int width, int height, int bitsPerPixel, HostDisplayFormat *format);
void SdlRestoreDisplayMode();
void SdlPresent(const HostFrame &frame);
void SdlSetCursorVisible(bool visible);
void SdlPumpEvents();
// Nothing waits to be read from the window system: no event read already, no byte on the
// connection. False where the window system is not X11 (the host cannot tell).
bool SdlWindowSystemQuiet();
// Sleeps until the deadline (monotonic clock) or, where the window system is X11 and
// nothing of it waits to be gathered, until the connection brings something, whichever
// comes first; what came is owed a gather (gSdl.gatherOwed).
void SdlWaitForInput(const timespec &deadline);
// The last such wait ended on its deadline with nothing to gather, just before nowNs.
bool SdlQuietSinceWait(int64_t nowNs);
int SdlLogPixelsY();
void SdlStopDisplay();
// The display's GL libraries take a tenth of a second or more to load and start, which a
// program spends on its own start-up (decoding its sound) before it opens its screen: the
// host loads them on a thread of its own from its start (SdlWarmDisplayLibraries; not
// where SDL is told to use another video driver, or under an address-space limit, where
// no GL is used), and the video waits for that thread before it starts
// (SdlAwaitDisplayLibraries, also at the host's stop). Where the GL tells on that thread
// that it draws on the CPU, the window is made without GL (its surface is drawn instead).
void SdlWarmDisplayLibraries();
void SdlAwaitDisplayLibraries();
// The display's part of the events: the user left (minimise, lose the screen) or came
// back (restore the full screen), and a repaint of the last frame.
void SdlFocusChanged(bool focused);
void SdlRedraw();
// Where the renderer's vertical synchronisation returns at once, the host keeps the
// display's cadence itself: presents return on a grid of refresh intervals. A frame that
// comes late has missed its refresh and the next one keeps to the grid, as on a display
// that waits for its vertical blank. A present that took half an interval or more and did
// not end before its refresh waited for the display (or cannot keep up): the grid then
// follows it. One that ended early, however long it took (a software renderer's), did not
// wait for a refresh, and the frame is held to the grid like any other.
// SdlPace: for a present that ended at nowNs after presentNs, with the grid's next deadline
// (0 before the first present), when to sleep until (0: return at once) and the deadline
// of the next present.
struct SdlPaceStep {
  int64_t sleepUntilNs;
  int64_t nextDeadlineNs;
};
SdlPaceStep SdlPace(int64_t nowNs, int64_t presentNs, int64_t deadlineNs, int64_t intervalNs);

// The picture over OpenGL (sdl_gl.cpp), where the window is a GL window whose context runs
// shaders: SdlGlStart is false when it cannot be set up, or when the GL draws on the CPU
// (Mesa's software rasterizers) and onTheCpuToo is false; the picture is then drawn another
// way. Frames are 32-bit, red in bits 16 to 23. SdlGlDraw clears the drawable black, draws
// the last uploaded frame (when area is given) to the area as the frame enlarged `scale`
// times and then smoothed, and presents.
bool SdlGlStart(SDL_Window *window, bool onTheCpuToo);
bool SdlGlActive();
void SdlGlStop();
void SdlGlDrawableSize(int *width, int *height);
// rowPixels: the distance from one row to the next, in pixels.
void SdlGlUpload(const uint32_t *pixels, int width, int height, int rowPixels);
void SdlGlDraw(const SDL_Rect *area, int scale);
// The same picture drawn on the CPU (sdl_sharp.cpp): the frame (width × height 32-bit
// pixels, red in bits 16 to 23, rowPixels apart) enlarged `scale` times and then smoothed
// into outWidth × outHeight pixels at out, outRowPixels apart; each byte is the blend of
// the enlarged pixels around the point rounded, with weights in 256ths. With `changed` (a
// rectangle of the frame) only the area pixels that take any of its pixels are drawn.
// Returns the rectangle of the area drawn (empty for none). Nothing is written outside
// it; the stores bypass the cache.
SDL_Rect SdlSharpDraw(const uint32_t *frame, int width, int height, int rowPixels, int scale,
                      uint32_t *out, int outRowPixels, int outWidth, int outHeight,
                      const SDL_Rect *changed = nullptr);
// The DirectInput scan code of an SDL scancode, 0 for a key without one.
int SdlScancodeToDik(SDL_Scancode scancode);
bool SdlOpenAudio(const HostAudioSpec &wanted, HostAudioSpec *obtained, HostAudioPull pull);
// Pauses the device and closes it on a thread of its own: returns once the pull routine is
// no longer called.
void SdlCloseAudio();
// Waits for a device being closed, and leaves the audio subsystem; or, when the process is
// about to end, lets the closing go on without waiting.
void SdlFinishAudioClose(bool wait);
// The trace of what the host did (sdl_trace.cpp): opened at start when the environment asks
// for it, one line per event ("frame %u %u", …) after the clock, closed at stop.
void SdlTraceOpen();
void SdlTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void SdlTraceClose();
