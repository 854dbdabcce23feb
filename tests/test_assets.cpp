// The committed assets against the asset table: sizes, PNG structure and decoding, the ball's
// shape, the Ogg Vorbis stream's pages, headers and length, the decoded music's level and
// timeline, and the scroll text's characters and width.
#include "intro/intro_assets.h"
#include "platform/gdi/gdi_internal.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "support/headless_run.h"
#include "tools/font_lookup.h"
#include "tools/loudness.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <png.h>
#include <vorbis/vorbisfile.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector and no error, so the size checks in the tests
// are what reports a missing asset. Binary mode keeps line ends as they are on disk.
Bytes ReadAsset(const std::string &name) {
  std::ifstream in(std::string(INVITRO_SOURCE_DIR) + "/assets/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Most significant byte first, the order of PNG and ICC fields: 00 00 02 80 gives 640. The casts
// come before the shifts so that a top byte of 0x80 or more does not land in the sign bit of an
// int. The caller must have checked that four bytes are there.
uint32_t Be32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// ---- Sizes and embedding ----

struct AssetCase {
  const char *file;
  size_t size;
  const unsigned char *embedded;
};

TEST(AssetFiles, SizesMatchTheAssetTableAndTheProgramCarriesThem) {
  const AssetCase cases[] = {
      {"music.ogg", kIntroMusicSize, IntroMusic},
      {"background.png", kIntroBackgroundSize, IntroBackground},
      {"ball.png", kIntroBallSize, IntroBall},
      {"scroll.txt", kIntroScrollTextLength,
       reinterpret_cast<const unsigned char *>(IntroScrollText)},
  };
  for (const AssetCase &c : cases) {
    SCOPED_TRACE(c.file);
    Bytes file = ReadAsset(c.file);
    // Fatal on a mismatch, because the memcmp below reads c.size bytes from both sides.
    ASSERT_EQ(file.size(), c.size);
    EXPECT_EQ(std::memcmp(file.data(), c.embedded, c.size), 0) << "the build embeds another file";
  }
  // The terminator lies just past the counted length, so the array holds one byte more than the
  // table's size says.
  EXPECT_EQ(IntroScrollText[kIntroScrollTextLength], '\0');
}

// ---- PNG structure ----

struct Chunk {
  std::string type;
  Bytes data;
};

// Splits a PNG into chunks; fails the test on a bad signature, length or CRC.
std::vector<Chunk> PngChunks(const Bytes &png) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<Chunk> chunks;
  // EXPECT and not ASSERT, since gtest's fatal assertions need a function returning void. After a
  // bad signature the walk still goes on from byte 8.
  EXPECT_TRUE(png.size() >= 8 && std::memcmp(png.data(), kSignature, 8) == 0);
  size_t at = 8;
  // Twelve bytes are the smallest chunk: length, type and CRC of four bytes each with no data, as
  // in IEND. Fewer left over end the loop and are reported by the comparison after it.
  while (at + 12 <= png.size()) {
    uint32_t length = Be32(&png[at]);
    // The loop condition keeps this subtraction from wrapping. Comparing the length with what
    // remains, instead of adding it to the position, also holds for lengths near the 32-bit limit,
    // and it bounds the reads that follow.
    if (length > png.size() - at - 12) {
      ADD_FAILURE() << "chunk at " << at << " runs past the end";
      break;
    }
    Chunk c{std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8),
            Bytes(png.begin() + long(at) + 8, png.begin() + long(at) + 8 + length)};
    // A PNG CRC covers the type and the data but not the length field, hence the start at at + 4
    // and the 4 + length bytes.
    uLong crc = crc32(0L, &png[at + 4], uInt(4 + length));
    EXPECT_EQ(crc, Be32(&png[at + 8 + length])) << c.type << " CRC";
    at += 12 + length;
    chunks.push_back(std::move(c));
  }
  // This fails after the early break too, because the position then still points at the chunk that
  // did not fit.
  EXPECT_EQ(at, png.size()) << "bytes after the last chunk";
  return chunks;
}

