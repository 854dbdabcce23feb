// Sprites: BMP reading and conversion, loading, blitting with clipping and colour keys,
// backup and restore across a lost screen; and the platform's fast blit under them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/ddraw_internal.h"
#include "platform/kernel/trace.h"
#include "runtime/image/png_decoder.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "runtime/sprites/sprite_internal.h"
#include "runtime/sprites/sprites.h"
#include "support/headless_run.h"
#include "support/hostile_files.h"
#include "support/picture_files.h"
#include "support/result_names.h"

namespace {

// The source is built from the address and length of the caller's bytes, so the Bytes object has
// to stay alive and unresized while the source is in use.
ImageSource Source(const Bytes &file) { return {file.data(), file.size()}; }

// ---- The platform's fast blit on surfaces made by hand ------------------------------------

// A DirectDraw surface made by hand over memory of the test's own.
struct BlitSurface {
  // MakeSurface points surface.pixels into this vector. Copying a BlitSurface gives the copy its
  // own bytes, but the copied surface.pixels still points at the original's memory, so a copy
  // serves as a snapshot read through memory and not as a surface to blit with.
  Bytes memory;
  IDirectDrawSurface7 surface{};
};

// A surface whose pixel i holds the value first + i (truncated to the pixel size); its
// pitch has 8 spare bytes so that writes past a row's end would show.
void MakeSurface(BlitSurface &t, int width, int height, int bytes, uint32_t first) {
  // Starting from an empty surface clears flags such as lost, locks and hasSourceKey, so a test
  // sets just the state it needs.
  t.surface = IDirectDrawSurface7{};
  t.surface.width = width;
  t.surface.height = height;
  // For example, 50 pixels of 3 bytes give a pitch of 158: 150 bytes of pixels and 8 spare.
  t.surface.pitch = width * bytes + 8;
  t.surface.format.dwSize = sizeof(DDPIXELFORMAT);
  t.surface.format.dwRGBBitCount = static_cast<DWORD>(8 * bytes);
  // The spare bytes keep the value 0xEE, because the loop below writes pixels only. A changed
  // spare byte therefore means a row was overrun.
  t.memory.assign(static_cast<size_t>(t.surface.pitch) * height, 0xEE);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      // The copy below takes the low bytes of this value, as the machine is little-endian. With
      // width 50, first 0 and 1 byte per pixel, pixel (6, 5) counts 256 and is stored as 0.
      uint32_t v = first + y * width + x;
      std::memcpy(t.memory.data() + y * t.surface.pitch + x * bytes, &v, bytes);
    }
  t.surface.pixels = t.memory.data();
  t.surface.refs = 1;
}

// Reads through memory rather than surface.pixels, so it also gives the old values when it is
// handed a copy taken before a blit. Pixels narrower than 32 bits come back with their upper bits
// zero.
uint32_t PixelAt(const BlitSurface &t, int x, int y) {
  int bytes = static_cast<int>(t.surface.format.dwRGBBitCount / 8);
  uint32_t v = 0;
  std::memcpy(&v, t.memory.data() + y * t.surface.pitch + x * bytes, bytes);
  return v;
}

