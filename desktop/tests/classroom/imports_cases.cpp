// Web addresses and local files handed to the cloud scene: which text
// becomes which address, what the dialog keeps on a refusal, and the path
// prompt's answers (paths, cancel, error, a view gone) on the headless window.
#include <filesystem>

#include "classroom_support.h"

namespace classroom_imports_tests {
namespace {

using namespace classroom_testing;
namespace classroom = workspace::classroom;
using cloud_scene_testing::FakeCalls;

// The view with a cloud scene over its board; `teacher` with room access.
struct ImportHarness : ClassroomHarness {
  explicit ImportHarness(bool teacher = true, bool attach = true) {
    auto shown_board = shown().board;
    scene = app->new_entity<workspace::cloud_scene::CloudScene>([&](workspace::cloud_scene::CloudScene::Context& cx) {
      return workspace::cloud_scene::CloudScene::create(shown_board, "course", cx);
    });
    // A service at a closed port: the scene takes the import, its
    // background work then fails and the entry keeps its error.
    auto calls = std::make_shared<FakeCalls>();
    auto client = quro_core::control::Client::create("http://127.0.0.1:9");
    EXPECT_TRUE(client.has_value());
    if (client) calls->served = workspace::cloud_scene::Service{std::move(*client), "tenant"};
    scene.update(*app, [&](workspace::cloud_scene::CloudScene& s, workspace::cloud_scene::CloudScene::Context& cx) {
      s.update_room(calls, teacher, cloud_scene_testing::me(), nullptr, nullptr, cloud_scene_testing::scene_record("1"), cx);
    });
    if (attach) with([&](ClassroomView& v, ClassroomView::Context& cx) { v.attach_cloud(scene, cx); });
    app->run_until_idle();
  }
  ~ImportHarness() { scene = {}; }
  void type(std::string text) {
    shown().web_input.update(*app, [&](workspace::input::TextInput& input, auto& cx) { input.set(std::move(text), cx); });
  }
  void open_web() {
    in_window([](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) { v.open_web(window, cx); });
  }
  std::vector<std::string> sending() {
    std::vector<std::string> names;
    for (const auto& entry : scene.read(*app).sending) names.push_back(entry.name);
    return names;
  }
  std::string typed() { return shown().web_input.read(*app).content.str(); }
  toolkit::Entity<workspace::cloud_scene::CloudScene> scene;
};

TEST(OpenWeb, EachTypedTextMeetsTheScenesRule) {
  const std::string long_host(100 * 1024, 'a');
  const std::string error_form = "请输入完整 HTTPS 地址";
  const std::string error_kind = "网页仅支持不含账号密码的 HTTPS 地址";
  struct Case {
    std::string typed;
    std::string error;      // empty: accepted
    std::string entry;      // the transfer's label when accepted
  };
  const std::vector<Case> cases = {
      {"example.com", "", "example.com"},
      {"  https://example.com/a?b=1 \t", "", "example.com"},
      {"HTTPS://Example.com", "", "example.com"},
      {"http://example.com", error_kind, ""},
      {"ftp://example.com", error_kind, ""},
      {"example.com/path?next=https://x", error_form, ""},
      {"https://user:secret@example.com", error_kind, ""},
      {"example.com/" + long_host, error_kind, ""},
      {std::string("exa\0mple.com", 11), error_form, ""},
      {"exa\xff\xfemple.com", error_form, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.substr(0, 60));
    ImportHarness h;
    h.with([](ClassroomView& v, ClassroomView::Context&) { v.menu = classroom::kWebAddressMenu; });
    h.type(c.typed);
    const std::string kept = h.typed();
    h.open_web();
    if (c.error.empty()) {
      EXPECT_EQ(h.shown().web_error, "");
      EXPECT_FALSE(h.shown().menu) << "the dialog closes";
      EXPECT_EQ(h.typed(), "");
      ASSERT_EQ(h.sending().size(), 1u);
      EXPECT_EQ(h.sending()[0], c.entry);
    } else {
      EXPECT_EQ(h.shown().web_error, c.error);
      EXPECT_EQ(h.shown().menu, classroom::kWebAddressMenu) << "the dialog stays with the text";
      EXPECT_EQ(h.typed(), kept);
      EXPECT_TRUE(h.sending().empty());
    }
  }
}

TEST(OpenWeb, BlanksAMissingSceneAndNoAccessLeaveTheDialogAsItWas) {
  {
    ImportHarness h;
    h.with([](ClassroomView& v, ClassroomView::Context&) {
      v.menu = classroom::kWebAddressMenu;
      v.web_error = "旧的";
    });
    h.type(" \t　");
    h.redraws = 0;
    h.open_web();
    h.app->run_until_idle();
    EXPECT_EQ(h.redraws, 0);
    EXPECT_EQ(h.shown().web_error, "旧的");
    EXPECT_EQ(h.shown().menu, classroom::kWebAddressMenu);
  }
  {
    ImportHarness h(true, false);
    h.with([](ClassroomView& v, ClassroomView::Context&) { v.menu = classroom::kWebAddressMenu; });
    h.type("example.com");
    h.open_web();
    EXPECT_EQ(h.typed(), "example.com");
    EXPECT_EQ(h.shown().web_error, "");
    EXPECT_EQ(h.shown().menu, classroom::kWebAddressMenu);
  }
  {
    ImportHarness h(false);
    h.with([](ClassroomView& v, ClassroomView::Context&) { v.menu = classroom::kWebAddressMenu; });
    h.type("example.com");
    h.open_web();
    EXPECT_EQ(h.shown().web_error, "请等待课堂连接恢复后再打开网页");
    EXPECT_EQ(h.typed(), "example.com");
  }
  {
    // A second open right after a success finds the input empty.
    ImportHarness h;
    h.type("example.com");
    h.open_web();
    h.open_web();
    EXPECT_EQ(h.sending().size(), 1u);
  }
}

TEST(Pick, ChosenPathsReachTheSceneInThePanelsOrder) {
  ImportHarness h;
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.menu = classroom::kImportMenu; });
  std::vector<std::filesystem::path> chosen{"/tmp/一.pdf", "/tmp/two.pdf", "/tmp/three.pdf"};
  ASSERT_TRUE(h.driver().queue_path_answer(chosen));
  h.in_window([](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) {
    v.pick("发送 PDF", false, window, cx);
  });
  EXPECT_FALSE(h.shown().menu) << "the menu closes before the panel opens";
  h.app->run_until_idle();
  EXPECT_EQ(h.sending(), (std::vector<std::string>{"一.pdf", "two.pdf", "three.pdf"}));
}

