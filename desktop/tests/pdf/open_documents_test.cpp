// The engine documents kept open on a PDF's bytes between renders: reused,
// never shared by two calls at once, bounded, closed with the PDF, never
// serving bytes read before a file changed, and drawing the same pixels as
// a document opened afresh.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pdf/backend.h"
#include "pdf/data.h"
#include "pdf/pdf_fixtures.h"
#include "pdf/raster.h"
#include "pdf/source.h"

namespace {

using pdf_testing::make_pdf;
using pdf_testing::page_of;
using pdf_testing::top_left_square;

// A black 20 × 20 square in the bottom-right corner of a 200 × 100 page,
// written with as many bytes as `top_left_square(100)` is.
std::string bottom_right_square() { return "0 0 0 rg 180 0.00000 20 20 re f"; }

bool dark(const pdf::Raster& raster, int x, int y) {
  const auto c = raster.pixel(x, y);
  return c.a == 1 && c.r < 0.1f && c.g < 0.1f && c.b < 0.1f;
}

// Shares the bytes but not the documents kept open on them: the new Data starts a set of its own,
// so a render through it has to open a document.
pdf::Data fresh_copy(const pdf::Data& data) { return pdf::Data{data.value}; }

TEST(PdfOpenDocuments, OneDocumentServesEveryCallInTurnWithTheSamePixels) {
  // The demo document: embedded TrueType faces, Chinese text, a landscape page.
  auto source = pdf::Source::demo();
  ASSERT_TRUE(source.has_value()) << source.error();
  const pdf::Data& data = source->data;
  EXPECT_EQ(data.documents->opened(), 1u) << "reading the page sizes opens it";
  EXPECT_EQ(data.documents->waiting(), 1u);

  const std::size_t pages = source->page_sizes.size();
  ASSERT_GE(pages, 2u);
  // The second round draws each page with a document that has already drawn the others, so
  // anything a page left behind in it would show as a difference.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t page = 0; page < pages; ++page) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " page " << page);
      auto reused = pdf::backend::render(data, page, 310, 360);
      ASSERT_TRUE(reused.has_value()) << reused.error();
      // Against a document opened for this one render alone.
      const pdf::Data alone = fresh_copy(data);
      auto afresh = pdf::backend::render(alone, page, 310, 360);
      ASSERT_TRUE(afresh.has_value()) << afresh.error();
      EXPECT_EQ(alone.documents->opened(), 1u);
      EXPECT_TRUE(reused->pixels == afresh->pixels);
    }
  }
  // A refused call gives its document back too.
  EXPECT_FALSE(pdf::backend::render(data, pages, 10, 10).has_value());
  // The count stays at 1 only while the calls made here stay below kCallsPerDocument; with many
  // more rounds or pages the document would be closed and a second one opened.
  EXPECT_EQ(data.documents->opened(), 1u);
  EXPECT_EQ(data.documents->waiting(), 1u);
}

TEST(PdfOpenDocuments, CallsAtOnceGetDocumentsOfTheirOwnAndAtMostTheLimitWaits) {
  const pdf::Data data{std::make_shared<const std::vector<std::uint8_t>>(make_pdf({page_of(200, 100, 0, std::nullopt, top_left_square(100))}))};
  // Two more than may wait, so that giving them back has to close some.
  const std::size_t held = pdf::OpenDocuments::kWaitingLimit + 2;
  {
    std::vector<pdf::backend::Document> documents;
    for (std::size_t i = 0; i < held; ++i) {
      auto document = pdf::backend::Document::open(data);
      ASSERT_TRUE(document.has_value()) << document.error();
      // Compares the engine's own pointers: the earlier documents are still held in the vector, so
      // a repeated pointer would mean one was lent twice.
      for (const auto& other : documents) EXPECT_NE(other.get(), document->get()) << "one document, two users";
      documents.push_back(std::move(*document));
    }
    // Those lent out do not count as waiting.
    EXPECT_EQ(data.documents->waiting(), 0u);
    EXPECT_EQ(data.documents->opened(), held);
  }
  // Leaving the block destroyed the vector, which gave the documents back; the set kept its limit
  // and let two go.
  EXPECT_EQ(data.documents->waiting(), pdf::OpenDocuments::kWaitingLimit);
  // The next calls take those that wait.
  auto raster = pdf::backend::render(data, 0, 200, 100);
  ASSERT_TRUE(raster.has_value()) << raster.error();
  EXPECT_TRUE(dark(*raster, 5, 5));
  // opened() counts openings so far, not documents open now: it did not drop when two were closed,
  // and it does not rise when a waiting one is reused.
  EXPECT_EQ(data.documents->opened(), held);
  EXPECT_EQ(data.documents->waiting(), pdf::OpenDocuments::kWaitingLimit);
}

