// The decoder registry and the PNG decoder.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

#include "runtime/image/image.h"
#include "runtime/image/png_decoder.h"
#include "runtime/runtime_state.h"
#include "support/picture_files.h"

namespace {

// Tests the image registry with two fake decoders, then the PNG decoder through the same registry.
// The fakes count their calls in the global gFakes, which shows which decoder was asked, closed or
// reset, and the fixture clears both the registry and those counts before a test starts. The PNG
// tests add the real decoder to that fixture, encode small pictures in memory and compare the
// decoded bytes in blue, green, red order. A source only points into the Bytes it is made from, so
// those must outlive its use.
ImageSource Source(const Bytes &file) { return {file.data(), file.size()}; }

// A decoder that accepts what its test says and counts how often it was asked, closed and
// reset.
struct FakeDecoder {
  // Stands first so that SetUp can fill it alone by braces and leave the members after it zero.
  ImageDecoder entry;
  int asked;
  bool accepts;
  int closed;
  int reset;
};
FakeDecoder gFakes[2];
// The entries are plain function pointers without a context argument, so N gives each fake its own
// function and counter. The answer is read from accepts at the call, which lets a test change it
// after registration.
template <int N> int32_t FakeOpen(const ImageSource *) {
  gFakes[N].asked++;
  return gFakes[N].accepts;
}
template <int N> void FakeClose() { gFakes[N].closed++; }
template <int N> void FakeReset() { gFakes[N].reset++; }
// Widths 10 and 11 differ so that ImageWidth tells which fake has the image open.
template <int N> uint32_t FakeWidth() { return 10 + N; }
uint32_t FakeHeight() { return 1; }
int32_t FakeDecode(uint8_t *, int32_t, int32_t) { return 1; }

class ImageRegistry : public ::testing::Test {
protected:
  void SetUp() override {
    // The reset goes before the fakes are refilled, so any reset it counts on them is wiped by the
    // assignments.
    ResetImageState();
    InitImageDecoders();
    // Only entry is given. The counters and accepts become zero, so a fake refuses images until
    // its test says otherwise.
    gFakes[0] = {{FakeOpen<0>, FakeDecode, FakeWidth<0>, FakeHeight, FakeClose<0>, FakeReset<0>}};
    gFakes[1] = {{FakeOpen<1>, FakeDecode, FakeWidth<1>, FakeHeight, FakeClose<1>, FakeReset<1>}};
  }
  // Leaves the registry empty, so that no registration reaches a later test in the same program.
  void TearDown() override { ResetImageState(); }
};

TEST_F(ImageRegistry, EmptyRegistryAcceptsNothing) {
  Bytes png = EncodePng({.samples = {1, 2, 3}});
  EXPECT_EQ(OpenImage(Source(png)), 0);
  // With nothing open the decode must refuse before it uses the buffer, which is null here.
  EXPECT_EQ(DecodeImage(nullptr, 0, 0), 0);
}

TEST_F(ImageRegistry, DecodersAreAskedInRegistrationOrderAndTheFirstAcceptingOneWins) {
  Bytes file{1, 2, 3};
  RegisterImageDecoder(&gFakes[0].entry);
  RegisterImageDecoder(&gFakes[1].entry);
  gFakes[1].accepts = true;
  EXPECT_EQ(OpenImage(Source(file)), 1);
  EXPECT_EQ(ImageWidth(), 11u) << "the refusing first decoder passes the image on";
  gFakes[0].accepts = true;
  EXPECT_EQ(OpenImage(Source(file)), 1);
  EXPECT_EQ(ImageWidth(), 10u) << "both accept: the one registered first is chosen";
  // The one question comes from the first open. In the second, the first decoder accepted and the
  // search stopped there.
  EXPECT_EQ(gFakes[1].asked, 1);
}

// An image opened and not decoded is closed by CloseImage or by the next open, once; a
// reset resets every registered decoder.
TEST_F(ImageRegistry, AnOpenedImageIsClosedOnceAndAResetReachesEveryDecoder) {
  Bytes file{1};
  RegisterImageDecoder(&gFakes[0].entry);
  RegisterImageDecoder(&gFakes[1].entry);
  gFakes[1].accepts = true;
  ASSERT_EQ(OpenImage(Source(file)), 1);
  CloseImage();
  CloseImage();
  EXPECT_EQ(gFakes[1].closed, 1) << "a second close finds nothing open";
  EXPECT_EQ(ImageWidth(), 0u) << "nothing is open";
  OpenImage(Source(file));
  OpenImage(Source(file));
  // One close is left from above, the first of these two opens has nothing to close, and the
  // second adds one, which makes 2.
  EXPECT_EQ(gFakes[1].closed, 2) << "the second open closes the first image";
  EXPECT_EQ(gFakes[0].closed, 0) << "only the decoder that opened the image closes it";
  gFakes[1].entry.closeImage = nullptr; // a decoder without state
  // The image of the last open is still open, so this close meets the null entry and must get by
  // without calling it.
  CloseImage();
  ResetImageState();
  EXPECT_EQ(gFakes[0].reset, 1);
  EXPECT_EQ(gFakes[1].reset, 1);
  EXPECT_EQ(OpenImage(Source(file)), 0) << "the registry is empty after a reset";
}

TEST_F(ImageRegistry, RegistrationBeyondTheHundredthIsRefused) {
  RegisterPngDecoder();
  RegisterPngDecoder(); // registers once: 99 slots remain
  // The PNG decoder holds one slot, so this many more registrations fill the registry. The same
  // fake goes in again and again: RegisterImageDecoder accepts duplicates, while
  // RegisterPngDecoder does not add a second entry.
  for (int i = 0; i < kMaxImageDecoders - 1; i++)
    EXPECT_EQ(RegisterImageDecoder(&gFakes[1].entry), 1) << i;
  EXPECT_EQ(RegisterImageDecoder(&gFakes[0].entry), 0);
  gFakes[0].accepts = gFakes[1].accepts = true;
  Bytes file{9};
  EXPECT_EQ(OpenImage(Source(file)), 1);
  EXPECT_EQ(gFakes[0].asked, 0) << "the refused decoder was never stored";
}

// ---- PNG decoder --------------------------------------------------------------------------

class PngDecoding : public ImageRegistry {
protected:
  void SetUp() override {
    // The base set-up must run first, as it empties the registry.
    ImageRegistry::SetUp();
    RegisterPngDecoder();
  }
  // Decodes through the registry at pitch 3 × width + 1, checking the padding stays as it
  // was; empty when the image was refused.
  Bytes Decode(const Bytes &file) { return Decode(Source(file)); }
  // An empty result means a refusal, either by the open or by the decode. At width 2 the pitch is
  // 7: bytes 0 to 5 of a row are pixels and byte 6 is padding that must still hold 0xA5.
  Bytes Decode(ImageSource source) {
    if (!OpenImage(source)) return {};
    uint32_t w = ImageWidth(), h = ImageHeight();
    int pitch = static_cast<int>(3 * w + 1);
    Bytes buffer(static_cast<size_t>(pitch) * h, 0xA5);
    if (!DecodeImage(buffer.data(), pitch, 0)) return {};
    Bytes pixels;
    for (uint32_t y = 0; y < h; y++) {
      EXPECT_EQ(buffer[y * pitch + 3 * w], 0xA5) << "padding of row " << y << " written";
      // Leaves the padding out, so the expected lists hold pixels only.
      pixels.insert(pixels.end(), buffer.begin() + y * pitch, buffer.begin() + y * pitch + 3 * w);
    }
    return pixels;
  }
};

TEST_F(PngDecoding, RgbComesOutBlueGreenRedTopRowFirst) {
  PngSpec spec{.width = 2, .height = 2, .samples = {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3}};
  Bytes png = EncodePng(spec);
  ASSERT_EQ(OpenImage(Source(png)), 1);
  EXPECT_EQ(ImageWidth(), 2u);
  EXPECT_EQ(ImageHeight(), 2u);
  EXPECT_EQ(Decode(png), (Bytes{30, 20, 10, 60, 50, 40, 90, 80, 70, 3, 2, 1}));
}

// Fields that a case leaves out of its spec take PngSpec's defaults, which is why the one-pixel
// cases give no size.
struct PngCase {
  const char *name;
  PngSpec spec;
  Bytes expected; // blue, green, red per pixel
};

// Low depths are scaled to the full range: a 2-bit grey of 1 becomes 1 × 85 = 85, and the 4-bit
// 0x3F holds 3 and 15, giving 3 × 17 = 51 and 255. The leftmost pixel sits in the high bits, so
// the 4-bit palette byte 0x10 picks entry 1, the colour 4, 5, 6, which comes out as 6, 5, 4.
TEST_F(PngDecoding, EveryColourTypeComesOutAsThreeBytesPerPixel) {
  const PngCase cases[] = {
      {"grey 1-bit",
       {.width = 3, .colorType = 0, .bitDepth = 1, .samples = {0b10100000}},
       {255, 255, 255, 0, 0, 0, 255, 255, 255}},
      {"grey 2-bit",
       {.width = 2, .colorType = 0, .bitDepth = 2, .samples = {0b01110000}},
       {85, 85, 85, 255, 255, 255}},
      {"grey 4-bit with tRNS",
       {.width = 2, .colorType = 0, .bitDepth = 4, .samples = {0x3F}, .transparency = {0, 3}},
       {51, 51, 51, 255, 255, 255}},
      {"grey 16-bit", {.colorType = 0, .bitDepth = 16, .samples = {0xAB, 0xCD}}, {171, 171, 171}},
      {"RGB 16-bit gives the high bytes",
       {.bitDepth = 16, .samples = {1, 2, 3, 4, 5, 6}},
       {5, 3, 1}},
      {"palette with tRNS keeps the palette colour",
       {.width = 2,
        .colorType = 3,
        .bitDepth = 8,
        .samples = {1, 0},
        .palette = {1, 2, 3, 200, 100, 50},
        .transparency = {0, 0}},
       {50, 100, 200, 3, 2, 1}},
      {"palette 4-bit",
       {.colorType = 3, .bitDepth = 4, .samples = {0x10}, .palette = {1, 2, 3, 4, 5, 6}},
       {6, 5, 4}},
      {"grey with alpha drops the alpha", {.colorType = 4, .samples = {77, 0}}, {77, 77, 77}},
      {"RGBA drops the alpha, not blending it",
       {.colorType = 6, .samples = {9, 8, 7, 0}},
       {7, 8, 9}},
  };
  for (const PngCase &c : cases) {
    Bytes png = EncodePng(c.spec);
    // Without this a failed encoding would look like a fault of the decoder.
    ASSERT_FALSE(png.empty()) << c.name;
    EXPECT_EQ(Decode(png), c.expected) << c.name;
  }
}

TEST_F(PngDecoding, InterlacedPictureDecodesToTheSamePixelsAsTheProgressiveOne) {
  // Neither side is a multiple of 8, so the interlace passes also meet incomplete 8 × 8 blocks at
  // the edges.
  PngSpec spec{.width = 13, .height = 11};
  for (int i = 0; i < 13 * 11 * 3; i++)
    spec.samples.push_back(static_cast<uint8_t>(i * 7));
  Bytes progressive = Decode(EncodePng(spec));
  spec.interlaced = true;
  EXPECT_EQ(Decode(EncodePng(spec)), progressive);
  // Two refusals would both give empty results and compare equal, so the pixels must also be shown
  // to exist.
  EXPECT_FALSE(progressive.empty());
}

TEST_F(PngDecoding, ForeignSignatureIsRefusedWithoutLibpngState) {
  Bytes png = EncodePng({.samples = {1, 2, 3}});
  png[0] = 'B';
  EXPECT_EQ(PngOpenImage(nullptr), 0);
  ImageSource source = Source(png);
  // Calls the decoder directly, not through the registry, to see its own answer and the state it
  // leaves.
  EXPECT_EQ(PngOpenImage(&source), 0);
  EXPECT_FALSE(PngImageOpen());
}

TEST_F(PngDecoding, EveryTruncatedFileIsRefused) {
  PngSpec spec{.width = 7, .height = 5};
  for (int i = 0; i < 7 * 5 * 3; i++)
    spec.samples.push_back(static_cast<uint8_t>(i * 31));
  Bytes png = EncodePng(spec);
  // The chunks after the image data (IEND) are never read, so only cuts inside the image
  // data and before it must fail.
  size_t iend = png.size() - 12;
  // IEND takes 12 bytes: 4 of length, 4 of type, no data and 4 of checksum. The cuts run from an
  // empty file to one that lacks just the byte before IEND.
  for (size_t size = 0; size < iend; size++) {
    Bytes cut(png.begin(), png.begin() + size); // exactly size bytes: a read past is visible
    EXPECT_TRUE(Decode(cut).empty()) << "cut at " << size;
    EXPECT_FALSE(PngImageOpen()) << "libpng state left after the cut at " << size;
  }
  // The uncut file must decode, or the refusals above would prove nothing.
  EXPECT_FALSE(Decode(png).empty());
}

TEST_F(PngDecoding, ChunksAfterTheImageDataAreNotReadEvenWithoutALength) {
  // Before IEND, a text chunk whose length claims almost 2 GB where the file holds 3 bytes:
  // nothing reads it, so the picture decodes alike whether the source has the file's length
  // or, as a memory image has, none.
  Bytes png = EncodePng({.width = 2, .samples = {1, 2, 3, 4, 5, 6}});
  // In order: the length 0x7FFFFFF0, the type tEXt, the three data bytes and four arbitrary
  // checksum bytes.
  const uint8_t damaged[] = {0x7F, 0xFF, 0xFF, 0xF0, 't', 'E', 'X', 't', 'a', 0, 'b', 1, 2, 3, 4};
  png.insert(png.end() - 12, std::begin(damaged), std::end(damaged));
  for (size_t size : {png.size(), SIZE_MAX})
    EXPECT_EQ(Decode(ImageSource{png.data(), size}), (Bytes{3, 2, 1, 6, 5, 4})) << size;
}

TEST_F(PngDecoding, OpeningAgainBeforeDecodingStartsAfresh) {
  Bytes png = EncodePng({.width = 2, .samples = {1, 2, 3, 4, 5, 6}});
  ASSERT_EQ(OpenImage(Source(png)), 1);
  // Decode opens the file a second time while the first open is still pending, so the decoder must
  // drop the earlier state and not go on from it.
  EXPECT_EQ(Decode(png), (Bytes{3, 2, 1, 6, 5, 4}));
  EXPECT_FALSE(PngImageOpen());
}

// ---- Corpora --------------------------------------------------------------------------

TEST_F(PngDecoding, CorpusGoodFilesGiveTheListedPixelsAndDamagedOnesAreRefused) {
  REQUIRE_CORPUS();
  std::vector<CorpusEntry> entries = ReadCorpusManifest("png/", ".png");
  for (const CorpusEntry &e : ReadCorpusManifest("bmp/bmpsuite/html/", ".png"))
    entries.push_back(e);
  // Guards against a manifest that is missing or cut short, with which the check would pass on few
  // files or none.
  ASSERT_GT(entries.size(), 250u);
  CheckPictureCorpus(
      entries,
      [this](const Bytes &file) {
        // Decode must run first: it opens this file, and the size read below belongs to the image
        // opened last.
        CorpusResult result{Decode(file)};
        result.width = static_cast<int>(ImageWidth());
        result.height = static_cast<int>(ImageHeight());
        return result;
      },
      "png_corpus.csv", "PNG corpus");
}

} // namespace
