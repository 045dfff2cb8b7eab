// The text input on a real GTK window: starts an Xvfb of its own and runs
// the probe program against it (see gtk_text_input_probe.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "child_process.h"

namespace text_input_gtk {
namespace {

TEST(GtkTextInput, RealKeysTypeCopyPasteAndComposeUnderItsOwnXvfb) {
  // The simple input method makes dead keys compose the same everywhere.
  const child_process::ProbeRun run = child_process::run_under_xvfb({
      .screen = "1024x768x24",
      .home_prefix = "text-input-gtk-home",
      .command = {DESKTOP_TEXT_INPUT_PROBE},
      .environment = {"GTK_IM_MODULE=gtk-im-context-simple"},
  });
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("GTK_TEXT_INPUT_OK field=abx y preedit=yes"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace text_input_gtk
