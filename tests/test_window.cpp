// The application window, its window procedure and event pump, and the windowing layer
// beneath them.
#include <gtest/gtest.h>

#include <string>

#include "platform/dinput/dinput.h"
#include "platform/user/user.h"
#include "runtime/core/object_table.h"
#include "runtime/display/display.h"
#include "support/call_log.h"
#include "support/headless_run.h"

namespace {

// Global because the deactivation handler is a plain function without arguments. SetUp clears it
// for every test.
int gHandlerRuns;
void CountHandler() { gHandlerRuns++; }

class WindowTest : public HeadlessTest {
protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    gHandlerRuns = 0;
  }
  // Calls the window procedure directly, past the queue and the dispatcher, so the result is the
  // procedure's own and nothing has to be pumped.
  LRESULT Send(UINT message, WPARAM wParam) {
    return MainWindowProc(gAppWindow.handle, message, wParam, 0);
  }
};

// One message sent to the window procedure and the state it must leave behind.
struct MessageCase {
  const char *name;
  UINT message;
  WPARAM wParam;
  LRESULT result;
  int activeAfter;  // starting from active 1
  int handlerRuns;  // with a handler installed
  bool stillWindow; // the window exists afterwards
};

// Only the two deactivations clear active. Releasing Tab or Alt runs the handler too, but leaves
// active at 1. In the minimised case wParam is 0x10000, not zero, so the procedure has to test its
// low word alone. Paint and background erasing answer 1, and closing answers 0 without destroying
// the window.
const MessageCase kMessageCases[] = {
    {"activate", WM_ACTIVATE, WA_ACTIVE, 0, 1, 0, true},
    {"click activate", WM_ACTIVATE, WA_CLICKACTIVE, 0, 1, 0, true},
    {"deactivate", WM_ACTIVATE, WA_INACTIVE, 0, 0, 1, true},
    {"deactivate minimised", WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0, 0, 1, true},
    {"paint", WM_PAINT, 0, 1, 1, 0, true},
    {"close", WM_CLOSE, 0, 0, 1, 0, true},
    {"erase background", WM_ERASEBKGND, 0, 1, 1, 0, true},
    {"tab up", WM_KEYUP, VK_TAB, 0, 1, 1, true},
    {"alt up", WM_KEYUP, VK_MENU, 0, 1, 1, true},
    {"system tab up", WM_SYSKEYUP, VK_TAB, 0, 1, 1, true},
    {"system alt up", WM_SYSKEYUP, VK_MENU, 0, 1, 1, true},
    {"other key up", WM_KEYUP, 'A', 0, 1, 0, true},
    {"other system key up", WM_SYSKEYUP, VK_F10, 0, 1, 0, true},
    {"left button down", WM_LBUTTONDOWN, 0, 0, 1, 0, true},
    {"left button up", WM_LBUTTONUP, 0, 0, 1, 0, true},
    {"right button down", WM_RBUTTONDOWN, 0, 0, 1, 0, true},
    {"right button up", WM_RBUTTONUP, 0, 0, 1, 0, true},
    {"key down goes on", WM_KEYDOWN, VK_MENU, 0, 1, 0, true},
    {"double click goes on", WM_LBUTTONDBLCLK, 0, 0, 1, 0, true},
};

} // namespace

TEST_F(WindowTest, WindowProcedureMessageTable) {
  ASSERT_EQ(CreateMainWindow(), 1);
  for (const MessageCase &c : kMessageCases) {
    SCOPED_TRACE(c.name);
    // All three fields are set again for each row: a handlerCalled left at 1 by an earlier row
    // would keep the handler from running in this one.
    gAppWindow.active = 1;
    gAppWindow.handlerCalled = 0;
    gAppWindow.deactivateHandler = CountHandler;
    gHandlerRuns = 0;
    EXPECT_EQ(Send(c.message, c.wParam), c.result);
    EXPECT_EQ(gAppWindow.active, c.activeAfter);
    EXPECT_EQ(gHandlerRuns, c.handlerRuns);
    // The flag is 0 or 1, and from a cleared start it equals the number of runs.
    EXPECT_EQ(gAppWindow.handlerCalled, c.handlerRuns);
    EXPECT_EQ(IsWindow(gAppWindow.handle) != 0, c.stillWindow);
  }
}

