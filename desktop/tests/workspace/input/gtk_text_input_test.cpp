// The text input on a real GTK window: starts an Xvfb of its own and runs
// the probe program against it (see gtk_text_input_probe.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process_support.h"

namespace text_input_gtk {
namespace {

using desktop_test::current_environment;
using desktop_test::read_from;
using desktop_test::start;
using desktop_test::wait_for;

TEST(GtkTextInput, RealKeysTypeCopyPasteAndComposeUnderItsOwnXvfb) {
  const auto xvfb = desktop_test::start_xvfb("1024x768x24");
  ASSERT_TRUE(xvfb) << "cannot start Xvfb, or it reported no display (scripts/setup installs xvfb)";
  const std::string& display = xvfb->name;

  const std::string home = desktop_test::private_home("text-input-gtk-home");
  ASSERT_FALSE(home.empty());
  // No session bus or settings daemon here; the simple input method makes
  // dead keys compose the same everywhere.
  const auto environment = current_environment({"DISPLAY=" + display, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory",
                                                "GTK_IM_MODULE=gtk-im-context-simple", "HOME=" + home,
                                                "XDG_CONFIG_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/cache",
                                                "XDG_RUNTIME_DIR=" + home});
  auto [probe, output_fd] = start({DESKTOP_TEXT_INPUT_PROBE}, environment, false);
  std::string output;
  int status = -1;
  if (probe > 0) {
    output = read_from(output_fd, std::chrono::seconds(90), false);
    ::close(output_fd);
    status = wait_for(probe, std::chrono::seconds(10));
  }
  desktop_test::stop(*xvfb);
  std::filesystem::remove_all(home);

  ASSERT_GT(probe, 0) << "cannot start " << DESKTOP_TEXT_INPUT_PROBE;
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("GTK_TEXT_INPUT_OK field=abx y preedit=yes"), std::string::npos) << output;
}

}  // namespace
}  // namespace text_input_gtk
