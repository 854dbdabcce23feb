// The sound library: the audio device, WAVE and Ogg Vorbis loading (with the shared
// corpora), the decoder registry, the memory source, playback and shutdown, on the
// headless host and on the real host with SDL's file-writing audio driver.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "intro/intro_assets.h"
#include "platform/dsound/dsound.h"
#include "platform/host/headless/headless.h"
#include "platform/kernel/kernel.h"
#include "runtime/display/display.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "runtime/sound/sound_internal.h"
#include "support/call_log.h"
#include "support/child_process.h"
#include "support/headless_run.h"
#include "support/hostile_files.h"
#include "support/picture_files.h"
#include "support/result_names.h"
#include "support/sound_fixtures.h"

namespace {

// 132317 frames, which is 529268 bytes of 16-bit stereo. The odd 17 frames keep the length from
// being a whole number of seconds, so a length rounded to seconds would show.
constexpr int kStereoFrames = 3 * 44100 + 17;

// Encoded on the first call and kept for the life of the process, so the tests that share the
// stream pay for the encoding once. Callers get a const reference and copy it before changing
// anything.
const std::vector<uint8_t> &StereoStream() {
  static const std::vector<uint8_t> stream =
      EncodeVorbis(TestSignal(kStereoFrames, 2, 44100), 2, 44100);
  return stream;
}
// The expected PCM is decoded from the encoded stream rather than taken from the test signal,
// because Vorbis is lossy and the two would not match byte for byte.
const std::vector<uint8_t> &StereoReference() {
  static const std::vector<uint8_t> pcm = DecodeVorbisReference(StereoStream());
  return pcm;
}
// One second of mono, so 44100 bytes once decoded. Both its rate and its channel count differ from
// the stereo stream's, which shows up a loader that assumes either.
const std::vector<uint8_t> &MonoStream() {
  static const std::vector<uint8_t> stream = EncodeVorbis(TestSignal(22050, 1, 22050), 1, 22050);
  return stream;
}

// Offsets of the pages of an Ogg stream.
std::vector<size_t> OggPages(const std::vector<uint8_t> &s) {
  std::vector<size_t> pages;
  // Walks from page to page by computing each page's length. A page header has 27 bytes, the last
  // of which counts the segments; a table with one length byte per segment follows, then the body.
  // With segments of 255 and 10 bytes the page takes 27 + 2 + 265 = 294 bytes. The walk ends at
  // the first place without the capture pattern.
  for (size_t i = 0; i + 27 <= s.size();) {
    if (std::memcmp(&s[i], "OggS", 4) != 0) break;
    pages.push_back(i);
    size_t segments = s[i + 26], body = 0;
    for (size_t k = 0; k < segments; k++)
      body += s[i + 27 + k];
    i += 27 + segments + body;
  }
  return pages;
}

// Gives each test an open headless audio device and a registered Ogg decoder, with helpers that
// look past the public calls at the buffers, the heap and the samples played.
class SoundTest : public HeadlessTest {
protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    // A fatal failure here makes gtest skip the test body, so the tests can use gAudio.directSound
    // without checking it.
    ASSERT_TRUE(InitAudio());
    RegisterOggDecoder();
  }
  void TearDown() override {
    // The sink goes first, so that nothing is delivered to a test's callback while the device
    // shuts down.
    HeadlessSetAudioSink(nullptr);
    ShutdownAudio();
    HeadlessTest::TearDown();
  }
  // Gives null where the number has no record. The pointer is borrowed: no reference is added, so
  // after the sound is freed or replaced it may be compared but not used.
  static IDirectSoundBuffer *BufferOf(int32_t number) {
    SoundRecord *record = LookupObject(gAudio.soundTable, number);
    return record ? record->soundBuffer : nullptr;
  }
  // With DSBLOCK_ENTIREBUFFER the offset and size arguments do not matter. Locking from the start
  // gives the buffer in one piece, so the second pointer and length are just handed back to
  // Unlock. A failed lock yields an empty vector, which no expected sound equals.
  static std::vector<uint8_t> Contents(IDirectSoundBuffer *buffer) {
    LPVOID p1, p2;
    DWORD n1, n2;
    if (buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER) != DS_OK) return {};
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(p1), static_cast<uint8_t *>(p1) + n1);
    buffer->Unlock(p1, n1, p2, n2);
    return bytes;
  }
  static WAVEFORMATEX FormatOf(IDirectSoundBuffer *buffer) {
    // Cleared first, so that a GetFormat that fails shows up as zeros in the comparisons and not
    // as stray values.
    WAVEFORMATEX f{};
    buffer->GetFormat(&f, sizeof f, nullptr);
    return f;
  }
  // The format of a decoded sound: 16-bit PCM of the stream's channels and rate.
  static void ExpectDecodedFormat(IDirectSoundBuffer *buffer, int channels, int rate) {
    // The derived fields are worked out from channels and rate: 2 channels at 44100 give a block
    // of 4 bytes and 176400 bytes a second, 1 channel at 22050 gives 2 and 44100.
    WAVEFORMATEX f = FormatOf(buffer);
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, channels);
    EXPECT_EQ(f.nSamplesPerSec, static_cast<DWORD>(rate));
    EXPECT_EQ(f.nAvgBytesPerSec, static_cast<DWORD>(rate * channels * 2));
    EXPECT_EQ(f.nBlockAlign, channels * 2);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.cbSize, 0);
  }
  // Tests take this count before and after a load; an unchanged count means that the load's
  // temporary memory went back to the heap.
  static long long MainHeapBlocks() {
    long long blocks = 0, bytes = 0;
    PlatformHeapContents(MainHeap, &blocks, &bytes);
    return blocks;
  }
  // Walks the device's own list, which includes the primary buffer. One loaded sound therefore
  // gives 2.
  static int LiveBuffers() {
    int n = 0;
    for (IDirectSoundBuffer *b = gAudio.directSound->buffers; b; b = b->nextBuffer)
      n++;
    return n;
  }
  // Captures what the headless device plays from now on for the given frames.
  static std::vector<int16_t> Play(long frames) {
    std::vector<int16_t> heard;
    HeadlessSetAudioSink(
        [&heard](const int16_t *s, int n) { heard.insert(heard.end(), s, s + 2 * n); });
    // Moves the simulated clock on by 1 ms at a time until enough has arrived. Each frame is two
    // samples, hence the factor 2. The last step may deliver more than was asked for; the surplus
    // is cut off below, but the device has already played it, so a second call does not continue
    // exactly where the first result ended.
    while (static_cast<long>(heard.size()) < 2 * frames)
      HeadlessAdvanceNs(1000000);
    HeadlessSetAudioSink(nullptr);
    heard.resize(static_cast<size_t>(2 * frames));
    return heard;
  }
};

// Bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, 256 bytes pass before a value repeats, so
// data copied from a slightly wrong offset does not compare equal.
std::vector<uint8_t> Ramp(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i < bytes; i++)
    v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

} // namespace

// ---- device ----------------------------------------------------------------------------

TEST(InitAudio, BindsTheDeviceToTheApplicationWindowAtPriorityLevel) {
  // Sets up the host by hand, because the fixture would already have called InitAudio, which is
  // the call under test.
  HeadlessConfig config;
  config.callLog = true;
  StartHeadless(config);
  MainHeap = HeapCreate(0, 4000, 0);
  CreateObjectListHeap();
  EXPECT_NE(CreateMainWindow(), 0) << "the window InitDisplay would have made";
  // Drops the CreateWindowExA call made just above, so that finding one in the log later would
  // mean that InitAudio made a window of its own.
  PlatformClearCallLog();
  EXPECT_NE(InitAudio(), 0);
  // Each search begins at the previous hit, so the chain checks the order: load the library,
  // create the device, set its level on the window, make the primary buffer.
  long load = LogIndex("LoadLibraryA DSOUND.DLL");
  long create = LogIndex("DirectSoundCreate", load);
  char level[64];
  // The number after the window handle is the level, and 2 is DSSCL_PRIORITY. The handle is
  // printed into the expected text because it differs from run to run.
  std::snprintf(level, sizeof level, "IDirectSound::SetCooperativeLevel %p,2",
                static_cast<void *>(gAppWindow.handle));
  long bind = LogIndex(level, create);
  // Flag 0x1 asks for the primary buffer. DirectSound wants its size given as 0, since the device
  // decides it.
  long primary = LogIndex("IDirectSound::CreateSoundBuffer flags=0x1,bytes=0", bind);
  EXPECT_TRUE(load >= 0 && create > load && bind > create && primary > bind);
  EXPECT_FALSE(LogHas("CreateWindowExA")) << "no second window";
  EXPECT_EQ(gAudio.bufferDesc.dwSize, sizeof(void *) == 8 ? 40u : 36u); // the platform's size
  EXPECT_EQ(gAudio.soundTable.slotCount, 50);
  // Goes one past the last of the 50 slots, so the bound of the lookup is checked along with the
  // empty slots.
  for (int n = 0; n <= 50; n++)
    EXPECT_EQ(LookupObject(gAudio.soundTable, n), nullptr) << n;
  ShutdownAudio();
  EXPECT_EQ(PlatformLoadedModuleCount("DSOUND.DLL"), 0);
  DestroyObjectListHeap();
  HeapDestroy(MainHeap);
  MainHeap = nullptr;
}

