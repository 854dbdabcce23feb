// The web host's input: the page's key and visibility events, gathered as the browser
// delivers them (between the program's turns) and handed to the layer when the program
// pumps its events. A hidden page is a switch to another program: the full screen's
// surfaces are lost and restored when the page shows again.
#include <emscripten/html5.h>

#include <cstring>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/host/web/web_internal.h"

namespace {

// KeyboardEvent.code (the key's position) of a full 105-key keyboard, and its DirectInput
// code.
struct KeyCode {
  const char *code;
  BYTE dik;
};
constexpr KeyCode kKeyCodes[] = {
    {"Escape", DIK_ESCAPE},
    {"Digit1", DIK_1},
    {"Digit2", DIK_2},
    {"Digit3", DIK_3},
    {"Digit4", DIK_4},
    {"Digit5", DIK_5},
    {"Digit6", DIK_6},
    {"Digit7", DIK_7},
    {"Digit8", DIK_8},
    {"Digit9", DIK_9},
    {"Digit0", DIK_0},
    {"Minus", DIK_MINUS},
    {"Equal", DIK_EQUALS},
    {"Backspace", DIK_BACK},
    {"Tab", DIK_TAB},
    {"KeyQ", DIK_Q},
    {"KeyW", DIK_W},
    {"KeyE", DIK_E},
    {"KeyR", DIK_R},
    {"KeyT", DIK_T},
    {"KeyY", DIK_Y},
    {"KeyU", DIK_U},
    {"KeyI", DIK_I},
    {"KeyO", DIK_O},
    {"KeyP", DIK_P},
    {"BracketLeft", DIK_LBRACKET},
    {"BracketRight", DIK_RBRACKET},
    {"Enter", DIK_RETURN},
    {"ControlLeft", DIK_LCONTROL},
    {"KeyA", DIK_A},
    {"KeyS", DIK_S},
    {"KeyD", DIK_D},
    {"KeyF", DIK_F},
    {"KeyG", DIK_G},
    {"KeyH", DIK_H},
    {"KeyJ", DIK_J},
    {"KeyK", DIK_K},
    {"KeyL", DIK_L},
    {"Semicolon", DIK_SEMICOLON},
    {"Quote", DIK_APOSTROPHE},
    {"Backquote", DIK_GRAVE},
    {"ShiftLeft", DIK_LSHIFT},
    {"Backslash", DIK_BACKSLASH},
    {"KeyZ", DIK_Z},
    {"KeyX", DIK_X},
    {"KeyC", DIK_C},
    {"KeyV", DIK_V},
    {"KeyB", DIK_B},
    {"KeyN", DIK_N},
    {"KeyM", DIK_M},
    {"Comma", DIK_COMMA},
    {"Period", DIK_PERIOD},
    {"Slash", DIK_SLASH},
    {"ShiftRight", DIK_RSHIFT},
    {"NumpadMultiply", DIK_MULTIPLY},
    {"AltLeft", DIK_LMENU},
    {"Space", DIK_SPACE},
    {"CapsLock", DIK_CAPITAL},
    {"F1", DIK_F1},
    {"F2", DIK_F2},
    {"F3", DIK_F3},
    {"F4", DIK_F4},
    {"F5", DIK_F5},
    {"F6", DIK_F6},
    {"F7", DIK_F7},
    {"F8", DIK_F8},
    {"F9", DIK_F9},
    {"F10", DIK_F10},
    {"NumLock", DIK_NUMLOCK},
    {"ScrollLock", DIK_SCROLL},
    {"Numpad7", DIK_NUMPAD7},
    {"Numpad8", DIK_NUMPAD8},
    {"Numpad9", DIK_NUMPAD9},
    {"NumpadSubtract", DIK_SUBTRACT},
    {"Numpad4", DIK_NUMPAD4},
    {"Numpad5", DIK_NUMPAD5},
    {"Numpad6", DIK_NUMPAD6},
    {"NumpadAdd", DIK_ADD},
    {"Numpad1", DIK_NUMPAD1},
    {"Numpad2", DIK_NUMPAD2},
    {"Numpad3", DIK_NUMPAD3},
    {"Numpad0", DIK_NUMPAD0},
    {"NumpadDecimal", DIK_DECIMAL},
    {"IntlBackslash", DIK_OEM_102},
    {"F11", DIK_F11},
    {"F12", DIK_F12},
    {"NumpadEnter", DIK_NUMPADENTER},
    {"ControlRight", DIK_RCONTROL},
    {"NumpadDivide", DIK_DIVIDE},
    {"PrintScreen", DIK_SYSRQ},
    {"AltRight", DIK_RMENU},
    {"Pause", DIK_PAUSE},
    {"Home", DIK_HOME},
    {"ArrowUp", DIK_UP},
    {"PageUp", DIK_PRIOR},
    {"ArrowLeft", DIK_LEFT},
    {"ArrowRight", DIK_RIGHT},
    {"End", DIK_END},
    {"ArrowDown", DIK_DOWN},
    {"PageDown", DIK_NEXT},
    {"Insert", DIK_INSERT},
    {"Delete", DIK_DELETE},
    {"MetaLeft", DIK_LWIN},
    {"MetaRight", DIK_RWIN},
    {"ContextMenu", DIK_APPS},
};

enum class WebEventKind { Key, Hidden, Shown };
struct WebEvent {
  WebEventKind kind;
  int dik;
  bool down;
};
std::vector<WebEvent> gPending;

int DikOfCode(const char *code) {
  for (const KeyCode &k : kKeyCodes)
    if (std::strcmp(k.code, code) == 0) return k.dik;
  return 0;
}

// The browser keeps the keys that work the browser itself (F5, F11, F12) and the
// program gets every other key without the page scrolling or the focus moving.
EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent *e, void *) {
  int dik = DikOfCode(e->code);
  if (!dik) return EM_FALSE;
  if (!e->repeat) gPending.push_back({WebEventKind::Key, dik, type == EMSCRIPTEN_EVENT_KEYDOWN});
  return dik != DIK_F5 && dik != DIK_F11 && dik != DIK_F12;
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent *e, void *) {
  gPending.push_back({e->hidden ? WebEventKind::Hidden : WebEventKind::Shown, 0, false});
  return EM_FALSE;
}

} // namespace

bool WebStartEvents() {
  gPending.clear();
  const char *window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
  return emscripten_set_keydown_callback(window, nullptr, EM_TRUE, OnKey) ==
             EMSCRIPTEN_RESULT_SUCCESS &&
         emscripten_set_keyup_callback(window, nullptr, EM_TRUE, OnKey) ==
             EMSCRIPTEN_RESULT_SUCCESS &&
         emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, OnVisibility) ==
             EMSCRIPTEN_RESULT_SUCCESS;
}

void WebPumpEvents() {
  std::vector<WebEvent> events;
  events.swap(gPending);
  for (const WebEvent &e : events) {
    switch (e.kind) {
    case WebEventKind::Key:
      HostKeyEvent(e.dik, e.down);
      break;
    case WebEventKind::Hidden:
      HostFocusLost();
      break;
    case WebEventKind::Shown:
      HostFocusRegained();
      break;
    }
  }
}
