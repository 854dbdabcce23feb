// The intro's scroll text, for the text tests and benchmarks: one line of 1,294 printable
// ASCII characters.
#pragma once

#include <string>

constexpr size_t kScrollLineLength = 1294;
const std::string &TestScrollLine();
