// The call log and the fault table. Both are off unless a host switches them on; the
// fault table also remembers which operations asked it, so that a test can list every
// failure point a run passes through.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/kernel/kernel.h"
#include "platform/kernel/trace.h"

namespace {

// Keeps the call log, the fault rules and the recorded fault points in one shared state. An entry
// point goes through Enter, which formats the log line, asks PlatformFault whether a rule fails
// the call, and then appends the line with its outcome. PlatformFault takes the non-recursive lock
// itself, so Enter must not hold it during that call. Whatever changes the rules or the recording
// switch must call UpdateConsulted under the lock, or the early exit in PlatformFault goes stale.
struct ActiveRule {
  FaultRule rule;
  long long matched;
};

struct TraceState {
  std::mutex lock;
  bool logEnabled;
  std::vector<std::string> log;
  std::vector<ActiveRule> rules;
  std::vector<FaultPoint> points;
  // Whether the table is consulted at all: a host that records fault points (the headless
  // one) or a rule switches it on; otherwise every platform call pays one test.
  std::atomic<bool> consulted;
  bool recordingPoints;
};
// Static storage is zeroed first, so the flags start false without initialisers.
TraceState trace;

void UpdateConsulted() { trace.consulted = trace.recordingPoints || !trace.rules.empty(); }

// A bare rule name matches the operation with whatever qualifier. For "LoadLibraryA:DSOUND.DLL"
// the operation is 12 characters long, index 12 must be the colon, and the rest is compared with
// the qualifier ignoring case; the operation itself is case-sensitive.
bool Matches(const std::string &ruleName, const char *operation, const char *qualifier) {
  size_t opLength = std::strlen(operation);
  if (ruleName.compare(0, std::string::npos, operation) == 0) return true;
  if (!qualifier) return false;
  if (ruleName.size() <= opLength || ruleName.compare(0, opLength, operation) != 0 ||
      ruleName[opLength] != ':')
    return false;
  return PlatformCompareNoCase(ruleName.c_str() + opLength + 1, qualifier) == 0;
}

// The caller holds the lock. Different qualifiers of one operation make separate points.
void RecordPoint(const char *operation, const char *qualifier) {
  std::string name = operation;
  if (qualifier) name += std::string(":") + qualifier;
  for (FaultPoint &p : trace.points) {
    if (p.operation == name) {
      p.calls++;
      return;
    }
  }
  trace.points.push_back({name, 1});
}

// "operation args" as the call log writes it.
std::string CallLine(const char *operation, const char *format, va_list args) {
  std::string line = operation;
  if (format) {
    // Arguments beyond 511 characters are cut off in the log.
    char arguments[512];
    std::vsnprintf(arguments, sizeof arguments, format, args);
    line += ' ';
    line += arguments;
  }
  return line;
}

// The result family of an operation's service, for names shared by several families.
const char *ResultFamily(const char *operation) {
  // Drops the interface prefix, so "IDirectDraw7::SetDisplayMode" and a plain "DirectDraw" name
  // both give "DD".
  if (*operation == 'I') operation++;
  if (std::strncmp(operation, "DirectDraw", 10) == 0) return "DD";
  if (std::strncmp(operation, "DirectSound", 11) == 0) return "DS";
  if (std::strncmp(operation, "DirectInput", 11) == 0) return "DI";
  return nullptr;
}

bool Enter(const char *operation, const char *qualifier, HRESULT *result, const char *format,
           va_list args) {
  std::string line;
  if (trace.logEnabled) line = CallLine(operation, format, args);
  HRESULT injected = E_FAIL;
  bool failed = PlatformFault(operation, &injected, qualifier);
  // The caller's result is left untouched when no rule fails the call.
  if (failed && result) *result = injected;
  if (!trace.logEnabled) return failed;
  if (failed) {
    // Callers without a result, such as LoadLibraryA, get the plain word "failed" in the log.
    const PlatformResult *row =
        result ? PlatformFindResult(injected, ResultFamily(operation)) : nullptr;
    line += " -> ";
    line += row ? row->name : "failed";
  }
  std::lock_guard guard(trace.lock);
  trace.log.push_back(std::move(line));
  return failed;
}

} // namespace

bool PlatformEntry(const char *operation, HRESULT *result, const char *format, ...) {
  va_list args;
  va_start(args, format);
  bool failed = Enter(operation, nullptr, result, format, args);
  va_end(args);
  return failed;
}

bool PlatformEntryFor(const char *operation, const char *qualifier, HRESULT *result,
                      const char *format, ...) {
  va_list args;
  va_start(args, format);
  bool failed = Enter(operation, qualifier, result, format, args);
  va_end(args);
  return failed;
}

bool PlatformFault(const char *operation, HRESULT *result, const char *qualifier) {
  // Read without the lock, which is why consulted is atomic.
  if (!trace.consulted) return false;
  std::lock_guard guard(trace.lock);
  if (trace.recordingPoints) RecordPoint(operation, qualifier);
  bool failed = false;
  for (ActiveRule &r : trace.rules) {
    if (!Matches(r.rule.operation, operation, qualifier)) continue;
    // With skip 2 and count 1, n = 0 and 1 pass, n = 2 fails and n = 3 passes again. A negative
    // count has no upper bound, and a count of 0 never fails.
    long long n = r.matched++;
    if (n < r.rule.skip) continue;
    if (r.rule.count >= 0 && n >= static_cast<long long>(r.rule.skip) + r.rule.count) continue;
    // The first failing rule supplies the result, but the loop goes on so that later matching
    // rules still count this call.
    if (!failed) *result = r.rule.result;
    failed = true;
  }
  return failed;
}

void PlatformAddFault(const FaultRule &rule) {
  std::lock_guard guard(trace.lock);
  trace.rules.push_back({rule, 0});
  UpdateConsulted();
}

void PlatformClearFaults() {
  std::lock_guard guard(trace.lock);
  // The match counters go with the rules; a rule added again starts from zero.
  trace.rules.clear();
  UpdateConsulted();
}

void PlatformRecordFaultPoints(bool record) {
  std::lock_guard guard(trace.lock);
  // Points already recorded stay until PlatformClearFaultPoints.
  trace.recordingPoints = record;
  UpdateConsulted();
}

std::vector<FaultPoint> PlatformFaultPoints() {
  std::lock_guard guard(trace.lock);
  return trace.points;
}

void PlatformClearFaultPoints() {
  std::lock_guard guard(trace.lock);
  trace.points.clear();
}

void PlatformEnableCallLog(bool enabled) {
  std::lock_guard guard(trace.lock);
  trace.logEnabled = enabled;
}

bool PlatformCallLogEnabled() { return trace.logEnabled; }

void PlatformLogCall(const char *operation, const char *format, ...) {
  if (!trace.logEnabled) return;
  va_list args;
  va_start(args, format);
  std::string line = CallLine(operation, format, args);
  va_end(args);
  std::lock_guard guard(trace.lock);
  trace.log.push_back(std::move(line));
}

// Hands out the live log rather than a copy, so later logged calls and clears show through the
// reference.
const std::vector<std::string> &PlatformCallLog() { return trace.log; }

void PlatformClearCallLog() {
  std::lock_guard guard(trace.lock);
  trace.log.clear();
}