// Makes one step of InitAudio fail per case, then checks what is left, whether a load still works
// on it, and that ShutdownAudio copes with the half-finished state.
TEST(InitAudio, AFailingStepReturnsZeroAndKeepsWhatWasMade) {
  struct Case {
    const char *name;
    const char *fault; // null: no audio device on the host
    // Whether gAudio.directSound remains after the failure. The next field tells whether a sound
    // can then be loaded, which takes both a device and a table with slots.
    bool deviceKept;
    bool loads;
  };
  const Case cases[] = {
      {"no audio device", nullptr, false, false},
      {"DSOUND.DLL missing", "LoadLibraryA:DSOUND.DLL", false, false},
      {"entry point missing", "GetProcAddress:DirectSoundCreate", false, false},
      {"device refused", "DirectSoundCreate", false, false},
      {"cooperative level refused", "IDirectSound::SetCooperativeLevel", true, true},
      {"primary buffer refused", "IDirectSound::CreateSoundBuffer", true, true},
      {"no memory for the table's slots", "HeapAlloc", true, false},
  };
  for (const Case &c : cases) {
    HeadlessConfig config;
    // Only the first case, the one without a fault, runs on a host with no audio device.
    config.audioAvailable = c.fault != nullptr;
    if (c.fault) config.faults.push_back({c.fault, 0, 1, E_FAIL});
    StartHeadless(config);
    MainHeap = HeapCreate(0, 4000, 0);
    CreateObjectListHeap();
    EXPECT_EQ(InitAudio(), 0) << c.name;
    EXPECT_EQ(gAudio.directSound != nullptr, c.deviceKept) << c.name;
    // The slots are missing in just one case. Where the HeapAlloc fault strikes, the device is
    // kept but nothing loads, so false is expected; with no device at all deviceKept is false and
    // the slots are expected to exist.
    EXPECT_EQ(gAudio.soundTable.slots != nullptr, c.loads || !c.deviceKept) << c.name;
    // Registered although InitAudio failed, so that a load that returns 0 cannot be blamed on a
    // missing decoder.
    RegisterOggDecoder();
    int32_t loaded =
        LoadSoundFromMemory(1, StereoStream().data(), static_cast<uint32_t>(StereoStream().size()));
    EXPECT_EQ(loaded != 0, c.loads) << c.name << ": loading works on a kept device";
    // Where loading works, number 1 must be the one record found; in the other cases the lookups
    // must give null, also on a table without slots.
    for (int n = 0; n <= 50; n++)
      EXPECT_EQ(LookupObject(gAudio.soundTable, n) != nullptr, c.loads && n == 1) << c.name;
    // The library must be unloaded whatever step failed, so ShutdownAudio cannot rely on InitAudio
    // having returned success.
    ShutdownAudio();
    EXPECT_EQ(PlatformLoadedModuleCount("DSOUND.DLL"), 0) << c.name;
    DestroyObjectListHeap();
    HeapDestroy(MainHeap);
    MainHeap = nullptr;
  }
}

// ---- loading -------------------------------------------------------------------------------

TEST_F(SoundTest, OggStreamBecomesTheWholePcmInItsOwnFormat) {
  // Taken before the load. The count must be the same afterwards although a sound now exists, so
  // neither its record nor its samples may be counted in this heap.
  long long blocks = MainHeapBlocks();
  ASSERT_NE(
      LoadSoundFromMemory(1, StereoStream().data(), static_cast<uint32_t>(StereoStream().size())),
      0);
  IDirectSoundBuffer *buffer = BufferOf(1);
  ASSERT_TRUE(buffer);
  // 132317 frames × 2 channels × 2 bytes = 529268.
  EXPECT_EQ(buffer->size, static_cast<DWORD>(kStereoFrames) * 2 * 2)
      << "frames × channels × 2 bytes";
  ExpectDecodedFormat(buffer, 2, 44100); // 176,400 bytes/s, block 4
  EXPECT_EQ(buffer->flags, 0x180E0u);
  EXPECT_EQ(Contents(buffer), StereoReference());
  EXPECT_EQ(MainHeapBlocks(), blocks) << "the temporary buffer is freed";
  EXPECT_EQ(gOgg.streamOpen, 0);

  ASSERT_NE(LoadSoundFromMemory(2, MonoStream().data(), static_cast<uint32_t>(MonoStream().size())),
            0);
  ExpectDecodedFormat(BufferOf(2), 1, 22050);
  EXPECT_EQ(BufferOf(2)->size, 22050u * 2);
}

TEST_F(SoundTest, TheIntrosMusicBecomesItsWholePcm) {
  // The asset may be a placeholder; four bytes are enough to tell it from an Ogg stream, and the
  // test is then skipped, not failed.
  if (std::memcmp(IntroMusic, "OggS", 4) != 0)
    GTEST_SKIP() << "assets/music.ogg is not the music yet (the test stream above stands in)";
  ASSERT_NE(LoadSoundFromMemory(1, IntroMusic, kIntroMusicSize), 0);
  IDirectSoundBuffer *buffer = BufferOf(1);
  // 24197316 bytes at 176400 a second are about 137 seconds of music.
  EXPECT_EQ(buffer->size, 24197316u);
  ExpectDecodedFormat(buffer, 2, 44100);
  std::vector<uint8_t> image(IntroMusic, IntroMusic + kIntroMusicSize);
  EXPECT_EQ(Contents(buffer), DecodeVorbisReference(image));
}

TEST_F(SoundTest, WaveWithSixteenByteFormatBlockHasItsDataAtOffset44) {
  std::vector<uint8_t> data = Ramp(1000);
  std::vector<uint8_t> image = MakeWave(PcmFormatBlock(2, 22050, 16, 16), {}, data);
  // Checks the fixture before the loader: 12 bytes of RIFF header, 8 of chunk header and 16 of
  // format put the data chunk's name at 36, its size at 40 and its samples at 44.
  ASSERT_EQ(std::memcmp(&image[36], "data", 4), 0);
  uint32_t length;
  std::memcpy(&length, &image[40], 4);
  ASSERT_EQ(length, 1000u);
  long long blocks = MainHeapBlocks();
  ASSERT_NE(LoadSoundFromMemory(3, image.data(), static_cast<uint32_t>(image.size())), 0);
  EXPECT_EQ(Contents(BufferOf(3)), data);
  WAVEFORMATEX f = FormatOf(BufferOf(3));
  EXPECT_EQ(f.nSamplesPerSec, 22050u);
  EXPECT_EQ(f.nChannels, 2);
  // WAVEFORMATEX is 18 bytes, two more than this block. Copying 18 would take the letters \"da\"
  // of the next chunk's name as cbSize, which is 24932.
  EXPECT_EQ(f.cbSize, 0) << "the next chunk's name is not a cbSize";
  EXPECT_EQ(MainHeapBlocks(), blocks) << "a WAVE image needs no temporary buffer";
}

