/*
 * Draws small generated PDFs through the render backend and checks the pixels, the refusals and
 * the life of shared bytes, then the raster's own rules on length, size and handover to an image.
 * A refusal comes back as an error value whose text is compared word for word, while a raster
 * broken inside the program ends the process.
 */
#include "pdf/backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pdf/pdf_fixtures.h"
#include "pdf/raster.h"
#include "pdf/source.h"

namespace {

using pdf_testing::FixturePage;
using pdf_testing::make_pdf;
using pdf_testing::page_of;
using pdf_testing::top_left_square;

pdf::Data pdf_data_of(const std::vector<FixturePage>& pages) {
  return pdf::Data{std::make_shared<const std::vector<std::uint8_t>>(make_pdf(pages))};
}

// Whether the pixel is (nearly) black / white, opaque either way.
bool dark_pixel(const pdf::Raster& raster, int x, int y) {
  // Colours get a tolerance because edges and scaling may blend them; alpha gets none, so a pixel
  // left even slightly transparent fails.
  const auto c = raster.pixel(x, y);
  return c.a == 1 && c.r < 0.1f && c.g < 0.1f && c.b < 0.1f;
}
bool white_pixel(const pdf::Raster& raster, int x, int y) {
  const auto c = raster.pixel(x, y);
  return c.a == 1 && c.r > 0.95f && c.g > 0.95f && c.b > 0.95f;
}

TEST(PdfRender, ExactSizeRightWayUpAndStretched) {
  struct Case {
    FixturePage page;
    std::uint32_t width, height;
    std::vector<std::pair<int, int>> black, blank;
  };
  // PDF coordinates start at the bottom left, raster rows at the top. In the crop case the square
  // spans y 110 to 130 and the box ends at 130, so it lands in raster rows 0 to 19; the second
  // fill stops at 50,50, where the box begins. In the last case widths shrink to a quarter and
  // heights double: pixel 4,36 comes from about 16,18 on the page and stays black, pixel 2,44 from
  // about 8,22 and stays white.
  const std::vector<Case> cases = {
      // Upright: the square stays top left.
      {page_of(200, 100, 0, std::nullopt, top_left_square(100)), 200, 100, {{5, 5}}, {{195, 5}, {5, 95}, {195, 95}}},
      // Turned clockwise by 90 degrees: the top-left corner goes top right.
      {page_of(200, 100, 90, std::nullopt, top_left_square(100)), 100, 200, {{95, 5}}, {{5, 5}, {5, 195}, {95, 195}}},
      {page_of(200, 100, -90, std::nullopt, top_left_square(100)), 100, 200, {{5, 195}}, {{5, 5}, {95, 5}, {95, 195}}},
      {page_of(200, 100, 180, std::nullopt, top_left_square(100)), 200, 100, {{195, 95}}, {{5, 5}, {195, 5}, {5, 95}}},
      // Only the crop box is drawn, from its own corner.
      {page_of(200, 200, 0, "50 50 150 130", "0 0 0 rg 50 110 20 20 re f 0 0 0 rg 0 0 50 50 re f"),
       100, 80, {{5, 5}}, {{95, 5}, {5, 75}, {95, 75}, {45, 40}}},
      // Another proportion stretches the page over the raster.
      {page_of(200, 100, 0, std::nullopt, top_left_square(100)), 50, 200, {{2, 20}, {4, 36}}, {{2, 44}, {8, 20}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rotate " << c.page.rotate << " raster " << c.width << "x" << c.height);
    auto raster = pdf::backend::render(pdf_data_of({c.page}), 0, c.width, c.height);
    ASSERT_TRUE(raster.has_value()) << raster.error();
    EXPECT_EQ(raster->width, static_cast<int>(c.width));
    EXPECT_EQ(raster->height, static_cast<int>(c.height));
    // Rows are packed without padding: 200 pixels take 800 bytes, and 100 such rows 80000.
    EXPECT_EQ(raster->stride, raster->width * 4);
    EXPECT_EQ(raster->pixels.size(), 4u * c.width * c.height);
    for (auto [x, y] : c.black) EXPECT_TRUE(dark_pixel(*raster, x, y)) << x << "," << y;
    for (auto [x, y] : c.blank) EXPECT_TRUE(white_pixel(*raster, x, y)) << x << "," << y;
  }
}

TEST(PdfRender, TransparentPagesComeOutOpaqueWhite) {
  auto raster = pdf::backend::render(pdf_data_of({FixturePage{}}), 0, 64, 32);
  ASSERT_TRUE(raster.has_value()) << raster.error();
  // The check covers the alpha byte along with the three colours, 64 × 32 × 4 = 8192 bytes in all.
  for (std::size_t i = 0; i < raster->pixels.size(); ++i) ASSERT_EQ(raster->pixels[i], 255) << "byte " << i;
}

TEST(PdfRender, RefusesBadPagesSizesAndDocuments) {
  const auto one = pdf_data_of({FixturePage{}});
  struct Case {
    pdf::Data data;
    std::size_t page;
    std::uint32_t width, height;
    const char* message;
  };
  // Page numbers count from zero, so 1 is already past the end of a one-page file. The broken
  // documents come with a valid page and size, so their message can only be about parsing.
  const std::vector<Case> cases = {
      {one, 1, 10, 10, "PDF 页码无效"},
      {one, 0, 0, 10, "PDF 页面尺寸无效"},
      {one, 0, 10, 0, "PDF 页面尺寸无效"},
      {one, 0, 16385, 10, "PDF 页面尺寸无效"},
      {one, 0, 10, 4000000000u, "PDF 页面尺寸无效"},
      {pdf::Data{std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'%', 'P', 'D', 'F'})}, 0, 10, 10,
       "无法解析此 PDF 文件"},
      {pdf::Data{std::make_shared<const std::vector<std::uint8_t>>()}, 0, 10, 10, "无法解析此 PDF 文件"},
  };
  for (const auto& c : cases) {
    auto raster = pdf::backend::render(c.data, c.page, c.width, c.height);
    ASSERT_FALSE(raster.has_value()) << c.message;
    EXPECT_EQ(raster.error(), c.message);
  }
  // With 16385 refused above, this fixes the largest side at 16384 inclusive; a height of 1 keeps
  // the raster at 64 KiB.
  EXPECT_TRUE(pdf::backend::render(one, 0, 16384, 1).has_value());
}

TEST(PdfRender, CachedSourcesRenderWhileDroppedAndTwiceAtOnce) {
  // Compared with this earlier reading and not with zero, so bytes already counted in this process
  // do not matter.
  const std::size_t before = pdf::SHARED_CACHE_BYTES.load();
  auto source = std::make_optional(*pdf::Source::from_shared_bytes("shared.pdf", make_pdf({page_of(200, 100, 0, std::nullopt, top_left_square(100))})));
  const pdf::Data data = source->data;
  source.reset();  // the render tasks' copies keep the file
  EXPECT_GT(pdf::SHARED_CACHE_BYTES.load(), before);

  std::optional<quro_core::Result<pdf::Raster>> first;
  std::optional<quro_core::Result<pdf::Raster>> second;
  {
    // The threads write to separate results, and both are joined at the end of the block, before
    // the results are read.
    std::jthread a([&, copy = data] { first = pdf::backend::render(copy, 0, 400, 200); });
    std::jthread b([&, copy = data] { second = pdf::backend::render(copy, 0, 400, 200); });
  }
  ASSERT_TRUE(first->has_value()) << first->error();
  ASSERT_TRUE(second->has_value()) << second->error();
  EXPECT_EQ((*first)->pixels, (*second)->pixels);
  EXPECT_TRUE(dark_pixel(**first, 10, 10));
}

TEST(PdfRaster, IntoImageMovesThePixels) {
  // The buffer holds 32 bytes where 3 × 2 pixels need 24; the surplus does not make it refused.
  auto raster = pdf::raster_from_bgra(3, 2, std::vector<std::uint8_t>(4 * 3 * 2 + 8, 7));
  ASSERT_TRUE(raster.has_value());
  // Taken before the move: the same address afterwards shows that the buffer itself changed hands.
  const std::uint8_t* pixels = raster->pixels.data();
  auto image = pdf::into_image(std::move(*raster));
  EXPECT_EQ(image->pixels.data(), pixels) << "no copy";
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_TRUE(image->valid());
}

TEST(PdfRaster, OutsideDataOfTheWrongLengthIsRefused) {
  // One byte short of 24. The next size needs more bytes than 64 bits can count, and the one after
  // it needs 2^32, which would wrap to 0 in 32-bit arithmetic and match the empty buffer.
  EXPECT_FALSE(pdf::raster_from_bgra(3, 2, std::vector<std::uint8_t>(23)).has_value());
  EXPECT_FALSE(pdf::raster_from_bgra(0xFFFFFFFFu, 0xFFFFFFFFu, {}).has_value());
  EXPECT_FALSE(pdf::raster_from_bgra(1u << 30, 1, {}).has_value());
  EXPECT_TRUE(pdf::raster_from_bgra(0, 0, {}).has_value());
}

TEST(PdfRasterDeathTest, OurOwnBrokenRasterStops) {
  pdf::Raster broken;
  broken.width = 4;
  broken.height = 4;
  broken.stride = 16;
  // One byte short of 4 × 16 = 64. Unlike outside data, which is refused with an error, this stops
  // the process, so it has to run as a death test.
  broken.pixels.resize(63);
  EXPECT_DEATH((void)pdf::into_image(std::move(broken)), "BGRA raster length");
}

TEST(PdfRaster, SizeRule) {
  // The longer side becomes 2048 and the other keeps the proportion: 568.42108 / 720 × 2048 is
  // about 1616.8, giving 1617. A side that would vanish, here about 0.003, still gets one pixel.
  EXPECT_EQ(pdf::raster_size(568.42108f, 720), (pdf::PixelSize{1617, 2048}));
  EXPECT_EQ(pdf::raster_size(620, 423.41464f), (pdf::PixelSize{2048, 1399}));
  EXPECT_EQ(pdf::raster_size(620, 0.001f), (pdf::PixelSize{2048, 1}));
  EXPECT_EQ(pdf::raster_size(1, 1), (pdf::PixelSize{2048, 2048}));
}

}  // namespace
