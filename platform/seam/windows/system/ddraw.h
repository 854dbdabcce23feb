// DirectDraw 7 as the runtime sees it on Windows: the system's own header.
#pragma once

#include "system/kernel.h"

#include <ddraw.h>
