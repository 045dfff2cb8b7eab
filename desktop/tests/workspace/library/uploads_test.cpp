// Uploads into the preparation space against the local test service: the
// background step's texts, failures and wait on a virtual clock, and the
// entries that lead to it (the path prompt, files dropped on the pane).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "control/materials/upload.h"
#include "pdf/pdf_fixtures.h"
#include "scene/board/picture_fixtures.h"
#include "testkit/environment.h"
#include "testkit/eventually.h"
#include "testkit/recordings_control.h"
#include "testkit/service_control.h"
#include "workspace/library/library_support.h"
#include "workspace/library/uploads.h"

namespace {

using desktop_testing::kCourseA;
using desktop_testing::kStudio;
using nlohmann::json;
using nlohmann::ordered_json;
using workspace::library::LibraryView;

constexpr const char* kRefusedUpload = "请选择不超过 64 MiB 的 PNG、JPEG、PDF、MP4、PPTX 或课件文件夹";
constexpr const char* kEmptyUpload = "这是一个空文件（0 字节），没有可上传的内容";

std::string upload_png_bytes(std::size_t size, std::uint32_t seed = 7) {
  return std::string("\x89PNG\r\n\x1A\n", 8) + quro_test::pattern_bytes(size - 8, seed);
}

class LibraryUploads : public desktop_testing::LibrarySpaceTest {
 protected:
  std::filesystem::path file(const std::string& name, std::string_view bytes) {
    const auto path = files_.path() / name;
    quro_test::write_file(path, bytes);
    return path;
  }
  std::filesystem::path png(const std::string& name, std::uint32_t seed = 7) { return file(name, upload_png_bytes(4000, seed)); }
  std::filesystem::path courseware(const std::string& name, std::vector<std::pair<std::string, std::string>> entries) {
    for (const auto& [entry, bytes] : entries) quro_test::write_file(files_.path() / name / entry, bytes);
    return files_.path() / name;
  }
  // Runs the upload step on a client of the session on the test's virtual
  // clock, keeping every progress text; `heard` sees each text as it comes.
  quro_core::Result<workspace::library::UploadReport> run(const std::vector<std::filesystem::path>& paths,
                                                          std::function<void(const std::string&)> heard = {}) {
    auto client = virtual_client_of(*root().client);
    said_.clear();
    return workspace::library::upload_paths(client, kStudio, kCourseA, paths, cancel_, [&](std::string text) {
      if (heard) heard(text);
      said_.push_back(std::move(text));
    });
  }
  std::size_t created_assets() {
    std::size_t found = 0;
    for (const auto& request : control_.requests("/asset-api/")) {
      if (request.method == "POST" && request.target.ends_with("/assets")) ++found;
    }
    return found;
  }

  quro_test::TempDir files_;
  std::atomic<bool> cancel_{false};
  std::vector<std::string> said_;
};

TEST_F(LibraryUploads, EachBadFileFailsAloneUnderItsNameAndTheOthersArrive) {
  open_space();
  const auto big = file("big.png", "");
  std::filesystem::resize_file(big, quro_core::control::materials::kMaxUploadBytes + 1);
  ASSERT_EQ(::mkfifo((files_.path() / "pipe.png").c_str(), 0600), 0);
  const std::vector<std::filesystem::path> paths = {
      file("empty.png", ""),
      png("good.png"),
      big,
      files_.path() / "pipe.png",
      courseware("bare", {{"lesson.html", "<html></html>"}}),
      courseware("twins", {{"index.html", "<html></html>"}, {"a.js", "1"}, {"A.js", "2"}}),
  };
  const auto report = run(paths);
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ(report->failures, (std::vector<std::string>{
                                  std::string("empty.png：") + kEmptyUpload,
                                  "big.png：文件有 64.1 MiB，超过了单个素材 64 MiB 的上限",
                                  std::string("pipe.png：") + kRefusedUpload,
                                  "bare：课件文件夹里需要有 index.html",
                                  "twins：课件里有只差大小写的同名文件",
                              }));
  ASSERT_EQ(report->library.assets.size(), 1u);
  EXPECT_EQ(report->library.assets[0].name, "good.png");
  EXPECT_TRUE(report->library.assets[0].current_version_id.has_value());
}

// A PNG that declares `width` × `height` and holds no pixels.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  const auto bytes = picture_testing::png_header_only(width, height);
  return {bytes.begin(), bytes.end()};
}

