// Sprites: BMP reading and conversion, loading, blitting with clipping and colour keys,
// backup and restore across a lost screen; and the platform's fast blit under them.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ddraw/ddraw.h"
#include "runtime/sprites/sprite_internal.h"
#include "runtime/sprites/sprites.h"
#include "support/headless_run.h"
#include "support/picture_files.h"

namespace {

ImageSource Source(const Bytes &file) { return {file.data(), file.size()}; }

// ---- The platform's fast blit on surfaces made by hand ------------------------------------

struct TestSurface {
  Bytes memory;
  IDirectDrawSurface7 surface{};
};

// A surface whose pixel i holds the value first + i (truncated to the pixel size); its
// pitch has 8 spare bytes so that writes past a row's end would show.
void MakeSurface(TestSurface &t, int width, int height, int bytes, uint32_t first) {
  t.surface = IDirectDrawSurface7{};
  t.surface.width = width;
  t.surface.height = height;
  t.surface.pitch = width * bytes + 8;
  t.surface.format.dwSize = kDDPixelFormatSize;
  t.surface.format.dwRGBBitCount = static_cast<DWORD>(8 * bytes);
  t.memory.assign(static_cast<size_t>(t.surface.pitch) * height, 0xEE);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint32_t v = first + y * width + x;
      std::memcpy(t.memory.data() + y * t.surface.pitch + x * bytes, &v, bytes);
    }
  t.surface.pixels = t.memory.data();
  t.surface.refs = 1;
}

uint32_t PixelAt(const TestSurface &t, int x, int y) {
  int bytes = static_cast<int>(t.surface.format.dwRGBBitCount / 8);
  uint32_t v = 0;
  std::memcpy(&v, t.memory.data() + y * t.surface.pitch + x * bytes, bytes);
  return v;
}

TEST(FastBlit, OpaqueCopyWritesExactlyTheRectangleAtThePosition) {
  for (int bytes : {1, 2, 3, 4}) {
    TestSurface dest, src;
    MakeSurface(dest, 50, 20, bytes, 0);
    MakeSurface(src, 40, 10, bytes, 1000);
    Bytes before = dest.memory;
    RECT r{3, 2, 40, 9};
    ASSERT_EQ(dest.surface.BltFast(13, 11, &src.surface, &r, DDBLTFAST_WAIT), DD_OK) << bytes;
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 50; x++) {
        bool inside = x >= 13 && x < 50 && y >= 11 && y < 18;
        uint32_t expected = inside ? PixelAt(src, x - 13 + 3, y - 11 + 2) : PixelAt(dest, x, y);
        if (!inside) {
          uint32_t old = 0;
          std::memcpy(&old, before.data() + y * dest.surface.pitch + x * bytes, bytes);
          expected = old;
        }
        ASSERT_EQ(PixelAt(dest, x, y), expected) << bytes << " bytes at " << x << "," << y;
      }
    for (int y = 0; y < 20; y++) // the spare bytes after every row
      for (int i = 50 * bytes; i < dest.surface.pitch; i++)
        ASSERT_EQ(dest.memory[y * dest.surface.pitch + i], 0xEE);
  }
}

TEST(FastBlit, KeyedCopyLeavesKeyPixelsOfTheDestinationUntouched) {
  // Widths that exercise whole vectors, a half vector and the scalar tail at every size.
  for (int bytes : {1, 2, 3, 4}) {
    for (int width : {1, 7, 37, 64}) {
      TestSurface dest, src;
      MakeSurface(dest, width, 3, bytes, 7);
      MakeSurface(src, width, 3, bytes, 0);
      for (int y = 0; y < 3; y++) // every third source pixel is the key 0
        for (int x = 0; x < width; x++)
          if ((x + y) % 3 == 0)
            std::memset(src.memory.data() + y * src.surface.pitch + x * bytes, 0, bytes);
      src.surface.hasSourceKey = true;
      src.surface.sourceKey = {0, 0};
      TestSurface original = dest;
      ASSERT_EQ(
          dest.surface.BltFast(0, 0, &src.surface, nullptr, DDBLTFAST_WAIT | DDBLTFAST_SRCCOLORKEY),
          DD_OK);
      for (int y = 0; y < 3; y++)
        for (int x = 0; x < width; x++) {
          uint32_t expected = (x + y) % 3 == 0 ? PixelAt(original, x, y) : PixelAt(src, x, y);
          ASSERT_EQ(PixelAt(dest, x, y), expected)
              << bytes << " bytes, width " << width << " at " << x << "," << y;
        }
    }
  }
}

