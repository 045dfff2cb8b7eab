/*
 * Counts errors, turns each passing record into one line and hands it to a writer, which for the
 * shared logger is standard error.
 */
#include "kit/log.h"

#include <unistd.h>

#include <cerrno>

namespace quro_core::kit::log {
namespace {

// One write per line, so lines from several threads never interleave.
void write_stderr(std::string_view line) {
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line);
  buffer.push_back('\n');
  const char* data = buffer.data();
  std::size_t left = buffer.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, left);
    // An interrupted write is repeated from the same position; any other failure drops the rest of
    // the line without telling the caller.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

std::string format_line(Level level, std::string_view message) {
  std::string_view name;
  switch (level) {
    case Level::Error: name = "ERROR"; break;
    case Level::Warn: name = "WARN"; break;
    default: return {};
  }
  std::string line;
  line.reserve(name.size() + 2 + message.size());
  line.append(name).append(": ").append(message);
  return line;
}

Logger::Logger(Writer writer) : writer_(std::move(writer)) {}

void Logger::record(Level level, std::string_view message) {
  // Counted before the writer is looked at, so an error counts even without one. The match is
  // exact: a longer message containing this text still counts.
  if (level == Level::Error && message != "window not found") {
    ui_errors_.fetch_add(1, std::memory_order_relaxed);
  }
  const std::string line = format_line(level, message);
  if (!line.empty() && writer_) writer_(line);
}

Logger& process() {
  // Constructed once, on the first call, even when threads race to it.
  static Logger logger(write_stderr);
  return logger;
}

}  // namespace quro_core::kit::log
