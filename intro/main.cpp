// The invitro program on the real host.
#include <cstdio>

#include "intro/intro.h"
#include "platform/host/host.h"

int main() {
  if (!PlatformUseHost("sdl")) {
    std::fprintf(stderr, "invitro: the platform layer could not start\n");
    return 1;
  }
  IntroEntry();
}
