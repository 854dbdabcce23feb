// Lines of the platform's call log looked up by how they start.
#include "support/call_log.h"

#include "platform/kernel/trace.h"

long LogIndex(const std::vector<std::string> &log, const std::string &prefix, size_t from) {
  // With position 0, rfind can match only at the start of a line. A from beyond the last line
  // gives −1.
  for (size_t i = from; i < log.size(); i++)
    if (log[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
  return -1;
}

long LogIndex(const std::string &prefix, size_t from) {
  return LogIndex(PlatformCallLog(), prefix, from);
}

bool LogHas(const std::string &prefix) { return LogIndex(prefix) >= 0; }

int LogCount(const std::string &prefix) {
  int n = 0;
  // Each comparison adds 0 or 1, so an empty prefix counts every line.
  for (const std::string &line : PlatformCallLog())
    n += line.rfind(prefix, 0) == 0;
  return n;
}
