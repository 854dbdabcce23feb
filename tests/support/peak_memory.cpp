/*
 * Forks a child that does the work while a second thread samples its resident memory, then sends
 * the figures back through a pipe as one struct. The parent turns them into a WorkCost.
 */
#include "support/peak_memory.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Resident pages of this process, from /proc/self/statm.
long ResidentKb() {
  std::FILE *f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long size = 0, resident = 0;
  int read = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

struct ChildReport {
  long startKb;
  long peakKb;
  double milliseconds;
  int succeeded;
};

} // namespace

// When the pipe, the fork or the child's report fails, the result keeps ran false.
WorkCost MeasureInChild(const std::function<void()> &setup, const std::function<bool()> &work) {
  WorkCost cost;
  int channel[2];
  if (pipe(channel) != 0) return cost;
  pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    return cost;
  }
  if (child == 0) {
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    setup();
    // The baseline is taken after setup, so memory that setup leaves resident is not charged to
    // the work.
    ChildReport report{ResidentKb(), 0, 0, 0};
    std::atomic<bool> done{false};
    std::atomic<long> peak{report.startKb};
    std::thread sampler([&] {
      while (!done) {
        long now = ResidentKb();
        if (now > peak) peak = now;
      }
    });
    auto start = std::chrono::steady_clock::now();
    report.succeeded = work() ? 1 : 0;
    report.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    done = true;
    sampler.join();
    report.peakKb = peak;
    ssize_t written = write(channel[1], &report, sizeof report);
    // _exit skips the exit handlers and buffered output inherited from the parent, which would
    // otherwise run twice.
    _exit(written == sizeof report ? 0 : 1);
  }
  // With the parent's write end closed, read returns 0 if the child dies without reporting,
  // instead of waiting forever.
  close(channel[1]);
  ChildReport report{};
  ssize_t got = read(channel[0], &report, sizeof report);
  waitpid(child, nullptr, 0);
  close(channel[0]);
  if (got != sizeof report) return cost;
  cost.ran = true;
  cost.succeeded = report.succeeded != 0;
  cost.milliseconds = report.milliseconds;
  cost.peakMegabytes = (report.peakKb - report.startKb) * 1024.0 / 1e6;
  return cost;
}
