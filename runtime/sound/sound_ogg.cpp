// The Ogg Vorbis decoder: libvorbisfile reading the image from memory through four
// callbacks, one stream at a time.
#include <algorithm>
#include <cstring>

#include "runtime/sound/sound_internal.h"

OggDecoderState gOgg;

namespace {

constexpr int kReadBytes = 4096; // ov_read's request size

void CloseStream() {
  if (!gOgg.streamOpen) return;
  ov_clear(&gOgg.vorbisFile);
  gOgg.streamOpen = 0;
}

int32_t OggOpen(const void *image, uint32_t size) {
  CloseStream(); // a stream opened before and never decoded
  gOgg.callbacks = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};
  gOgg.sourcePosition = 0;
  gOgg.sourceSize = size;
  // On failure libvorbisfile clears what it has set up, without the close callback.
  if (ov_open_callbacks(const_cast<void *>(image), &gOgg.vorbisFile, nullptr, 0, gOgg.callbacks) <
      0)
    return 0;
  gOgg.streamOpen = 1;
  vorbis_info *info = ov_info(&gOgg.vorbisFile, -1);
  gOgg.channels = info ? info->channels : 0;
  gOgg.rate = info ? static_cast<int32_t>(info->rate) : 0;
  gOgg.frames = static_cast<int32_t>(ov_pcm_total(&gOgg.vorbisFile, -1));
  return 1;
}

// Requests of at most 4,096 bytes of whole frames into the destination; a gap in the data
// (OV_HOLE: a page missing or damaged) is skipped. Any other failure ends the stream, as
// libvorbisfile gives it again on every later request: a read into less room than one
// frame of the link coming next (OV_EINVAL) or a link that cannot be set up. The stream
// also ends with its data or at the first link of a chain whose rate or channel count
// differs from the first link's: its samples would play at the wrong speed or with their
// channels mixed up, so it and the links after it stay out.
uint32_t OggDecode(void *destination, uint32_t capacity) {
  if (!gOgg.streamOpen) return 0;
  auto *out = static_cast<char *>(destination);
  uint32_t frameBytes = static_cast<uint32_t>(gOgg.channels) * 2;
  uint32_t left = capacity;
  bool ended = false;
  while (left >= frameBytes && !ended) {
    int link = 0;
    long n = ov_read(&gOgg.vorbisFile, out, static_cast<int>(std::min<uint32_t>(left, kReadBytes)),
                     0, 2, 1, &link);
    if (n == 0 || (n < 0 && n != OV_HOLE)) ended = true;
    if (n <= 0) continue;
    vorbis_info *info = ov_info(&gOgg.vorbisFile, link);
    if (!info || info->channels != gOgg.channels || info->rate != gOgg.rate) {
      ended = true;
      continue;
    }
    out += n;
    left -= static_cast<uint32_t>(n);
  }
  if (ended) CloseStream();
  return capacity - left;
}

int32_t OggChannels() { return gOgg.channels; }
int32_t OggFrames() { return gOgg.frames; }
int32_t OggRate() { return gOgg.rate; }

} // namespace

size_t MemoryRead(void *destination, size_t, size_t count, void *source) {
  // A position moved outside the image by a seek reads nothing.
  if (gOgg.sourcePosition >= gOgg.sourceSize) return 0;
  size_t n = std::min<size_t>(count, gOgg.sourceSize - gOgg.sourcePosition);
  std::memcpy(destination, static_cast<const unsigned char *>(source) + gOgg.sourcePosition, n);
  gOgg.sourcePosition += static_cast<uint32_t>(n);
  return n;
}

int MemorySeek(void *, ogg_int64_t offset, int origin) {
  // Only the low 32 bits are kept; the position is not limited to the image.
  switch (origin) {
  case SEEK_SET:
    gOgg.sourcePosition = static_cast<uint32_t>(offset);
    break;
  case SEEK_CUR:
    gOgg.sourcePosition = static_cast<uint32_t>(gOgg.sourcePosition + offset);
    break;
  case SEEK_END:
    gOgg.sourcePosition = static_cast<uint32_t>(gOgg.sourceSize + offset);
    break;
  default:
    break;
  }
  return 0;
}

int MemoryClose(void *) {
  gOgg.sourcePosition = 0;
  return 0;
}

long MemoryTell(void *) { return static_cast<long>(gOgg.sourcePosition); }

void RegisterOggDecoder() {
  if (gOgg.oggRegistered) return;
  gOgg.oggEntry = {OggOpen, OggDecode, OggChannels, OggFrames, OggRate, CloseStream};
  RegisterSoundDecoder(&gOgg.oggEntry);
  gOgg.oggRegistered = 1;
}

void ResetOggDecoder() {
  CloseStream();
  gOgg = OggDecoderState{};
}