TEST_F(LibraryUploads, WhatCouldNotBeOpenedHereIsNotSentAndItsNameAndReasonAreShown) {
  open_space();
  const auto good_pdf = pdf_testing::make_pdf({pdf_testing::page_of(200, 100)});
  std::string damaged = "%PDF-1.4\n" + quro_test::pattern_bytes(3000, 5);
  const std::vector<std::filesystem::path> alone = {file("damaged.pdf", damaged)};
  const auto one = run(alone);
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_EQ(one->failures, std::vector<std::string>{"damaged.pdf：无法解析此 PDF 文件，未上传"});
  EXPECT_EQ(created_assets(), 0u);

  const auto report = run({file("good.pdf", std::string(good_pdf.begin(), good_pdf.end())),
                           file("huge.png", png_header(12000, 9000)), file("wide.png", png_header(20000, 10)), png("good.png")});
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ(report->failures, (std::vector<std::string>{"huge.png：图片无法解码：解码需要超过 128 MB 内存，未上传",
                                                        "wide.png：图片无法解码：图片边长超过 16384 像素，未上传"}));
  EXPECT_EQ(report->library.assets.size(), 2u);
}

TEST_F(LibraryUploads, EveryFailureNamesItsFileAndSeveralFilesCarryTheirLabels) {
  open_space();
  // Alone too, a refusal names the file and says what is wrong with it.
  const auto big = file("lecture.mp4", "");
  std::filesystem::resize_file(big, 70 * 1024 * 1024);
  const struct {
    std::filesystem::path path;
    std::string failure;
  } alone_cases[] = {
      {file("empty.pdf", ""), std::string("empty.pdf：") + kEmptyUpload},
      {file("notes.pdf", "a text file, renamed"), "notes.pdf：文件名是 .pdf，但内容不是 PDF 文件（可能已损坏，或只是改了扩展名）"},
      {big, "lecture.mp4：文件有 70.0 MiB，超过了单个素材 64 MiB 的上限"},
  };
  for (const auto& c : alone_cases) {
    auto alone = run({c.path});
    ASSERT_TRUE(alone.has_value()) << alone.error();
    EXPECT_EQ(alone->failures, std::vector<std::string>{c.failure});
  }
  EXPECT_EQ(created_assets(), 0u);

  const auto report = run({png("a.png", 1), file("b.png", ""), png("c.png", 3)});
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ(report->failures, std::vector<std::string>{std::string("b.png：") + kEmptyUpload});
  EXPECT_EQ(report->library.assets.size(), 2u);
  std::vector<std::string> third;
  std::ranges::copy_if(said_, std::back_inserter(third), [](const std::string& text) { return text.starts_with("（3/3）c.png · "); });
  EXPECT_EQ(third, (std::vector<std::string>{"（3/3）c.png · 正在校验素材…", "（3/3）c.png · 正在上传素材…", "（3/3）c.png · 正在确认上传…"}));
  EXPECT_TRUE(std::ranges::none_of(said_, [](const std::string& text) { return text.starts_with("（2/3）b.png · 正在上传"); }));
}

