// Placeholder until the windowing and keyboard subsystems land: scripted events are kept
// but not delivered.
#include "platform/host/headless/headless_internal.h"

void HeadlessPumpEvents() {}
