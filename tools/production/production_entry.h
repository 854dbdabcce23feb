// The entry of a production made with invitro_add_production, which the build names
// (INVITRO_PRODUCTION_ENTRY), as its programs run it.
#pragma once

#include "system/kernel.h"

#ifndef INVITRO_PRODUCTION_ENTRY
#error "the build names no production entry (INVITRO_PRODUCTION_ENTRY)"
#endif

void INVITRO_PRODUCTION_ENTRY();

// Runs the production; one whose entry returns ends as one that calls ExitProcess(0).
[[noreturn]] inline void RunProduction() {
  INVITRO_PRODUCTION_ENTRY();
  ExitProcess(0);
}