TEST(FastBlit, OpaqueCopyWritesExactlyTheRectangleAtThePosition) {
  for (int bytes : {1, 2, 3, 4}) {
    BlitSurface dest, src;
    MakeSurface(dest, 50, 20, bytes, 0);
    MakeSurface(src, 40, 10, bytes, 1000);
    // The snapshot has to be taken before the blit, as it supplies the expected value of every
    // pixel outside the rectangle.
    BlitSurface original = dest;
    // The rectangle excludes its right and bottom edges, so it is 37 pixels wide and 7 high.
    // Placed at (13, 11) it covers columns 13 to 49 and rows 11 to 17, ending exactly at the
    // destination's right edge.
    RECT r{3, 2, 40, 9};
    ASSERT_RESULT(dest.surface.BltFast(13, 11, &src.surface, &r, DDBLTFAST_WAIT), DD_OK) << bytes;
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 50; x++) {
        // No right bound is needed, since 13 + 37 = 50 is the destination's width.
        bool inside = x >= 13 && y >= 11 && y < 18;
        // Target pixel (13, 11) takes source pixel (3, 2), whose value is 1000 + 2 * 40 + 3 =
        // 1083, or 59 when only one byte is kept.
        uint32_t expected = inside ? PixelAt(src, x - 13 + 3, y - 11 + 2) : PixelAt(original, x, y);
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
      BlitSurface dest, src;
      MakeSurface(dest, width, 3, bytes, 7);
      // The source counts up from 0 and the destination from 7, so the same position differs in
      // both and a wrongly copied or skipped pixel shows. The largest source value is 64 * 3 - 1 =
      // 191, which fits one byte, so no pixel wraps round to the key by accident. The one natural
      // 0, at (0, 0), is on the pattern of key pixels anyway.
      MakeSurface(src, width, 3, bytes, 0);
      for (int y = 0; y < 3; y++) // every third source pixel is the key 0
        for (int x = 0; x < width; x++)
          if ((x + y) % 3 == 0)
            std::memset(src.memory.data() + y * src.surface.pitch + x * bytes, 0, bytes);
      src.surface.hasSourceKey = true;
      // The key is a range, and equal ends make it the single value 0.
      src.surface.sourceKey = {0, 0};
      BlitSurface original = dest;
      // The null rectangle stands for the whole source, and the expectations below cover all its
      // pixels.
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
  BlitSurface dest, src;
  MakeSurface(dest, 16, 1, 4, 500);
  MakeSurface(src, 16, 1, 4, 0);
  src.surface.hasSourceKey = true;
  // Both ends belong to the range: pixels 3 to 9 keep the destination's 503 to 509, while their
  // neighbours 2 and 10 are copied.
  src.surface.sourceKey = {3, 9};
  ASSERT_RESULT(dest.surface.BltFast(0, 0, &src.surface, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
  for (int x = 0; x < 16; x++)
    EXPECT_EQ(PixelAt(dest, x, 0), x >= 3 && x <= 9 ? 500u + x : uint32_t(x)) << x;
}

TEST(FastBlit, CopyWithinOneSurfaceReadsEveryPixelBeforeOverwritingIt) {
  // The same overlap is tried with a plain and a keyed copy, as either could be done in an order
  // that destroys pixels it still has to read.
  for (DWORD flags : {DDBLTFAST_WAIT, DDBLTFAST_SRCCOLORKEY}) {
    BlitSurface t, copy;
    MakeSurface(t, 20, 20, 4, 1);
    // The pixels hold 1 to 400 and the key range is still {0, 0} from MakeSurface, so the keyed
    // copy has to write every pixel just as the plain one does.
    t.surface.hasSourceKey = true; // no pixel holds the key 0
    // The source is overwritten by its own blit, so the expected values can only come from a
    // snapshot made beforehand.
    copy = t;
    // The rectangle and its destination, shifted by (3, 2), overlap. Pixel (3, 2) holds 44 and is
    // overwritten with 1, but its old value is needed at (6, 4). A simple copy from the top left
    // would write 1 there.
    RECT r{0, 0, 15, 15};
    ASSERT_RESULT(t.surface.BltFast(3, 2, &t.surface, &r, flags), DD_OK);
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
    // Changes one condition of a blit that would otherwise be valid. The lambdas below capture
    // nothing, which is what lets them convert to this function pointer, so whatever they alter
    // has to arrive as a parameter.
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
         // The source is 10 pixels wide, so 11 is the smallest right edge that does not fit.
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
         // As an unsigned number this is 4294967292. Adding the width of 10 in 32 bits wraps round
         // to 6, which would seem to fit a destination of 20, so the sum alone is not enough to
         // judge the position.
         x = DWORD(-4);
       }},
      {"pixel sizes differ", DDERR_INVALIDPIXELFORMAT,
       [](IDirectDrawSurface7 &, IDirectDrawSurface7 &s, DWORD &, RECT &, DWORD &) {
         s.format.dwRGBBitCount = 16;
       }},
      {"keyed without a source key", DDERR_NOCOLORKEY,
       [](IDirectDrawSurface7 &, IDirectDrawSurface7 &s, DWORD &, RECT &, DWORD &f) {
         // The flag asks for a keyed copy while the surface has no key, which differs from a key
         // of 0.
         s.hasSourceKey = false;
         f |= DDBLTFAST_SRCCOLORKEY;
       }},
      {"destination colour key", DDERR_INVALIDPARAMS,
       [](IDirectDrawSurface7 &, IDirectDrawSurface7 &, DWORD &, RECT &, DWORD &f) {
         f |= DDBLTFAST_DESTCOLORKEY;
       }},
  };
  for (const Case &c : cases) {
    BlitSurface dest, src;
    MakeSurface(dest, 20, 20, 4, 5);
    MakeSurface(src, 10, 10, 4, 100);
    // A 10 x 10 source at (10, 10) just fills the lower right quarter of the 20 x 20 destination.
    // That makes the case with x = 11 an overhang of a single column.
    DWORD x = 10, flags = DDBLTFAST_WAIT;
    RECT r{0, 0, 10, 10};
    c.spoil(dest.surface, src.surface, x, r, flags);
    // The whole memory is compared afterwards, spare bytes included, so a blit that draws a part
    // and then reports an error fails as well.
    Bytes before = dest.memory;
    EXPECT_RESULT(dest.surface.BltFast(x, 10, &src.surface, &r, flags), c.expected) << c.name;
    EXPECT_EQ(dest.memory, before) << c.name;
  }
  BlitSurface dest;
  MakeSurface(dest, 4, 4, 4, 0);
  // With no source surface at all the call has to return an error instead of reading through the
  // null pointer.
  EXPECT_RESULT(dest.surface.BltFast(0, 0, nullptr, nullptr, 0), DDERR_INVALIDPARAMS);
}

// ---- BMP reading and conversion ------------------------------------------------------------

// Reads a file as sprite loading does for a screen of screenDepth bits and converts it into
// tight rows of the target's format, top row first; empty when the file is refused.
Bytes ReadAndConvert(const Bytes &file, const SpriteTarget &target) {
  SpriteImage image;
  // Opening comes first and fills in the image that decoding then works on; when opening fails,
  // decoding is not attempted.
  if (!OpenSpriteImage(Source(file), target.depth, &image) ||
      !DecodeSpriteImage(Source(file), &image))
    return {};
  int bytes = target.depth / 8;
  // The filler 0xCC stays visible wherever the conversion writes nothing, so a skipped pixel does
  // not pass for black.
  Bytes out(static_cast<size_t>(image.pixels.width) * bytes * image.pixels.height, 0xCC);
  ConvertSpritePixels(image.pixels, target, out.data(), image.pixels.width * bytes);
  // The conversion above reads image.pixels, so the image can be freed only once the result has
  // been written.
  FreeSpriteImage(&image);
  return out;
}
// As the conversion cases below show, the first flag chooses 5-5-5 over 5-6-5 at 16 bits and the
// second puts red in the lowest byte. With both false and 24 bits, the output has the byte order
// of a 24-bit BMP and can be compared with the file's bytes directly.
const SpriteTarget kBgr24{24, false, false};

class BmpReading : public HeadlessTest {};

TEST_F(BmpReading, TwentyFourBitRowsOfWidthFiveTakeSixteenBytesAndStartAtTheBottom) {
  BmpSpec spec{.width = 5, .height = 2, .bitCount = 24};
  // Five pixels take 15 bytes, and BMP rows are padded to a multiple of four, hence 16. File row 0
  // holds 0 to 14 and is the bottom row; file row 1 holds 10 to 24 and has to come out first. The
  // pad value 0xFF occurs in no pixel, so a reader that stepped by 15 bytes would show it.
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
  // The highest bit is the leftmost pixel, so the two bytes spell 1011000001 over ten pixels, and
  // two zero bytes pad the row to four. The table is in blue, green, red, reserved order, and a
  // reader that used it would give red and green.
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
  // The blue byte of entry i is i itself, so the first byte of an expanded pixel tells which table
  // entry was used.
  for (int i = 0; i < 16; i++)
    spec.palette.insert(spec.palette.end(), {uint8_t(i), uint8_t(i + 16), uint8_t(i + 32), 0});
  for (int y = 0; y < height; y++)
    spec.pixelRows.insert(spec.pixelRows.end(), {0x12, 0x34, 0x5F, 0}); // F: the unused nibble
  Bytes file = EncodeBmp(spec);
  BmpHeader header;
  ASSERT_TRUE(ReadBmpHeader(Source(file), &header));
  // Five pixels of three bytes need 15 bytes, which this rounds up to 16. That leaves one byte per
  // row to reveal an overrun.
  int pitch = TemporaryPitch(width);
  ASSERT_EQ(pitch, 16);
  Bytes buffer(static_cast<size_t>(pitch) * height, 0xCC); // no spare row at all
  // The last source byte, 0x5F, carries a pixel in its upper half only. Expanding the lower half
  // too would write offsets 15 to 17, which reaches into the next row and, on the last row, past
  // the end of the buffer.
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
  // Pixel value 1 finds the second entry, 4, 5, 6. Entry 200 would start 800 bytes into the table,
  // while only 8 table bytes and 4 pixel bytes follow the headers, so its lookup has to be bounded
  // by the file's size.
  EXPECT_EQ(ReadAndConvert(EncodeBmp(spec), kBgr24), (Bytes{4, 5, 6, 0, 0, 0}));
}

TEST_F(BmpReading, FilesTheReaderDoesNotTakeAreRefused) {
  struct Case {
    const char *name;
    void (*spoil)(Bytes &file);
  };
  // Stores a value low byte first, as BMP headers do. The offsets used below are those of the
  // standard header: 10 for the start of the pixel data, 18 for the width, 22 for the height, 28
  // for the bit count and 30 for the compression.
  auto put32 = [](Bytes &f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
      f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // A static variable can be used in a lambda without being captured, so the cases below still
  // convert to plain function pointers.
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
  // Four pixels of three bytes make rows of 12 bytes that need no padding, so 48 bytes are exactly
  // enough and dropping a single one leaves the file too short.
  BmpSpec spec{.width = 4, .height = 4, .bitCount = 24, .pixelRows = Bytes(48, 7)};
  Bytes good = EncodeBmp(spec);
  // The unspoiled file has to be accepted first; otherwise the refusals below would prove nothing
  // about the field each case changes.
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
  // Nearly black loses all its set bits at 16 bits: 7 >> 3 is 0 for red and blue, and 3 >> 2 is 0
  // for a six-bit green. Such a pixel therefore turns into the key 0 and becomes transparent in a
  // keyed blit.
  const Bytes white24 = {255, 255, 255}, dark24 = {7, 3, 7}; // blue, green, red
  // In 5-6-5 this colour has red 31, green 32 and blue 8, which gives 0xFC08, stored as 08 FC. In
  // 5-5-5 green is 16, and the result is 0x7E08.
  const Bytes color24 = {0x40, 0x80, 0xFF}, color32 = {0x40, 0x80, 0xFF, 0x99};
  // Going to 5-6-5, green 8 becomes 16 because the new lowest bit is 0, so 0x7D12 turns into
  // 0xFA12. Going to 24 bits, each part is shifted left by 3 and the low bits are not filled in,
  // so the full red 31 becomes 248 and not 255.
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
    // The stored pixel is padded with zeros to four bytes, matching the 4 that is passed along
    // with it below.
    row.resize(4, 0);
    SpritePixels source{row.data(), 1, 1, c.bitCount, 4, true};
    // The size of the expected bytes also sets the size of the output. For the depths that cannot
    // be written, the expectation is the untouched filler.
    Bytes out(c.expected.size(), 0xCC);
    ConvertSpritePixels(source, c.target, out.data(), static_cast<int32_t>(out.size()));
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST_F(BmpReading, CorpusSupportedFilesGiveTheListedPixelsAndOthersAreRefused) {
  REQUIRE_CORPUS();
  std::vector<CorpusEntry> entries = ReadCorpusManifest("bmp/", ".bmp");
  // A manifest that is empty or cut short would otherwise let the test pass without checking much.
  ASSERT_GT(entries.size(), 80u);
  // Bit counts that get no pixels written (2, 64, 30000) are refused, as allowed.
  CheckPictureCorpus(
      entries,
      [](const Bytes &file) {
        CorpusResult result{ReadAndConvert(file, kBgr24)};
        BmpHeader header;
        // The size is read from the header separately from the pixels, so a file whose header is
        // accepted but whose pixels are not still reports its width and height with no pixels.
        if (ReadBmpHeader(Source(file), &header)) {
          result.width = header.width;
          result.height = header.height;
        }
        return result;
      },
      "bmp_corpus.csv", "BMP corpus");
}

// ---- Sprites on the headless screen ------------------------------------------------------

// A 24-bit BMP whose pixel (x, y) has blue x, green y and red `red`.
Bytes CoordinateBmp(int width, int height, uint8_t red = 0x80) {
  BmpSpec spec{.width = width, .height = height, .bitCount = 24};
  // The row length includes the padding, so it can be larger than 3 * width; for width 5 it is 16.
  int rowBytes = BmpRowBytes(width, 24);
  spec.pixelRows.assign(static_cast<size_t>(rowBytes) * height, 0);
  for (int y = 0; y < height; y++) // file row 0 is the bottom row
    for (int x = 0; x < width; x++) {
      // With height 4, picture row 0 goes to file row 3 and picture row 3 to file row 0.
      uint8_t *p = &spec.pixelRows[(height - 1 - y) * rowBytes + 3 * x];
      // Coordinates are kept modulo 256: column 300 is stored as 44. Coordinate32 reduces them in
      // the same way, so the two agree for large pictures too.
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = red;
    }
  return EncodeBmp(spec);
}

// A pixel read straight from the memory, as through a lock: a fill still owed is written first.
uint32_t SurfacePixel(IDirectDrawSurface7 *s, int x, int y) {
  DDrawPayOwedFill(s);
  // Rounding up makes a depth that is not a multiple of eight, such as 15, count as two bytes.
  int bytes = static_cast<int>(s->format.dwRGBBitCount + 7) / 8;
  uint32_t v = 0;
  std::memcpy(&v, s->pixels + y * s->pitch + x * bytes, bytes);
  return v;
}

// The screen's pixel value of a coordinate pixel at 32 bits, blue low.
uint32_t Coordinate32(int x, int y, uint32_t red = 0x80) {
  return static_cast<uint32_t>(x & 0xFF) | static_cast<uint32_t>(y & 0xFF) << 8 | red << 16;
}

class SpriteScreen : public HeadlessTest {
protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Init();
  }
  // Kept apart from SetUp because several tests restart the platform in mid-run and then need this
  // part again. They call TearDown, Restart and Init in that order.
  void Init() {
    InitImageDecoders();
    RegisterPngDecoder();
    InitDisplay();
  }
  void TearDown() override {
    // The display is closed while the headless platform it runs on still exists.
    ShutdownDisplay();
    HeadlessTest::TearDown();
  }
  bool Open(int depth) { return OpenFullScreen(640, 480, static_cast<int16_t>(depth), "t") == 1; }
  // Loads with the file's own size.
  int32_t Load(int32_t number, const Bytes &file) {
    return LoadSpriteFromMemory(number, file.data(), file.size());
  }
  // Looked up on each call and not stored, as tests close the screen or restart the platform and a
  // kept pointer would outlive its surface.
  IDirectDrawSurface7 *Target() { return gScreen.backBuffer; }
  void ClearTarget(uint32_t value) {
    DDrawPayOwedFill(Target()); // written straight to the memory, as through a lock
    for (int y = 0; y < Target()->height; y++)
      for (int x = 0; x < Target()->width; x++)
        std::memcpy(Target()->pixels + y * Target()->pitch + 4 * x, &value, 4);
  }
};

TEST_F(SpriteScreen, PngOnTheThirtyTwoBitScreenBecomesBlueGreenRedZeroTopRowFirst) {
  ASSERT_TRUE(Open(32));
  PngSpec spec{.width = 640, .height = 480};
  // Three different patterns for red, green and blue make a swapped channel, row or column show.
  // Pixel (10, 7) has red 30, green 7 and blue 13 and is expected on the surface as 0x1E070D.
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++)
      spec.samples.insert(spec.samples.end(), {uint8_t(x * 3), uint8_t(y), uint8_t(x ^ y)});
  Bytes png = EncodePng(spec);
  EXPECT_NE(Load(1, png), 0);
  SpriteRecord *sprite = LookupSprite(1);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->width, 640);
  EXPECT_EQ(sprite->height, 480);
  // This is the depth of the picture and not of the screen, which is 32.
  EXPECT_EQ(sprite->imageDepth, 24);
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 5) {
      uint32_t expected =
          (uint32_t(x ^ y) & 0xFF) | uint32_t(y & 0xFF) << 8 | uint32_t(x * 3 & 0xFF) << 16;
      ASSERT_EQ(SurfacePixel(sprite->surface, x, y), expected) << x << "," << y;
    }
  // Starting from 1 makes the zeros checked below evidence that the call filled in the key.
  DDCOLORKEY key{1, 1};
  EXPECT_RESULT(sprite->surface->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  EXPECT_EQ(key.dwColorSpaceLowValue, 0u);
  EXPECT_EQ(key.dwColorSpaceHighValue, 0u);
}

