// The call log and the fault table that every platform service consults. Both are empty
// and cost one test of a flag per call unless a host (the headless one) switches them on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

// A rule that makes calls of one operation fail. operation is a platform name such as
// "IDirectDraw7::SetDisplayMode", or "name:qualifier" for one argument of it
// ("LoadLibraryA:DSOUND.DLL"). The call numbered skip + 1 (counting calls that match the
// rule) and the following count − 1 calls fail with result; count −1 means all of them.
struct FaultRule {
  std::string operation;
  int skip = 0;
  int count = 1;
  HRESULT result = E_FAIL;
};

// True when a rule makes this call fail; *result is then the injected result. Every call
// is counted against the rules whose operation matches, and the operation is recorded as
// a fault point (see PlatformFaultPoints).
bool PlatformFault(const char *operation, HRESULT *result, const char *qualifier = nullptr);
inline bool PlatformFault(const char *operation, const char *qualifier = nullptr) {
  HRESULT ignored;
  return PlatformFault(operation, &ignored, qualifier);
}

// How a platform entry point that can fail begins, so that every call of it is a fault
// point whatever its arguments: logs "operation args" (format and what follows it, or the
// bare name) and asks the fault table, before any argument is checked. True when a rule
// makes this call fail; *result (when given) is then the injected result, and the log
// line ends in " -> " and its name. Calls that cannot fail log with PlatformLogCall;
// allocations, too many to log, ask PlatformFault alone.
bool PlatformEntry(const char *operation, HRESULT *result, const char *format = nullptr, ...)
    __attribute__((format(printf, 3, 4)));
// The same for an operation whose faults one argument tells apart
// ("LoadLibraryA:DSOUND.DLL").
bool PlatformEntryFor(const char *operation, const char *qualifier, HRESULT *result,
                      const char *format = nullptr, ...) __attribute__((format(printf, 4, 5)));

void PlatformAddFault(const FaultRule &rule);
void PlatformClearFaults();

// Every operation (with its qualifier where one was given) that consulted the fault table
// since the last clear, with how often, in first-seen order.
struct FaultPoint {
  std::string operation;
  long long calls;
};
std::vector<FaultPoint> PlatformFaultPoints();
// Switches the recording of fault points on or off (off at start; the headless host turns it
// on). Without recording and without rules the fault table costs one test per call.
void PlatformRecordFaultPoints(bool record);
void PlatformClearFaultPoints();

// Call log: one line per platform call, "Operation args", in call order.
void PlatformEnableCallLog(bool enabled);
bool PlatformCallLogEnabled();
void PlatformLogCall(const char *operation, const char *format = nullptr, ...)
    __attribute__((format(printf, 2, 3)));
const std::vector<std::string> &PlatformCallLog();
void PlatformClearCallLog();
