// Inputs that the fuzz targets once found troublesome, kept as files under
// tests/data/fuzz/: each still loads or fails cleanly, as every input must.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/runtime.h"
#include "runtime/sound/sound.h"
#include "support/headless_run.h"
#include "support/picture_files.h"

namespace {

std::vector<std::filesystem::path> Findings(const char *kind) {
  std::vector<std::filesystem::path> files;
  std::filesystem::path dir = std::filesystem::path(INVITRO_SOURCE_DIR) / "tests/data/fuzz" / kind;
  if (std::filesystem::is_directory(dir))
    for (const auto &entry : std::filesystem::directory_iterator(dir))
      files.push_back(entry.path());
  return files;
}

} // namespace

class FuzzFindings : public HeadlessTest {};

TEST_F(FuzzFindings, SoundInputsLoadOrFailCleanly) {
  InitAudio();
  RegisterOggDecoder();
  std::vector<std::filesystem::path> files = Findings("sound");
  ASSERT_FALSE(files.empty());
  for (const auto &path : files) {
    Bytes image = ReadFileBytes(path.string());
    ASSERT_FALSE(image.empty()) << path;
    // Exactly the file's bytes in a block of their own, so that a read past them is caught.
    std::vector<uint8_t> exact(image.begin(), image.end());
    int32_t sound = LoadSoundFromMemory(1, exact.data(), static_cast<uint32_t>(exact.size()));
    // Every kept input has damaged stream headers, which the decoder refuses.
    EXPECT_EQ(sound, 0) << path;
    StartSound(1);
    FreeSound(1);
  }
  ShutdownAudio();
}