struct PngCase {
  const char *file;
  uint32_t width, height;
  std::vector<std::string> chunks;
};

TEST(AssetPictures, ChunkOrderAndHeaderFieldsAreThoseOfTheAssetTable) {
  const PngCase cases[] = {
      {"background.png", 640, 480, {"IHDR", "pHYs", "iCCP", "gAMA", "cHRM", "IDAT", "IEND"}},
      {"ball.png", 64, 64, {"IHDR", "IDAT", "IEND"}},
  };
  for (const PngCase &c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<Chunk> chunks = PngChunks(ReadAsset(c.file));
    std::vector<std::string> types;
    for (const Chunk &k : chunks)
      types.push_back(k.type);
    // Comparing whole lists catches a missing, extra, repeated or reordered chunk alike; image
    // data split over two IDAT chunks would fail as well.
    EXPECT_EQ(types, c.chunks);
    ASSERT_FALSE(chunks.empty());
    const Bytes &ihdr = chunks[0].data;
    // IHDR is always 13 bytes: two four-byte sizes and five single bytes. The fatal check keeps
    // the indexes up to 12 in range.
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(Be32(&ihdr[0]), c.width);
    EXPECT_EQ(Be32(&ihdr[4]), c.height);
    EXPECT_EQ(ihdr[8], 8);  // bit depth
    EXPECT_EQ(ihdr[9], 2);  // RGB
    EXPECT_EQ(ihdr[10], 0); // deflate
    EXPECT_EQ(ihdr[11], 0); // adaptive filtering
    EXPECT_EQ(ihdr[12], 0); // not interlaced
  }
}

// ---- PNG decoding with libpng ----

struct PngRead {
  // Borrowed, not copied: the file's bytes must outlive the read.
  const Bytes *data;
  size_t at = 0;
  std::vector<std::string> messages; // warnings and the error, if any
  std::jmp_buf jump;
};

// A libpng read callback has to deliver the full count or not return. png_error ends in OnError,
// which jumps away, so the copy is never reached with too few bytes left; the position never
// passes the size, so the subtraction cannot wrap.
void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto *r = static_cast<PngRead *>(png_get_io_ptr(png));
  if (count > r->data->size() - r->at) png_error(png, "read past the end of the file");
  std::memcpy(out, r->data->data() + r->at, count);
  r->at += count;
}

// Returning lets libpng carry on, so one decode can collect several warnings.
void OnWarning(png_structp png, png_const_charp message) {
  static_cast<PngRead *>(png_get_error_ptr(png))
      ->messages.push_back(std::string("warning: ") + message);
}

// libpng does not allow an error handler to return, so after the message is stored control goes
// back to the setjmp in DecodePng.
void OnError(png_structp png, png_const_charp message) {
  auto *r = static_cast<PngRead *>(png_get_error_ptr(png));
  r->messages.push_back(std::string("error: ") + message);
  std::longjmp(r->jump, 1);
}

struct Picture {
  uint32_t width = 0, height = 0;
  Bytes rgb;           // rows top first, 3 bytes a pixel
  Bytes iccProfile;    // as libpng hands it out
  uint32_t gamma = 0;  // gAMA, times 100,000
  double chrm[8] = {}; // white, red, green, blue x and y
  std::vector<std::string> messages;

  // Unchecked: x and y must lie inside the picture. With a width of 64, pixel (3, 2) starts at
  // byte (2 * 64 + 3) * 3 = 393.
  const unsigned char *At(uint32_t x, uint32_t y) const {
    return &rgb[(size_t(y) * width + x) * 3];
  }
};

