#include "platform/host/linux/linux_pages.h"

#include <sys/mman.h>

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

void *LinuxAllocatePages(size_t bytes, size_t *mappedBytes) {
  if (bytes < 2 * kHugePage) return nullptr;
  size_t mapped = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, mapped, MADV_HUGEPAGE);
  *mappedBytes = mapped;
  return p;
}

void LinuxFreePages(void *block, size_t mappedBytes) { munmap(block, mappedBytes); }
