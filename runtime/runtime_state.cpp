// Resetting every library's module record, for hosts that run a program more than once.
#include "runtime/runtime_state.h"
#include "runtime/runtime.h"

void ResetRuntimeState() {
  ResetCoreState();
  ResetDisplayState();
  ResetKeyboardState();
  ResetImageState();
  ResetSpriteState();
  ResetSoundState();
  ResetTextState();
}