// Reads the whole file, IEND included, through libpng with every message recorded.
Picture DecodePng(const Bytes &file) {
  Picture pic;
  PngRead r;
  r.data = &file;
  // The same PngRead serves as the error pointer here and as the read pointer in png_set_read_fn,
  // so the three callbacks share its position, messages and jump target.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning);
  png_infop info = png_create_info_struct(png);
  png_infop end = png_create_info_struct(png);
  // Declared ahead of the setjmp so that an error's jump does not skip its destructor.
  std::vector<png_bytep> rows;
  // The first pass returns 0 and decodes. An error returns here a second time with 1, which skips
  // the block and goes on to the clean-up with the message already recorded.
  if (setjmp(r.jump) == 0) {
    png_set_read_fn(png, &r, ReadBytes);
    png_read_info(png, info);
    pic.width = png_get_image_width(png, info);
    pic.height = png_get_image_height(png, info);
    // No libpng transformation is requested, so rows arrive in the file's own format. Three bytes
    // a pixel therefore relies on 8-bit RGB without alpha, which the header test checks; 640 x 480
    // takes 921,600 bytes.
    pic.rgb.resize(size_t(pic.width) * pic.height * 3);
    for (uint32_t y = 0; y < pic.height; ++y)
      rows.push_back(&pic.rgb[size_t(y) * pic.width * 3]);
    png_read_image(png, rows.data());
    // Reading on to IEND brings in the chunks behind the image data, so complaints about those are
    // recorded too.
    png_read_end(png, end);
    png_charp name;
    int compression;
    png_bytep profile;
    png_uint_32 length;
    // The profile belongs to the info struct and is copied before that is destroyed. A picture
    // without the chunk leaves the copy empty.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length))
      pic.iccProfile.assign(profile, profile + length);
    png_fixed_point gamma;
    if (png_get_gAMA_fixed(png, info, &gamma)) pic.gamma = uint32_t(gamma);
    // Without a cHRM chunk the call writes nothing and the eight values stay 0.
    png_get_cHRM(png, info, &pic.chrm[0], &pic.chrm[1], &pic.chrm[2], &pic.chrm[3], &pic.chrm[4],
                 &pic.chrm[5], &pic.chrm[6], &pic.chrm[7]);
  }
  // Reached after success and after an error alike, so the libpng structs are freed on both paths.
  png_destroy_read_struct(&png, &info, &end);
  pic.messages = r.messages;
  return pic;
}

TEST(AssetPictures, LibpngReadsBothWithoutASingleWarning) {
  for (const char *file : {"background.png", "ball.png"}) {
    SCOPED_TRACE(file);
    Picture pic = DecodePng(ReadAsset(file));
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(pic.messages.empty()) << pic.messages.front();
    EXPECT_EQ(pic.rgb.size(), size_t(pic.width) * pic.height * 3);
  }
}

// ---- The background's colour space ----

double S15(const Bytes &p, size_t at) { return int32_t(Be32(&p[at])) / 65536.0; }

// The data of an ICC tag, or empty when the profile has no such tag.
Bytes IccTag(const Bytes &profile, const char *signature) {
  // The tag count follows the 128-byte header. The caller must have made sure of at least 132
  // bytes.
  uint32_t count = Be32(&profile[128]);
  // Each table entry takes 12 bytes: signature, offset and size. The bound is tested per entry, so
  // a count larger than the table stops at the profile's end; the first entry needs 144 bytes.
  for (uint32_t i = 0; i < count && 132 + 12 * (i + 1) <= profile.size(); ++i) {
    const unsigned char *entry = &profile[132 + 12 * i];
    if (std::memcmp(entry, signature, 4) != 0) continue;
    uint32_t offset = Be32(entry + 4), size = Be32(entry + 8);
    // Two steps instead of offset + size, whose 32-bit sum could wrap round and pass.
    if (offset > profile.size() || size > profile.size() - offset) return {};
    // The result still begins with the tag's type signature and four reserved bytes, which is why
    // the callers read values from byte 8 on.
    return Bytes(profile.begin() + offset, profile.begin() + offset + size);
  }
  return {};
}

