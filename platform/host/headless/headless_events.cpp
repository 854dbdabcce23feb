// The headless host's input: scripted events delivered once the virtual clock has reached
// their time, into the keyboard state and the window's message queue, as the real host
// delivers the user's.
#include "platform/host/headless/headless_internal.h"
#include "platform/user/user.h"

namespace {

void Deliver(const HeadlessEvent &e) {
  switch (e.kind) {
  case HeadlessEventKind::KeyDown:
  case HeadlessEventKind::KeyUp:
    HostKeyEvent(e.code, e.kind == HeadlessEventKind::KeyDown);
    break;
  case HeadlessEventKind::Deactivate:
    HostFocusLost();
    break;
  case HeadlessEventKind::Activate:
    HostFocusRegained();
    break;
  case HeadlessEventKind::Close:
    HostCloseRequested();
    break;
  case HeadlessEventKind::Message:
    UserPostHostMessage(UserMainWindow(), static_cast<UINT>(e.code), e.wParam, 0);
    break;
  }
}

} // namespace

void HeadlessPumpEvents() {
  int64_t now = gHeadless.nowNs;
  while (gHeadless.nextEvent < gHeadless.events.size() &&
         HeadlessMsToNs(gHeadless.events[gHeadless.nextEvent].atMs) <= now) {
    HeadlessEvent e = gHeadless.events[gHeadless.nextEvent++];
    Deliver(e);
  }
}
