#include "support/scroll_line.h"

namespace {

constexpr const char *kWords =
    "Greetings, travellers of the demo scene! You are cordially invited to the fifth "
    "gathering of coders, musicians and pixel artists at the old harbour warehouse. Bring "
    "your machines, your finest routines and your loudest modules: three days and nights "
    "of competitions, seminars and long conversations await. Entry is free for everyone "
    "who brings a production; a warm bed and hot soup for all who ask. The big screen "
    "shows the wild compo on Friday, music and graphics on Saturday, and the intro and demo "
    "compos on Sunday night. Remember the rules: one entry per category and group, no "
    "more than sixty-four kilobytes for the intros, and absolutely no tracked music made "
    "before this spring. Power, tables and a fast network are provided; the bar opens at "
    "noon. We thank our friends who keep the lights on, the sound system humming and the "
    "coffee flowing. Special greetings go to everyone who ever stayed up until dawn to fix "
    "one last bug before the deadline. See you there, and do not forget your cables, your "
    "spare keyboard, your sleeping bag and a good sense of humour! Questions? Find the "
    "organisers in the usual channels, or just turn up and ask at the door. ";

} // namespace

const std::string &TestScrollLine() {
  static const std::string line = [] {
    std::string s;
    while (s.size() < kScrollLineLength)
      s += kWords;
    s.resize(kScrollLineLength);
    return s;
  }();
  return line;
}
