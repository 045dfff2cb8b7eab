// Ends of the process that the shell decides itself.
#pragma once

#include <string_view>

// A start-up that cannot go on: one line on standard error, status 3.
[[noreturn]] void fatal(std::string_view message);

// `line` and a line break on standard error, flushed, then `_Exit(status)`:
// no destructor, quit handler or later line runs.
[[noreturn]] void end_with_line(std::string_view line, int status);
