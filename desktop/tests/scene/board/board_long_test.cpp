// A board long enough that its frame's walk over the objects and the sort
// of its ink layer's strokes are shared out in slices among the frame
// helpers paints what the same board painted by one thread paints: the
// slices' visible objects, PDFs, ink layers and their topmost strokes put
// back together in z-order, across the slices' borders.
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pdf/pdf_fixtures.h"
#include "scene/board/board.h"
#include "scene/board/board_support.h"
#include "testkit/environment.h"

namespace board_long_tests {
namespace {

using namespace board_testing;
using Tool = quro_core::model::Tool;

// Past three slices of the walk's 16,384 objects.
constexpr std::uint32_t kObjects = 50'000;

Uuid long_id(std::uint32_t n) {
  Uuid::Bytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(n);
  bytes[1] = static_cast<std::uint8_t>(n >> 8);
  bytes[2] = static_cast<std::uint8_t>(n >> 16);
  bytes[3] = 0x5A;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

constexpr std::uint32_t kColours[] = {0xD36D61, 0x8078A9CF, 0x2E7D32, 0xF2C14E};

model::BoardObject long_stroke(std::uint32_t n, model::XY at) {
  const float lift = static_cast<float>(n % 7) * 3;
  return ink_object(long_id(n), {{0, lift}, {9, 18 - lift}, {18, 6}}, {at, {18, 18}}, kColours[n % 4], 3);
}

// An image without its picture paints an opaque box: whatever stands below
// it in z-order is hidden there.
model::BoardObject long_image(std::uint32_t n, model::XY at) { return image_object(long_id(n), {at, {70, 50}}); }

// A PDF of one page, inserted and taken out again: the object, its
// document loaded in the board.
model::BoardObject long_pdf(BoardHarness& h, const quro_test::TempDir& dir) {
  const std::vector<pdf_testing::FixturePage> pages{
      pdf_testing::page_of(424, 600, 0, std::nullopt, pdf_testing::top_left_square(600))};
  const std::vector<std::uint8_t> bytes = pdf_testing::make_pdf(pages);
  std::ofstream(dir / "讲义.pdf", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  h.with([&](scene::Board& b, auto& cx) { b.insert_pdf(dir / "讲义.pdf", model::XY{430, 40}, cx); });
  h.app->run_until_idle();
  auto& objects = h.state().model.doc.objects;
  EXPECT_EQ(objects.size(), 1u);
  if (objects.size() != 1) return {};
  model::BoardObject pdf = objects.front();
  h.with([](scene::Board& b, auto&) {
    b.model.doc.objects.clear();
    b.model.doc.rewrote_objects();
  });
  return pdf;
}

// Mostly strokes over an 800 × 600 view, some off it; every 1,000th object
// an image, some of which carry strokes of their own later in z-order (a
// layer of each image, its strokes in every slice) and some of which are
// minimized (without a board frame, so no longer in the visible list); the
// PDF in the last slice, over the right of the view; the ids of the
// minimized images.
std::vector<Uuid> long_board(scene::Board& b, const model::BoardObject& pdf) {
  b.model.set_view({0, 0}, 1);
  std::mt19937 random(31);
  std::uniform_real_distribution<float> x(-40, 800);
  std::uniform_real_distribution<float> y(-40, 600);
  std::vector<Uuid> carriers;
  std::vector<Uuid> minimized;
  auto& objects = b.model.doc.objects;
  objects.reserve(kObjects);
  for (std::uint32_t n = 0; n < kObjects; ++n) {
    const model::XY at{x(random), y(random)};
    if (n == 40'000) {
      objects.push_back(pdf);
    } else if (n % 1000 == 500) {
      objects.push_back(long_image(n, at));
      if (n % 3000 == 500) carriers.push_back(objects.back().id);
      if (n % 5000 == 1500) minimized.push_back(objects.back().id);
    } else if (n % 97 == 0) {
      objects.push_back(long_stroke(n, {at.x + 2000, at.y}));  // off the view
    } else if (n % 53 == 0 && !carriers.empty()) {
      model::BoardObject mark = long_stroke(n, {static_cast<float>(n % 50), static_cast<float>(n % 30)});
      mark.attachment = model::Attachment{model::AttachmentKind::Object, 0, carriers[n % carriers.size()], {70, 50}};
      objects.push_back(std::move(mark));
    } else {
      objects.push_back(long_stroke(n, at));
    }
  }
  b.model.doc.rewrote_objects();
  return minimized;
}

// An eraser dragged across the board, cutting strokes of every slice.
void long_sweep(scene::Board& b) {
  b.model.set_tool(Tool::Eraser);
  b.model.begin(20, 300);
  for (int step = 1; step <= 38; ++step) {
    (void)b.model.erase_to([](const Uuid&) { return true; }, 20 + 20.0f * step, 300 + 6.0f * step);
  }
  b.model.finish();
}

bool same_picture(const toolkit::Raster& a, const toolkit::Raster& b) {
  return a.width == b.width && a.height == b.height && !a.pixels.empty() && a.pixels == b.pixels;
}

// How many of the two pictures' pixels differ.
std::size_t differing(const toolkit::Raster& a, const toolkit::Raster& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i) count += a.pixels[i] != b.pixels[i] ? 1 : 0;
  return count;
}

// `into` shows `from`'s objects and minimized ones, its PDFs loaded.
void copy_board(BoardHarness& from, BoardHarness& into) {
  const std::vector<model::BoardObject> objects = from.state().model.doc.objects;
  const std::vector<Uuid> minimized = from.state().model.doc.minimized;
  const auto sources = from.state().pdf_sources;
  into.with([&](scene::Board& b, auto& cx) {
    b.pdf_sources = sources;
    b.model.set_view({0, 0}, 1);
    b.model.doc.objects = objects;
    b.model.doc.rewrote_objects();
    b.set_minimized(minimized, cx);
  });
  into.settle();
}

TEST(BoardLong, ABoardOfManySlicesPaintsWhatOneThreadPaints) {
  // One thread: the walk and the sort in one slice each.
  BoardHarness alone({800, 600}, 0, 0, 0);
  // Three helpers beside the painting thread: the walk in three slices.
  BoardHarness shared({800, 600}, 0, 0, 3);
  ASSERT_EQ(shared.app->frame_helpers().slices(kObjects, 16384), 3u);
  quro_test::TempDir dir;
  const model::BoardObject pdf = long_pdf(alone, dir);
  ASSERT_TRUE(std::holds_alternative<model::Pdf>(pdf.content));
  alone.with([&](scene::Board& b, auto& cx) { b.set_minimized(long_board(b, pdf), cx); });
  alone.settle();
  ASSERT_EQ(alone.state().pdf_rasters.size(), 1u) << "the PDF's page was not painted";
  copy_board(alone, shared);
  EXPECT_EQ(shared.state().pdf_rasters.size(), 1u) << "the sliced walk asked for no page of the PDF";
  const toolkit::Raster one = alone.shot();
  const toolkit::Raster many = shared.shot();
  ASSERT_FALSE(one.pixels.empty());
  EXPECT_TRUE(same_picture(one, many)) << differing(one, many) << " pixels differ";

  // Strokes of every slice cut into pieces in their places: the walk and
  // the sort again, over a list that grew.
  alone.with([](scene::Board& b, auto&) { long_sweep(b); });
  alone.settle();
  ASSERT_GT(alone.state().model.doc.objects.size(), kObjects) << "the sweep cut no stroke in two";
  copy_board(alone, shared);
  const toolkit::Raster one_cut = alone.shot();
  const toolkit::Raster many_cut = shared.shot();
  EXPECT_FALSE(same_picture(one, one_cut)) << "the sweep erased nothing";
  EXPECT_TRUE(same_picture(one_cut, many_cut)) << differing(one_cut, many_cut) << " pixels differ";
}

}  // namespace
}  // namespace board_long_tests
