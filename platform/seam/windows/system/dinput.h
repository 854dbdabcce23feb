// DirectInput 7 as the runtime sees it on Windows: the system's own header, at the
// interface version the runtime asks for.
#pragma once

#include "system/kernel.h"

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0700
#endif
#include <dinput.h>
