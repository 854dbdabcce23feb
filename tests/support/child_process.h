// Programs a test starts beside itself: a child process with extra environment entries, and
// a private X server for the tests that need a window system.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts argv with the extra environment entries, its output to /dev/null; its process
// id, or −1.
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env);
// Ends a child started by Spawn and waits for it; nothing for −1 or 0.
void Stop(pid_t pid);

// Xvfb on a free display of its own (no window manager). Start is false when Xvfb is
// missing or did not take connections within a minute; the server ends with the object.
struct PrivateXServer {
  std::string display; // ":N"
  pid_t pid = -1;
  bool Start(const char *screen = "1024x768x24");
  ~PrivateXServer() { Stop(pid); }
};
