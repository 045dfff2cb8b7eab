// The library's video and web previews over scripted native tables on a
// headless window: muting once, the controls and their labels, the time
// line, the release order of player and file; snapshot copies, placing the
// view hidden or live, failed creations, the notes, and a preview released
// before its first poll.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "headless_support.h"
#include "scene/board/board_natives.h"
#include "testkit/environment.h"
#include "testkit/recordings_control.h"
#include "toolkit/driver.h"
#include "workspace/library_video/preview.h"
#include "workspace/library_web/preview.h"

namespace {

using namespace std::chrono_literals;
using desktop_testing::FunctionView;
using desktop_testing::HeadlessApp;
using desktop_testing::open_view;
using board_testing::fake_natives;
using workspace::library_video::time_line;
namespace video = workspace::library_video;
namespace web = workspace::library_web;

// A window that shows one element the test chooses.
struct PreviewWindow {
  // Members are destroyed in reverse order: the window goes first, then the element callback with
  // the preview handle it holds, and the app last. Keep the app declared first.
  HeadlessApp app;
  std::function<toolkit::AnyElement()> shown;
  toolkit::WindowHandle<FunctionView> window;

  // The drawing callback captures this object's address, so a PreviewWindow has to stay where it
  // was built. While no element is chosen it draws an empty div.
  PreviewWindow() {
    // The fake natives are shared by all tests in the process. Emptying them first is what lets
    // tests count players and pages from zero and take front() as their own.
    fake_natives() = {};
    window = open_view(*app, {900, 700}, [this](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>&) {
      return shown ? shown() : toolkit::AnyElement(toolkit::div());
    });
  }
  // Notifying marks the view as changed; the drawing happens while the app runs until idle, so
  // callers can check results right after this returns.
  void redraw() {
    (void)window.update(*app, [](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>& cx) { cx.notify(); });
    app->run_until_idle();
  }
  toolkit::Driver driver() { return toolkit::Driver(*app, window); }
  // A failed ASSERT here leaves only this helper, not the calling test, which carries on after the
  // failure is recorded. The id is printed to tell the clicks apart.
  void click(const char* id) {
    ASSERT_TRUE(driver().click(toolkit::ElementId(std::string(id))).has_value()) << id;
    app->run_until_idle();
  }
  // Time moves only through this call, so polls come at known moments without any real waiting.
  void tick(std::chrono::milliseconds by) {
    app->advance_clock(by);
    app->run_until_idle();
  }
};

class VideoPreview : public ::testing::Test {
 protected:
  // The shown callback keeps a copy of the handle, so the preview lives on after the caller drops
  // its own. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  toolkit::Entity<video::Preview> make(const std::filesystem::path& folder) {
    auto source = scene::video::Source::from_bytes_in(std::vector<std::uint8_t>(64, 7), folder);
    EXPECT_TRUE(source.has_value());
    // The path has to be copied out here, because the source is moved into the preview below.
    path_ = source->path();
    auto preview = ui_.app->new_entity<video::Preview>([&](video::Preview::Context& cx) {
      return video::Preview::create(std::move(*source), cx, board_testing::fake_video_native());
    });
    ui_.shown = [preview] { return toolkit::AnyElement(preview); };
    ui_.redraw();
    return preview;
  }
  const video::Preview& read(const toolkit::Entity<video::Preview>& preview) { return preview.read(*ui_.app); }

  // Declared before the window, so the folder is removed only after the previews that use a file
  // in it are gone.
  quro_test::TempDir folder_;
  PreviewWindow ui_;
  std::filesystem::path path_;
};

TEST(VideoTimeLine, OneDecimalEachOrTheError) {
  scene::video::State state;
  EXPECT_EQ(time_line(state), "0.0 / 0.0 秒");
  state.position = 62.04;
  state.duration = 95;
  EXPECT_EQ(time_line(state), "62.0 / 95.0 秒");
  state.error = "播放器状态无效";
  // The error replaces the whole line, although position and duration are still set.
  EXPECT_EQ(time_line(state), "播放器状态无效");
}

