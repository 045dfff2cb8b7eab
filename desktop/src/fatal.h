// Ends of the process that the shell decides itself.
#pragma once

#include <string_view>

// A start-up that cannot go on: one line on standard error, status 3.
[[noreturn]] void fatal(std::string_view message);
