// The classroom screen's frame and top bar: whose call counts as the
// class's, the three rows in their order, escape without a menu, the star
// overlay's time; which controls the chrome shows, the recording size menu
// and its texts, and the values the controls carry from their drawing.
#include <nlohmann/json.hpp>

#include "classroom_support.h"
#include "workspace/classroom/top_bar.h"

namespace classroom_frame_tests {
namespace {

using namespace std::chrono_literals;
using namespace classroom_testing;
namespace classroom = workspace::classroom;

// The media session in `phase`, owned by `owner`, with the own camera
// "u-1" and the remote "u-2".
void call_in(ClassroomHarness& h, std::uint64_t phase, std::optional<std::string> owner) {
  // Writes the session's fields straight in, so the fake transport takes no part and a test can
  // pair any phase with any owner.
  h.on_media([&](MediaSession& m, MediaSession::Context&) {
    m.state = {{"phase", phase}, {"remotePresent", true}, {"remoteUser", "u-2"}, {"mic", true}, {"camera", true}};
    m.user = "u-1";
    m.owner = owner;
  });
  // The closure above gives no notice of its change, so the view is marked for redraw here;
  // callers still have to draw before they look for controls.
  h.with([](ClassroomView&, ClassroomView::Context& cx) { cx.notify(); });
}

TEST(ClassroomFrame, TheCallIsTheClasssOnlyWhenTheSessionServesItsRoom) {
  struct Case {
    const char* name;
    // An absent tag and an absent owner are not the same thing: the cases below show that no tag
    // matches an owner that is the empty string, while an absent owner matches nothing, not even
    // an absent tag.
    std::optional<std::string> tag;
    std::optional<std::string> owner;
    bool ours;
  };
  const Case cases[] = {
      {"the class's room", "classroom-a", "classroom-a", true},
      {"another class's room", "classroom-a", "classroom-b", false},
      {"a session serving no room", "classroom-a", std::nullopt, false},
      {"no tag, no room", std::nullopt, std::nullopt, false},
      {"no tag, the empty room", std::nullopt, "", true},
      {"no tag, a named room", std::nullopt, "classroom-a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness for each case keeps the tag, owner and drawn column of one case out of the
    // next.
    ClassroomHarness h;
    h.apply(teacher_chrome());
    // The tag is set without a notice; the call_in that follows gives one, so this order lets a
    // single draw see both tag and owner.
    h.with([&](ClassroomView& v, ClassroomView::Context&) { v.room_tag = c.tag; });
    call_in(h, 2, c.owner);
    h.draw();
    EXPECT_EQ(h.shown().media_ours(*h.app), c.ours);
    const auto call = h.shown().call_frame(*h.app);
    // The session is filled the same way in every case, own camera and remote present, so a count
    // of 0 can come only from the room not matching.
    EXPECT_EQ(call.live.size(), c.ours ? 2u : 0u) << "nothing of another call counts";
    EXPECT_EQ(h.driver().exists(toolkit::ElementId("camera", 0)), c.ours);
    EXPECT_EQ(h.driver().exists("camera-empty"), !c.ours) << "a shared class keeps its column, empty";
  }
}

TEST(ClassroomFrame, TheRowsAreTheTopBarTheBoardAreaAndTheBottomBarWithTheOverlayOverAll) {
  ClassroomHarness h({1000, 700});
  auto chrome = student_chrome();
  chrome.stars = 1;
  h.apply(chrome);
  // The first chrome sets the count the next is compared with; going from 1 to 2 starts the flash,
  // without which there would be no overlay to find.
  chrome.stars = 2;
  h.apply(chrome);
  h.draw();
  auto d = h.driver();
  auto top = d.find("classroom-top-bar");
  auto area = d.find("object-drop-target");
  auto bottom = d.find("classroom-bottom-bar");
  auto overlay = d.find("star-overlay");
  ASSERT_TRUE(top && area && bottom && overlay);
  EXPECT_EQ(top->bounds.origin.y, 0);
  EXPECT_EQ(top->bounds.size.height, 40);
  EXPECT_EQ(area->bounds.origin.y, 40);
  EXPECT_EQ(bottom->bounds.size.height, 48);
  EXPECT_EQ(bottom->bounds.origin.y, 700 - 48);
  // The three heights must add up to the window: 40 + 612 + 48 = 700.
  EXPECT_EQ(area->bounds.size.height, 700 - 40 - 48) << "the board area takes the rest";
  EXPECT_EQ(overlay->bounds.size.width, 1000);
  EXPECT_EQ(overlay->bounds.size.height, 700);
  // Drawn: the bar's colour, its bottom line, and the bottom bar's top line.
  auto picture = d.screenshot();
  ASSERT_TRUE(picture);
  // The overlay covers the whole window, so it is taken away before any pixel is compared; the
  // colours below are those of the bars alone.
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.star_flash.reset(); });
  h.draw();
  picture = d.screenshot();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixel(500, 20).to_rgba32(), toolkit::rgb(0x24282D).to_rgba32());
  // Rows count from 0, so 39 is the last row of the 40 high top bar, and 700 - 48 = 652 is the
  // first row of the bottom bar.
  EXPECT_EQ(picture->pixel(500, 39).to_rgba32(), toolkit::rgb(0x393C3C).to_rgba32());
  EXPECT_EQ(picture->pixel(500, 700 - 48).to_rgba32(), toolkit::rgb(0x393C3C).to_rgba32());
  EXPECT_EQ(picture->pixel(500, 700 - 20).to_rgba32(), toolkit::rgb(0x24282D).to_rgba32());
}