TEST_F(SpriteScreen, ConversionFollowsTheScreensDepthAndLayout) {
  struct Case {
    const char *name;
    int depth;
    HostDisplayFormat format;
    // White and nearly black have equal red and blue, so they look the same in either byte order.
    // Only the third colour can tell blue low, 0xFF8040, from red low, 0x4080FF.
    uint32_t white, nearBlack, color; // (255,255,255), (7,3,7), (255,128,64) as pixels
  };
  const Case cases[] = {
      {"16 bits 5-6-5", 16, {16, 0xF800, 0x07E0, 0x001F}, 0xFFFF, 0, 0xFC08},
      {"16 bits 5-5-5", 16, {16, 0x7C00, 0x03E0, 0x001F}, 0x7FFF, 0, 0x7E08},
      {"24 bits blue low", 24, {24, 0xFF0000, 0x00FF00, 0x0000FF}, 0xFFFFFF, 0x070307, 0xFF8040},
      {"32 bits blue low", 32, {32, 0xFF0000, 0x00FF00, 0x0000FF}, 0xFFFFFF, 0x070307, 0xFF8040},
      {"32 bits red low", 32, {32, 0x0000FF, 0x00FF00, 0xFF0000}, 0xFFFFFF, 0x070307, 0x4080FF},
  };
  BmpSpec spec{.width = 3,
               .height = 1,
               .bitCount = 24,
               .pixelRows = {255, 255, 255, 7, 3, 7, 64, 128, 255, 0, 0, 0}};
  Bytes bmp = EncodeBmp(spec);
  for (const Case &c : cases) {
    // All three entries get the same format, so the one belonging to the opened depth is right in
    // each case. The assignment comes before the restart, so that the screen opened afterwards
    // uses it.
    config.format16 = config.format24 = config.format32 = c.format;
    TearDown();
    Restart();
    Init();
    ASSERT_TRUE(Open(c.depth)) << c.name;
    ASSERT_NE(Load(1, bmp), 0) << c.name;
    IDirectDrawSurface7 *s = LookupSprite(1)->surface;
    EXPECT_EQ(SurfacePixel(s, 0, 0), c.white) << c.name;
    EXPECT_EQ(SurfacePixel(s, 1, 0), c.nearBlack) << c.name;
    EXPECT_EQ(SurfacePixel(s, 2, 0), c.color) << c.name;
  }
}

