// The table of hosts, the selection of one at start, and the calls a host makes back into
// the layer.
#include "platform/host/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ddraw/ddraw.h"
#include "platform/dinput/dinput.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

// The build file lists the hosts of this build as INVITRO_HOSTS, a sequence of
// INVITRO_HOST(Name) for the records kNameHost, the default first.
#ifndef INVITRO_HOSTS
#error "the build lists no host (INVITRO_HOSTS)"
#endif
#define INVITRO_HOST(Name) extern const Host k##Name##Host;
INVITRO_HOSTS
#undef INVITRO_HOST

const Host *gHost = nullptr;

namespace {

#define INVITRO_HOST(Name) &k##Name##Host,
const Host *const kHosts[] = {INVITRO_HOSTS};
#undef INVITRO_HOST

// Forgets the shared state of every subsystem, in the order that releases users before
// what they use: the modules' objects hold device contexts and windows.
void ResetSharedState() {
  PlatformResetModules();
  GdiResetState();
  UserResetState();
}

void PostToMainWindow(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  if (HWND w = UserMainWindow()) UserPostHostMessage(w, message, wParam, lParam);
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

bool PlatformStartHost() {
  const char *asked = std::getenv("INVITRO_HOST");
  const char *name = asked && *asked ? asked : kHosts[0]->name;
  if (PlatformUseHost(name)) return true;
  bool known = false;
  for (const Host *host : kHosts)
    known = known || std::strcmp(host->name, name) == 0;
  std::fprintf(stderr, "%s: %s host \"%s\"; this build has:", PlatformProgramName(),
               known ? "cannot start the" : "no", name);
  for (const Host *host : kHosts)
    std::fprintf(stderr, " %s", host->name);
  std::fprintf(stderr, "\n");
  return false;
}

const char *PlatformProgramName() {
#ifdef __EMSCRIPTEN__
  return "invitro";
#else
  return program_invocation_short_name;
#endif
}

void PlatformStopHost() {
  if (!gHost) return;
  ResetSharedState();
  gHost->stop();
  gHost = nullptr;
}

void HostFocusLost() {
  if (!UserHostHasFocus()) return;
  DInputHostFocusLost();
  // The display is taken from the program once it has heard of the switch.
  UserHostFocusChanged(false, DDrawLoseSurfaces);
}

void HostFocusRegained() { UserHostFocusChanged(true, nullptr); }

void HostKeyEvent(int scanCode, bool down) { DInputHostKeyEvent(scanCode, down); }

void HostCloseRequested() { PostToMainWindow(WM_CLOSE); }

void HostMouseButton(int button, bool down, bool doubleClick, int x, int y) {
  LPARAM at = MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
  if (button == 0)
    PostToMainWindow(down ? (doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP, 0,
                     at);
  else if (button == 1)
    PostToMainWindow(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, at);
}

void HostWindowExposed() {
  if (HWND w = UserMainWindow()) InvalidateRect(w, nullptr, FALSE);
}
