// Writers of the capture tool: frames as RGB images, PNG files, yuv4mpeg2 streams, WAV.
#pragma once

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
void FrameToRgb(const HostFrame &frame, int screenWidth, int screenHeight, int scale, RgbImage *out);

// False (with a message in *error) when the file cannot be written.
bool WritePng(const std::string &path, const RgbImage &image, int compressionLevel, std::string *error);

// yuv4mpeg2 (4:2:0, BT.601 studio range) on an open stream.
struct Y4mWriter {
  FILE *file = nullptr;
  bool headerWritten = false;
  std::vector<uint8_t> planes;
};
// Writes the front buffer, scaled, as the next frame; frameChanged false repeats the previous
// frame's planes without converting again.
bool WriteY4mFrame(Y4mWriter &writer, const HostFrame &frame, int screenWidth, int screenHeight, int scale,
                   int fps, bool frameChanged);

// 44.1 kHz stereo 16-bit WAV written as samples arrive; the sizes are filled in by Close.
struct WavWriter {
  FILE *file = nullptr;
  long long frames = 0;
  int rate = 44100;
};
bool OpenWav(WavWriter &writer, const std::string &path, int rate, std::string *error);
bool AppendWav(WavWriter &writer, const int16_t *samples, int frames);
bool CloseWav(WavWriter &writer);
