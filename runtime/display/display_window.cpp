// The application window: created hidden and empty once, its window procedure with the
// activation logic, and the event pump that the present routine runs.
#include "runtime/display/display.h"
#include "runtime/runtime_state.h"
#include "system/gdi.h"
#include "system/kernel.h"
#include "system/user.h"

// Keeps one window for the whole program and turns its activation messages into gAppWindow.active,
// which decides whether the screen is flipped. PumpEvents dispatches queued messages to
// MainWindowProc, which runs the deactivation handler at most once between two activations.
AppWindow gAppWindow;

namespace {

constexpr char kWindowClassName[] = "MultimediaBase Class";

// Runs the deactivation handler once per activation.
void RunDeactivationStep() {
  if (gAppWindow.deactivateHandler && gAppWindow.handlerCalled == 0) {
    gAppWindow.deactivateHandler();
    gAppWindow.handlerCalled = 1;
  }
}

} // namespace

int CreateMainWindow() {
  // A class name can be registered once per process, so a repeated call must stop here.
  if (gAppWindow.created || gAppWindow.handle) return gAppWindow.created;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCE(1));
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = kWindowClassName;
  if (!RegisterClassExA(&windowClass)) return gAppWindow.created;
  gAppWindow.handle = CreateWindowExA(0, kWindowClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr,
                                      nullptr, instance, nullptr);
  if (gAppWindow.handle) gAppWindow.created = 1;
  return gAppWindow.created;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_ACTIVATE:
    // The high word of wParam holds the minimised state, so the low word alone is compared.
    if (LOWORD(wParam) != WA_INACTIVE) {
      gAppWindow.active = 1;
      gAppWindow.handlerCalled = 0;
    } else {
      // The handler runs while active is still 1, before the program counts as switched away.
      RunDeactivationStep();
      gAppWindow.active = 0;
    }
    return 0;
  case WM_PAINT: {
    PAINTSTRUCT paint;
    // This pair validates the window even though nothing is drawn; without it WM_PAINT would keep
    // coming and the loop in PumpEvents would not end.
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 1;
  }
  case WM_CLOSE:
    return 0; // the window stays: a close request has no effect
  case WM_ERASEBKGND:
    return 1;
  case WM_KEYUP:
  case WM_SYSKEYUP:
    // Releasing Tab or Alt may mean a task switch, so the handler runs early; handlerCalled then
    // keeps WM_ACTIVATE from running it again.
    if (wParam == VK_TAB || wParam == VK_MENU) RunDeactivationStep();
    return 0;
  case WM_LBUTTONDOWN:
  case WM_LBUTTONUP:
  case WM_RBUTTONDOWN:
  case WM_RBUTTONUP:
    return 0;
  default:
    return DefWindowProcA(window, message, wParam, lParam);
  }
}

void PumpEvents() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}
