// A stand-in for the intro's scroll text in the text tests and benchmarks: one line of
// 1,294 printable ASCII characters, as long as the intro's.
#pragma once

#include <string>

constexpr size_t kScrollLineLength = 1294;
const std::string &TestScrollLine();