TEST_F(SpriteScreen, EightBitScreenTakesOnlyEightBitBmpsWithTheirBytesUnchanged) {
  ASSERT_TRUE(Open(8));
  // The pixel values must not go through the file's colour table. If they did, the 200 checked
  // below would have become something made of 0x11.
  BmpSpec eight{.width = 3,
                .height = 1,
                .bitCount = 8,
                .palette = Bytes(1024, 0x11),
                .pixelRows = {7, 200, 0, 0}};
  ASSERT_NE(Load(1, EncodeBmp(eight)), 0);
  EXPECT_EQ(SurfacePixel(LookupSprite(1)->surface, 1, 0), 200u);
  EXPECT_EQ(LookupSprite(1)->imageDepth, 8);
  BmpSpec four{.width = 2,
               .height = 1,
               .bitCount = 4,
               .palette = Bytes(64, 0),
               .pixelRows = {0x12, 0, 0, 0}};
  // Both files are valid BMPs, but on an 8-bit screen neither is converted, so the load fails and
  // leaves no record under its number.
  EXPECT_EQ(Load(2, EncodeBmp(four)), 0);
  EXPECT_EQ(Load(3, CoordinateBmp(4, 4)), 0);
  EXPECT_EQ(LookupSprite(2), nullptr);
  EXPECT_EQ(LookupSprite(3), nullptr);
}

TEST_F(SpriteScreen, FailedLoadsReturnZeroLeaveTheNumberEmptyAndFreeTheBuffer) {
  Bytes bmp = CoordinateBmp(8, 8);
  Bytes png = EncodePng({.width = 2, .samples = {1, 2, 3, 4, 5, 6}});
  BmpSpec palette{
      .width = 3, .height = 1, .bitCount = 8, .palette = Bytes(1024, 9), .pixelRows = {1, 2, 3, 0}};
  Bytes eightBit = EncodeBmp(palette);
  // The file is good, so only the closed screen can make this load fail.
  EXPECT_EQ(Load(1, bmp), 0) << "before the screen is open";
  ASSERT_TRUE(Open(32));
  struct Case {
    const char *name;
    Bytes file;
    const char *fault; // a platform operation made to fail, or null
  };
  Bytes compressed = bmp;
  // Byte 30 holds the compression method, and any value but 0 is refused.
  compressed[30] = 1;
  // The cases fail at different stages: while opening, when a buffer is requested and when the
  // surface is made. The PNG cut to 40 bytes still has its signature and header chunk, 8 + 25 = 33
  // bytes, and ends within the start of the next chunk.
  const Case cases[] = {
      {"compressed BMP", compressed, nullptr},
      {"truncated BMP", Bytes(bmp.begin(), bmp.end() - 1), nullptr},
      {"truncated PNG", Bytes(png.begin(), png.begin() + 40), nullptr},
      {"unknown format", Bytes(64, 'x'), nullptr},
      {"no buffer for the decoded PNG", png, "GlobalAlloc"},
      {"no buffer for the palette expansion", eightBit, "GlobalAlloc"},
      {"surface not created", bmp, "IDirectDraw7::CreateSurface"},
      {"surface not created for a PNG", png, "IDirectDraw7::CreateSurface"},
  };
  for (const Case &c : cases) {
    PlatformClearFaults();
    if (c.fault) PlatformAddFault({c.fault});
    EXPECT_EQ(Load(4, c.file), 0) << c.name;
    EXPECT_FALSE(PngImageOpen()) << c.name << ": the opened image is closed";
    EXPECT_EQ(LookupSprite(4), nullptr) << c.name;
    // Compared with the level recorded as the baseline, so a buffer left over from any earlier
    // case would show up here as well.
    EXPECT_EQ(PlatformHeapStatistics().liveGlobals, baseline.liveGlobals) << c.name;
    // An automatic number that got no sprite leaves no node behind.
    if (c.fault) PlatformAddFault({c.fault});
    // Counted after the load under number 4, so a difference can only come from the automatic
    // number that follows.
    long long nodes = 0, bytes = 0;
    PlatformHeapContents(ObjectListHeap, &nodes, &bytes);
    EXPECT_EQ(Load(AutoNumber, c.file), 0) << c.name;
    long long after = 0;
    PlatformHeapContents(ObjectListHeap, &after, &bytes);
    EXPECT_EQ(after, nodes) << c.name;
  }
  PlatformClearFaults();
  // The PNG loader depends on a registered decoder, so the same file that decodes elsewhere is
  // refused here. The BMP path does not use the decoder table.
  ResetImageState(); // no decoder registered
  InitImageDecoders();
  EXPECT_EQ(Load(5, png), 0);
  EXPECT_NE(Load(5, bmp), 0) << "BMP needs no decoder";
}

// ---- files that claim huge sizes ----------------------------------------------------------

namespace {
// The PNG decoder, counting how often it is asked for the rows of an image.
int rowsAsked;
// Forwards to the real decoder, so a picture that is wrongly let through would decode normally and
// be noticed by the count.
int32_t CountedPngRows(uint8_t *pixels, int32_t pitch, int32_t flags) {
  rowsAsked++;
  return PngDecodeRows(pixels, pitch, flags);
}
// Only the function that delivers the rows is replaced; opening, sizes, closing and resetting
// remain the PNG decoder's own, so the headers are judged as usual.
ImageDecoder countedPng = {PngOpenImage,   CountedPngRows, PngImageWidth,
                           PngImageHeight, PngCloseImage,  PngResetState};

// Each file is built once and returned by reference. The cases below keep bare pointers into it,
// which stay valid because the statics live until the program ends.
const Bytes &HugePng(bool interlaced) {
  static const Bytes plain = ClaimingPng(32767, 32767, 0, 1, false);
  static const Bytes adam7 = ClaimingPng(32767, 32767, 0, 1, true);
  return interlaced ? adam7 : plain;
}
} // namespace

