// Window classes, windows, showing and placing them, painting, the cursor and activation.
// A window procedure runs synchronously inside the calls that create, show or activate a
// window, on the caller's thread.

#include <algorithm>
#include <cstring>

#include "platform/host/host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/trace.h"
#include "platform/layer_helpers.h"
#include "platform/user/user_internal.h"

// A window is a heap record in a list held by gUser, and its HWND is the record's address, good
// only while UserLookupWindow finds it there. Calls from the program change the record, run its
// procedure directly through Send and report the new look to the host. Focus changes come the
// other way, from the host, and reach the program as queued WM_ACTIVATE messages. Both paths
// maintain gUser.foreground, which stays null while the user is elsewhere.
UserState gUser;

namespace {

// Case is ignored, so "Main" and "MAIN" name the same class and cannot both be registered.
UserClass *FindClass(const char *name) {
  for (UserClass *c = gUser.classes; c; c = c->next)
    if (PlatformCompareNoCase(c->name.c_str(), name) == 0) return c;
  return nullptr;
}

LRESULT Send(UserWindow *w, UINT message, WPARAM wParam, LPARAM lParam) {
  return w->procedure(UserHandle(w), message, wParam, lParam);
}

// Makes the window the one the user types into, when the user is in this program.
void Activate(UserWindow *w) {
  // While the user is elsewhere nothing is activated; UserHostFocusChanged picks a window on
  // return. Activating the active window again sends nothing.
  if (gUser.hostUnfocused || gUser.foreground == UserHandle(w)) return;
  HWND previous = gUser.foreground;
  if (UserWindow *p = UserLookupWindow(previous)) {
    // Cleared first, so that a procedure asking for the foreground window during the switch gets
    // null rather than itself.
    gUser.foreground = nullptr;
    Send(p, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(UserHandle(w)));
  }
  gUser.foreground = UserHandle(w);
  Send(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(previous));
}

void Deactivate(UserWindow *w) {
  if (gUser.foreground != UserHandle(w)) return;
  gUser.foreground = nullptr;
  // The high word tells a minimized window from a hidden one, so ShowWindow sets the minimized
  // flag before calling this.
  Send(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, w->minimized ? 1 : 0), 0);
}

} // namespace

UserWindow *UserLookupWindow(HWND window) {
  auto *w = reinterpret_cast<UserWindow *>(window);
  if (!w) return nullptr;
  // The address is compared with the live list before any field is read, so a stale handle is
  // never dereferenced.
  for (UserWindow *live = gUser.windows; live; live = live->next)
    if (live == w) return w->magic == kUserWindowMagic ? w : nullptr;
  return nullptr;
}

void UserNotifyHost(UserWindow *w) {
  if (!gHost || !gHost->windowChanged) return;
  // The host gets a size, not a position: a rect from 10, 20 to 650, 500 is reported as 640 by
  // 480. A minimized window is reported as not shown.
  gHost->windowChanged(UserHandle(w), w->title.c_str(), w->rect.right - w->rect.left,
                       w->rect.bottom - w->rect.top, w->visible && !w->minimized);
}

