// Helpers shared by the asset generators.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A well-mixed 32-bit hash of a seed: the generators' only source of "randomness", so that
// every run gives the same bytes.
inline uint32_t GeneratorHash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Writes a whole file; returns false when it cannot be written completely.
inline bool WriteFileBytes(const std::string &path, const std::vector<uint8_t> &data) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  return std::fclose(file) == 0 && ok;
}