TEST_F(SpriteScreen, PicturesTheScreenCannotTakeAreRefusedBeforeAnyPixelIsDecoded) {
  ZeroedFile hugeBmp;
  ClaimingBmp(32767, 32767, 1, &hugeBmp);
  ASSERT_NE(hugeBmp.data, nullptr);
  // The height is only 2, so the picture is small in total and just its width can be the reason
  // for the refusal.
  Bytes wide = ClaimingPng(16385, 2, 2, 8, false);
  Bytes rgb = ClaimingPng(64, 64, 2, 8, false);
  struct Case {
    const char *name;
    int depth;
    const uint8_t *data;
    size_t size;
  };
  const Case cases[] = {
      {"1-bit PNG of 32767 x 32767", 32, HugePng(false).data(), HugePng(false).size()},
      {"interlaced 1-bit PNG of 32767 x 32767", 32, HugePng(true).data(), HugePng(true).size()},
      {"1-bit BMP of 32767 x 32767", 32, hugeBmp.data, hugeBmp.size},
      {"PNG one pixel wider than a surface may be", 32, wide.data(), wide.size()},
      {"small PNG on the 8-bit screen", 8, rgb.data(), rgb.size()},
  };
  // No case has depth 0, so the first one always opens a screen. After that the platform is
  // restarted only when the depth changes.
  int depth = 0;
  for (const Case &c : cases) {
    if (c.depth != depth) {
      TearDown();
      Restart();
      InitImageDecoders();
      // Registered in place of the plain PNG decoder that Init would register, which is why Init
      // is not called here.
      RegisterImageDecoder(&countedPng);
      InitDisplay();
      ASSERT_TRUE(Open(c.depth)) << c.name;
      depth = c.depth;
    }
    // Both the count and the largest request are reset for each case, so neither carries over from
    // opening the screen or from the case before.
    rowsAsked = 0;
    PlatformClearLargestRequest();
    EXPECT_EQ(LoadSpriteFromMemory(1, c.data, c.size), 0) << c.name;
    EXPECT_EQ(LookupSprite(1), nullptr) << c.name;
    EXPECT_EQ(rowsAsked, 0) << c.name << ": the decoder was asked for the rows";
    // The limit leaves room for small working blocks. At three bytes per pixel the picture of
    // 16385 x 2 would already need 98,310 bytes. The 64 x 64 one needs just 12,288, so for that
    // case the row count above is the telling check.
    EXPECT_LT(PlatformHeapStatistics().largestRequest, 64 * 1024)
        << c.name << ": a block was allocated for the pixels";
  }
}

TEST_F(SpriteScreen, APictureTheScreenTakesCostsItsDecodedSizeAndADamagedOneNoSprite) {
  ASSERT_TRUE(Open(32));
  // 4,000 x 3,000 black pixels in a file of a few kilobytes.
  Bytes png = ClaimingPng(4000, 3000, 0, 1, false);
  ASSERT_LT(png.size(), 8000u);
  PlatformClearLargestRequest();
  ASSERT_NE(Load(1, png), 0);
  // The block has room for 3001 rows, one more than the picture has, at three bytes per pixel:
  // about 36 MB for a file of a few kilobytes.
  EXPECT_EQ(PlatformHeapStatistics().largestRequest, TemporaryPitch(4000) * 3001LL);
  // The last pixel of the last row exists only if the surface has the full size.
  EXPECT_EQ(SurfacePixel(LookupSprite(1)->surface, 3999, 2999), 0u);
  FreeSprite(1);
  // Walks the list of surfaces that DirectDraw still holds, so a surface that was made and not
  // released is counted even though no sprite refers to it.
  auto surfaces = [] {
    int n = 0;
    for (IDirectDrawSurface7 *s = gScreen.directDraw->surfaces; s; s = s->nextSurface)
      n++;
    return n;
  };
  // Taken after the good picture was freed, so the number is what every failed load has to return
  // to.
  int before = surfaces();
  // Cut inside its image data: too short for the picture, refused before room is made.
  Bytes cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  PlatformClearLargestRequest();
  EXPECT_EQ(Load(1, cut), 0);
  EXPECT_LT(PlatformHeapStatistics().largestRequest, 64 * 1024);
  // Damaged inside its image data: the decode fails, and the surface made for the picture
  // is released again.
  Bytes damaged = png;
  // XOR with a value other than 0 changes every byte it touches. The PNG signature and header
  // chunk end at byte 33, so they are left intact.
  for (size_t i = 100; i < 200; i++)
    damaged[i] ^= 0x5A;
  ImageSource opened = Source(damaged);
  // If opening already failed, the loads below would stop before a surface is made and the check
  // for its release would be empty.
  ASSERT_EQ(PngOpenImage(&opened), 1) << "the damage lies beyond what opening reads";
  // A given and an automatic number are both tried, because either way the surface is made before
  // the damage is discovered.
  for (int32_t number : {1, AutoNumber}) {
    EXPECT_EQ(Load(number, damaged), 0);
    EXPECT_EQ(LookupSprite(1), nullptr);
    EXPECT_EQ(surfaces(), before);
  }
  EXPECT_EQ(PlatformHeapStatistics().liveGlobals, baseline.liveGlobals);
}

TEST_F(SpriteScreen, FailedLockKeepsTheSurfaceUnderTheNumber) {
  ASSERT_TRUE(Open(32));
  PlatformAddFault({"IDirectDrawSurface7::Lock"});
  // A return of 0 does not always mean that the number is empty. Here the surface already exists
  // when the lock fails, and the record stays, unlike in the failures tested above.
  EXPECT_EQ(Load(1, CoordinateBmp(4, 4)), 0);
  EXPECT_NE(LookupSprite(1), nullptr);
}

TEST_F(SpriteScreen, ReplacingFreesTheEarlierSpriteEvenWhenTheNewLoadFails) {
  ASSERT_TRUE(Open(32));
  ASSERT_NE(Load(7, CoordinateBmp(4, 4, 0x10)), 0);
  ASSERT_NE(Load(7, CoordinateBmp(6, 5, 0x20)), 0);
  SpriteRecord *sprite = LookupSprite(7);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->width, 6);
  // Pixel (5, 4) lies outside the first sprite's 4 x 4 area and carries the second one's red, so
  // it can only come from the replacement.
  EXPECT_EQ(SurfacePixel(sprite->surface, 5, 4), Coordinate32(5, 4, 0x20));
  Bytes broken = CoordinateBmp(4, 4);
  broken[30] = 2;
  // The earlier sprite is gone even though nothing takes its place. A caller that needs the old
  // picture cannot rely on a failed load to leave it alone.
  EXPECT_EQ(Load(7, broken), 0);
  EXPECT_EQ(LookupSprite(7), nullptr);
  EXPECT_EQ(FreeSprite(7), 0);
}

