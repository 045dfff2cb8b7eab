// Stage windows over the board: where a window's bar goes, the hover keys
// a window, its bar and a camera tile share, what a locked window and a
// teacher's hover show, presses that begin a move or a resize as a board
// gesture (the lock read again at the press), closing, what drops and
// placing do without a cloud scene or for an offline source, and the name
// tag's label and microphone.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "classroom_support.h"
#include "scene/stage.h"

namespace classroom_stage_tests {
namespace {

using namespace classroom_testing;
namespace classroom = workspace::classroom;
namespace model = quro_core::scene::model;
using cloud_scene_testing::id_of;

TEST(StageWindows, TheBarGoesBelowAboveOrInsideTheWindow) {
  struct Case {
    float y, height, stage;
    float top;
  };
  const Case cases[] = {
      {100, 200, 344, 197},   // y + h + 44 = H: below, overlapping by 3
      {100, 200, 343.9f, -43},  // no room below, y ≥ 44: above
      {44, 200, 250, -43},    // y exactly 44
      {43.9f, 200, 250, 156}, // neither: inside along the bottom
      {0, 90, 100, 46},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classroom::windows::bar_top(c.y, c.height, c.stage), c.top) << c.y << " " << c.height << " " << c.stage;
  }
}

// A student's window on the teacher's board, the board sized by a drawing.
struct StageHarness : ClassroomHarness {
  explicit StageHarness(bool teacher = true, Tile tile = student_tile()) {
    auto chrome = teacher ? teacher_chrome() : student_chrome();
    chrome.tiles = {tile};
    apply(chrome);
    on_media([](MediaSession& m, MediaSession::Context&) {
      m.state = {{"phase", 2}, {"remotePresent", true}, {"remoteUser", "u-2"}};
      m.user = "u-1";
      m.owner = "";  // the call of a class without a media room of its own
    });
    on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
      // Clear of the camera column, which lies over the board's windows.
      b.model.doc.windows.push_back({kWindow, {"room", "u-2"}, {{300, 100}, {400, 400}}});
    });
    with([](ClassroomView&, ClassroomView::Context& cx) { cx.notify(); });
    draw();
  }
  void hover_window() {
    ASSERT_TRUE(driver().hover(toolkit::ElementId("stage-video", 0)));
    app->run_until_idle();
    draw();
  }
  const quro_core::kit::Uuid kWindow = id_of(7);
  std::string key() { return classroom::windows::window_key(kWindow); }
};

TEST(StageWindows, HoverMovesFromWindowToBarAndALeaveNeverClearsAnotherKey) {
  StageHarness h;
  EXPECT_FALSE(h.driver().exists(h.key()));
  h.hover_window();
  EXPECT_EQ(h.shown().hover.window, toolkit::SharedString(h.key()));
  ASSERT_TRUE(h.driver().exists(h.key())) << "the bar shows while the window is hovered";
  ASSERT_TRUE(h.driver().hover(h.key()));
  h.draw();
  EXPECT_EQ(h.shown().hover.bar, toolkit::SharedString(h.key()));
  EXPECT_TRUE(h.driver().exists(h.key())) << "the bar stays while the pointer is on it";
  // A tile takes the window slot; the window's late leave leaves it there.
  toolkit::Listener<bool> tile_enters;
  toolkit::Listener<bool> window_leaves;
  h.with([&](ClassroomView& v, ClassroomView::Context& cx) {
    tile_enters = v.hover_listener("tile:u-2", false, cx);
    window_leaves = v.hover_listener(h.key(), false, cx);
  });
  (void)toolkit::AnyWindowHandle(h.window).update(*h.app, [&](toolkit::Window& window, toolkit::App& app) {
    tile_enters(true, window, app);
    window_leaves(false, window, app);
  });
  EXPECT_EQ(h.shown().hover.window, toolkit::SharedString("tile:u-2"));
  // Leaving everything hides the bar.
  ASSERT_TRUE(h.driver().move_pointer({2, 2}));
  h.draw();
  EXPECT_FALSE(h.shown().hover.bar);
  EXPECT_FALSE(h.driver().exists(h.key()));
}