TEST_F(SoundTest, WaveChunksBeforeTheSampleDataAreSkipped) {
  std::vector<uint8_t> data = Ramp(64);
  std::vector<uint8_t> junkCbSize = PcmFormatBlock(1, 11025, 8, 18);
  // Bytes 16 and 17 of the format block are cbSize. They now read 0x554A, or 21834, far more than
  // the block holds; plain PCM has no extension, so the value must not count.
  junkCbSize[16] = 0x4A;
  junkCbSize[17] = 0x55;
  struct Case {
    const char *name;
    std::vector<uint8_t> image;
  };
  // The 17-byte block ends at offset 37. With the pad byte the next chunk starts at 38, without it
  // at 37, and the loader has to find the chunk in both layouts. The other cases put chunks of
  // even and odd size between the format and the data.
  const Case cases[] = {
      {"LIST", MakeWave(PcmFormatBlock(1, 44100, 16), {{"LIST", Ramp(26)}}, data)},
      {"fact and PAD",
       MakeWave(PcmFormatBlock(1, 44100, 16), {{"fact", Ramp(4)}, {"PAD ", Ramp(300)}}, data)},
      {"odd chunk with its pad byte",
       MakeWave(PcmFormatBlock(2, 44100, 16), {{"inst", Ramp(7)}}, data)},
      {"18-byte block with a stray cbSize", MakeWave(junkCbSize, {{"LIST", Ramp(10)}}, data)},
      // A format block of odd size, with and without the pad byte after it.
      {"17-byte block and its pad byte", MakeWave(PcmFormatBlock(2, 44100, 16, 17), {}, data)},
      {"17-byte block without a pad byte",
       MakeWave(PcmFormatBlock(2, 44100, 16, 17), {}, data, false)},
      {"17-byte block and its pad byte, then LIST",
       MakeWave(PcmFormatBlock(2, 44100, 16, 17), {{"LIST", Ramp(6)}}, data)},
      {"17-byte block without a pad byte, then LIST",
       MakeWave(PcmFormatBlock(2, 44100, 16, 17), {{"LIST", Ramp(6)}}, data, false)},
  };
  for (const Case &c : cases) {
    // Each load replaces the sound of the case before, and comparing whole contents catches a
    // start that is off by even one byte.
    ASSERT_NE(LoadSoundFromMemory(1, c.image.data(), static_cast<uint32_t>(c.image.size())), 0)
        << c.name;
    EXPECT_EQ(Contents(BufferOf(1)), data) << c.name;
  }
}

TEST_F(SoundTest, MalformedWaveImagesFailWithoutReadingOutsideThem) {
  std::vector<uint8_t> good = MakeWave(PcmFormatBlock(2, 44100, 16), {}, Ramp(16));
  // Returns a copy of the valid image with four bytes overwritten. In that image the format
  // chunk's name is at 12, its size at 16 and the data chunk's size at 40.
  auto patched = [&good](size_t at, uint32_t value) {
    std::vector<uint8_t> v = good;
    std::memcpy(&v[at], &value, 4);
    return v;
  };
  std::vector<uint8_t> hugeList =
      MakeWave(PcmFormatBlock(1, 44100, 16), {{"LIST", Ramp(4)}}, Ramp(8));
  // Written over the LIST chunk's size. Still positive as a signed number, but added to the
  // chunk's data offset of 44 it gives 0x8000001C, which turns negative in signed 32-bit
  // arithmetic and could pass a careless bounds check.
  const uint32_t huge = 0x7FFFFFF0;
  std::memcpy(&hugeList[40], &huge, 4);
  // An 18-byte block with the extensible tag 0xFFFE. Its last field promises 22 more bytes of
  // extension, but the block ends there, so reading the subformat would run into the data chunk.
  std::vector<uint8_t> extensibleShort = MakeWave(
      {0xFE, 0xFF, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 22, 0}, {}, Ramp(16));
  struct Case {
    const char *name;
    std::vector<uint8_t> image;
  };
  // Several cuts sit right at a limit. The format size takes bytes 16 to 19, so 19 bytes lack its
  // last one; 36 bytes end just before the data chunk's name; a format size of 14 is two short of
  // the 16 that PCM needs. The last image is well formed but has no samples, which also counts as
  // a failure.
  const Case cases[] = {
      {"RIFF alone", {'R', 'I', 'F', 'F'}},
      {"header cut before the format size", std::vector<uint8_t>(good.begin(), good.begin() + 19)},
      {"no fmt at offset 12", patched(12, 0x4B4E554A)},
      {"format block beyond the image", patched(16, 1000)},
      {"format size that wraps", patched(16, 0xFFFFFFF0u)},
      {"format block shorter than PCM", patched(16, 14)},
      {"sample data beyond the image", std::vector<uint8_t>(good.begin(), good.end() - 6)},
      {"sample data size that wraps", patched(40, 0xFFFFFFFFu)},
      {"no data chunk", std::vector<uint8_t>(good.begin(), good.begin() + 36)},
      {"chunk before data runs past the end", hugeList},
      {"extension beyond the format block", extensibleShort},
      {"no sample data", MakeWave(PcmFormatBlock(2, 44100, 16), {}, {})},
  };
  // A sound is put under number 1 first, so that each failing load below has something it could
  // wrongly replace.
  ASSERT_NE(LoadSoundFromMemory(1, good.data(), static_cast<uint32_t>(good.size())), 0);
  IDirectSoundBuffer *first = BufferOf(1);
  for (const Case &c : cases) {
    // Each image in a block of exactly its size, so that a read past it is caught.
    std::vector<uint8_t> exact(c.image);
    exact.shrink_to_fit();
    EXPECT_EQ(LoadSoundFromMemory(1, exact.data(), static_cast<uint32_t>(exact.size())), 0)
        << c.name;
    EXPECT_EQ(BufferOf(1), first) << c.name << ": the table is unchanged";
    // Repeats the load with an automatic number, where a record made too early would show in the
    // list checked after the loop.
    EXPECT_EQ(LoadSoundFromMemory(AutoNumber, exact.data(), static_cast<uint32_t>(exact.size())), 0)
        << c.name;
  }
  EXPECT_EQ(gAudio.soundTable.autoList, nullptr) << "a failed automatic load makes no record";
}

TEST_F(SoundTest, ReplacingASoundReleasesTheOldOneOnlyOnceTheNewOneIsFilled) {
  std::vector<uint8_t> wave = MakeWave(PcmFormatBlock(2, 44100, 16), {}, Ramp(400));
  ASSERT_NE(LoadSoundFromMemory(1, wave.data(), static_cast<uint32_t>(wave.size())), 0);
  IDirectSoundBuffer *first = BufferOf(1);
  // The log must hold the second load alone, or the calls of the first would be found in its
  // place.
  PlatformClearCallLog();
  ASSERT_NE(
      LoadSoundFromMemory(1, StereoStream().data(), static_cast<uint32_t>(StereoStream().size())),
      0);
  long create = LogIndex("IDirectSound::CreateSoundBuffer");
  long lock = LogIndex("IDirectSoundBuffer::Lock", create);
  // The old buffer's Release is expected between Lock and Unlock of the new one. Failures up to
  // and including Lock therefore come while the old sound still exists and can be kept.
  long release = LogIndex("IDirectSoundBuffer::Release", lock);
  long unlock = LogIndex("IDirectSoundBuffer::Unlock", release);
  EXPECT_TRUE(create >= 0 && lock > create && release > lock && unlock > release);
  IDirectSoundBuffer *second = BufferOf(1);
  // The new buffer is created while the old one is alive, so the addresses must differ. The old
  // pointer is compared here but not used, because its buffer is gone.
  EXPECT_NE(second, first);
  EXPECT_EQ(LiveBuffers(), 2) << "the primary buffer and the new sound";

  const uint8_t garbage[] = "neither a RIFF nor an Ogg image";
  EXPECT_EQ(LoadSoundFromMemory(1, garbage, sizeof garbage), 0);
  EXPECT_EQ(BufferOf(1), second) << "a failed replacement keeps the sound";
  EXPECT_EQ(Contents(second), StereoReference());
}

