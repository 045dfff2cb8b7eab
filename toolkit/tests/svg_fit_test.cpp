#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"
#include "toolkit/pictures.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::FunctionView;
using testing::HeadlessApp;

constexpr std::uint32_t kRed = 0xD03030;
constexpr std::uint32_t kBlue = 0x3050D0;
constexpr std::uint32_t kGround = 0xFFFFFF;

// A 2:1 picture, red on its left half and blue on its right, and a document
// with neither a size nor a viewBox.
std::shared_ptr<MemoryAssets> pictures() {
  auto assets = std::make_shared<MemoryAssets>();
  assets->insert("wide.svg", std::string_view(R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">)"
                                               R"(<rect width="100" height="100" fill="#D03030"/>)"
                                               R"(<rect x="100" width="100" height="100" fill="#3050D0"/></svg>)"));
  assets->insert("viewbox-only.svg", std::string_view(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2 1">)"
                                                       R"(<rect width="1" height="1" fill="#D03030"/>)"
                                                       R"(<rect x="1" width="1" height="1" fill="#3050D0"/></svg>)"));
  assets->insert("sizeless.svg", std::string_view(R"(<svg xmlns="http://www.w3.org/2000/svg">)"
                                                   R"(<rect width="10" height="10" fill="#D03030"/></svg>)"));
  return assets;
}

// The picture at `fit` in a 100 × 100 box at the window's top-left corner,
// with `radius` rounded corners; the frame's pixels.
Raster draw(const char* path, std::optional<ObjectFit> fit, float radius = 0) {
  HeadlessApp app(Fonts::None, pictures());
  auto window = testing::open(*app, {120, 120}, [&](Window&, Context<FunctionView>&) -> AnyElement {
    auto picture = svg().path(SharedString(std::string(path))).size(px(100)).rounded(px(radius));
    if (fit) picture.object_fit(*fit);
    return div().size_full().child(std::move(picture));
  });
  app->run_until_idle();
  auto raster = app->window(window.id())->frame_raster();
  EXPECT_TRUE(raster.has_value());
  return raster ? *raster : Raster{};
}

std::uint32_t at(const Raster& raster, int x, int y) { return raster.pixel(x, y).to_rgba32() >> 8; }

TEST(SvgFit, CoverFillsTheBoxContainLeavesGroundAndFillStretches) {
  struct Case {
    const char* name;
    const char* path;
    std::optional<ObjectFit> fit;
    // Top-left, top-right, bottom-left, bottom-right, top middle, centre-left.
    std::vector<std::uint32_t> expected;
  };
  const std::vector<Case> cases = {
      // Cover: the middle 100 px of the 200 × 100 picture: half red, half blue, every corner painted.
      {"cover", "wide.svg", ObjectFit::Cover, {kRed, kBlue, kRed, kBlue, kRed, kRed}},
      {"cover by the viewBox", "viewbox-only.svg", ObjectFit::Cover, {kRed, kBlue, kRed, kBlue, kRed, kRed}},
      // Contain: 100 × 50 across the middle, ground above and below.
      {"contain", "wide.svg", ObjectFit::Contain, {kGround, kGround, kGround, kGround, kGround, kRed}},
      // Fill: stretched to 100 × 100, the colour boundary in the middle.
      {"fill", "wide.svg", ObjectFit::Fill, {kRed, kBlue, kRed, kBlue, kRed, kRed}},
      // Without a fit the document draws as before: whole and centred.
      {"no fit", "wide.svg", std::nullopt, {kGround, kGround, kGround, kGround, kGround, kRed}},
  };
  for (const Case& c : cases) {
    const Raster frame = draw(c.path, c.fit);
    const std::vector<std::uint32_t> got{at(frame, 1, 1),  at(frame, 98, 1),  at(frame, 1, 98),
                                         at(frame, 98, 98), at(frame, 30, 10), at(frame, 2, 50)};
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // Cover shows the picture's centre: its colour boundary lands in the
  // middle of the box, where Fill puts it too (stretched from the same
  // centre); Contain keeps it there at half the height.
  const Raster cover = draw("wide.svg", ObjectFit::Cover);
  EXPECT_EQ(at(cover, 48, 50), kRed);
  EXPECT_EQ(at(cover, 52, 50), kBlue);
}

TEST(SvgFit, ARoundedCornerShowsTheGround) {
  const Raster rounded = draw("wide.svg", ObjectFit::Cover, 20);
  EXPECT_EQ(at(rounded, 1, 1), kGround);
  EXPECT_EQ(at(rounded, 98, 98), kGround);
  EXPECT_EQ(at(rounded, 20, 1), kRed) << "the straight edge between the corners is painted";
  EXPECT_EQ(at(rounded, 50, 98) == kRed || at(rounded, 50, 98) == kBlue, true);
}

TEST(SvgFit, EachFitHasARenderingOfItsOwn) {
  HeadlessApp app(Fonts::None, pictures());
  PictureCache& cache = app->pictures();
  auto cover = cache.render_svg("wide.svg", 100, 100, rgb(0), ObjectFit::Cover);
  auto contain = cache.render_svg("wide.svg", 100, 100, rgb(0), ObjectFit::Contain);
  auto plain = cache.render_svg("wide.svg", 100, 100, rgb(0));
  ASSERT_TRUE(cover && contain && plain);
  EXPECT_NE(cover->get(), contain->get());
  EXPECT_NE(cover->get(), plain->get());
  EXPECT_NE((*cover)->pixels, (*contain)->pixels);
  auto cover_again = cache.render_svg("wide.svg", 100, 100, rgb(0), ObjectFit::Cover);
  ASSERT_TRUE(cover_again.has_value());
  EXPECT_EQ(cover_again->get(), cover->get()) << "the same fit at the same size is drawn from the cache";
}

TEST(SvgFit, NothingIsPaintedForWhatCannotBeFitted) {
  // A document without a size or viewBox has no proportions to fit; a
  // missing asset has nothing at all. Neither paints or stops the frame.
  for (const char* path : {"sizeless.svg", "missing.svg"}) {
    const Raster frame = draw(path, ObjectFit::Cover);
    for (auto [x, y] : {std::pair{1, 1}, std::pair{50, 50}, std::pair{98, 98}}) EXPECT_EQ(at(frame, x, y), kGround) << path;
  }
  HeadlessApp app(Fonts::None, pictures());
  auto zero = app->pictures().render_svg("wide.svg", 0, 0, rgb(0), ObjectFit::Cover);
  EXPECT_FALSE(zero.has_value());
  auto sizeless = app->pictures().render_svg("sizeless.svg", 10, 10, rgb(0), ObjectFit::Contain);
  EXPECT_FALSE(sizeless.has_value());
  EXPECT_TRUE(app->pictures().render_svg("sizeless.svg", 10, 10, rgb(0)).has_value()) << "without a fit it draws as before";
}

}  // namespace
}  // namespace toolkit
