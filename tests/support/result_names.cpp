// Result codes by name in test failures.
#include "support/result_names.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/kernel.h"

// The number is printed from the unsigned value, so failure codes appear as eight hex digits and
// not as negatives. Zero prints as a plain "0", since the # flag adds no prefix to it.
std::string ResultName(HRESULT result, const char *family) {
  char number[16];
  std::snprintf(number, sizeof number, "%#x", static_cast<unsigned>(result));
  const PlatformResult *row = PlatformFindResult(result, family);
  return row ? std::string(row->name) + " (" + number + ")" : std::string(number);
}

// The texts are the arguments as written in the test. An expected value passed through a variable
// therefore usually yields no family, and the lookup gets null.
testing::AssertionResult ResultsEqual(const char *actualText, const char *expectedText,
                                      HRESULT actual, HRESULT expected) {
  if (actual == expected) return testing::AssertionSuccess();
  // DDERR_…, DS_OK, DIERR_…: the first two letters name the family.
  std::string family;
  for (const char *prefix : {"DD", "DS", "DI"})
    if (std::strncmp(expectedText, prefix, 2) == 0) family = prefix;
  const char *f = family.empty() ? nullptr : family.c_str();
  return testing::AssertionFailure() << actualText << " is " << ResultName(actual, f)
                                     << ", expected " << ResultName(expected, f);
}
