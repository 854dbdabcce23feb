// The thread's message queue: posted messages in order, then paint requests, as the
// platform delivers them. The host fills the queue from its events whenever a message is
// asked for.
#include "platform/host/host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/trace.h"
#include "platform/user/user_internal.h"

namespace {

// Messages join the back of gUser.queue and leave when PeekMessageA takes the first one that
// passes both filters. A hook travels with its message: it runs after the next dispatch or at the
// next peek, or at once if the message is dropped with its window. Paint requests are not queued
// here but made up from the windows' needsPaint flags.
bool InFilter(UINT message, UINT filterMin, UINT filterMax) {
  // Both bounds zero means no filter. Otherwise the range is inclusive: 0 and 5 accept messages 0
  // to 5.
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

bool ForWindow(HWND target, HWND filter) { return !filter || target == filter; }

void Queue(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UserMessageHook hook) {
  UserQueued q{};
  q.msg.hwnd = window;
  q.msg.message = message;
  q.msg.wParam = wParam;
  q.msg.lParam = lParam;
  q.afterDispatch = hook;
  gUser.queue.push_back(q);
}

} // namespace

void UserRunPendingHooks() {
  while (!gUser.pendingHooks.empty()) {
    // Taken off the list before it runs, so a hook that peeks or dispatches does not meet itself
    // again.
    UserMessageHook hook = gUser.pendingHooks.front();
    gUser.pendingHooks.erase(gUser.pendingHooks.begin());
    hook();
  }
}

void UserDropMessages(HWND window) {
  for (auto it = gUser.queue.begin(); it != gUser.queue.end();) {
    if (it->msg.hwnd != window) {
      ++it;
      continue;
    }
    // Copied out because erase destroys the entry. The loop keeps its iterator across the call, so
    // a hook must leave the queue alone.
    UserMessageHook hook = it->afterDispatch;
    it = gUser.queue.erase(it);
    if (hook) hook();
  }
}

void UserPostHostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                         UserMessageHook afterDispatch) {
  Queue(window, message, wParam, lParam, afterDispatch);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PlatformLogCall("PostMessageA", "%p %#x %#lx %#lx", static_cast<void *>(window), message,
                  static_cast<unsigned long>(wParam), static_cast<unsigned long>(lParam));
  // A null window is accepted; DispatchMessageA then finds no procedure for the message.
  if (window && !UserLookupWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Queue(window, message, wParam, lParam, nullptr);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  PlatformLogCall("PostQuitMessage", "%d", exitCode);
  Queue(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, nullptr);
}

BOOL PeekMessageA(MSG *message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  // Messages taken earlier but never dispatched have had their chance.
  UserRunPendingHooks();
  if (gHost && gHost->pumpEvents) gHost->pumpEvents();
  for (auto it = gUser.queue.begin(); it != gUser.queue.end(); ++it) {
    if (!ForWindow(it->msg.hwnd, window) || !InFilter(it->msg.message, filterMin, filterMax))
      continue;
    if (message) *message = it->msg;
    if (remove & PM_REMOVE) {
      // The hook waits until the program has had the message. Without PM_REMOVE both stay queued.
      if (it->afterDispatch) gUser.pendingHooks.push_back(it->afterDispatch);
      gUser.queue.erase(it);
    }
    return TRUE;
  }
  // Paint requests come only when nothing is posted.
  if (InFilter(WM_PAINT, filterMin, filterMax)) {
    // The oldest window wins, and PM_REMOVE makes no difference here.
    for (UserWindow *w = gUser.windows; w; w = w->next) {
      if (!w->needsPaint || !w->visible || !ForWindow(UserHandle(w), window)) continue;
      if (message) *message = MSG{UserHandle(w), WM_PAINT, 0, 0, 0, {0, 0}};
      return TRUE; // stays until BeginPaint validates the window
    }
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG *message) {
  if (!message) return FALSE;
  return message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG *message) {
  if (!message) return 0;
  PlatformLogCall("DispatchMessageA", "%#x %#lx", message->message,
                  static_cast<unsigned long>(message->wParam));
  LRESULT result = 0;
  // Looked up again, since the window may have been destroyed after the message was taken. The
  // hooks run even then.
  if (UserWindow *w = UserLookupWindow(message->hwnd))
    result = w->procedure(message->hwnd, message->message, message->wParam, message->lParam);
  UserRunPendingHooks();
  return result;
}

int UserQueuedMessageCount() { return static_cast<int>(gUser.queue.size()); }
