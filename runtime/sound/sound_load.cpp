// Sound loading: the decoder registry, the WAVE reader and LoadSoundFromMemory, which
// turns a whole in-memory sound file into one filled secondary buffer, and FreeSound.
#include <algorithm>
#include <cstring>

#include "runtime/core/file_fields.h"
#include "runtime/sound/sound_internal.h"
#include "system/kernel.h"

SoundDecoderRegistry gSoundDecoders;

namespace {

// True when a chunk header lies at offset: inside the image, its identifier four printable
// ASCII characters.
bool IsChunkHeader(const BYTE *image, uint32_t size, uint64_t offset) {
  if (offset + 8 > size) return false;
  return std::all_of(image + offset, image + offset + 4,
                     [](BYTE c) { return c >= 0x20 && c <= 0x7E; });
}

// The value handed back for a load under an explicit number: the buffer reference,
// never 0.
int32_t BufferResult(IDirectSoundBuffer *buffer) {
  auto value = static_cast<int32_t>(reinterpret_cast<uintptr_t>(buffer));
  return value != 0 ? value : 1;
}

// The first guess at the PCM of an image with no trustworthy length: this many bytes per
// byte of the image (Vorbis music makes about 10), at least kFirstGuessMinimum.
constexpr uint64_t kFirstGuessPerImageByte = 64;
constexpr uint64_t kFirstGuessMinimum = 64 * 1024;

// Decodes the stream opened last into a block of the runtime heap that grows as the PCM
// really arrives, up to the longest a sound buffer may be (DSBSIZE_MAX). The length the
// stream states is a claim that may be false either way: it sizes the first block only
// when the image is big enough to hold it. Returns the block with the PCM's length in
// *length; null, with the stream closed and nothing left allocated, when a block cannot be
// had or the sound is longer than a buffer may be.
BYTE *DecodeWholeSound(uint32_t frameBytes, uint32_t imageSize, uint32_t *length) {
  uint64_t longest = DSBSIZE_MAX - DSBSIZE_MAX % frameBytes;
  // One frame beyond the longest shows that a stream is too long.
  uint64_t limit = longest + frameBytes;
  uint64_t claimed = static_cast<uint64_t>(static_cast<uint32_t>(SoundFrames())) * frameBytes;
  uint64_t guess = std::max(kFirstGuessMinimum, kFirstGuessPerImageByte * imageSize);
  // The spare frame lets the decoder report the end without the block growing first.
  uint64_t first = std::min({claimed + frameBytes, guess, limit});
  first = std::max(first - first % frameBytes, static_cast<uint64_t>(frameBytes));
  auto *pcm = static_cast<BYTE *>(HeapAlloc(MainHeap, 0, first));
  uint64_t capacity = first, used = 0;
  while (pcm) {
    if (capacity - used < frameBytes) {
      if (capacity == limit) break; // full, with more to come
      uint64_t grown = std::min(2 * capacity, limit);
      grown -= grown % frameBytes;
      auto *bigger = static_cast<BYTE *>(HeapReAlloc(MainHeap, 0, pcm, grown));
      if (!bigger) break;
      pcm = bigger;
      capacity = grown;
    }
    uint32_t n = DecodeSound(pcm + used, static_cast<uint32_t>(capacity - used));
    if (n == 0) {
      *length = static_cast<uint32_t>(used);
      return pcm; // the stream has ended
    }
    used += n;
  }
  CloseSound();
  if (pcm) HeapFree(MainHeap, 0, pcm);
  return nullptr;
}

} // namespace

int32_t RegisterSoundDecoder(SoundDecoder *decoder) {
  if (!decoder || gSoundDecoders.soundDecoderCount >= kMaxSoundDecoders) return 0;
  gSoundDecoders.soundDecoders[gSoundDecoders.soundDecoderCount++] = decoder;
  return 1;
}

int32_t OpenSound(const void *image, uint32_t size) {
  for (int32_t i = 0; i < gSoundDecoders.soundDecoderCount; i++) {
    SoundDecoder *decoder = gSoundDecoders.soundDecoders[i];
    if (decoder->openSound(image, size)) {
      gSoundDecoders.currentSoundDecoder = decoder;
      return 1;
    }
  }
  return 0;
}

int32_t SoundChannels() {
  SoundDecoder *d = gSoundDecoders.currentSoundDecoder;
  return d ? d->soundChannels() : 0;
}

int32_t SoundFrames() {
  SoundDecoder *d = gSoundDecoders.currentSoundDecoder;
  return d ? d->soundFrames() : 0;
}

int32_t SoundRate() {
  SoundDecoder *d = gSoundDecoders.currentSoundDecoder;
  return d ? d->soundRate() : 0;
}

uint32_t DecodeSound(void *destination, uint32_t capacity) {
  SoundDecoder *d = gSoundDecoders.currentSoundDecoder;
  return d ? d->decodeSound(destination, capacity) : 0;
}

void CloseSound() {
  SoundDecoder *d = gSoundDecoders.currentSoundDecoder;
  if (d && d->closeSound) d->closeSound();
}