TEST(ClassroomFrame, EscapeWithoutAMenuRedrawsNothing) {
  ClassroomHarness h;
  h.draw();
  // Opening and drawing the window may already have notified the observer; from here the count
  // holds only what escape causes.
  h.redraws = 0;
  ASSERT_TRUE(h.driver().send_keystrokes("escape"));
  h.app->run_until_idle();
  EXPECT_EQ(h.redraws, 0);
  // Set without a notice on purpose: the one redraw counted below must come from escape closing
  // the menu, not from opening it.
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.menu = classroom::kRecordingSizeMenu; });
  ASSERT_TRUE(h.driver().send_keystrokes("escape"));
  h.app->run_until_idle();
  EXPECT_FALSE(h.shown().menu);
  EXPECT_EQ(h.redraws, 1);
}

TEST(ClassroomFrame, TheStarOverlayShowsForTwoPointSixSecondsAndASecondStarRestartsIt) {
  ClassroomHarness h;
  auto chrome = student_chrome();
  auto stars = [&](std::uint64_t count) {
    chrome.stars = count;
    h.apply(chrome);
  };
  auto shown = [&] {
    h.draw();
    return h.driver().exists("star-overlay");
  };
  stars(4);
  EXPECT_FALSE(shown()) << "the first chrome only counts";
  stars(5);
  EXPECT_TRUE(shown());
  // One millisecond short of the limit, then exactly on it: 2599 + 1 = 2600 ms, at which the
  // overlay must already be gone.
  h.app->advance_clock(2599ms);
  EXPECT_TRUE(shown());
  h.app->advance_clock(1ms);
  EXPECT_FALSE(shown());
  stars(6);
  h.app->advance_clock(1s);
  stars(7);
  // Now 1000 + 2599 = 3599 ms after the sixth star, well past that star's own 2600 ms, yet the
  // overlay must stay: the end of the first flash may not cut the second short.
  h.app->advance_clock(2599ms);
  EXPECT_TRUE(shown()) << "the second star restarted it";
  h.app->advance_clock(1ms);
  EXPECT_FALSE(shown());
  // The drawing alone decides: a flash whose clearing task never runs is
  // not drawn 2.6 s on.
  h.with([](ClassroomView& v, ClassroomView::Context& cx) {
    // Writing the time directly starts a flash without going through set_session, so no task is
    // waiting to clear it.
    v.star_flash = cx.app().clock().now();
    cx.notify();
  });
  EXPECT_TRUE(shown());
  h.app->advance_clock(2600ms);
  // Nothing else would ask for a new drawing here, and the overlay's absence has to come from a
  // drawing made after the time ran out.
  h.with([](ClassroomView&, ClassroomView::Context& cx) { cx.notify(); });
  // The flag is still set while the overlay is gone, which proves that the drawing compares the
  // time itself and does not rely on the flag being cleared.
  EXPECT_TRUE(h.shown().star_flash);
  EXPECT_FALSE(shown());
}

