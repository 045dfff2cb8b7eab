#include "pdf/source.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pdf/backend.h"
#include "pdf/pdf_fixtures.h"

namespace {

using pdf::Source;
using pdf_testing::FixturePage;
using pdf_testing::make_pdf;
using pdf_testing::page_of;
namespace fs = std::filesystem;

// Each test gets its own temporary folder (the cache files' folder) and
// leaves the process's budget as it found it.
class PdfSources : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quro-pdf-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", folder_.c_str(), 1);
    budget_before_ = pdf::SHARED_CACHE_BYTES.load();
  }
  void TearDown() override {
    EXPECT_EQ(pdf::SHARED_CACHE_BYTES.load(), budget_before_);
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    fs::remove_all(folder_);
  }
  // Names in the temporary folder: cache files must never show there.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    return names;
  }
  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path folder_;
  std::optional<std::string> old_tmpdir_;
  std::size_t budget_before_ = 0;
};

// Sets the budget counter to `value` for the rest of a test (and back).
class BudgetAt {
 public:
  explicit BudgetAt(std::size_t value) : added_(value - pdf::SHARED_CACHE_BYTES.load()) { pdf::SHARED_CACHE_BYTES += added_; }
  ~BudgetAt() { pdf::SHARED_CACHE_BYTES -= added_; }

 private:
  std::size_t added_;
};

std::vector<std::uint8_t> junk_bytes(std::size_t count) { return std::vector<std::uint8_t>(count, 'j'); }

TEST_F(PdfSources, SharedSizeLimits) {
  const std::vector<std::pair<std::size_t, const char*>> cases = {
      {0, "PDF 大小超出限制"},
      {1, "无法解析此 PDF 文件"},
      {67108865, "PDF 大小超出限制"},
  };
  for (const auto& [size, message] : cases) {
    auto source = Source::from_shared_bytes("a.pdf", junk_bytes(size));
    ASSERT_FALSE(source.has_value()) << size;
    EXPECT_EQ(source.error(), message) << size;
    EXPECT_EQ(pdf::SHARED_CACHE_BYTES.load(), budget_before_);
  }
  auto largest = Source::from_shared_bytes("big.pdf", pdf_testing::pdf_of_length(67108864));
  ASSERT_TRUE(largest.has_value()) << largest.error();
  EXPECT_EQ(pdf::SHARED_CACHE_BYTES.load(), budget_before_ + 67108864);
  EXPECT_TRUE(leftovers().empty()) << "the cache file has no name in the folder";
  largest = quro_core::fail("dropped");
  EXPECT_EQ(pdf::SHARED_CACHE_BYTES.load(), budget_before_);
}

TEST_F(PdfSources, CacheFileFailuresGiveTheReservationBack) {
  // No temporary folder to create the file in.
  ::setenv("TMPDIR", (folder_ / "gone").c_str(), 1);
  EXPECT_EQ(Source::from_shared_bytes("a.pdf", junk_bytes(100)).error(), "无法创建 PDF 私有缓存");
  EXPECT_EQ(pdf::SHARED_CACHE_BYTES.load(), budget_before_);
  ::setenv("TMPDIR", folder_.c_str(), 1);

  // A file size limit cuts the write short (and the signal is ignored, so
  // the write fails instead of ending the process).
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto written = Source::from_shared_bytes("a.pdf", junk_bytes(100));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(written.error(), "PDF 缓存写入失败");
  EXPECT_EQ(pdf::SHARED_CACHE_BYTES.load(), budget_before_);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PdfSources, BudgetEdgeAndBytesGivenBack) {
  {
    BudgetAt at(pdf::kSharedBudget - 10);
    auto ten = Source::from_shared_bytes("ten.pdf", junk_bytes(10));
    EXPECT_EQ(ten.error(), "无法解析此 PDF 文件") << "within the budget, refused by the engine";
    auto eleven = Source::from_shared_bytes("eleven.pdf", junk_bytes(11));
    EXPECT_EQ(eleven.error(), "本机 PDF 缓存已达 1 GiB，请移除不用的课件");
    EXPECT_EQ(pdf::SHARED_CACHE_BYTES.load(), pdf::kSharedBudget - 10);
  }
  const auto document = make_pdf({FixturePage{}});
  BudgetAt at(pdf::kSharedBudget - document.size());
  auto kept = Source::from_shared_bytes("kept.pdf", document);
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(pdf::SHARED_CACHE_BYTES.load(), pdf::kSharedBudget);
  EXPECT_EQ(Source::from_shared_bytes("one.pdf", junk_bytes(1)).error(), "本机 PDF 缓存已达 1 GiB，请移除不用的课件");
  auto clone = std::optional<Source>(*kept);
  kept = quro_core::fail("dropped");
  EXPECT_EQ(pdf::SHARED_CACHE_BYTES.load(), pdf::kSharedBudget) << "a clone keeps the file";
  clone.reset();
  EXPECT_EQ(pdf::SHARED_CACHE_BYTES.load(), pdf::kSharedBudget - document.size());
  EXPECT_EQ(Source::from_shared_bytes("one.pdf", junk_bytes(1)).error(), "无法解析此 PDF 文件");
}

