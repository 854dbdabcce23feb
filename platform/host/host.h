// The contract between the shared platform code and a host. A host supplies only the
// edges: the clock, process exit, the real window and display, input events, the audio
// device and the screen density. Everything else (surfaces, blits, windows as objects,
// the message queue, the keyboard state, the mixer) is shared code that runs the same on
// every host.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Pixel layout of a display mode: bits per pixel and the colour masks of its pixels
// (all zero for the 8-bit palette mode).
struct HostDisplayFormat {
  int bitsPerPixel;
  DWORD redMask;
  DWORD greenMask;
  DWORD blueMask;
};

// The front buffer handed to the host at each flip.
struct HostFrame {
  const BYTE *pixels;
  LONG pitch;
  int width;
  int height;
  HostDisplayFormat format;
  const BYTE *palette; // 256 × (red, green, blue) for the 8-bit mode, else null
};

struct HostAudioSpec {
  int rate;            // sample frames per second
  int channels;        // 2
  int framesPerBuffer; // device buffer size in sample frames
};
// Fills frames × channels signed 16-bit samples. Called on the host's audio thread (real
// host) or from the clock (headless host).
using HostAudioPull = void (*)(int16_t *out, int frames);

struct Host {
  const char *name;
  // Brings the host up; false when it cannot run at all (the program then cannot start).
  bool (*start)();
  // Releases everything the host holds (windows, audio device, libraries).
  void (*stop)();

  DWORD (*tickCount)();
  // Ends the program; never returns.
  void (*exitProcess)(UINT exitCode);

  // The application window became visible (or was re-titled or re-sized) or hidden.
  void (*windowChanged)(HWND window, const char *title, int width, int height, bool visible);
  // Switches the window to show a full screen of width × height; false when the mode is
  // refused. *format receives the pixel layout of the mode.
  bool (*setDisplayMode)(int width, int height, int bitsPerPixel, HostDisplayFormat *format);
  // Leaves full-screen presentation.
  void (*restoreDisplayMode)();
  // Shows the frame at the next vertical blank and returns once it is queued.
  void (*present)(const HostFrame &frame);
  void (*setCursorVisible)(bool visible);
  // Gathers pending input and window events into the layer's keyboard state and message
  // queue (user/ and dinput/ offer the calls for that).
  void (*pumpEvents)();
  int (*logPixelsY)();

  // Opens the audio device; false when there is none.
  bool (*openAudio)(const HostAudioSpec &wanted, HostAudioSpec *obtained, HostAudioPull pull);
  void (*lockAudio)();
  void (*unlockAudio)();
  void (*closeAudio)();
};

// The hosts the layer knows, picked by name at start: "sdl" (the real host) and
// "headless" (tests and capture), never chosen silently as a fallback.
extern const Host kSdlHost;
extern const Host kHeadlessHost;

// The host in use; set by PlatformUseHost before any platform call.
extern const Host *gHost;
// Selects and starts a host by name; false for an unknown name or a host that failed to
// start. A host already running is stopped first.
bool PlatformUseHost(const char *name);
// Stops the host in use (ExitProcess does this too).
void PlatformStopHost();