TEST_F(SpriteScreen, AutomaticNumbersAreDistinctAndEachCanBeBlittedAndFreed) {
  ASSERT_TRUE(Open(32));
  int32_t a = Load(AutoNumber, CoordinateBmp(4, 4, 0x10));
  int32_t b = Load(AutoNumber, CoordinateBmp(4, 4, 0x20));
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_NE(a, b);
  BlitSprite(a, 0, 0);
  // The sprites are 4 pixels wide and 10 apart, so they do not overlap, and their different red
  // values show which one was drawn.
  BlitSprite(b, 10, 0);
  EXPECT_EQ(SurfacePixel(Target(), 1, 1), Coordinate32(1, 1, 0x10));
  EXPECT_EQ(SurfacePixel(Target(), 11, 1), Coordinate32(1, 1, 0x20));
  EXPECT_EQ(FreeSprite(a), 1);
  EXPECT_EQ(FreeSprite(b), 1);
  // The number is empty by now, and freeing an empty number reports 0.
  EXPECT_EQ(FreeSprite(a), 0);
}

TEST_F(SpriteScreen, LoadWithoutASizeReadsTheWholeFileLikeTheSizedOne) {
  ASSERT_TRUE(Open(32));
  Bytes bmp = CoordinateBmp(5, 3);
  Bytes png = EncodePng({.width = 2, .samples = {1, 2, 3, 4, 5, 6}});
  // Without a size argument the length has to come from the file's own contents. The pixel checks
  // below look at the last pixel of each picture, which a length taken too short would miss.
  EXPECT_NE(LoadSpriteFromMemory(1, bmp.data()), 0);
  EXPECT_NE(LoadSpriteFromMemory(2, png.data()), 0);
  EXPECT_EQ(SurfacePixel(LookupSprite(1)->surface, 4, 2), Coordinate32(4, 2));
  // The second pixel has the samples 4, 5, 6 for red, green and blue, which on this screen gives
  // 0x040506.
  EXPECT_EQ(SurfacePixel(LookupSprite(2)->surface, 1, 0), 0x040506u);
}

TEST_F(SpriteScreen, ClippingCopiesExactlyThePartInsideTheTarget) {
  ASSERT_TRUE(Open(32));
  ASSERT_NE(Load(2, CoordinateBmp(64, 64)), 0);
  ASSERT_NE(Load(3, CoordinateBmp(700, 500)), 0); // wider and taller than the target
  struct Case {
    int32_t number, x, y;
    int firstColumn, columns; // target columns written; the source starts at column
    int firstRow, rows;       // first − x (and row first − y)
  };
  // At x = 600 a 64-pixel sprite has 640 - 600 = 40 columns left. At -63 one column remains, and
  // at -64 none does. At (620, -50) both axes are cut, leaving 20 columns and 64 - 50 = 14 rows.
  // The 700 x 500 sprite at (-30, -10) is cut on all four sides and fills the target.
  const Case cases[] = {
      {2, 600, 0, 600, 40, 0, 64},   {2, -10, 0, 0, 54, 0, 64},     {2, -63, 0, 0, 1, 0, 64},
      {2, -64, 0, 0, 0, 0, 0},       {2, 639, 0, 639, 1, 0, 64},    {2, 640, 0, 0, 0, 0, 0},
      {2, 0, 440, 0, 64, 440, 40},   {2, 0, -10, 0, 64, 0, 54},     {2, 0, -63, 0, 64, 0, 1},
      {2, 0, -64, 0, 0, 0, 0},       {2, 0, 479, 0, 64, 479, 1},    {2, 0, 480, 0, 0, 0, 0},
      {2, 620, -50, 620, 20, 0, 14}, {3, -30, -10, 0, 640, 0, 480},
  };
  const uint32_t kMarker = 0x00FF00FFu; // never a coordinate pixel: its red byte is 0
  for (const Case &c : cases) {
    ClearTarget(kMarker);
    // The log is emptied right before the blit, so that the count covers this one call only.
    PlatformClearCallLog();
    BlitSprite(c.number, c.x, c.y);
    int blits = 0;
    // rfind with position 0 matches only at the start of the line, whatever arguments the log adds
    // after the name. The comparison yields 0 or 1, which is summed.
    for (const std::string &line : PlatformCallLog())
      blits += line.rfind("IDirectDrawSurface7::BltFast", 0) == 0;
    EXPECT_EQ(blits, c.columns ? 1 : 0) << "one fast blit per drawn sprite, none otherwise";
    int wrong = 0;
    for (int y = 0; y < 480; y++)
      for (int x = 0; x < 640; x++) {
        bool inside = x >= c.firstColumn && x < c.firstColumn + c.columns && y >= c.firstRow &&
                      y < c.firstRow + c.rows;
        // For a sprite at x = -10, target column 0 shows source column 10, since 0 - (-10) = 10.
        uint32_t expected = inside ? Coordinate32(x - c.x, y - c.y) : kMarker;
        // Only the first wrong pixel of a case is reported; otherwise one misplaced sprite could
        // produce hundreds of thousands of messages.
        if (SurfacePixel(Target(), x, y) != expected && wrong++ == 0)
          ADD_FAILURE() << "sprite " << c.number << " at " << c.x << "," << c.y
                        << ": first wrong pixel " << x << "," << y;
      }
  }
}

TEST_F(SpriteScreen, KeyedBlitLeavesTheTargetWherePixelsAreBlack) {
  ASSERT_TRUE(Open(32));
  BmpSpec spec{.width = 2, .height = 1, .bitCount = 24, .pixelRows = {0, 0, 0, 9, 9, 9, 0, 0}};
  ASSERT_NE(Load(1, EncodeBmp(spec)), 0);
  ClearTarget(0x123456);
  // Black converts to 0, which is the source key that loading gives a sprite, so the first pixel
  // is transparent and the second is not.
  BlitSpriteKeyed(1, 5, 5);
  EXPECT_EQ(SurfacePixel(Target(), 5, 5), 0x123456u);
  EXPECT_EQ(SurfacePixel(Target(), 6, 5), 0x090909u);
  // The same sprite drawn without the key writes its black pixel too, so transparency belongs to
  // the call and not to the sprite.
  BlitSprite(1, 5, 5);
  EXPECT_EQ(SurfacePixel(Target(), 5, 5), 0u);
}

TEST_F(SpriteScreen, BlitsDrawNothingWhileInactiveForAnEmptyNumberOrWithNoScreen) {
  ASSERT_TRUE(Open(32));
  ASSERT_NE(Load(1, CoordinateBmp(4, 4)), 0);
  ClearTarget(0x123456);
  gAppWindow.active = 0;
  BlitSprite(1, 0, 0);
  BlitSpriteKeyed(1, 0, 0);
  // Switched back on before the next call, so that the empty number and not the inactive window is
  // what stops it.
  gAppWindow.active = 1;
  BlitSprite(9, 0, 0);
  // One check covers all three calls, because sprite 1 would have left 0x800101 at this pixel.
  EXPECT_EQ(SurfacePixel(Target(), 1, 1), 0x123456u);
  CloseScreen();
  EXPECT_EQ(LookupSprite(1), nullptr) << "closing the screen frees every sprite";
  Load(1, CoordinateBmp(4, 4)); // may succeed: DirectDraw is still there
  BlitSprite(1, 0, 0);          // but there is no target to draw into
  // With the screen closed there is nothing to compare, so these calls pass if they return without
  // using the missing target.
  BlitSpriteKeyed(1, 0, 0);
}

