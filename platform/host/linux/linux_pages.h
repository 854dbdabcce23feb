// What the hosts that run on Linux share: long blocks in pages of the system.
#pragma once

#include <cstddef>

// A zero-filled block of whole pages, in huge pages where the system offers them, so that
// filling a whole piece of music costs a dozen page faults instead of thousands, and given
// its memory before it returns, by several threads at once; null for a short block (the C
// library's heap serves it better) or when no mapping can be had.
void *LinuxAllocatePages(size_t bytes, size_t *mappedBytes);
void LinuxFreePages(void *block, size_t mappedBytes);
// Asks that the whole huge pages inside a block of two huge pages or more be backed by huge
// pages where the system offers them; a hint, nothing when the block is shorter.
void LinuxAdviseHugePages(void *block, size_t bytes);