TEST_F(WindowTest, HandlerRunsOncePerActivation) {
  ASSERT_EQ(CreateMainWindow(), 1);
  gAppWindow.deactivateHandler = CountHandler;
  // The window has not been activated yet, so active is 0 here: the handler depends on
  // handlerCalled, not on active.
  Send(WM_SYSKEYUP, VK_MENU);
  EXPECT_EQ(gHandlerRuns, 1);
  Send(WM_SYSKEYUP, VK_MENU);
  Send(WM_KEYUP, VK_TAB);
  // A deactivation after the handler has run still clears active; only the handler call is left
  // out.
  Send(WM_ACTIVATE, WA_INACTIVE);
  EXPECT_EQ(gHandlerRuns, 1) << "nothing more before the next activation";
  EXPECT_EQ(gAppWindow.active, 0);
  // Activation is what resets handlerCalled, and so allows the next run.
  Send(WM_ACTIVATE, WA_ACTIVE);
  EXPECT_EQ(gAppWindow.handlerCalled, 0);
  Send(WM_KEYUP, VK_TAB);
  EXPECT_EQ(gHandlerRuns, 2) << "a new activation arms the handler again";
}

TEST_F(WindowTest, DeactivationWithoutHandlerOnlyClearsActive) {
  ASSERT_EQ(CreateMainWindow(), 1);
  gAppWindow.active = 1;
  Send(WM_ACTIVATE, WA_INACTIVE);
  EXPECT_EQ(gAppWindow.active, 0);
  // With no handler installed the flag stays 0, since it records a call that was made and not the
  // deactivation itself.
  EXPECT_EQ(gAppWindow.handlerCalled, 0);
}

TEST_F(WindowTest, CreatedOnceHiddenAndEmpty) {
  ASSERT_EQ(CreateMainWindow(), 1);
  size_t calls = PlatformCallLog().size();
  EXPECT_EQ(CreateMainWindow(), 1);
  EXPECT_EQ(PlatformCallLog().size(), calls) << "the second call makes no platform call";
  EXPECT_EQ(LogCount("RegisterClassExA MultimediaBase Class"), 1);
  // Style 0x80000000 is WS_POPUP, without WS_VISIBLE; the window has no title and measures one
  // pixel by one at the origin.
  EXPECT_EQ(LogCount("CreateWindowExA 0 MultimediaBase Class \"\" 0x80000000 0 0 1 1"), 1);
  EXPECT_EQ(LogCount("LoadIconA 1"), 1);
  EXPECT_FALSE(IsWindowVisible(gAppWindow.handle));
  EXPECT_EQ(gAppWindow.active, 0);
}

TEST_F(WindowTest, FailedRegistrationOrCreationGivesZero) {
  const char *points[] = {"RegisterClassExA", "CreateWindowExA"};
  for (const char *point : points) {
    SCOPED_TRACE(point);
    // Takes down the run that SetUp began, its heaps included, before Restart begins another with
    // the fault in place.
    DestroyObjectListHeap();
    HeapDestroy(MainHeap);
    // Assigning the list drops the previous round's fault, so each round fails at one point only.
    config.faults = {{point, 0, 1, E_FAIL}};
    Restart();
    EXPECT_EQ(CreateMainWindow(), 0);
    EXPECT_EQ(gAppWindow.handle, nullptr);
    // After a failed window the class exists, so a second try fails on registration.
    EXPECT_EQ(CreateMainWindow(), std::string(point) == "RegisterClassExA" ? 1 : 0);
  }
}

TEST_F(WindowTest, PumpDispatchesEverythingAndQuitEndsNothing) {
  ASSERT_EQ(CreateMainWindow(), 1);
  // The quit is requested before the two messages are posted. A pump that stopped at WM_QUIT could
  // leave them in the queue, with active still 0.
  PostQuitMessage(0);
  PostMessageA(gAppWindow.handle, WM_CLOSE, 0, 0);
  PostMessageA(gAppWindow.handle, WM_ACTIVATE, WA_ACTIVE, 0);
  PumpEvents();
  EXPECT_EQ(gAppWindow.active, 1) << "messages after WM_QUIT are dispatched";
  EXPECT_TRUE(IsWindow(gAppWindow.handle)) << "WM_CLOSE leaves the window";
  EXPECT_EQ(UserQueuedMessageCount(), 0);
}