TEST_F(VideoPreview, MutesOnceWhenFirstReadyAndTheControlsSendOneActionEach) {
  auto preview = make(folder_.path());
  ASSERT_EQ(fake_natives().players.size(), 1u);
  auto& player = *fake_natives().players.front();
  EXPECT_EQ(player.path, path_.string());
  EXPECT_EQ(player.start, 0.0);

  ui_.tick(33ms);
  EXPECT_TRUE(player.actions.empty()) << "not ready: not muted";
  player.status = R"({"ready":true,"playing":false,"muted":false,"position":0,"duration":95})";
  ui_.tick(33ms);
  // Each pair is an action code and its value: 3 with 1.0 mutes, and 3 with 0.0 brings the sound
  // back.
  ASSERT_EQ(player.actions, (std::vector<std::pair<std::uint32_t, double>>{{3, 1.0}}));
  EXPECT_TRUE(read(preview).muted_at_start);

  // Sound on from the control stays on through later polls.
  player.status = R"({"ready":true,"playing":false,"muted":true,"position":0,"duration":95})";
  // This poll lets the preview see the muted state before the click, which then asks for sound.
  ui_.tick(33ms);
  ui_.click("preview-mute");
  player.status = R"({"ready":true,"playing":false,"muted":false,"position":0,"duration":95})";
  // The player is ready and unmuted in all three polls. Muting on every such poll would add
  // actions; the total stays at two, the first muting and the click.
  for (int poll = 0; poll < 3; ++poll) ui_.tick(33ms);
  EXPECT_EQ(player.actions.back(), (std::pair<std::uint32_t, double>{3, 0.0}));
  EXPECT_EQ(player.actions.size(), 2u);

  // Play, then pause; the start control sends only its seek.
  player.actions.clear();
  ui_.click("preview-play");
  player.status = R"({"ready":true,"playing":true,"muted":false,"position":62.04,"duration":95})";
  ui_.tick(33ms);
  ui_.click("preview-start");
  ui_.click("preview-play");
  // Code 1 plays, 0 goes to the start and 2 pauses. The last click pauses because the poll before
  // it reported playing as true.
  EXPECT_EQ(player.actions, (std::vector<std::pair<std::uint32_t, double>>{{1, 0.0}, {2, 0.0}, {0, 0.0}}));

  // A frame becomes the picture and stays until a newer one.
  player.frames.push_back({std::vector<std::uint8_t>(4 * 3 * 4, 0x80), 4, 3});
  ui_.tick(33ms);
  ASSERT_TRUE(read(preview).image.has_value());
  const auto first = *read(preview).image;
  ui_.tick(33ms);
  EXPECT_EQ(*read(preview).image, first);
}

TEST_F(VideoPreview, AMissingFileShowsItsTextAndTheControlsChangeNothing) {
  // The source itself is still made for this folder, so the missing file first shows up as the
  // preview's error, with no player created.
  auto preview = make(folder_.path() / "missing");
  EXPECT_TRUE(fake_natives().players.empty());
  EXPECT_FALSE(read(preview).player.has_value());
  EXPECT_EQ(read(preview).state.error, scene::video::kNoVideoFile);
  ui_.click("preview-play");
  ui_.click("preview-mute");
  ui_.tick(100ms);
  EXPECT_EQ(read(preview).state.error, scene::video::kNoVideoFile);
  EXPECT_FALSE(read(preview).image.has_value());
}

// The release callback looks at the file the player played.
std::optional<bool> file_there_at_release;
TEST_F(VideoPreview, ThePlayerIsReleasedBeforeTheFileAndNoPollFollows) {
  static scene::video::Native native = board_testing::fake_video_native();
  // The lambda captures nothing, so its finding goes out through the namespace-scope optional:
  // empty means release never ran, false means the file was already gone.
  native.release = [](void* handle) {
    auto* player = static_cast<board_testing::FakePlayer*>(handle);
    ++player->releases;
    file_there_at_release = std::filesystem::exists(player->path);
  };
  auto source = scene::video::Source::from_bytes_in(std::vector<std::uint8_t>(64, 7), folder_.path());
  ASSERT_TRUE(source.has_value());
  const auto path = source->path();
  {
    // This preview is never given to the window, so the end of the block drops the test's only
    // handle.
    auto preview = ui_.app->new_entity<video::Preview>([&](video::Preview::Context& cx) {
      return video::Preview::create(std::move(*source), cx, native);
    });
    ui_.app->run_until_idle();
  }
  ui_.app->run_until_idle();
  auto& player = *fake_natives().players.front();
  EXPECT_EQ(player.releases, 1);
  EXPECT_EQ(file_there_at_release, std::optional(true));
  EXPECT_FALSE(std::filesystem::exists(path));
  // A ready status would draw the first muting from any poll still running, so an empty action
  // list shows that polling has ended.
  player.status = R"({"ready":true})";
  ui_.tick(100ms);
  EXPECT_TRUE(player.actions.empty());
}

class WebPreview : public ::testing::Test {
 protected:
  toolkit::Entity<web::Preview> make(std::string address, web::WebKind kind = {}) {
    auto preview = ui_.app->new_entity<web::Preview>([&](web::Preview::Context& cx) {
      return web::Preview::create(std::move(address), std::move(kind), cx, board_testing::fake_web_native());
    });
    ui_.shown = [preview] { return toolkit::AnyElement(preview); };
    ui_.redraw();
    return preview;
  }
  const web::Preview& read(const toolkit::Entity<web::Preview>& preview) { return preview.read(*ui_.app); }

  PreviewWindow ui_;
};

