// The headless host's record, shared by its clock, display, events and audio files.
#pragma once

#include <string>
#include <vector>

#include "platform/host/headless/headless.h"

struct HeadlessExit {
  int code;
};

struct HeadlessHostState {
  HeadlessConfig config;
  int64_t nowNs;
  bool running;
  bool stopRequested;
  long long vblanksPassed; // vertical blanks at or before nowNs, counting the one at 0
  HeadlessVblankSink vblankSink;
  // events
  std::vector<HeadlessEvent> events; // sorted by time
  size_t nextEvent;
  // display
  HWND window;
  bool windowVisible;
  std::string title;
  bool cursorVisible;
  HostFrame front;
  long long flips;
  HeadlessFrameSink frameSink;
  HeadlessFrameRelease frameRelease;
  // audio
  bool audioOpen;
  HostAudioSpec audioSpec;
  HostAudioPull audioPull;
  HeadlessAudioSink audioSink;
  long long audioFrames;
};
extern HeadlessHostState gHeadless;

// Nanoseconds of virtual time from milliseconds.
inline int64_t HeadlessMsToNs(double ms) { return static_cast<int64_t>(ms * 1.0e6 + 0.5); }

// Each file's part of the host record.
DWORD HeadlessTickCount();
void HeadlessExitProcess(UINT exitCode);
void HeadlessWindowChanged(HWND window, const char *title, int width, int height, bool visible);
bool HeadlessSetDisplayMode(int width, int height, int bitsPerPixel, HostDisplayFormat *format);
void HeadlessRestoreDisplayMode();
void HeadlessPresent(const HostFrame &frame);
// The layer is about to write to or free memory: a lent front buffer there is given back.
void HeadlessBeforeWrite(const BYTE *memory);
void HeadlessSetCursorVisible(bool visible);
void HeadlessPumpEvents();
int HeadlessLogPixelsY();
bool HeadlessOpenAudio(const HostAudioSpec &wanted, HostAudioSpec *obtained, HostAudioPull pull);
void HeadlessCloseAudio();
// Mixes the samples that belong to the virtual time up to nowNs.
void HeadlessAudioCatchUp();
