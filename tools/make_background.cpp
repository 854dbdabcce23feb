// Generates assets/background.png, the invitation picture behind the scroll text: a night sky
// with stars over a striped sun and a glowing perspective grid, the party's name as a chrome
// logo, the date and the place, and a dark, calm strip from y = 440 down where the grey scroll
// text runs. 640 x 480 RGB; chunks IHDR, pHYs, iCCP, gAMA, cHRM, IDAT, IEND (no text chunk, so
// the file cannot say it is generated; tools/README.md does). The size is exactly 96,139 bytes:
// the image data's zlib stream ends in stored blocks whose length the writer searches.
// Text is rendered with FreeType from the URW Gothic faces found through fontconfig.
// Usage: make_background OUTPUT.png [--preview PLAIN.png]
#include "font_lookup.h"
#include "generator_support.h"
#include "icc_profile.h"
#include "intro/asset_facts.h"
#include "png_writer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kHorizon = 318;  // where sky meets the grid floor
constexpr int kStripTop = 436; // the calm strip of the scroll text starts just above y = 440
constexpr size_t kFileSize = INVITRO_BACKGROUND_BYTES;
constexpr double kPi = 3.14159265358979323846;

struct Colour {
  double r, g, b;
};

Colour Mix(Colour a, Colour b, double f) {
  return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

Colour Hex(uint32_t rgb) {
  return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0};
}

// A gradient through evenly spaced stops, t from 0 to 1.
Colour Gradient(std::initializer_list<uint32_t> stops, double t) {
  std::vector<Colour> c;
  for (uint32_t s : stops)
    c.push_back(Hex(s));
  t = std::clamp(t, 0.0, 1.0) * double(c.size() - 1);
  size_t i = std::min(c.size() - 2, size_t(t));
  return Mix(c[i], c[i + 1], t - double(i));
}

struct Canvas {
  std::vector<Colour> px = std::vector<Colour>(kWidth * kHeight, Colour{0, 0, 0});
  Colour &At(int x, int y) { return px[size_t(y) * kWidth + size_t(x)]; }
  void Blend(int x, int y, Colour c, double a) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || a <= 0) return;
    Colour &d = At(x, y);
    d = Mix(d, c, std::min(1.0, a));
  }
  void Add(int x, int y, Colour c, double a) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || a <= 0) return;
    Colour &d = At(x, y);
    d = {d.r + c.r * a, d.g + c.g * a, d.b + c.b * a};
  }
};

using Mask = std::vector<double>; // coverage per pixel, 0 to 1

double Random01(uint32_t seed) { return (GeneratorHash(seed) & 0xffffff) / double(0x1000000); }

// ---- Text ----

struct TextRun {
  FT_Face face;
  int pixelSize;
  double tracking; // extra pixels between letters
};

double TextWidth(const TextRun &run, const std::string &text) {
  FT_Set_Pixel_Sizes(run.face, 0, FT_UInt(run.pixelSize));
  double width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (FT_Load_Char(run.face, FT_ULong(uint8_t(text[i])), FT_LOAD_DEFAULT)) continue;
    width += run.face->glyph->advance.x / 64.0 + (i + 1 < text.size() ? run.tracking : 0);
  }
  return width;
}

