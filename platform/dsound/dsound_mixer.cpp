// The mixer: every playing secondary buffer summed into the device format (stereo signed
// 16-bit at the device rate). Rates are converted by linear interpolation between frames
// (a buffer at the device rate is copied sample for sample), mono goes to both channels,
// 8-bit samples are unsigned, wider ones keep their upper 16 bits, and the sum saturates.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/dsound/dsound_internal.h"

namespace {

constexpr int kChunkFrames = 1024;

// A 16-bit sample as it lies in the buffer.
inline int Sample16(const BYTE *p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

// One channel's sample of a frame, as a signed 16-bit value.
inline int Sample(const IDirectSoundBuffer &b, DWORD frame, int channel) {
  const BYTE *p = b.data + static_cast<size_t>(frame) * b.format.nBlockAlign +
                  static_cast<size_t>(channel) * b.sampleBytes;
  if (b.sampleBytes == 1) return (p[0] - 128) * 256;
  return Sample16(p + b.sampleBytes - 2); // the upper 16 bits
}

// A buffer that plays once has reached its end: it stops, its play cursor at the start.
void Stop(IDirectSoundBuffer &b) {
  b.playing = false;
  b.position = 0;
  b.fraction = 0;
}

#if defined(__SSE2__)
// The eight 16-bit samples at p widened to 32 bits: the first four and the last four.
inline void Widen(const BYTE *p, __m128i *low, __m128i *high) {
  __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  *low = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
  *high = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
}

inline void AddTo(int32_t *sum, __m128i v) {
  auto *at = reinterpret_cast<__m128i *>(sum);
  _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), v));
}

// Adds frames of 16-bit samples that lie side by side (no padding in a frame), eight
// samples a step, mono to both channels; returns the frames done, a whole number of steps.
DWORD AddPackedFrames(const BYTE *p, int32_t *sum, DWORD run, bool stereo) {
  DWORD step = stereo ? 4 : 8, done = 0;
  for (; done + step <= run; done += step, p += 16, sum += 2 * step) {
    __m128i low, high;
    Widen(p, &low, &high);
    if (stereo) {
      AddTo(sum, low);
      AddTo(sum + 4, high);
    } else {
      AddTo(sum, _mm_unpacklo_epi32(low, low));
      AddTo(sum + 4, _mm_unpackhi_epi32(low, low));
      AddTo(sum + 8, _mm_unpacklo_epi32(high, high));
      AddTo(sum + 12, _mm_unpackhi_epi32(high, high));
    }
  }
  return done;
}
#endif

// Adds a run of frames of 16-bit samples at the device rate to sum.
void AddRun(const IDirectSoundBuffer &b, int32_t *sum, DWORD frame, DWORD run, bool stereo) {
  size_t align = b.format.nBlockAlign, right = stereo ? 2 : 0;
  const BYTE *p = b.data + static_cast<size_t>(frame) * align;
  DWORD i = 0;
#if defined(__SSE2__)
  if (align == (stereo ? 4u : 2u)) {
    i = AddPackedFrames(p, sum, run, stereo);
    p += i * align;
  }
#endif
  for (; i < run; i++, p += align) {
    sum[2 * i] += Sample16(p);
    sum[2 * i + 1] += Sample16(p + right);
  }
}

// MixBuffer for 16-bit samples at the device rate, with no step between frames under way:
// each output frame is the buffer's frame as it stands, whole runs at a time.
void MixAtDeviceRate(IDirectSoundBuffer &b, int32_t *sum, int frames, DWORD frame, DWORD total,
                     bool stereo) {
  size_t align = b.format.nBlockAlign;
  while (frames > 0) {
    DWORD run = std::min<DWORD>(static_cast<DWORD>(frames), total - frame);
    if (sum) {
      AddRun(b, sum, frame, run, stereo);
      sum += 2 * static_cast<size_t>(run);
    }
    frames -= static_cast<int>(run);
    frame += run;
    if (frame == total) {
      if (!b.looping) return Stop(b);
      frame = 0;
    }
  }
  b.position = frame * align;
}

// Adds to sum[0] and sum[1] the frame at `frame` of a buffer, moved `fraction` (in 2^-32 of
// a frame) toward the next.
void AddInterpolated(const IDirectSoundBuffer &b, int32_t *sum, DWORD frame, uint64_t fraction,
                     DWORD total, bool stereo) {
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
  sum[0] += left;
  sum[1] += right;
}

// Adds up to frames output frames of one buffer to sum (none to a null sum: only the cursor
// moves); stops a buffer that plays once when it reaches its end (its play cursor then
// returns to the start).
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
  // A cursor set into the part frame at the end of a buffer whose size is not whole frames
  // lies past its last frame: the buffer has reached its end.
  if (frame >= total) {
    if (!b.looping) return Stop(b);
    frame = 0;
    fraction = 0;
  }
  if (b.sampleBytes == 2 && step == uint64_t{1} << 32 && fraction == 0) {
    MixAtDeviceRate(b, sum, frames, frame, total, stereo);
    return;
  }
  for (int i = 0; i < frames; i++) {
    if (sum) AddInterpolated(b, sum + 2 * i, frame, fraction, total, stereo);
    fraction += step;
    uint64_t advance = fraction >> 32;
    fraction &= 0xFFFFFFFFu;
    uint64_t reached = frame + advance;
    if (reached >= total) {
      if (!b.looping) return Stop(b);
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
    if (out) std::memset(sum, 0, sizeof(int32_t) * 2 * static_cast<size_t>(n));
    if (deviceRate > 0) {
      for (IDirectSound *d = gDSound.devices; d; d = d->nextDevice)
        for (IDirectSoundBuffer *b = d->buffers; b; b = b->nextBuffer)
          if (b->playing && !b->primary) MixBuffer(*b, out ? sum : nullptr, n, deviceRate);
    }
    frames -= n;
    if (!out) continue;
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= 2 * n; i += 8) // saturating packs, the clamp below eight at a time
      _mm_storeu_si128(
          reinterpret_cast<__m128i *>(out + i),
          _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sum + i)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(sum + i + 4))));
#endif
    for (; i < 2 * n; i++)
      out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
    out += 2 * n;
  }
}