TEST_F(PdfSources, ConcurrentReservationsNeverPassTheBudget) {
  BudgetAt at(pdf::kSharedBudget - 1000);
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (pdf::reserve_shared_bytes(10).has_value()) ++granted;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(granted.load(), 100);
  EXPECT_EQ(pdf::SHARED_CACHE_BYTES.load(), pdf::kSharedBudget);
  pdf::release_shared_bytes(1000);
}

TEST_F(PdfSources, ARefusedDocumentLeavesTheBudgetAndNoFile) {
  const fs::path plain = write("plain.pdf", make_pdf({FixturePage{}}));
  const fs::path locked = folder_ / "locked.pdf";
  const std::string command = "qpdf --encrypt user owner 256 -- '" + plain.string() + "' '" + locked.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "qpdf is installed by scripts/setup";
  std::ifstream in(locked, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  fs::remove(plain);
  fs::remove(locked);

  auto shared = Source::from_shared_bytes("locked.pdf", bytes);
  EXPECT_EQ(shared.error(), "暂不支持需要密码的 PDF");
  EXPECT_EQ(pdf::SHARED_CACHE_BYTES.load(), budget_before_);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(Source::from_bytes("locked.pdf", bytes).error(), "暂不支持需要密码的 PDF");
  const pdf::Data data{std::make_shared<const std::vector<std::uint8_t>>(bytes)};
  EXPECT_EQ(pdf::backend::render(data, 0, 10, 10).error(), "暂不支持需要密码的 PDF");
}

TEST_F(PdfSources, PageCountLimits) {
  const std::vector<std::pair<std::size_t, bool>> cases = {{0, false}, {1, true}, {2000, true}, {2001, false}};
  for (const auto& [count, accepted] : cases) {
    auto source = Source::from_bytes("pages.pdf", make_pdf(std::vector<FixturePage>(count)));
    EXPECT_EQ(source.has_value(), accepted) << count;
    if (source) {
      EXPECT_EQ(source->page_sizes.size(), count);
    } else {
      EXPECT_EQ(source.error(), "体验版支持 1–2000 页 PDF") << count;
    }
  }
}

TEST_F(PdfSources, FittedSizesKeepProportionsAndRotation) {
  const auto bytes = make_pdf({
      page_of(600, 760),
      page_of(820, 560),
      page_of(200, 100, 90),
      page_of(200, 100, 180),
      page_of(200, 100, -90),
      page_of(200, 200, 0, "50 50 150 130"),
  });
  auto source = Source::from_bytes("sizes.pdf", bytes);
  ASSERT_TRUE(source.has_value()) << source.error();
  const std::vector<pdf::backend::PageSize> expected = {
      {568.42108f, 720},
      {620, 423.41464f},
      {360, 720},  // 100 × 200 after the turn
      {620, 310},
      {360, 720},
      {620, 496},  // the crop box's 100 × 80
  };
  ASSERT_EQ(source->page_sizes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(source->page_sizes[i].width, expected[i].width, 1e-3) << "page " << i;
    EXPECT_NEAR(source->page_sizes[i].height, expected[i].height, 1e-3) << "page " << i;
  }
}

TEST_F(PdfSources, DemoDocument) {
  auto demo = Source::demo();
  ASSERT_TRUE(demo.has_value()) << demo.error();
  EXPECT_EQ(demo->name, "课堂测试.pdf");
  ASSERT_EQ(demo->page_sizes.size(), 4u);
  for (int page = 0; page < 3; ++page) {
    EXPECT_NEAR(demo->page_sizes[page].width, 568.42108f, 1e-4);
    EXPECT_EQ(demo->page_sizes[page].height, 720);
  }
  EXPECT_NEAR(demo->page_sizes[3].width, 620, 1e-4);
  EXPECT_NEAR(demo->page_sizes[3].height, 423.41464f, 1e-4);
  EXPECT_EQ(pdf::raster_size(demo->page_sizes[0].width, demo->page_sizes[0].height), (pdf::PixelSize{1617, 2048}));
  EXPECT_EQ(pdf::raster_size(demo->page_sizes[3].width, demo->page_sizes[3].height), (pdf::PixelSize{2048, 1399}));

  // Drawn at the size rule's size: its pale cream ground, not blank white.
  auto page = pdf::backend::render(demo->data, 0, 1617, 2048);
  ASSERT_TRUE(page.has_value()) << page.error();
  const auto ground = page->pixel(20, 20);
  EXPECT_EQ(ground.a, 1);
  EXPECT_GT(ground.r, 0.97f);
  EXPECT_LT(ground.b, 0.95f);
}

TEST_F(PdfSources, OpenFiles) {
  const auto document = make_pdf({FixturePage{}});
  auto opened = Source::open(write("lesson.pdf", document));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(opened->name, "lesson.pdf");
  auto odd = Source::open(write(std::string("bad\xFFname.pdf"), document));
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->name, "bad\xEF\xBF\xBDname.pdf");

  EXPECT_TRUE(Source::open(folder_ / "missing.pdf").error().starts_with("无法读取文件："));
  fs::create_directory(folder_ / "folder");
  EXPECT_TRUE(Source::open(folder_ / "folder").error().starts_with("读取失败："));
  // A FIFO nobody writes to: refused at once, never waited on.
  ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  EXPECT_TRUE(Source::open(folder_ / "pipe").error().starts_with("读取失败："));
  EXPECT_TRUE(Source::open("/dev/zero").error().starts_with("读取失败："));
  // A file the process may not read: its metadata is there, its bytes are not.
  if (::geteuid() != 0) {
    const fs::path locked = write("locked.pdf", document);
    fs::permissions(locked, fs::perms::none);
    EXPECT_TRUE(Source::open(locked).error().starts_with("读取失败：")) << Source::open(locked).error();
  }
}

TEST_F(PdfSources, OpenFileSizeLimit) {
  // Sparse files of zeros: the size test passes or refuses before the
  // engine looks at the bytes (and refuses them as no PDF).
  auto sparse = [&](const std::string& name, off_t length) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary).close();
    EXPECT_EQ(::truncate(path.c_str(), length), 0);
    return path;
  };
  EXPECT_EQ(Source::open(sparse("exact.pdf", 134217728)).error(), "无法解析此 PDF 文件");
  EXPECT_EQ(Source::open(sparse("over.pdf", 134217729)).error(), "体验版支持 128 MB 以内的 PDF");
}

TEST_F(PdfSources, FitPageRefusesWhatFloatsCannotHold) {
  EXPECT_EQ(pdf::fit_page({0, 10}).error(), "PDF 页面尺寸无效");
  EXPECT_EQ(pdf::fit_page({std::numeric_limits<float>::infinity(), 10}).error(), "PDF 页面尺寸无效");
  EXPECT_EQ(pdf::fit_page({10, std::numeric_limits<float>::quiet_NaN()}).error(), "PDF 页面尺寸无效");
  EXPECT_EQ(*pdf::fit_page({310, 360}), (pdf::backend::PageSize{620, 720}));
}

}  // namespace