TEST(PdfOpenDocuments, ThreadsDrawingOnePdfAtOnceDrawWhatOneDocumentDraws) {
  auto source = pdf::Source::demo();
  ASSERT_TRUE(source.has_value()) << source.error();
  const std::size_t pages = source->page_sizes.size();
  std::vector<std::vector<std::uint8_t>> expected;
  for (std::size_t page = 0; page < pages; ++page) {
    // A new Data for each page, so the expected pixels come from documents that drew nothing else.
    auto raster = pdf::backend::render(pdf::Data{source->data.value}, page, 155, 180);
    ASSERT_TRUE(raster.has_value()) << raster.error();
    expected.push_back(std::move(raster->pixels));
  }
  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  std::latch start(kThreads);
  // One counter per thread, written by that thread alone and read after the join, so no lock is
  // needed.
  std::vector<int> mismatches(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
      // The copied source shares its set of open documents with the original, which is what makes
      // the threads compete for them and lets the counts be read from the original below.
      threads.emplace_back([&, thread, copy = *source] {
        // Holds the threads until all four have arrived, so that the drawing overlaps.
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
          for (std::size_t page = 0; page < pages; ++page) {
            // Each thread starts on another page, so that pages are drawn at once.
            const std::size_t shown = (page + static_cast<std::size_t>(thread)) % pages;
            auto raster = pdf::backend::render(copy.data, shown, 155, 180);
            // A failed render counts as a mismatch too, and testing it first keeps the comparison
            // from reading pixels that do not exist.
            if (!raster || raster->pixels != expected[shown]) ++mismatches[thread];
          }
        }
      });
    }
  }
  for (int thread = 0; thread < kThreads; ++thread) EXPECT_EQ(mismatches[thread], 0) << "thread " << thread;
  // At most four calls run at once, so reuse needs no fifth document. The bound relies on returned
  // documents being kept: closing them, as happens beyond kWaitingLimit or after kCallsPerDocument
  // calls, would lead to further openings.
  EXPECT_LE(source->data.documents->opened(), static_cast<std::size_t>(kThreads));
  EXPECT_LE(source->data.documents->waiting(), pdf::OpenDocuments::kWaitingLimit);
}

TEST(PdfOpenDocuments, DocumentsCloseWithTheLastCopyOfThePdf) {
  // An engine document holds the buffer while it is open: the buffer's
  // count of owners tells how many are.
  const pdf::SharedBytes bytes = std::make_shared<const std::vector<std::uint8_t>>(make_pdf({page_of(200, 100)}));
  auto opened = pdf::Source::from_data("held.pdf", pdf::Data{bytes});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  // Moved, not copied: a copy would leave another owner of the buffer in the result and raise the
  // counts below by one.
  std::optional<pdf::Source> source = std::move(*opened);
  std::optional<pdf::Source> clone = *source;
  // Drawn through the clone, yet no further owner appears, because both sources use the same set
  // and its one document.
  ASSERT_TRUE(pdf::backend::render(clone->data, 0, 20, 10).has_value());
  EXPECT_EQ(bytes.use_count(), 4) << "this test's, the data's in two sources, one waiting document";
  source.reset();
  EXPECT_EQ(bytes.use_count(), 3) << "the clone keeps its document";
  clone.reset();
  // The last source takes its own hold and the waiting document's with it, so the count falls by
  // two, from 3 to 1.
  EXPECT_EQ(bytes.use_count(), 1);
}

