/*
 * Checks the volume control first as plain functions, through tables of positions and sounds, then
 * as drawn elements in a headless window. VolumeFixture opens that window on a MaterialControls
 * view and sends it pointer events through a driver. Each reported sound is logged and written
 * back into the view, so a later step meets the state an earlier one left. The board behind the
 * controls counts the left presses that get through to it.
 */
#include "workspace/volume.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "headless_support.h"

namespace {

using desktop_testing::HeadlessApp;
using scene::web::Sound;
using toolkit::px;
using toolkit::rgb;
namespace volume = workspace::volume;

// The cases fit a 54 px track, inset 5 px at both ends of the 64 px width: x + 31.75 gives 26.75 /
// 54 = 49.5 %, rounded to 50, while x + 31.6 gives 49.3 %, rounded to 49. Positions beyond either
// end clamp to 0 or 100.
TEST(Volume, PercentUnderThePointer) {
  const float x = 100;
  const std::vector<std::pair<float, int>> cases = {
      {x + 32, 50}, {x + 5, 0}, {x + 4, 0}, {x - 40, 0}, {x + 59, 100}, {x + 63, 100}, {x + 300, 100}, {x + 5.3f, 1}, {x + 31.75f, 50}, {x + 31.6f, 49},
  };
  for (const auto& [at, percent] : cases) EXPECT_EQ(int(volume::percent_at(at, x, 64)), percent) << "at x + " << at - x;
}

TEST(Volume, IconTooltipAndToggleByState) {
  struct Case {
    Sound sound;
    const char* icon;
    bool audible;
    // Toggling mutes an audible sound and unmutes a muted one at its kept percent. From 0 percent,
    // muted or not, it goes to an unmuted 100, and a percent over 100 comes back as 100.
    Sound toggled;
  };
  const std::vector<Case> cases = {
      {{70, false}, "volume", true, {70, true}},       {{30, false}, "volume-low", true, {30, true}},
      {{40, true}, "volume-mute", false, {40, false}},  {{0, false}, "volume-mute", false, {100, false}},
      {{0, true}, "volume-mute", false, {100, false}},  {{50, false}, "volume", true, {50, true}},
      {{49, false}, "volume-low", true, {49, true}},    {{150, false}, "volume", true, {100, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.sound.percent) << (c.sound.muted ? " muted" : ""));
    // A muted sound must come out as level 0 whatever its percent, so {40, true} gets the mute
    // icon just as {0, false} does.
    const float level = volume::level(volume::shown(c.sound));
    EXPECT_EQ(workspace::ui::icon_file(volume::icon_name(level)), std::string(c.icon) + ".svg");
    EXPECT_EQ(level > 0, c.audible);
    EXPECT_EQ(volume::toggled(c.sound), c.toggled);
  }
}

// A row of material controls: one volume control per sound, at the left of
// a board that counts the presses reaching it.
struct MaterialControls {
  std::vector<Sound> sounds;
  float row_width = 400;
  std::vector<std::pair<std::size_t, Sound>> reports;
  int board_presses = 0;

  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<MaterialControls>& cx) {
    auto row = toolkit::div().flex_row().items_center().width(px(row_width)).flex_shrink_0();
    for (std::size_t i = 0; i < sounds.size(); ++i) {
      // The index is captured by value because the handler outlives this loop. Writing the sound
      // back lets the next drawing start from it.
      auto parts = volume::volume("video-volume", i, sounds[i], "静音素材", "开启素材声音", cx,
                                  [i](MaterialControls& view, Sound next, toolkit::Window&, toolkit::Context<MaterialControls>&) {
                                    view.reports.emplace_back(i, next);
                                    view.sounds[i] = next;
                                  });
      row.child(std::move(parts.toggle)).child(std::move(parts.slider));
    }
    return toolkit::div()
        .size_full()
        .background(rgb(0x20252A))
        .on_mouse_down(toolkit::MouseButton::Left,
                       cx.listener<toolkit::MouseDownEvent>([](MaterialControls& view, const toolkit::MouseDownEvent&, toolkit::Window&,
                                                               toolkit::Context<MaterialControls>&) { ++view.board_presses; }))
        .child(std::move(row));
  }
};

