// Placeholder until the GDI subsystem lands.
#include "platform/gdi/gdi.h"

void GdiResetState() {}
