/*
 * Builds the line once, by explicit length, and returns the same string to every caller.
 */
#include "support/scroll_line.h"

#include "intro/intro_assets.h"

const std::string &TestScrollLine() {
  static const std::string line(IntroScrollText, kIntroScrollTextLength);
  return line;
}
