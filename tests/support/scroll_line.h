// The intro's scroll text, for the text tests and benchmarks: one line of
// kIntroScrollTextLength printable ASCII characters.
#pragma once

#include <string>

#include "intro/intro_assets.h"

const std::string &TestScrollLine();