struct VolumeFixture {
  HeadlessApp app{desktop_testing::square_icons({"volume", "volume-low", "volume-mute"})};
  toolkit::WindowHandle<MaterialControls> window;
  // Declared after app and window, from which it is built, so it is destroyed before them.
  std::unique_ptr<toolkit::Driver> driver;

  explicit VolumeFixture(std::vector<Sound> sounds, float row_width = 400) {
    toolkit::WindowOptions options;
    options.size = {600, 200};
    // The lambda borrows the constructor's parameters and moves sounds out, so it must run once,
    // before the constructor returns.
    window = *app->open_window<MaterialControls>(options, [&](toolkit::Window&, toolkit::App& cx) {
      return cx.make_entity<MaterialControls>(MaterialControls{std::move(sounds), row_width, {}, 0});
    });
    app->run_until_idle();
    driver = std::make_unique<toolkit::Driver>(*app, window);
  }
  const MaterialControls& view() { return window.root(*app)->read(*app); }
  toolkit::Bounds slider(std::size_t index) {
    auto found = driver->find(toolkit::ElementId("video-volume", index));
    // An ASSERT needs a void function, so a missing slider records a failure here and the caller
    // goes on with empty bounds.
    EXPECT_TRUE(found.has_value());
    return found ? found->bounds : toolkit::Bounds{};
  }
  // A failed ASSERT leaves only this helper, not the calling test. Running until idle lets the
  // view settle before the test reads it.
  void press(toolkit::Point at, toolkit::MouseButton button = toolkit::MouseButton::Left) {
    ASSERT_TRUE(driver->mouse_down(at, button).has_value());
    app->run_until_idle();
  }
  void release(toolkit::Point at, toolkit::MouseButton button = toolkit::MouseButton::Left) {
    ASSERT_TRUE(driver->mouse_up(at, button).has_value());
    app->run_until_idle();
  }
  void move(toolkit::Point at) {
    ASSERT_TRUE(driver->move_pointer(at).has_value());
    app->run_until_idle();
  }
};

TEST(Volume, APressReportsThePercentUnmutedAndStopsThere) {
  VolumeFixture t({{70, false}});
  const auto s = t.slider(0);
  EXPECT_EQ(s.size.width, 64);
  // This is 27 of the track's 54 px, so 50 percent.
  t.press({s.left() + 32, s.center().y});
  t.release({s.left() + 32, s.center().y});
  ASSERT_EQ(t.view().reports.size(), 1u);
  EXPECT_EQ(t.view().reports[0].second, (Sound{50, false}));
  EXPECT_EQ(t.view().board_presses, 0) << "the press does not reach the board";

  // Pressing again at the stored percent reports nothing, and still stops.
  t.press({s.left() + 32, s.center().y});
  t.release({s.left() + 32, s.center().y});
  EXPECT_EQ(t.view().reports.size(), 1u);
  EXPECT_EQ(t.view().board_presses, 0);
}

// The percent is already 50, yet a report is due because the muted flag changes.
TEST(Volume, APressOnAMutedMaterialUnmutesAtTheSamePercent) {
  VolumeFixture t({{50, true}});
  const auto s = t.slider(0);
  t.press({s.left() + 32, s.center().y});
  t.release({s.left() + 32, s.center().y});
  ASSERT_EQ(t.view().reports.size(), 1u);
  EXPECT_EQ(t.view().reports[0].second, (Sound{50, false}));
}