TEST(AssetPictures, BackgroundProfileAgreesWithItsGammaAndChromaticities) {
  Picture pic = DecodePng(ReadAsset("background.png"));
  const Bytes &p = pic.iccProfile;
  // Also the place where a picture without a profile fails, before the fixed header offsets are
  // read.
  ASSERT_GE(p.size(), 132u);
  EXPECT_EQ(Be32(&p[0]), p.size());
  EXPECT_EQ(std::string(p.begin() + 36, p.begin() + 40), "acsp");
  EXPECT_EQ(std::string(p.begin() + 12, p.begin() + 16), "mntr");
  EXPECT_EQ(std::string(p.begin() + 16, p.begin() + 20), "RGB ");
  EXPECT_EQ(std::string(p.begin() + 20, p.begin() + 24), "XYZ ");

  // The white point is the cHRM white.
  Bytes wtpt = IccTag(p, "wtpt");
  // Eight bytes of type header and three 4-byte fixed-point numbers.
  ASSERT_EQ(wtpt.size(), 20u);
  double wx = S15(wtpt, 8), wy = S15(wtpt, 12), wz = S15(wtpt, 16);
  // Dividing by the sum turns XYZ into the x and y chromaticities that cHRM stores, independent of
  // brightness.
  EXPECT_NEAR(wx / (wx + wy + wz), pic.chrm[0], 0.0005);
  EXPECT_NEAR(wy / (wx + wy + wz), pic.chrm[1], 0.0005);

  // The colorants, adapted to D50, add up to the D50 white; each lies near its cHRM primary
  // (the adaptation moves them by a little, a swapped or wrong primary by far more).
  double sum[3] = {0, 0, 0};
  const char *tags[3] = {"rXYZ", "gXYZ", "bXYZ"};
  for (int c = 0; c < 3; ++c) {
    Bytes t = IccTag(p, tags[c]);
    ASSERT_EQ(t.size(), 20u) << tags[c];
    double X = S15(t, 8), Y = S15(t, 12), Z = S15(t, 16);
    sum[0] += X, sum[1] += Y, sum[2] += Z;
    // White fills the first two entries, so red is at 2 and 3, green at 4 and 5, blue at 6 and 7.
    EXPECT_NEAR(X / (X + Y + Z), pic.chrm[2 + 2 * c], 0.025) << tags[c];
    EXPECT_NEAR(Y / (X + Y + Z), pic.chrm[3 + 2 * c], 0.025) << tags[c];
  }
  EXPECT_NEAR(sum[0], 0.9642, 0.002);
  EXPECT_NEAR(sum[1], 1.0, 0.002);
  EXPECT_NEAR(sum[2], 0.8249, 0.002);

  // The three curves are one gamma, the inverse of the gAMA value.
  for (const char *sig : {"rTRC", "gTRC", "bTRC"}) {
    Bytes curve = IccTag(p, sig);
    ASSERT_GE(curve.size(), 14u) << sig;
    EXPECT_EQ(std::string(curve.begin(), curve.begin() + 4), "curv");
    // A count of 1 means that a single gamma value follows in place of a sampled curve.
    EXPECT_EQ(Be32(&curve[8]), 1u);
    // The value is 8.8 fixed point: bytes 02 00 are 512 / 256 = 2.0, and the gAMA value would then
    // have to be 50,000 to within 1.
    double exponent = (curve[12] << 8 | curve[13]) / 256.0;
    EXPECT_NEAR(1e5 / exponent, double(pic.gamma), 1.0) << sig;
  }
}