// Renders text with its baseline at `baseline`, horizontally centred on `centreX`, into a
// coverage mask. `slant` shears the glyphs for a forward lean.
Mask RenderText(const TextRun &run, const std::string &text, double centreX, int baseline,
                double slant = 0) {
  Mask mask(kWidth * kHeight, 0.0);
  FT_Set_Pixel_Sizes(run.face, 0, FT_UInt(run.pixelSize));
  if (slant != 0) {
    FT_Matrix shear = {0x10000, FT_Fixed(slant * 0x10000), 0, 0x10000};
    FT_Set_Transform(run.face, &shear, nullptr);
  }
  double pen = centreX - TextWidth(run, text) / 2;
  FT_Set_Pixel_Sizes(run.face, 0, FT_UInt(run.pixelSize));
  for (char ch : text) {
    if (FT_Load_Char(run.face, FT_ULong(uint8_t(ch)), FT_LOAD_RENDER)) continue;
    FT_GlyphSlot g = run.face->glyph;
    int x0 = int(std::lround(pen)) + g->bitmap_left, y0 = baseline - g->bitmap_top;
    for (unsigned row = 0; row < g->bitmap.rows; ++row) {
      for (unsigned col = 0; col < g->bitmap.width; ++col) {
        int x = x0 + int(col), y = y0 + int(row);
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
        double a = g->bitmap.buffer[row * unsigned(g->bitmap.pitch) + col] / 255.0;
        double &m = mask[size_t(y) * kWidth + size_t(x)];
        m = std::max(m, a);
      }
    }
    pen += g->advance.x / 64.0 + run.tracking;
  }
  FT_Set_Transform(run.face, nullptr, nullptr);
  return mask;
}

// Grows a mask by `radius` pixels (a round brush), keeping soft edges.
Mask Dilate(const Mask &in, double radius) {
  Mask out(in.size(), 0.0);
  int r = int(std::ceil(radius));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double best = 0;
      for (int dy = -r; dy <= r; ++dy) {
        int yy = y + dy;
        if (yy < 0 || yy >= kHeight) continue;
        for (int dx = -r; dx <= r; ++dx) {
          int xx = x + dx;
          if (xx < 0 || xx >= kWidth) continue;
          double d = std::sqrt(double(dx * dx + dy * dy));
          double w = std::clamp(radius + 0.5 - d, 0.0, 1.0);
          best = std::max(best, in[size_t(yy) * kWidth + size_t(xx)] * w);
        }
      }
      out[size_t(y) * kWidth + size_t(x)] = best;
    }
  }
  return out;
}

// Three box blurs: close to a Gaussian of the given radius.
Mask Blur(const Mask &in, int radius) {
  Mask a = in, b(in.size());
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        double s = 0;
        for (int d = -radius; d <= radius; ++d)
          s += a[size_t(y) * kWidth + size_t(std::clamp(x + d, 0, kWidth - 1))];
        b[size_t(y) * kWidth + size_t(x)] = s / (2 * radius + 1);
      }
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        double s = 0;
        for (int d = -radius; d <= radius; ++d)
          s += b[size_t(std::clamp(y + d, 0, kHeight - 1)) * kWidth + size_t(x)];
        a[size_t(y) * kWidth + size_t(x)] = s / (2 * radius + 1);
      }
  }
  return a;
}

// The bounding rows of a mask's ink.
void InkRows(const Mask &m, int &top, int &bottom) {
  top = kHeight;
  bottom = -1;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (m[size_t(y) * kWidth + size_t(x)] > 0.02) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
}

// ---- The scene ----

void Sky(Canvas &c) {
  for (int y = 0; y < kHorizon; ++y) {
    double t = double(y) / kHorizon;
    Colour col = Gradient({0x04020f, 0x0b0526, 0x240a45, 0x5a1360, 0xb02a6c}, std::pow(t, 1.6));
    for (int x = 0; x < kWidth; ++x)
      c.At(x, y) = col;
  }
  // Stars, denser and brighter towards the top.
  for (uint32_t i = 0; i < 260; ++i) {
    int x = int(Random01(i * 3 + 1) * kWidth);
    int y = int(std::pow(Random01(i * 3 + 2), 1.5) * (kHorizon - 60));
    double b = 0.25 + 0.75 * std::pow(Random01(i * 3 + 3), 3.0);
    Colour tint = Mix(Hex(0xcfe0ff), Hex(0xffd9f0), Random01(i * 7 + 5));
    c.Add(x, y, tint, b);
    if (b > 0.8) { // the brightest few sparkle
      for (int d = 1; d <= 3; ++d) {
        double a = b * 0.45 / d;
        c.Add(x + d, y, tint, a);
        c.Add(x - d, y, tint, a);
        c.Add(x, y + d, tint, a);
        c.Add(x, y - d, tint, a);
      }
    }
  }
}

