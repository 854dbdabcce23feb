// The headless host's audio device: the mixer is pulled in step with the virtual clock.
// Every advance of virtual time mixes exactly the frames that belong to it: frame k plays
// at k / rate seconds, so by virtual time t the device has mixed floor(t × rate) frames
// since the run began (none before the device was opened), and the sink receives them.
#include <algorithm>
#include <vector>

#include "platform/host/headless/headless_internal.h"

namespace {

constexpr int kPullFrames = 4096;

// The audio clock: the index of the next frame to mix, in frames since virtual time 0.
struct HeadlessAudioClock {
  int64_t nextFrame;
  std::vector<int16_t> scratch;
};
HeadlessAudioClock audioClock;

int64_t FramesAt(int64_t ns, int rate) {
  return static_cast<int64_t>(static_cast<__int128>(ns) * rate / 1000000000);
}

} // namespace

bool HeadlessOpenAudio(const HostAudioSpec &wanted, HostAudioSpec *obtained, HostAudioPull pull) {
  if (!gHeadless.config.audioAvailable || gHeadless.audioOpen || !pull) return false;
  gHeadless.audioSpec = wanted;
  gHeadless.audioSpec.rate = gHeadless.config.audioRate;
  gHeadless.audioPull = pull;
  gHeadless.audioOpen = true;
  audioClock.nextFrame = FramesAt(gHeadless.nowNs, gHeadless.audioSpec.rate);
  audioClock.scratch.assign(2 * kPullFrames, 0);
  if (obtained) *obtained = gHeadless.audioSpec;
  return true;
}

void HeadlessCloseAudio() {
  gHeadless.audioOpen = false;
  gHeadless.audioPull = nullptr;
}

void HeadlessAudioCatchUp() {
  if (!gHeadless.audioOpen || !gHeadless.audioPull) return;
  int64_t target = FramesAt(gHeadless.nowNs, gHeadless.audioSpec.rate);
  while (audioClock.nextFrame < target) {
    int n = static_cast<int>(std::min<int64_t>(target - audioClock.nextFrame, kPullFrames));
    // Without a sink nobody hears the frames: the sounds only move on.
    gHeadless.audioPull(gHeadless.audioSink ? audioClock.scratch.data() : nullptr, n);
    audioClock.nextFrame += n;
    gHeadless.audioFrames += n;
    if (gHeadless.audioSink) gHeadless.audioSink(audioClock.scratch.data(), n);
  }
}

void HeadlessSetAudioSink(HeadlessAudioSink sink) { gHeadless.audioSink = std::move(sink); }
long long HeadlessAudioFrames() { return gHeadless.audioFrames; }
