// PNG and BMP files made in memory, and the picture corpora.
#include "support/picture_files.h"

#include "support/sha256.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// libpng's write callback: the io pointer is the Bytes that EncodePng registered, and each call
// appends to it.
static void AppendToBytes(png_structp write, png_bytep data, size_t length) {
  auto *out = static_cast<Bytes *>(png_get_io_ptr(write));
  out->insert(out->end(), data, data + length);
}

Bytes EncodePng(const PngSpec &spec) {
  Bytes out;
  png_structp write = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(write);
  // libpng reports an error by jumping back here. The result is then empty rather than the part of
  // the file already in out.
  if (setjmp(png_jmpbuf(write))) {
    png_destroy_write_struct(&write, &info);
    return {};
  }
  png_set_write_fn(write, &out, AppendToBytes, nullptr);
  png_set_IHDR(write, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty())
    png_set_PLTE(write, info, reinterpret_cast<png_const_colorp>(spec.palette.data()),
                 static_cast<int>(spec.palette.size() / 3));
  // The bytes mean different things by colour type: a palette picture has one alpha per entry,
  // while otherwise the first two form a big-endian grey value, so {1, 2} becomes 258.
  if (!spec.transparency.empty()) {
    if (spec.colorType == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(write, info, spec.transparency.data(),
                   static_cast<int>(spec.transparency.size()), nullptr);
    } else {
      png_color_16 grey{};
      grey.gray = static_cast<png_uint_16>(spec.transparency[0] << 8 | spec.transparency[1]);
      png_set_tRNS(write, info, nullptr, 0, &grey);
    }
  }
  png_write_info(write, info);
  int channels = spec.colorType == 2 ? 3 : spec.colorType == 4 ? 2 : spec.colorType == 6 ? 4 : 1;
  // Rows are packed to whole bytes, so 10 grey pixels of 1 bit take 2. spec.samples must hold
  // height rows of this length, because the row pointers lead straight into it without a check.
  size_t rowBytes = (static_cast<size_t>(spec.width) * channels * spec.bitDepth + 7) / 8;
  std::vector<png_bytep> rows(spec.height);
  for (int y = 0; y < spec.height; y++)
    rows[y] = const_cast<png_bytep>(spec.samples.data() + y * rowBytes);
  // Takes whole rows even for an interlaced picture; libpng picks out the pixels of each pass
  // itself.
  png_write_image(write, rows.data());
  png_write_end(write, nullptr);
  png_destroy_write_struct(&write, &info);
  return out;
}

// Overwrites four bytes in place, lowest first; b must already reach at + 4.
static void PutU32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++)
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rounds the bits up to bytes and the bytes up to a multiple of 4: 3 pixels of 24 bits are 9 bytes
// and take 12.
int BmpRowBytes(int width, int bitCount) { return ((width * bitCount + 7) / 8 + 3) & ~3; }

// The sizes in the header come from the palette and pixelRows as given, not from width, height and
// bitCount, so a spec can describe a file whose header and contents disagree.
Bytes EncodeBmp(const BmpSpec &spec) {
  uint32_t offBits = 54 + static_cast<uint32_t>(spec.palette.size());
  Bytes b(offBits, 0);
  b[0] = 'B', b[1] = 'M';
  PutU32(b, 2, offBits + static_cast<uint32_t>(spec.pixelRows.size()));
  PutU32(b, 10, offBits);
  PutU32(b, 14, 40);
  PutU32(b, 18, static_cast<uint32_t>(spec.width));
  PutU32(b, 22, static_cast<uint32_t>(spec.height));
  b[26] = 1;
  b[28] = static_cast<uint8_t>(spec.bitCount), b[29] = static_cast<uint8_t>(spec.bitCount >> 8);
  PutU32(b, 30, spec.compression);
  PutU32(b, 34, static_cast<uint32_t>(spec.pixelRows.size()));
  PutU32(b, 46, static_cast<uint32_t>(spec.palette.size() / 4));
  std::copy(spec.palette.begin(), spec.palette.end(), b.begin() + 54);
  b.insert(b.end(), spec.pixelRows.begin(), spec.pixelRows.end());
  return b;
}

// The manifest stands for the whole folder: a folder without it counts as absent.
std::string CorpusDirectory() {
  std::string dir = INVITRO_CORPORA_DIR;
  return std::filesystem::exists(dir + "/MANIFEST.tsv") ? dir : std::string();
}

