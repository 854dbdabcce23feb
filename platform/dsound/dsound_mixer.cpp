// The mixer: every playing secondary buffer summed into the device format (stereo signed
// 16-bit at the device rate). Rates are converted by linear interpolation between frames
// (a buffer at the device rate is copied sample for sample), mono goes to both channels,
// 8-bit samples are unsigned, wider ones keep their upper 16 bits, and the sum saturates.
#include <algorithm>
#include <cstring>

#include "platform/dsound/dsound_internal.h"

namespace {

constexpr int kChunkFrames = 1024;

// One channel's sample of a frame, as a signed 16-bit value.
inline int Sample(const IDirectSoundBuffer &b, DWORD frame, int channel) {
  const BYTE *p = b.data + static_cast<size_t>(frame) * b.format.nBlockAlign +
                  static_cast<size_t>(channel) * b.sampleBytes;
  if (b.sampleBytes == 1) return (p[0] - 128) * 256;
  const BYTE *high = p + b.sampleBytes - 2;
  return static_cast<int16_t>(static_cast<uint16_t>(high[0] | high[1] << 8));
}

// Adds up to frames output frames of one buffer to sum; stops a buffer that plays once
// when it reaches its end (its play cursor then returns to the start).
void MixBuffer(IDirectSoundBuffer &b, int32_t *sum, int frames, int deviceRate) {
  DWORD total = b.size / b.format.nBlockAlign;
  if (total == 0) {
    b.playing = false;
    return;
  }
  uint64_t step =
      (static_cast<uint64_t>(b.format.nSamplesPerSec) << 32) / static_cast<uint64_t>(deviceRate);
  bool stereo = b.format.nChannels == 2;
  DWORD frame = b.position / b.format.nBlockAlign;
  uint64_t fraction = b.fraction;
  for (int i = 0; i < frames; i++) {
    int left = Sample(b, frame, 0);
    int right = stereo ? Sample(b, frame, 1) : left;
    if (fraction != 0) {
      // Toward the next frame: the start again when looping, silence after the end.
      DWORD next = frame + 1;
      int nextLeft = 0, nextRight = 0;
      if (next < total || b.looping) {
        if (next >= total) next = 0;
        nextLeft = Sample(b, next, 0);
        nextRight = stereo ? Sample(b, next, 1) : nextLeft;
      }
      int64_t weight = static_cast<int64_t>(fraction >> 16); // 0 to 65535
      left += static_cast<int>(((nextLeft - left) * weight) >> 16);
      right += static_cast<int>(((nextRight - right) * weight) >> 16);
    }
    sum[2 * i] += left;
    sum[2 * i + 1] += right;
    fraction += step;
    uint64_t advance = fraction >> 32;
    fraction &= 0xFFFFFFFFu;
    uint64_t reached = frame + advance;
    if (reached >= total) {
      if (!b.looping) {
        b.playing = false;
        b.position = 0;
        b.fraction = 0;
        return;
      }
      reached %= total;
    }
    frame = static_cast<DWORD>(reached);
  }
  b.position = frame * b.format.nBlockAlign;
  b.fraction = static_cast<uint32_t>(fraction);
}

} // namespace

void DSoundMix(int16_t *out, int frames) {
  std::lock_guard guard(gDSound.lock);
  int deviceRate = gDSound.spec.rate;
  int32_t sum[2 * kChunkFrames];
  while (frames > 0) {
    int n = std::min(frames, kChunkFrames);
    std::memset(sum, 0, sizeof(int32_t) * 2 * static_cast<size_t>(n));
    if (deviceRate > 0) {
      for (IDirectSound *d = gDSound.devices; d; d = d->nextDevice)
        for (IDirectSoundBuffer *b = d->buffers; b; b = b->nextBuffer)
          if (b->playing && !b->primary) MixBuffer(*b, sum, n, deviceRate);
    }
    for (int i = 0; i < 2 * n; i++)
      out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
    out += 2 * n;
    frames -= n;
  }
}
