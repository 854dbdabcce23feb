// Placeholder until the windowing subsystem lands.
#include "platform/user/user.h"

void UserResetState() {}