void Sun(Canvas &c) {
  const double cx = 320, cy = kHorizon - 6, radius = 104;
  // Glow around the sun.
  for (int y = 0; y < kHorizon; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double d = std::hypot(x - cx, (y - cy) * 1.15);
      double glow = std::exp(-std::max(0.0, d - radius) / 38.0) * 0.55;
      if (d > radius) c.Add(x, y, Hex(0xff3d7f), glow * 0.5);
    }
  for (int y = int(cy - radius) - 1; y < kHorizon; ++y) {
    double v = (y - (cy - radius)) / (2 * radius); // 0 at the top of the disc
    // Stripes cut into the lower half, wider towards the horizon.
    double s = (y - (cy - radius * 0.62)) / (radius * 0.62);
    if (s > 0) {
      double period = 14.0 - 4.0 * s;
      double phase = std::fmod(y - (cy - radius * 0.62), period);
      double gap = 1.0 + 5.0 * s;
      if (phase < gap) continue;
    }
    Colour col = Gradient({0xfff3a0, 0xffc240, 0xff7a3c, 0xff2f7a, 0xd0187e}, v * 1.6);
    for (int x = 0; x < kWidth; ++x) {
      double d = std::hypot(x - cx, y - cy);
      double a = std::clamp(radius - d + 0.5, 0.0, 1.0);
      c.Blend(x, y, col, a);
    }
  }
}

void Mountains(Canvas &c) {
  // Two ranges of distant hills, darker in front, just above the horizon.
  for (int layer = 0; layer < 2; ++layer) {
    Colour col = layer ? Hex(0x1a0630) : Hex(0x2c0b4a);
    for (int x = 0; x < kWidth; ++x) {
      double u = x / double(kWidth);
      double h = 0;
      for (int k = 1; k <= 5; ++k)
        h += std::sin(u * kPi * (2.0 + 3.1 * k) + layer * 1.7 + k * 2.3) / (k * 1.3);
      double centre = std::fabs(u - 0.5) * 2; // lower in the middle, under the sun
      h = (12 + 9 * h) * (0.35 + 0.9 * centre) * (layer ? 0.75 : 1.0);
      double top = kHorizon - std::max(2.0, h);
      for (int y = int(std::floor(top)); y < kHorizon; ++y)
        c.Blend(x, y, col, std::clamp(y + 1 - top, 0.0, 1.0));
    }
  }
}