TEST_F(SoundTest, AutoNumberGivesAnIdentityThatStartAndFreeAccept) {
  std::vector<uint8_t> wave = MakeWave(PcmFormatBlock(1, 44100, 16), {}, Ramp(800));
  int32_t a = LoadSoundFromMemory(AutoNumber, wave.data(), static_cast<uint32_t>(wave.size()));
  int32_t b = LoadSoundFromMemory(AutoNumber, wave.data(), static_cast<uint32_t>(wave.size()));
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_NE(a, b);
  // Identities lie above the slot numbers, so one int32_t can name either a slot or an
  // automatically numbered sound without confusion.
  EXPECT_GE(a, gAudio.soundTable.slotCount);
  EXPECT_EQ(LookupObject(gAudio.soundTable, 0), nullptr) << "no slot was used";
  StartSound(b);
  DWORD status = 0;
  BufferOf(b)->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  FreeSound(b);
  EXPECT_EQ(BufferOf(b), nullptr);
  // Ten frames are twenty samples. The sound was playing when it was freed, so any remnant in the
  // mixer would be heard here.
  EXPECT_EQ(Play(10), std::vector<int16_t>(20, 0)) << "the freed sound stopped with it";
  FreeSound(a);
  EXPECT_EQ(gAudio.soundTable.autoList, nullptr);
}

TEST_F(SoundTest, ImagesThatAreNeitherWaveNorDecodableFail) {
  std::vector<uint8_t> ogg = StereoStream();
  struct Case {
    const char *name;
    std::vector<uint8_t> image;
  };
  // The images fail at different depths: no known signature, too short to hold one, a capture
  // pattern with no valid page behind it, and a real stream whose headers are incomplete.
  const Case cases[] = {
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"empty", {}},
      {"three bytes of RIFF", {'R', 'I', 'F'}},
      {"Ogg capture pattern, then garbage", {'O', 'g', 'g', 'S', 0, 2, 9, 9, 9, 9, 9, 9}},
      {"Ogg stream cut inside its headers", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 200)},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> exact(c.image);
    EXPECT_EQ(LoadSoundFromMemory(1, exact.data(), static_cast<uint32_t>(exact.size())), 0)
        << c.name;
    EXPECT_EQ(BufferOf(1), nullptr) << c.name;
  }
  EXPECT_EQ(LoadSoundFromMemory(1, nullptr, 100), 0);
  // Neither a negative number nor one from the identity range makes a slot.
  std::vector<uint8_t> wave = MakeWave(PcmFormatBlock(1, 44100, 16), {}, Ramp(8));
  // A number past the table normally makes it grow, as 75 does in the shutdown test. These must be
  // refused instead, so the slot count checked below stays at 50.
  for (int32_t number : {-2, kFirstIdentity, kFirstIdentity + 7, INT32_MAX}) {
    EXPECT_EQ(LoadSoundFromMemory(number, wave.data(), static_cast<uint32_t>(wave.size())), 0)
        << number;
  }
  EXPECT_EQ(gAudio.soundTable.slotCount, 50);
}

TEST_F(SoundTest, LoadingWithoutADeviceFailsWithoutTouchingIt) {
  // The fixture's TearDown calls ShutdownAudio again, so a second call has to be harmless.
  ShutdownAudio();
  PlatformClearCallLog();
  EXPECT_EQ(
      LoadSoundFromMemory(1, StereoStream().data(), static_cast<uint32_t>(StereoStream().size())),
      0);
  EXPECT_FALSE(LogHas("IDirectSound"));
}

TEST_F(SoundTest, FailuresAfterOpeningFreeWhatTheLoadHeld) {
  std::vector<uint8_t> wave = MakeWave(PcmFormatBlock(2, 44100, 16), {}, Ramp(400));
  ASSERT_NE(LoadSoundFromMemory(1, wave.data(), static_cast<uint32_t>(wave.size())), 0);
  IDirectSoundBuffer *first = BufferOf(1);
  // Counted with the first sound in place, so the comparison below covers just what the failing
  // load allocated.
  long long blocks = MainHeapBlocks();
  // Three stages of an Ogg load in the order they are reached: memory for the decoded PCM, the
  // sound buffer, and access to that buffer. The stream is used because a WAVE image needs no
  // temporary memory and would pass the first fault untouched.
  const char *const faults[] = {"HeapAlloc", "IDirectSound::CreateSoundBuffer",
                                "IDirectSoundBuffer::Lock"};
  for (const char *fault : faults) {
    PlatformClearFaults();
    PlatformAddFault({fault, 0, 1, E_FAIL});
    EXPECT_EQ(
        LoadSoundFromMemory(1, StereoStream().data(), static_cast<uint32_t>(StereoStream().size())),
        0)
        << fault;
    // Cleared again straight after the load, so that a fault that was not used up cannot strike
    // the checks below.
    PlatformClearFaults();
    EXPECT_EQ(BufferOf(1), first) << fault;
    EXPECT_EQ(MainHeapBlocks(), blocks) << fault << ": the temporary buffer is freed";
    EXPECT_EQ(LiveBuffers(), 2) << fault << ": a buffer that could not be filled is released";
    EXPECT_EQ(gOgg.streamOpen, 0) << fault << ": the stream is closed";
  }
}

// The links one after another: a chained stream.
std::vector<uint8_t> Chain(const std::vector<std::vector<uint8_t>> &links) {
  // Plain concatenation is enough, since a chained Ogg stream is just complete streams placed end
  // to end.
  std::vector<uint8_t> chain;
  for (const std::vector<uint8_t> &link : links)
    chain.insert(chain.end(), link.begin(), link.end());
  return chain;
}

TEST_F(SoundTest, AChainIsDecodedWhileItsLinksShareTheFirstLinksRateAndChannels) {
  auto link = [](long frames, int channels, int rate) {
    return EncodeVorbis(TestSignal(frames, channels, rate), channels, rate);
  };
  std::vector<uint8_t> mono = link(30000, 1, 22050), mono2 = link(20000, 1, 22050);
  // Every link its own serial number, as a chain must have.
  std::vector<uint8_t> stereo = link(30000, 2, 44100), stereo48 = link(30000, 2, 48000);
  std::vector<uint8_t> stereo2 = link(20000, 2, 44100);
  struct Case {
    const char *name;
    std::vector<uint8_t> chain;
    // The prefix of the chain that is expected to sound. The first link sets the format and the
    // first mismatch ends the decode: of mono, stereo, mono2 just the first remains, although
    // mono2 would fit again.
    std::vector<uint8_t> kept; // the links that play
    int channels, rate;
  };
  const Case cases[] = {
      {"two mono links", Chain({mono, mono2}), Chain({mono, mono2}), 1, 22050},
      {"mono, then stereo", Chain({mono, stereo, mono2}), mono, 1, 22050},
      {"stereo, then mono", Chain({stereo, mono}), stereo, 2, 44100},
      {"44.1 kHz, then 48 kHz, then 44.1 kHz", Chain({stereo, stereo48, stereo2}), stereo, 2,
       44100},
  };
  for (const Case &c : cases) {
    // The kept links are decoded as a stream of their own, so nothing of the links left out can
    // enter the expected PCM.
    std::vector<uint8_t> expected = DecodeVorbisReference(c.kept);
    ASSERT_FALSE(expected.empty()) << c.name;
    ASSERT_NE(LoadSoundFromMemory(1, c.chain.data(), static_cast<uint32_t>(c.chain.size())), 0)
        << c.name;
    ExpectDecodedFormat(BufferOf(1), c.channels, c.rate);
    EXPECT_EQ(Contents(BufferOf(1)), expected) << c.name;
    EXPECT_EQ(gOgg.streamOpen, 0) << c.name;
  }
}

TEST_F(SoundTest, RoomForOneFrameLessThanTheNextLinksFrameEndsTheDecode) {
  // The room left after a mono link is one mono frame, less than a frame of the stereo link
  // after it: libvorbisfile refuses every such read, and the decode must end there rather
  // than ask again forever.
  std::vector<uint8_t> mono = EncodeVorbis(TestSignal(30000, 1, 22050), 1, 22050);
  // Both links run at 22050, so the channel count is the one difference between them.
  std::vector<uint8_t> chain = Chain({mono, EncodeVorbis(TestSignal(30000, 2, 22050), 2, 22050)});
  std::vector<uint8_t> expected = DecodeVorbisReference(mono);
  ASSERT_FALSE(expected.empty());
  // 2 spare bytes are half a stereo frame, so no stereo read can succeed. 6 bytes would hold one
  // whole stereo frame, and the decode must still stop at the end of the mono link and leave them
  // out of its count.
  for (uint32_t spare : {2u, 6u}) {
    // Opened anew for each pass, because DecodeSound leaves the stream closed, as the last check
    // of the loop confirms.
    ASSERT_EQ(OpenSound(chain.data(), static_cast<uint32_t>(chain.size())), 1);
    std::vector<uint8_t> pcm(expected.size() + spare, 0xA5);
    uint32_t n = DecodeSound(pcm.data(), static_cast<uint32_t>(pcm.size()));
    ASSERT_EQ(n, expected.size()) << spare << " bytes spare";
    pcm.resize(n);
    EXPECT_EQ(pcm, expected) << spare << " bytes spare";
    EXPECT_EQ(gOgg.streamOpen, 0) << spare << " bytes spare";
  }
}

