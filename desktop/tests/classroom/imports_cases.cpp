// Web addresses and local files handed to the cloud scene: which text
// becomes which address, what the dialog keeps on a refusal, and the path
// prompt's answers (paths, cancel, error, a view gone) on the headless window.
#include <filesystem>
#include <optional>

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

// The file panel and the address entry as drawn, pressed as a person would.
struct PanelHarness : ImportHarness {
  PanelHarness() {
    apply(teacher_chrome());
    draw();
  }
  void press(const toolkit::ElementId& id) {
    draw();
    ASSERT_TRUE(driver().click(id));
    app->run_until_idle();
  }
};

TEST(ImportPanel, EachFileChoiceAsksForItsKindAndSendsInTheOrderChosen) {
  struct Case {
    const char* id;
    const char* title;
    bool folders;
  };
  const Case cases[] = {
      {"pdf", "发送 PDF", false},          {"pptx", "发送 PPT（.pptx）", false}, {"image", "发送图片", false},
      {"video-file", "发送视频", false}, {"courseware-folder", "发送课件文件夹", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    PanelHarness h;
    h.press("add-material");
    ASSERT_EQ(h.shown().menu, classroom::kImportMenu);
    h.press(std::string(c.id));
    EXPECT_FALSE(h.shown().menu) << "the panel closes before the prompt";
    auto prompt = h.driver().path_prompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title, c.title);
    EXPECT_EQ(prompt->folders, c.folders);
    EXPECT_EQ(prompt->files, !c.folders);
    EXPECT_TRUE(prompt->several);
    ASSERT_TRUE(h.driver().answer_path_prompt(std::vector<std::filesystem::path>{"/tmp/b.pdf", "/tmp/a.pdf"}));
    h.app->run_until_idle();
    EXPECT_EQ(h.sending(), (std::vector<std::string>{"b.pdf", "a.pdf"}));
  }
}

TEST(ImportPanel, TheFilePanelAndTheAddressEntryAreDrawnLight) {
  PanelHarness h;
  auto ground = [&](const char* id) {
    h.draw();
    auto found = h.driver().find(std::string(id));
    EXPECT_TRUE(found.has_value()) << id;
    if (!found) return 0u;
    // Inside the padding, clear of the rounded corners and of every row.
    const auto& b = found->bounds;
    return desktop_testing::frame_rgb(*h.app, h.window, {b.origin.x + 3, b.origin.y + b.size.height / 2});
  };
  h.press("add-material");
  EXPECT_EQ(ground("import-panel"), 0xF4F7FBu);
  h.press("web-link");
  EXPECT_EQ(ground("web-address"), 0xF4F7FBu);
}

TEST(ImportPanel, WhileTheBoardLoadsOnlyVideoAndTheWebLinkAreOffered) {
  PanelHarness h;
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.loading = true;
    cx.notify();
  });
  h.press("add-material");
  auto d = h.driver();
  for (const char* id : {"pdf", "pptx", "image", "courseware-folder"}) EXPECT_FALSE(d.exists(std::string(id))) << id;
  for (const char* id : {"video-file", "web-link", "close-imports"}) EXPECT_TRUE(d.exists(std::string(id))) << id;
  h.press("close-imports");
  EXPECT_FALSE(h.shown().menu);
}

TEST(ImportPanel, APressOutsideOnlyClosesItAndAddMaterialNeverReopensIt) {
  PanelHarness h;
  h.press("add-material");
  h.press("pen");
  EXPECT_FALSE(h.shown().menu);
  EXPECT_EQ(h.board().model.tool(), scene::Tool::Select) << "the press stopped at the panel's edge";
  // From the address entry, "add-material" closes and opens nothing.
  h.press("add-material");
  h.press("web-link");
  ASSERT_EQ(h.shown().menu, classroom::kWebAddressMenu);
  h.press("add-material");
  EXPECT_FALSE(h.shown().menu);
}