// --- Top bar -------------------------------------------------------------------

TEST(TopBar, TheChromeDecidesWhichControlsShow) {
  struct Case {
    const char* name;
    // Without a value no chrome is applied at all, which is the view as it stands before any
    // session has reported.
    std::optional<SessionChrome> chrome;
    std::vector<const char*> shown;
    std::vector<const char*> absent;
  };
  auto solo = teacher_chrome();
  solo.shared = false;
  solo.can_end = false;
  auto recording_off = teacher_chrome();
  // Whether recording_on has a value matters as well as what it holds: the plain teacher case
  // shows no record control, false shows it without the size control, and true with sizes shows
  // both.
  recording_off.recording_on = false;
  auto recording = teacher_chrome();
  recording.recording_on = true;
  // First the lines in use, then the rows, each with its lines, its label and whether the window
  // can hold that size.
  recording.recording_sizes = classroom::RecordingSizes{1080, {{720, "720p", true}, {1080, "1080p", true}}};
  auto raised = student_chrome();
  raised.hand_raised = true;
  auto handless = student_chrome();
  handless.hand_raised.reset();
  auto joining = student_chrome();
  // A call_state of 1 gives a notice that cannot be pressed, 2 gives the control that raises
  // RetryCall; the two never show together in these cases.
  joining.call_state = 1;
  auto retry = student_chrome();
  retry.call_state = 2;
  const std::vector<const char*> all = {"hand", "members", "messages", "end-session", "record", "recording-size",
                                        "classroom-call", "classroom-call-notice", "toggle-video-strip"};
  // The lists are partial: a control named in neither list of a case is not checked there.
  const Case cases[] = {
      {"no chrome", std::nullopt, {"back", "classroom-title", "classroom-status"}, all},
      {"teacher", teacher_chrome(), {"members", "messages", "end-session"}, {"hand", "record", "recording-size", "classroom-call"}},
      {"teacher, not recording", recording_off, {"record"}, {"recording-size"}},
      {"teacher, recording", recording, {"record", "recording-size"}, {"hand"}},
      {"student", student_chrome(), {"hand", "members", "messages"}, {"end-session", "record", "recording-size"}},
      {"student, hand raised", raised, {"hand"}, {}},
      {"student outside the lesson", handless, {"members"}, {"hand"}},
      {"solo", solo, {"back"}, {"members", "messages", "end-session"}},
      {"call joining", joining, {"classroom-call-notice"}, {"classroom-call"}},
      {"call to retry", retry, {"classroom-call"}, {"classroom-call-notice"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClassroomHarness h;
    if (c.chrome) h.apply(*c.chrome);
    h.draw();
    for (const char* id : c.shown) EXPECT_TRUE(h.driver().exists(std::string(id))) << id;
    for (const char* id : c.absent) EXPECT_FALSE(h.driver().exists(std::string(id))) << id;
  }
}

TEST(TopBar, TheCallNoticeGivesWayToTheCallOnceItIsThisClasss) {
  ClassroomHarness h;
  auto chrome = student_chrome();
  chrome.call_state = 2;
  h.apply(chrome);
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.room_tag = "classroom-a"; });
  call_in(h, 1, "classroom-b");
  h.draw();
  EXPECT_TRUE(h.driver().exists("classroom-call")) << "another class's call is no call here";
  call_in(h, 1, "classroom-a");
  h.draw();
  EXPECT_FALSE(h.driver().exists("classroom-call"));
  // Owning the room is not enough: with phase 0 the session has no call to show, so the control to
  // retry returns although the owner still matches.
  call_in(h, 0, "classroom-a");
  h.draw();
  EXPECT_TRUE(h.driver().exists("classroom-call"));
  ASSERT_TRUE(h.driver().click("classroom-call"));
  h.app->run_until_idle();
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<classroom::event::RetryCall>(h.events[0]));
}