TEST(StageWindows, TheTeachersBarHoldsCloseThenTheStudentsButtons) {
  struct Case {
    bool teacher;
    bool tile_is_teacher;
    bool locked;
    std::vector<const char*> shown;
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {true, false, false, {"action-close", "action-operation", "action-audio", "action-reward"}, {}},
      {true, true, false, {"action-close"}, {"action-operation"}},
      {false, false, false, {"action-close"}, {"action-operation"}},
      {true, false, true, {"action-operation", "action-reward"}, {"action-close"}},
  };
  for (const auto& c : cases) {
    auto tile = student_tile();
    tile.is_teacher = c.tile_is_teacher;
    StageHarness h(c.teacher, tile);
    if (c.locked) {
      h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
        b.shared_layout.insert(h.kWindow);
        b.layout_editable = false;
      });
    }
    h.hover_window();
    for (const char* id : c.shown) EXPECT_TRUE(h.driver().exists(std::string(id))) << id;
    for (const char* id : c.absent) EXPECT_FALSE(h.driver().exists(std::string(id))) << id;
  }
  // A locked window of a student on a student's board shows no bar at all.
  StageHarness h(false);
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
    b.shared_layout.insert(h.kWindow);
    b.layout_editable = false;
  });
  h.hover_window();
  EXPECT_FALSE(h.driver().exists(h.key()));
}

TEST(StageWindows, APressMovesACornerResizesAndALockAtThePressRefusesBoth) {
  const model::ResizeHandle corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (bool lock_late : {false, true}) {
    StageHarness h;
    h.hover_window();
    auto body = h.driver().find(toolkit::ElementId("stage-video", 0));
    ASSERT_TRUE(body);
    if (lock_late) {
      h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
        b.shared_layout.insert(h.kWindow);
        b.layout_editable = false;
      });
    }
    const toolkit::Point middle{body->bounds.origin.x + body->bounds.size.width / 2,
                                body->bounds.origin.y + body->bounds.size.height / 2};
    ASSERT_TRUE(h.driver().mouse_down(middle));
    h.app->run_until_idle();
    const auto* moving = std::get_if<model::gesture::StageWindow>(&h.board().model.gesture());
    if (lock_late) {
      EXPECT_EQ(moving, nullptr) << "locked after it was drawn";
      continue;
    }
    ASSERT_NE(moving, nullptr);
    EXPECT_EQ(moving->window, h.kWindow);
    EXPECT_FALSE(moving->handle);
    ASSERT_TRUE(h.driver().mouse_up(middle));
    h.app->run_until_idle();
    // The top-left corner's bracket resizes by that corner.
    h.hover_window();
    ASSERT_TRUE(h.driver().mouse_down({body->bounds.origin.x + 3, body->bounds.origin.y + 3}));
    h.app->run_until_idle();
    moving = std::get_if<model::gesture::StageWindow>(&h.board().model.gesture());
    ASSERT_NE(moving, nullptr);
    ASSERT_TRUE(moving->handle);
    EXPECT_EQ(moving->handle->horizontal, corners[0].horizontal);
    EXPECT_EQ(moving->handle->vertical, corners[0].vertical);
  }
}

TEST(StageWindows, CloseRemovesTheWindowUnlessItBecameLocked) {
  for (bool lock_late : {false, true}) {
    StageHarness h;
    h.hover_window();
    if (lock_late) {
      h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
        b.shared_layout.insert(h.kWindow);
        b.layout_editable = false;
      });
    }
    ASSERT_TRUE(h.driver().click("action-close"));
    h.app->run_until_idle();
    EXPECT_EQ(h.board().model.doc.windows.size(), lock_late ? 1u : 0u);
  }
}

