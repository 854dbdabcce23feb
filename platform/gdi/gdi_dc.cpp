// Placeholder until the GDI subsystem lands: no device context can be made.
#include "platform/gdi/gdi.h"

void GdiResetState() {}
HDC GdiCreateSurfaceDC(const GdiSurface &) { return nullptr; }
void GdiDeleteSurfaceDC(HDC) {}
HGDIOBJ GetStockObject(int) { return nullptr; }
HGDIOBJ SelectObject(HDC, HGDIOBJ) { return nullptr; }
BOOL Rectangle(HDC, int, int, int, int) { return FALSE; }
int GdiLiveObjectCount() { return 0; }
