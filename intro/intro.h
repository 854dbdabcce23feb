// The intro program: start-up in a fixed order, the clock-driven main loop and shutdown.
#pragma once

#include <cstdint>

#include "system/kernel.h"

// Names that belong to the runtime's and the intro's published interface (ScrollStartMs,
// AutoNumber, StyleBold, ModeHollow, IntroState's MainHeap, ...) keep their published
// spelling; constants private to this code base are kName.

// The screen the intro opens.
constexpr int16_t kScreenWidth = 640;
constexpr int16_t kScreenHeight = 480;
constexpr int16_t kScreenDepth = 32;

// Timeline of the main loop, in ms since the loop began.
constexpr int32_t ScrollStartMs = 8500; // frames are drawn when elapsed is greater
constexpr int32_t BallStartMs = 25000;  // balls move and are drawn when elapsed is greater
constexpr int32_t IntroEndMs = 135000;  // the loop ends when elapsed is greater
constexpr int32_t kBallCount = 5;
constexpr int32_t kBallMaxX = 550;
constexpr int32_t kBallMaxY = 390;
constexpr int32_t kScrollY = 440;
constexpr int32_t kRandomSeed = 57263;

// The intro's own variables, all zero before start-up.
struct IntroState {
  HANDLE MainHeap; // the same handle as the runtime's global MainHeap
  HINSTANCE instance;
  // The ball loops of start-up and of the main loop count in this field, not in a local:
  // the intro keeps every variable it has in this one record. After a loop it holds
  // kBallCount.
  int32_t ballIndex;
  float lastUpdate; // elapsed time up to which the balls have moved
  uint32_t startTick;
  int32_t elapsed;
  float *ballVy; // pixels per 10 ms
  float *ballVx;
  float *ballY; // top edge, pixels
  float *ballX; // left edge, pixels
};
extern IntroState gIntro;

// The process entry: takes the module instance and the command line and runs IntroMain.
[[noreturn]] void IntroEntry();
// Start-up, main loop, shutdown; ends the process with ExitProcess(0).
[[noreturn]] void IntroMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
// Closes the runtime libraries in order.
void ShutdownRuntime();
// Sets up the five balls from the seeded generator (four draws per ball).
void SetUpBalls();
// The main loop, from the start time to the exit test that ends it.
void RunMainLoop();
// One pass's ball update at the given elapsed time: moves, bounces and draws each ball.
void UpdateBalls(int32_t elapsed);
// Where a ball coordinate is drawn: the nearest integer, halves to the even one.
int32_t BallDrawPosition(float coordinate);
// The scroll text's left edge at an elapsed time.
int32_t ScrollTextX(int32_t elapsed);

// The system's millisecond tick count, unsigned 32-bit, wrapping at 2^32.
uint32_t MillisecondClock();
// Cuts the fraction toward zero (1.9 gives 1, −1.9 gives −1).
int32_t TruncateToInt(float value);
