#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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
  _exit(127);
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

bool PrivateXServer::Start(const char *screen) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return false;
  int number = 150;
  while (number < 200 && access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0)
    number++;
  display = ":" + std::to_string(number);
  pid = Spawn({"Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp"}, {});
  std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  for (int i = 0; i < 1200 && access(socket.c_str(), F_OK) != 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return access(socket.c_str(), F_OK) == 0;
}
