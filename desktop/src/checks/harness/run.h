// The start and end of a built-in check's task: its result decides how the
// process ends.
#pragma once

#include <cstddef>
#include <memory>

#include "kit/result.h"
#include "toolkit/toolkit.h"

namespace workspace::checks {

// Asks the application to quit after a check's last line; the run loop
// ends and the process exits with status 0. Nothing is printed after it.
void quit_after_check(toolkit::App& app);

// The checks one process starts together, counted when they are started:
// the process may end with 0 only once every one of them has passed (a
// failure has already ended it with 1).
class Runs {
 public:
  explicit Runs(std::size_t checks) : left_(std::make_shared<std::size_t>(checks)) {}
  // One of them passed; whether it was the last.
  [[nodiscard]] bool passed();

 private:
  std::shared_ptr<std::size_t> left_;
};

// Awaits the check: a failure stops the process with its sentence; a
// success quits through `quit_after_check` once it is the last of `runs`
// to pass.
toolkit::Task<void> run(toolkit::App& app, toolkit::Task<quro_core::Result<void>> check, Runs runs = Runs(1));

}  // namespace workspace::checks
