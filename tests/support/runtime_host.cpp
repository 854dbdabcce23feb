/*
 * Starts the runtime on a named host and takes it down again. State is reset first, then the host
 * is chosen, then the heaps are made; stopping ends the display and keyboard before the heaps and
 * the host last.
 */
#include "support/runtime_host.h"

#include <cstring>

#include "platform/host/headless/headless.h"
#include "platform/host/host.h"
#include "runtime/runtime.h"

bool StartRuntimeOnHost(const char *host) {
  ResetRuntimeState();
  if (std::strcmp(host, "headless") == 0)
    HeadlessConfigure(HeadlessConfig{});
  else if (!PlatformUseHost(host))
    return false;
  MainHeap = HeapCreate(0, 4000, 0);
  CreateObjectListHeap();
  return true;
}

void StopRuntimeOnHost() {
  ShutdownDisplay();
  ShutdownKeyboard();
  DestroyObjectListHeap();
  if (MainHeap) HeapDestroy(MainHeap);
  MainHeap = nullptr;
  PlatformStopHost();
}