TEST(PdfOpenDocuments, AFileChangedOnDiskIsDrawnAsItIsNow) {
  // The process id keeps test runs at the same time from writing to one another's file.
  const auto path = std::filesystem::temp_directory_path() / ("quro-open-documents-" + std::to_string(::getpid()) + ".pdf");
  const auto write = [&](const std::string& content) {
    const auto bytes = make_pdf({page_of(200, 100, 0, std::nullopt, content)});
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before anything opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  // Equal lengths make the test strict: a reading that told old from new by size alone would serve
  // the old bytes and still seem right.
  ASSERT_EQ(top_left_square(100).size(), bottom_right_square().size()) << "the same length, so only the content differs";
  write(top_left_square(100));
  auto before = pdf::Source::open(path);
  ASSERT_TRUE(before.has_value()) << before.error();
  auto first = pdf::backend::render(before->data, 0, 200, 100);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(dark(*first, 5, 5));

  write(bottom_right_square());
  // Read again while the first reading still lives, and again after it is gone.
  for (const bool keep_first : {true, false}) {
    SCOPED_TRACE(keep_first ? "first reading kept" : "first reading dropped");
    // Assigning a failure destroys the source held here, and with it the first reading's bytes and
    // documents. It cannot be undone, so the round that needs them comes first.
    if (!keep_first) before = quro_core::fail("dropped");
    auto after = pdf::Source::open(path);
    ASSERT_TRUE(after.has_value()) << after.error();
    auto raster = pdf::backend::render(after->data, 0, 200, 100);
    ASSERT_TRUE(raster.has_value()) << raster.error();
    EXPECT_FALSE(dark(*raster, 5, 5));
    // The new square covers columns 180 to 199 and, at the foot of the page, rows 80 to 99.
    EXPECT_TRUE(dark(*raster, 195, 95));
    if (keep_first) {
      // The first reading keeps what the file held then.
      auto again = pdf::backend::render(before->data, 0, 200, 100);
      ASSERT_TRUE(again.has_value()) << again.error();
      EXPECT_TRUE(dark(*again, 5, 5));
    }
  }
  std::filesystem::remove(path);
}

// The set itself, with stand-in documents: counters that closing adds one to.
pdf::OpenDocuments::Lent stand_in(int& closed, std::size_t calls = 1) {
  // The counter's address plays the document and the closer adds one to it, so a counter must
  // outlive every set or holder its document is in. The second value is the number of calls
  // already served.
  return {pdf::OpenDocuments::Document(&closed, pdf::OpenDocuments::Close{[](void* counter) { ++*static_cast<int*>(counter); }}), calls};
}

TEST(PdfOpenDocuments, TheSetKeepsAtMostTheLimitAndClosesTheRestOnce) {
  const std::size_t given = pdf::OpenDocuments::kWaitingLimit + 3;
  std::vector<int> closed(given, 0);
  // Counts entries equal to exactly 1, so a document closed twice would drop out of the count
  // instead of hiding in a sum.
  const auto closed_count = [&] { return static_cast<std::size_t>(std::count(closed.begin(), closed.end(), 1)); };
  {
    pdf::OpenDocuments documents;
    EXPECT_FALSE(documents.take().document) << "none waits at first";
    for (int& counter : closed) documents.put(stand_in(counter));
    EXPECT_EQ(documents.waiting(), pdf::OpenDocuments::kWaitingLimit);
    EXPECT_EQ(closed_count(), 3u) << "beyond the limit, closed at once";
    // A taken document is the taker's: it is not handed out again.
    auto taken = documents.take();
    ASSERT_TRUE(taken.document);
    EXPECT_EQ(taken.calls, 1u);
    EXPECT_EQ(documents.waiting(), pdf::OpenDocuments::kWaitingLimit - 1);
    auto other = documents.take();
    EXPECT_NE(taken.document.get(), other.document.get());
    // With two taken, two fewer than the limit wait; this one's return makes it one fewer, and the
    // empty one put next changes nothing.
    documents.put(std::move(other));
    documents.put(pdf::OpenDocuments::Lent{pdf::OpenDocuments::Document(nullptr, pdf::OpenDocuments::Close{}), 0});
    EXPECT_EQ(documents.waiting(), pdf::OpenDocuments::kWaitingLimit - 1) << "an empty one is not kept";
    EXPECT_EQ(closed_count(), 3u);
  }
  // The taken document never went back to the set; its own closer ran when the holder left the
  // block.
  for (int count : closed) EXPECT_EQ(count, 1) << "each closed once: those beyond the limit, the taken one, the waiting ones";
}

TEST(PdfOpenDocuments, ADocumentThatServedItsCallsIsClosedNotKept) {
  int worn = 0;
  int fresh = 0;
  pdf::OpenDocuments documents;
  // The set judges by the calls served when a document is put back: at kCallsPerDocument it is
  // closed, one below it still waits.
  documents.put(stand_in(worn, pdf::OpenDocuments::kCallsPerDocument));
  EXPECT_EQ(worn, 1);
  documents.put(stand_in(fresh, pdf::OpenDocuments::kCallsPerDocument - 1));
  EXPECT_EQ(fresh, 0);
  EXPECT_EQ(documents.waiting(), 1u);

  // Through the engine: the calls of one document, then a new one.
  const pdf::Data data{std::make_shared<const std::vector<std::uint8_t>>(make_pdf({page_of(20, 10, 0, std::nullopt, "0 0 0 rg 0 0 20 10 re f")}))};
  // Each render returns the document with one more call on it, so the last round brings it to the
  // limit. The tiny raster keeps the many renders cheap.
  for (std::size_t call = 0; call < pdf::OpenDocuments::kCallsPerDocument; ++call) {
    auto raster = pdf::backend::render(data, 0, 4, 2);
    ASSERT_TRUE(raster.has_value()) << raster.error();
    ASSERT_TRUE(dark(*raster, 1, 1));
  }
  EXPECT_EQ(data.documents->opened(), 1u);
  EXPECT_EQ(data.documents->waiting(), 0u) << "closed after its last call";
  auto raster = pdf::backend::render(data, 0, 4, 2);
  ASSERT_TRUE(raster.has_value()) << raster.error();
  EXPECT_TRUE(dark(*raster, 1, 1));
  // With none waiting, this call had to open a second document, which then waits because it has
  // served just one call.
  EXPECT_EQ(data.documents->opened(), 2u);
  EXPECT_EQ(data.documents->waiting(), 1u);
}

}  // namespace