void Floor(Canvas &c) {
  for (int y = kHorizon; y < kStripTop; ++y) {
    double t = double(y - kHorizon) / (kStripTop - kHorizon);
    Colour col = Gradient({0x2a0940, 0x12052a, 0x07031a}, t);
    for (int x = 0; x < kWidth; ++x)
      c.At(x, y) = col;
  }
  // The sun's reflection on the floor.
  for (int y = kHorizon; y < kStripTop; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double d = std::hypot((x - 320) / 2.2, (y - kHorizon) * 1.2);
      c.Add(x, y, Hex(0xff3d7f), 0.25 * std::exp(-d / 30.0));
    }
  // The grid on the floor plane, seen from a camera at height 1: cross lines are whole rows,
  // the lines running away from the viewer meet at the sun. Lines closer together than a few
  // pixels fade out instead of turning into moire.
  const double vanishX = 320, depthScale = 80.0;
  Mask grid(kWidth * kHeight, 0.0);
  for (int k = 1; k < 40; ++k) {
    double z = k / 1.2; // the k-th cross line
    double y = kHorizon + depthScale / z;
    double spacing = depthScale / z - depthScale / (z + 1 / 1.2);
    double a = std::clamp((spacing - 3.0) / 5.0, 0.0, 1.0);
    if (y >= kStripTop || a <= 0) continue;
    int row = int(std::floor(y));
    double f = y - row;
    for (int x = 0; x < kWidth; ++x) {
      if (row < kStripTop)
        grid[size_t(row) * kWidth + size_t(x)] =
            std::max(grid[size_t(row) * kWidth + size_t(x)], a * (1 - f));
      if (row + 1 < kStripTop)
        grid[size_t(row + 1) * kWidth + size_t(x)] =
            std::max(grid[size_t(row + 1) * kWidth + size_t(x)], a * f);
    }
  }
  for (int y = kHorizon + 1; y < kStripTop; ++y) {
    double dy = y - kHorizon;
    double spacing = dy / 2.0; // pixels between neighbouring lines on this row
    double a = std::clamp((spacing - 4.0) / 8.0, 0.0, 1.0);
    for (int i = -60; i <= 60 && a > 0; ++i) {
      // The stretch this line crosses within the row, so that flat lines stay unbroken.
      double x0 = vanishX + i * spacing, x1 = vanishX + i * (dy + 1) / 2.0;
      double lo = std::min(x0, x1), hi = std::max(x0, x1);
      if (hi < -1 || lo > kWidth) continue;
      for (int xx = int(std::floor(lo)); xx <= int(std::floor(hi)) + 1; ++xx) {
        if (xx < 0 || xx >= kWidth) continue;
        double cover =
            std::clamp(std::min(xx + 1.0, hi + 0.5) - std::max(double(xx), lo - 0.5), 0.0, 1.0);
        double &m = grid[size_t(y) * kWidth + size_t(xx)];
        m = std::max(m, a * cover);
      }
    }
  }
  for (int y = kHorizon; y < kStripTop; ++y)
    for (int x = 0; x < kWidth; ++x) {
      size_t i = size_t(y) * kWidth + size_t(x);
      double t = double(y - kHorizon) / (kStripTop - kHorizon);
      Colour line = Mix(Hex(0xff4fb0), Hex(0x3fd8ff), t);
      c.Blend(x, y, line, grid[i] * 0.9);
    }
  // A bright horizon line.
  for (int x = 0; x < kWidth; ++x) {
    double a = 0.8 * std::exp(-std::fabs(x - 320.0) / 260.0);
    c.Add(x, kHorizon, Hex(0xffb0e0), a);
    c.Add(x, kHorizon - 1, Hex(0xff5fa8), a * 0.4);
  }
}

// The calm strip under the scroll text: near-black blue, a thin glowing rule at its top.
void Strip(Canvas &c) {
  for (int y = kStripTop; y < kHeight; ++y) {
    double t = double(y - kStripTop) / (kHeight - kStripTop);
    Colour col = Mix(Hex(0x0a0618), Hex(0x04030b), t);
    for (int x = 0; x < kWidth; ++x)
      c.At(x, y) = col;
  }
  for (int x = 0; x < kWidth; ++x) {
    double a = std::exp(-std::fabs(x - 320.0) / 240.0);
    c.Blend(x, kStripTop, Mix(Hex(0x3fd8ff), Hex(0xff4fb0), x / 640.0), 0.8 * a);
    c.Add(x, kStripTop + 1, Hex(0x3a1850), 0.5 * a);
  }
}

