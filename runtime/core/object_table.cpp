// The runtime's private heaps and the identity sequence of automatically numbered objects.
#include "runtime/core/object_table.h"

HANDLE MainHeap;
HANDLE ObjectListHeap;

namespace {
int32_t identitiesHandedOut;
} // namespace

void CreateObjectListHeap() { ObjectListHeap = HeapCreate(0, 1024, 0); }

void DestroyObjectListHeap() {
  if (ObjectListHeap) HeapDestroy(ObjectListHeap);
  ObjectListHeap = nullptr;
}

int32_t NextObjectIdentity() {
  // Wraps within the identity range; 2^30 creations in one run are far beyond any program.
  int32_t identity = kFirstIdentity + (identitiesHandedOut & 0x3FFFFFFF);
  identitiesHandedOut++;
  return identity;
}
