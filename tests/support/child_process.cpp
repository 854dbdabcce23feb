/*
 * Runs helper programs as forked children and ends them with SIGTERM and a blocking wait. The X
 * server's start hands its child the write end of a pipe, reads the display number back from it
 * and keeps the pid for the destructor.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string &e : env)
    putenv(const_cast<char *>(e.c_str()));
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);
  dup2(devnull, 2);
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when execvp fails; _exit skips the exit handlers and stdio buffers copied from
  // the parent.
  _exit(127);
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

bool PrivateXServer::Start(const char *screen) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return false;
  // The server picks a free display itself and writes its number once it takes connections,
  // so that tests running side by side never share one.
  int number[2];
  if (pipe(number) != 0) return false;
  pid = Spawn(
      {"Xvfb", "-displayfd", std::to_string(number[1]), "-screen", "0", screen, "-nolisten", "tcp"},
      {});
  // With the parent's write end closed, a server that dies early ends the read at once.
  close(number[1]);
  std::string digits;
  pollfd said{number[0], POLLIN, 0};
  char c;
  while (poll(&said, 1, 60000) > 0 && read(number[0], &c, 1) == 1 && c != '\n')
    digits += c;
  close(number[0]);
  if (digits.empty()) return false;
  display = ":" + digits;
  return true;
}
