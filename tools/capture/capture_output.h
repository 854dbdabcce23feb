// Writers of the capture tool: frames as RGB images, PNG files, yuv4mpeg2 streams, WAV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/host.h"

// A frame as 8-bit red, green, blue, rows top first, scaled by a whole number.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// The front buffer as a viewer sees it; black when nothing was flipped yet.
void FrameToRgb(const HostFrame &frame, int screenWidth, int screenHeight, int scale,
                RgbImage *out);

// False (with a message in *error) when the file cannot be written.
bool WritePng(const std::string &path, const RgbImage &image, int compressionLevel,
              std::string *error);

// Bytes of one frame's planes: luma, then the two chroma planes at half size rounded up.
size_t Y4mFrameBytes(int width, int height);
// The front buffer scaled as luma, blue-difference and red-difference planes into
// Y4mFrameBytes(screenWidth × scale, screenHeight × scale) bytes at planes. Chroma averages
// each 2×2 block; an odd last column or row repeats its pixels. vectorBytes limits the vector
// loops (16: SSE2, 1: none) for tests; 0 takes the widest the processor has. aroundCache
// stores the planes around the cache where their rows are aligned, for memory that nobody
// reads soon (it is in memory when the call returns). Cannot fail.
void FrameToY4mPlanes(const HostFrame &frame, int screenWidth, int screenHeight, int scale,
                      uint8_t *planes, int vectorBytes = 0, bool aroundCache = false);
// The same planes, by way of 8-bit RGB rows, for any layout; the reference of the fast path.
void FrameToY4mPlanesGeneric(const HostFrame &frame, int screenWidth, int screenHeight, int scale,
                             uint8_t *planes);
// The same planes for output rows firstRow (even) up to endRow only: bands of one frame can be
// converted on several threads at once.
void FrameToY4mBand(const HostFrame &frame, int screenWidth, int screenHeight, int scale,
                    uint8_t *planes, int firstRow, int endRow, int vectorBytes = 0);

// The line that begins each frame of a yuv4mpeg2 stream, before its planes.
inline constexpr char kY4mFrameMark[] = "FRAME\n";
inline constexpr size_t kY4mFrameMarkBytes = sizeof kY4mFrameMark - 1;

// yuv4mpeg2 (4:2:0, BT.601 studio range) on an open stream. A frame is converted in bands on
// several threads while the caller waits (the front buffer may change once the call returns);
// the converted frames wait in a short queue and a thread of their own writes them in order,
// so that the program draws the next frame while the last ones are written.
struct Y4mPipeline;
struct Y4mWriter {
  FILE *file = nullptr;
  bool headerWritten = false;
  Y4mPipeline *pipeline = nullptr; // made by the first frame, ended by FinishY4m
};
// The stream's header line, once: the first frame writes it when nothing has. False (errno
// set) when the write failed.
bool WriteY4mHeader(Y4mWriter &writer, int width, int height, int fps);
// Queues the front buffer, scaled, as the next frame; frameChanged false repeats the previous
// frame without converting again. The frame's memory may change once this returns. False
// (errno set) once a write of the stream has failed.
bool WriteY4mFrame(Y4mWriter &writer, const HostFrame &frame, int screenWidth, int screenHeight,
                   int scale, int fps, bool frameChanged);
// Waits until every queued frame is written and stops the threads. False (errno set) when a
// write failed.
bool FinishY4m(Y4mWriter &writer);

// Cores this process may run on (fewer than the machine has under taskset or a container).
unsigned UsableCores();

// 44.1 kHz stereo 16-bit WAV written as samples arrive; the sizes are filled in by Close.
struct WavWriter {
  FILE *file = nullptr;
  long long frames = 0;
  int rate = 44100;
};
bool OpenWav(WavWriter &writer, const std::string &path, int rate, std::string *error);
bool AppendWav(WavWriter &writer, const int16_t *samples, int frames);
bool CloseWav(WavWriter &writer);
