// The board's material items in a real GTK window under an Xvfb of its own:
// a PDF written here with Cairo, a PNG picture, a clip made by GStreamer's
// test sources, the built-in fixture web page (once whole, once cut by the
// board's edge) and a courseware package
// written here, on one board (board_items_probe.cpp), checked by the colours
// read back from the display and by the package's commit as the board
// emits it.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "media_fixtures_support.h"
#include "scene/board/picture_fixtures.h"

namespace board_items_window {
namespace {

// Each channel within `slack` of the expected colour.
::testing::AssertionResult items_near(const std::string& got, std::uint32_t expected, int slack) {
  if (got.size() != 6) return ::testing::AssertionFailure() << "no sample (" << got << ")";
  const auto value = static_cast<std::uint32_t>(std::stoul(got, nullptr, 16));
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>((value >> shift) & 0xFF);
    const int b = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - b) > slack) return ::testing::AssertionFailure() << got << " is not near " << std::hex << expected;
  }
  return ::testing::AssertionSuccess();
}

// One page of 300 × 300 points filled with one colour.
bool write_colour_pdf(const std::filesystem::path& path, double r, double g, double b) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 300, 300);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const bool written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

// Each channel between the two colours' channels, give or take `slack`.
::testing::AssertionResult items_between(const std::string& got, std::uint32_t first, std::uint32_t last, int slack) {
  if (got.size() != 6) return ::testing::AssertionFailure() << "no sample (" << got << ")";
  const auto value = static_cast<std::uint32_t>(std::stoul(got, nullptr, 16));
  for (int shift : {16, 8, 0}) {
    const int v = static_cast<int>((value >> shift) & 0xFF);
    const int a = static_cast<int>((first >> shift) & 0xFF);
    const int b = static_cast<int>((last >> shift) & 0xFF);
    if (v < std::min(a, b) - slack || v > std::max(a, b) + slack) {
      return ::testing::AssertionFailure() << got << " is not between " << std::hex << first << " and " << last;
    }
  }
  return ::testing::AssertionSuccess();
}

// A courseware package of one page in one colour that commits its state
// once it is given the controller's role.
void write_colour_package(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "index.html")
      << "<!doctype html><html><head><meta charset=\"utf-8\">"
         "<style>html,body{margin:0;height:100%;background:#7a3fb0}</style></head><body><script>"
         "window.quro.onrole=function(r){if(r==='controller')window.quro.commit({page:1,colour:'7a3fb0'});};"
         "window.quro.connect({state:function(){return {page:1};},restore:function(){}});"
         "</script></body></html>";
}

struct Ball {
  long pixels = 0;
  double x = 0;
  double y = 0;
};

TEST(BoardItemsWindow, PdfPictureVideoAndWebPageShowUnderItsOwnXvfb) {
  media_fixtures::start_gstreamer();
  const auto folder = media_fixtures::scratch("BoardItemsWindow");
  const auto pdf = folder / "讲义.pdf";
  ASSERT_TRUE(write_colour_pdf(pdf, 0x30 / 255.0, 0x70 / 255.0, 0xE0 / 255.0));
  const auto picture = folder / "图片.png";
  picture_testing::write_file(picture, picture_testing::png_bytes(300, 300, 0xE08020FF));
  // Ten seconds of a moving ball, so it still plays while the window is read.
  media_fixtures::Clip clip;
  clip.pattern = "ball";
  clip.sound = false;
  clip.frames = 150;
  const auto video = folder / "实验.mp4";
  media_fixtures::make_clip(video, clip);
  const auto package = folder / "课件包";
  write_colour_package(package);

  const child_process::ProbeRun run = child_process::run_under_xvfb({
      .screen = "1280x1024x24",
      .home_prefix = "board-items-home",
      .command = {DESKTOP_BOARD_ITEMS_PROBE, pdf.string(), picture.string(), video.string(), package.string()},
      .environment = {"XDG_DATA_HOME={home}/data", "DBUS_SESSION_BUS_ADDRESS=", "KELU_WEB_SCENE_TEST=1",
                      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=" DESKTOP_WEB_UBSAN_SUPP,
                      "LSAN_OPTIONS=suppressions=" QURO_SOURCE_DIR "/desktop/tests/scene/board/items_lsan.supp"},
      // WebKit's and the leak check's exit take a while in a sanitizer build.
      .exit_limit = std::chrono::seconds(90),
  });
  ASSERT_EQ(run.problem, "");
  const std::string& output = run.output;
  ASSERT_EQ(run.status, 0) << output;
  ASSERT_NE(output.find("ITEMS_WINDOW_DONE"), std::string::npos) << output;

  std::map<std::string, std::string> pixels;
  std::vector<Ball> balls;
  std::vector<std::string> commits;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string marker, name, value;
    words >> marker;
    if (marker == "ITEMS_PIXEL" && (words >> name >> value)) pixels[name] = value;
    Ball ball;
    if (marker == "ITEMS_BALL" && (words >> ball.pixels >> ball.x >> ball.y)) balls.push_back(ball);
    if (marker == "ITEMS_COMMIT" && (words >> value)) commits.push_back(value);
  }
  EXPECT_TRUE(items_near(pixels["pdf"], 0x3070E0, 3)) << output;
  EXPECT_TRUE(items_near(pixels["picture"], 0xE08020, 2)) << output;
  // The clip's black ground, not the board's 0x24282D.
  EXPECT_TRUE(items_near(pixels["video_ground"], 0x000000, 12)) << output;
  // Where the page lies over the picture, the picture is cut out and the
  // native view shows the page's own colours: its header, and its body's
  // gradient from #edf7f0 to #d5dcff.
  EXPECT_TRUE(items_near(pixels["web_header"], 0x126746, 8)) << output;
  EXPECT_TRUE(items_between(pixels["web_body"], 0xEDF7F0, 0xD5DCFF, 4)) << output;
  // A page cut by the board's lower edge shows its header in what is left
  // of it.
  EXPECT_TRUE(items_near(pixels["web_cut"], 0x126746, 8)) << output;
  // The package's page through its hole on the board's ground.
  EXPECT_TRUE(items_near(pixels["package"], 0x7A3FB0, 8)) << output;
  // Its commit, given the controller's role, reached the board as an event.
  ASSERT_FALSE(commits.empty()) << output;
  EXPECT_EQ(commits.front(), R"({"colour":"7a3fb0","page":1})") << output;
  EXPECT_TRUE(items_near(pixels["ground"], 0x24282D, 1)) << output;
  ASSERT_EQ(balls.size(), 2u) << output;
  EXPECT_GT(balls[0].pixels, 50) << "no ball in the video's first picture";
  EXPECT_GT(balls[1].pixels, 50) << "no ball in the video's second picture";
  EXPECT_GT(std::hypot(balls[1].x - balls[0].x, balls[1].y - balls[0].y), 4.0)
      << "the video's picture did not change while it played";
}

}  // namespace
}  // namespace board_items_window