TEST(AssetPictures, BackgroundStripUnderTheScrollTextIsDarkAndCalm) {
  Picture pic = DecodePng(ReadAsset("background.png"));
  // Keeps rows 440 to 479 inside the picture.
  ASSERT_EQ(pic.height, 480u);
  double sum = 0, sumSq = 0, brightest = 0;
  int count = 0;
  for (uint32_t y = 440; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      const unsigned char *px = pic.At(x, y);
      // The Rec. 709 weights, applied to the stored values. They add up to 1, so a grey pixel
      // keeps its own value and the limits below read on the 0 to 255 scale.
      double luma = 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
      sum += luma;
      sumSq += luma * luma;
      brightest = std::max(brightest, luma);
      ++count;
    }
  // The standard deviation, from the mean of the squares less the square of the mean, so one pass
  // over the 25,600 pixels is enough.
  double mean = sum / count, spread = std::sqrt(sumSq / count - mean * mean);
  // Grey 191 text needs a dark ground without detail of its own.
  EXPECT_LT(brightest, 40.0);
  EXPECT_LT(spread, 4.0);
}

// ---- The ball ----

TEST(AssetPictures, BallIsOneSolidShapeOnPureBlackWithinItsBounds) {
  Picture pic = DecodePng(ReadAsset("ball.png"));
  ASSERT_EQ(pic.width, 64u);
  ASSERT_EQ(pic.height, 64u);
  int black = 0;
  std::vector<bool> isBlack(64 * 64);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const unsigned char *px = pic.At(x, y);
      bool b = px[0] == 0 && px[1] == 0 && px[2] == 0;
      isBlack[y * 64 + x] = b;
      black += b;
      if (!b) {
        EXPECT_TRUE(x >= 3 && x <= 61 && y >= 3 && y <= 61) << "ball pixel at " << x << "," << y;
      }
    }
  // Of 4,096 pixels this leaves 1,163 for the ball. An exact count shows a change of even one
  // pixel between black and not black.
  EXPECT_EQ(black, 2933);
  // Every black pixel is surround, reachable from the border: a (0, 0, 0) pixel inside the
  // ball would be a hole once black is keyed out.
  std::vector<bool> reached(64 * 64);
  // A flood fill: the black pixels of the border are the seeds, and black neighbours are added
  // until none is left.
  std::vector<int> todo;
  for (int i = 0; i < 64; ++i)
    for (int k : {i, 63 * 64 + i, i * 64, i * 64 + 63})
      if (isBlack[size_t(k)] && !reached[size_t(k)]) reached[size_t(k)] = true, todo.push_back(k);
  while (!todo.empty()) {
    int k = todo.back();
    todo.pop_back();
    int x = k % 64, y = k / 64;
    // Only the four side neighbours count, so a black pixel that meets the surround at a corner
    // alone is taken as enclosed.
    const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
    for (int j = 0; j < 4; ++j) {
      // Tested before the index is formed: x = -1 would otherwise name the last pixel of the row
      // above.
      if (nx[j] < 0 || ny[j] < 0 || nx[j] > 63 || ny[j] > 63) continue;
      size_t n = size_t(ny[j] * 64 + nx[j]);
      // Marking a pixel as it is queued, not as it is taken out, lets it in at most once, so the
      // loop ends.
      if (isBlack[n] && !reached[n]) reached[n] = true, todo.push_back(int(n));
    }
  }
  int enclosed = 0;
  for (size_t i = 0; i < isBlack.size(); ++i)
    enclosed += isBlack[i] && !reached[i];
  EXPECT_EQ(enclosed, 0);
}

// ---- The music ----

struct MemoryFile {
  const Bytes *data;
  size_t at = 0;
};

// Follows fread: it returns whole items, fewer near the end and 0 at the end, which libvorbisfile
// takes as the end of the file. MemSeek keeps the position within the data, so the subtraction
// cannot wrap.
size_t MemRead(void *out, size_t size, size_t count, void *source) {
  auto *m = static_cast<MemoryFile *>(source);
  size_t bytes = std::min(size * count, m->data->size() - m->at);
  std::memcpy(out, m->data->data() + m->at, bytes);
  m->at += bytes;
  return size ? bytes / size : 0;
}

