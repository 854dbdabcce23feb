#!/usr/bin/env bash
# Compares two outputs of the conformance program, the stand-in's and the real platform's,
# line by line by key. Every difference must be listed in the differences file with its
# reason, and every listed difference must still occur. Prints each difference with the
# reason it is accepted for, and fails on any other.
# Usage: compare.sh STANDIN_OUTPUT PLATFORM_OUTPUT DIFFERENCES_FILE
#
# The differences file has one entry a line, "KEY | RULE | REASON" (the bars with a space
# on each side): KEY is a line's key, or
# a prefix of keys ending in "*"; RULE is "differs" (any values) or "within N%" (the values
# have the same words, and each number lies within N% of the platform's, or within 2).
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 STANDIN_OUTPUT PLATFORM_OUTPUT DIFFERENCES_FILE" >&2; exit 2; }
for f in "$@"; do [ -r "$f" ] || { echo "compare: cannot read $f" >&2; exit 2; }; done
grep -q '^conformance: done.\?$' "$1" || { echo "compare: $1 did not run to its end" >&2; exit 1; }
grep -q '^conformance: done.\?$' "$2" || { echo "compare: $2 did not run to its end" >&2; exit 1; }

awk '
  function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
  function key_of(line) { return substr(line, 1, index(line, ": ") - 1) }
  function value_of(line) { return substr(line, index(line, ": ") + 2) }
  # The entry that covers a key: an exact key first, then the longest prefix.
  function entry_for(k,    i, best, len) {
    if (k in exact) return exact[k]
    best = 0; len = -1
    for (i = 1; i <= entries; i++)
      if (prefix[i] != "" && index(k, prefix[i]) == 1 && length(prefix[i]) > len) {
        best = i; len = length(prefix[i])
      }
    return best
  }
  # Same words, numbers within pct percent of the platform value (or within 2).
  function within(a, b, pct,    na, nb, wa, wb, i, x, y, d) {
    na = split(a, wa, /[ ,=x:.]+/); nb = split(b, wb, /[ ,=x:.]+/)
    if (na != nb) return 0
    for (i = 1; i <= na; i++) {
      if (wa[i] == wb[i]) continue
      if (wa[i] !~ /^-?[0-9]+$/ || wb[i] !~ /^-?[0-9]+$/) return 0
      x = wa[i] + 0; y = wb[i] + 0; d = x - y; if (d < 0) d = -d
      if (d > 2 && d > (y < 0 ? -y : y) * pct / 100) return 0
    }
    return 1
  }
  { sub(/\r$/, "") } # a Windows program ends its lines with CR LF
  FILENAME == ARGV[1] && index($0, ": ") { k = key_of($0); standin[k] = value_of($0); order[++n] = k; next }
  FILENAME == ARGV[2] && index($0, ": ") {
    k = key_of($0); platform[k] = value_of($0); if (!(k in standin)) order[++n] = k; next
  }
  FILENAME == ARGV[3] {
    if ($0 ~ /^[ \t]*(#|$)/) next
    c = split($0, part, / \| /)
    if (c < 3) { print "compare: bad entry: " $0; bad = 1; next }
    entries++
    k = trim(part[1]); rule[entries] = trim(part[2]); reason[entries] = trim(part[3])
    for (i = 4; i <= c; i++) reason[entries] = reason[entries] " | " part[i]
    name[entries] = k
    if (k ~ /\*$/) prefix[entries] = substr(k, 1, length(k) - 1); else exact[k] = entries
    if (rule[entries] != "differs" && rule[entries] !~ /^within [0-9]+%$/) {
      print "compare: bad rule in: " $0; bad = 1
    }
  }
  END {
    for (i = 1; i <= n; i++) {
      k = order[i]
      if (k in seen) continue
      seen[k] = 1
      s = (k in standin) ? standin[k] : "(missing)"
      p = (k in platform) ? platform[k] : "(missing)"
      if (s == p) {
        same++
        e = entry_for(k)
        if (e && rule[e] ~ /^within/) used[e] = 1
        continue
      }
      e = entry_for(k)
      if (!e) {
        printf "UNLISTED DIFFERENCE %s\n    stand-in: %s\n    platform: %s\n", k, s, p; bad = 1; continue
      }
      used[e] = 1
      if (rule[e] ~ /^within/) {
        pct = rule[e]; sub(/^within /, "", pct); sub(/%$/, "", pct)
        if (!within(s, p, pct + 0)) {
          printf "OUT OF TOLERANCE (%s) %s\n    stand-in: %s\n    platform: %s\n", rule[e], k, s, p
          bad = 1; continue
        }
      }
      printf "listed: %s\n    stand-in: %s\n    platform: %s\n    because: %s\n", k, s, p, reason[e]
      listed++
    }
    for (e = 1; e <= entries; e++)
      if (!(e in used)) { printf "LISTED BUT NO LONGER DIFFERENT: %s\n", name[e]; bad = 1 }
    printf "conformance: %d lines alike, %d listed differences\n", same, listed
    exit bad
  }
' "$1" "$2" "$3"
