// The core library's reset: the generator unseeded, no private heaps.
#include "runtime/core/object_table.h"
#include "runtime/core/random.h"
#include "runtime/runtime_state.h"

void ResetCoreState() {
  gRandom = RandomState{};
  MainHeap = nullptr;
  ObjectListHeap = nullptr;
}