TEST_F(WebPreview, SnapshotsAreCopiedOncePerFrameCountAndTheViewIsPlacedHiddenOrLive) {
  auto preview = make("https://example.com/lesson");
  ASSERT_EQ(fake_natives().pages.size(), 1u);
  auto& page = *fake_natives().pages.front();
  EXPECT_EQ(page.on_stage, 0) << "above the interface";
  ASSERT_FALSE(page.modes.empty());
  EXPECT_EQ(page.modes.back(), 0u);

  // One 1024 × 768 picture at 4 bytes a pixel: rows of 4096 bytes, 768 of them.
  page.snapshot.assign(768 * 4096, 0x40);
  ui_.tick(100ms);
  EXPECT_FALSE(read(preview).image) << "no frame counted yet";
  page.status = R"({"ready":true,"frames":1})";
  ui_.tick(100ms);
  ASSERT_TRUE(read(preview).image);
  const auto first = read(preview).image;
  EXPECT_EQ(first->width, 1024);
  EXPECT_EQ(first->height, 768);
  ui_.tick(100ms);
  EXPECT_EQ(read(preview).image, first) << "the same count copies nothing";

  ui_.click("web-preview-interact");
  EXPECT_TRUE(read(preview).interactive);
  EXPECT_EQ(page.modes.back(), 3u);
  EXPECT_TRUE(page.actions.empty());
  ui_.click("web-preview-interact");
  // Only leaving interaction sends an action; entering it changed just the mode, from 0 to 3.
  EXPECT_EQ(page.actions, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(page.modes.back(), 0u);
  page.status = R"({"ready":true,"frames":2})";
  ui_.tick(100ms);
  // The snapshot bytes are the same as before, so the difference comes from the new copy made for
  // count 2.
  EXPECT_NE(read(preview).image, first);
}

TEST_F(WebPreview, AFailedCreationIsTriedAgainAtEveryDrawingAndShowsItsText) {
  auto preview = make("https://refuse.example.com/");
  EXPECT_TRUE(fake_natives().pages.empty());
  EXPECT_EQ(read(preview).error, scene::web::kNoView);
  ui_.click("web-preview-interact");  // only flips the label
  EXPECT_TRUE(read(preview).interactive);
  // Drawing again makes another attempt, which is refused as well, so there is still no page.
  ui_.redraw();
  EXPECT_TRUE(fake_natives().pages.empty());
  // An address that fails the check never reaches the native layer.
  auto bad = make("http://plain.example.com/");
  EXPECT_FALSE(read(bad).error.empty());
  EXPECT_TRUE(fake_natives().pages.empty());
}

TEST(WebPreviewNote, PlainPagesAndCoursewareHaveTheirNotes) {
  web::WebKind plain;
  web::WebKind courseware;
  courseware.type = web::WebKind::Type::Courseware;
  web::WebKind package;
  package.type = web::WebKind::Type::Package;
  EXPECT_EQ(web::note_for(plain), "独立网页预览 · 登录与操作不会发送给其他人");
  EXPECT_EQ(web::note_for(courseware), "课件预览 · 这里的操作只在本机，不会同步给学生");
  EXPECT_EQ(web::note_for(package), "课件预览 · 这里的操作只在本机，不会同步给学生");
}

TEST_F(WebPreview, ATallDeckCopiesItsWholePage) {
  quro_test::TempDir deck;
  // The page height of 1536 checked below comes from this size.
  quro_test::write_file(deck.path() / "deck.js", R"(window.__DECK__ = {"size": {"width": 1024, "height": 1536}};)");
  quro_test::write_file(deck.path() / "index.html", "<html></html>");
  web::WebKind package;
  package.type = web::WebKind::Type::Package;
  package.package_path = deck.path().string();
  auto preview = make("index.html", package);
  ASSERT_EQ(fake_natives().pages.size(), 1u);
  auto& page = *fake_natives().pages.front();
  EXPECT_EQ(page.height, 1536);
  // 1024 × 1536 × 4 bytes, twice the snapshot of a 768-high page.
  page.snapshot.assign(6'291'456, 0x20);
  page.status = R"({"ready":true,"frames":1})";
  ui_.tick(100ms);
  ASSERT_TRUE(read(preview).image);
  EXPECT_EQ(read(preview).image->pixels.size(), 6'291'456u);

}

// Counts the state reads of every page, to see that no poll ran.
int status_reads = 0;
TEST_F(WebPreview, APreviewReleasedBeforeItsFirstPollReadsNothing) {
  static scene::web::Native native = board_testing::fake_web_native();
  native.status = [](void* handle) {
    ++status_reads;
    // The pointer leads into the page's own string and holds until the test assigns a new status.
    return static_cast<board_testing::FakePage*>(handle)->status.c_str();
  };
  // The counter outlives the test, so a repeated run in the same process needs it back at zero.
  status_reads = 0;
  {
    auto preview = ui_.app->new_entity<web::Preview>([&](web::Preview::Context& cx) {
      return web::Preview::create("https://example.com/", {}, cx, native);
    });
    ui_.shown = [preview] { return toolkit::AnyElement(preview); };
    ui_.redraw();
    ASSERT_EQ(fake_natives().pages.size(), 1u);
    // Half the 100 ms step the other web tests use for a poll, so the first one is not yet due.
    ui_.tick(50ms);
    // The callback holds a second handle; without clearing it the preview would outlive the block.
    ui_.shown = nullptr;
  }
  ui_.redraw();
  EXPECT_EQ(fake_natives().pages.front()->releases, 1);
  // Long enough for several polls, had the release left one scheduled.
  ui_.tick(300ms);
  EXPECT_EQ(status_reads, 0);
}

}  // namespace