TEST(Pick, ThePromptAsksForFilesOrFoldersNeverBoth) {
  for (bool folders : {false, true}) {
    ImportHarness h;
    h.in_window([&](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) {
      v.pick(folders ? "发送课件文件夹" : "发送图片", folders, window, cx);
    });
    auto prompt = h.driver().path_prompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->files, !folders);
    EXPECT_EQ(prompt->folders, folders);
    EXPECT_TRUE(prompt->several);
    EXPECT_TRUE(prompt->filters.empty());
    EXPECT_EQ(prompt->title, folders ? "发送课件文件夹" : "发送图片");
    ASSERT_TRUE(h.driver().answer_path_prompt(std::vector<std::filesystem::path>{"/tmp/lesson"}));
    h.app->run_until_idle();
    EXPECT_EQ(h.sending(), std::vector<std::string>{"lesson"});
  }
}

TEST(Pick, CancelErrorAndAGoneViewChangeNothing) {
  {
    ImportHarness h;
    ASSERT_TRUE(h.driver().queue_path_answer(std::nullopt));
    h.in_window([](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) { v.pick("发送 PDF", false, window, cx); });
    h.app->run_until_idle();
    EXPECT_TRUE(h.sending().empty());
    EXPECT_FALSE(h.shown().menu);
  }
  {
    ImportHarness h;
    ASSERT_TRUE(h.driver().queue_path_answer(quro_core::fail(std::string("面板出错"))));
    h.in_window([](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) { v.pick("发送 PDF", false, window, cx); });
    h.app->run_until_idle();
    EXPECT_TRUE(h.sending().empty());
  }
  {
    // The class window closes before the panel answers.
    ImportHarness h;
    h.in_window([](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) { v.pick("发送 PDF", false, window, cx); });
    auto scene = h.scene;
    auto driver = h.driver();
    h.view = {};
    (void)h.window.update(*h.app, [](ClassroomView&, toolkit::Window& window, toolkit::App&) { window.remove_window(); });
    h.app->run_until_idle();
    (void)driver.answer_path_prompt(std::vector<std::filesystem::path>{"/tmp/late.pdf"});
    h.app->run_until_idle();
    EXPECT_TRUE(scene.read(*h.app).sending.empty());
  }
  {
    // A path that is not UTF-8 is still sent, under the scene's own label.
    ImportHarness h;
    ASSERT_TRUE(h.driver().queue_path_answer(std::vector<std::filesystem::path>{std::string("/tmp/\xff\xfe.pdf")}));
    h.in_window([](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) { v.pick("发送 PDF", false, window, cx); });
    h.app->run_until_idle();
    EXPECT_EQ(h.sending(), std::vector<std::string>{"本机文件"});
  }
}

}  // namespace
}  // namespace classroom_imports_tests
