// The contract between the shared platform code and a host. A host supplies only the
// edges: the clock, process exit, the real window and display, input events, the audio
// device and the screen density. Everything else (surfaces, blits, windows as objects,
// the message queue, the keyboard state, the mixer) is shared code that runs the same on
// every host.
//
// The contract has two directions: the record of calls the layer makes into a host
// (Host, below; entries marked "may be null" are tested by the layer before every call),
// and the calls a host makes back into the layer when the user does something (HostFocusLost
// and the others at the end). A host is one folder under platform/host/ that defines one
// Host record, named k<Name>Host, and reaches the layer only through this header and the
// platform's own constants (the DirectInput key codes); the headless host also drives the
// layer's test facilities (faults, call log).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// Pixel layout of a display mode: bits per pixel and the colour masks of its pixels
// (all zero for the 8-bit palette mode).
struct HostDisplayFormat {
  int bitsPerPixel;
  DWORD redMask;
  DWORD greenMask;
  DWORD blueMask;
  int refreshHz; // vertical blanks per second of the mode; 0 when the host does not know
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
// Fills frames × channels signed 16-bit samples; with a null out, where nobody will hear
// them, the sounds only move on by frames. Called on the host's audio thread, or on the
// program's thread from the clock or from an event of the host; it guards the mixer itself.
using HostAudioPull = void (*)(int16_t *out, int frames);

// ---- Calls the layer makes into a host -------------------------------------------------
struct Host {
  const char *name;
  // Brings the host up; false when it cannot run at all (the program then cannot start).
  bool (*start)();
  // Releases everything the host holds (windows, audio device, libraries).
  void (*stop)();

  // Milliseconds since some fixed time, wrapping at 2^32.
  DWORD (*tickCount)();
  // Ends the program; never returns.
  void (*exitProcess)(UINT exitCode);

  // May be null (nothing shows the window). The application window became visible (or was
  // re-titled or re-sized) or hidden.
  void (*windowChanged)(HWND window, const char *title, int width, int height, bool visible);
  // May be null (every display mode is refused). Switches the window to show a full screen
  // of width × height; false when the mode is refused. *format receives the pixel layout of
  // the mode.
  bool (*setDisplayMode)(int width, int height, int bitsPerPixel, HostDisplayFormat *format);
  // May be null. Leaves full-screen presentation.
  void (*restoreDisplayMode)();
  // May be null (frames are shown nowhere). Shows the frame at the next vertical blank and
  // returns once it is queued.
  void (*present)(const HostFrame &frame);
  // May be null.
  void (*setCursorVisible)(bool visible);
  // May be null (no input arrives). Delivers pending input and window events through the
  // calls back into the layer below.
  void (*pumpEvents)();
  // May be null (96 dots per inch).
  int (*logPixelsY)();

  // May be null (there is no audio device). Opens the audio device; false when there is
  // none. The device then pulls its samples through pull until closeAudio.
  bool (*openAudio)(const HostAudioSpec &wanted, HostAudioSpec *obtained, HostAudioPull pull);
  // Set when openAudio is; returns once pull is no longer called.
  void (*closeAudio)();

  // May be null (the C library's heap serves). A zero-filled block of at least bytes for a
  // long sound buffer, in pages of the system (huge pages where they are offered); null when
  // it cannot be had. *mappedBytes receives the size to give back to freePages.
  void *(*allocatePages)(size_t bytes, size_t *mappedBytes);
  void (*freePages)(void *block, size_t mappedBytes);
  // May be null (no advice). Asks that the whole huge pages inside a large heap block be
  // backed by huge pages where the system offers them; a hint, nothing for a short block.
  void (*adviseHugePages)(void *block, size_t bytes);
};

// The hosts of this build, picked by name at start. The build file lists them; the first
// is the default. The headless host (tests and capture) is never chosen unless asked for.
// The host in use; set by PlatformUseHost before any platform call.
extern const Host *gHost;
// Selects and starts a host by name; false for an unknown name or a host that failed to
// start. A host already running is stopped first.
bool PlatformUseHost(const char *name);
// Starts the host that the environment variable INVITRO_HOST names, else the build's
// default. False, after a message on the standard error naming the host and the hosts of
// this build, when that host is unknown or cannot start: no other host is tried.
bool PlatformStartHost();
// Stops the host in use (ExitProcess does this too).
void PlatformStopHost();
// The name the platform's messages on the standard error begin with: the running program's
// (invitro, or a production's own program); the page's is "invitro".
const char *PlatformProgramName();

// ---- Calls a host makes into the layer -------------------------------------------------
// Each runs on the program's thread, from the host's pumpEvents (or from its start, present
// or clock), never on a thread of the host's own.

// The user switched to another program (or the page was hidden): every key reads as up,
// the keyboard loses its acquisition, the application window is deactivated, and once the
// program has heard of it the full screen's surfaces are lost. Nothing while already away.
void HostFocusLost();
// The user came back: the application window is restored and activated; the program
// restores its lost surfaces at its next flip. Nothing while not away.
void HostFocusRegained();
// A key went down or up; scanCode is the DirectInput code (DIK_ESCAPE is 1). Ignored while
// the user is away.
void HostKeyEvent(int scanCode, bool down);
// The user asked to close the window (the program decides what that means).
void HostCloseRequested();
// A mouse button went down or up at a point of the window: button 0 is the left, 1 the
// right; doubleClick for the second press of a double click.
void HostMouseButton(int button, bool down, bool doubleClick, int x, int y);
// The window's content was uncovered and needs painting.
void HostWindowExposed();