// The panel and the address form by the keyboard alone: the panel opens on
// its first choice and holds the keys (Down and Up walk its rows and its
// close button, round at the ends); Escape gives the focus back to "+",
// and so does the address form "网页链接" opens, whose Tab stays inside it.
TEST(ImportPanel, TheKeyboardWalksThePanelAndTheFocusComesBackToPlus) {
  PanelHarness h;
  toolkit::Window* raw = h.app->window(h.window.id());
  ASSERT_NE(raw, nullptr);
  const std::vector<std::string> names = {"add-material", "close-imports", "pdf",        "pptx",       "image",
                                          "video-file",   "courseware-folder", "web-link", "web-cancel", "web-open"};
  auto focused = [&]() -> std::string {
    for (const std::string& name : names) {
      const auto key = raw->key_of(toolkit::ElementId(name));
      if (key && raw->is_focused(raw->element_focus_handle(*key))) return name;
    }
    if (raw->focused() && *raw->focused() == h.shown().web_input.read(*h.app).focus_handle.id()) return "address";
    return raw->focused() ? "elsewhere" : "nothing";
  };
  struct Step {
    const char* keys;
    std::optional<std::uint8_t> menu;
    const char* focused;
  };
  auto walk = [&](std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
      // Tab is the window's (the class window binds it): its move, here.
      if (std::string(step.keys) == "tab") {
        raw->focus_next();
      } else {
        ASSERT_TRUE(h.driver().send_keystrokes(step.keys)) << step.keys;
      }
      h.draw();
      EXPECT_EQ(h.shown().menu, step.menu) << "after " << step.keys;
      EXPECT_EQ(focused(), step.focused) << "after " << step.keys;
    }
  };
  h.press("add-material");
  h.draw();
  ASSERT_EQ(h.shown().menu, classroom::kImportMenu);
  EXPECT_EQ(focused(), "pdf") << "the panel opens on its first choice";
  const auto panel = classroom::kImportMenu;
  const auto form = classroom::kWebAddressMenu;
  walk({{"down", panel, "pptx"},
        {"up", panel, "pdf"},
        {"up", panel, "close-imports"},
        {"up", panel, "web-link"},
        {"tab", panel, "close-imports"},
        {"escape", std::nullopt, "add-material"},
        {"enter", panel, "pdf"},
        {"up", panel, "close-imports"},
        {"up", panel, "web-link"},
        {"enter", form, "address"},
        {"tab", form, "web-cancel"},
        {"tab", form, "web-open"},
        {"tab", form, "address"},
        {"escape", std::nullopt, "add-material"}});
  EXPECT_TRUE(h.sending().empty()) << "walking sent nothing";
}

TEST(WebEntry, TheTypedAddressIsDarkOnTheLightEntry) {
  PanelHarness h;
  h.press("add-material");
  h.press("web-link");
  // Dark pixels of the entry, before and after an address is typed.
  auto dark_pixels = [&] {
    h.draw();
    auto shot = h.driver().screenshot();
    const auto entry = h.driver().find("web-address");
    EXPECT_TRUE(shot.has_value() && entry.has_value());
    if (!shot || !entry) return 0;
    const auto& b = entry->bounds;
    int count = 0;
    for (int y = static_cast<int>(b.top()) + 2; y < static_cast<int>(b.bottom()) - 2; ++y) {
      for (int x = static_cast<int>(b.left()) + 2; x < static_cast<int>(b.right()) - 2; ++x) {
        const auto px = shot->pixel(x, y);
        if ((px.r + px.g + px.b) / 3 < 0.4f) ++count;
      }
    }
    return count;
  };
  const int before = dark_pixels();
  ASSERT_TRUE(h.driver().type_text("MMMMMMMMMMMMMMMM"));
  h.app->run_until_idle();
  EXPECT_GT(dark_pixels() - before, 100) << "the address is drawn in a dark colour";
}

TEST(WebEntry, WebLinkClearsTheErrorTakesTheKeysAndEnterOrSpaceOpens) {
  PanelHarness h;
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.web_error = "旧的"; });
  h.press("add-material");
  h.press("web-link");
  EXPECT_EQ(h.shown().menu, classroom::kWebAddressMenu);
  EXPECT_EQ(h.shown().web_error, "");
  ASSERT_TRUE(h.driver().type_text("http://example.com"));
  h.app->run_until_idle();
  EXPECT_EQ(h.typed(), "http://example.com") << "the input has the keys";
  ASSERT_TRUE(h.driver().send_keystrokes("enter"));
  h.app->run_until_idle();
  EXPECT_EQ(h.shown().web_error, "网页仅支持不含账号密码的 HTTPS 地址");
  EXPECT_EQ(h.shown().menu, classroom::kWebAddressMenu);
  h.draw();
  EXPECT_TRUE(h.driver().exists("web-error"));
  // Cancel keeps the text; "web-link" brings it back without the message.
  h.press("web-cancel");
  EXPECT_FALSE(h.shown().menu);
  h.press("add-material");
  h.press("web-link");
  EXPECT_EQ(h.typed(), "http://example.com");
  EXPECT_EQ(h.shown().web_error, "");
  h.type("example.com/" + std::string(10000, 'x'));
  h.press("web-open");
  EXPECT_EQ(h.shown().menu, classroom::kWebAddressMenu) << "too long an address is refused";
  h.type("  example.com  ");
  h.press("web-cancel");
  h.press("add-material");
  h.press("web-link");
  // Space on the focused "web-open" opens as a click does.
  auto d = h.driver();
  auto open = d.find("web-open");
  ASSERT_TRUE(open);
  ASSERT_TRUE(d.mouse_down({open->bounds.origin.x + 3, open->bounds.origin.y + 3}));
  ASSERT_TRUE(d.mouse_up({open->bounds.origin.x - 30, open->bounds.origin.y + 3}));
  h.app->run_until_idle();
  EXPECT_TRUE(h.sending().empty()) << "a press released elsewhere is no click";
  ASSERT_TRUE(d.send_keystrokes("space"));
  h.app->run_until_idle();
  EXPECT_FALSE(h.shown().menu);
  EXPECT_EQ(h.typed(), "");
  EXPECT_EQ(h.sending(), std::vector<std::string>{"example.com"});
}

}  // namespace
}  // namespace classroom_imports_tests