ATOM RegisterClassExA(const WNDCLASSEXA *windowClass) {
  if (PlatformEntry("RegisterClassExA", nullptr, "%s",
                    windowClass && windowClass->lpszClassName ? windowClass->lpszClassName
                                                              : "(null)")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXA) || !windowClass->lpfnWndProc ||
      !windowClass->lpszClassName || !windowClass->lpszClassName[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (FindClass(windowClass->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto *c = new UserClass{windowClass->lpszClassName, *windowClass, nullptr};
  c->info.lpszClassName = nullptr; // the name is kept in the record, not the caller's text
  c->info.lpszMenuName = nullptr;
  UserClass **tail = &gUser.classes;
  while (*tail)
    tail = &(*tail)->next;
  *tail = c;
  // The first class gets 0xC000, the next 0xC001. The record does not keep the number; windows
  // find their class by name.
  return static_cast<ATOM>(0xC000 + gUser.classCount++);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU, HINSTANCE, LPVOID) {
  if (PlatformEntry("CreateWindowExA", nullptr, "%#x %s \"%s\" %#x %d %d %d %d", exStyle,
                    className ? className : "(null)", windowName ? windowName : "", style, x, y,
                    width, height)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  UserClass *c = className ? FindClass(className) : nullptr;
  if (!c) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if (parent && !UserLookupWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto *w = new UserWindow{};
  w->magic = kUserWindowMagic;
  w->windowClass = c;
  w->procedure = c->info.lpfnWndProc;
  w->title = windowName ? windowName : "";
  // WS_VISIBLE is held back until ShowWindow sets it at the end, so the window counts as hidden
  // during its creation messages.
  w->style = style & ~WS_VISIBLE;
  w->rect = {x, y, x + width, y + height};
  // Linked before the first message, because the procedure may pass its handle to calls that look
  // it up. Adding at the tail keeps the oldest window first, which UserMainWindow relies on.
  UserWindow **tail = &gUser.windows;
  while (*tail)
    tail = &(*tail)->next;
  *tail = w;
  HWND handle = UserHandle(w);
  // WM_NCCREATE refuses with 0, WM_CREATE with -1. DefWindowProcA answers TRUE and 0, which lets
  // creation go on. A refused window still receives WM_DESTROY.
  if (!Send(w, WM_NCCREATE, 0, 0) || Send(w, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  return handle;
}

BOOL DestroyWindow(HWND window) {
  PlatformLogCall("DestroyWindow", "%p", static_cast<void *>(window));
  UserWindow *w = UserLookupWindow(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Hiding comes first, so the procedure hears of it, and of losing activation, while the handle
  // is still valid.
  if (w->visible) ShowWindow(window, SW_HIDE);
  Send(w, WM_DESTROY, 0, 0);
  // After WM_DESTROY, so that messages the procedure posted to its own window go too. A WM_QUIT
  // from PostQuitMessage survives, having no window.
  UserDropMessages(window);
  if (gUser.foreground == window) gUser.foreground = nullptr;
  if (gHost && gHost->windowChanged) gHost->windowChanged(window, "", 0, 0, false);
  UnlinkObject(gUser.windows, w, &UserWindow::next);
  w->magic = 0;
  delete w;
  return TRUE;
}

BOOL IsWindow(HWND window) { return UserLookupWindow(window) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND window) {
  UserWindow *w = UserLookupWindow(window);
  // A minimized window still counts as visible.
  return w && w->visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND window) {
  UserWindow *w = UserLookupWindow(window);
  return w && w->minimized ? TRUE : FALSE;
}

HWND GetForegroundWindow() { return gUser.foreground; }

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  UserWindow *w = UserLookupWindow(window);
  if (!w) return 0;
  switch (message) {
  case WM_NCCREATE:
    return TRUE;
  case WM_CLOSE:
    DestroyWindow(window);
    return 0;
  case WM_ERASEBKGND:
    return 1; // the window shows nothing of its own, so there is nothing to erase on
  case WM_PAINT: {
    PAINTSTRUCT paint;
    // This clears needsPaint; otherwise PeekMessageA would offer the same paint request again and
    // again.
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
  }
  default:
    return 0;
  }
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PlatformLogCall("SendMessageA", "%p %#x %#lx %#lx", static_cast<void *>(window), message,
                  static_cast<unsigned long>(wParam), static_cast<unsigned long>(lParam));
  UserWindow *w = UserLookupWindow(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Runs at once, ahead of anything already posted to the window.
  return Send(w, message, wParam, lParam);
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  PlatformLogCall("SetWindowTextA", "%p \"%s\"", static_cast<void *>(window), text ? text : "");
  UserWindow *w = UserLookupWindow(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->title = text ? text : "";
  UserNotifyHost(w);
  return TRUE;
}

int GetWindowTextA(HWND window, LPSTR text, int maxCount) {
  UserWindow *w = UserLookupWindow(window);
  if (!w || !text || maxCount <= 0) return 0;
  // One byte is kept for the terminator: the title "Editor" with maxCount 4 yields "Edi" and
  // returns 3.
  int n = std::min(static_cast<int>(w->title.size()), maxCount - 1);
  std::memcpy(text, w->title.data(), static_cast<size_t>(n));
  text[n] = 0;
  return n;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  PlatformLogCall("MoveWindow", "%p %d %d %d %d %d", static_cast<void *>(window), x, y, width,
                  height, repaint);
  UserWindow *w = UserLookupWindow(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Stored before the messages go out, so a procedure that calls GetWindowRect sees the new place.
  w->rect = {x, y, x + width, y + height};
  // Each coordinate is cut to 16 bits, so an x of -5 travels as 0xFFFB and has to be sign-extended
  // by the reader.
  Send(w, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  Send(w, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
  if (repaint && w->visible) w->needsPaint = true;
  UserNotifyHost(w);
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT *rect) {
  UserWindow *w = UserLookupWindow(window);
  if (!w || !rect) return FALSE;
  *rect = w->rect;
  return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
  PlatformLogCall("ShowWindow", "%p %d", static_cast<void *>(window), command);
  UserWindow *w = UserLookupWindow(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The result is the earlier visibility, not success: FALSE also comes back for a window that was
  // hidden and is now shown.
  BOOL wasVisible = w->visible ? TRUE : FALSE;
  if (command == SW_HIDE) {
    if (!w->visible) return wasVisible;
    Send(w, WM_SHOWWINDOW, FALSE, 0);
    w->visible = false;
    w->style &= ~WS_VISIBLE;
    UserNotifyHost(w);
    Deactivate(w); // hiding the active window leaves no window active
    return wasVisible;
  }
  // Any command other than hiding or minimizing also restores a minimized window.
  bool minimize = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED;
  if (!w->visible) Send(w, WM_SHOWWINDOW, TRUE, 0);
  // Worked out before the flags are overwritten. Showing a window that is already shown asks for
  // no repaint, but may still activate it.
  bool changed = !w->visible || w->minimized != minimize;
  w->visible = true;
  w->style |= WS_VISIBLE;
  w->minimized = minimize;
  if (changed) {
    w->needsPaint = w->needsErase = true;
    UserNotifyHost(w);
  }
  if (minimize)
    Deactivate(w);
  else if (command != SW_SHOWNOACTIVATE)
    Activate(w);
  return wasVisible;
}

BOOL InvalidateRect(HWND window, const RECT *, BOOL erase) {
  UserWindow *w = UserLookupWindow(window);
  if (!w) return FALSE;
  // The rectangle is ignored and the whole window becomes due. On a hidden window the request
  // waits until it is shown.
  w->needsPaint = true;
  if (erase) w->needsErase = true;
  return TRUE;
}

int ShowCursor(BOOL show) {
  gUser.cursorCount += show ? 1 : -1;
  PlatformLogCall("ShowCursor", "%d -> %d", show, gUser.cursorCount);
  // The cursor shows at zero or above: two hides from 0 give -2, and it takes two shows to bring
  // it back.
  if (gHost && gHost->setCursorVisible) gHost->setCursorVisible(gUser.cursorCount >= 0);
  return gUser.cursorCount;
}

HDC BeginPaint(HWND window, PAINTSTRUCT *paint) {
  PlatformLogCall("BeginPaint", "%p", static_cast<void *>(window));
  UserWindow *w = UserLookupWindow(window);
  if (!w || !paint) return nullptr;
  std::memset(paint, 0, sizeof *paint);
  paint->hdc = reinterpret_cast<HDC>(&w->paintDC);
  paint->rcPaint = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  // Cleared before WM_ERASEBKGND is sent, so an InvalidateRect made while erasing is kept for the
  // next paint.
  w->needsPaint = false;
  if (w->needsErase) {
    w->needsErase = false;
    // A procedure that returns 0 has not erased, and fErase passes that job to the painter.
    paint->fErase = Send(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE : TRUE;
  }
  return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT *) {
  PlatformLogCall("EndPaint", "%p", static_cast<void *>(window));
  // Nothing to release or validate; BeginPaint has already done the latter.
  return UserLookupWindow(window) ? TRUE : FALSE;
}

HICON LoadIconA(HINSTANCE, LPCSTR name) {
  PlatformLogCall("LoadIconA", "%lu",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(name)));
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HWND UserMainWindow() {
  // Oldest visible window first, minimized ones included; failing that, the oldest hidden one.
  for (UserWindow *w = gUser.windows; w; w = w->next)
    if (w->visible) return UserHandle(w);
  return gUser.windows ? UserHandle(gUser.windows) : nullptr;
}

int UserCursorCount() { return gUser.cursorCount; }

bool UserHostHasFocus() { return !gUser.hostUnfocused; }

void UserHostFocusChanged(bool focused, UserMessageHook afterDeactivate) {
  // Repeated reports of the same state are dropped, and their hook does not run.
  if (focused == !gUser.hostUnfocused) return;
  gUser.hostUnfocused = !focused;
  if (!focused) {
    HWND window = gUser.foreground;
    // Takes effect at once, while the program learns of it only when it dispatches the queued
    // message.
    gUser.foreground = nullptr;
    if (UserWindow *w = UserLookupWindow(window)) {
      w->minimized = true;
      UserNotifyHost(w);
      UserPostHostMessage(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0, afterDeactivate);
    } else if (afterDeactivate) {
      // No window has to be told, so there is nothing to wait for.
      afterDeactivate();
    }
    return;
  }
  // Coming back. A deactivation that the program has not handled yet stays queued ahead of
  // the activation, its hook with it: the program hears of the switch, in order, while what
  // the hook takes away is still whole.
  UserWindow *w = UserLookupWindow(UserMainWindow());
  // With nothing visible no window is activated now; a later ShowWindow can do it, as the focus
  // flag is already set.
  if (!w || !w->visible) return;
  w->minimized = false;
  w->needsPaint = true;
  UserNotifyHost(w);
  gUser.foreground = UserHandle(w);
  UserPostHostMessage(UserHandle(w), WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
}

void UserResetState() {
  // Windows go before the classes they point to. No procedure is called.
  while (UserWindow *w = gUser.windows) {
    gUser.windows = w->next;
    w->magic = 0;
    delete w;
  }
  while (UserClass *c = gUser.classes) {
    gUser.classes = c->next;
    delete c;
  }
  // Empties the queue and the pending hooks without running them.
  gUser = UserState{};
}
