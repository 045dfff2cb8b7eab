/*
 * Drives a lab board through opening PDFs, turning pages and failing at both, then checks which
 * page pictures are cached, in what order, and what the status says. Tests about timing build the
 * harness with held background jobs, so an open or a page picture finishes only when the test
 * releases it. The others let the app run to idle, which carries the jobs through. Held jobs are
 * addressed by position, oldest first, and the positions close up after each release.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lab/lab_board_support.h"

namespace {

using lab_testing::LabHarness;
using quro_core::model::BoardModel;
using quro_core::model::XY;

// Page indices in cache order, front first. Order matters to the callers: a page shown again moves
// to the back, and the front entry goes when a fourth picture arrives.
std::vector<std::size_t> cached(const lab::Board& b) {
  std::vector<std::size_t> pages;
  for (const auto& [index, picture] : b.pdf->cache) pages.push_back(index);
  return pages;
}

// With held jobs this returns while the new page's picture is still unmade; a release has to
// follow before the cache shows it.
void show(LabHarness& h, std::size_t page) {
  h.with([&](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.page(page, cx); });
  h.app->run_until_idle();
}

// Releases the oldest held job and lets its result arrive.
void release(LabHarness& h, std::size_t index = 0) {
  // ASSERT_TRUE in a helper returns from the helper only, so a missing job fails the test but the
  // caller's next lines still run.
  ASSERT_TRUE(h.app->release_background_job(index));
  h.app->run_until_idle();
}

TEST(LabBoardPdf, DemoOpensWithItsFirstPicture) {
  // Capturing starts before the open and ends after the app is idle, since the load line is
  // written in between.
  testing::internal::CaptureStderr();
  LabHarness h;
  h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.open_pdf(std::nullopt, cx); });
  // Read before the app runs, so the open must set this text itself and not leave it to the job.
  EXPECT_EQ(h.state().status, "正在读取 PDF…");
  h.app->run_until_idle();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("PDF_LOADED_OK: 4 pages\n"), std::string::npos) << err;
  const auto& b = h.state();
  ASSERT_TRUE(b.pdf.has_value());
  EXPECT_EQ(b.status, "课堂测试.pdf");
  EXPECT_EQ(b.model.pages().size(), 4u);
  // An ASSERT, because front() below must not be called on an empty cache.
  ASSERT_EQ(cached(b), (std::vector<std::size_t>{0}));
  EXPECT_EQ(b.pdf->cache.front().second->width, 1617);
  EXPECT_EQ(b.pdf->cache.front().second->height, 2048);
  EXPECT_EQ(b.generation, 1u);
  show(h, 3);
  ASSERT_EQ(cached(h.state()).back(), 3u);
  // Page 3 is wider than tall and page 0 the reverse; in both pictures the longer side is 2048.
  EXPECT_EQ(h.state().pdf->cache.back().second->width, 2048);
  EXPECT_EQ(h.state().pdf->cache.back().second->height, 1399);
  EXPECT_GT(h.state().pdf_paints, 0u);
}

TEST(LabBoardPdf, KeepsTheThreeLatestPictures) {
  LabHarness h;
  h.open_demo();
  // The demo opens with page 0 cached, so the cache grows to 0, 1, 2 and page 3 then pushes out 0.
  // Going back to 0 pushes out 1 in turn.
  for (std::size_t page : {1u, 2u, 3u}) show(h, page);
  EXPECT_EQ(cached(h.state()), (std::vector<std::size_t>{1, 2, 3}));
  show(h, 0);
  EXPECT_EQ(cached(h.state()), (std::vector<std::size_t>{2, 3, 0})) << "page 0 is made again";
}

TEST(LabBoardPdf, CachedPagesStartNoJobAndMoveToTheBack) {
  LabHarness h({870, 590}, 0, toolkit::BackgroundWork::Hold);
  h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.open_pdf(std::nullopt, cx); });
  release(h);
  show(h, 1);
  release(h);
  show(h, 2);
  release(h);
  EXPECT_EQ(cached(h.state()), (std::vector<std::size_t>{0, 1, 2}));
  // Page 1 sits in the middle of 0, 1, 2; showing it again gives 0, 2, 1 and leaves no job held.
  show(h, 1);
  EXPECT_EQ(h.app->held_background_jobs(), 0u);
  EXPECT_EQ(cached(h.state()), (std::vector<std::size_t>{0, 2, 1}));
}

TEST(LabBoardPdf, APageChangeDuringAJobWaitsForIt) {
  LabHarness h({870, 590}, 0, toolkit::BackgroundWork::Hold);
  h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.open_pdf(std::nullopt, cx); });
  release(h);
  show(h, 1);
  // Page 1's job is still held, so this change only moves the board on; page 2 is asked for when
  // that job ends. Page 1's picture is kept although it is no longer on show.
  show(h, 2);
  EXPECT_EQ(h.app->held_background_jobs(), 1u) << "one job at a time";
  EXPECT_TRUE(h.state().pdf->pending);
  release(h);
  EXPECT_EQ(cached(h.state()), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(h.app->held_background_jobs(), 1u) << "the page on show is asked for next";
  release(h);
  EXPECT_EQ(cached(h.state()), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_FALSE(h.state().pdf->pending);
}

TEST(LabBoardPdf, AFailedPageIsRetriedOnlyAfterAPageChange) {
  LabHarness h({870, 590}, 0, toolkit::BackgroundWork::Hold);
  h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.open_pdf(std::nullopt, cx); });
  release(h);
  // A fifth page the document does not have.
  h.with([](lab::Board& b, toolkit::Context<lab::Board>&) {
    // The page list and the model both grow to five pages so that they agree, while the document
    // itself still has four. The job for index 4 therefore starts normally and fails inside.
    b.pdf->source.page_sizes.push_back({568.4f, 720});
    std::vector<XY> sizes;
    for (const auto& size : b.pdf->source.page_sizes) sizes.push_back({size.width, size.height});
    b.model = BoardModel::for_pdf(sizes);
  });
  show(h, 4);
  release(h);
  EXPECT_EQ(h.state().failed_page, std::optional<std::size_t>(4));
  EXPECT_EQ(h.state().status, "PDF 页码无效");
  EXPECT_FALSE(h.state().pdf->pending);
  // Asks directly with failed_page still 4, as a repeated request for the same page would; the
  // recorded failure must stop it.
  h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.request_pdf_page(cx); });
  EXPECT_EQ(h.app->held_background_jobs(), 0u) << "staying on the page asks no more";
  // Keystrokes go to the focused element, so the board needs focus before the key is sent.
  h.win().focus(h.state().focus);
  ASSERT_TRUE(h.driver().send_keystrokes("right").has_value());
  EXPECT_EQ(h.state().model.page(), 4u);
  EXPECT_EQ(h.app->held_background_jobs(), 1u) << "a page key on the last page tries it again";
}

TEST(LabBoardPdf, OnlyTheLatestOpenApplies) {
  LabHarness h({870, 590}, 0, toolkit::BackgroundWork::Hold);
  h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) {
    b.open_pdf(std::nullopt, cx);
    b.open_pdf(std::filesystem::path("/nonexistent/lab.pdf"), cx);
  });
  ASSERT_EQ(h.app->held_background_jobs(), 2u);
  // The newer open, at index 1, finishes first and fails; the older one is then released to show
  // that it cannot replace that outcome.
  release(h, 1);
  const std::string failed = h.state().status;
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(failed.rfind("无法读取文件：", 0), 0u) << failed;
  release(h, 0);
  EXPECT_FALSE(h.state().pdf.has_value()) << "the older open finished last and was dropped";
  EXPECT_EQ(h.state().status, failed);
}

TEST(LabBoardPdf, AFailedOpenKeepsTheDocumentAndItsStrokes) {
  LabHarness h;
  h.open_demo();
  // One stroke on the page makes a rebuilt model visible: it would come back with no strokes.
  h.with([](lab::Board& b, toolkit::Context<lab::Board>&) {
    b.model.begin({300, 300});
    b.model.motion({320, 330});
    b.model.finish();
  });
  // The paths fail in different ways: one does not exist, /dev/null reads as empty, and
  // /etc/hostname is no PDF.
  for (const char* bad : {"/nonexistent/lab.pdf", "/dev/null", "/etc/hostname"}) {
    h.with([&](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.open_pdf(std::filesystem::path(bad), cx); });
    h.app->run_until_idle();
    EXPECT_NE(h.state().status, "课堂测试.pdf") << bad;
    EXPECT_NE(h.state().status, "正在读取 PDF…") << bad;
    ASSERT_TRUE(h.state().pdf.has_value());
    EXPECT_EQ(h.state().pdf->source.name, "课堂测试.pdf");
    EXPECT_EQ(h.state().model.pages().size(), 4u);
    EXPECT_EQ(h.state().model.current().strokes.size(), 1u);
  }
  show(h, 1);
  EXPECT_EQ(cached(h.state()), (std::vector<std::size_t>{0, 1})) << "pictures can still be made";
}

TEST(LabBoardPdf, APictureOfAnOlderOpenNeverShows) {
  LabHarness h({870, 590}, 0, toolkit::BackgroundWork::Hold);
  h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.open_pdf(std::nullopt, cx); });
  release(h);
  // Started before a newer open: dropped by its generation.
  show(h, 1);
  h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.open_pdf(std::nullopt, cx); });
  ASSERT_EQ(h.app->held_background_jobs(), 2u);
  // Index 0 is the page 1 picture, started before the second open. Once it is gone, the open
  // itself moves to index 0 for the next release.
  release(h, 0);
  EXPECT_EQ(cached(h.state()), (std::vector<std::size_t>{0}));
  release(h, 0);
  EXPECT_EQ(h.state().model.page(), 0u);
  EXPECT_EQ(cached(h.state()), (std::vector<std::size_t>{0}));
  EXPECT_FALSE(h.state().pdf->pending);

  // Asked for while a newer open loads: made from the document then on
  // show, so dropped once the newer one has replaced it.
  h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.open_pdf(std::nullopt, cx); });
  show(h, 2);
  ASSERT_EQ(h.app->held_background_jobs(), 2u);
  release(h, 0);  // the open
  EXPECT_EQ(h.state().model.page(), 0u);
  release(h, 0);  // the page
  EXPECT_EQ(cached(h.state()), (std::vector<std::size_t>{0}));
}

}  // namespace
