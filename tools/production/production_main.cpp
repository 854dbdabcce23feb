// A production's program: on Windows the system is its platform; elsewhere it runs on the
// host this build plays on (INVITRO_HOST may name another).
#include "tools/production/production_entry.h"
#if !defined(_WIN32)
#include "platform/host/host.h"
#endif

int main() {
#if !defined(_WIN32)
  if (!PlatformStartHost()) return 1; // the reason is on the standard error
#endif
  RunProduction();
}
