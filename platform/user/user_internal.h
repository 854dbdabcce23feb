// The windowing record, shared by the window code and the message queue code.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/user/user.h"

struct UserClass {
  std::string name;
  WNDCLASSEXA info;
  UserClass *next;
};

struct UserWindow {
  uint32_t magic; // kUserWindowMagic while alive
  const UserClass *windowClass;
  WNDPROC procedure;
  std::string title;
  DWORD style;
  RECT rect;
  bool visible;
  bool minimized;
  bool needsPaint;
  bool needsErase;
  BYTE paintDC; // BeginPaint hands out its address: a context this layer draws nowhere
  UserWindow *next;
};
constexpr uint32_t kUserWindowMagic = 0x55534557; // "USEW"

struct UserQueued {
  MSG msg;
  UserMessageHook afterDispatch;
};

struct UserState {
  // Lists with plain heads, oldest first: what is alive stays reachable to the end.
  UserClass *classes;
  int classCount;
  UserWindow *windows;
  std::deque<UserQueued> queue;
  std::vector<UserMessageHook> pendingHooks; // of messages taken but not yet dispatched
  HWND foreground;
  bool hostUnfocused; // the user is in another program
  int cursorCount;
};
extern UserState gUser;

// The live window record of a handle, or null.
UserWindow *UserLookupWindow(HWND window);
inline HWND UserHandle(UserWindow *w) { return reinterpret_cast<HWND>(w); }
// Tells the host what the window looks like now.
void UserNotifyHost(UserWindow *w);
// Runs the hooks of messages taken by PeekMessageA.
void UserRunPendingHooks();
// Drops a window's queued messages (their hooks run).
void UserDropMessages(HWND window);