TEST_F(SoundTest, ADamagedStreamBecomesWhatItReallyHolds) {
  std::vector<uint8_t> damaged = StereoStream();
  // Page 5 is cut out whole, from its start to the start of page 6. The pages on both sides stay
  // intact, so the decoder meets a gap and not a broken page.
  std::vector<size_t> pages = OggPages(damaged);
  ASSERT_GT(pages.size(), 8u);
  damaged.erase(damaged.begin() + static_cast<long>(pages[5]),
                damaged.begin() + static_cast<long>(pages[6]));
  std::vector<uint8_t> reference = DecodeVorbisReference(damaged);
  // Proves that the cut really cost samples; the undamaged stream gives 529268 bytes. Otherwise
  // the test would say nothing about damage.
  ASSERT_LT(reference.size(), static_cast<size_t>(kStereoFrames) * 4);
  ASSERT_NE(LoadSoundFromMemory(1, damaged.data(), static_cast<uint32_t>(damaged.size())), 0);
  EXPECT_EQ(Contents(BufferOf(1)), reference);
}

TEST_F(SoundTest, ALengthTheLastPageClaimsCostsNothingBeyondWhatTheStreamHolds) {
  // Three seconds of stereo whose last page claims from 240 MB to 4.3 GB of PCM: the sound
  // is what the stream really holds, and no block much larger is asked for.
  const int64_t claims[] = {60000000, 100000000, 1073000000, 1LL << 40};
  for (int64_t claim : claims) {
    std::vector<uint8_t> ogg = ClaimingOgg(3 * 44100, 2, 44100, claim);
    std::vector<uint8_t> reference = DecodeVorbisReference(ogg);
    ASSERT_GE(reference.size(), 3u * 44100 * 4) << claim;
    // The largest request is a running maximum, so it is cleared before each load to judge that
    // load alone.
    PlatformClearLargestRequest();
    ASSERT_NE(LoadSoundFromMemory(1, ogg.data(), static_cast<uint32_t>(ogg.size())), 0) << claim;
    EXPECT_EQ(Contents(BufferOf(1)), reference) << claim;
    // The limit is 4194304 bytes, about eight times the 529200 that three seconds of stereo need.
    // That leaves room for a growing buffer, while the smallest claim exceeds it more than fifty
    // times.
    EXPECT_LT(PlatformHeapStatistics().largestRequest, 4 << 20) << claim;
  }
}

// ---- decoder registry and memory source --------------------------------------------------

namespace {
// How often each fake decoder was asked to open an image, indexed by its template argument.
int fakeOpens[2];
long fakeHolds = 10; // frames of mono that the fake stream holds, whatever its stated 10
// Frames still to be delivered. Both fake decoders share it, which works because one stream is
// open at a time.
long fakeLeft;
// The template argument gives each decoder its own function and counter, with the rest shared. The
// size is checked before the compare, so an image shorter than four bytes is refused unread.
template <int N> int32_t FakeOpen(const void *image, uint32_t size) {
  fakeOpens[N]++;
  fakeLeft = fakeHolds;
  return size >= 4 && std::memcmp(image, "FAKE", 4) == 0;
}
uint32_t FakeDecode(void *destination, uint32_t capacity) {
  auto *p = static_cast<int16_t *>(destination);
  long n = std::min<long>(capacity / 2, fakeLeft);
  // A sample is three times its frame index, counted from the start of the stream and not of the
  // call. After 10 of 30 frames the next call starts with 30, so a piece lost or repeated between
  // calls changes the values.
  for (long i = 0; i < n; i++)
    p[i] = static_cast<int16_t>((fakeHolds - fakeLeft + i) * 3);
  fakeLeft -= n;
  return static_cast<uint32_t>(2 * n);
}
int32_t FakeChannels() { return 1; }
// States 10 frames whatever fakeHolds says, so a test can make the stated length disagree with
// what is delivered.
int32_t FakeFrames() { return 10; }
int32_t FakeRate() { return 8000; }
SoundDecoder fakeFirst = {FakeOpen<0>, FakeDecode, FakeChannels, FakeFrames, FakeRate, nullptr};
SoundDecoder fakeSecond = {FakeOpen<1>, FakeDecode, FakeChannels, FakeFrames, FakeRate, nullptr};
} // namespace

TEST_F(SoundTest, RegistryAsksDecodersInOrderAndHoldsAHundred) {
  RegisterOggDecoder(); // a second call registers nothing
  EXPECT_EQ(gSoundDecoders.soundDecoderCount, 1);
  fakeOpens[0] = fakeOpens[1] = 0;
  EXPECT_EQ(RegisterSoundDecoder(&fakeFirst), 1);
  EXPECT_EQ(RegisterSoundDecoder(&fakeSecond), 1);
  const uint8_t image[] = {'F', 'A', 'K', 'E', 0};
  ASSERT_NE(LoadSoundFromMemory(1, image, sizeof image), 0);
  EXPECT_EQ(gSoundDecoders.currentSoundDecoder, &fakeFirst);
  EXPECT_EQ(fakeOpens[1], 0) << "the first decoder that accepts ends the search";
  EXPECT_EQ(FormatOf(BufferOf(1)).nSamplesPerSec, 8000u);
  // 10 frames of 16-bit mono.
  EXPECT_EQ(BufferOf(1)->size, 20u);

  // The stated length is a claim: the sound is what the decoder really gives, up to the
  // longest a buffer may be.
  struct Case {
    long holds;
    DWORD size;        // 0: refused
    const char *fault; // a platform operation made to fail, or null
  };
  // 100000 frames are far more than the 10 stated, so the temporary block has to grow; the second
  // case makes that growth fail. A stream that delivers nothing is refused. The last two straddle
  // the limit: DSBSIZE_MAX is odd, so half of it in two-byte frames gives DSBSIZE_MAX - 1 bytes,
  // and one frame more is too long.
  const Case cases[] = {{100000, 200000, nullptr},
                        {100000, 0, "HeapReAlloc"},
                        {0, 0, nullptr},
                        {DSBSIZE_MAX / 2, DSBSIZE_MAX - 1, nullptr},
                        {DSBSIZE_MAX / 2 + 1, 0, nullptr}};
  long long blocks = MainHeapBlocks();
  for (const Case &c : cases) {
    fakeHolds = c.holds;
    PlatformClearLargestRequest();
    PlatformClearFaults();
    if (c.fault) PlatformAddFault({c.fault});
    int32_t result = LoadSoundFromMemory(2, image, sizeof image);
    PlatformClearFaults();
    EXPECT_EQ(MainHeapBlocks(), blocks) << c.holds << ": the temporary block is freed";
    EXPECT_EQ(BufferOf(2) ? BufferOf(2)->size : 0, c.size) << c.holds;
    EXPECT_EQ(result != 0, c.size != 0) << c.holds;
    // The bound lets the temporary block be one 16-bit sample larger than the longest buffer, and
    // no more, even for a stream that goes on past the limit.
    EXPECT_LE(PlatformHeapStatistics().largestRequest, static_cast<long long>(DSBSIZE_MAX) + 2)
        << c.holds;
    if (c.size == 200000) {
      std::vector<uint8_t> pcm = Contents(BufferOf(2));
      int16_t last;
      std::memcpy(&last, &pcm[99999 * 2], 2);
      // 299997 does not fit in 16 bits and wraps to -27683, in the fake decoder and here alike.
      EXPECT_EQ(last, static_cast<int16_t>(99999 * 3)) << "every frame the decoder gave";
    }
    // A failed load keeps the sound already there, so without this a refused case would find the
    // buffer of the case before it.
    FreeSound(2);
  }
  // The fake stream's length is a global, so it is put back for whatever runs next in this
  // process.
  fakeHolds = 10;

  // Three decoders are registered by now. Filling up with the same pointer works because the
  // registry does not turn away repeated fake decoders.
  while (gSoundDecoders.soundDecoderCount < 100)
    RegisterSoundDecoder(&fakeSecond);
  EXPECT_EQ(RegisterSoundDecoder(&fakeFirst), 0);
  EXPECT_EQ(gSoundDecoders.soundDecoderCount, 100);
}

