#include "fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void end_with_line(std::string line, int status) {
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

void fatal(std::string_view message) { end_with_line(std::string(message), 3); }

