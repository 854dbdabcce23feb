// Process entry and exit, the clock, MulDiv and the last-error code.
#include <cstdlib>
#include <cstring>

#include "platform/host/host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/trace.h"

namespace {

// Process-level services split between the host and local state: the clock and process exit go
// through gHost, which must be set before they are used, while the command line, the program's own
// handle and the last-error code live here. The remaining functions are plain arithmetic, text
// comparison and lookups in the result-code tables.
struct ProgramModule {
  int unused;
};
ProgramModule programModule;
char commandLine[] = "invitro";
// One code per thread, kept until that thread's next SetLastError.
thread_local DWORD lastError;

} // namespace

DWORD GetTickCount() { return gHost->tickCount(); }

void Sleep(DWORD milliseconds) {
  DWORD start = GetTickCount();
  // Unsigned subtraction survives a wrap of the counter: from 0xFFFFFFF0 to 0x10 is 0x20, or 32
  // ms. The loop ends only as the host's clock advances.
  while (GetTickCount() - start < milliseconds) {
  }
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
  PlatformLogCall("GetModuleHandleA", "%s", moduleName ? moduleName : "(null)");
  if (moduleName) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // This address is no slot of the built-in module table, so GetProcAddress refuses it as an
  // invalid handle.
  return reinterpret_cast<HMODULE>(&programModule);
}

LPSTR GetCommandLineA() {
  PlatformLogCall("GetCommandLineA");
  return commandLine;
}

void ExitProcess(UINT exitCode) {
  PlatformLogCall("ExitProcess", "%u", exitCode);
  gHost->exitProcess(exitCode);
  std::_Exit(static_cast<int>(exitCode)); // a host that returned still ends the process
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long product = static_cast<long long>(number) * numerator;
  long long d = denominator;
  bool negative = (product < 0) != (d < 0);
  unsigned long long p = product < 0 ? 0ull - static_cast<unsigned long long>(product)
                                     : static_cast<unsigned long long>(product);
  unsigned long long q =
      d < 0 ? 0ull - static_cast<unsigned long long>(d) : static_cast<unsigned long long>(d);
  // Adding half the divisor rounds halves away from zero: for -7 * 1 / 2, (7 + 1) / 2 = 4,
  // returned as -4.
  unsigned long long rounded = (p + q / 2) / q;
  // The negative side reaches one further, to INT_MIN.
  if (rounded > (negative ? 2147483648ull : 2147483647ull)) return -1;
  return negative ? static_cast<int>(-static_cast<long long>(rounded)) : static_cast<int>(rounded);
}

int PlatformCompareNoCase(const char *a, const char *b, size_t count) {
  auto fold = [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
  };
  for (size_t i = 0; i < count; i++) {
    int d = fold(a[i]) - fold(b[i]);
    // Equal characters that are both zero end the strings, so count may exceed their length.
    if (d != 0 || a[i] == 0) return d;
  }
  return 0;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

const char *PlatformErrorText(DWORD error) {
  switch (error) {
#define INVITRO_ERROR_TEXT(name, value, text)                                                      \
  case value:                                                                                      \
    return text;
    // Rows become case labels, so two codes with one value would not compile.
    INVITRO_ERROR_TABLE(INVITRO_ERROR_TEXT)
#undef INVITRO_ERROR_TEXT
  }
  return "Unknown error.";
}

const PlatformResult *PlatformFindResult(HRESULT result, const char *family) {
  static const PlatformResult rows[] = {
#define INVITRO_RESULT_ROW(name, value, text) {#name, static_cast<HRESULT>(value), text},
      INVITRO_RESULT_TABLE(INVITRO_RESULT_ROW)
#undef INVITRO_RESULT_ROW
  };
  const PlatformResult *first = nullptr;
  for (const PlatformResult &row : rows) {
    if (row.value != result) continue;
    if (family && std::strncmp(row.name, family, std::strlen(family)) == 0) return &row;
    // Kept as the fallback: E_FAIL gives DSERR_GENERIC for family "DS", but E_FAIL itself without
    // a family.
    if (!first) first = &row;
  }
  return first;
}
