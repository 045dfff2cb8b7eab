/*
 * Compares what a process printed and how it exited, or what a network probe measured, with what
 * was wanted. The judges return an empty string for success and otherwise a sentence with the
 * reason, so callers test for emptiness. Text is split into whole lines and matched against
 * patterns by one recursive matcher. The in-order search also tells where it stopped, which lets
 * the failure judge look for its closing line only beyond that point. Nothing is kept between
 * calls.
 */
#include "check_judge_support.h"

#include <algorithm>
#include <cstdio>

#include <sstream>

namespace check_judge {
namespace {

// A final piece without a line break still counts as a line, while a closing break adds no empty
// one: "a\n\nb" and "a\n\nb\n" both give "a", "" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const auto end = text.find('\n', from);
    lines.emplace_back(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  return lines;
}

// Text before the first "{}" must match exactly; the hole then tries each length from empty upward
// and the rest of the pattern is matched by recursion. For "a{}c" on "abcc" the hole takes "", "b"
// and then "bc", which leaves "c". Stopping at the first "c" would wrongly refuse that line.
bool matches_from(std::string_view pattern, std::string_view line) {
  const auto hole = pattern.find("{}");
  if (hole == std::string_view::npos) return pattern == line;
  if (line.substr(0, hole) != pattern.substr(0, hole)) return false;
  const std::string_view rest = pattern.substr(hole + 2);
  // The prefix test has already failed for lines shorter than `hole`, so `substr` stays in range.
  // The end position is included so that a closing "{}" can match empty text.
  for (std::size_t taken = hole; taken <= line.size(); ++taken) {
    if (matches_from(rest, line.substr(taken))) return true;
  }
  return false;
}

}  // namespace

bool line_matches(std::string_view pattern, std::string_view line) { return matches_from(pattern, line); }

namespace {

// Where the line after the last of `lines` (in this order) is, or what is missing.
std::string find_in_order(const std::vector<std::string>& printed, const std::vector<std::string>& lines,
                          std::size_t& next) {
  next = 0;
  for (const auto& pattern : lines) {
    while (next < printed.size() && !line_matches(pattern, printed[next])) ++next;
    if (next == printed.size()) return "no line \"" + pattern + "\" in its place";
    // Stepping past the match means one printed line cannot satisfy two patterns. Taking the
    // earliest match leaves the most lines for the patterns that follow.
    ++next;
  }
  return {};
}

}  // namespace

std::string judge_pass(std::string_view err, int status, const std::vector<std::string>& lines) {
  if (status != 0) return "exited with " + std::to_string(status) + ", wanted 0";
  std::size_t next = 0;
  return find_in_order(lines_of(err), lines, next);
}

bool printed(std::string_view err, std::string_view pattern) {
  const auto end = err.rfind('\n');
  if (end == std::string_view::npos) return false;
  for (const auto& line : lines_of(err.substr(0, end + 1))) {
    if (line_matches(pattern, line)) return true;
  }
  return false;
}

std::string judge_failure(std::string_view err, int status, const std::vector<std::string>& lines,
                          std::string_view line) {
  if (status != 1) return "exited with " + std::to_string(status) + ", wanted 1";
  const auto printed = lines_of(err);
  std::size_t next = 0;
  // On success `next` is just past the last wanted line, or 0 when none was wanted, so a failure
  // line printed earlier does not count.
  if (std::string missing = find_in_order(printed, lines, next); !missing.empty()) return missing;
  for (; next < printed.size(); ++next) {
    if (line_matches(line, printed[next])) return {};
  }
  return "no line \"" + std::string(line) + "\" after the wanted ones";
}

std::string judge_link(const network_rig::Link& asked, const network_rig::Echoes& seen) {
  if (seen.sent == 0) return "no echo was sent";
  if (seen.answered == 0) return "no echo of " + std::to_string(seen.sent) + " came back";
  // The filter holds a frame between delay - jitter and delay + jitter each
  // way; a little below for the clock's grain, and above it a busy machine
  // adds its scheduling delays to the filter's and the probe's.
  const double low = 2.0 * std::max(0, asked.delay_ms - asked.jitter_ms) * 0.95;
  // For a delay of 80 and a jitter of 20 the band is 2 × 60 × 0.95 = 114 ms to 2 × 100 × 1.25 + 50
  // = 300 ms. With neither asked it is 0 to 50 ms.
  const double high = 2.0 * (asked.delay_ms + asked.jitter_ms) * 1.25 + 50.0;
  char band[160];
  std::snprintf(band, sizeof band, "median round trip %.1f ms, asked %d+%d ms each way (%.1f to %.1f ms)", seen.median,
                asked.delay_ms, asked.jitter_ms, low, high);
  if (seen.median < low || seen.median > high) return std::string(band) + ": outside its band";
  // Only the presence of loss is checked, not its rate.
  if (asked.loss_percent > 0 && seen.answered == seen.sent) {
    return "all " + std::to_string(seen.sent) + " echoes came back though " + std::to_string(asked.loss_percent) +
           " % of packets are to be lost each way";
  }
  return {};
}

std::string judge_round_trips(const network_rig::Link& asked, const network_rig::RoundTrips& seen, int count) {
  if (count <= 0) return "no connect was tried";
  const int lost = seen.lost;
  const std::string lost_text = std::to_string(lost) + " of " + std::to_string(count) + " connects lost";
  // This comes before the two loss rules so that a total loss is reported as having no
  // measurement, on clean and lossy links alike.
  if (lost >= count) return lost_text + ": no round trip was measured";
  if (asked.loss_percent == 0 && lost > 0) return lost_text + " on a link that loses nothing";
  // Doubling avoids integer division: of 20 connects, 10 lost still pass and 11 do not.
  if (2 * lost > count) return lost_text + ", more than half though " + std::to_string(asked.loss_percent) + " % of packets are lost";
  return {};
}

}  // namespace check_judge
