#include "platform/host/linux/linux_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kMostPopulators = 4;

void PopulatePart(char *part, size_t bytes) { madvise(part, bytes, MADV_POPULATE_WRITE); }

// Gives a block of whole huge pages its memory now, in up to four parts of at least two
// huge pages side by side: the first write to fresh memory costs more than the writing
// itself (in a virtual machine several times more), and the faults of different pages are
// served in parallel. A part whose thread cannot be had is done on this one; where the
// system cannot populate (before Linux 5.14) the pages come as they are first written.
void Populate(void *block, size_t bytes) {
  size_t parts = std::clamp<size_t>(bytes / (2 * kHugePage), 1, kMostPopulators);
  size_t part = bytes / parts / kHugePage * kHugePage;
  auto *start = static_cast<char *>(block);
  std::thread helpers[kMostPopulators - 1];
  for (size_t i = 1; i < parts; i++) {
    size_t length = i + 1 == parts ? bytes - i * part : part;
    try {
      helpers[i - 1] = std::thread(PopulatePart, start + i * part, length);
    } catch (const std::system_error &) {
      PopulatePart(start + i * part, length);
    }
  }
  PopulatePart(start, part);
  for (std::thread &helper : helpers)
    if (helper.joinable()) helper.join();
}

} // namespace

void *LinuxAllocatePages(size_t bytes, size_t *mappedBytes) {
  if (bytes < 2 * kHugePage) return nullptr;
  size_t mapped = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  LinuxAdviseHugePages(p, mapped);
  Populate(p, mapped);
  *mappedBytes = mapped;
  return p;
}

void LinuxAdviseHugePages(void *block, size_t bytes) {
  if (bytes < 2 * kHugePage) return;
  uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

void LinuxFreePages(void *block, size_t mappedBytes) { munmap(block, mappedBytes); }
