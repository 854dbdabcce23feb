// Private heaps and global memory. A heap keeps its blocks on a list so that HeapDestroy
// can free whatever is still in it; every block carries a header naming its heap.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/host/host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/trace.h"
#include "platform/layer_helpers.h"

namespace {

constexpr uint32_t kHeapMagic = 0x48454150;   // "HEAP"
constexpr uint32_t kBlockMagic = 0x424C4B30;  // "BLK0"
constexpr uint32_t kGlobalMagic = 0x474C4F42; // "GLOB"

struct Heap;

struct alignas(16) BlockHeader {
  uint32_t magic;
  Heap *heap;
  BlockHeader *prev;
  BlockHeader *next;
  SIZE_T size;
};

struct Heap {
  uint32_t magic;
  DWORD options;
  SIZE_T maximumSize; // 0: growable
  SIZE_T bytes;
  long long blocks;
  BlockHeader *first;
  Heap *nextHeap;
};

struct alignas(16) GlobalHeader {
  uint32_t magic;
  SIZE_T size;
};

struct KernelHeaps {
  std::mutex lock;
  Heap *heaps;
  int liveHeaps;
  long long liveGlobals;
  SIZE_T largestRequest;
};
KernelHeaps heaps;

Heap *FindHeap(HANDLE handle) {
  for (Heap *h = heaps.heaps; h; h = h->nextHeap)
    if (h == handle && h->magic == kHeapMagic) return h;
  return nullptr;
}

BlockHeader *FindBlock(Heap *heap, LPCVOID block) {
  if (!block) return nullptr;
  auto *header = reinterpret_cast<BlockHeader *>(const_cast<void *>(block)) - 1;
  if (header->magic != kBlockMagic || header->heap != heap) return nullptr;
  return header;
}

bool FitsHeap(const Heap *heap, SIZE_T oldBytes, SIZE_T newBytes) {
  if (heap->maximumSize == 0) return true;
  return heap->bytes - oldBytes + newBytes <= heap->maximumSize;
}

// Larger requests are refused before the C heap is asked: 1 TiB, or half the address space
// where that is smaller, so that header plus bytes cannot overflow.
constexpr SIZE_T kLargestBlock =
    static_cast<SIZE_T>(std::min<uint64_t>(uint64_t(1) << 40, SIZE_MAX / 2));

// Called with the lock held.
void NoteRequest(SIZE_T bytes) {
  if (bytes > heaps.largestRequest) heaps.largestRequest = bytes;
}

// A large block (a whole piece of decoded music) is asked to lie in huge pages where the
// system offers them: its first writes then fault a few hundred times less often.
void AdviseHugePages(void *block, SIZE_T bytes) {
  if (gHost && gHost->adviseHugePages) gHost->adviseHugePages(block, bytes);
}

// A block of header plus bytes from the C heap, zeroed when asked; null (with the last
// error set) when it is too large or cannot be had.
void *AllocateWithHeader(SIZE_T headerBytes, SIZE_T bytes, bool zero) {
  void *block = bytes > kLargestBlock ? nullptr
                : zero                ? std::calloc(1, headerBytes + bytes)
                                      : std::malloc(headerBytes + bytes);
  if (!block)
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  else
    AdviseHugePages(block, headerBytes + bytes);
  return block;
}

void LinkBlock(Heap *heap, BlockHeader *header) {
  header->prev = nullptr;
  header->next = heap->first;
  if (heap->first) heap->first->prev = header;
  heap->first = header;
  heap->bytes += header->size;
  heap->blocks++;
}

void UnlinkBlock(Heap *heap, BlockHeader *header) {
  if (header->prev)
    header->prev->next = header->next;
  else
    heap->first = header->next;
  if (header->next) header->next->prev = header->prev;
  heap->bytes -= header->size;
  heap->blocks--;
}

} // namespace

HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize) {
  if (PlatformEntry("HeapCreate", nullptr, "0x%x,%zu,%zu", options, initialSize, maximumSize)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto *heap = static_cast<Heap *>(std::calloc(1, sizeof(Heap)));
  if (!heap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard guard(heaps.lock);
  heap->magic = kHeapMagic;
  heap->options = options;
  heap->maximumSize = maximumSize;
  heap->nextHeap = heaps.heaps;
  heaps.heaps = heap;
  heaps.liveHeaps++;
  return heap;
}

BOOL HeapDestroy(HANDLE handle) {
  PlatformLogCall("HeapDestroy", "%p", handle);
  std::lock_guard guard(heaps.lock);
  Heap *heap = FindHeap(handle);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  for (BlockHeader *b = heap->first; b;) {
    BlockHeader *next = b->next;
    b->magic = 0;
    std::free(b);
    b = next;
  }
  UnlinkObject(heaps.heaps, heap, &Heap::nextHeap);
  heap->magic = 0;
  std::free(heap);
  heaps.liveHeaps--;
  return TRUE;
}

LPVOID HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
  if (PlatformFault("HeapAlloc")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard guard(heaps.lock);
  NoteRequest(bytes);
  Heap *heap = FindHeap(handle);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!FitsHeap(heap, 0, bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto *header = static_cast<BlockHeader *>(
      AllocateWithHeader(sizeof(BlockHeader), bytes, (flags & HEAP_ZERO_MEMORY) != 0));
  if (!header) return nullptr;
  header->magic = kBlockMagic;
  header->heap = heap;
  header->size = bytes;
  LinkBlock(heap, header);
  return header + 1;
}

LPVOID HeapReAlloc(HANDLE handle, DWORD flags, LPVOID block, SIZE_T bytes) {
  if (PlatformFault("HeapReAlloc")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard guard(heaps.lock);
  NoteRequest(bytes);
  Heap *heap = FindHeap(handle);
  BlockHeader *header = heap ? FindBlock(heap, block) : nullptr;
  if (!header) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SIZE_T oldBytes = header->size;
  if ((flags & HEAP_REALLOC_IN_PLACE_ONLY) && bytes > oldBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (bytes > kLargestBlock || !FitsHeap(heap, oldBytes, bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  UnlinkBlock(heap, header);
  BlockHeader *grown;
  if ((flags & HEAP_ZERO_MEMORY) && bytes > oldBytes) {
    // A zeroed block with the old bytes copied in, rather than zeros written after them: the
    // C heap makes a large block of pages that are zeroed when first touched, as the
    // platform's heap does, so a table grown far past what it holds costs what it holds.
    grown = static_cast<BlockHeader *>(AllocateWithHeader(sizeof(BlockHeader), bytes, true));
    if (grown) {
      std::memcpy(grown, header, sizeof(BlockHeader) + oldBytes);
      header->magic = 0;
      std::free(header);
    }
  } else {
    grown = static_cast<BlockHeader *>(std::realloc(header, sizeof(BlockHeader) + bytes));
    if (grown) AdviseHugePages(grown, sizeof(BlockHeader) + bytes);
  }
  if (!grown) {
    LinkBlock(heap, header);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  grown->size = bytes;
  LinkBlock(heap, grown);
  return grown + 1;
}

BOOL HeapFree(HANDLE handle, DWORD, LPVOID block) {
  if (!block) return TRUE;
  std::lock_guard guard(heaps.lock);
  Heap *heap = FindHeap(handle);
  BlockHeader *header = heap ? FindBlock(heap, block) : nullptr;
  if (!header) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UnlinkBlock(heap, header);
  header->magic = 0;
  std::free(header);
  return TRUE;
}

SIZE_T HeapSize(HANDLE handle, DWORD, LPCVOID block) {
  std::lock_guard guard(heaps.lock);
  Heap *heap = FindHeap(handle);
  BlockHeader *header = heap ? FindBlock(heap, block) : nullptr;
  return header ? header->size : static_cast<SIZE_T>(-1);
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  {
    std::lock_guard guard(heaps.lock);
    NoteRequest(bytes);
  }
  if (PlatformFault("GlobalAlloc")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto *header = static_cast<GlobalHeader *>(
      AllocateWithHeader(sizeof(GlobalHeader), bytes, (flags & GMEM_ZEROINIT) != 0));
  if (!header) return nullptr;
  header->magic = kGlobalMagic;
  header->size = bytes;
  std::lock_guard guard(heaps.lock);
  heaps.liveGlobals++;
  return header + 1;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (!block) return nullptr;
  auto *header = static_cast<GlobalHeader *>(block) - 1;
  if (header->magic != kGlobalMagic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return block;
  }
  header->magic = 0;
  std::free(header);
  std::lock_guard guard(heaps.lock);
  heaps.liveGlobals--;
  return nullptr;
}

HeapStatistics PlatformHeapStatistics() {
  std::lock_guard guard(heaps.lock);
  HeapStatistics s{};
  s.liveHeaps = heaps.liveHeaps;
  for (Heap *h = heaps.heaps; h; h = h->nextHeap) {
    s.liveBlocks += h->blocks;
    s.liveBytes += static_cast<long long>(h->bytes);
  }
  s.liveGlobals = heaps.liveGlobals;
  s.largestRequest = static_cast<long long>(heaps.largestRequest);
  return s;
}

void PlatformClearLargestRequest() {
  std::lock_guard guard(heaps.lock);
  heaps.largestRequest = 0;
}

bool PlatformHeapContents(HANDLE handle, long long *blocks, long long *bytes) {
  std::lock_guard guard(heaps.lock);
  Heap *heap = FindHeap(handle);
  if (!heap) return false;
  if (blocks) *blocks = heap->blocks;
  if (bytes) *bytes = static_cast<long long>(heap->bytes);
  return true;
}