// Follows fseek: 0 for success, -1 with the position unchanged for a target outside the data. The
// end itself is allowed, because libvorbisfile seeks there and asks MemTell for the length.
int MemSeek(void *source, ogg_int64_t offset, int whence) {
  auto *m = static_cast<MemoryFile *>(source);
  ogg_int64_t base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? ogg_int64_t(m->at)
                                          : ogg_int64_t(m->data->size());
  ogg_int64_t to = base + offset;
  if (to < 0 || to > ogg_int64_t(m->data->size())) return -1;
  m->at = size_t(to);
  return 0;
}

long MemTell(void *source) { return long(static_cast<MemoryFile *>(source)->at); }

TEST(AssetMusic, OneLogicalStreamIn223Pages) {
  Bytes file = ReadAsset("music.ogg");
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  // The whole file goes in at once, and ogg_sync_wrote must then say how much of the buffer is
  // filled. The buffer is libogg's and goes with ogg_sync_clear.
  char *buffer = ogg_sync_buffer(&sync, long(file.size()));
  std::memcpy(buffer, file.data(), file.size());
  ogg_sync_wrote(&sync, long(file.size()));
  ogg_page page;
  int pages = 0, holes = 0, result;
  long bytes = 0;
  std::vector<int> serials;
  bool firstIsBos = false, lastIsEos = false, bosElsewhere = false, eosElsewhere = false;
  // Zero means that libogg needs more data. As everything has been handed over already, it marks
  // the end here.
  while ((result = ogg_sync_pageout(&sync, &page)) != 0) {
    if (result < 0) {
      ++holes; // bytes skipped: a bad capture pattern or CRC
      continue;
    }
    // A cut-off last page yields neither a page nor a hole, so this sum falling short of the file
    // size is what shows it.
    bytes += page.header_len + page.body_len;
    if (pages == 0)
      firstIsBos = ogg_page_bos(&page);
    else
      bosElsewhere |= ogg_page_bos(&page) != 0;
    // Looks at the previous page's flag before it is overwritten: any page after one marked as the
    // end sets this.
    if (lastIsEos) eosElsewhere = true;
    lastIsEos = ogg_page_eos(&page) != 0;
    int serial = ogg_page_serialno(&page);
    if (std::find(serials.begin(), serials.end(), serial) == serials.end())
      serials.push_back(serial);
    ++pages;
  }
  ogg_sync_clear(&sync);
  EXPECT_EQ(pages, 223);
  EXPECT_EQ(holes, 0);
  EXPECT_EQ(bytes, long(file.size()));
  EXPECT_EQ(serials.size(), 1u);
  EXPECT_TRUE(firstIsBos);
  EXPECT_TRUE(lastIsEos);
  EXPECT_FALSE(bosElsewhere);
  EXPECT_FALSE(eosElsewhere);
}

struct DecodedMusic {
  bool opened = false;
  int streams = 0;
  vorbis_info info{};
  ogg_int64_t total = 0;
  std::vector<float> left, right;
};

const DecodedMusic &DecodeMusic() {
  static DecodedMusic cached; // decoded once for the tests that need the samples
  // A failed open leaves this false, so the next call tries again and the caller gets an empty
  // result to test.
  if (cached.opened) return cached;
  static Bytes file = ReadAsset("music.ogg");
  MemoryFile source{&file};
  OggVorbis_File vf;
  // No close callback, since the bytes stay with the static vector.
  ov_callbacks callbacks = {MemRead, MemSeek, nullptr, MemTell};
  if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) != 0) return cached;
  cached.opened = true;
  cached.streams = int(ov_streams(&vf));
  // Copied because the original belongs to vf and goes with ov_clear. Only the plain number fields
  // may be used afterwards, not the pointer inside.
  cached.info = *ov_info(&vf, -1);
  cached.total = ov_pcm_total(&vf, -1);
  int section = 0;
  float **pcm;
  long got;
  // Zero is the end and a negative value an error. Both stop the loop, so a decoding error shows
  // as too few samples in the length checks.
  while ((got = ov_read_float(&vf, &pcm, 4096, &section)) > 0) {
    // The sample buffers are libvorbisfile's and hold only until the next read. Got counts frames,
    // the same number for each of the two channels.
    cached.left.insert(cached.left.end(), pcm[0], pcm[0] + got);
    cached.right.insert(cached.right.end(), pcm[1], pcm[1] + got);
  }
  ov_clear(&vf);
  return cached;
}

