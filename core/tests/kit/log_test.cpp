/*
 * Checks which levels reach the log output, how a line is written and which errors raise the UI
 * error count, first on separate loggers with a captured sink and then on the process-wide one.
 */
#include "kit/log.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quro_core::kit::log::Level;
using quro_core::kit::log::Logger;

TEST(Logger, PassesOnlyErrorsAndWarningsAndCountsUiErrors) {
  struct Row {
    Level level;
    std::string message;
    std::string line;  // empty: dropped
    int counted;
  };
  // The text "window not found" is written but not counted. With one more character it counts, so
  // the exception needs the whole message to match. An empty error still gives a line and counts.
  const Row rows[] = {
      {Level::Error, "画板渲染失败", "ERROR: 画板渲染失败", 1},
      {Level::Warn, "slow frame", "WARN: slow frame", 0},
      {Level::Info, "started", "", 0},
      {Level::Debug, "tick", "", 0},
      {Level::Trace, "x", "", 0},
      {Level::Error, "window not found", "ERROR: window not found", 0},
      {Level::Error, "window not found!", "ERROR: window not found!", 1},
      {Level::Error, "", "ERROR: ", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    std::vector<std::string> lines;
    // A new logger for each row starts its count at zero. The sink copies the line because it
    // receives only a view.
    Logger logger([&](std::string_view line) { lines.emplace_back(line); });
    logger.record(row.level, row.message);
    EXPECT_EQ(logger.ui_errors(), static_cast<std::uint64_t>(row.counted));
    if (row.line.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{row.line});
    }
  }
}

TEST(Logger, ProcessLoggerWritesToStandardError) {
  testing::internal::CaptureStderr();
  // The counter is shared by the whole process and other tests may have raised it, so only the
  // difference is checked.
  const auto before = quro_core::kit::log::ui_errors();
  quro_core::kit::log::error("第一行");
  quro_core::kit::log::info("hidden");
  quro_core::kit::log::warn("second");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: 第一行\nWARN: second\n");
  EXPECT_EQ(quro_core::kit::log::ui_errors(), before + 1);
}

}  // namespace
