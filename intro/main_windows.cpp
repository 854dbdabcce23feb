// The invitro program on Windows: the system is the platform, so the entry goes straight
// to the intro.
#include "intro/intro.h"

int main() { IntroEntry(); }
