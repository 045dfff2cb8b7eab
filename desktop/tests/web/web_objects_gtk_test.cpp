// Web objects on a real GTK window: starts an Xvfb of its own and runs the
// web probe against it (see web_probe.cpp) with a temporary HOME, since
// WebKit writes into the home folder.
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

namespace web_objects_gtk {
namespace {

using desktop_test::current_environment;
using desktop_test::read_from;
using desktop_test::start;
using desktop_test::wait_for;

TEST(WebObjectsGtk, TokenBridgeCoursewareRoutingSnapshotAndClipboardUnderItsOwnXvfb) {
  const auto xvfb = desktop_test::start_xvfb("1280x1024x24");
  ASSERT_TRUE(xvfb) << "cannot start Xvfb, or it reported no display (scripts/setup installs xvfb)";
  const std::string& display = xvfb->name;

  const std::string home = desktop_test::private_home("web-objects-home");
  ASSERT_FALSE(home.empty());
  const auto environment = current_environment({"DISPLAY=" + display, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1",
                                                "GSETTINGS_BACKEND=memory", "HOME=" + home,
                                                "XDG_CONFIG_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/cache",
                                                "XDG_DATA_HOME=" + home + "/data", "XDG_RUNTIME_DIR=" + home,
                                                "DBUS_SESSION_BUS_ADDRESS=",
                                                "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=" DESKTOP_WEB_UBSAN_SUPP});
  auto [probe, output_fd] = start({DESKTOP_WEB_PROBE}, environment, false);
  std::string output;
  int status = -1;
  if (probe > 0) {
    output = read_from(output_fd, std::chrono::seconds(200), false);
    ::close(output_fd);
    status = wait_for(probe, std::chrono::seconds(10));
  }
  desktop_test::stop(*xvfb);
  std::filesystem::remove_all(home);

  ASSERT_GT(probe, 0) << "cannot start " << DESKTOP_WEB_PROBE;
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("WEB_PROBE_OK"), std::string::npos) << output;
}

}  // namespace
}  // namespace web_objects_gtk
