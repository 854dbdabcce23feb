// The invitro program on the host this build plays on (INVITRO_HOST may name another).
#include "intro/intro.h"
#include "platform/host/host.h"

int main() {
  if (!PlatformStartHost()) return 1; // the reason is on the standard error
  IntroEntry();
}