// The logo: chrome letters (sky above a sharp horizon, gold below) in a dark rim with a pink
// glow; a leaning "5000" in cyan under it.
void Logo(Canvas &c, FT_Face demi, FT_Face demiOblique) {
  TextRun big{demi, 98, 0.0};
  Mask name = RenderText(big, "ZORVANTA", 320, 124);
  int top, bottom;
  InkRows(name, top, bottom);
  Mask rim = Dilate(name, 3.5);
  Mask glow = Blur(Dilate(name, 5.0), 6);
  Mask shadow = Blur(rim, 3);
  for (int y = 0; y < kStripTop; ++y)
    for (int x = 0; x < kWidth; ++x) {
      size_t i = size_t(y) * kWidth + size_t(x);
      c.Add(x, y, Hex(0xff2f90), glow[i] * 0.75);
      if (y >= 6 && x >= 6) c.Blend(x, y, Hex(0x020008), shadow[i - 6 * kWidth - 6] * 0.7);
    }
  const double middle = top + (bottom - top) * 0.56;
  for (int y = 0; y < kStripTop; ++y)
    for (int x = 0; x < kWidth; ++x) {
      size_t i = size_t(y) * kWidth + size_t(x);
      c.Blend(x, y, Hex(0x14042a), rim[i]);
      if (name[i] <= 0) continue;
      Colour col;
      if (y < middle) {
        double t = (y - top) / (middle - top);
        col = Gradient({0xffffff, 0xb8e6ff, 0x4a8fe0, 0x1c3c8c}, t);
      } else {
        double t = (y - middle) / (bottom - middle);
        col = Gradient({0x3a1240, 0xc0406a, 0xffb04a, 0xfff0b0}, t);
      }
      // A diagonal glint.
      double glint = std::exp(-std::pow((x - 0.9 * y - 120.0) / 9.0, 2)) * 0.6;
      col = Mix(col, Hex(0xffffff), glint);
      c.Blend(x, y, col, name[i]);
    }

  TextRun number{demiOblique, 74, 4.0};
  Mask digits = RenderText(number, "5000", 330, bottom + 84);
  int dTop, dBottom;
  InkRows(digits, dTop, dBottom);
  Mask dRim = Dilate(digits, 3.0);
  Mask dGlow = Blur(Dilate(digits, 4.0), 6);
  for (int y = 0; y < kStripTop; ++y)
    for (int x = 0; x < kWidth; ++x) {
      size_t i = size_t(y) * kWidth + size_t(x);
      c.Add(x, y, Hex(0x20c8ff), dGlow[i] * 0.6);
      c.Blend(x, y, Hex(0x100428), dRim[i]);
      double t = double(y - dTop) / std::max(1, dBottom - dTop);
      Colour col = Gradient({0xffffff, 0x9ff2ff, 0x28c0f0, 0x1a60c0}, t);
      c.Blend(x, y, col, digits[i]);
    }
}

// The line with the date and the place, on a dark band across the floor.
void DateLine(Canvas &c, FT_Face demi) {
  TextRun small{demi, 18, 1.0};
  const int baseline = 408;
  Mask text = RenderText(small, "14-16 AUGUST 2027  //  KETTLEWORKS HALL, VARNHEM", 320, baseline);
  int top, bottom;
  InkRows(text, top, bottom);
  // A soft dark band behind the line so that the grid does not fight with the letters.
  for (int y = top - 12; y <= bottom + 12; ++y) {
    double edge = std::min(y - (top - 12), bottom + 12 - y) / 8.0;
    for (int x = 0; x < kWidth; ++x) {
      double side = std::clamp((std::min(x, kWidth - 1 - x) - 10) / 60.0, 0.0, 1.0);
      c.Blend(x, y, Hex(0x060214), 0.78 * std::clamp(edge, 0.0, 1.0) * side);
    }
  }
  Mask rim = Dilate(text, 1.5);
  for (int y = top - 4; y <= bottom + 4; ++y)
    for (int x = 0; x < kWidth; ++x) {
      size_t i = size_t(y) * kWidth + size_t(x);
      c.Blend(x, y, Hex(0x05010f), rim[i] * 0.9);
      c.Blend(x, y, Mix(Hex(0xfff0c0), Hex(0xffc0e8), x / 640.0), text[i]);
    }
}