TEST(StageWindows, OddRectanglesAreNotPlacedAndAWaitingWindowSaysSo) {
  StageHarness h;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
    b.model.doc.windows.push_back({id_of(8), {"room", "u-3"}, {{nan, 0}, {300, 300}}});
    b.model.doc.windows.push_back({id_of(9), {"room", "u-4"}, {{-500, -500}, {-40, 300}}});
    b.model.doc.windows.push_back({id_of(10), {"room", "u-5"}, {{0, 0}, {std::numeric_limits<float>::infinity(), 300}}});
  });
  h.with([](ClassroomView&, ClassroomView::Context& cx) { cx.notify(); });
  h.draw();
  for (std::uint64_t i = 0; i < 4; ++i) {
    auto found = h.driver().find(toolkit::ElementId("stage-video", i));
    if (!found) continue;
    EXPECT_TRUE(std::isfinite(found->bounds.origin.x) && std::isfinite(found->bounds.size.width)) << i;
  }
  EXPECT_TRUE(h.driver().exists(toolkit::ElementId("stage-video", 0))) << "the good window is still drawn";
}

// The name tag of a drawn window: its width, which grows with the label,
// and the colour of its microphone icon (drawn as a plain square, 6 px into
// the tag, which sits 8 px from the window's bottom-left corner).
struct TagLook {
  float width = 0;
  std::uint32_t mark = 0;
};

TagLook tag_look(ClassroomHarness& h, std::size_t n) {
  TagLook look;
  auto window = h.driver().find(toolkit::ElementId("stage-video", n));
  auto shot = h.driver().screenshot();
  EXPECT_TRUE(window && shot);
  if (!window || !shot) return look;
  auto rgb = [&](float x, float y) {
    const auto px = shot->pixel(static_cast<int>(x), static_cast<int>(y));
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
    return (byte(px.r) << 16) | (byte(px.g) << 8) | byte(px.b);
  };
  auto near = [](std::uint32_t a, std::uint32_t b) {
    for (int shift : {16, 8, 0}) {
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3) return false;
    }
    return true;
  };
  const float left = window->bounds.left() + 8;
  const float bottom = window->bounds.bottom() - 8;
  float icon_y = 0;
  for (float y = bottom - 1; y > bottom - 30 && look.mark == 0; --y) {
    const std::uint32_t px = rgb(left + 12, y);
    for (const std::uint32_t mark : {0xE5958Du, 0x8FD0A8u, 0xDFE7EEu}) {
      if (near(px, mark)) {
        look.mark = mark;
        icon_y = y;
      }
    }
  }
  // The tag's own colour, in its left padding at the icon's height; the
  // tag ends with the last pixel of it in that row.
  const std::uint32_t ground = rgb(left + 2, icon_y);
  for (float x = left; x < window->bounds.right(); ++x) {
    if (near(rgb(x, icon_y), ground)) look.width = x - left + 1;
  }
  return look;
}

