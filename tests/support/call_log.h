// Lines of the platform's call log looked up by how they start ("CreateFontA 0,0,0,0,700",
// or just the operation's name).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Index of the first line of log at or after from that starts with prefix; −1 when none.
long LogIndex(const std::vector<std::string> &log, const std::string &prefix, size_t from = 0);
// The same over the platform's call log.
long LogIndex(const std::string &prefix, size_t from = 0);
// Whether a line of the platform's call log starts with prefix.
bool LogHas(const std::string &prefix);
// How many lines of the platform's call log start with prefix.
int LogCount(const std::string &prefix);