TEST_F(LibraryUploads, AFolderIsPackedSentAndItsPackageRemoved) {
  open_space();
  quro_test::ScopedEnvironment environment;
  quro_test::TempDir temporary;
  environment.set("TMPDIR", temporary.path().string());
  const auto report = run({courseware("识字课", {{"index.html", "<html></html>"}, {"js/main.js", "1"}})});
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_TRUE(report->failures.empty()) << report->failures.front();
  ASSERT_GE(said_.size(), 2u);
  EXPECT_EQ(said_[0], "正在打包课件…");
  EXPECT_EQ(said_[1], "已打包 2 个文件，正在上传…");
  ASSERT_EQ(report->library.assets.size(), 1u);
  // The asset is named after the folder.
  EXPECT_EQ(report->library.assets[0].name, "识字课");
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

TEST_F(LibraryUploads, TheWaitNamesWhatIsStillProcessingAndCountsTheQueued) {
  open_space();
  // a stays queued ("sealing"), b is processed, for nine looks each.
  std::vector<std::string> sealing(9, "sealing");
  sealing.push_back("ready");
  std::vector<std::string> processing(9, "processing");
  processing.push_back("ready");
  assets_.script(json{{"states", sealing}});
  const auto report = run({png("a.png", 1), png("b.png", 2)}, [&](const std::string& text) {
    if (text == "（2/2）b.png · 正在校验素材…") assets_.script(json{{"states", processing}});
  });
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_TRUE(report->failures.empty());
  EXPECT_EQ(report->library.assets.size(), 2u);
  EXPECT_NE(std::ranges::find(said_, "已处理 0/2 · 服务器正在处理 「a.png」「b.png」，1 个排队中（已等待 7 秒）"), said_.end());
  EXPECT_EQ(said_.back(), "已处理 0/2 · 服务器正在处理 「a.png」「b.png」，1 个排队中（已等待 8 秒）");

  // One file alone has no count; after 900 s the wait gives up on it.
  assets_.script(json{{"states", {"processing"}}});
  const auto patient = run({png("c.png", 3)});
  ASSERT_TRUE(patient.has_value()) << patient.error();
  EXPECT_EQ(patient->failures, std::vector<std::string>{"c.png：处理仍在后台进行，稍后刷新素材库即可看到"});
  EXPECT_EQ(said_.back(), "服务器正在处理 「c.png」（已等待 900 秒）");
}

TEST_F(LibraryUploads, AFailedFinalLoadStillNamesTheFilesThatDidNotArrive) {
  open_space();
  // The files fail before anything is sent, so the fault meets only the
  // final read of the library.
  control_.add_fault(quro_test::Fault(std::string("/asset-api/v1/tenants/") + kStudio + "/assets")
                         .method("GET")
                         .status(503)
                         .message("素材服务维护中"));
  const auto report = run({file("empty.png", ""), file("none.png", "")});
  ASSERT_FALSE(report.has_value());
  const std::string files = std::string("；empty.png：") + kEmptyUpload + "；none.png：" + kEmptyUpload;
  EXPECT_TRUE(report.error().ends_with(files)) << report.error();
  EXPECT_GT(report.error().size(), files.size());
  EXPECT_FALSE(report.error().starts_with("；")) << report.error();
}

TEST_F(LibraryUploads, CancellingStopsAfterTheCurrentFileAndSkipsTheWait) {
  open_space();
  assets_.script(json{{"states", {"processing"}}});
  control_.clear_requests();
  const auto report = run({png("a.png", 1), png("b.png", 2), png("c.png", 3)}, [&](const std::string& text) {
    if (text == "（1/3）a.png · 正在确认上传…") cancel_ = true;
  });
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ(created_assets(), 1u);
  EXPECT_TRUE(std::ranges::none_of(said_, [](const std::string& text) { return text.find("服务器正在处理") != std::string::npos; }));
}

// --- Through the space ------------------------------------------------------------

TEST_F(LibraryUploads, ThePromptsAskForFilesOrOneFolderAndOnlyAnAnswerWithPathsUploads) {
  open_space(ordered_json::array(), true);
  click("add-material");
  click("add-files");
  EXPECT_FALSE(view().add_menu);
  auto prompt = driver().path_prompt();
  ASSERT_TRUE(prompt.has_value()) << prompt.error();
  EXPECT_EQ(prompt->title, "上传 PNG / JPEG / PDF / MP4 / PPTX 到课程素材库");
  EXPECT_TRUE(prompt->files);
  EXPECT_FALSE(prompt->folders);
  EXPECT_TRUE(prompt->several);
  EXPECT_TRUE(prompt->filters.empty());
  ASSERT_TRUE(driver().answer_path_prompt(std::optional(std::vector<std::filesystem::path>{png("a.png")})).has_value());
  app_->run_until_idle();
  EXPECT_EQ(view().status, "素材已上传");
  EXPECT_FALSE(view().failed);
  EXPECT_EQ(view().library->assets.size(), 1u);

  click("add-material");
  click("add-courseware");
  prompt = driver().path_prompt();
  ASSERT_TRUE(prompt.has_value()) << prompt.error();
  EXPECT_EQ(prompt->title, "选择课件文件夹（根目录有 index.html）");
  EXPECT_FALSE(prompt->files);
  EXPECT_TRUE(prompt->folders);
  EXPECT_FALSE(prompt->several);

  // Cancelled, failed: nothing happens.
  (void)writes();
  const std::string before = view().status;
  ASSERT_TRUE(driver().answer_path_prompt(std::optional<std::vector<std::filesystem::path>>()).has_value());
  app_->run_until_idle();
  click("add-material");
  click("add-files");
  ASSERT_TRUE(driver().answer_path_prompt(std::unexpected(std::string("panel failed"))).has_value());
  app_->run_until_idle();
  EXPECT_EQ(view().status, before);
  EXPECT_FALSE(view().busy);
  EXPECT_TRUE(writes().empty());

  // One failing file: its name and why, as a failure.
  click("add-material");
  click("add-files");
  ASSERT_TRUE(driver().answer_path_prompt(std::optional(std::vector<std::filesystem::path>{file("empty.png", "")})).has_value());
  app_->run_until_idle();
  EXPECT_EQ(view().status, std::string("empty.png：") + kEmptyUpload);
  EXPECT_TRUE(view().failed);

  // While busy the entries only close the menu.
  with_view([](LibraryView& library, LibraryView::Context&) { library.busy = true; });
  with_view([](LibraryView& library, LibraryView::Context&) { library.add_menu = true; });
  click("add-files");
  EXPECT_FALSE(view().add_menu);
  EXPECT_FALSE(driver().path_prompt().has_value());
}

TEST_F(LibraryUploads, OnlyTheMaterialPaneTakesDroppedFilesAndNotWhileBusy) {
  open_space(ordered_json::array(), true);
  const auto pane = middle_of(toolkit::ElementId("library-assets"));
  const auto elsewhere = middle_of(toolkit::ElementId("new-preparation"));

  auto over = driver().drag_paths_over(pane);
  ASSERT_TRUE(over.has_value());
  EXPECT_TRUE(*over);
  ASSERT_TRUE(driver().screenshot().has_value());
  const auto box = driver().find(toolkit::ElementId("library-assets"))->bounds;
  // The pane's ground and border while files hover.
  EXPECT_EQ(desktop_testing::frame_rgb(*app_, window_, {box.origin.x + box.size.width - 6, box.origin.y + box.size.height / 2}),
            0xF7FAFDu);
  EXPECT_EQ(desktop_testing::frame_rgb(*app_, window_, {box.origin.x + box.size.width - 0.5f, box.origin.y + box.size.height / 2}),
            0x4D7396u);
  ASSERT_TRUE(driver().drag_paths_away().has_value());

  auto refused = driver().drop_paths(elsewhere, {png("a.png")});
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(*refused);
  with_view([](LibraryView& library, LibraryView::Context&) { library.busy = true; });
  (void)writes();
  ASSERT_TRUE(driver().drop_paths(pane, {png("a.png")}).has_value());
  app_->run_until_idle();
  EXPECT_TRUE(writes().empty());
  with_view([](LibraryView& library, LibraryView::Context&) { library.busy = false; });

  auto taken = driver().drop_paths(pane, {png("a.png"), png("b.png", 2)});
  ASSERT_TRUE(taken.has_value());
  EXPECT_TRUE(*taken);
  app_->run_until_idle();
  EXPECT_EQ(view().status, "素材已上传");
  EXPECT_EQ(view().library->assets.size(), 2u);
}

TEST_F(LibraryUploads, ReleasingTheSpaceDuringAnUploadCancelsIt) {
  open_space(ordered_json::array(), true);
  assets_.script(json{{"states", {"processing"}}});
  control_.clear_requests();
  // The first file's creation is held, so the space is released while that
  // file is on its way, whatever the machine's load.
  control_.add_fault(quro_test::Fault("/asset-api/").suffix("/assets").method("POST").times(1).held());
  const std::vector<std::filesystem::path> paths = {png("a.png", 1), png("b.png", 2), png("c.png", 3)};
  const auto started = client_clock_.now();
  // Once that creation arrives, the UI thread (waiting for the step) is
  // handed the release; the creation is let through only when the released
  // view has stopped its transfers, which may be a frame later.
  const auto stopped = view().cancel;
  std::thread releaser([&] {
    EXPECT_TRUE(quro_test::eventually([&] { return created_assets() == 1; }));
    app_->scheduler().post([&] {
      // Not `with_root`: its wait for idle would wait for the held step.
      (void)window_.update(*app_, [](ProductRoot& root_view, toolkit::Window&, ProductRoot::Context& cx) {
        root_view.library.reset();
        cx.notify();
      });
    });
    EXPECT_TRUE(quro_test::eventually([&] { return stopped->load(); }));
    control_.clear_faults();
  });
  with_root([&](ProductRoot& root_view, ProductRoot::Context& cx) {
    (void)root_view.library->update(cx.app(), [&](LibraryView& library, LibraryView::Context& inner) {
      library.upload(paths, inner);
      EXPECT_TRUE(library.busy);
    });
  });
  releaser.join();
  EXPECT_FALSE(root().library);
  // The step ended (the app is idle) without sending the other files or
  // waiting 900 s for the first.
  EXPECT_EQ(created_assets(), 1u);
  EXPECT_LT(client_clock_.now() - started, std::chrono::seconds(60));
}

}  // namespace
