// Picture files for the image and sprite tests: PNG and BMP files made in memory, and the
// picture corpora of the shared test data with their manifest.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using Bytes = std::vector<uint8_t>;

// A PNG written by libpng. samples holds the rows top first, packed as the colour type and
// bit depth say (16-bit samples big-endian, sub-byte pixels most significant bits first).
struct PngSpec {
  int width = 1;
  int height = 1;
  int colorType = 2; // PNG_COLOR_TYPE_RGB
  int bitDepth = 8;
  bool interlaced = false;
  Bytes samples;
  Bytes palette;      // RGB triples for colour type 3
  Bytes transparency; // tRNS: alpha per palette entry, or a 16-bit grey value for type 0
};
Bytes EncodePng(const PngSpec &spec);

// An uncompressed Windows BMP with a 40-byte header. pixelRows is the file's pixel data as
// stored (bottom row first, each row padded to 4 bytes); palette holds 4-byte entries.
struct BmpSpec {
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  Bytes palette;
  Bytes pixelRows;
};
Bytes EncodeBmp(const BmpSpec &spec);
// Bytes of one padded BMP row.
int BmpRowBytes(int width, int bitCount);

// One line of the corpora's MANIFEST.tsv.
struct CorpusEntry {
  std::string path; // relative to the corpora folder, e.g. "png/pngsuite/basn0g01.png"
  std::string kind; // good, questionable or bad
  std::string expect;
  int width = 0;
  int height = 0;
  std::string sha256; // of the expected pixels, or "-"
};
// The folder of the shared corpora, or empty when it is absent.
std::string CorpusDirectory();
// Whether an absent corpus is a failure: under CI (CI=true), where the corpora must be
// there; elsewhere the tests that need them are skipped (and the suite counts the skips).
bool CorpusRequired();
// Ends a test that needs the corpora when they are absent: a failure under CI, else a skip.
#define REQUIRE_CORPUS()                                                                           \
  do {                                                                                             \
    if (CorpusDirectory().empty()) {                                                               \
      if (CorpusRequired()) FAIL() << "corpora folder absent under CI: " INVITRO_CORPORA_DIR;      \
      GTEST_SKIP() << "corpora folder absent: " INVITRO_CORPORA_DIR;                               \
    }                                                                                              \
  } while (0)
// Manifest entries whose path starts with prefix and ends with suffix.
std::vector<CorpusEntry> ReadCorpusManifest(const std::string &prefix, const std::string &suffix);
Bytes ReadFileBytes(const std::string &path);

// Compares results (one "file,size,hash" line each) with the checked-in CSV at
// tests/data/name; on a difference writes the actual lines beside the build and returns
// a description of the first differing line. INVITRO_UPDATE_RESULTS=1 rewrites the
// checked-in file instead.
std::string CompareResultsCsv(const std::string &name, const std::vector<std::string> &lines);

// What a reader made of one corpus file: its pixels as 3-byte blue, green, red rows top
// first (empty when it refused the file) and its size.
struct CorpusResult {
  Bytes pixels;
  int width = 0;
  int height = 0;
};
using CorpusReader = std::function<CorpusResult(const Bytes &file)>;
// Reads every entry: those the manifest expects to decode must give the listed size and
// pixel hash, every other one must be refused. The results go through CompareResultsCsv.
// Failures are reported as test failures; prints the counts under label.
void CheckPictureCorpus(const std::vector<CorpusEntry> &entries, const CorpusReader &reader,
                        const std::string &csvName, const char *label);
