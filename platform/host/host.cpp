// The table of hosts and the selection of one at start.
#include <cstring>

#include "platform/ddraw/ddraw.h"
#include "platform/dinput/dinput.h"
#include "platform/dsound/dsound.h"
#include "platform/gdi/gdi.h"
#include "platform/host/host.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

const Host *gHost = nullptr;

namespace {

const Host *const kHosts[] = {&kSdlHost, &kHeadlessHost};

// Forgets the shared state of every subsystem, in the order that releases users before
// what they use.
void ResetSharedState() {
  DSoundResetState();
  DInputResetState();
  DDrawResetState();
  GdiResetState();
  UserResetState();
  PlatformResetModules();
}

} // namespace

bool PlatformUseHost(const char *name) {
  for (const Host *host : kHosts) {
    if (std::strcmp(host->name, name) != 0) continue;
    PlatformStopHost();
    gHost = host;
    if (!host->start()) {
      gHost = nullptr;
      return false;
    }
    return true;
  }
  return false;
}

void PlatformStopHost() {
  if (!gHost) return;
  ResetSharedState();
  gHost->stop();
  gHost = nullptr;
}