TEST(FastBlit, KeyRangeLeavesOutEveryValueBetweenLowAndHigh) {
  TestSurface dest, src;
  MakeSurface(dest, 16, 1, 4, 500);
  MakeSurface(src, 16, 1, 4, 0);
  src.surface.hasSourceKey = true;
  src.surface.sourceKey = {3, 9};
  ASSERT_EQ(dest.surface.BltFast(0, 0, &src.surface, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
  for (int x = 0; x < 16; x++)
    EXPECT_EQ(PixelAt(dest, x, 0), x >= 3 && x <= 9 ? 500u + x : uint32_t(x)) << x;
}

TEST(FastBlit, CopyWithinOneSurfaceReadsEveryPixelBeforeOverwritingIt) {
  for (DWORD flags : {DDBLTFAST_WAIT, DDBLTFAST_SRCCOLORKEY}) {
    TestSurface t, copy;
    MakeSurface(t, 20, 20, 4, 1);
    t.surface.hasSourceKey = true; // no pixel holds the key 0
    copy = t;
    RECT r{0, 0, 15, 15};
    ASSERT_EQ(t.surface.BltFast(3, 2, &t.surface, &r, flags), DD_OK);
    for (int y = 0; y < 15; y++)
      for (int x = 0; x < 15; x++)
        ASSERT_EQ(PixelAt(t, x + 3, y + 2), PixelAt(copy, x, y))
            << flags << " at " << x << "," << y;
  }
}

TEST(FastBlit, RefusedBlitsReportWhyAndLeaveTheDestinationAsItWas) {
  struct Case {
    const char *name;
    HRESULT expected;
    void (*spoil)(IDirectDrawSurface7 &dest, IDirectDrawSurface7 &src, DWORD &x, RECT &r,
                  DWORD &flags);
  };
  const Case cases[] = {
      {"destination lost", DDERR_SURFACELOST,
       [](IDirectDrawSurface7 &d, IDirectDrawSurface7 &, DWORD &, RECT &, DWORD &) {
         d.lost = true;
       }},
      {"source lost", DDERR_SURFACELOST,
       [](IDirectDrawSurface7 &, IDirectDrawSurface7 &s, DWORD &, RECT &, DWORD &) {
         s.lost = true;
       }},
      {"destination locked", DDERR_SURFACEBUSY,
       [](IDirectDrawSurface7 &d, IDirectDrawSurface7 &, DWORD &, RECT &, DWORD &) {
         d.locks = 1;
       }},
      {"source right edge past its width", DDERR_INVALIDRECT,
       [](IDirectDrawSurface7 &, IDirectDrawSurface7 &, DWORD &, RECT &r, DWORD &) {
         r.right = 11;
       }},
      {"negative source left", DDERR_INVALIDRECT,
       [](IDirectDrawSurface7 &, IDirectDrawSurface7 &, DWORD &, RECT &r, DWORD &) {
         r.left = -1;
       }},
      {"empty source rectangle", DDERR_INVALIDRECT,
       [](IDirectDrawSurface7 &, IDirectDrawSurface7 &, DWORD &, RECT &r, DWORD &) {
         r.right = r.left;
       }},
      {"rectangle overhangs the destination", DDERR_INVALIDRECT,
       [](IDirectDrawSurface7 &, IDirectDrawSurface7 &, DWORD &x, RECT &, DWORD &) { x = 11; }},
      {"position far outside (a negative x)", DDERR_INVALIDRECT,
       [](IDirectDrawSurface7 &, IDirectDrawSurface7 &, DWORD &x, RECT &, DWORD &) {
         x = DWORD(-4);
       }},
      {"pixel sizes differ", DDERR_INVALIDPIXELFORMAT,
       [](IDirectDrawSurface7 &, IDirectDrawSurface7 &s, DWORD &, RECT &, DWORD &) {
         s.format.dwRGBBitCount = 16;
       }},
      {"keyed without a source key", DDERR_NOCOLORKEY,
       [](IDirectDrawSurface7 &, IDirectDrawSurface7 &s, DWORD &, RECT &, DWORD &f) {
         s.hasSourceKey = false;
         f |= DDBLTFAST_SRCCOLORKEY;
       }},
      {"destination colour key", DDERR_INVALIDPARAMS,
       [](IDirectDrawSurface7 &, IDirectDrawSurface7 &, DWORD &, RECT &, DWORD &f) {
         f |= DDBLTFAST_DESTCOLORKEY;
       }},
  };
  for (const Case &c : cases) {
    TestSurface dest, src;
    MakeSurface(dest, 20, 20, 4, 5);
    MakeSurface(src, 10, 10, 4, 100);
    DWORD x = 10, flags = DDBLTFAST_WAIT;
    RECT r{0, 0, 10, 10};
    c.spoil(dest.surface, src.surface, x, r, flags);
    Bytes before = dest.memory;
    EXPECT_EQ(dest.surface.BltFast(x, 10, &src.surface, &r, flags), c.expected) << c.name;
    EXPECT_EQ(dest.memory, before) << c.name;
  }
  TestSurface dest;
  MakeSurface(dest, 4, 4, 4, 0);
  EXPECT_EQ(dest.surface.BltFast(0, 0, nullptr, nullptr, 0), DDERR_INVALIDPARAMS);
}

// ---- BMP reading and conversion ------------------------------------------------------------

// Reads a file as sprite loading does for a screen of screenDepth bits and converts it into
// tight rows of the target's format, top row first; empty when the file is refused.
Bytes ReadAndConvert(const Bytes &file, const SpriteTarget &target) {
  SpriteImage image;
  if (!ReadSpriteImage(Source(file), target.depth, &image)) return {};
  int bytes = target.depth / 8;
  Bytes out(static_cast<size_t>(image.pixels.width) * bytes * image.pixels.height, 0xCC);
  ConvertSpritePixels(image.pixels, target, out.data(), image.pixels.width * bytes);
  FreeSpriteImage(&image);
  return out;
}
const SpriteTarget kBgr24{24, false, false};

class BmpReading : public HeadlessTest {};

TEST_F(BmpReading, TwentyFourBitRowsOfWidthFiveTakeSixteenBytesAndStartAtTheBottom) {
  BmpSpec spec{.width = 5, .height = 2, .bitCount = 24};
  for (int y = 0; y < 2; y++) {
    for (int i = 0; i < 15; i++)
      spec.pixelRows.push_back(static_cast<uint8_t>(10 * y + i));
    spec.pixelRows.push_back(0xFF); // the pad byte
  }
  Bytes top, bottom;
  for (int i = 0; i < 15; i++)
    top.push_back(static_cast<uint8_t>(10 + i));
  for (int i = 0; i < 15; i++)
    bottom.push_back(static_cast<uint8_t>(i));
  Bytes expected = top;
  expected.insert(expected.end(), bottom.begin(), bottom.end());
  EXPECT_EQ(ReadAndConvert(EncodeBmp(spec), kBgr24), expected);
}

TEST_F(BmpReading, OneBitPixelsAreBlackAndWhiteWhateverTheColourTable) {
  BmpSpec spec{.width = 10,
               .height = 1,
               .bitCount = 1,
               .palette = {0, 0, 255, 0, 0, 255, 0, 0}, // red and green
               .pixelRows = {0b10110000, 0b01000000, 0, 0}};
  Bytes expected;
  for (int bit : {1, 0, 1, 1, 0, 0, 0, 0, 0, 1})
    expected.insert(expected.end(), 3, bit ? 255 : 0);
  EXPECT_EQ(ReadAndConvert(EncodeBmp(spec), kBgr24), expected);
}

TEST_F(BmpReading, FourBitOddWidthWritesNothingOutsideItsRows) {
  const int width = 5, height = 3;
  BmpSpec spec{.width = width, .height = height, .bitCount = 4};
  for (int i = 0; i < 16; i++)
    spec.palette.insert(spec.palette.end(), {uint8_t(i), uint8_t(i + 16), uint8_t(i + 32), 0});
  for (int y = 0; y < height; y++)
    spec.pixelRows.insert(spec.pixelRows.end(), {0x12, 0x34, 0x5F, 0}); // F: the unused nibble
  Bytes file = EncodeBmp(spec);
  BmpHeader header;
  ASSERT_TRUE(ReadBmpHeader(Source(file), &header));
  int pitch = TemporaryPitch(width);
  ASSERT_EQ(pitch, 16);
  Bytes buffer(static_cast<size_t>(pitch) * height, 0xCC); // no spare row at all
  ExpandPaletteImage(Source(file), header, buffer.data(), pitch);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++)
      EXPECT_EQ(buffer[y * pitch + 3 * x], x + 1) << x << "," << y;
    EXPECT_EQ(buffer[y * pitch + 15], 0xCC) << "row " << y << " written past its pixels";
  }
}

