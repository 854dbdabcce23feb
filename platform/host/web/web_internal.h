// The web host's record, shared by its clock, display, events and audio files.
#pragma once

#include <emscripten.h>

#include <vector>

#include "platform/host/host.h"

struct WebHostState {
  bool yieldedSinceClock; // the program gave the browser a turn since it last read the clock
  DWORD lastTickRead;     // the clock value the program read last (a frame is drawn for it)
  std::vector<BYTE> rgba; // the last frame, as the canvas takes it
  bool audioOpen;
  HostAudioPull audioPull;
  std::vector<int16_t> audioScratch;
};
extern WebHostState gWeb;

DWORD WebTickCount();
void WebExitProcess(UINT exitCode);
// Lets the browser run its events, timers and painting before the program goes on.
void WebYield();
void WebWindowChanged(HWND window, const char *title, int width, int height, bool visible);
bool WebSetDisplayMode(int width, int height, int bitsPerPixel, HostDisplayFormat *format);
void WebRestoreDisplayMode();
void WebPresent(const HostFrame &frame);
void WebSetCursorVisible(bool visible);
bool WebStartEvents();
void WebPumpEvents();
bool WebOpenAudio(const HostAudioSpec &wanted, HostAudioSpec *obtained, HostAudioPull pull);
void WebCloseAudio();
