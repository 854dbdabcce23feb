// Sound loading: the whole music decoded by LoadSoundFromMemory against a bare libvorbisfile
// decode of the same stream (ov_read in 4,096-byte requests into one buffer), and the peak
// memory of the load. Until the real music is in assets/, the stream is a test signal of
// the music's length (6,049,329 stereo frames at 44,100 Hz, 137.17 s) encoded here.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dsound/dsound.h"
#include "platform/host/headless/headless.h"
#include "platform/kernel/kernel.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "runtime/sound/sound_internal.h"
#include "support/headless_run.h"
#include "support/peak_memory.h"
#include "support/sound_fixtures.h"

namespace {

constexpr long kMusicFrames = 6049329;
constexpr double kMusicSeconds = kMusicFrames / 44100.0;

const std::vector<uint8_t> &Music() {
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> real = ReadFileBytes(INVITRO_SOURCE_DIR "/assets/music.ogg");
    if (real.size() > 4 && std::memcmp(real.data(), "OggS", 4) == 0) return real;
    return EncodeVorbis(TestSignal(kMusicFrames, 2, 44100), 2, 44100, 0.0f);
  }();
  return stream;
}

// The sound library up on the headless host, as the intro has it before loading.
void StartSoundLibrary() {
  StartHeadless();
  MainHeap = HeapCreate(0, 4000, 0);
  CreateObjectListHeap();
  InitAudio();
  RegisterOggDecoder();
}

void StopSoundLibrary() {
  ShutdownAudio();
  DestroyObjectListHeap();
  HeapDestroy(MainHeap);
  MainHeap = nullptr;
}

void BM_LoadSoundWholeMusic(benchmark::State &state) {
  const std::vector<uint8_t> &music = Music();
  StartSoundLibrary();
  for (auto _ : state) {
    state.PauseTiming();
    FreeSound(1);
    state.ResumeTiming();
    int32_t result = LoadSoundFromMemory(1, music.data(), static_cast<uint32_t>(music.size()));
    benchmark::DoNotOptimize(result);
    if (!result) state.SkipWithError("the music did not load");
  }
  SoundRecord *record = LookupObject(gAudio.soundTable, 1);
  state.counters["pcm_MB"] = record ? record->soundBuffer->size / 1e6 : 0;
  state.counters["x_realtime"] =
      benchmark::Counter(kMusicSeconds, benchmark::Counter::kIsIterationInvariantRate);
  StopSoundLibrary();
}
BENCHMARK(BM_LoadSoundWholeMusic)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Peak resident memory of one load above what the process held before it.
void BM_LoadSoundPeakMemory(benchmark::State &state) {
  const std::vector<uint8_t> &music = Music();
  for (auto _ : state) {
    WorkCost cost = MeasureInChild(StartSoundLibrary, [&music] {
      return LoadSoundFromMemory(1, music.data(), static_cast<uint32_t>(music.size())) != 0;
    });
    if (!cost.ran || !cost.succeeded) {
      state.SkipWithError("the load in the child failed");
      break;
    }
    double pcm = kMusicFrames * 4.0;
    state.counters["peak_MB"] = cost.peakMegabytes;
    state.counters["pcm_MB"] = pcm / 1e6;
    state.counters["goal_MB"] = 2 * pcm / 1e6 + 10;
  }
}
BENCHMARK(BM_LoadSoundPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Source {
  const std::vector<uint8_t> *image;
  size_t position;
};

size_t Read(void *p, size_t size, size_t count, void *s) {
  auto *src = static_cast<Source *>(s);
  size_t n =
      std::min(size * count, src->image->size() - std::min(src->position, src->image->size()));
  std::memcpy(p, src->image->data() + src->position, n);
  src->position += n;
  return n;
}

int Seek(void *s, ogg_int64_t offset, int whence) {
  auto *src = static_cast<Source *>(s);
  long long base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<long long>(src->position)
                                        : static_cast<long long>(src->image->size());
  src->position = static_cast<size_t>(base + offset);
  return 0;
}

long Tell(void *s) { return static_cast<long>(static_cast<Source *>(s)->position); }

void BM_BareVorbisfileDecode(benchmark::State &state) {
  const std::vector<uint8_t> &music = Music();
  for (auto _ : state) {
    Source source{&music, 0};
    OggVorbis_File vf;
    ov_callbacks callbacks = {Read, Seek, nullptr, Tell};
    if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) < 0) {
      state.SkipWithError("libvorbisfile declined the music");
      break;
    }
    // A fresh buffer each time, as the load has: its pages are first touched by the decode.
    size_t bytes = static_cast<size_t>(ov_pcm_total(&vf, -1)) * ov_info(&vf, -1)->channels * 2;
    char *pcm = static_cast<char *>(std::malloc(bytes + 4096));
    size_t at = 0;
    int stream;
    for (long n;
         at + 4096 <= bytes + 4096 && (n = ov_read(&vf, pcm + at, 4096, 0, 2, 1, &stream)) != 0;)
      if (n > 0) at += static_cast<size_t>(n);
    benchmark::DoNotOptimize(pcm);
    ov_clear(&vf);
    std::free(pcm);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kMusicSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareVorbisfileDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The mixer pulling 1,024 frames at a time from one looping 10 s buffer of 16-bit samples
// at the rate given (44,100 Hz: the device's, copied as it stands; 22,050 Hz: resampled),
// stereo or mono; the counter is how many times faster than real time it mixes.
void BM_MixLoopingBuffer(benchmark::State &state) {
  int rate = static_cast<int>(state.range(0));
  auto channels = static_cast<WORD>(state.range(1));
  StartHeadless();
  IDirectSound *device = nullptr;
  if (DirectSoundCreate(nullptr, &device, nullptr) != DS_OK) {
    state.SkipWithError("no sound device");
    return;
  }
  WAVEFORMATEX format = {WAVE_FORMAT_PCM,
                         channels,
                         static_cast<DWORD>(rate),
                         static_cast<DWORD>(rate * channels * 2),
                         static_cast<WORD>(channels * 2),
                         16,
                         0};
  DSBUFFERDESC desc = {sizeof(DSBUFFERDESC),
                       0,
                       static_cast<DWORD>(10 * rate) * format.nBlockAlign,
                       0,
                       &format,
                       GUID_NULL};
  IDirectSoundBuffer *buffer = nullptr;
  if (device->CreateSoundBuffer(&desc, &buffer, nullptr) != DS_OK) {
    state.SkipWithError("no sound buffer");
    device->Release();
    return;
  }
  buffer->Play(0, 0, DSBPLAY_LOOPING);
  constexpr int kFrames = 1024;
  std::vector<int16_t> out(2 * kFrames);
  for (auto _ : state) {
    DSoundMix(out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kFrames / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
  buffer->Release();
  device->Release();
}
BENCHMARK(BM_MixLoopingBuffer)
    ->Args({44100, 2})
    ->Args({44100, 1})
    ->Args({22050, 2})
    ->Unit(benchmark::kMicrosecond);

} // namespace