int32_t ReadWaveImage(const void *image, uint32_t size, WaveImage *wave) {
  const auto *bytes = static_cast<const BYTE *>(image);
  // Offsets in 64 bits: no field of the image can make them wrap.
  if (size < 20 || std::memcmp(bytes + 12, "fmt ", 4) != 0) return 0;
  uint64_t formatSize = ReadU32(bytes + 16);
  if (formatSize < 16 || 20 + formatSize > size) return 0;
  const BYTE *format = bytes + 20;
  // Beyond PCM the format block carries cbSize more bytes, all inside the block.
  if (ReadU16(format) != WAVE_FORMAT_PCM &&
      (formatSize < 18 || 18 + static_cast<uint64_t>(ReadU16(format + 16)) > formatSize))
    return 0;
  // The chunks after the format block, each padded to an even size, up to "data". After a
  // format block of odd size some writers put the pad byte that RIFF asks for and some do
  // not: the next chunk is taken where a chunk header lies, right after the block if one
  // lies there.
  uint64_t offset = 20 + formatSize;
  if ((formatSize & 1) && !IsChunkHeader(bytes, size, offset)) offset++;
  while (offset + 8 <= size) {
    uint64_t chunkSize = ReadU32(bytes + offset + 4);
    if (std::memcmp(bytes + offset, "data", 4) == 0) {
      if (offset + 8 + chunkSize > size) return 0;
      wave->format = reinterpret_cast<const WAVEFORMATEX *>(format);
      wave->data = bytes + offset + 8;
      wave->dataSize = static_cast<uint32_t>(chunkSize);
      return 1;
    }
    offset += 8 + chunkSize + (chunkSize & 1);
  }
  return 0;
}

int32_t LoadSoundFromMemory(int32_t number, const void *image, uint32_t size) {
  // Without a device or the table's slots there is nothing to load into; a number the
  // table would refuse is refused before anything is decoded.
  if (!image || !gAudio.directSound || !gAudio.soundTable.slots) return 0;
  if (!CreatableNumber(number)) return 0;
  const BYTE *pcm;
  uint32_t length;
  const WAVEFORMATEX *format;
  WAVEFORMATEX decodedFormat;
  void *temporary = nullptr;

  if (size >= 4 && std::memcmp(image, "RIFF", 4) == 0) {
    WaveImage wave;
    if (!ReadWaveImage(image, size, &wave)) return 0;
    pcm = wave.data;
    length = wave.dataSize;
    format = wave.format;
  } else {
    if (!OpenSound(image, size)) return 0;
    int32_t channels = SoundChannels();
    int32_t rate = SoundRate();
    if (channels <= 0 || channels > UINT16_MAX / 2) {
      CloseSound();
      return 0;
    }
    temporary = DecodeWholeSound(static_cast<uint32_t>(channels) * 2, size, &length);
    if (!temporary) return 0;
    decodedFormat.wFormatTag = WAVE_FORMAT_PCM;
    decodedFormat.nChannels = static_cast<WORD>(channels);
    decodedFormat.nSamplesPerSec = static_cast<DWORD>(rate);
    decodedFormat.nAvgBytesPerSec = static_cast<DWORD>(rate) * static_cast<DWORD>(channels) * 2;
    decodedFormat.nBlockAlign = static_cast<WORD>(channels * 2);
    decodedFormat.wBitsPerSample = 16;
    decodedFormat.cbSize = 0;
    format = &decodedFormat;
    pcm = static_cast<const BYTE *>(temporary);
  }

  gAudio.bufferDesc.dwFlags = kSoundBufferFlags;
  gAudio.bufferDesc.dwBufferBytes = length;
  gAudio.bufferDesc.lpwfxFormat = const_cast<WAVEFORMATEX *>(format);
  IDirectSoundBuffer *buffer = nullptr;
  HRESULT created = gAudio.directSound->CreateSoundBuffer(&gAudio.bufferDesc, &buffer, nullptr);
  if (created != DS_OK) {
    if (temporary) HeapFree(MainHeap, 0, temporary);
    return 0;
  }
  LPVOID region1 = nullptr, region2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  if (buffer->Lock(0, length, &region1, &bytes1, &region2, &bytes2, 0) != DS_OK) {
    buffer->Release();
    if (temporary) HeapFree(MainHeap, 0, temporary);
    return 0;
  }
  std::memcpy(region1, pcm, std::min<DWORD>(length, bytes1));

  // The slot is taken only now, so that a failed load leaves the table as it was.
  int32_t identity = number;
  SoundRecord *record = ReserveObject(gAudio.soundTable, number, &identity);
  if (!record) {
    buffer->Unlock(region1, bytes1, region2, bytes2);
    buffer->Release();
    if (temporary) HeapFree(MainHeap, 0, temporary);
    return 0;
  }
  bool automatic = number == AutoNumber;
  if (automatic) number = identity;
  FreeSound(number); // the earlier sound of this number, now that its replacement is ready
  record->soundBuffer = buffer;
  int32_t result = automatic ? identity : BufferResult(buffer);
  buffer->Unlock(region1, bytes1, region2, bytes2);
  if (temporary) HeapFree(MainHeap, 0, temporary);
  return result;
}

void FreeSound(int32_t number) {
  SoundRecord *record = LookupObject(gAudio.soundTable, number);
  if (!record) return;
  record->soundBuffer->Release(); // a playing sound ends with its buffer
  ReleaseObject(gAudio.soundTable, number);
}
