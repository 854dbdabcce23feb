// What one piece of work costs, measured in a child process so that nothing else of the
// calling program is counted: its time and its peak resident memory above what the child
// held before it began.
#pragma once

#include <functional>

struct WorkCost {
  bool ran = false;       // the child reported back
  bool succeeded = false; // what the work returned
  double milliseconds = 0;
  double peakMegabytes = 0;
};
// Runs setup, then work, in a forked child with transparent huge pages off (their resident
// counts are not kept page by page). A second thread samples the resident pages while the
// work runs: the kernel's own high-water mark is not updated while pages are only added.
WorkCost MeasureInChild(const std::function<void()> &setup, const std::function<bool()> &work);
