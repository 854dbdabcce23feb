/*
 * Makes sound data in memory: a repeatable test signal, its Ogg Vorbis encoding, a decoding by
 * libvorbisfile to compare with, and RIFF wave files put together from given blocks. Samples are
 * interleaved 16-bit values throughout. The encoder and decoder return an empty vector when the
 * library refuses to start, and the wave builders append little-endian fields to a growing vector.
 */
#include "support/sound_fixtures.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// The noise comes from a fixed seed, so equal arguments give equal samples. Mono mixes the sweep
// and the chord; stereo puts the sweep on the left and the chord on the right.
std::vector<int16_t> TestSignal(long frames, int channels, int rate) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
  uint32_t noise = 12345;
  for (long i = 0; i < frames; i++) {
    double t = static_cast<double>(i) / rate;
    double sweep = std::sin(2 * M_PI * (220.0 + 400.0 * std::fmod(t, 5.0)) * t);
    double chord = 0.5 * std::sin(2 * M_PI * 330.0 * t) + 0.5 * std::sin(2 * M_PI * 495.0 * t);
    noise = noise * 1103515245u + 12345u;
    // The upper 16 bits of the generator become a value from -0.025 to just under 0.025. Sweep and
    // chord stay within 1, so the peak is about 14000 × 1.025 = 14350 and the casts cannot
    // overflow.
    double n = (static_cast<double>(noise >> 16) / 65536.0 - 0.5) * 0.05;
    if (channels == 1) {
      pcm[i] = static_cast<int16_t>(12000 * (0.5 * sweep + 0.5 * chord + n));
    } else {
      pcm[2 * i] = static_cast<int16_t>(14000 * (sweep + n));
      pcm[2 * i + 1] = static_cast<int16_t>(14000 * (chord - n));
    }
  }
  return pcm;
}

std::vector<uint8_t> EncodeVorbis(const std::vector<int16_t> &pcm, int channels, int rate,
                                  float quality) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  static int serial = 5000; // each stream its own, so that streams can be chained
  ogg_stream_init(&os, serial++);
  auto writePage = [&out](const ogg_page &page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page page;
  // Flushing ends the page after the three headers, because Vorbis audio has to begin on a fresh
  // page.
  while (ogg_stream_flush(&os, &page))
    writePage(page);

  long frames = static_cast<long>(pcm.size()) / channels;
  const long kChunk = 4096;
  // The loop runs one round past the samples to tell the encoder that the input has ended: 5000
  // frames go in as 4096 and 904, then n is -3192 and 0 is written. Empty input goes straight to
  // that round.
  for (long done = 0;; done += kChunk) {
    long n = std::min(kChunk, frames - done);
    if (n > 0) {
      float **buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      // The encoder wants one float array per channel, so the interleaved samples are separated
      // and scaled to the range from -1 to just under 1.
      for (long i = 0; i < n; i++)
        for (int c = 0; c < channels; c++)
          buffer[c][i] = pcm[static_cast<size_t>((done + i) * channels + c)] / 32768.0f;
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
    } else {
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        // pageout releases a page only when enough has gathered, so packets may wait here over
        // several rounds.
        while (ogg_stream_pageout(&os, &page))
          writePage(page);
      }
    }
    if (n <= 0) break;
  }
  // Writes out any packets still waiting for a page to fill.
  while (ogg_stream_flush(&os, &page))
    writePage(page);
  // The block and the analysis state depend on vi, so vi is cleared last.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

namespace {

struct ReferenceSource {
  const std::vector<uint8_t> *image;
  size_t position;
};

// Follows fread: it copies what is left, up to the request, and returns whole items, with 0 at the
// end of the image.
size_t ReferenceRead(void *ptr, size_t size, size_t count, void *source) {
  auto *s = static_cast<ReferenceSource *>(source);
  size_t want = size * count;
  size_t left = s->position < s->image->size() ? s->image->size() - s->position : 0;
  size_t n = std::min(want, left);
  std::memcpy(ptr, s->image->data() + s->position, n);
  s->position += n;
  return size ? n / size : 0;
}

int ReferenceSeek(void *source, ogg_int64_t offset, int whence) {
  auto *s = static_cast<ReferenceSource *>(source);
  long long base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<long long>(s->position)
                                        : static_cast<long long>(s->image->size());
  long long to = base + offset;
  // A target equal to the size is allowed, since libvorbisfile seeks to the end to learn the
  // length. A refused seek leaves the position as it was.
  if (to < 0 || to > static_cast<long long>(s->image->size())) return -1;
  s->position = static_cast<size_t>(to);
  return 0;
}

long ReferenceTell(void *source) {
  return static_cast<long>(static_cast<ReferenceSource *>(source)->position);
}

} // namespace

