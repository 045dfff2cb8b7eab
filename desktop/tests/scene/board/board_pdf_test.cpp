// PDF items on the board: insertion in the background, the page raster
// cache (size, budget, pending limit, failures, stale results), local
// reading, a followed reading position and the shared PDFs and pages.
#include <fstream>

#include "pdf/pdf_fixtures.h"
#include "scene/board/board.h"
#include "scene/board/board_support.h"
#include "testkit/environment.h"

namespace board_pdf_tests {
namespace {

using namespace board_testing;
using Anchor = quro_core::scene::pdf_view::Anchor;

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// `count` pages of 424 × 600 points: 508.8 × 720 board units each.
std::vector<std::uint8_t> portrait_pdf(std::size_t count) {
  std::vector<pdf_testing::FixturePage> pages(count, pdf_testing::page_of(424, 600, 0, std::nullopt, pdf_testing::top_left_square(600)));
  return pdf_testing::make_pdf(pages);
}

// Inserts the file and waits for the load; the new object's id.
Uuid insert_file(BoardHarness& h, const std::filesystem::path& path, std::optional<model::XY> at = model::XY{20, 20}) {
  h.with([&](scene::Board& b, auto& cx) { b.insert_pdf(path, at, cx); });
  h.app->run_until_idle();
  const auto& target = h.state().model.target();
  EXPECT_TRUE(target.has_value());
  return target.value_or(Uuid{});
}

const model::Pdf& pdf_of(BoardHarness& h, const Uuid& id) { return std::get<model::Pdf>(h.state().model.doc.get(id)->content); }

// Requests page `page` of object `id` as the painting does.
void request_page(scene::Board& b, toolkit::Context<scene::Board>& cx, const Uuid& id, std::size_t page) {
  model::BoardObject copy = *b.model.doc.get(id);
  std::get<model::Pdf>(copy.content).page = page;
  b.request(copy, cx);
}

TEST(BoardPdf, InsertionLoadsInTheBackgroundOnceAndReusesTheFile) {
  quro_test::TempDir dir;
  write_bytes(dir / "讲义.pdf", portrait_pdf(2));
  BoardHarness h;
  h.with([&](scene::Board& b, auto& cx) {
    b.insert_pdf(dir / "讲义.pdf", model::XY{10, 20}, cx);
    EXPECT_TRUE(b.loading);
    EXPECT_EQ(b.notice, "正在读取 PDF…");
    EXPECT_FALSE(b.notice_at.has_value());  // progress is not stamped
    // One load at a time, PDF and picture alike.
    b.insert_pdf(std::nullopt, std::nullopt, cx);
    b.insert_image(dir / "讲义.pdf", cx);
  });
  h.app->run_until_idle();
  auto& b = h.state();
  ASSERT_EQ(b.model.doc.objects.size(), 1u);
  const model::BoardObject first = b.model.doc.objects[0];
  EXPECT_FALSE(b.loading);
  EXPECT_EQ(b.notice, "讲义.pdf");
  EXPECT_EQ(first.name, "讲义.pdf");
  EXPECT_EQ(first.frame.position, (model::XY{10, 20}));
  EXPECT_FLOAT_EQ(first.frame.size.x, 508.8f);
  EXPECT_FLOAT_EQ(first.frame.size.y, 720);
  EXPECT_EQ(pdf_of(h, first.id).sizes.size(), 2u);
  EXPECT_EQ(b.model.target(), first.id);
  EXPECT_EQ(b.pdf_page(first.id), (std::pair<std::size_t, std::size_t>{0, 2}));

  // The same file again: immediate, on the same asset, no reading notice.
  h.events.clear();
  h.with([&](scene::Board& board, auto& cx) {
    board.notice = "旧";
    board.insert_pdf(dir / "讲义.pdf", std::nullopt, cx);
    EXPECT_FALSE(board.loading);
  });
  ASSERT_EQ(b.model.doc.objects.size(), 2u);
  EXPECT_EQ(b.notice, "旧");
  EXPECT_EQ(pdf_of(h, b.model.doc.objects[1].id).asset, pdf_of(h, first.id).asset);
  EXPECT_EQ(b.pdf_sources.size(), 1u);
}

TEST(BoardPdf, FailedOpeningsShowTheirTextStampedAndInsertNothing) {
  quro_test::TempDir dir;
  write_bytes(dir / "empty.pdf", pdf_testing::make_pdf({}));
  write_bytes(dir / "long.pdf", pdf_testing::make_pdf(std::vector<pdf_testing::FixturePage>(2001)));
  write_bytes(dir / "text.pdf", {'h', 'e', 'l', 'l', 'o'});
  const std::pair<std::string, std::string> cases[] = {
      {"missing.pdf", "无法读取文件："},
      {"empty.pdf", "体验版支持 1–2000 页 PDF"},
      {"long.pdf", "体验版支持 1–2000 页 PDF"},
      {"text.pdf", "无法解析此 PDF 文件"},
  };
  for (const auto& [name, text] : cases) {
    BoardHarness h;
    h.with([&](scene::Board& b, auto& cx) { b.insert_pdf(dir / name, std::nullopt, cx); });
    h.app->run_until_idle();
    auto& b = h.state();
    EXPECT_TRUE(b.notice.starts_with(text)) << name << ": " << b.notice;
    EXPECT_TRUE(b.notice_at.has_value()) << name;
    EXPECT_FALSE(b.loading);
    EXPECT_TRUE(b.model.doc.objects.empty());
  }
}

TEST(BoardPdf, PathsThatDifferOnlyInInvalidBytesStayTwoDocuments) {
  quro_test::TempDir dir;
  const std::filesystem::path a = dir.path() / std::string("\xff.pdf");
  const std::filesystem::path b = dir.path() / std::string("\xfe.pdf");
  write_bytes(a, pdf_testing::make_pdf({pdf_testing::page_of(200, 100)}));
  write_bytes(b, pdf_testing::make_pdf({pdf_testing::page_of(100, 200), pdf_testing::page_of(100, 200)}));
  BoardHarness h;
  const Uuid first = insert_file(h, a);
  const Uuid second = insert_file(h, b);
  EXPECT_NE(pdf_of(h, first).asset, pdf_of(h, second).asset);
  EXPECT_EQ(pdf_of(h, first).sizes.size(), 1u);
  EXPECT_EQ(pdf_of(h, second).sizes.size(), 2u);
  EXPECT_EQ(h.state().pdf_paths.size(), 2u);
  EXPECT_EQ(h.state().notice, "\xEF\xBF\xBD.pdf");
}

TEST(BoardPdf, RastersAre2048OnTheLongSideWithinTheBudgetAndFourAtATime) {
  quro_test::TempDir dir;
  write_bytes(dir / "nine.pdf", portrait_pdf(9));
  BoardHarness h;
  const Uuid id = insert_file(h, dir / "nine.pdf");
  const Uuid asset = pdf_of(h, id).asset;
  // The first paint asked for the page shown; then the object leaves the
  // screen so that only the requests below count.
  ASSERT_EQ(h.state().pdf_rasters.size(), 1u);
  h.with([&](scene::Board& b, auto& cx) {
    b.model.doc.get_mut(id)->frame.position = {9000, 9000};
    for (std::size_t page = 1; page < 6; ++page) request_page(b, cx, id, page);
    // The fifth waits for a later paint.
    EXPECT_EQ(b.raster_pending.size(), 4u);
    EXPECT_FALSE(b.raster_pending.contains({asset, 5}));
  });
  h.app->run_until_idle();
  auto& b = h.state();
  ASSERT_EQ(b.pdf_rasters.size(), 5u);
  const auto& [image, bytes] = b.pdf_rasters.at({asset, 0});
  EXPECT_EQ(image->width, 1447);
  EXPECT_EQ(image->height, 2048);
  EXPECT_EQ(bytes, 11853824u);
  // Pages 1–4 were rendered at once and enter the use order as they finish,
  // so which of them is the oldest depends on the workers.
  std::optional<scene::CacheKey> oldest;
  h.with([&](scene::Board& board, auto& cx) {
    for (std::size_t page = 5; page < 8; ++page) request_page(board, cx, id, page);
    // A cached page asked again only moves to the back of the use order.
    request_page(board, cx, id, 0);
    EXPECT_EQ(board.raster_queue.back(), (scene::CacheKey{asset, 0}));
    oldest = board.raster_queue.front();
  });
  ASSERT_TRUE(oldest.has_value());
  EXPECT_EQ(oldest->asset, asset);
  EXPECT_GE(oldest->page, 1u);
  EXPECT_LE(oldest->page, 4u);
  h.app->run_until_idle();
  ASSERT_EQ(b.pdf_rasters.size(), 8u);
  h.with([&](scene::Board& board, auto& cx) { request_page(board, cx, id, 8); });
  h.app->run_until_idle();
  // The ninth evicts the least recently used page.
  EXPECT_EQ(b.pdf_rasters.size(), 8u);
  EXPECT_FALSE(b.pdf_rasters.contains(*oldest));
  EXPECT_TRUE(b.pdf_rasters.contains({asset, 0}));
  std::size_t total = 0;
  for (const auto& entry : b.pdf_rasters) total += entry.second.second;
  EXPECT_EQ(total, 94830592u);
  EXPECT_EQ(b.raster_queue.size(), 8u);
}

TEST(BoardPdf, AFailedPageIsNotAskedAgainAndAStaleOneIsDropped) {
  quro_test::TempDir dir;
  write_bytes(dir / "five.pdf", portrait_pdf(5));
  BoardHarness h;
  const Uuid id = insert_file(h, dir / "five.pdf");
  const Uuid asset = pdf_of(h, id).asset;
  h.with([&](scene::Board& b, auto& cx) {
    b.notice_at.reset();
    request_page(b, cx, id, 5);
  });
  h.app->run_until_idle();
  auto& b = h.state();
  EXPECT_EQ(b.notice, "PDF 页码无效");
  EXPECT_TRUE(b.notice_at.has_value());
  EXPECT_TRUE(b.raster_failed.contains({asset, 5}));
  h.with([&](scene::Board& board, auto& cx) {
    request_page(board, cx, id, 5);
    EXPECT_TRUE(board.raster_pending.empty());
  });

  // The object leaves the board and its history while its page renders:
  // the result is dropped without a word and the page may be asked again.
  h.with([&](scene::Board& board, auto& cx) {
    board.notice = "保留";
    request_page(board, cx, id, 2);
    board.model.doc.forget_history({id});
    std::erase_if(board.model.doc.objects, [&](const model::BoardObject& object) { return object.id == id; });
  });
  h.app->run_until_idle();
  EXPECT_TRUE(b.raster_pending.empty());
  EXPECT_FALSE(b.pdf_rasters.contains({asset, 2}));
  EXPECT_FALSE(b.raster_failed.contains({asset, 2}));
  EXPECT_EQ(b.notice, "保留");
}

TEST(BoardPdf, ReadingAndPagingWithAndWithoutAReaderView) {
  quro_test::TempDir dir;
  write_bytes(dir / "five.pdf", portrait_pdf(5));
  BoardHarness h;
  const Uuid id = insert_file(h, dir / "five.pdf");
  auto& b = h.state();

  // Without a reader view a page turn changes the class page.
  h.with([&](scene::Board& board, auto& cx) { board.page(id, 2, cx); });
  EXPECT_EQ(pdf_of(h, id).page, 2u);
  EXPECT_FALSE(b.pdf_reading());

  // While paging is off the wheel reads nothing and says nothing.
  h.events.clear();
  h.with([&](scene::Board& board, auto& cx) {
    board.pdf_paging = false;
    board.notice = "原样";
    EXPECT_FALSE(board.read_pdf(id, std::nullopt, 0, 40, cx));
  });
  EXPECT_EQ(b.notice, "原样");
  EXPECT_TRUE(h.events.empty());
  EXPECT_FALSE(b.model.doc.views.contains(id));

  h.with([&](scene::Board& board, auto& cx) {
    board.pdf_paging = true;
    board.model.set_target(std::nullopt);
    EXPECT_TRUE(board.read_pdf(id, std::nullopt, 0, 40, cx));
  });
  EXPECT_EQ(b.model.target(), id);
  EXPECT_TRUE(b.pdf_reading());
  EXPECT_EQ(b.notice, "PDF 阅读 · 滚轮翻阅，Ctrl+滚轮缩放内容");
  EXPECT_EQ(h.events, (std::vector<std::string>{"pdf-read 2", "changed"}));

  // With one, the page turn moves the local view; the class page stays.
  h.events.clear();
  h.with([&](scene::Board& board, auto& cx) { board.page(id, 1, cx); });
  EXPECT_EQ(b.pdf_page(id), (std::pair<std::size_t, std::size_t>{3, 5}));
  EXPECT_EQ(pdf_of(h, id).page, 2u);
  EXPECT_EQ(h.events, (std::vector<std::string>{"pdf-read 3", "changed"}));

  h.events.clear();
  h.with([&](scene::Board& board, auto& cx) { board.reset_pdf_reading(cx); });
  EXPECT_FALSE(b.pdf_reading());
  EXPECT_EQ(b.pdf_page(id), (std::pair<std::size_t, std::size_t>{2, 5}));
  EXPECT_EQ(b.notice, "已回到课堂页码 · 课件内滚轮为本机阅读，Ctrl+滚轮缩放内容，手形工具移动白板");
  EXPECT_EQ(h.events, (std::vector<std::string>{"changed"}));
}

// Turning the page closes a stroke still being drawn; the stroke joins the
// board's objects, which may move them all, so the turn must not keep
// pointing into the old ones.
TEST(BoardPdf, APageTurnWhileDrawingKeepsTheStrokeAndTurns) {
  quro_test::TempDir dir;
  write_bytes(dir / "five.pdf", portrait_pdf(5));
  BoardHarness h;
  const Uuid id = insert_file(h, dir / "five.pdf");
  h.with([&](scene::Board& b, auto& cx) {
    b.apply_pdf_view(id, Anchor{1, {0.5f, 0.5f}, {0.5f, 0.5f}, 1}, cx);
    b.model.set_tool(quro_core::model::Tool::Pen);
    b.model.begin(60, 60);
    for (int i = 1; i <= 5; ++i) b.model.motion(60.0f + 8.0f * static_cast<float>(i), 70);
    b.model.doc.objects.shrink_to_fit();
    b.page(id, 1, cx);
  });
  const auto& b = h.state();
  EXPECT_EQ(b.pdf_page(id), (std::pair<std::size_t, std::size_t>{2, 5}));
  EXPECT_TRUE(std::holds_alternative<model::gesture::Idle>(b.model.gesture()));
  EXPECT_EQ(std::ranges::count_if(b.model.doc.objects,
                                  [](const model::BoardObject& o) { return std::holds_alternative<model::Ink>(o.content); }),
            1);
}

TEST(BoardPdf, AFollowedReadingPositionAppliesOnceAndOnlyInRange) {
  quro_test::TempDir dir;
  write_bytes(dir / "five.pdf", portrait_pdf(5));
  BoardHarness h;
  const Uuid id = insert_file(h, dir / "five.pdf");
  const Anchor anchor{3, {0.25f, 0.75f}, {0.5f, 0.4f}, 2};
  h.events.clear();
  h.with([&](scene::Board& b, auto& cx) { b.apply_pdf_view(id, anchor, cx); });
  auto& b = h.state();
  ASSERT_TRUE(b.model.doc.views.contains(id));
  EXPECT_EQ(b.model.doc.views.at(id).anchor(), anchor);
  EXPECT_EQ(b.pdf_page(id), (std::pair<std::size_t, std::size_t>{3, 5}));
  EXPECT_EQ(h.events, (std::vector<std::string>{"changed"}));
  h.events.clear();
  h.with([&](scene::Board& board, auto& cx) {
    board.apply_pdf_view(id, anchor, cx);
    board.apply_pdf_view(id, Anchor{5, {0.5f, 0.5f}, {0.5f, 0.5f}, 1}, cx);
    board.apply_pdf_view(fixed_id(99), anchor, cx);
  });
  EXPECT_TRUE(h.events.empty());
  EXPECT_EQ(b.model.doc.views.at(id).anchor(), anchor);
}

TEST(BoardPdf, SharedPdfsReplaceTheirPlaceholdersAndLeaveWithTheirPages) {
  auto source = pdf::Source::from_bytes("课件.pdf", portrait_pdf(3));
  ASSERT_TRUE(source) << source.error();
  BoardHarness h;
  const Uuid asset = fixed_id(50);
  const Uuid other_asset = fixed_id(51);
  const scene::SharedItem items[] = {
      {fixed_id(1), asset, false, {{0, 0}, {300, 400}}, "课堂素材"},
      {fixed_id(2), asset, false, {{400, 0}, {300, 400}}, "第二章"},
      {fixed_id(3), other_asset, false, {{0, 500}, {300, 400}}, "课堂素材"},
  };
  h.with([&](scene::Board& b, auto& cx) {
    b.apply_shared(items, true, {}, cx);
    b.install_shared_pdf(asset, *source, cx);
  });
  auto& b = h.state();
  const auto* first = b.model.doc.get(fixed_id(1));
  ASSERT_TRUE(std::holds_alternative<model::Pdf>(first->content));
  EXPECT_EQ(first->name, "课堂 PDF");
  EXPECT_EQ(std::get<model::Pdf>(first->content).sizes.size(), 3u);
  EXPECT_EQ(b.model.doc.get(fixed_id(2))->name, "第二章");
  EXPECT_TRUE(std::holds_alternative<model::Image>(b.model.doc.get(fixed_id(3))->content));

  // A window of the loaded PDF that comes later (the file placed once
  // more) is a PDF at once: the loading does not come again to turn it.
  const scene::SharedItem later[] = {items[0], items[1], items[2],
                                     {fixed_id(4), asset, false, {{800, 0}, {300, 400}}, "课堂素材"}};
  h.with([&](scene::Board& board, auto& cx) { board.apply_shared(later, true, {}, cx); });
  const auto* fourth = b.model.doc.get(fixed_id(4));
  ASSERT_NE(fourth, nullptr);
  ASSERT_TRUE(std::holds_alternative<model::Pdf>(fourth->content));
  EXPECT_EQ(std::get<model::Pdf>(fourth->content).sizes.size(), 3u);
  EXPECT_EQ(fourth->name, "课堂 PDF");

  // Shared page numbers: out of range is ignored, in range is taken.
  h.with([&](scene::Board& board, auto& cx) {
    board.apply_shared_pages({{fixed_id(1), 3}, {fixed_id(2), 1}}, cx);
  });
  const auto pages = b.shared_pdf_pages();
  EXPECT_EQ(pages.at(fixed_id(1)), (std::pair<Uuid, std::size_t>{asset, 0}));
  EXPECT_EQ(pages.at(fixed_id(2)), (std::pair<Uuid, std::size_t>{asset, 1}));
  EXPECT_FALSE(pages.contains(fixed_id(3)));

  h.with([&](scene::Board& board, auto& cx) {
    request_page(board, cx, fixed_id(1), 0);
    request_page(board, cx, fixed_id(1), 7);
  });
  h.app->run_until_idle();
  ASSERT_TRUE(b.pdf_rasters.contains({asset, 0}));
  ASSERT_TRUE(b.raster_failed.contains({asset, 7}));
  h.with([&](scene::Board& board, auto& cx) { board.retain_shared_pdfs({}, cx); });
  EXPECT_FALSE(b.pdf_sources.contains(asset));
  EXPECT_TRUE(b.loaded_pdfs.empty());
  EXPECT_TRUE(b.pdf_rasters.empty());
  EXPECT_TRUE(b.raster_queue.empty());
  EXPECT_TRUE(b.raster_failed.empty());
}

// A page is resampled once per size it is painted at and then only copied;
// the copy follows its raster, so a page rendered anew is never shown from
// the copy of the old one.
TEST(BoardPdf, APageIsResampledOncePerSizeAndNeverShownStale) {
  quro_test::TempDir dir;
  write_bytes(dir / "one.pdf", portrait_pdf(1));
  BoardHarness h;
  const Uuid id = insert_file(h, dir / "one.pdf");
  const scene::CacheKey key{pdf_of(h, id).asset, 0};
  h.redraw();
  ASSERT_EQ(h.state().pdf_scaled.count(key), 1u);
  const auto first = h.state().pdf_scaled.at(key).scaled;
  const toolkit::Bounds page = h.state().screen_rect(h.state().model.doc.get(id)->frame);
  EXPECT_NEAR(first->width, page.size.width, 1.0f);
  EXPECT_NEAR(first->height, page.size.height, 1.0f);

  h.redraw();
  EXPECT_EQ(h.state().pdf_scaled.at(key).scaled, first) << "the same size reuses the copy";

  h.with([](scene::Board& b, auto& cx) {
    b.model.set_view(b.model.pan(), b.model.zoom() * 0.5f);
    cx.notify();
  });
  h.redraw();
  EXPECT_NEAR(h.state().pdf_scaled.at(key).scaled->width, first->width / 2.0, 1.0) << "a new zoom, a new copy";

  // The page rendered anew (here: solid red) shows at once.
  const auto& old = h.state().pdf_rasters.at(key).first;
  auto red = toolkit::Raster::blank(old->width, old->height);
  for (std::size_t at = 0; at < red.pixels.size(); at += 4) {
    red.pixels[at + 2] = 0xFF;
    red.pixels[at + 3] = 0xFF;
  }
  h.with([&](scene::Board& b, auto& cx) {
    b.pdf_rasters.at(key).first = std::make_shared<const toolkit::Raster>(std::move(red));
    cx.notify();
  });
  h.redraw();
  const toolkit::Bounds shown = h.state().screen_rect(h.state().model.doc.get(id)->frame);
  EXPECT_EQ(h.rgb_at(shown.center()), 0xFF0000u);
}

// Copies follow what is shown: a page turned away from keeps its raster in
// the cache but not its copy, so the board holds one copy per shown page
// however many pages a lesson has turned through.
TEST(BoardPdf, OnlyTheShownPagesKeepTheirResampledCopies) {
  quro_test::TempDir dir;
  write_bytes(dir / "three.pdf", portrait_pdf(3));
  BoardHarness h;
  const Uuid id = insert_file(h, dir / "three.pdf");
  const Uuid asset = pdf_of(h, id).asset;
  auto& b = h.state();
  h.redraw();
  for (const auto& [delta, page] : {std::pair<std::int64_t, std::size_t>{1, 1}, {1, 2}, {-2, 0}}) {
    h.with([&](scene::Board& board, auto& cx) { board.page(id, delta, cx); });
    ASSERT_EQ(pdf_of(h, id).page, page);
    h.redraw();  // asks for the page
    h.app->run_until_idle();
    h.redraw();  // shows it
    ASSERT_TRUE(b.pdf_scaled.contains({asset, page})) << "page " << page;
    EXPECT_EQ(b.pdf_scaled.size(), 1u) << "page " << page;
  }
  EXPECT_EQ(b.pdf_rasters.size(), 3u) << "the rasters stay cached";
}

}  // namespace
}  // namespace board_pdf_tests
