// The process logger. Only errors and warnings pass; each record becomes one
// line "LEVEL: message" ("ERROR" or "WARN"). Every error except the text
// "window not found" (a normal race while windows close) is counted, and the
// built-in checks read that count of UI errors.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quro_core::kit::log {

enum class Level { Error, Warn, Info, Debug, Trace };

// Receives one finished line without its line break.
using Writer = std::function<void(std::string_view line)>;

class Logger {
 public:
  explicit Logger(Writer writer);

  void record(Level level, std::string_view message);
  std::uint64_t ui_errors() const { return ui_errors_.load(std::memory_order_relaxed); }

 private:
  Writer writer_;
  std::atomic<std::uint64_t> ui_errors_{0};
};

// The line a passing record becomes, or empty for a level that is dropped.
std::string format_line(Level level, std::string_view message);

// The one process-wide logger, writing to standard error.
Logger& process();

inline void error(std::string_view message) { process().record(Level::Error, message); }
inline void warn(std::string_view message) { process().record(Level::Warn, message); }
inline void info(std::string_view message) { process().record(Level::Info, message); }
inline void debug(std::string_view message) { process().record(Level::Debug, message); }
inline std::uint64_t ui_errors() { return process().ui_errors(); }

}  // namespace quro_core::kit::log
