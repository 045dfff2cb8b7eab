// Web objects on a real GTK window: starts an Xvfb of its own and runs the
// web probe against it (see web_probe.cpp) with a temporary HOME, since
// WebKit writes into the home folder.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "child_process.h"

namespace web_objects_gtk {
namespace {

TEST(WebObjectsGtk, TokenBridgeCoursewareRoutingSnapshotLibraryPreviewAndClipboardUnderItsOwnXvfb) {
  const child_process::ProbeRun run = child_process::run_under_xvfb({
      .screen = "1280x1024x24",
      .home_prefix = "web-objects-home",
      .command = {DESKTOP_WEB_PROBE},
      .environment = {"XDG_DATA_HOME={home}/data", "DBUS_SESSION_BUS_ADDRESS=",
                      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=" DESKTOP_WEB_UBSAN_SUPP},
  });
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("WEB_PROBE_OK"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("library_preview=yes"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace web_objects_gtk