bool CorpusRequired() {
  const char *ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// Blank lines, lines starting with # and lines with fewer than 7 tab-separated fields are passed
// over. Without a manifest the stream does not open and the list is empty.
std::vector<CorpusEntry> ReadCorpusManifest(const std::string &prefix, const std::string &suffix) {
  std::vector<CorpusEntry> entries;
  std::ifstream in(CorpusDirectory() + "/MANIFEST.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');)
      f.push_back(field);
    if (f.size() < 7) continue;
    const std::string &path = f[0];
    // The length test must precede the suffix comparison, as the subtraction would wrap for a path
    // shorter than the suffix.
    if (path.rfind(prefix, 0) != 0 || path.size() < suffix.size() ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    CorpusEntry e;
    e.path = path;
    e.kind = f[1];
    e.expect = f[3];
    // atoi gives 0 for a field that is not a number.
    e.width = std::atoi(f[4].c_str());
    e.height = std::atoi(f[5].c_str());
    e.sha256 = f[6];
    entries.push_back(e);
  }
  return entries;
}

// A file that cannot be opened gives an empty result, just as an empty file does;
// CheckPictureCorpus fails on both.
Bytes ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string CompareResultsCsv(const std::string &name, const std::vector<std::string> &lines) {
  std::string header = "file,size,pixel_sha256";
  std::string expectedPath = std::string(INVITRO_SOURCE_DIR) + "/tests/data/" + name;
  const char *update = std::getenv("INVITRO_UPDATE_RESULTS");
  // In update mode the output path is the reference itself, and the later comparisons of the two
  // paths rely on that to recognise the mode.
  std::string outPath = update && std::string(update) == "1"
                            ? expectedPath
                            : std::string(INVITRO_BINARY_DIR) + "/" + name;
  // The reference is read completely before anything is written, because opening the same path for
  // output empties it.
  std::ifstream in(expectedPath);
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);)
    expected.push_back(line);
  std::vector<std::string> actual{header};
  actual.insert(actual.end(), lines.begin(), lines.end());
  std::string difference;
  for (size_t i = 0; i < std::max(expected.size(), actual.size()) && difference.empty(); i++) {
    std::string e = i < expected.size() ? expected[i] : "(none)";
    std::string a = i < actual.size() ? actual[i] : "(none)";
    if (e != a) difference = "line " + std::to_string(i + 1) + ": expected " + e + ", got " + a;
  }
  if (!difference.empty() || outPath == expectedPath) {
    std::ofstream out(outPath);
    for (const std::string &line : actual)
      out << line << "\n";
    // Update mode reports no difference, even where the old lines did not match.
    if (outPath == expectedPath) return {};
    difference += " (actual results written to " + outPath + ")";
  }
  return difference;
}

void CheckPictureCorpus(const std::vector<CorpusEntry> &entries, const CorpusReader &reader,
                        const std::string &csvName, const char *label) {
  std::vector<std::string> results;
  int decoded = 0, refused = 0;
  for (const CorpusEntry &e : entries) {
    Bytes file = ReadFileBytes(CorpusDirectory() + "/" + e.path);
    // Ends the whole function, so after an unreadable file no later entry is checked and no CSV is
    // compared.
    ASSERT_FALSE(file.empty()) << e.path;
    CorpusResult result = reader(file);
    // Only the start of the field is tested, so any expectation beginning with "decode" counts.
    bool shouldDecode = e.expect.rfind("decode", 0) == 0;
    if (result.pixels.empty()) {
      refused++;
      EXPECT_FALSE(shouldDecode) << e.path << " refused";
      // Refusals get a line as well, so the CSV has one line per entry in the order of the
      // entries.
      results.push_back(e.path + ",refused,-");
      continue;
    }
    decoded++;
    std::string hash = Sha256Hex(result.pixels.data(), result.pixels.size());
    EXPECT_TRUE(shouldDecode) << e.path << " read although it should be refused";
    if (shouldDecode) {
      EXPECT_EQ(result.width, e.width) << e.path;
      EXPECT_EQ(result.height, e.height) << e.path;
      EXPECT_EQ(hash, e.sha256) << e.path;
    }
    // The actual hash and size are recorded even when they are wrong, which lets the CSV
    // comparison show what the reader produced.
    results.push_back(e.path + "," + std::to_string(result.width) + "x" +
                      std::to_string(result.height) + "," + hash);
  }
  std::string difference = CompareResultsCsv(csvName, results);
  EXPECT_TRUE(difference.empty()) << difference;
  std::printf("%s: %d read, %d refused, %zu files\n", label, decoded, refused, entries.size());
}
