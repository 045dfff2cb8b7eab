/*
 * Ends the process after one last line on standard error, flushed here because _Exit need not
 * flush streams.
 */
#include "fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

void end_with_line(std::string_view line, int status) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  std::_Exit(status);
}

void fatal(std::string_view message) { end_with_line(message, 3); }