TEST(TopBar, EachControlRaisesItsEvent) {
  struct Case {
    const char* id;
    // The position of the alternative in the variant, so reordering ClassroomEvent's alternatives
    // fails this test even when the controls still work.
    std::size_t index;  // in ClassroomEvent
  };
  const Case cases[] = {{"back", 0}, {"members", 2}, {"messages", 3}, {"end-session", 4}};
  for (const auto& c : cases) {
    ClassroomHarness h;
    h.apply(teacher_chrome());
    h.draw();
    ASSERT_TRUE(h.driver().click(std::string(c.id))) << c.id;
    h.app->run_until_idle();
    ASSERT_EQ(h.events.size(), 1u) << c.id;
    EXPECT_EQ(h.events[0].index(), c.index) << c.id;
  }
}

// Both presses come before the room answers: each asks for what was drawn.
TEST(TopBar, TwoPressesBeforeTheRoomAnswersRaiseTheSameFlag) {
  for (bool recording : {false, true}) {
    ClassroomHarness h;
    auto chrome = teacher_chrome();
    chrome.recording_on = recording;
    h.apply(chrome);
    h.draw();
    ASSERT_TRUE(h.driver().click("record"));
    ASSERT_TRUE(h.driver().click("record"));
    h.app->run_until_idle();
    ASSERT_EQ(h.events.size(), 2u);
    for (const auto& event : h.events) {
      ASSERT_TRUE(std::holds_alternative<classroom::event::Recording>(event));
      // With recording off both events must say on = true; a control that flipped a state of its
      // own at each press would say true and then false, and the second press would undo the
      // first.
      EXPECT_EQ(std::get<classroom::event::Recording>(event).on, !recording);
    }
  }
}

TEST(TopBar, RecordingSizeTextsMarkTheSizeInUseAndTheSizesTheWindowCannotHold) {
  const classroom::RecordingSizes sizes{1080, {{720, "720p", true}, {1080, "1080p", true}, {1440, "2K", false}}};
  // The label is looked up by lines: 1080 finds the row named 1080p. A number that no row has
  // leaves just the arrow, as the last two checks show.
  EXPECT_EQ(classroom::recording_size_label(sizes), "1080p ⌄");
  EXPECT_EQ(classroom::recording_row_text(sizes.rows[0], false), "   720p");
  EXPECT_EQ(classroom::recording_row_text(sizes.rows[1], true), "✓ 1080p");
  EXPECT_EQ(classroom::recording_row_text(sizes.rows[2], false), "   2K（窗口不够大）");
  EXPECT_EQ(classroom::recording_size_label({2160, sizes.rows}), " ⌄") << "no size has the lines in use";
  EXPECT_EQ(classroom::recording_size_label({}), " ⌄");
}