TEST(MemorySource, ReadsStopAtTheEndAndSeeksOutsideTheImageReadNothing) {
  std::vector<uint8_t> image = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  void *source = image.data();
  // The callbacks take the bare image as their handle, while its size is kept in gOgg. The test
  // sets the size by hand because no sound is opened here, and MemoryClose then puts the position
  // at 0.
  gOgg.sourceSize = 10;
  MemoryClose(source);
  uint8_t out[16];
  // Refills the output before each read, so bytes still at 0xEE show where the read stopped
  // writing.
  auto read = [&](size_t count) {
    std::memset(out, 0xEE, sizeof out);
    return MemoryRead(out, 1, count, source);
  };
  EXPECT_EQ(read(4), 4u);
  EXPECT_EQ(out[3], 3);
  EXPECT_EQ(MemorySeek(source, 8, SEEK_SET), 0);
  EXPECT_EQ(read(4), 2u) << "a request past the end gets what remains";
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(out[2], 0xEE);
  EXPECT_EQ(read(4), 0u) << "at the end";
  // Counted from the end: 10 - 3 = 7.
  MemorySeek(source, -3, SEEK_END);
  EXPECT_EQ(MemoryTell(source), 7);
  // From 7 this leads to -13. The read there must return 0 and leave the output alone; a later
  // seek from the start works as usual.
  MemorySeek(source, -20, SEEK_CUR); // before the start
  EXPECT_EQ(read(4), 0u);
  EXPECT_EQ(out[0], 0xEE);
  MemorySeek(source, 1000, SEEK_SET); // beyond the end
  EXPECT_EQ(read(4), 0u);
  MemorySeek(source, (1ll << 32) + 2, SEEK_SET); // the low 32 bits are kept
  EXPECT_EQ(MemoryTell(source), 2);
  MemorySeek(source, 5, 9); // an unknown origin changes nothing
  EXPECT_EQ(MemoryTell(source), 2);
  // Closing returns 0 as fclose does and rewinds, but the image itself stays with the caller.
  EXPECT_EQ(MemoryClose(source), 0);
  EXPECT_EQ(MemoryTell(source), 0);
  ResetOggDecoder();
}

// ---- playback and shutdown -----------------------------------------------------------------

TEST_F(SoundTest, HeadlessDevicePlaysTheDecodedPcmSampleForSample) {
  ASSERT_NE(
      LoadSoundFromMemory(1, StereoStream().data(), static_cast<uint32_t>(StereoStream().size())),
      0);
  StartSound(1);
  // 500 frames more than the sound has, so that its end is captured as well.
  std::vector<int16_t> heard = Play(kStereoFrames + 500);
  const std::vector<uint8_t> &pcm = StereoReference();
  ASSERT_EQ(pcm.size(), static_cast<size_t>(kStereoFrames) * 4);
  long firstDifference = -1;
  // Stops at the first mismatch and reports its index, since printing two vectors of 264634
  // samples would help nobody.
  for (size_t i = 0; i < pcm.size() / 2 && firstDifference < 0; i++) {
    int16_t expected;
    std::memcpy(&expected, &pcm[2 * i], 2);
    if (heard[i] != expected) firstDifference = static_cast<long>(i);
  }
  EXPECT_EQ(firstDifference, -1) << "first differing sample";
  EXPECT_TRUE(std::all_of(heard.begin() + kStereoFrames * 2, heard.end(), [](int16_t s) {
    return s == 0;
  })) << "a sound played once ends";
  // Starts at 1, the value of DSBSTATUS_PLAYING, so a GetStatus that writes nothing fails the
  // check.
  DWORD status = 1;
  BufferOf(1)->GetStatus(&status);
  EXPECT_EQ(status, 0u);
}

TEST_F(SoundTest, StartSoundTwiceRestartsFromTheBeginning) {
  ASSERT_NE(
      LoadSoundFromMemory(1, StereoStream().data(), static_cast<uint32_t>(StereoStream().size())),
      0);
  StartSound(1);
  // Half a second in, so carrying on from the old position would sound different from starting
  // again.
  Play(22050);
  PlatformClearCallLog();
  StartSound(1);
  const auto &log = PlatformCallLog();
  // The exact count matters: a second buffer or a second Play would be an extra line.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "IDirectSoundBuffer::Stop");
  EXPECT_EQ(log[1], "IDirectSoundBuffer::SetCurrentPosition 0");
  EXPECT_EQ(log[2], "IDirectSoundBuffer::Play 0x0");
  std::vector<int16_t> heard = Play(4410);
  EXPECT_EQ(std::memcmp(heard.data(), StereoReference().data(), heard.size() * 2), 0)
      << "one instance, from the start";
}

TEST_F(SoundTest, StartSoundWithoutASoundDoesNothing) {
  std::vector<uint8_t> wave = MakeWave(PcmFormatBlock(2, 44100, 16), {}, Ramp(400));
  ASSERT_NE(LoadSoundFromMemory(4, wave.data(), static_cast<uint32_t>(wave.size())), 0);
  FreeSound(4);
  PlatformClearCallLog();
  // In turn: never loaded, loaded and freed, just past the last slot, further past it, negative,
  // and an identity that was never given out.
  for (int32_t number : {7, 4, 50, 60, -5, kFirstIdentity + 12345})
    StartSound(number);
  EXPECT_TRUE(PlatformCallLog().empty());
  ShutdownAudio();
  ResetSoundState(); // as before InitAudio: no table at all
  PlatformClearCallLog();
  StartSound(1);
  FreeSound(1);
  EXPECT_TRUE(PlatformCallLog().empty());
  // Brings the device back, so that TearDown finds the state SetUp had left.
  ASSERT_TRUE(InitAudio());
}

TEST_F(SoundTest, ShutdownReleasesEverySoundAndUnloadsDirectSound) {
  std::vector<uint8_t> wave = MakeWave(PcmFormatBlock(2, 44100, 16), {}, Ramp(40000));
  uint32_t size = static_cast<uint32_t>(wave.size());
  ASSERT_NE(LoadSoundFromMemory(1, wave.data(), size), 0);
  ASSERT_NE(LoadSoundFromMemory(75, wave.data(), size), 0);
  // Number 75 does not fit the first 50 slots, so the table grew, to ten slots past the number
  // asked for.
  EXPECT_EQ(gAudio.soundTable.slotCount, 85);
  int32_t a = LoadSoundFromMemory(AutoNumber, wave.data(), size);
  int32_t b = LoadSoundFromMemory(AutoNumber, wave.data(), size);
  StartSound(b);
  EXPECT_EQ(PlatformLoadedModuleCount("DSOUND.DLL"), 1);
  PlatformClearCallLog();
  ShutdownAudio();
  long secondaries = 0;
  for (const std::string &line : PlatformCallLog())
    if (line == "IDirectSoundBuffer::Release secondary") secondaries++;
  // The sounds 1 and 75 and the two with automatic numbers.
  EXPECT_EQ(secondaries, 4);
  long primary = LogIndex("IDirectSoundBuffer::Release primary");
  long device = LogIndex("IDirectSound::Release", primary);
  long unload = LogIndex("FreeLibrary DSOUND.DLL", device);
  // Buffers go before the device they belong to, and the library is unloaded last, since the code
  // that releases them lives in it.
  EXPECT_TRUE(primary >= 0 && device > primary && unload > device);
  for (int32_t n : {1, 75, a, b})
    EXPECT_EQ(LookupObject(gAudio.soundTable, n), nullptr) << n;
  EXPECT_EQ(gAudio.soundTable.autoList, nullptr);
  EXPECT_EQ(gAudio.directSound, nullptr);
  EXPECT_EQ(PlatformLoadedModuleCount("DSOUND.DLL"), 0);
  long long before = HeadlessAudioFrames();
  // 100 ms of simulated time, in which an open device at 44100 Hz would have taken 4410 frames.
  HeadlessAdvanceNs(100000000);
  EXPECT_EQ(HeadlessAudioFrames(), before) << "the audio device is closed";
}

