// The board's material items in a real GTK window under an Xvfb of its own:
// a PDF written here with Cairo, a PNG picture, a clip made by GStreamer's
// test sources and the built-in fixture web page, on one board
// (board_items_probe.cpp), checked by the colours read back from the
// display.
#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child_process_support.h"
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

  const auto xvfb = desktop_test::start_xvfb("1280x1024x24");
  ASSERT_TRUE(xvfb) << "cannot start Xvfb, or it reported no display (scripts/setup installs xvfb)";
  const std::string home = desktop_test::private_home("board-items-home");
  ASSERT_FALSE(home.empty());
  const auto environment = desktop_test::current_environment(
      {"DISPLAY=" + xvfb->name, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory", "HOME=" + home,
       "XDG_CONFIG_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data",
       "XDG_RUNTIME_DIR=" + home, "DBUS_SESSION_BUS_ADDRESS=", "KELU_WEB_SCENE_TEST=1",
       "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=" DESKTOP_WEB_UBSAN_SUPP,
       "LSAN_OPTIONS=suppressions=" QURO_SOURCE_DIR "/desktop/tests/scene/board/items_lsan.supp"});
  auto [probe, output_fd] =
      desktop_test::start({DESKTOP_BOARD_ITEMS_PROBE, pdf.string(), picture.string(), video.string()}, environment, false);
  std::string output;
  int status = -1;
  if (probe > 0) {
    output = desktop_test::read_from(output_fd, std::chrono::seconds(240), false);
    ::close(output_fd);
    // WebKit's and the leak check's exit take a while in a sanitizer build.
    status = desktop_test::wait_for(probe, std::chrono::seconds(90));
  }
  desktop_test::stop(*xvfb);
  std::filesystem::remove_all(home);
  ASSERT_GT(probe, 0) << "cannot start " << DESKTOP_BOARD_ITEMS_PROBE;
  ASSERT_EQ(status, 0) << output;
  ASSERT_NE(output.find("ITEMS_WINDOW_DONE"), std::string::npos) << output;

  std::map<std::string, std::string> pixels;
  std::vector<Ball> balls;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string marker, name, value;
    words >> marker;
    if (marker == "ITEMS_PIXEL" && (words >> name >> value)) pixels[name] = value;
    Ball ball;
    if (marker == "ITEMS_BALL" && (words >> ball.pixels >> ball.x >> ball.y)) balls.push_back(ball);
  }
  EXPECT_TRUE(items_near(pixels["pdf"], 0x3070E0, 3)) << output;
  EXPECT_TRUE(items_near(pixels["picture"], 0xE08020, 2)) << output;
  // The clip's black ground, not the board's 0x24282D.
  EXPECT_TRUE(items_near(pixels["video_ground"], 0x000000, 12)) << output;
  // Where the page lies over the picture, the picture is cut out: the
  // native view shows there, neither the picture nor the board's ground.
  // (Under Xvfb the view shows light, not yet the page's own colours.)
  for (const char* sample : {"web_header", "web_body"}) {
    EXPECT_FALSE(items_near(pixels[sample], 0xE08020, 40)) << sample << "\n" << output;
    EXPECT_FALSE(items_near(pixels[sample], 0x24282D, 40)) << sample << "\n" << output;
    EXPECT_EQ(pixels[sample].size(), 6u) << sample;
  }
  EXPECT_TRUE(items_near(pixels["ground"], 0x24282D, 1)) << output;
  ASSERT_EQ(balls.size(), 2u) << output;
  EXPECT_GT(balls[0].pixels, 50) << "no ball in the video's first picture";
  EXPECT_GT(balls[1].pixels, 50) << "no ball in the video's second picture";
  EXPECT_GT(std::hypot(balls[1].x - balls[0].x, balls[1].y - balls[0].y), 4.0)
      << "the video's picture did not change while it played";
}

}  // namespace
}  // namespace board_items_window