TEST(AssetMusic, HeadersAndLengthAreThoseOfTheAssetTable) {
  const DecodedMusic &m = DecodeMusic();
  ASSERT_TRUE(m.opened);
  EXPECT_EQ(m.streams, 1);
  EXPECT_EQ(m.info.version, 0);
  EXPECT_EQ(m.info.channels, 2);
  EXPECT_EQ(m.info.rate, 44100);
  EXPECT_EQ(m.info.bitrate_nominal, 56000);
  EXPECT_EQ(m.info.bitrate_upper, 64000);
  EXPECT_LE(m.info.bitrate_lower, 0) << "the lower bit rate is not set";
  EXPECT_EQ(m.total, 6049329);
  // The total above comes from the stream's page positions, this from samples really decoded. Both
  // are about 137.17 s at 44,100 Hz.
  EXPECT_EQ(m.left.size(), 6049329u);
}

// RMS level in dBFS of both channels over [from, to) seconds.
double Level(const DecodedMusic &m, double from, double to) {
  // Seconds become frame indexes, 8.5 s being frame 374,850. Only the end is clamped to the
  // music's length, so the start must lie before it and before the end asked for.
  size_t a = size_t(from * 44100), b = std::min(m.left.size(), size_t(to * 44100));
  double sum = 0;
  for (size_t i = a; i < b; ++i)
    sum += m.left[i] * m.left[i] + m.right[i] * m.right[i];
  // The factor 2 averages over both channels. The floor of 1e-20 gives -200 dB for pure silence
  // instead of the logarithm of zero.
  return 10.0 * std::log10(std::max(sum / (2.0 * double(b - a)), 1e-20));
}

TEST(AssetMusic, DecodedLoudnessPeaksAndSilenceAreWithinBounds) {
  const DecodedMusic &m = DecodeMusic();
  ASSERT_EQ(m.left.size(), 6049329u);
  float peak = 0;
  size_t run = 0, longestRun = 0;
  const size_t end = 135 * 44100;
  for (size_t i = 0; i < m.left.size(); ++i) {
    peak = std::max({peak, std::fabs(m.left[i]), std::fabs(m.right[i])});
    // Silence as the 16-bit output sees it: both channels round to zero.
    bool silent = std::fabs(m.left[i]) < 0.5f / 32768 && std::fabs(m.right[i]) < 0.5f / 32768;
    run = silent ? run + 1 : 0;
    // The peak is taken over the whole stream, silence only up to 135 s, so the quiet tail after
    // the cut does not count.
    if (i < end) longestRun = std::max(longestRun, run);
  }
  EXPECT_LT(20.0 * std::log10(peak), -1.0) << "sample peak";
  EXPECT_LT(TruePeakDbfs(m.left, m.right), -1.0);
  double lufs = IntegratedLoudness(m.left, m.right, 44100);
  EXPECT_GE(lufs, -16.0);
  EXPECT_LE(lufs, -11.0);
  EXPECT_LE(longestRun, size_t(44100 / 2)) << "frames of digital silence before 135 s";
}

