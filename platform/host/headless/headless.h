// The headless host: a virtual clock, an in-memory display, scripted input, fault
// injection, the call log and capture sinks. The tests and the capture tool run programs
// on it; it is never chosen unless asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/host/host.h"
#include "platform/kernel/trace.h"

struct HeadlessConfig {
  DWORD startTick = 100000;   // GetTickCount at virtual time 0
  double refreshHz = 60.0;    // vertical blanks per second
  bool flipWaits = true;      // false: a flip returns at once, not paced to the blanks (as
                              // under Wine)
  double tickStepMs = 1.0;    // virtual time that passes at every clock read, so that a loop
                              // spinning on the clock makes progress
  double timeLimitMs = 1.0e6; // a run still going at this virtual time is ended (as a failure)
  int logPixelsY = 96;
  bool displayAvailable = true; // false: every display mode is refused
  bool audioAvailable = true;   // false: there is no audio device
  int audioRate = 44100;
  // Colour masks of the display modes.
  HostDisplayFormat format16 = {16, 0xF800, 0x07E0, 0x001F};
  HostDisplayFormat format24 = {24, 0xFF0000, 0x00FF00, 0x0000FF};
  HostDisplayFormat format32 = {32, 0xFF0000, 0x00FF00, 0x0000FF};
  struct Mode {
    int width, height, bitsPerPixel;
  };
  std::vector<Mode> refusedModes;
  // false: a flip lends the surface's own memory as the front buffer instead of copying it;
  // it stays readable until the layer is about to write to or free it, and then the routine
  // set by HeadlessSetFrameRelease runs and the front buffer has no pixels any more. For a
  // capture that takes every frame as it is flipped and need not pay for a copy.
  bool copyFrontBuffer = true;
  bool callLog = false;
  // false: the points where a fault could be injected are not counted (PlatformFaultPoints
  // stays empty), which saves every platform call a look-up; for runs that no fault sweep
  // reads, such as a capture.
  bool faultPoints = true;
  std::vector<FaultRule> faults;
};

// Events a script delivers at a virtual time.
enum class HeadlessEventKind {
  KeyDown,    // code: a DirectInput scan code (DIK_ESCAPE is 1)
  KeyUp,      // code: a DirectInput scan code
  Deactivate, // the user switches to another program
  Activate,   // the user comes back
  Close,      // the user asks to close the window
  Message,    // a raw window message: code is the message, wParam its parameter
};
struct HeadlessEvent {
  double atMs; // virtual time since the run began
  HeadlessEventKind kind;
  int code = 0;
  uintptr_t wParam = 0;
};

// Selects the headless host, resets the whole platform layer and applies the settings.
// Call before every run.
void HeadlessConfigure(const HeadlessConfig &config);
const HeadlessConfig &HeadlessSettings();
void HeadlessScheduleEvent(const HeadlessEvent &event);

// Virtual time since the run began, in milliseconds and nanoseconds.
double HeadlessNowMs();
int64_t HeadlessNowNs();
// Moves the virtual clock forward (the audio mixer is pulled for the time that passes).
void HeadlessAdvanceNs(int64_t ns);

// Runs a program's entry on the host until it calls ExitProcess. Returns the exit code,
// −1 when the run went past the time limit, −2 when HeadlessRequestStop ended it. State stays as
// the program left it.
int HeadlessRunProgram(void (*entry)());

// What the display shows: called at every flip with the new front buffer and the virtual
// time of the vertical blank at which it appears.
using HeadlessFrameSink = std::function<void(const HostFrame &frame, int64_t atNs)>;
void HeadlessSetFrameSink(HeadlessFrameSink sink);
// With copyFrontBuffer false: called before the memory of the lent front buffer is written
// to or freed; returns once nothing reads it any more.
using HeadlessFrameRelease = std::function<void()>;
void HeadlessSetFrameRelease(HeadlessFrameRelease release);
// Called at every vertical blank of the simulated display as virtual time passes it,
// whether or not a flip happened there; the front buffer then shows what is on screen.
using HeadlessVblankSink = std::function<void(int64_t atNs)>;
void HeadlessSetVblankSink(HeadlessVblankSink sink);
// Virtual time of vertical blank number n (n ≥ 0) and the first blank after a time.
int64_t HeadlessVblankTimeNs(long long n);
int64_t HeadlessNextVblankNs(int64_t afterNs);
// Ends the program run at the next clock read; HeadlessRunProgram then returns −2.
void HeadlessRequestStop();

// The front buffer as it stands (pixels null before the first flip).
HostFrame HeadlessFrontBuffer();
// For a run whose frames are shared among several processes, each drawing only those it
// writes: while skip is set, the program's fills and blits into the screen's buffers are
// answered as always but not made (its text is still drawn). HeadlessFramesWhole tells
// whether the front buffer shown is what a run drawing every frame would show: false while
// it lacks drawing that was left out, and for good once anything drawn or read depended on
// such drawing (a program that draws over its earlier frames, or reads the screen back).
// HeadlessConfigure ends skipping.
void HeadlessSkipDrawing(bool skip);
bool HeadlessFramesWhole();
// Vertical blanks presented since the run began.
long long HeadlessFlipCount();
// Whether the application window is shown, its title, whether the cursor is visible.
bool HeadlessWindowVisible();
const char *HeadlessWindowTitle();
bool HeadlessCursorVisible();

// What the audio device plays: called with each stretch of mixed samples as virtual time
// passes (frames × 2 interleaved signed 16-bit samples at the audio rate). Without a sink
// nothing is mixed: the sounds only move on.
using HeadlessAudioSink = std::function<void(const int16_t *samples, int frames)>;
void HeadlessSetAudioSink(HeadlessAudioSink sink);
// Sample frames played since the run began (mixed, or without a sink only moved on).
long long HeadlessAudioFrames();