// ---- shared corpora ------------------------------------------------------------------------

namespace {
struct SoundCorpusEntry {
  std::string path, kind, exercises, expect, sha, detail;
};

std::vector<SoundCorpusEntry> SoundCorpus() {
  std::vector<SoundCorpusEntry> entries;
  // A missing manifest just leaves the list empty, and the corpus test then fails on its own check
  // for that.
  std::ifstream in(std::string(INVITRO_CORPORA_DIR) + "/MANIFEST.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("wav/", 0) != 0 && line.rfind("ogg/", 0) != 0) continue;
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, '\t'))
      f.push_back(field);
    // Splitting at tabs yields no field after a final tab, so a row of eight columns whose last is
    // empty counts seven and is left out.
    if (f.size() < 8) continue;
    entries.push_back({f[0], f[1], f[2], f[3], f[6], f[7]});
  }
  return entries;
}

// The first run of `length` characters of `digits` (all of them where `length` is 0) that
// follows `before` in `text` and is followed by `after`; "" where there is none.
std::string Field(const std::string &text, const std::string &before, const char *digits,
                  size_t length = 0, const std::string &after = "") {
  // In \"data(120)\" with \"data(\" before and \")\" after, the digits run from 5 to 8 and \"120\"
  // is returned. A place where the run is empty, too short or not followed by the right text does
  // not end the search; it goes on one character later.
  for (size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
    size_t from = at + before.size();
    size_t end = std::min(text.find_first_not_of(digits, from), text.size());
    if (length != 0) {
      if (end - from < length) continue;
      end = from + length;
    }
    if (end == from) continue;
    if (text.compare(end, after.size(), after) == 0) return text.substr(from, end - from);
  }
  return "";
}

// The decimal number between `before` and `after` in `text`; -1 where there is none.
long Number(const std::string &text, const std::string &before, const std::string &after = "") {
  // A real 0 stays distinct from -1, which the corpus test takes to mean that the file should
  // fail.
  std::string digits = Field(text, before, "0123456789", 0, after);
  return digits.empty() ? -1 : std::stol(digits);
}
} // namespace

TEST_F(SoundTest, CorpusFilesLoadWithTheListedSamplesOrFailCleanly) {
  REQUIRE_CORPUS();
  std::vector<SoundCorpusEntry> corpus = SoundCorpus();
  ASSERT_FALSE(corpus.empty()) << "no sound files in the corpora's manifest";
  long long blocks = MainHeapBlocks();
  int loaded = 0, refused = 0;
  for (const SoundCorpusEntry &e : corpus) {
    std::vector<uint8_t> image = ReadFileBytes(std::string(INVITRO_CORPORA_DIR) + "/" + e.path);
    ASSERT_FALSE(image.empty()) << e.path;
    // What this runtime makes of the file: the sample data chunk wherever it lies, integer
    // PCM only; Ogg streams as libvorbisfile delivers them, up to the first link of another
    // rate or channel count. The listed hash covers what libvorbisfile delivers in all; it
    // is checked where nothing is left out.
    long length = -1, kept = -1;
    std::string sha = e.sha;
    std::vector<uint8_t> delivered;
    if (e.path.rfind("ogg/", 0) == 0) {
      delivered = DecodeVorbisReference(image, true);
      if (sha != "-" && !delivered.empty()) {
        length = kept = static_cast<long>(delivered.size());
        // The hash's text states how many bytes it covers. Where that differs from what is
        // expected here, as when a later link was left out, the hash cannot match and is dropped;
        // the byte-for-byte compare with delivered still applies.
        if (Number(e.detail, "sha256 over the ", " bytes kept") != kept) sha = "-";
      }
    } else {
      // Integer PCM is either tag 0x0001 or the extensible tag 0xfffe whose subformat is 0001.
      // Other formats are expected to be refused even if the manifest lists a hash.
      bool pcm = e.exercises.find("tag=0x0001") != std::string::npos ||
                 (e.exercises.find("tag=0xfffe") != std::string::npos &&
                  e.exercises.find("sub=0001") != std::string::npos);
      // Some rows carry a second hash, for the data chunk really in the file. It takes the place
      // of the main one, and the length then comes from the chunk list instead of the \"D=\"
      // entry.
      std::string real = Field(e.detail, "real data chunk sha256 ", "0123456789abcdef", 64);
      if (sha == "-" || !pcm) {
        // fails
      } else if (!real.empty()) {
        sha = real;
        length = Number(e.exercises, "data(", ")");
      } else {
        length = Number(e.expect, "D=");
      }
      kept = length;
    }
    int32_t result = LoadSoundFromMemory(1, image.data(), static_cast<uint32_t>(image.size()));
    if (length < 0) {
      EXPECT_EQ(result, 0) << e.path << " should fail";
      refused++;
    } else if (result == 0) {
      ADD_FAILURE() << e.path << " should load";
    } else {
      std::vector<uint8_t> got = Contents(BufferOf(1));
      EXPECT_EQ(static_cast<long>(got.size()), length) << e.path;
      if (!delivered.empty()) {
        EXPECT_TRUE(got == delivered) << e.path;
      }
      // The size is checked first, so a sound that came out too short fails above and is not
      // hashed past its end.
      if (sha != "-" && static_cast<long>(got.size()) >= kept) {
        EXPECT_EQ(Sha256Hex(got.data(), static_cast<size_t>(kept)), sha) << e.path;
        EXPECT_TRUE(std::all_of(got.begin() + kept, got.end(), [](uint8_t b) { return b == 0; }))
            << e.path << ": silence after what decoded";
      }
      loaded++;
    }
    // Also needed between files: a failed load would leave the previous file's sound under number
    // 1.
    FreeSound(1);
    EXPECT_EQ(gOgg.streamOpen, 0) << e.path;
    EXPECT_EQ(MainHeapBlocks(), blocks) << e.path;
  }
  // Lower limits on both outcomes, so a manifest that suddenly matches few rows, or a loader that
  // refuses almost everything, cannot pass quietly.
  EXPECT_GT(loaded, 40);
  EXPECT_GT(refused, 15);
}

// ---- real host ------------------------------------------------------------------------------

namespace {
// The real host with SDL's audio driver chosen by name; restores the headless host after.
struct RealHostRun {
  explicit RealHostRun(const char *driver, const std::string &file = "") {
    // The variables have to be set before the host starts, because SDL reads them when it opens
    // its audio driver.
    setenv("SDL_AUDIODRIVER", driver, 1);
    if (!file.empty()) setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "2", 1); // about ten times real time
    ResetRuntimeState();
    // A constructor cannot use ASSERT, so the outcome is stored and each test checks it first.
    started = PlatformUseHost("sdl");
    MainHeap = HeapCreate(0, 4000, 0);
    CreateObjectListHeap();
  }
  // Undoes the constructor. The heaps go first, so a test must have called ShutdownAudio by then.
  // The variables are removed once the host has stopped, and the headless host is started again
  // for the tests that follow.
  ~RealHostRun() {
    DestroyObjectListHeap();
    HeapDestroy(MainHeap);
    MainHeap = nullptr;
    PlatformStopHost();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    StartHeadless();
  }
  bool started;
};

// The offset of the first sample that is not silent, −1 for none.
long FirstSound(const std::vector<uint8_t> &v) {
  // Steps by whole 16-bit samples, so the result is an even byte offset, not a sample index.
  for (size_t i = 0; i + 1 < v.size(); i += 2)
    if (v[i] || v[i + 1]) return static_cast<long>(i);
  return -1L;
}
} // namespace

