// The start and end of a built-in check's task: its result decides how the
// process ends.
#pragma once

#include "kit/result.h"
#include "toolkit/toolkit.h"

namespace workspace::checks {

// Asks the application to quit after a check's last line; the run loop
// ends and the process exits with status 0. Nothing is printed after it.
void quit_after_check(toolkit::App& app);

// Awaits the check: a failure stops the process with its sentence, a
// success quits through `quit_after_check`.
toolkit::Task<void> run(toolkit::App& app, toolkit::Task<quro_core::Result<void>> check);

}  // namespace workspace::checks