TEST_F(SpriteScreen, CorpusPicturesLoadAsSpritesWithTheListedPixels) {
  REQUIRE_CORPUS();
  ASSERT_TRUE(Open(32));
  // The whole load path on the 32-bit screen must give what the readers alone give.
  auto reader = [this](const Bytes &file) {
    CorpusResult result;
    // A refused file returns the default result, with no pixels.
    if (!Load(1, file)) return result;
    IDirectDrawSurface7 *s = LookupSprite(1)->surface;
    result.width = s->width;
    result.height = s->height;
    for (int y = 0; y < s->height; y++)
      for (int x = 0; x < s->width; x++) {
        // The fourth byte of each screen pixel is left out, so the result has the same three bytes
        // per pixel, top row first, as the reader test above.
        const uint8_t *p = s->pixels + y * s->pitch + 4 * x;
        result.pixels.insert(result.pixels.end(), p, p + 3);
      }
    return result;
  };
  CheckPictureCorpus(ReadCorpusManifest("bmp/", ".bmp"), reader, "bmp_corpus.csv",
                     "BMP corpus as sprites");
  // PNG pictures come from two directories, and their entries are joined because one list holds
  // the expected results of both.
  std::vector<CorpusEntry> png = ReadCorpusManifest("png/", ".png");
  for (const CorpusEntry &e : ReadCorpusManifest("bmp/bmpsuite/html/", ".png"))
    png.push_back(e);
  CheckPictureCorpus(png, reader, "png_corpus.csv", "PNG corpus as sprites");
}

// ---- Backup and restore ---------------------------------------------------------------

class SpriteBackup : public SpriteScreen {
protected:
  // Copies whole rows by their pitch, so bytes after the visible pixels, where a surface has them,
  // take part in the comparison as well.
  Bytes Pixels(int32_t number) {
    IDirectDrawSurface7 *s = LookupSprite(number)->surface;
    return Bytes(s->pixels, s->pixels + static_cast<size_t>(s->pitch) * s->height);
  }
  // Only the number of blocks is returned. It is compared before and after a step, which shows a
  // block kept or released without depending on what else the heap holds.
  long long MainHeapBlocks() {
    long long blocks = 0, bytes = 0;
    PlatformHeapContents(MainHeap, &blocks, &bytes);
    return blocks;
  }
};

// An 8-bit BMP whose pixel (x, y) holds x + y.
Bytes DiagonalBmp(int width, int height) {
  BmpSpec spec{.width = width, .height = height, .bitCount = 8, .palette = Bytes(1024, 0)};
  // Values wrap at 256, so pixel (200, 100) holds 44. The zero colour table does not matter on an
  // 8-bit screen, which keeps the bytes unchanged.
  int rowBytes = BmpRowBytes(width, 8);
  spec.pixelRows.assign(static_cast<size_t>(rowBytes) * height, 0);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      spec.pixelRows[(height - 1 - y) * rowBytes + x] = static_cast<uint8_t>(x + y);
  return EncodeBmp(spec);
}

TEST_F(SpriteBackup, SwitchingAwayAndBackRestoresEverySpriteBitForBit) {
  for (int depth : {8, 16, 24, 32}) {
    TearDown();
    Restart();
    Init();
    ASSERT_TRUE(Open(depth)) << depth;
    // An 8-bit screen accepts 8-bit BMPs only, so that depth needs its own pictures.
    ASSERT_NE(Load(1, depth == 8 ? DiagonalBmp(640, 480) : CoordinateBmp(640, 480)), 0) << depth;
    int32_t ball = Load(AutoNumber, depth == 8 ? DiagonalBmp(64, 64) : CoordinateBmp(64, 64, 0x40));
    ASSERT_NE(ball, 0) << depth;
    Bytes background = Pixels(1), balls = Pixels(ball);
    // The program is switched away after 20 ms and back after 200 ms. Running on to 400 ms leaves
    // time for the restore before anything is checked.
    double now = HeadlessNowMs();
    HeadlessScheduleEvent({now + 20, HeadlessEventKind::Deactivate});
    HeadlessScheduleEvent({now + 200, HeadlessEventKind::Activate});
    bool lost = false;
    while (HeadlessNowMs() < now + 400) {
      PresentFrame();
      // Presenting alone may not advance the clock while the program is away, so this call keeps
      // the loop from standing still.
      GetTickCount();
      // Remembered while the loop runs, because the surface is whole again by the end and its flag
      // no longer tells that it was ever lost.
      if (LookupSprite(1)->surface->lost) lost = true;
    }
    ASSERT_TRUE(lost) << depth << ": the switch did not take the surfaces";
    EXPECT_EQ(gAppWindow.active, 1) << depth;
    EXPECT_FALSE(LookupSprite(1)->surface->lost) << depth;
    // Compared inside EXPECT_TRUE so that a failure does not print both pictures, which are over a
    // million bytes each at 32 bits.
    EXPECT_TRUE(Pixels(1) == background) << depth << ": background differs after the restore";
    EXPECT_TRUE(Pixels(ball) == balls) << depth << ": ball differs after the restore";
    // The copy is freed once it has been written back, so none may remain after the return.
    EXPECT_EQ(LookupSprite(1)->backup, nullptr) << depth;
    EXPECT_EQ(LookupSprite(ball)->backup, nullptr) << depth;
  }
}

TEST_F(SpriteBackup, ASwitchAwayAndBackAtAnyMomentKeepsTheSpritesAndTheNextFrameShows) {
  // Times in ms after the start of each case. Events reach the program only when it pumps
  // (at each present), so a switch made while it does not pump, or within one frame,
  // arrives as a deactivation and an activation in the same pump.
  struct Case {
    const char *name;
    std::vector<double> times; // away, back, away, back, ...
    double pumpsFrom;          // no present before this time: the lead-in
  } cases[] = {
      {"away and back between two frames", {20, 21}, 0},
      {"away and back before the first pump", {20, 200}, 300},
      {"away before the first pump, back after it", {20, 400}, 300},
      {"twice away and back between two frames", {20, 20.5, 21, 21.5}, 0},
      {"away for a while, then back and away again within one frame", {20, 200, 201, 260}, 0},
  };
  for (const Case &c : cases) {
    TearDown();
    Restart();
    Init();
    ASSERT_TRUE(Open(32)) << c.name;
    ASSERT_NE(Load(1, CoordinateBmp(640, 480)), 0) << c.name;
    int32_t ball = Load(AutoNumber, CoordinateBmp(64, 64, 0x40));
    ASSERT_NE(ball, 0) << c.name;
    Bytes background = Pixels(1), balls = Pixels(ball);
    double start = HeadlessNowMs();
    // Even positions switch away and odd ones switch back. The times {20, 200, 201, 260} thus mean
    // away, back, away, back, and every case ends with the program active.
    for (size_t i = 0; i < c.times.size(); i++)
      HeadlessScheduleEvent({start + c.times[i],
                             i % 2 ? HeadlessEventKind::Activate : HeadlessEventKind::Deactivate});
    // Moves the clock to the end of the lead-in without presenting, so events that fall due
    // meanwhile wait for the first present.
    while (HeadlessNowMs() < start + c.pumpsFrom)
      GetTickCount();
    PlatformClearCallLog();
    while (HeadlessNowMs() < start + 600) {
      BlitSprite(1, 0, 0);
      PresentFrame();
      GetTickCount(); // time passes while away, when nothing is flipped
    }
    const std::vector<std::string> &log = PlatformCallLog();
    // The call log is searched here instead of the lost flag, because surfaces can be taken and
    // restored within a single present and no check between two frames would see it.
    ASSERT_NE(std::find(log.begin(), log.end(), "DDrawLoseSurfaces"), log.end())
        << c.name << ": the switch did not take the surfaces";
    EXPECT_EQ(gAppWindow.active, 1) << c.name;
    EXPECT_TRUE(Pixels(1) == background) << c.name << ": background differs after the restore";
    EXPECT_TRUE(Pixels(ball) == balls) << c.name << ": ball differs after the restore";
    EXPECT_EQ(LookupSprite(1)->backup, nullptr) << c.name;
    EXPECT_EQ(LookupSprite(ball)->backup, nullptr) << c.name;
    // After the switches have settled, a single blit and present must produce exactly one more
    // flip, which shows that the program does not still think it is away.
    long long flips = HeadlessFlipCount();
    BlitSprite(1, 0, 0);
    PresentFrame();
    EXPECT_EQ(HeadlessFlipCount(), flips + 1) << c.name << ": the next frame is shown";
    HostFrame front = HeadlessFrontBuffer();
    // The saved background has the sprite surface's pitch and the front buffer has its own, so
    // rows are compared one at a time, each with its own step.
    LONG pitch = LookupSprite(1)->surface->pitch;
    bool shown = front.width == 640 && front.height == 480;
    // The size test comes first and guards the loop, so memcmp is not run on a frame of other
    // dimensions. The loop ends at the first row that differs.
    for (int y = 0; shown && y < 480; y++)
      shown = std::memcmp(front.pixels + y * front.pitch, &background[y * pitch], 640 * 4) == 0;
    EXPECT_TRUE(shown) << c.name << ": the frame shows the background";
  }
}

