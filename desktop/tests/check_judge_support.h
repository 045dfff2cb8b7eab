// How the runner of the built-in checks judges one process of a row: by
// its exit status and the lines it printed on standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checks/network_rig.h"

namespace check_judge {

// Whether `line` is `pattern` whole, each "{}" in the pattern standing for
// any text (a count, a notice, a path).
bool line_matches(std::string_view pattern, std::string_view line);

// Empty when the process passed: status 0 and every wanted line (patterns)
// printed in this order; lines in between (progress lines, "UI_SHOT …") are
// allowed. Else what is wrong.
std::string judge_pass(std::string_view err, int status, const std::vector<std::string>& lines);

// Whether a whole line of `err` (one ended by its line break: a line still
// being written is not there yet) is `pattern`.
bool printed(std::string_view err, std::string_view pattern);

// Empty when the process failed as wanted: status 1, the wanted `lines` in
// this order as for a pass, and after them a line that is `line` whole (a
// pattern as above). Else what is wrong.
std::string judge_failure(std::string_view err, int status, const std::vector<std::string>& lines,
                          std::string_view line);

// Empty when echoes measured through an impaired link show what it was
// asked for: the median round trip within the band that twice the delay
// (both ways) and its jitter allow, with room for a loaded machine above
// it, and at least one echo lost where loss was asked. Else what is wrong.
std::string judge_link(const network_rig::Link& asked, const network_rig::Echoes& seen);

// Empty when `count` TCP connects through a link asked to be `asked` came
// up: every one where the link loses nothing, at least half where it drops
// packets (a connect sends its SYN again, but not without end). Else what
// is wrong; a probe whose every connect was lost measured no round trip.
std::string judge_round_trips(const network_rig::Link& asked, const network_rig::RoundTrips& seen, int count);

}  // namespace check_judge
