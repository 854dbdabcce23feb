#include "platform/host/linux/linux_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

void *LinuxAllocatePages(size_t bytes, size_t *mappedBytes) {
  if (bytes < 2 * kHugePage) return nullptr;
  size_t mapped = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  LinuxAdviseHugePages(p, mapped);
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