TEST(StageWindows, TheTagNamesTheTileElseMeOrTheOtherSideWithItsMicrophone) {
  enum class Label { Own, Other, Tile };
  struct Case {
    const char* name;
    std::string user;  // the window's live source; the own key is "u-1"
    std::optional<bool> tile_audio;  // a chrome tile for the source, allowing sound or not
    nlohmann::json state;
    bool local_voice, remote_voice;
    Label label;
    std::uint32_t mark;
  };
  constexpr std::uint32_t kOff = 0xE5958D, kLit = 0x8FD0A8, kOn = 0xDFE7EE;
  const Case cases[] = {
      {"own, no tile, mic on", "u-1", std::nullopt, {{"mic", true}}, false, false, Label::Own, kOn},
      {"own, no tile, speaking", "u-1", std::nullopt, {{"mic", true}}, true, false, Label::Own, kLit},
      {"own, only the other side speaks", "u-1", std::nullopt, {{"mic", true}}, false, true, Label::Own, kOn},
      {"own, no tile, mic off", "u-1", std::nullopt, {{"mic", false}}, true, false, Label::Own, kOff},
      {"own, mic unknown", "u-1", std::nullopt, nlohmann::json::object(), false, false, Label::Own, kOff},
      {"other, no tile, sound on", "u-2", std::nullopt, {{"remoteAudio", true}}, false, false, Label::Other, kOn},
      {"other, no tile, speaking", "u-2", std::nullopt, {{"remoteAudio", true}}, false, true, Label::Other, kLit},
      {"other, only the own side speaks", "u-2", std::nullopt, {{"remoteAudio", true}}, true, false, Label::Other, kOn},
      {"other, no tile, sound off", "u-2", std::nullopt, {{"remoteAudio", false}}, false, true, Label::Other, kOff},
      {"other, sound unknown", "u-2", std::nullopt, nlohmann::json::object(), false, false, Label::Other, kOn},
      {"tile withholds sound", "u-2", false, {{"remoteAudio", true}}, false, true, Label::Tile, kOff},
      {"tile allows sound", "u-2", true, {{"remoteAudio", true}}, false, true, Label::Tile, kLit},
      {"tile allows, sound off", "u-2", true, {{"remoteAudio", false}}, false, false, Label::Tile, kOff},
      {"own tile withholds the mic", "u-1", false, {{"mic", true}}, true, false, Label::Tile, kOff},
  };
  std::map<Label, std::vector<float>> widths;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClassroomHarness h({1280, 800}, desktop_testing::square_icons({"mic", "mic-off"}));
    auto chrome = teacher_chrome();
    if (c.tile_audio) {
      auto tile = student_tile("s-1", c.user);
      tile.label = "王同学的家长";
      tile.can_audio = *c.tile_audio;
      chrome.tiles = {tile};
    }
    h.apply(chrome);
    h.on_media([&](MediaSession& m, MediaSession::Context&) {
      m.state = {{"phase", 2}, {"remotePresent", true}, {"remoteUser", "u-2"}};
      m.state.update(c.state);
      m.user = "u-1";
      m.owner = "";
      m.local_voice = c.local_voice;
      m.remote_voice = c.remote_voice;
    });
    h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
      // Clear of the camera column, which lies over the board's windows.
      b.model.doc.windows.push_back({id_of(7), {"room", c.user}, {{300, 100}, {400, 300}}});
    });
    h.with([](ClassroomView&, ClassroomView::Context& cx) { cx.notify(); });
    h.draw();
    const TagLook look = tag_look(h, 0);
    EXPECT_EQ(look.mark, c.mark) << fmt::format("{:06X}", look.mark);
    EXPECT_GT(look.width, 20);
    widths[c.label].push_back(look.width);
  }
  // One width per label, and "我" < "对方" < the tile's six characters.
  for (auto& [label, seen] : widths) {
    for (const float w : seen) EXPECT_NEAR(w, seen.front(), 1) << static_cast<int>(label);
  }
  EXPECT_GT(widths[Label::Other].front(), widths[Label::Own].front() + 6);
  EXPECT_GT(widths[Label::Tile].front(), widths[Label::Other].front() + 30);
}

TEST(StageWindows, PlacingAndDropsWithoutACloudSceneOnlyClearTheHover) {
  StageHarness h;
  h.hover_window();
  ASSERT_TRUE(h.shown().hover.window);
  h.in_window([](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) {
    v.drop_live(classroom::LiveDrag{{"room", "u-2"}}, window, cx);
    v.drop_material(workspace::cloud_scene::MaterialDrag{}, window, cx);
  });
  EXPECT_FALSE(h.shown().hover.window);
  EXPECT_FALSE(h.shown().hover.bar);
  EXPECT_EQ(h.board().model.doc.windows.size(), 1u);
  EXPECT_TRUE(h.board().model.doc.objects.empty());
}

TEST(StageWindows, AnOfflineSourceIsReportedByTheCloudScene) {
  StageHarness h;
  auto board = h.shown().board;
  auto scene = h.app->new_entity<workspace::cloud_scene::CloudScene>(
      [&](workspace::cloud_scene::CloudScene::Context& cx) { return workspace::cloud_scene::CloudScene::create(board, "course", cx); });
  h.with([&](ClassroomView& v, ClassroomView::Context& cx) { v.attach_cloud(scene, cx); });
  h.draw();
  ASSERT_TRUE(h.driver().hover(toolkit::ElementId("camera", 0)));
  h.draw();
  ASSERT_TRUE(h.driver().click("action-place"));
  h.app->run_until_idle();
  EXPECT_EQ(scene.read(*h.app).notice, "此画面已离线，请等待通话恢复");
  EXPECT_EQ(h.board().model.doc.windows.size(), 1u);
}

}  // namespace
}  // namespace classroom_stage_tests
