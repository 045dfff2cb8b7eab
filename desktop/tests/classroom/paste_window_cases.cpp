// The paste check through the real clipboard on a GTK class window under
// an Xvfb of its own: its marker line, its screenshot, the clipboard item
// it found left in place, and the material windows' colours on screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "child_process.h"

namespace classroom_paste_window_tests {
namespace {

// Text that does not start as a hex number makes stoul throw, which gtest reports as a failure of
// the test.
std::uint32_t colour_of(const std::string& hex) { return static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)); }

// Compares channel by channel, not by a sum: with `by` 2, 0x323640 is near 0x30383E, but a single
// channel 3 off fails.
bool near(std::uint32_t seen, std::uint32_t wanted, int by) {
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>((seen >> shift) & 0xFF);
    const int b = static_cast<int>((wanted >> shift) & 0xFF);
    if (std::abs(a - b) > by) return false;
  }
  return true;
}

TEST(PasteWindow, TheCheckPassesThroughTheRealClipboardAndLeavesItsItem) {
  // The screen is larger than the probe's 1100 × 760 window, so the window fits on it whole.
  const child_process::ProbeRun run = child_process::run_under_xvfb({.screen = "1280x900x24",
                                                                    .home_prefix = "paste-window-home",
                                                                    .command = {DESKTOP_PASTE_WINDOW_PROBE},
                                                                    .environment = {"KELU_UI_SHOT_DIR={home}"}});
  ASSERT_EQ(run.problem, "");
  const std::string& output = run.output;
  ASSERT_EQ(run.status, 0) << output;
  // The probe prints this line to stderr and the rest to stdout, so the output has to hold both
  // streams.
  EXPECT_NE(output.find("PASTE_UI_OK text=true text_box_keeps_paste=true tool_kept=true\n"), std::string::npos) << output;
  // The probe prints this last, so once it is there the sample lines have been printed too.
  ASSERT_NE(output.find("PASTE_WINDOW_DONE"), std::string::npos) << output;
  EXPECT_NE(output.find("PASTE_CLIPBOARD 原有内容\n"), std::string::npos) << output;
  EXPECT_NE(output.find("PASTE_SHOT written"), std::string::npos) << output;

  std::map<std::string, std::uint32_t> pixels;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string marker, name, value;
    // Lines of fewer than three words, such as the clipboard line, are passed over.
    if ((words >> marker >> name >> value) && marker == "PASTE_PIXEL") pixels[name] = colour_of(value);
  }
  // A sample that was never printed reads as 0, black, which is far from all four colours and so
  // fails. The two "selected" samples are neighbours, x = 460 and 461, so the selection edge must
  // be at least two pixels wide.
  EXPECT_TRUE(near(pixels["title"], 0x30383E, 2)) << std::hex << pixels["title"];
  EXPECT_TRUE(near(pixels["selected"], 0x87B8DD, 2)) << std::hex << pixels["selected"];
  EXPECT_TRUE(near(pixels["selected-inner"], 0x87B8DD, 2)) << std::hex << pixels["selected-inner"];
  EXPECT_TRUE(near(pixels["outline"], 0x424D59, 2)) << std::hex << pixels["outline"];
}

}  // namespace
}  // namespace classroom_paste_window_tests
