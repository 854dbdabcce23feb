// Each library's reset of its module record to its state at load.
#pragma once

void ResetCoreState();
void ResetDisplayState();
void ResetKeyboardState();
void ResetImageState();
void ResetSpriteState();
void ResetSoundState();
void ResetTextState();
