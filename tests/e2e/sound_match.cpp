// Finds where one recording of sound lies in another and how alike they are: both raw
// signed 16-bit stereo at the same rate, each from its first sound on. A coarse search over
// loudness envelopes gives the offset, a search over samples around it refines it. The span
// compared is then followed one second at a time, each second found near where the one
// before it was (a device that falls behind on a busy machine drops or repeats a few
// milliseconds), and the likeness is the median of the seconds' normalised correlations
// (1: the same sound).
// Usage: invitro-sound-match REFERENCE.raw RECORDED.raw SECONDS
// Prints "offset=MS correlation=C compared=SECONDS seconds=ALIKE/ALL shifts=N"; exits 1
// when there is not enough sound.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = kRate / 100;  // 10 ms envelope blocks
constexpr int kCoarseBlocks = 50;    // coarse search: ±500 ms
constexpr int kFineSamples = kBlock; // fine search: ±10 ms around the coarse offset

// The mono samples of a file, from its first one that is not near silence.
bool ReadSound(const char *path, std::vector<float> *out) {
  FILE *f = std::fopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "sound-match: cannot open %s\n", path);
    return false;
  }
  short frame[2];
  bool started = false;
  while (std::fread(frame, sizeof frame, 1, f) == 1) {
    float v = (frame[0] + frame[1]) / 65536.0f;
    if (!started && std::fabs(v) < 100.0f / 32768) continue;
    started = true;
    out->push_back(v);
  }
  std::fclose(f);
  return true;
}

// Normalised correlation of a[i] with b[i + shift] over i in [from, from + n); 0 where b
// holds less than half of that span.
double Correlate(const std::vector<float> &a, const std::vector<float> &b, long shift, long n,
                 long from = 0) {
  double ab = 0, aa = 0, bb = 0;
  long overlap = 0;
  for (long i = from; i < from + n && i < static_cast<long>(a.size()); i++) {
    long j = i + shift;
    if (j < 0 || j >= static_cast<long>(b.size())) continue;
    ab += a[i] * b[j];
    aa += a[i] * a[i];
    bb += b[j] * b[j];
    overlap++;
  }
  return 2 * overlap >= n && aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

std::vector<float> Envelope(const std::vector<float> &s) {
  std::vector<float> e(s.size() / kBlock);
  for (size_t k = 0; k < e.size(); k++) {
    double sum = 0;
    for (int i = 0; i < kBlock; i++)
      sum += std::fabs(s[k * kBlock + i]);
    e[k] = static_cast<float>(sum / kBlock);
  }
  return e;
}

// The shift of b against a that matches a over [from, from + n) best: envelope blocks
// within kCoarseBlocks of nearBlock, then samples within kFineSamples of that.
long BestShift(const std::vector<float> &a, const std::vector<float> &b,
               const std::vector<float> &ea, const std::vector<float> &eb, long nearBlock,
               long from, long n, long fineN) {
  long bestBlock = nearBlock;
  double best = -2;
  for (long k = nearBlock - kCoarseBlocks; k <= nearBlock + kCoarseBlocks; k++) {
    double c = Correlate(ea, eb, k, n / kBlock, from / kBlock);
    if (c > best) best = c, bestBlock = k;
  }
  long bestShift = bestBlock * kBlock;
  best = -2;
  for (long d = bestBlock * kBlock - kFineSamples; d <= bestBlock * kBlock + kFineSamples; d++) {
    double c = Correlate(a, b, d, fineN, from);
    if (c > best) best = c, bestShift = d;
  }
  return bestShift;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s REFERENCE.raw RECORDED.raw SECONDS\n", argv[0]);
    return 2;
  }
  std::vector<float> reference, recorded;
  if (!ReadSound(argv[1], &reference) || !ReadSound(argv[2], &recorded)) return 2;
  long wanted = static_cast<long>(std::atof(argv[3]) * kRate);
  long n = std::min<long>(wanted, static_cast<long>(reference.size()) - kBlock * kCoarseBlocks);
  if (n <= kRate || static_cast<long>(recorded.size()) < n) {
    std::printf("offset=0 correlation=0 compared=%.1f\n",
                static_cast<double>(recorded.size()) / kRate);
    std::fprintf(stderr, "sound-match: not enough sound to compare\n");
    return 1;
  }
  std::vector<float> er = Envelope(reference), ed = Envelope(recorded);
  long first = BestShift(reference, recorded, er, ed, 0, 0, n, std::min<long>(n, 3L * kRate));
  std::vector<double> seconds;
  long shift = first, shifts = 0;
  for (long from = 0; from + kRate <= n; from += kRate) {
    long s = BestShift(reference, recorded, er, ed, shift / kBlock, from, kRate, kRate);
    if (std::labs(s - shift) > kRate / 200) shifts++; // moved by more than 5 ms
    shift = s;
    seconds.push_back(Correlate(reference, recorded, shift, kRate, from));
  }
  std::sort(seconds.begin(), seconds.end());
  double median = seconds[seconds.size() / 2];
  long alike = std::count_if(seconds.begin(), seconds.end(), [](double c) { return c >= 0.6; });
  std::printf("offset=%.2f correlation=%.4f compared=%.1f seconds=%ld/%zu shifts=%ld\n",
              first * 1000.0 / kRate, median, static_cast<double>(n) / kRate, alike, seconds.size(),
              shifts);
  return 0;
}