TEST(TopBar, TheSizeMenuTogglesAndTakesOnlySizesTheWindowHolds) {
  ClassroomHarness h;
  auto chrome = teacher_chrome();
  chrome.recording_on = true;
  chrome.recording_sizes = classroom::RecordingSizes{720, {{720, "720p", true}, {1440, "2K", false}, {7, "?", true}}};
  h.apply(chrome);
  // Another menu is open at the start, so the first press on the size control meets a menu that is
  // not its own.
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.menu = classroom::kImportMenu; });
  h.draw();
  // A press outside the open menu only closes it; the next one opens.
  ASSERT_TRUE(h.driver().click("recording-size"));
  h.app->run_until_idle();
  EXPECT_FALSE(h.shown().menu);
  ASSERT_TRUE(h.driver().click("recording-size"));
  h.app->run_until_idle();
  EXPECT_EQ(h.shown().menu, classroom::kRecordingSizeMenu);
  h.draw();
  auto area = h.driver().find("object-drop-target");
  auto panel = h.driver().find("recording-size-menu");
  ASSERT_TRUE(area && panel);
  // The panel is placed from the corner of the board area, not of the window, so the top bar's
  // height is no part of these offsets.
  EXPECT_EQ(panel->bounds.origin.x - area->bounds.origin.x, 16);
  EXPECT_EQ(panel->bounds.origin.y - area->bounds.origin.y, 64);
  EXPECT_EQ(panel->bounds.size.width, 240);
  // Unavailable: nothing but a redraw.
  h.redraws = 0;
  // A row's id carries its lines, not its place in the list: 1440 is the second row here.
  ASSERT_TRUE(h.driver().click(toolkit::ElementId("recording-size", 1440)));
  h.app->run_until_idle();
  EXPECT_TRUE(h.events.empty());
  EXPECT_EQ(h.shown().menu, classroom::kRecordingSizeMenu);
  EXPECT_EQ(h.redraws, 1);
  // The size in use again: still raised, and the menu closes.
  ASSERT_TRUE(h.driver().click(toolkit::ElementId("recording-size", 720)));
  h.app->run_until_idle();
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(std::get<classroom::event::RecordLines>(h.events[0]).lines, 720u);
  EXPECT_FALSE(h.shown().menu);
  // A press of the control toggles the menu shut again.
  ASSERT_TRUE(h.driver().click("recording-size"));
  ASSERT_TRUE(h.driver().click("recording-size"));
  h.app->run_until_idle();
  EXPECT_FALSE(h.shown().menu);
  // Without sizes the menu draws nothing, and an empty list draws its frame only.
  chrome.recording_sizes = classroom::RecordingSizes{};
  // Sizes that are present but empty differ from sizes that are absent: the first still draws the
  // menu's frame, the second removes both the menu and its control.
  h.apply(chrome);
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.menu = classroom::kRecordingSizeMenu; });
  h.draw();
  EXPECT_TRUE(h.driver().exists("recording-size-menu"));
  chrome.recording_sizes.reset();
  h.apply(chrome);
  h.draw();
  EXPECT_FALSE(h.driver().exists("recording-size-menu"));
  EXPECT_FALSE(h.driver().exists("recording-size"));
}

