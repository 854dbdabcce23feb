// The kernel services as the runtime sees them on Windows, with the base types: the
// system's own header, without the min and max macros that would hide the standard
// library's.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