TEST(RealHostSound, DiskDriverOutputIsTheDecodedSound) {
  std::string file = std::string(INVITRO_BINARY_DIR) + "/sound_disk_output.raw";
  // Output left by an earlier run could satisfy the wait below before this run has written
  // anything.
  std::remove(file.c_str());
  std::vector<uint8_t> heard;
  const std::vector<uint8_t> &pcm = StereoReference();
  // The decoded sound may itself begin with silent samples. If its first audible one is at byte 8
  // and the file's is at 4008, the sound began at 4000 in the file.
  const long startPcm = FirstSound(pcm);
  {
    // The block ends the host's life before the comparison, so a failed check below leaves no real
    // host running.
    RealHostRun run("disk", file);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(InitAudio());
    RegisterOggDecoder();
    ASSERT_NE(
        LoadSoundFromMemory(1, StereoStream().data(), static_cast<uint32_t>(StereoStream().size())),
        0);
    StartSound(1);
    // Wait until the sound has ended and the driver (ahead of real time) has written it out
    // whole: the mixer is done with the sound a device buffer or two before the file is.
    auto heardWhole = [&] {
      heard = ReadFileBytes(file);
      long start = FirstSound(heard);
      // The start must be found before the size means anything; the order also keeps the
      // subtraction from going negative before it is cast to an unsigned type.
      return start >= startPcm &&
             heard.size() >= static_cast<size_t>(start - startPcm) + pcm.size();
    };
    // Taken from the steady clock, so a change of the system time cannot shorten or stretch the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    DWORD status = DSBSTATUS_PLAYING;
    while ((status & DSBSTATUS_PLAYING || !heardWhole()) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      LookupObject(gAudio.soundTable, 1)->soundBuffer->GetStatus(&status);
    }
    EXPECT_FALSE(status & DSBSTATUS_PLAYING) << "the sound did not end in time";
    ShutdownAudio();
    // Read once more after the device is closed, so the comparison uses the finished file and not
    // the last polled state.
    heard = ReadFileBytes(file);
  }
  std::remove(file.c_str());
  // The device played silence until StartSound; the sound follows it, frame for frame.
  long startHeard = FirstSound(heard);
  ASSERT_GE(startHeard, 0) << "nothing was heard";
  long offset = startHeard - startPcm;
  ASSERT_GE(offset, 0);
  // A frame is 4 bytes; an offset of 2 more would mean that left and right had changed places.
  ASSERT_EQ(offset % 4, 0) << "the sound starts on a whole frame";
  ASSERT_GE(heard.size(), static_cast<size_t>(offset) + pcm.size());
  EXPECT_EQ(std::memcmp(heard.data() + offset, pcm.data(), pcm.size()), 0);
}

TEST(RealHostSound, WithoutAnAudioDeviceTheDeviceCannotBeCreated) {
  RealHostRun run("no-such-driver");
  ASSERT_TRUE(run.started);
  // Starts as a value that is not null, so the check below proves that the failing call cleared
  // it.
  IDirectSound *ds = reinterpret_cast<IDirectSound *>(1);
  EXPECT_RESULT(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
  EXPECT_FALSE(InitAudio());
  RegisterOggDecoder();
  // After the failed InitAudio, loading must return 0 and the start and shutdown calls must simply
  // return, as the intro has to run without sound.
  EXPECT_EQ(
      LoadSoundFromMemory(1, StereoStream().data(), static_cast<uint32_t>(StereoStream().size())),
      0);
  StartSound(1);
  ShutdownAudio();
}

// ---- the intro ----------------------------------------------------------------------------

TEST(IntroSound, TheMusicPlaysFromTheStartOfTheMainLoop) {
  if (std::memcmp(IntroMusic, "OggS", 4) != 0)
    GTEST_SKIP() << "assets/music.ogg is not the music yet";
  HeadlessConfig config;
  config.callLog = true;
  StartHeadless(config);
  // The first 5 s of sound after the device opened, and whether anything was heard later.
  constexpr size_t kKept = 2 * 44100 * 5;
  std::vector<int16_t> heard;
  long long frames = 0;
  HeadlessSetAudioSink([&](const int16_t *s, int n) {
    frames += n;
    // The inner min keeps the unsigned subtraction from wrapping once the capture is full. With
    // 440900 samples held there is room for 100, so a block of 512 frames adds 100 samples and
    // still counts all 512 frames.
    size_t take = std::min(kKept - std::min(kKept, heard.size()), static_cast<size_t>(2 * n));
    heard.insert(heard.end(), s, s + take);
  });
  EXPECT_EQ(RunIntroHeadless(), 0);
  // The sink refers to locals of this test, so it must be gone before they are.
  HeadlessSetAudioSink(nullptr);
  if (LogIndex("DirectSoundCreate") < 0)
    GTEST_SKIP() << "the intro has no audio device on this host yet (no application window)";
  std::vector<uint8_t> image(IntroMusic, IntroMusic + kIntroMusicSize);
  std::vector<uint8_t> music = DecodeVorbisReference(image);
  ASSERT_EQ(music.size(), 24197316u);
  // 135 seconds, slightly less than the 137 that the music lasts.
  EXPECT_GE(frames, 135LL * 44100) << "the device played until the intro ended";
  // Silence until StartSound, then the music frame for frame.
  size_t first = 0;
  while (first < heard.size() && heard[first] == 0)
    first++;
  size_t musicFirst = 0;
  while (musicFirst + 1 < music.size() && !music[musicFirst] && !music[musicFirst + 1])
    musicFirst += 2;
  ASSERT_LT(first, heard.size()) << "nothing was heard";
  ASSERT_GE(first, musicFirst / 2);
  // first counts samples and musicFirst counts bytes, hence the division by 2. The music's own
  // leading silence is taken off, as in the disk driver test.
  size_t offset = first - musicFirst / 2;
  size_t compared = heard.size() - offset;
  EXPECT_EQ(std::memcmp(heard.data() + offset, music.data(), compared * 2), 0);
}

TEST(RealHostIntro, TheFirstSecondsOnTheDiskDriverAreTheDecodedMusic) {
  if (std::memcmp(IntroMusic, "OggS", 4) != 0)
    GTEST_SKIP() << "assets/music.ogg is not the music yet";
  // The intro needs a display to open its window, so the test is skipped where no virtual one can
  // be started.
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  // A private X server for the intro's window.
  PrivateXServer xserver;
  ASSERT_TRUE(xserver.Start()) << "Xvfb did not start";
  const std::string &name = xserver.display;

  std::string file = std::string(INVITRO_BINARY_DIR) + "/intro_disk_output.raw";
  std::remove(file.c_str());
  // Runs the built program as a process of its own, with the display and the audio driver given in
  // its environment, so this process's host is not involved.
  pid_t intro = Spawn({std::string(INVITRO_BINARY_DIR) + "/invitro"},
                      {"DISPLAY=" + name, "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file});
  std::vector<uint8_t> music =
      DecodeVorbisReference(std::vector<uint8_t>(IntroMusic, IntroMusic + kIntroMusicSize));
  size_t musicFirst = 0;
  while (musicFirst + 1 < music.size() && !music[musicFirst] && !music[musicFirst + 1])
    musicFirst += 2;
  // Four seconds of the music, written by the driver in real time after the silence of the
  // start-up, however long that took; the deadline only guards against a hang.
  constexpr size_t kWanted = 4 * 176400;
  std::vector<uint8_t> heard;
  size_t first = 0;
  auto heardEnough = [&] {
    heard = ReadFileBytes(file);
    first = 0;
    while (first + 1 < heard.size() && !heard[first] && !heard[first + 1])
      first += 2;
    // The comparison with musicFirst has to come before the subtraction, which is unsigned and
    // would wrap to a huge number.
    return first + 1 < heard.size() && first >= musicFirst &&
           heard.size() >= first - musicFirst + kWanted;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (!heardEnough() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Stop(intro);
  // Called for its side effect: it reads the file again now that the writer has stopped and sets
  // heard and first to match.
  heardEnough();
  // Removed before the checks, so that a failing ASSERT does not leave the file behind.
  std::remove(file.c_str());

  ASSERT_GE(first, musicFirst) << "the output starts with sound before the music";
  size_t offset = first - musicFirst;
  ASSERT_GE(heard.size(), offset + kWanted) << "too little was written";
  EXPECT_EQ(offset % 4, 0u);
  EXPECT_EQ(std::memcmp(heard.data() + offset, music.data(), kWanted), 0)
      << "the first four seconds differ from the decoded music";
}