TEST_F(WindowTest, ShowingActivatesSynchronouslyAndHidingDeactivates) {
  ASSERT_EQ(CreateMainWindow(), 1);
  // No events are pumped before the checks below, so the activation has to be sent directly during
  // this call and not posted.
  ShowWindow(gAppWindow.handle, SW_SHOWMAXIMIZED);
  EXPECT_EQ(gAppWindow.active, 1) << "WM_ACTIVATE reached the procedure inside ShowWindow";
  EXPECT_EQ(GetForegroundWindow(), gAppWindow.handle);
  EXPECT_TRUE(HeadlessWindowVisible());
  PumpEvents(); // the paint request of the newly shown window is validated
  // An unvalidated paint region would make WM_PAINT appear here again and again; an empty queue
  // shows that it was dealt with.
  EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_NOREMOVE));
  ShowWindow(gAppWindow.handle, SW_HIDE);
  EXPECT_EQ(gAppWindow.active, 0);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_FALSE(HeadlessWindowVisible());
}

TEST_F(WindowTest, ScriptedSwitchAwayAndBack) {
  ASSERT_EQ(CreateMainWindow(), 1);
  ShowWindow(gAppWindow.handle, SW_SHOWMAXIMIZED);
  gAppWindow.deactivateHandler = CountHandler;
  // Scheduling alone changes nothing in the window; the switch takes effect when PumpEvents runs.
  HeadlessScheduleEvent({0, HeadlessEventKind::Deactivate});
  PumpEvents();
  EXPECT_EQ(gAppWindow.active, 0);
  EXPECT_EQ(gHandlerRuns, 1);
  // Switching away goes further than a plain deactivation: the window is also minimised, and
  // Activate has to restore it.
  EXPECT_TRUE(IsIconic(gAppWindow.handle));
  EXPECT_FALSE(HeadlessWindowVisible()) << "switching away minimises the full screen";
  HeadlessScheduleEvent({0, HeadlessEventKind::Activate});
  PumpEvents();
  EXPECT_EQ(gAppWindow.active, 1);
  EXPECT_FALSE(IsIconic(gAppWindow.handle));
  EXPECT_TRUE(HeadlessWindowVisible());
}

TEST_F(WindowTest, ScriptedCloseLeavesTheWindow) {
  ASSERT_EQ(CreateMainWindow(), 1);
  ShowWindow(gAppWindow.handle, SW_SHOW);
  HeadlessScheduleEvent({0, HeadlessEventKind::Close});
  PumpEvents();
  EXPECT_TRUE(IsWindow(gAppWindow.handle));
  // Message 0x10 is WM_CLOSE. Seeing it dispatched proves that the window survived the close, not
  // that the close never arrived.
  EXPECT_GE(LogCount("DispatchMessageA 0x10"), 1);
}

TEST_F(WindowTest, AltTabKeyUpsArriveAsSystemAndPlainKeyUps) {
  ASSERT_EQ(CreateMainWindow(), 1);
  ShowWindow(gAppWindow.handle, SW_SHOW);
  // Alt goes down, Tab is pressed and released under it, then Alt is released; after that Tab is
  // pressed alone. Keys struck while Alt is held arrive as system messages, and so does the
  // release of Alt itself, whereas the last pair is plain.
  HeadlessScheduleEvent({0, HeadlessEventKind::KeyDown, DIK_LMENU});
  HeadlessScheduleEvent({0, HeadlessEventKind::KeyDown, DIK_TAB});
  HeadlessScheduleEvent({0, HeadlessEventKind::KeyUp, DIK_TAB});
  HeadlessScheduleEvent({0, HeadlessEventKind::KeyUp, DIK_LMENU});
  HeadlessScheduleEvent({0, HeadlessEventKind::KeyDown, DIK_TAB});
  HeadlessScheduleEvent({0, HeadlessEventKind::KeyUp, DIK_TAB});
  struct Expected {
    UINT message;
    WPARAM key;
  };
  const Expected expected[] = {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_TAB},
                               {WM_SYSKEYUP, VK_TAB},    {WM_SYSKEYUP, VK_MENU},
                               {WM_KEYDOWN, VK_TAB},     {WM_KEYUP, VK_TAB}};
  MSG msg;
  for (const Expected &e : expected) {
    // Read straight from the queue, since PumpEvents would dispatch the messages before they could
    // be compared. The range lets only keyboard messages through, so activation and paint requests
    // do not disturb the order.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_SYSKEYUP, PM_REMOVE));
    EXPECT_EQ(msg.message, e.message);
    EXPECT_EQ(msg.wParam, e.key);
  }
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_SYSKEYUP, PM_REMOVE));
}

TEST_F(WindowTest, CursorShowsWhileTheCountIsNotNegative) {
  EXPECT_TRUE(HeadlessCursorVisible());
  // ShowCursor returns the new display count. It starts at 0, so one hide makes it -1 and one show
  // brings it back to 0, where the cursor is visible again.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_FALSE(HeadlessCursorVisible());
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_TRUE(HeadlessCursorVisible());
}