TEST_F(BmpReading, ColourTableEntriesOutsideTheFileAreBlack) {
  // Two table entries stored; pixel value 200 names an entry far past the end of the file.
  BmpSpec spec{.width = 2,
               .height = 1,
               .bitCount = 8,
               .palette = {1, 2, 3, 0, 4, 5, 6, 0},
               .pixelRows = {1, 200, 0, 0}};
  EXPECT_EQ(ReadAndConvert(EncodeBmp(spec), kBgr24), (Bytes{4, 5, 6, 0, 0, 0}));
}

TEST_F(BmpReading, FilesTheReaderDoesNotTakeAreRefused) {
  struct Case {
    const char *name;
    void (*spoil)(Bytes &file);
  };
  auto put32 = [](Bytes &f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
      f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  static decltype(put32) put = put32;
  const Case cases[] = {
      {"RLE8", [](Bytes &f) { put(f, 30, 1); }},
      {"RLE4", [](Bytes &f) { put(f, 30, 2); }},
      {"bit fields", [](Bytes &f) { put(f, 30, 3); }},
      {"top-down", [](Bytes &f) { put(f, 22, uint32_t(-4)); }},
      {"negative width", [](Bytes &f) { put(f, 18, uint32_t(-4)); }},
      {"width 0", [](Bytes &f) { put(f, 18, 0); }},
      {"height 0", [](Bytes &f) { put(f, 22, 0); }},
      {"width beyond 32,767", [](Bytes &f) { put(f, 18, 32768); }},
      {"height beyond 32,767 (reallybig)", [](Bytes &f) { put(f, 22, 2000000); }},
      {"bit count 2", [](Bytes &f) { f[28] = 2; }},
      {"bit count 64", [](Bytes &f) { f[28] = 64; }},
      {"one pixel byte missing", [](Bytes &f) { f.pop_back(); }},
      {"pixel data offset past the end", [](Bytes &f) { put(f, 10, 0xFFFFFFF0u); }},
      {"header cut inside biCompression", [](Bytes &f) { f.resize(33); }},
      {"not BM", [](Bytes &f) { f[1] = 'A'; }},
  };
  BmpSpec spec{.width = 4, .height = 4, .bitCount = 24, .pixelRows = Bytes(48, 7)};
  Bytes good = EncodeBmp(spec);
  ASSERT_FALSE(ReadAndConvert(good, kBgr24).empty());
  for (const Case &c : cases) {
    Bytes file = good;
    c.spoil(file);
    BmpHeader header;
    EXPECT_FALSE(ReadBmpHeader(Source(file), &header)) << c.name;
  }
}

struct ConversionCase {
  const char *name;
  SpriteTarget target;
  uint16_t bitCount;
  Bytes pixel;    // one source pixel as stored
  Bytes expected; // the surface pixel
};

TEST_F(BmpReading, ConversionWritesTheScreensFormatAtEveryDepth) {
  const Bytes white24 = {255, 255, 255}, dark24 = {7, 3, 7}; // blue, green, red
  const Bytes color24 = {0x40, 0x80, 0xFF}, color32 = {0x40, 0x80, 0xFF, 0x99};
  const Bytes rgb555 = {0x12, 0x7D}; // 0x7D12: red 31, green 8, blue 18
  const ConversionCase cases[] = {
      {"8 from 8: the byte unchanged", {8, false, false}, 8, {0xAB}, {0xAB}},
      {"565 from white", {16, false, false}, 24, white24, {0xFF, 0xFF}},
      {"565 from nearly black gives the key 0", {16, false, false}, 24, dark24, {0, 0}},
      {"565 from 24", {16, false, false}, 24, color24, {0x08, 0xFC}},
      {"565 from 32", {16, false, false}, 32, color32, {0x08, 0xFC}},
      {"555 from 24", {16, true, false}, 24, color24, {0x08, 0x7E}},
      {"565 from 16: green's lowest bit 0", {16, false, false}, 16, rgb555, {0x12, 0xFA}},
      {"555 from 16: unchanged", {16, true, false}, 16, rgb555, {0x12, 0x7D}},
      {"24 from 24", {24, false, false}, 24, color24, {0x40, 0x80, 0xFF}},
      {"24 from 16", {24, false, false}, 16, rgb555, {18 << 3, 8 << 3, 31 << 3}},
      {"32 from 32: fourth byte 0", {32, false, false}, 32, color32, {0x40, 0x80, 0xFF, 0}},
      {"32 from 16", {32, false, false}, 16, rgb555, {18 << 3, 8 << 3, 31 << 3, 0}},
      {"32 red low from 24", {32, false, true}, 24, color24, {0xFF, 0x80, 0x40, 0}},
      {"24 red low from 24", {24, false, true}, 24, color24, {0xFF, 0x80, 0x40}},
      {"8 from 24: nothing written", {8, false, false}, 24, color24, {0xCC}},
      {"15 bits: nothing written", {15, false, false}, 24, color24, {0xCC, 0xCC}},
  };
  for (const ConversionCase &c : cases) {
    Bytes row = c.pixel;
    row.resize(4, 0);
    SpritePixels source{row.data(), 1, 1, c.bitCount, 4, true};
    Bytes out(c.expected.size(), 0xCC);
    ConvertSpritePixels(source, c.target, out.data(), static_cast<int32_t>(out.size()));
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST_F(BmpReading, CorpusSupportedFilesGiveTheListedPixelsAndOthersAreRefused) {
  if (CorpusDirectory().empty()) GTEST_SKIP() << "corpora folder absent: " INVITRO_CORPORA_DIR;
  std::vector<CorpusEntry> entries = ReadCorpusManifest("bmp/", ".bmp");
  ASSERT_GT(entries.size(), 80u);
  // Bit counts that get no pixels written (2, 64, 30000) are refused, as allowed.
  CheckPictureCorpus(
      entries,
      [](const Bytes &file) {
        CorpusResult result{ReadAndConvert(file, kBgr24)};
        BmpHeader header;
        if (ReadBmpHeader(Source(file), &header)) {
          result.width = header.width;
          result.height = header.height;
        }
        return result;
      },
      "bmp_corpus.csv", "BMP corpus");
}

} // namespace