// Quantises to 8 bits in steps of three levels: on these dark, smooth gradients the steps do
// not show, and the picture compresses to fit its size.
std::vector<uint8_t> Quantise(const Canvas &c) {
  const double step = 3.0;
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  for (size_t i = 0; i < c.px.size(); ++i) {
    const double v[3] = {c.px[i].r, c.px[i].g, c.px[i].b};
    for (size_t k = 0; k < 3; ++k)
      rgb[i * 3 + k] =
          uint8_t(std::min(255.0, step * std::round(std::clamp(v[k], 0.0, 1.0) * 255.0 / step)));
  }
  return rgb;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--preview")) {
    std::fprintf(stderr, "usage: make_background OUTPUT.png [--preview PLAIN.png]\n");
    return 2;
  }
  std::string demiPath = FindFontFile("URW Gothic:bold");
  std::string obliquePath = FindFontFile("URW Gothic:bold:oblique");
  FT_Library ft;
  FT_Face demi, oblique;
  if (FT_Init_FreeType(&ft) || demiPath.empty() || FT_New_Face(ft, demiPath.c_str(), 0, &demi) ||
      FT_New_Face(ft, obliquePath.c_str(), 0, &oblique)) {
    std::fprintf(stderr, "make_background: URW Gothic not found (fonts-urw-base35)\n");
    return 1;
  }

  Canvas canvas;
  Sky(canvas);
  Sun(canvas);
  Mountains(canvas);
  Floor(canvas);
  Logo(canvas, demi, oblique);
  DateLine(canvas, demi);
  Strip(canvas);
  std::vector<uint8_t> rgb = Quantise(canvas);
  FT_Done_Face(demi);
  FT_Done_Face(oblique);
  FT_Done_FreeType(ft);
  if (argc == 4) { // the same pixels in a plain PNG, whatever its size
    Bytes plain = StartRgbPng(kWidth, kHeight);
    Bytes filtered = FilterRgbRows(rgb, kWidth, kHeight);
    uLongf size = compressBound(uLong(filtered.size()));
    Bytes z(size);
    compress2(z.data(), &size, filtered.data(), uLong(filtered.size()), 9);
    z.resize(size);
    AppendChunk(plain, "IDAT", z);
    AppendChunk(plain, "IEND", {});
    std::fprintf(stderr, "make_background: image data compresses to %lu bytes\n", size);
    WriteFileBytes(argv[3], plain);
  }

  // sRGB-like primaries with a plain 2.2 gamma; the profile says the same.
  const Chromaticities chrm = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  const double gamma = 563.0 / 256.0; // the profile's u8Fixed8 exponent, about 2.2
  Bytes png = StartRgbPng(kWidth, kHeight);
  Bytes phys;
  PutU32(phys, 2835); // 72 dots per inch
  PutU32(phys, 2835);
  phys.push_back(1); // per metre
  AppendChunk(png, "pHYs", phys);
  std::vector<uint8_t> profile = BuildIccProfile(gamma, chrm, "Zorvanta RGB, gamma 2.2");
  Bytes iccp = {'Z', 'o', 'r', 'v', 'a', 'n', 't', 'a', ' ', 'R', 'G', 'B', 0, 0};
  uLongf packedSize = compressBound(uLong(profile.size()));
  Bytes packed(packedSize);
  compress2(packed.data(), &packedSize, profile.data(), uLong(profile.size()), 9);
  iccp.insert(iccp.end(), packed.begin(), packed.begin() + long(packedSize));
  AppendChunk(png, "iCCP", iccp);
  Bytes gama;
  PutU32(gama, uint32_t(std::lround(100000.0 / gamma)));
  AppendChunk(png, "gAMA", gama);
  Bytes chrmData;
  for (double v : {chrm.whiteX, chrm.whiteY, chrm.redX, chrm.redY, chrm.greenX, chrm.greenY,
                   chrm.blueX, chrm.blueY})
    PutU32(chrmData, uint32_t(std::lround(v * 100000.0)));
  AppendChunk(png, "cHRM", chrmData);

  png = FinishRgbPng(png, rgb, kWidth, kHeight, kFileSize);
  if (png.empty()) {
    std::fprintf(stderr, "make_background: cannot reach %zu bytes\n", kFileSize);
    return 1;
  }
  if (!WriteFileBytes(argv[1], png)) {
    std::fprintf(stderr, "make_background: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
