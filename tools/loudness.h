// Loudness and peak measures of a stereo track, shared by the music generator (which aims its
// master at a loudness) and the asset tests (which check the decoded music).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace loudness_detail {

struct Biquad {
  double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
  double Run(double x) {
    double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

} // namespace loudness_detail

// Integrated loudness in LUFS after ITU-R BS.1770: K-weighting, 400 ms blocks every 100 ms,
// the absolute gate at -70 LUFS and the relative gate 10 LU below. Returns -70 for silence.
inline double IntegratedLoudness(const std::vector<float> &left, const std::vector<float> &right,
                                 double rate) {
  using loudness_detail::Biquad;
  const double pi = 3.14159265358979323846;
  double k = std::tan(pi * 1681.974450955533 / rate);
  double vh = std::pow(10.0, 3.999843853973347 / 20.0), vb = std::pow(vh, 0.4996667741545416);
  double q = 0.7071752369554196, a0 = 1.0 + k / q + k * k;
  const Biquad shelf = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                        (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                        (1.0 - k / q + k * k) / a0};
  k = std::tan(pi * 38.13547087602444 / rate);
  q = 0.5003270373238773;
  a0 = 1.0 + k / q + k * k;
  const Biquad high = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  const size_t n = std::min(left.size(), right.size());
  std::vector<double> prefix(n + 1, 0.0);
  Biquad sl = shelf, hl = high, sr = shelf, hr = high;
  for (size_t i = 0; i < n; ++i) {
    double l = hl.Run(sl.Run(left[i])), r = hr.Run(sr.Run(right[i]));
    prefix[i + 1] = prefix[i] + l * l + r * r;
  }
  const size_t block = size_t(0.4 * rate), hop = size_t(0.1 * rate);
  std::vector<double> blocks;
  for (size_t s = 0; s + block <= n; s += hop)
    blocks.push_back((prefix[s + block] - prefix[s]) / double(block));
  auto lufs = [](double z) { return -0.691 + 10.0 * std::log10(std::max(z, 1e-20)); };
  auto gatedMean = [&](double gate, double &mean) {
    double sum = 0;
    size_t count = 0;
    for (double z : blocks)
      if (lufs(z) > gate) sum += z, ++count;
    mean = count ? sum / double(count) : 0.0;
    return count;
  };
  double mean;
  if (!gatedMean(-70.0, mean)) return -70.0;
  if (!gatedMean(std::max(-70.0, lufs(mean) - 10.0), mean)) return -70.0;
  return lufs(mean);
}

// True peak in dBFS: the largest magnitude of the track upsampled four times (windowed-sinc
// interpolation, 12 taps a phase), as meters estimate inter-sample peaks.
inline double TruePeakDbfs(const std::vector<float> &left, const std::vector<float> &right) {
  const double pi = 3.14159265358979323846;
  const int low = -5, high = 6, phases = 4; // the samples m + low .. m + high around m + p/4
  double filter[phases][high - low + 1];
  for (int p = 1; p < phases; ++p)
    for (int j = low; j <= high; ++j) {
      double x = double(p) / phases - j;
      double window = 0.5 + 0.5 * std::cos(pi * x / 6.5);
      filter[p][j - low] = std::sin(pi * x) / (pi * x) * window;
    }
  double peak = 0;
  for (const std::vector<float> *channel : {&left, &right}) {
    const std::vector<float> &s = *channel;
    for (size_t m = 0; m < s.size(); ++m) {
      peak = std::max(peak, double(std::fabs(s[m])));
      if (m < size_t(-low) || m + size_t(high) >= s.size()) continue;
      for (int p = 1; p < phases; ++p) {
        double v = 0;
        for (int j = low; j <= high; ++j)
          v += filter[p][j - low] * s[m + size_t(j - low) - size_t(-low)];
        peak = std::max(peak, std::fabs(v));
      }
    }
  }
  return 20.0 * std::log10(std::max(peak, 1e-20));
}