// The size menu by the keyboard alone: it opens on the size in use, Down
// and Up walk its rows round the ends, Enter chooses, Escape closes; either
// way the focus is back on the control that opened it.
TEST(TopBar, TheKeyboardWalksTheSizeMenuAndGivesTheFocusBackToItsControl) {
  ClassroomHarness h;
  auto chrome = teacher_chrome();
  chrome.recording_on = true;
  // The size the window cannot hold sits in the middle, so the walk shows that the arrows stop on
  // it too and do not skip it.
  chrome.recording_sizes = classroom::RecordingSizes{720, {{720, "720p", true}, {1440, "2K", false}, {1080, "1080p", true}}};
  h.apply(chrome);
  h.draw();
  toolkit::Window* raw = h.app->window(h.window.id());
  ASSERT_NE(raw, nullptr);
  auto focused = [&] {
    return focused_name(*raw, {{toolkit::ElementId("recording-size"), "control"},
                               {toolkit::ElementId("recording-size", 720), "720"},
                               {toolkit::ElementId("recording-size", 1440), "1440"},
                               {toolkit::ElementId("recording-size", 1080), "1080"}});
  };
  struct Step {
    const char* keys;
    bool open;
    const char* focused;
  };
  // An ASSERT in a lambda leaves only the lambda: a failed key ends this walk, but the test goes
  // on after it.
  auto walk = [&](std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
      ASSERT_TRUE(h.driver().send_keystrokes(step.keys)) << step.keys;
      // Drawn after each key, so that the rows of a menu just opened are there for the focus to be
      // looked up on.
      h.draw();
      EXPECT_EQ(h.shown().menu == classroom::kRecordingSizeMenu, step.open) << "after " << step.keys;
      EXPECT_EQ(focused(), step.focused) << "after " << step.keys;
    }
  };
  ASSERT_TRUE(h.driver().click("recording-size"));
  h.draw();
  EXPECT_EQ(focused(), "720") << "the menu opens on the size in use";
  // Down from 720 passes 1440 and 1080 and wraps to 720; Up from the first row wraps to the last,
  // 1080.
  walk({{"down", true, "1440"}, {"down", true, "1080"}, {"down", true, "720"}, {"up", true, "1080"}, {"escape", false, "control"}});
  EXPECT_TRUE(h.events.empty()) << "walking and Escape choose nothing";
  // Enter on the control opens the menu on 720 again, not on the row left by Escape; Up wraps to
  // 1080 and the second Enter chooses it.
  walk({{"enter", true, "720"}, {"up", true, "1080"}, {"enter", false, "control"}});
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(std::get<classroom::event::RecordLines>(h.events[0]).lines, 1080u);
}

TEST(TopBar, TheStripToggleShowsOnlyWithAPlacedSourceAndFlipsTheColumn) {
  ClassroomHarness h;
  h.apply(teacher_chrome());
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.room_tag = "classroom-a"; });
  call_in(h, 2, "classroom-a");
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.strip_expanded = true; });
  h.draw();
  EXPECT_FALSE(h.driver().exists("toggle-video-strip")) << "nothing placed, whatever the flag";
  // Back to false, so that the press below has to turn it on.
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.strip_expanded = false; });
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
    // The source is named by the session's own room and the remote user; a different room or user
    // would not be the camera shown in the column, and it would stay there.
    b.model.doc.windows.push_back({cloud_scene_testing::id_of(1), {h.media.read(*h.app).room, "u-2"}, {0, 0, 400, 300}});
  });
  // The board's model was changed in place without a notice, so the view is told to draw again.
  h.with([](ClassroomView&, ClassroomView::Context& cx) { cx.notify(); });
  h.draw();
  ASSERT_TRUE(h.driver().exists("toggle-video-strip"));
  EXPECT_FALSE(h.driver().exists(toolkit::ElementId("camera", 1))) << "the placed source leaves the column";
  ASSERT_TRUE(h.driver().click("toggle-video-strip"));
  h.app->run_until_idle();
  EXPECT_TRUE(h.shown().strip_expanded);
  h.draw();
  // Expanding the strip brings the placed source back into the column while its window stays on
  // the board.
  EXPECT_TRUE(h.driver().exists(toolkit::ElementId("camera", 1)));
}

TEST(TopBar, AHugeTitleAndStatusAreCutAndTheControlsKeepTheirPlace) {
  ClassroomHarness h({1000, 600});
  auto chrome = teacher_chrome();
  chrome.phase_text = std::string(10000, 'x');
  h.apply(chrome);
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.title = std::string(10000, 'y'); });
  h.draw();
  auto end = h.driver().find("end-session");
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->visible);
  // Texts of 10000 characters are far wider than the 1000 wide window; if either took its full
  // width, the control at the end would be pushed past the right edge.
  EXPECT_LE(end->bounds.origin.x + end->bounds.size.width, 1000);
  // Being in bounds is not enough: the press must also reach the control.
  ASSERT_TRUE(h.driver().click("end-session"));
}

}  // namespace
}  // namespace classroom_frame_tests
