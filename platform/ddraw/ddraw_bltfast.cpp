// Placeholder until fast blits land.
#include "platform/ddraw/ddraw.h"

HRESULT IDirectDrawSurface7::BltFast(DWORD, DWORD, IDirectDrawSurface7 *, RECT *, DWORD) {
  return DDERR_GENERIC;
}
