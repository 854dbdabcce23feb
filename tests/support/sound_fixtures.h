// Sound fixtures made by the tests themselves: Ogg Vorbis streams encoded with
// libvorbisenc, a reference decode with bare libvorbisfile, WAVE images, SHA-256.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/picture_files.h"
#include "support/sha256.h"

// A deterministic test signal: a sweep in the left channel, a chord in the right (mono:
// their sum), with a little noise, at about half of full scale.
std::vector<int16_t> TestSignal(long frames, int channels, int rate);

// Encodes interleaved 16-bit PCM as an Ogg Vorbis stream (one logical stream with a serial
// number of its own) at a VBR quality from -0.1 to 1.
std::vector<uint8_t> EncodeVorbis(const std::vector<int16_t> &pcm, int channels, int rate,
                                  float quality = 0.3f);

// Decodes a whole Ogg Vorbis image with libvorbisfile alone (ov_read in 4,096-byte requests)
// into interleaved 16-bit little-endian PCM; empty when libvorbisfile declines it. With
// firstFormatOnly the PCM ends where ov_read first delivers a link whose rate or channel
// count differs from those the stream opened with.
std::vector<uint8_t> DecodeVorbisReference(const std::vector<uint8_t> &image,
                                           bool firstFormatOnly = false);

// A RIFF WAVE image: "fmt " block of formatBlock bytes, optional chunks between it and the
// sample data, then the "data" chunk. Chunks of odd size are followed by a pad byte, the
// format block only when padFormat is set.
struct WaveChunk {
  std::string id;
  std::vector<uint8_t> body;
};
std::vector<uint8_t> MakeWave(const std::vector<uint8_t> &formatBlock,
                              const std::vector<WaveChunk> &before,
                              const std::vector<uint8_t> &data, bool padFormat = true);
// A 16- or 18-byte PCM format block.
std::vector<uint8_t> PcmFormatBlock(int channels, int rate, int bits, int blockBytes = 16);