TEST_F(SpriteBackup, SecondBackupKeepsTheFirstCopy) {
  ASSERT_TRUE(Open(32));
  ASSERT_NE(Load(1, CoordinateBmp(16, 16)), 0);
  Bytes first = Pixels(1);
  BackupSprites();
  void *block = LookupSprite(1)->backup;
  ASSERT_NE(block, nullptr);
  IDirectDrawSurface7 *s = LookupSprite(1)->surface;
  // The surface now differs from its copy, so a second backup that took a new copy would save 0x77
  // and lose the original picture.
  std::memset(s->pixels, 0x77, static_cast<size_t>(s->pitch) * s->height);
  BackupSprites();
  EXPECT_EQ(LookupSprite(1)->backup, block);
  // Restoring a surface that was not lost still writes the copy back and frees it.
  RestoreSprites();
  // The pixels before the overwrite come back, so the copy still held the first contents and not
  // just the same address.
  EXPECT_TRUE(Pixels(1) == first);
  EXPECT_EQ(LookupSprite(1)->backup, nullptr);
}

TEST_F(SpriteBackup, FreedSpriteGivesItsBackupBackToTheHeap) {
  ASSERT_TRUE(Open(32));
  ASSERT_NE(Load(1, CoordinateBmp(16, 16)), 0);
  long long before = MainHeapBlocks();
  BackupSprites();
  // One sprite is loaded, and its backup takes exactly one block.
  EXPECT_EQ(MainHeapBlocks(), before + 1);
  EXPECT_EQ(FreeSprite(1), 1);
  EXPECT_EQ(MainHeapBlocks(), before);
}

TEST_F(SpriteBackup, FailuresAreSilentAndAFailedRestoreLockKeepsTheCopy) {
  ASSERT_TRUE(Open(32));
  ASSERT_NE(Load(1, CoordinateBmp(16, 16)), 0);
  // Each operation is made to fail in turn. Whichever one it is, the sprite must be left without a
  // copy, so a later restore cannot write back a half-made one.
  for (const char *fault : {"IDirectDraw7::CreateSurface", "IDirectDrawSurface7::Blt",
                            "IDirectDrawSurface7::Lock", "HeapAlloc"}) {
    PlatformClearFaults();
    PlatformAddFault({fault});
    BackupSprites();
    EXPECT_EQ(LookupSprite(1)->backup, nullptr) << fault;
  }
  PlatformClearFaults();
  Bytes first = Pixels(1);
  BackupSprites();
  ASSERT_NE(LookupSprite(1)->backup, nullptr);
  // This fault strikes the restore and not the backup. The copy has to outlive it, since after a
  // loss it is the only place that still holds the picture.
  PlatformAddFault({"IDirectDrawSurface7::Lock"});
  RestoreSprites();
  EXPECT_NE(LookupSprite(1)->backup, nullptr) << "kept for a later restore";
  PlatformClearFaults();
  RestoreSprites();
  EXPECT_EQ(LookupSprite(1)->backup, nullptr);
  EXPECT_TRUE(Pixels(1) == first);
}

// ---- The intro's background --------------------------------------------------------------

TEST(IntroPicture, FrameAfterEightAndAHalfSecondsShowsTheBackground) {
  Bytes png = ReadFileBytes(std::string(INVITRO_SOURCE_DIR) + "/assets/background.png");
  ResetRuntimeState();
  InitImageDecoders();
  RegisterPngDecoder();
  // The picture is opened here to learn its size, and DecodeImage below then works on this opened
  // image, so png must not change in between.
  if (!OpenImage(Source(png)) || ImageWidth() != 640 || ImageHeight() != 480)
    GTEST_SKIP() << "assets/background.png is not yet the 640x480 PNG picture";
  Bytes picture(640 * 480 * 3);
  // The reference picture is decoded straight from the file, apart from the sprite code, into
  // tight rows of 1920 bytes in blue, green, red order.
  ASSERT_EQ(DecodeImage(picture.data(), 640 * 3, 0), 1);

  // Started only after the reference has been decoded, as the intro run sets up and uses the same
  // image functions.
  StartHeadless();
  HeadlessScheduleEvent({8700, HeadlessEventKind::KeyDown, 1}); // Escape ends the run
  Bytes frame;
  double shownAt = 0;
  HeadlessSetFrameSink([&](const HostFrame &f, int64_t atNs) {
    // Keeps the first frame of the expected size and depth and ignores all later ones, so the time
    // checked below is when a picture of this kind was first shown.
    if (!frame.empty() || f.width != 640 || f.height != 480 || f.format.bitsPerPixel != 32) return;
    shownAt = atNs / 1e6;
    // Frame rows can be further apart than their 2560 bytes of pixels, so they are packed here and
    // can later be indexed by y * 640 + x.
    for (int y = 0; y < 480; y++)
      frame.insert(frame.end(), f.pixels + y * f.pitch, f.pixels + y * f.pitch + 640 * 4);
  });
  EXPECT_EQ(RunIntroHeadless(), 0);
  // The sink refers to frame and shownAt, which are local to this test, so it must not stay
  // installed after they are gone.
  HeadlessSetFrameSink(nullptr);
  ASSERT_FALSE(frame.empty()) << "no frame was shown";
  EXPECT_GE(shownAt, 8500.0);
  // Above the scroll text (which starts at y = 440) the frame is the picture itself.
  for (int y = 0; y < 440; y++)
    for (int x = 0; x < 640; x++) {
      // The frame has four bytes per pixel and the reference three, so each has its own step and
      // the frame's fourth byte is not compared.
      const uint8_t *f = &frame[(y * 640 + x) * 4], *p = &picture[(y * 640 + x) * 3];
      ASSERT_TRUE(f[0] == p[0] && f[1] == p[1] && f[2] == p[2])
          << "first differing pixel " << x << "," << y;
    }
}

} // namespace