TEST(AssetMusic, FollowsTheIntroTimeline) {
  const DecodedMusic &m = DecodeMusic();
  // With the full length present, every range below lies inside the samples.
  ASSERT_EQ(m.left.size(), 6049329u);
  // The beat drops with the picture at 8.5 s, the full arrangement comes with the balls.
  EXPECT_GT(Level(m, 8.5, 12.5), Level(m, 0.0, 8.0) + 3.0);
  EXPECT_GT(Level(m, 25.0, 41.5), Level(m, 8.5, 25.0));
  // A breakdown, then the return.
  EXPECT_LT(Level(m, 76.0, 89.0), Level(m, 60.0, 73.0) - 2.0);
  EXPECT_GT(Level(m, 92.0, 105.0), Level(m, 76.0, 89.0) + 2.0);
  // The ending has died away before the intro cuts the music at 135 s.
  EXPECT_LT(Level(m, 134.5, 135.0), Level(m, 25.0, 124.0) - 50.0);
}

// ---- The scroll text ----

TEST(AssetScrollText, OneLineOfPrintableAscii) {
  Bytes text = ReadAsset("scroll.txt");
  ASSERT_EQ(text.size(), kIntroScrollTextLength);
  for (size_t i = 0; i < text.size(); ++i)
    EXPECT_TRUE(text[i] >= 32 && text[i] <= 126) << "code " << int(text[i]) << " at " << i;
}

TEST(AssetScrollText, FitsTheTimelineInTheIntroFont) {
  std::string path = FindFontFile("URW Gothic:bold");
  // fontconfig answers with its nearest match when a font is missing, and another font's widths
  // would say nothing about the limit, so the test is skipped.
  if (path.find("URWGothic-Demi") == std::string::npos)
    GTEST_SKIP() << "URW Gothic Demi is not installed (fonts-urw-base35); fontconfig gave '" << path
                 << "'";
  FT_Library ft;
  FT_Face face;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  ASSERT_EQ(FT_New_Face(ft, path.c_str(), 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, 32);
  long width = 0;
  for (unsigned char ch : ReadAsset("scroll.txt")) {
    ASSERT_EQ(FT_Load_Char(face, ch, FT_LOAD_DEFAULT), 0);
    // Advances are in 64ths of a pixel. Adding 32 before the shift rounds to the nearest pixel,
    // 1,120 (17.5) becoming 18, and each character is rounded before it is added.
    width += (face->glyph->advance.x + 32) >> 6;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
  // At 135 s the left edge is at x = -20,443: the last words must have come into view.
  EXPECT_LE(width, 20700);
}

class AssetScrollTextOnScreen : public HeadlessTest {
protected:
  // Runs after a skip or a fatal failure as well, so fonts and GDI state do not reach the next
  // test. The base class comes last.
  void TearDown() override {
    ReleaseAllFonts();
    ResetTextState();
    GdiResetState();
    HeadlessTest::TearDown();
  }
};

// The same width through the intro's own font request, as the drawing session measures it.
TEST_F(AssetScrollTextOnScreen, FitsTheTimelineAsTheIntroDrawsIt) {
  if (FindFontFile("URW Gothic:bold").find("URWGothic-Demi") == std::string::npos)
    GTEST_SKIP() << "URW Gothic Demi is not installed (fonts-urw-base35)";
  InitFontTable();
  auto font =
      reinterpret_cast<HFONT>(LoadFontFace(1, kIntroFontFace, 24, StyleBold | StyleProofQuality));
  ASSERT_NE(font, nullptr);
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  // Text is measured in the font selected into the device context, so this has to come before the
  // measurement.
  SelectObject(dc, font);
  SIZE size{};
  EXPECT_TRUE(GetTextExtentPoint32A(dc, IntroScrollText, int(kIntroScrollTextLength), &size));
  // The context goes first; the font it held is released later, in TearDown.
  DeleteDC(dc);
  // With the left edge at -20,443, a text of 20,700 pixels ends at x = 257, inside the 640-pixel
  // screen.
  EXPECT_LE(size.cx, 20700);
  EXPECT_GT(size.cx, 0);
}

} // namespace
