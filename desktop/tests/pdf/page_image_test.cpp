#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "headless_support.h"
#include "pdf/backend.h"
#include "pdf/raster.h"
#include "pdf/source.h"

namespace {

using desktop_testing::FunctionView;
using desktop_testing::HeadlessApp;

// The road a board takes: open and rasterise on the background pool, turn
// the raster into an image on the UI thread, draw it.
TEST(PdfPageImage, RasterisedInTheBackgroundAndDrawnOnTheUiThread) {
  HeadlessApp app;
  std::shared_ptr<const pdf::Raster> image;
  std::string message;
  app->background_run(
      []() -> quro_core::Result<pdf::Raster> {
        QURO_TRY(auto source, pdf::Source::demo());
        const auto size = pdf::raster_size(source.page_sizes[3].width, source.page_sizes[3].height);
        return pdf::backend::render(source.data, 3, size.width, size.height);
      },
      [&](quro_core::Result<pdf::Raster> result, toolkit::App&) {
        if (result) {
          image = pdf::into_image(std::move(*result));
        } else {
          message = result.error();
        }
      });
  app->run_until_idle();
  ASSERT_TRUE(image) << message;
  EXPECT_EQ(image->width, 2048);
  EXPECT_EQ(image->height, 1399);

  auto window = desktop_testing::open_view(*app, {400, 300}, [&](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>&) {
    return toolkit::div().size_full().background(toolkit::rgb(0x000000)).child(
        toolkit::img(image).width(toolkit::px(204.8f)).height(toolkit::px(139.9f)));
  });
  app->run_until_idle();
  // The landscape page's cream ground, where the header leaves it alone.
  const std::uint32_t ground = desktop_testing::frame_rgb(*app, window, {4, 4});
  EXPECT_GT(ground >> 16, 0xF5u);
  EXPECT_LT(ground & 0xFF, 0xF0u);
  EXPECT_EQ(desktop_testing::frame_rgb(*app, window, {300, 250}), 0x000000u);
}

}  // namespace
