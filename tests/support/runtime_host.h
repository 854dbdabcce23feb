// Bringing the runtime's heaps up on a chosen host and taking everything down again, for
// tests and benchmarks that drive the runtime outside a whole intro run.
#pragma once

// Resets the runtime, starts the host ("sdl" or "headless"; the headless host with its
// default settings) and makes the main heap and the object-list heap. False when the
// host does not start.
bool StartRuntimeOnHost(const char *host);
// Shuts the display and the keyboard down, destroys the heaps and stops the host.
void StopRuntimeOnHost();
