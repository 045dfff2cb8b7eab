// The start-up side of the core library's service checks: which check each
// flag runs, and how its result ends the process. A check runs on the
// start-up thread before the logger, the application and any window exist.
#pragma once

#include <cstdio>

#include "kit/result.h"
#include "launch_mode.h"

using CoreCheckEntry = quro_core::Result<void> (*)();

// The check function of `check` (the e-mail sign-in check for EmailAuth ...).
CoreCheckEntry core_check_entry(CoreCheck check);

// The exit status for a finished check: 0 on success; on failure the
// check's failure prefix, its text and a line feed go to `errors` and the
// status is 1.
int report_core_check(CoreCheck check, const quro_core::Result<void>& result, std::FILE* errors);

// Runs the check and reports it on standard error; the process's status.
int run_core_check(CoreCheck check);
