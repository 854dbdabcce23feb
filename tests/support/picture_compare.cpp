/*
 * Reads and writes RGB pictures through libpng's simplified interface and compares them with
 * reference files. A comparison either replaces the reference, in update mode, or loads it, checks
 * the sizes and then the bytes, and leaves pictures in the build folder when they differ.
 */
#include "support/picture_compare.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

bool WritePicturePng(const std::string &path, const Picture &picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  // libpng is given only a pointer and takes width × height × 3 bytes from it, so a vector of
  // another size must be turned away first.
  if (picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) return false;
  return png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) != 0;
}

bool ReadPicturePng(const std::string &path, Picture *picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Makes libpng convert the file to 8-bit RGB whatever it stores. It must be set before
  // PNG_IMAGE_SIZE, which computes the size from the format.
  image.format = PNG_FORMAT_RGB;
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  picture->rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

std::string ComparePictureWithReference(const std::string &name, const Picture &picture,
                                        int tolerance) {
  std::string reference = std::string(INVITRO_SOURCE_DIR) + "/tests/data/" + name;
  const char *update = std::getenv("INVITRO_UPDATE_RESULTS");
  if (update && std::strcmp(update, "1") == 0) {
    return WritePicturePng(reference, picture) ? "" : "cannot write " + reference;
  }
  // Only the file name without folder and extension is kept: "a/b.png" gives "b.actual.png", so
  // equal names in different folders share their output.
  std::string stem =
      std::string(INVITRO_BINARY_DIR) + "/" + std::filesystem::path(name).stem().string();
  Picture expected;
  if (!ReadPicturePng(reference, &expected)) {
    WritePicturePng(stem + ".actual.png", picture);
    return "no reference picture " + reference + " (actual written to " + stem + ".actual.png)";
  }
  std::string difference;
  // Sizes are compared first, because the loop below indexes both pictures by the same offset.
  if (expected.width != picture.width || expected.height != picture.height) {
    difference = "size " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                 ", expected " + std::to_string(expected.width) + "x" +
                 std::to_string(expected.height);
  } else {
    for (size_t i = 0; i < picture.rgb.size() && difference.empty(); i++) {
      if (std::abs(picture.rgb[i] - expected.rgb[i]) <= tolerance) continue;
      // Byte 17 of a picture 4 pixels wide belongs to pixel 5, which is reported as (1, 1), column
      // then row.
      size_t pixel = i / 3;
      const uint8_t *a = &picture.rgb[pixel * 3], *e = &expected.rgb[pixel * 3];
      char text[160];
      std::snprintf(text, sizeof text,
                    "first differing pixel (%zu, %zu): actual (%d, %d, %d), expected (%d, %d, %d)",
                    pixel % picture.width, pixel / picture.width, a[0], a[1], a[2], e[0], e[1],
                    e[2]);
      difference = text;
    }
  }
  if (difference.empty()) return "";
  WritePicturePng(stem + ".actual.png", picture);
  WritePicturePng(stem + ".expected.png", expected);
  return difference + " (written " + stem + ".actual.png and .expected.png)";
}
