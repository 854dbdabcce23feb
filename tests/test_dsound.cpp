// The DirectSound stand-in: buffer creation, locks, play state, the mixer's conversions,
// the headless device's lockstep with the virtual clock, and mixing on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/host/headless/headless.h"
#include "platform/kernel/kernel.h"
#include "support/headless_run.h"
#include "support/result_names.h"

namespace {

// The alignment divides as an integer, so formats that make no sense still get a value: 12-bit
// mono yields 12 / 8 = 1 and zero channels yield 0. The last field, cbSize, is 0; tests that need
// a bad or odd field change it on the returned copy.
WAVEFORMATEX Pcm(int channels, int rate, int bits) {
  WORD align = static_cast<WORD>(channels * bits / 8);
  return {WAVE_FORMAT_PCM,
          static_cast<WORD>(channels),
          static_cast<DWORD>(rate),
          static_cast<DWORD>(rate) * align,
          align,
          static_cast<WORD>(bits),
          0};
}

// A WAVE_FORMAT_EXTENSIBLE format with its 22 bytes of extension.
struct Extensible {
  // Callers pass only the address of this member, and the device finds the rest by reading on from
  // there, so it has to stay first. The three fields after it make up the extension: 2 + 4 + 16 =
  // 22 bytes.
  WAVEFORMATEX format;
  WORD validBits;
  DWORD channelMask;
  GUID subFormat;
};

// Holds one open device per test. Tests that release ds themselves must set it to null, because
// TearDown releases whatever is left there.
class DSoundTest : public HeadlessTest {
protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_RESULT(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  }
  void TearDown() override {
    // The device goes before the headless host is torn down. The null check covers a failed
    // creation in SetUp as well as tests that have already released it.
    if (ds) ds->Release();
    HeadlessTest::TearDown();
  }
  // A secondary buffer holding bytes in format, or null when the device refuses it.
  IDirectSoundBuffer *MakeBuffer(const WAVEFORMATEX *format, const std::vector<uint8_t> &bytes,
                                 DWORD flags = 0) {
    // The descriptor's length is the vector's size, so an empty vector is refused like any zero
    // length and gives null. On success the caller owns the one reference and has to release it.
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                      flags,
                      static_cast<DWORD>(bytes.size()),
                      0,
                      const_cast<WAVEFORMATEX *>(format),
                      GUID_NULL};
    IDirectSoundBuffer *buffer = nullptr;
    if (ds->CreateSoundBuffer(&desc, &buffer, nullptr) != DS_OK) return nullptr;
    LPVOID p1, p2;
    DWORD n1, n2;
    // A lock from offset 0 over the full length cannot wrap, so the whole range comes back as the
    // first region and copying to p1 alone fills the buffer.
    EXPECT_RESULT(buffer->Lock(0, static_cast<DWORD>(bytes.size()), &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memcpy(p1, bytes.data(), n1);
    buffer->Unlock(p1, n1, p2, n2);
    return buffer;
  }
  // Pulls the given number of stereo frames, interleaved: frame i has its left sample at 2 * i and
  // its right at 2 * i + 1. Each call moves the playing buffers on, so a second call continues
  // where the first ended.
  static std::vector<int16_t> Mix(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    DSoundMix(out.data(), frames);
    return out;
  }
  IDirectSound *ds = nullptr;
};

// Copies the samples in the host's byte order, which matches the low-byte-first layout of PCM data
// on a little-endian machine.
std::vector<uint8_t> Bytes16(const std::vector<int16_t> &samples) {
  std::vector<uint8_t> b(samples.size() * 2);
  std::memcpy(b.data(), samples.data(), b.size());
  return b;
}

} // namespace

TEST_F(DSoundTest, CreateSoundBufferAcceptsPlayablePcmAndRefusesTheRest) {
  // 24 valid bits sit in a 32-bit container, so a block is 2 * 32 / 8 = 8 bytes and a second takes
  // 48000 * 8. The final 22 is the extension's length.
  Extensible ext{
      {WAVE_FORMAT_EXTENSIBLE, 2, 48000, 48000 * 8, 8, 32, 22}, 24, 3, KSDATAFORMAT_SUBTYPE_PCM};
  Extensible floatExt = ext;
  // The PCM and IEEE float subformat GUIDs differ only in Data1, so changing this one field turns
  // the format into float while the tag stays extensible.
  floatExt.subFormat.Data1 = 3;
  Extensible shortExt = ext;
  // The extension now claims 10 bytes, too few to reach the end of the subformat, although the
  // struct behind it is complete. The refusal must therefore come from the declared size.
  shortExt.format.cbSize = 10;
  WAVEFORMATEX misaligned = Pcm(2, 44100, 16);
  // Two 16-bit channels need a block of 4 bytes, so 3 contradicts the other fields.
  misaligned.nBlockAlign = 3;
  WAVEFORMATEX ieeeFloat = Pcm(1, 44100, 32);
  ieeeFloat.wFormatTag = 3;
  WAVEFORMATEX pcmWithJunkCbSize = Pcm(1, 11025, 8);
  pcmWithJunkCbSize.cbSize = 21834; // not part of a PCM format
  struct Case {
    const char *name;
    const WAVEFORMATEX *format;
    DWORD bytes;
    DWORD size;
    HRESULT expected;
  };
  // The rates 99 and 200001 lie one step outside the accepted range of 100 to 200000 Hz, which
  // pins both limits.
  WAVEFORMATEX f16 = Pcm(2, 44100, 16), f8 = Pcm(1, 8000, 8), f24 = Pcm(2, 96000, 24),
               ch0 = Pcm(0, 44100, 16), ch3 = Pcm(3, 44100, 16), bits12 = Pcm(1, 44100, 12),
               slow = Pcm(1, 99, 16), fast = Pcm(1, 200001, 16), rate1000 = Pcm(2, 1000, 16);
  // A bad descriptor (length, missing format, dwSize) expects DSERR_INVALIDPARAM, while a readable
  // but unplayable format expects DSERR_BADFORMAT. For dwSize, the struct is four DWORDs, a
  // pointer and a GUID: 16 + 4 + 16 = 36 bytes with 32-bit pointers and 16 + 8 + 16 = 40 with
  // 64-bit ones, so the case picks the size that does not fit this build.
  const Case cases[] = {
      {"16-bit stereo", &f16, 4096, sizeof(DSBUFFERDESC), DS_OK},
      {"8-bit mono 8 kHz", &f8, 4, sizeof(DSBUFFERDESC), DS_OK},
      {"24-bit stereo 96 kHz", &f24, 600, sizeof(DSBUFFERDESC), DS_OK},
      {"1,000 Hz", &rate1000, 400, sizeof(DSBUFFERDESC), DS_OK},
      {"extensible PCM", &ext.format, 64, sizeof(DSBUFFERDESC), DS_OK},
      {"PCM with a stray cbSize", &pcmWithJunkCbSize, 4, sizeof(DSBUFFERDESC), DS_OK},
      {"length 0", &f16, 0, sizeof(DSBUFFERDESC), DSERR_INVALIDPARAM},
      {"length beyond the limit", &f16, DSBSIZE_MAX + 1, sizeof(DSBUFFERDESC), DSERR_INVALIDPARAM},
      {"no format", nullptr, 4096, sizeof(DSBUFFERDESC), DSERR_INVALIDPARAM},
      {"dwSize of the other pointer width", &f16, 4096, sizeof(void *) == 8 ? 36u : 40u,
       DSERR_INVALIDPARAM},
      {"no channels", &ch0, 4096, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
      {"three channels", &ch3, 4096, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
      {"12 bits", &bits12, 4096, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
      {"below 100 Hz", &slow, 4096, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
      {"above 200 kHz", &fast, 4096, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
      {"block not a whole number of samples", &misaligned, 4096, sizeof(DSBUFFERDESC),
       DSERR_BADFORMAT},
      {"IEEE float", &ieeeFloat, 4096, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
      {"extensible float", &floatExt.format, 64, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
      {"extensible with a short extension", &shortExt.format, 64, sizeof(DSBUFFERDESC),
       DSERR_BADFORMAT},
  };
  for (const Case &c : cases) {
    DSBUFFERDESC desc{c.size, 0x180E0, c.bytes, 0, const_cast<WAVEFORMATEX *>(c.format), GUID_NULL};
    // Starting from a non-null dummy proves that a refusal writes null to the output instead of
    // leaving it untouched.
    IDirectSoundBuffer *buffer = reinterpret_cast<IDirectSoundBuffer *>(1);
    EXPECT_RESULT(ds->CreateSoundBuffer(&desc, &buffer, nullptr), c.expected) << c.name;
    EXPECT_EQ(buffer == nullptr, c.expected != DS_OK) << c.name;
    if (buffer) {
      WAVEFORMATEX got{};
      DWORD written = 0;
      buffer->GetFormat(&got, sizeof got, &written);
      // A plain PCM format must read back with cbSize 0 even where the caller passed a stray
      // value. Extensible formats are exempt, since their size field carries meaning.
      if (c.format->wFormatTag == WAVE_FORMAT_PCM) {
        EXPECT_EQ(got.cbSize, 0) << c.name;
      }
      EXPECT_EQ(got.nSamplesPerSec, c.format->nSamplesPerSec) << c.name;
      EXPECT_EQ(buffer->Release(), 0u) << c.name;
    }
  }
}

TEST_F(DSoundTest, PrimaryBufferIsOneObjectInTheDeviceFormatThatCannotBeLocked) {
  // A primary buffer is described with length 0 and no format, the very values that a secondary
  // buffer is refused for.
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, GUID_NULL};
  IDirectSoundBuffer *a = nullptr, *b = nullptr;
  ASSERT_RESULT(ds->CreateSoundBuffer(&desc, &a, nullptr), DS_OK);
  ASSERT_RESULT(ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  // Both creations return the same pointer, yet each adds a reference, which is why the releases
  // at the end report 1 and then 0.
  EXPECT_EQ(a, b);
  WAVEFORMATEX f{};
  a->GetFormat(&f, sizeof f, nullptr);
  EXPECT_EQ(f.nSamplesPerSec, 44100u);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.wBitsPerSample, 16);
  LPVOID p1, p2;
  DWORD n1, n2;
  EXPECT_RESULT(a->Lock(0, 4, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DSERR_PRIOLEVELNEEDED);
  WAVEFORMATEX f16 = Pcm(2, 44100, 16);
  // Only the format pointer differs from the accepted descriptor, so the error below is down to
  // it, even though the format equals the device's own.
  DSBUFFERDESC withFormat = desc;
  withFormat.lpwfxFormat = &f16;
  IDirectSoundBuffer *c = nullptr;
  EXPECT_RESULT(ds->CreateSoundBuffer(&withFormat, &c, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(a->Release(), 1u);
  EXPECT_EQ(b->Release(), 0u);
}

TEST_F(DSoundTest, LockHandsOutTwoRegionsWhenTheRangeWraps) {
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  IDirectSoundBuffer *buffer = MakeBuffer(&f, std::vector<uint8_t>(400));
  ASSERT_TRUE(buffer);
  LPVOID p1, p2;
  DWORD n1, n2;
  // 392 + 24 = 416 runs 16 bytes past the 400-byte buffer: 8 bytes remain at the end and 16
  // continue at the start.
  ASSERT_RESULT(buffer->Lock(392, 24, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 8u);
  EXPECT_EQ(n2, 16u);
  // The second region begins at the buffer's first byte, so adding the lock offset to it must give
  // the first region's address.
  EXPECT_EQ(static_cast<BYTE *>(p2) + 392, static_cast<BYTE *>(p1));
  EXPECT_RESULT(buffer->Unlock(p1, n1, p2, n2), DS_OK);
  ASSERT_RESULT(buffer->Lock(0, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 400u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(n2, 0u);
  uint8_t outside[4];
  // A pointer from elsewhere is refused, and the refusal leaves the lock usable: the correct
  // Unlock after it still succeeds.
  EXPECT_RESULT(buffer->Unlock(outside, 4, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_RESULT(buffer->Unlock(p1, n1, p2, n2), DS_OK);
  // Valid offsets end at 399. An offset equal to the size is out of range, not a wrap to 0, and a
  // length may equal the size but not exceed it.
  EXPECT_RESULT(buffer->Lock(400, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_RESULT(buffer->Lock(0, 401, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_RESULT(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  // With DSBLOCK_ENTIREBUFFER the length argument is ignored, so the 0 that was just refused now
  // locks all 400 bytes.
  ASSERT_RESULT(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  EXPECT_EQ(n1, 400u);
  buffer->Unlock(p1, n1, p2, n2);
  buffer->Release();
}

TEST_F(DSoundTest, MixerConvertsSampleSizeChannelsAndRate) {
  struct Case {
    const char *name;
    WAVEFORMATEX format;
    std::vector<uint8_t> frame; // one frame, repeated
    int16_t left, right;
  };
  // 8-bit samples are unsigned around 128: 0xC0 gives (192 - 128) * 256 = 16384 and 0xFF gives 127
  // * 256 = 32512. Wider samples are stored low byte first and keep their top 16 bits, so 99 34 12
  // is 0x123499 and becomes 0x1234. Mono goes to both sides.
  const Case cases[] = {
      {"8-bit mono", Pcm(1, 44100, 8), {0xC0}, 16384, 16384},
      {"8-bit stereo", Pcm(2, 44100, 8), {0x00, 0xFF}, -32768, 32512},
      {"16-bit mono", Pcm(1, 44100, 16), {0x34, 0x12}, 0x1234, 0x1234},
      {"16-bit stereo", Pcm(2, 44100, 16), {0x01, 0x80, 0xFF, 0x7F}, -32767, 32767},
      {"24-bit stereo",
       Pcm(2, 44100, 24),
       {0x99, 0x34, 0x12, 0x77, 0xCD, 0xAB},
       0x1234,
       static_cast<int16_t>(0xABCD)},
      {"32-bit mono", Pcm(1, 44100, 32), {0x11, 0x22, 0x00, 0xC0}, -16384, -16384},
      {"16-bit mono at 11,025 Hz", Pcm(1, 11025, 16), {0x00, 0x10}, 0x1000, 0x1000},
  };
  for (const Case &c : cases) {
    // Repeating one frame makes a constant signal, so interpolation between neighbours cannot
    // change the value and the 11,025 Hz case can expect an exact result.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 64; i++)
      bytes.insert(bytes.end(), c.frame.begin(), c.frame.end());
    IDirectSoundBuffer *buffer = MakeBuffer(&c.format, bytes);
    ASSERT_TRUE(buffer) << c.name;
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<int16_t> out = Mix(8);
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(out[2 * i], c.left) << c.name << " frame " << i;
      EXPECT_EQ(out[2 * i + 1], c.right) << c.name << " frame " << i;
    }
    // The buffer loops, so without this release it would still be playing and be added into the
    // next case's mix.
    buffer->Release();
  }
}

TEST_F(DSoundTest, MixerResamplesByInterpolationAndPlaysForTheConvertedDuration) {
  // A ramp at half the device rate: every second output frame lies between two inputs.
  std::vector<int16_t> ramp;
  // Steps of 200 at half the rate become steps of 100 in the output. Frame 2 is input 1, value
  // 200; frame 3 lies halfway between inputs 1 and 2 (200 and 400), value 300.
  for (int i = 0; i < 100; i++)
    ramp.push_back(static_cast<int16_t>(i * 200));
  WAVEFORMATEX half = Pcm(1, 22050, 16);
  IDirectSoundBuffer *buffer = MakeBuffer(&half, Bytes16(ramp));
  ASSERT_TRUE(buffer);
  buffer->Play(0, 0, 0);
  std::vector<int16_t> out = Mix(220);
  // The check stops at frame 197, halfway between the last two inputs. Frame 199 would have no
  // following input to interpolate towards.
  for (int i = 0; i < 198; i++)
    EXPECT_EQ(out[2 * i], i * 100) << "frame " << i;
  // Set to a non-zero value so that the 0 expected below has to come from GetStatus.
  DWORD status = 1;
  buffer->GetStatus(&status);
  EXPECT_EQ(status, 0u) << "100 frames at 22,050 Hz last 200 device frames";
  for (int i = 200; i < 220; i++)
    EXPECT_EQ(out[2 * i], 0) << "frame " << i;
  // Twice the device rate: every second input frame.
  WAVEFORMATEX twice = Pcm(1, 88200, 16);
  IDirectSoundBuffer *fast = MakeBuffer(&twice, Bytes16(ramp));
  fast->Play(0, 0, 0);
  // The first buffer has already stopped, so this mix holds the second one alone. Output frame i
  // takes input 2 * i, worth 2 * i * 200 = i * 400, and the 100 inputs are used up after 50
  // frames.
  out = Mix(60);
  for (int i = 0; i < 50; i++)
    EXPECT_EQ(out[2 * i], i * 400) << "frame " << i;
  for (int i = 50; i < 60; i++)
    EXPECT_EQ(out[2 * i], 0) << "frame " << i;
  buffer->Release();
  fast->Release();
}

TEST_F(DSoundTest, MixerAtTheDeviceRateKeepsEveryFrameInOrderAcrossTheLoop) {
  // 21 frames of distinct samples, looping from frame 9: 30 output frames run past the end
  // twice, in runs that are not whole steps of eight samples.
  for (int channels : {1, 2}) {
    WAVEFORMATEX f = Pcm(channels, 44100, 16);
    std::vector<int16_t> samples;
    // Magnitudes grow by 100 and signs alternate, so no two samples are equal and a skipped,
    // repeated or swapped one shows up. In stereo the left samples are positive and the right ones
    // negative.
    for (int i = 0; i < 21 * channels; i++)
      samples.push_back(static_cast<int16_t>((i % 2 ? -1 : 1) * (100 * i + 7)));
    IDirectSoundBuffer *buffer = MakeBuffer(&f, Bytes16(samples));
    ASSERT_TRUE(buffer);
    // Positions are in bytes, so frame 9 is byte 18 in mono and byte 36 in stereo.
    EXPECT_RESULT(buffer->SetCurrentPosition(9 * f.nBlockAlign), DS_OK);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<int16_t> out = Mix(30);
    for (int i = 0; i < 30; i++) {
      size_t frame = static_cast<size_t>((9 + i) % 21) * static_cast<size_t>(channels);
      EXPECT_EQ(out[2 * i], samples[frame]) << channels << " channels, frame " << i;
      // The last channel of the frame feeds the right side: the only sample for mono (offset 0),
      // the second for stereo (offset 1).
      EXPECT_EQ(out[2 * i + 1], samples[frame + static_cast<size_t>(channels) - 1])
          << channels << " channels, frame " << i;
    }
    DWORD play = 0, write = 0;
    buffer->GetCurrentPosition(&play, &write);
    // 9 + 30 = 39 frames, less one buffer length of 21, leaves the cursor at frame 18.
    EXPECT_EQ(play, 18u * f.nBlockAlign) << channels << " channels";
    buffer->Release();
  }
}

TEST_F(DSoundTest, MixerSumsPlayingBuffersAndSaturates) {
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  IDirectSoundBuffer *a = MakeBuffer(&f, Bytes16(std::vector<int16_t>(64, 30000)));
  // Two frames with opposite signs on left and right. Beside the constant buffers this makes one
  // side overflow while the other cancels to 0, and looping stretches it over all four mixed
  // frames.
  IDirectSoundBuffer *b = MakeBuffer(&f, Bytes16({30000, -30000, 30000, -30000}));
  IDirectSoundBuffer *c = MakeBuffer(&f, Bytes16(std::vector<int16_t>(64, -30000)));
  a->Play(0, 0, DSBPLAY_LOOPING);
  b->Play(0, 0, DSBPLAY_LOOPING);
  std::vector<int16_t> out = Mix(4);
  // 30000 + 30000 = 60000 must clamp to 32767; kept to 16 bits it would wrap to a negative value.
  // After the swap below, the right side reaches -60000 and clamps to -32768.
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], 0);
  a->Stop();
  c->Play(0, 0, DSBPLAY_LOOPING);
  out = Mix(4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], -32768);
  a->Release();
  b->Release();
  c->Release();
}

TEST_F(DSoundTest, PlayOnceStopsAtTheEndLoopingWrapsAndCursorsFollow) {
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  // Frame k holds 2 * k + 1 on the left and 2 * k + 2 on the right, so a left sample tells which
  // frame it came from.
  std::vector<int16_t> samples;
  for (int i = 0; i < 20; i++)
    samples.push_back(static_cast<int16_t>(i + 1));
  IDirectSoundBuffer *buffer = MakeBuffer(&f, Bytes16(samples)); // 10 frames
  ASSERT_TRUE(buffer);
  // The buffer is 40 bytes long, so 41 is refused. Byte 23 is accepted but lies inside frame 5,
  // which starts at byte 20.
  EXPECT_RESULT(buffer->SetCurrentPosition(41), DSERR_INVALIDPARAM);
  EXPECT_RESULT(buffer->SetCurrentPosition(23), DS_OK);
  DWORD play = 99, write = 99, status = 99;
  buffer->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 20u) << "rounded down to a whole frame";
  EXPECT_EQ(write, 20u);

  buffer->Play(0, 0, DSBPLAY_LOOPING);
  buffer->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  std::vector<int16_t> out = Mix(8);
  // Five frames remain from frame 5 to the end, then three come from the start. The cursor ends at
  // frame 3, which is byte 12.
  const int expectedFrames[] = {5, 6, 7, 8, 9, 0, 1, 2};
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(out[2 * i], 2 * expectedFrames[i] + 1) << i;
  buffer->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 12u);

  // Play neither rewinds nor keeps the old looping flag. Frames 3 to 9 fill outputs 0 to 6, the
  // last being 2 * 9 + 1 = 19, and silence follows from output 7. The cursor then rests at 0.
  buffer->Play(0, 0, 0); // the same buffer, now to its end once
  out = Mix(10);
  EXPECT_EQ(out[2 * 6], 19);
  EXPECT_EQ(out[2 * 7], 0);
  buffer->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  buffer->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 0u);

  buffer->Play(0, 0, 0);
  buffer->Release(); // a playing buffer stops with its release
  out = Mix(4);
  EXPECT_EQ(out, std::vector<int16_t>(8, 0));
}

TEST_F(DSoundTest, ACursorInThePartFrameAtTheEndIsTheBuffersEnd) {
  // Ten whole 16-bit stereo frames and one byte more: the cursor may be set to byte 40,
  // which starts no whole frame; nothing past the buffer is read from there.
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  std::vector<int16_t> samples;
  for (int i = 0; i < 20; i++)
    samples.push_back(static_cast<int16_t>(i + 1));
  std::vector<uint8_t> bytes = Bytes16(samples);
  // The buffer is now 41 bytes long, which makes position 40 valid, though 40 / 4 = 10 is one past
  // the last whole frame, number 9. The extra byte is non-zero so that a read of it would be
  // heard.
  bytes.push_back(0x55);
  struct Case {
    const char *name;
    DWORD playFlags;
    std::vector<int16_t> left; // the left channel of four frames
    DWORD status;
  };
  const Case cases[] = {
      {"once: ends at once", 0, {0, 0, 0, 0}, 0},
      {"looping: goes on from the start",
       DSBPLAY_LOOPING,
       {1, 3, 5, 7},
       DSBSTATUS_PLAYING | DSBSTATUS_LOOPING},
  };
  for (const Case &c : cases) {
    IDirectSoundBuffer *buffer = MakeBuffer(&f, bytes);
    ASSERT_TRUE(buffer) << c.name;
    EXPECT_RESULT(buffer->SetCurrentPosition(40), DS_OK);
    buffer->Play(0, 0, c.playFlags);
    std::vector<int16_t> out = Mix(4);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(out[2 * i], c.left[static_cast<size_t>(i)]) << c.name << " frame " << i;
    // The status is read after the mix, since reaching the end is what clears it when playing
    // once.
    DWORD status = 99;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, c.status) << c.name;
    buffer->Release();
  }
}

// Where nobody hears the mix, the pull only moves the sounds on: each buffer's cursor and
// status end where mixing would have left them, across its end, once or looping, at the
// device rate and resampled.
TEST_F(DSoundTest, MovingOnWithoutMixingLeavesEachBufferWhereMixingDoes) {
  WAVEFORMATEX stereo16 = Pcm(2, 44100, 16), mono8 = Pcm(1, 22050, 8), odd = Pcm(2, 32000, 16);
  struct Case {
    const char *name;
    const WAVEFORMATEX *format;
    DWORD bytes;
    DWORD flags; // of Play
    DWORD startAt;
    int frames; // pulled, in two pulls
  };
  // At the device rate the result is easy to follow: start byte 400 is frame 100 of 1000, and
  // looping for 2500 frames gives 2600 modulo 1000, frame 600. The resampled cases also have a
  // position between input frames to keep.
  const Case cases[] = {
      {"at the device rate, within", &stereo16, 4000, 0, 400, 300},
      {"at the device rate, to its end once", &stereo16, 4000, 0, 400, 2000},
      {"at the device rate, looping past its end", &stereo16, 4000, DSBPLAY_LOOPING, 400, 2500},
      {"half the rate, 8-bit, once", &mono8, 999, 0, 0, 1500},
      {"half the rate, 8-bit, looping", &mono8, 999, DSBPLAY_LOOPING, 10, 5001},
      {"32 kHz, looping many times", &odd, 400, DSBPLAY_LOOPING, 4, 7777},
  };
  for (const Case &c : cases) {
    DWORD play[2], status[2];
    // Each case runs twice on a fresh buffer: pass 0 pulls with a null output, pass 1 really
    // mixes, and the results are stored under the same index.
    for (int mixed = 0; mixed < 2; mixed++) {
      IDirectSoundBuffer *buffer = MakeBuffer(c.format, std::vector<uint8_t>(c.bytes, 0x40));
      ASSERT_TRUE(buffer) << c.name;
      buffer->SetCurrentPosition(c.startAt);
      buffer->Play(0, 0, c.flags);
      // Splitting the pull, 5001 into 2500 and 2501 for instance, checks that the position carries
      // over from one pull to the next, including any fraction of an input frame.
      for (int half : {c.frames / 2, c.frames - c.frames / 2}) {
        if (mixed)
          Mix(half);
        else
          DSoundMix(nullptr, half);
      }
      DWORD write;
      buffer->GetCurrentPosition(&play[mixed], &write);
      buffer->GetStatus(&status[mixed]);
      buffer->Release();
    }
    EXPECT_EQ(play[0], play[1]) << c.name;
    EXPECT_EQ(status[0], status[1]) << c.name;
  }
}

TEST_F(DSoundTest, DeviceReleaseFreesItsBuffersAndTheLastOneClosesTheAudioDevice) {
  IDirectSound *second = nullptr;
  ASSERT_RESULT(DirectSoundCreate(nullptr, &second, nullptr), DS_OK);
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0, 400, 0, &f, GUID_NULL};
  IDirectSoundBuffer *left = nullptr;
  ASSERT_RESULT(second->CreateSoundBuffer(&desc, &left, nullptr), DS_OK);
  left->Play(0, 0, DSBPLAY_LOOPING);
  // The second device has its own count, so this reaches 0 while ds is still open. The buffer
  // pointer must not be used after this line, which is why it gets no release of its own.
  EXPECT_EQ(second->Release(), 0u);
  EXPECT_EQ(Mix(4), std::vector<int16_t>(8, 0));
  ds->Release();
  ds = nullptr;
  // The counter is compared with its own earlier value, because frames may have been mixed before.
  // With a device open, the second of virtual time below would add 44,100 frames.
  long long before = HeadlessAudioFrames();
  HeadlessAdvanceNs(1000000000);
  EXPECT_EQ(HeadlessAudioFrames(), before) << "no device is open, nothing is mixed";
}

TEST_F(DSoundTest, CreationFailsWithoutAnAudioDeviceOrWithAnOuterObject) {
  // A non-null start shows that the failed creation clears the output.
  IDirectSound *other = reinterpret_cast<IDirectSound *>(1);
  EXPECT_EQ(DirectSoundCreate(nullptr, &other, reinterpret_cast<IUnknown *>(8)),
            DSERR_NOAGGREGATION);
  EXPECT_EQ(other, nullptr);
  // TearDown runs twice here, by hand below and again when the test ends, so ds has to be null
  // before the first of them.
  ds->Release();
  ds = nullptr;
  config.audioAvailable = false;
  TearDown();
  // Restart brings the host up with the changed config. Calling SetUp instead would fail, since it
  // asserts that a device can be created.
  Restart();
  EXPECT_RESULT(DirectSoundCreate(nullptr, &other, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(other, nullptr);
}

TEST_F(DSoundTest, HeadlessDeviceMixesExactlyTheFramesOfTheElapsedVirtualTime) {
  // Opened at some virtual time, the device owes floor(t × rate) − floor(t0 × rate) frames
  // at every later t, whatever the steps in between.
  int64_t opened = HeadlessNowNs();
  // Each product is rounded down on its own before subtracting, since the difference of two floors
  // is not the floor of the difference. The 128-bit type matters because nanoseconds times 44,100
  // passes the 64-bit range after about 58 hours of virtual time.
  auto owed = [opened](int64_t now, int rate) {
    return static_cast<long long>((static_cast<__int128>(now) * rate / 1000000000) -
                                  (static_cast<__int128>(opened) * rate / 1000000000));
  };
  long long sunk = 0;
  HeadlessSetAudioSink([&sunk](const int16_t *, int frames) { sunk += frames; });
  // A frame lasts about 22,675.7 ns, so these steps fall just around it. Counting from 0, the
  // first step owes nothing and the next reaches 22,676 ns and one frame. Rounding each step down
  // separately would lose that frame, as 22,675 ns alone is less than one.
  const int64_t steps[] = {1, 22675, 22676, 333333, 1000000, 16666667, 7, 5000000000};
  for (int64_t step : steps) {
    HeadlessAdvanceNs(step);
    EXPECT_EQ(HeadlessAudioFrames(), owed(HeadlessNowNs(), 44100)) << "after a step of " << step;
  }
  // The sink must have received the very number of frames the device counts, so none is counted
  // without being handed on.
  EXPECT_EQ(sunk, HeadlessAudioFrames());
}

TEST_F(DSoundTest, MixingOnAnotherThreadWhileTheProgramCallsTheBuffers) {
  // The real host mixes on its audio thread; every method locks against the mixer.
  std::atomic<bool> stop{false};
  std::atomic<long> mixed{0};
  std::thread audio([&] {
    std::vector<int16_t> out(2 * 256);
    while (!stop) {
      DSoundMix(out.data(), 256);
      mixed++;
      // A device asks for the next period a little later; meanwhile the program gets the lock.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  WAVEFORMATEX f = Pcm(2, 48000, 16);
  std::vector<uint8_t> bytes(4000, 0x11);
  // The rounds alternate between playing once and looping, and every third one stops before the
  // release. The others release a buffer that may still be playing while the mixer runs.
  for (int round = 0; round < 300; round++) {
    IDirectSoundBuffer *buffer = MakeBuffer(&f, bytes);
    ASSERT_TRUE(buffer);
    buffer->Play(0, 0, round % 2 ? DSBPLAY_LOOPING : 0);
    DWORD play, write, status;
    buffer->GetCurrentPosition(&play, &write);
    buffer->GetStatus(&status);
    // Moves in whole 4-byte frames; the largest value is 299 * 4 = 1196, well within the 4000
    // bytes.
    buffer->SetCurrentPosition(static_cast<DWORD>(round * 4 % 4000));
    if (round % 3 == 0) buffer->Stop();
    buffer->Release();
  }
  // The rounds may finish before the audio thread has done much, so the test waits for ten mixes
  // before ending it.
  while (mixed < 10)
    std::this_thread::yield();
  // The flag has to be set before the join, or the thread would keep mixing and the join would
  // never return.
  stop = true;
  audio.join();
  EXPECT_GE(mixed.load(), 10);
}
