// Picture tests: RGB pictures compared with checked-in reference PNG files under
// tests/data/, with a stated tolerance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb; // width × height × (red, green, blue), rows top first
};

// False when the file cannot be written.
bool WritePicturePng(const std::string &path, const Picture &picture);
// False when the file cannot be read as a PNG.
bool ReadPicturePng(const std::string &path, Picture *picture);

// Compares the picture with tests/data/name: every channel of every pixel may differ by at
// most tolerance. Returns "" when it matches; otherwise writes the actual and the expected
// picture beside the build (name.actual.png, name.expected.png) and returns a description
// naming the first differing pixel. INVITRO_UPDATE_RESULTS=1 rewrites the reference.
std::string ComparePictureWithReference(const std::string &name, const Picture &picture,
                                        int tolerance);
