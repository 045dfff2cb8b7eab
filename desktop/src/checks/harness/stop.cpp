/*
 * Builds the sentences of failed checks and ends the process with them through `end_with_line`,
 * while `say` writes a line and returns.
 */
#include "checks/harness/stop.h"

#include <cstdio>
#include <cstdlib>

#include "checks/harness/format.h"
#include "fatal.h"

namespace workspace::checks {

void stop(std::string_view sentence) { stop(sentence, 1); }

void stop(std::string_view sentence, int status) { end_with_line(sentence, status); }

void say(std::string_view line) {
  // The break joins the text first, so one write carries the whole line.
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// With "==", no message, "1" and "2", the first line ends at "failed", followed by "  left: 1" and
// " right: 2"; the uneven indents align the colons.
std::string comparison_failure(std::string_view op, std::string_view message, std::string_view seen,
                               std::string_view wanted) {
  std::string text = "assertion `left ";
  // Without a message the line ends at "failed", as the standard form has it.
  text.append(op).append(" right` failed");
  if (!message.empty()) text.append(": ").append(message);
  text.append("\n  left: ").append(seen);
  text.append("\n right: ").append(wanted);
  return text;
}

std::string shown(double value) { return number_text(value); }
std::string shown(float value) { return number_text(value); }

void expect(bool holds, std::string_view words) {
  if (!holds) stop("assertion failed: " + std::string(words));
}

}  // namespace workspace::checks
