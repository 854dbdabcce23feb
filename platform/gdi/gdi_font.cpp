// Placeholder until the font code lands: no face can be opened, so no font can be made.
#include "platform/gdi/gdi_internal.h"

bool GdiOpenFont(GdiObject *) { return false; }
void GdiCloseFont(GdiObject *) {}
void GdiFontShutdown() {}
