// The multimedia runtime: every library's public operations.
#pragma once

#include "runtime/core/object_table.h"
#include "runtime/core/random.h"
#include "runtime/display/display.h"
#include "runtime/image/image.h"
#include "runtime/keyboard/keyboard.h"
#include "runtime/sound/sound.h"
#include "runtime/sprites/sprites.h"
#include "runtime/text/text.h"

// Zeroes every library's module record, as they are when the program is loaded. Only a
// host that runs a program more than once in one process (the headless host) needs it.
void ResetRuntimeState();
