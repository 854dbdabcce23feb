// The sound library's records: the device and table, the decoder registry and the Ogg
// Vorbis decoder's state. Tests read them.
#pragma once

#include <vorbis/vorbisfile.h>

#include "runtime/core/object_table.h"
#include "runtime/sound/sound.h"
#include "system/dsound.h"

struct SoundRecord {
  IDirectSoundBuffer *soundBuffer; // nonzero exactly while the record holds a sound
};

struct AudioState {
  IDirectSound *directSound;
  HMODULE dsoundModule;
  IDirectSoundBuffer *primaryBuffer;
  DSBUFFERDESC bufferDesc; // shared by the primary buffer and every sound load
  ObjectTable<SoundRecord> soundTable;
};
extern AudioState gAudio;

constexpr int32_t kSoundSlots = 50;
constexpr int32_t kSoundGrowth = 10;
constexpr int32_t kMaxSoundDecoders = 100;
// DSBCAPS_CTRLFREQUENCY | CTRLPAN | CTRLVOLUME | GLOBALFOCUS | GETCURRENTPOSITION2.
constexpr DWORD kSoundBufferFlags = 0x180E0;

struct SoundDecoderRegistry {
  SoundDecoder *soundDecoders[kMaxSoundDecoders];
  int32_t soundDecoderCount;
  SoundDecoder *currentSoundDecoder;
};
extern SoundDecoderRegistry gSoundDecoders;

struct OggDecoderState {
  int32_t oggRegistered;
  SoundDecoder oggEntry;
  OggVorbis_File vorbisFile;
  ov_callbacks callbacks;
  uint32_t sourceSize;
  uint32_t sourcePosition;
  int32_t channels;
  int32_t frames; // low 32 bits of the stream's total sample frames
  int32_t rate;
  int32_t streamOpen; // 1 from a successful open until the stream is decoded or closed
};
extern OggDecoderState gOgg;

// The memory source that libvorbisfile reads the image through (source: its address).
size_t MemoryRead(void *destination, size_t elementSize, size_t count, void *source);
int MemorySeek(void *source, ogg_int64_t offset, int origin);
int MemoryClose(void *source);
long MemoryTell(void *source);

// Where a RIFF WAVE image keeps its format block and sample data.
struct WaveImage {
  const WAVEFORMATEX *format; // inside the image
  const BYTE *data;           // inside the image
  uint32_t dataSize;
};
// Reads a RIFF WAVE image of size bytes: "fmt " at offset 12, then the "data" chunk found
// among the chunks that follow. 0 when a field points beyond the image, the format block
// is shorter than a PCM format, or there is no data chunk.
int32_t ReadWaveImage(const void *image, uint32_t size, WaveImage *wave);

// Closes an Ogg stream that is still open and forgets the decoder's state.
void ResetOggDecoder();
