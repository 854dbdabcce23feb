// The host contract: choosing a host by name at start, a host that supplies only the
// entries the layer cannot do without, and the long blocks of pages the Linux hosts give.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "intro/intro.h"
#include "platform/host/host.h"
#include "platform/host/linux/linux_pages.h"
#include "runtime/core/object_table.h"
#include "runtime/display/display.h"
#include "runtime/keyboard/keyboard.h"
#include "runtime/runtime.h"
#include "runtime/sound/sound.h"
#include "runtime/text/text.h"

namespace {

struct HostChoiceCase {
  const char *variable; // INVITRO_HOST, or null for none
  bool starts;
  const char *host;    // the host in use afterwards
  const char *message; // on the standard error after the program's name, "" for none
};

const HostChoiceCase kHostChoices[] = {
    {nullptr, true, "sdl", ""},
    {"", true, "sdl", ""},
    {"headless", true, "headless", ""},
    {"sdl", true, "sdl", ""},
    {"vga", false, nullptr, ": no host \"vga\"; this build has: sdl headless\n"},
    {"Headless", false, nullptr, ": no host \"Headless\"; this build has: sdl headless\n"},
};

TEST(HostChoice, ByNameFromTheEnvironmentElseTheDefaultNeverAFallback) {
  for (const HostChoiceCase &c : kHostChoices) {
    SCOPED_TRACE(c.variable ? c.variable : "(unset)");
    if (c.variable)
      setenv("INVITRO_HOST", c.variable, 1);
    else
      unsetenv("INVITRO_HOST");
    testing::internal::CaptureStderr();
    bool started = PlatformStartHost();
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(started, c.starts);
    EXPECT_EQ(message, *c.message ? "invitro_tests" + std::string(c.message) : "");
    if (c.host) {
      ASSERT_NE(gHost, nullptr);
      EXPECT_STREQ(gHost->name, c.host);
    } else {
      EXPECT_EQ(gHost, nullptr);
    }
    PlatformStopHost();
  }
  unsetenv("INVITRO_HOST");
}

// A host with nothing but a clock and an exit: no window, display, input, audio or
// density. Every other entry is null and the layer must test it before the call.
struct BareExit {
  UINT code;
};
DWORD gBareTicks;
bool BareStart() { return true; }
void BareStop() {}
DWORD BareTickCount() { return gBareTicks += 5; }
void BareExitProcess(UINT code) { throw BareExit{code}; }
const Host kBareHost = {
    .name = "bare",
    .start = BareStart,
    .stop = BareStop,
    .tickCount = BareTickCount,
    .exitProcess = BareExitProcess,
};

TEST(BareHost, TheRuntimeRefusesWhatIsMissingAndTheIntroRunsItsCourse) {
  PlatformStopHost();
  ResetRuntimeState();
  gHost = &kBareHost;
  gBareTicks = 0;
  MainHeap = HeapCreate(0, 4000, 0);
  CreateObjectListHeap();
  InitFontTable();
  EXPECT_NE(InitDisplay(), 0);
  EXPECT_EQ(InitAudio(), 0);
  EXPECT_NE(LoadFontFace(1, "Century Gothic", 24, 272), 0); // at the default 96 dots per inch
  EXPECT_EQ(OpenFullScreen(640, 480, 32, "bare"), 0);
  PresentFrame();
  ShutdownDisplay();
  ShutdownAudio();
  ShutdownKeyboard();
  ReleaseAllFonts();
  DestroyObjectListHeap();
  HeapDestroy(MainHeap);
  MainHeap = nullptr;

  // The whole intro: 135 s of its clock without a screen or a sound, then exit code 0.
  ResetRuntimeState();
  gBareTicks = 0;
  UINT code = 1;
  try {
    IntroEntry();
  } catch (const BareExit &exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 0u);
  EXPECT_GT(gBareTicks, 135000u);
  PlatformStopHost();
}

// A long block is zero and all in memory when it is given, whether it is populated in one
// part or in several, with a last part longer than the others; a short one is refused.
TEST(LinuxPages, ALongBlockComesZeroAndResident) {
  const size_t kMiB = size_t(1) << 20;
  // Where the system cannot populate, the pages come as they are written: nothing to see.
  void *probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  bool populates = madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
  munmap(probe, 4096);
  size_t mapped = 0;
  EXPECT_EQ(LinuxAllocatePages(3 * kMiB, &mapped), nullptr) << "a short block";
  for (size_t bytes : {4 * kMiB, 9 * kMiB + 5, 26 * kMiB, 40 * kMiB - 1}) {
    SCOPED_TRACE(bytes);
    auto *block = static_cast<unsigned char *>(LinuxAllocatePages(bytes, &mapped));
    ASSERT_NE(block, nullptr);
    EXPECT_GE(mapped, bytes);
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((mapped + page - 1) / page);
    ASSERT_EQ(mincore(block, mapped, resident.data()), 0);
    if (populates) {
      size_t absent = static_cast<size_t>(std::count_if(resident.begin(), resident.end(),
                                                        [](unsigned char r) { return !(r & 1); }));
      EXPECT_EQ(absent, 0u) << "pages not in memory when given";
    }
    EXPECT_TRUE(std::all_of(block, block + mapped, [](unsigned char b) { return b == 0; }));
    LinuxFreePages(block, mapped);
  }
}

} // namespace