std::vector<uint8_t> DecodeVorbisReference(const std::vector<uint8_t> &image,
                                           bool firstFormatOnly) {
  std::vector<uint8_t> pcm;
  ReferenceSource source{&image, 0};
  OggVorbis_File vf;
  // There is no close callback, because the image belongs to the caller.
  ov_callbacks callbacks = {ReferenceRead, ReferenceSeek, nullptr, ReferenceTell};
  if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) < 0) return pcm;
  // A copy of the first stream's format, kept to compare with the streams chained after it.
  vorbis_info opened = *ov_info(&vf, -1);
  char block[4096];
  int stream;
  for (;;) {
    // The arguments ask for little-endian, 2-byte, signed samples. A negative result marks a gap
    // or damaged data; the loop adds nothing for it and reads on.
    long n = ov_read(&vf, block, sizeof block, 0, 2, 1, &stream);
    if (n == 0) break;
    const vorbis_info *link = ov_info(&vf, stream);
    // Tested before the block is appended, so no sample of the differing format reaches the
    // result.
    if (firstFormatOnly && (link->channels != opened.channels || link->rate != opened.rate)) break;
    if (n > 0) pcm.insert(pcm.end(), block, block + n);
  }
  ov_clear(&vf);
  return pcm;
}

namespace {
void PutU32(std::vector<uint8_t> &v, uint32_t x) {
  for (int i = 0; i < 4; i++)
    v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void PutU16(std::vector<uint8_t> &v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
// Adds no pad byte after an odd body; MakeWave does that where it is wanted.
void PutChunk(std::vector<uint8_t> &v, const std::string &id, const std::vector<uint8_t> &body) {
  v.insert(v.end(), id.begin(), id.end());
  PutU32(v, static_cast<uint32_t>(body.size()));
  v.insert(v.end(), body.begin(), body.end());
}
} // namespace

std::vector<uint8_t> MakeWave(const std::vector<uint8_t> &formatBlock,
                              const std::vector<WaveChunk> &before,
                              const std::vector<uint8_t> &data, bool padFormat) {
  std::vector<uint8_t> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  PutChunk(v, "fmt ", formatBlock);
  // The pad byte is not counted in the chunk's own size. Without padFormat, an odd format block is
  // followed directly by the next chunk.
  if ((formatBlock.size() & 1) && padFormat) v.push_back(0);
  for (const WaveChunk &c : before) {
    PutChunk(v, c.id, c.body);
    if (c.body.size() & 1) v.push_back(0);
  }
  PutChunk(v, "data", data);
  // The RIFF size leaves out the first 8 bytes and can be known only at the end: a 16-byte format
  // block and 4 data bytes make 48 bytes in all, so 40 is stored. The copy uses the host's byte
  // order, which fits RIFF on a little-endian machine.
  uint32_t riff = static_cast<uint32_t>(v.size() - 8);
  std::memcpy(v.data() + 4, &riff, 4);
  return v;
}

// For 16-bit stereo at 44100, align is 4 and the byte rate 176400. The fields fill 16 bytes; a
// larger blockBytes adds zeros, so 18 adds two, and a smaller one cuts nothing off.
std::vector<uint8_t> PcmFormatBlock(int channels, int rate, int bits, int blockBytes) {
  std::vector<uint8_t> v;
  int align = channels * bits / 8;
  PutU16(v, 1);
  PutU16(v, static_cast<uint16_t>(channels));
  PutU32(v, static_cast<uint32_t>(rate));
  PutU32(v, static_cast<uint32_t>(rate * align));
  PutU16(v, static_cast<uint16_t>(align));
  PutU16(v, static_cast<uint16_t>(bits));
  while (static_cast<int>(v.size()) < blockBytes)
    v.push_back(0);
  return v;
}
