// Windowing of the platform layer: window classes, windows, the message queue, the cursor.
// A window is an object of this layer whether or not a display exists; the host is told
// when its title, size or visibility changes and makes a real window only when needed.
#pragma once

#include "platform/win32.h"

using WNDPROC = LRESULT(CALLBACK *)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Class styles and window styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;

// Window messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_USER = 0x0400;

// WM_ACTIVATE states (low word of wParam).
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

// Virtual keys.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_F10 = 0x79;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// PeekMessageA options.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

inline LPARAM MAKELPARAM(WORD low, WORD high) {
  return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
inline WPARAM MAKEWPARAM(WORD low, WORD high) {
  return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

// Registers a class. 0 when cbSize is wrong, the name or procedure is missing, or a
// class of that name exists already (GetLastError: ERROR_CLASS_ALREADY_EXISTS).
ATOM RegisterClassExA(const WNDCLASSEXA *windowClass);
// Makes a window of a registered class; WM_NCCREATE and WM_CREATE reach its procedure
// before this returns. Null for an unknown class (ERROR_CANNOT_FIND_WND_CLASS), or when
// the procedure refuses the creation.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID parameter);
// FALSE for a handle that is not a window.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
// The window that has the keyboard focus of the user, or null while the user is in
// another program or no window is shown.
HWND GetForegroundWindow();

// The default handling of a message: WM_CLOSE destroys the window, WM_ERASEBKGND reports
// the background erased (a window of this layer shows nothing of its own), WM_PAINT
// validates, everything else gives 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once and returns its result; 0 for a bad window.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message for the thread (window null) or a window. FALSE for a bad window.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues WM_QUIT with the exit code.
void PostQuitMessage(int exitCode);
// Takes the oldest queued message matching the filter (window null: any; min = max = 0:
// every message); the host gathers pending events first. FALSE when there is none.
BOOL PeekMessageA(MSG *message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// Character messages are not made by this layer; returns TRUE for a key message.
BOOL TranslateMessage(const MSG *message);
// Calls the procedure of the message's window; 0 for a message without a live window.
LRESULT DispatchMessageA(const MSG *message);

// FALSE for a bad window.
BOOL SetWindowTextA(HWND window, LPCSTR text);
// Copies at most maxCount − 1 bytes of the title; the length copied, 0 for a bad window.
int GetWindowTextA(HWND window, LPSTR text, int maxCount);
// FALSE for a bad window.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, RECT *rect);
// Returns whether the window was visible before. Showing an inactive window activates it
// when the user is in this program (WM_ACTIVATE reaches the procedure before it returns).
BOOL ShowWindow(HWND window, int command);
// Marks the window for a WM_PAINT. FALSE for a bad window.
BOOL InvalidateRect(HWND window, const RECT *rect, BOOL erase);
// Counts up (TRUE) or down; the cursor shows while the count is 0 or more. Returns the
// new count.
int ShowCursor(BOOL show);
// Begins painting a window: validates its update region. Returns a device context of the
// window, which this layer draws nowhere; null for a bad window.
HDC BeginPaint(HWND window, PAINTSTRUCT *paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT *paint);
// The modules of this layer carry no icon resources: always null, with
// ERROR_RESOURCE_TYPE_NOT_FOUND.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);

// ---- Layer-internal ------------------------------------------------------------------
// Forgets every class, window and queued message (between runs on the headless host).
void UserResetState();
// Runs once the message has been dispatched (or dropped unread), then is forgotten.
using UserMessageHook = void (*)();
// Queues a message from the host, with a routine that runs after its window procedure
// has handled it.
void UserPostHostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                         UserMessageHook afterDispatch = nullptr);
// The user switched to another program (false) or came back (true). The shown top-level
// window is minimised or restored and a WM_ACTIVATE is queued for it; afterDeactivate
// runs once that deactivation has been handled, even when the user came back before the
// program read it.
void UserHostFocusChanged(bool focused, UserMessageHook afterDeactivate);
// Whether the user is in this program (the host has the focus); true at start.
bool UserHostHasFocus();
// The application's window: the first shown one, else the first one; null when none.
HWND UserMainWindow();
// Current cursor count.
int UserCursorCount();
// Queued messages.
int UserQueuedMessageCount();
