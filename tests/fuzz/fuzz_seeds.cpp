// Writes seeds for the fuzz targets that the fuzzers cannot make themselves, since their
// checksums must be right: small files that claim huge sizes, chained Ogg streams whose
// links change format, and a WAVE whose odd format block has no pad byte.
// Usage: fuzz_seeds SPRITE_DIR SOUND_DIR
#include <cstdio>
#include <string>
#include <vector>

#include "support/hostile_files.h"
#include "support/sound_fixtures.h"

namespace {

bool Write(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fputs("usage: fuzz_seeds SPRITE_DIR SOUND_DIR\n", stderr);
    return 2;
  }
  std::string sprites = argv[1], sounds = argv[2];
  std::vector<uint8_t> cut = ClaimingPng(16384, 16384, 0, 1, false);
  cut.resize(cut.size() / 2);
  ZeroedFile bmp;
  ClaimingBmp(32767, 32767, 1, &bmp);
  std::vector<uint8_t> bmpHeader(bmp.data, bmp.data + 62); // the header and colour table alone
  auto link = [](long frames, int channels, int rate) {
    return EncodeVorbis(TestSignal(frames, channels, rate), channels, rate);
  };
  const struct {
    std::string path;
    std::vector<uint8_t> bytes;
  } seeds[] = {
      {sprites + "/claim-32767-1bit.png", ClaimingPng(32767, 32767, 0, 1, false)},
      {sprites + "/claim-32767-1bit-adam7.png", ClaimingPng(32767, 32767, 0, 1, true)},
      {sprites + "/claim-16385x2-rgb.png", ClaimingPng(16385, 2, 2, 8, false)},
      {sprites + "/claim-16384-1bit-cut.png", cut},
      {sprites + "/claim-32767-1bit-header.bmp", bmpHeader},
      {sounds + "/claim-1073000000-frames.ogg", ClaimingOgg(44100, 2, 44100, 1073000000)},
      {sounds + "/claim-100000000-frames.ogg", ClaimingOgg(44100, 2, 44100, 100000000)},
      {sounds + "/chain-mono-then-stereo.ogg", Joined(link(8000, 1, 22050), link(8000, 2, 22050))},
      {sounds + "/chain-44100-then-48000.ogg", Joined(link(8000, 2, 44100), link(8000, 2, 48000))},
      {sounds + "/odd-format-block-no-pad.wav",
       MakeWave(PcmFormatBlock(2, 44100, 16, 17), {}, std::vector<uint8_t>(64, 7), false)},
  };
  for (const auto &seed : seeds) {
    if (!Write(seed.path, seed.bytes)) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", seed.path.c_str());
      return 1;
    }
  }
  return 0;
}