TEST(Volume, DragPastTheEndsAndReleaseOutside) {
  VolumeFixture t({{20, false}});
  const auto s = t.slider(0);
  const float y = s.center().y;
  // 15 of 54 px is 27.8 %, reported as 28.
  t.press({s.left() + 20, y});
  t.move({s.left() + 500, y + 80});  // far outside, left button held
  t.move({s.left() - 50, y});
  // The release lies past the right end yet adds no 100 after the 0: only the press and the two
  // held moves report.
  t.release({s.left() + 300, y + 100});
  t.move({s.left() + 32, y});  // no button: nothing
  std::vector<Sound> reported;
  for (const auto& r : t.view().reports) reported.push_back(r.second);
  EXPECT_EQ(reported, (std::vector<Sound>{{28, false}, {100, false}, {0, false}}));
}

TEST(Volume, RightButtonAndForeignDragsAreIgnored) {
  VolumeFixture t({{70, false}});
  const auto s = t.slider(0);
  const float y = s.center().y;
  // This position means 9 percent, so an accepted press would show up in reports.
  t.press({s.left() + 10, y}, toolkit::MouseButton::Right);
  t.release({s.left() + 10, y}, toolkit::MouseButton::Right);
  // A drag that starts on the board and crosses the slider.
  t.press({s.left() + 200, y + 60});
  t.move({s.left() + 10, y});
  t.release({s.left() + 10, y});
  EXPECT_TRUE(t.view().reports.empty());
  EXPECT_EQ(t.view().board_presses, 1);
}

TEST(Volume, TwoIndicesKeepSeparatePressedFlags) {
  VolumeFixture t({{70, false}, {70, false}});
  const auto first = t.slider(0);
  const auto second = t.slider(1);
  ASSERT_NE(first.left(), second.left());
  t.press({first.left() + 5, first.center().y});
  t.move({first.left() + 59, first.center().y});
  t.release({first.left() + 59, first.center().y});
  // This loop also passes on an empty list; the check of sounds[0] below proves that the drag was
  // reported.
  for (const auto& [index, sound] : t.view().reports) EXPECT_EQ(index, 0u);
  EXPECT_EQ(t.view().sounds[1], (Sound{70, false}));
  EXPECT_EQ(t.view().sounds[0], (Sound{100, false}));
}

TEST(Volume, ANarrowSliderTakesNoInputButItsToggleWorks) {
  VolumeFixture t({{70, false}}, 50);  // 26 px of toggle leaves 24 px of slider
  EXPECT_FALSE(t.driver->exists(toolkit::ElementId("video-volume", 0)));
  const auto toggle = t.driver->find(volume::toggle_id("video-volume", 0));
  ASSERT_TRUE(toggle.has_value());
  EXPECT_EQ(toggle->bounds.size.width, 26);
  // The point lies in the 24 px left beside the toggle, where the press falls through to the
  // board.
  t.press({toggle->bounds.right() + 10, toggle->bounds.center().y});
  t.release({toggle->bounds.right() + 10, toggle->bounds.center().y});
  EXPECT_TRUE(t.view().reports.empty());
  EXPECT_EQ(t.view().board_presses, 1);
  ASSERT_TRUE(t.driver->click(volume::toggle_id("video-volume", 0)).has_value());
  t.app->run_until_idle();
  ASSERT_EQ(t.view().reports.size(), 1u);
  EXPECT_EQ(t.view().reports[0].second, (Sound{70, true}));
}

TEST(Volume, AnOutOfRangePercentIsDrawnAndReportedAsAHundred) {
  VolumeFixture t({{180, true}});
  ASSERT_TRUE(t.driver->click(volume::toggle_id("video-volume", 0)).has_value());
  t.app->run_until_idle();
  ASSERT_EQ(t.view().reports.size(), 1u);
  EXPECT_EQ(t.view().reports[0].second, (Sound{100, false}));
  // Drawn full: the fill reaches the knob at the right end of the track.
  const auto s = t.slider(0);
  // This point is 35 of 54 px along, about 65 %, so the fill covers it only at a higher level; by
  // now the view holds the reported 100.
  EXPECT_EQ(desktop_testing::frame_rgb(*t.app, t.window, {s.left() + 40, s.center().y}), 0x9FC1E0u);
}

}  // namespace
