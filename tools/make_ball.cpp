// Generates assets/ball.png: a glossy shaded ball on pure black, 64 x 64 RGB. The black
// surround is the transparent colour of keyed blits, so every pixel of the ball is kept away
// from (0, 0, 0). The file is generated (its chunk list, IHDR IDAT IEND, leaves no room for a
// text chunk saying so); tools/README.md tells how to regenerate it.
// Usage: make_ball OUTPUT.png
#include "intro/asset_facts.h"
#include "png_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kSize = 64;
constexpr double kCentre = 32.0;
constexpr int kBallPixels = 4096 - 2933; // everything else stays pure black
constexpr size_t kFileSize = INVITRO_BALL_BYTES;

struct Vec {
  double x, y, z;
};

Vec Normalize(Vec v) {
  double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / n, v.y / n, v.z / n};
}
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Mix(Vec a, Vec b, double f) {
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

// The ball's body colour from top (t = 0) to bottom (t = 1): ice, cyan, deep blue; it stands
// out against the pink and violet of the background.
Vec BodyColour(double t) {
  const Vec top = {0.70, 0.97, 1.00}, middle = {0.10, 0.62, 0.95}, bottom = {0.12, 0.18, 0.70};
  t = std::clamp(t, 0.0, 1.0);
  return t < 0.5 ? Mix(top, middle, t * 2) : Mix(middle, bottom, t * 2 - 1);
}

uint8_t ToByte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_ball OUTPUT.png\n");
    return 2;
  }
  // The ball is the kBallPixels pixels nearest the centre; its radius follows from the count.
  std::vector<int> order(kSize * kSize);
  for (int i = 0; i < kSize * kSize; ++i)
    order[i] = i;
  auto distance = [](int i) { return std::hypot(i % kSize - kCentre, i / kSize - kCentre); };
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return distance(a) < distance(b); });
  const double radius = (distance(order[kBallPixels - 1]) + distance(order[kBallPixels])) / 2;

  const Vec light = Normalize({-0.55, 0.65, 0.60});
  const Vec half = Normalize({light.x, light.y, light.z + 1.0});
  const Vec rimLight = Normalize({0.7, -0.6, 0.2});
  std::vector<uint8_t> rgb(kSize * kSize * 3, 0);
  for (int k = 0; k < kBallPixels; ++k) {
    int i = order[k];
    double nx = (i % kSize - kCentre) / radius, ny = (kCentre - i / kSize) / radius;
    double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
    Vec n = {nx, ny, nz};
    Vec body = BodyColour(0.5 - 0.5 * ny);
    double diffuse = std::max(0.0, Dot(n, light));
    double spec = std::pow(std::max(0.0, Dot(n, half)), 36);
    double rim = std::pow(std::max(0.0, Dot(n, rimLight)), 3) * (1.0 - nz);
    double shade = 0.16 + 0.92 * diffuse;
    Vec c = {body.x * shade + spec + rim * 1.00, body.y * shade + spec + rim * 0.35,
             body.z * shade + spec + rim * 0.70}; // a pink glint of the sun from below
    uint8_t *px = &rgb[size_t(i) * 3];
    px[0] = ToByte(c.x);
    px[1] = ToByte(c.y);
    px[2] = ToByte(c.z);
    if (px[0] == 0 && px[1] == 0 && px[2] == 0) px[2] = 1; // never the transparent colour
  }

  Bytes png = StartRgbPng(kSize, kSize);
  png = FinishRgbPng(png, rgb, kSize, kSize, kFileSize);
  if (png.empty()) {
    std::fprintf(stderr, "make_ball: cannot reach %zu bytes\n", kFileSize);
    return 1;
  }
  if (!WriteFileBytes(argv[1], png)) {
    std::fprintf(stderr, "make_ball: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
