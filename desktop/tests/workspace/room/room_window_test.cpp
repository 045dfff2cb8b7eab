// The class window's chrome on real classes of the local test service,
// headless on virtual time: the bars and the banner above the classroom,
// the side panels over it, Escape, the members panel's controls and the
// chat panel, pressed through the driver and read from the next room state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "headless_support.h"
#include "kit/rfc3339.h"
#include "scene/board/board.h"
#include "widgets/buttons.h"
#include "workspace/bind_keys.h"
#include "workspace/room/room_pair_support.h"

namespace {

using nlohmann::ordered_json;
using room_testing::RoomViewTest;
using workspace::room::Panel;
using workspace::room::RoomView;
using namespace std::chrono_literals;

class RoomWindowTest : public RoomViewTest {
 protected:
  void redraw(const toolkit::Entity<RoomView>& room) {
    if (auto* shown = app_->window(read(room).record().window->id())) shown->refresh();
    app_->run_until_idle();
  }
  std::uint32_t pixel(const toolkit::Entity<RoomView>& room, float x, float y) {
    redraw(room);
    return desktop_testing::frame_rgb(*app_, *read(room).record().window, {x, y});
  }
  // A teacher and a present student of one class, paired.
  std::pair<toolkit::Entity<RoomView>, toolkit::Entity<RoomView>> pair() {
    auto teacher = view(open(true));
    auto student = view(open(false));
    RoomView::smoke_pair(teacher, student, *app_);
    EXPECT_TRUE(failures_.empty());
    EXPECT_TRUE(settle([&] { return !student_record(teacher).is_null() && !read(student).record().state.busy; }));
    return {teacher, student};
  }
};

TEST_F(RoomWindowTest, BarsStackAboveTheClassroomAndTheMembersPanelLiesOverIt) {
  auto room = view(open(true));
  toolkit::Driver driver(*app_, *read(room).record().window);
  const auto top = driver.find("members");
  ASSERT_TRUE(top) << top.error();
  EXPECT_NE(pixel(room, 2, 2), 0x3E3333u) << "no bar yet";

  with(room, [](RoomView& v, RoomView::Context& cx) {
    v.handle(workspace::classroom::event::EndClass{}, cx);
    inside(v).confirm_leave = true;
    inside(v).unsaved_leave = workspace::room::UnsavedLeave{true, "笔迹"};
  });
  EXPECT_EQ(pixel(room, 2, 2), 0x3E3333u) << "the end bar's ground";
  const auto end = driver.find("cancel-end");
  const auto board = driver.find("stay-board");
  const auto unsaved = driver.find("leave-unsaved");
  ASSERT_TRUE(end && board && unsaved);
  EXPECT_LT(end->bounds.origin.y, board->bounds.origin.y);
  EXPECT_LT(board->bounds.origin.y, unsaved->bounds.origin.y);
  EXPECT_TRUE(driver.exists("confirm-end") && driver.exists("keep-board") && driver.exists("clear-board") &&
              driver.exists("stay-unsaved"));
  const auto pushed = driver.find("members");
  ASSERT_TRUE(pushed);
  EXPECT_GT(pushed->bounds.origin.y, unsaved->bounds.origin.y + unsaved->bounds.size.height)
      << "the classroom starts below the bars";
  for (const std::string removed : {"end-dialog", "board-dialog", "unsaved-dialog", "device-check", "media-notice"}) {
    EXPECT_FALSE(driver.exists(toolkit::ElementId(removed))) << removed;
  }

  // The bars go, the classroom moves back up; the members panel lies over
  // it at the right edge, 272 px wide with its left line.
  ASSERT_TRUE(driver.click("cancel-end"));
  ASSERT_TRUE(driver.click("stay-board"));
  with(room, [](RoomView& v, RoomView::Context&) { v.close_unsaved_dialog(); });
  redraw(room);
  EXPECT_EQ(driver.find("members")->bounds.origin.y, top->bounds.origin.y);
  ASSERT_TRUE(driver.click("members"));
  redraw(room);
  EXPECT_EQ(read(room).record().panel, Panel::Members);
  const auto list = driver.find("room-participants");
  ASSERT_TRUE(list) << list.error();
  const float left = list->bounds.origin.x - 1;
  const float low = list->bounds.origin.y + list->bounds.size.height - 4;
  EXPECT_EQ(pixel(room, left, low), 0xDDE5EEu) << "the left line";
  EXPECT_EQ(pixel(room, left + 6, low), 0xF4F7FBu) << "the panel's ground";
  EXPECT_NEAR(list->bounds.size.width + 1, 272.0f, 0.01f);

  // The device check covers the panel; entering takes it away for good.
  with(room, [](RoomView& v, RoomView::Context&) { v.open_device_check(); });
  EXPECT_NE(pixel(room, left + 6, low), 0xF4F7FBu);
  ASSERT_TRUE(driver.click("enter-classroom"));
  redraw(room);
  EXPECT_FALSE(read(room).record().device_check);
  EXPECT_EQ(pixel(room, left + 6, low), 0xF4F7FBu);
  ASSERT_TRUE(driver.click("close-members"));
  EXPECT_EQ(read(room).record().panel, Panel::None);
}

TEST_F(RoomWindowTest, EscapeClosesTheDeviceCheckThenTheClassroomMenuThenThePanelThenGoesOn) {
  auto room = view(open(true), false);
  int heard = 0;
  auto host = desktop_testing::open_view(*app_, {1300, 900}, [&](auto&, auto&, auto& cx) {
    return toolkit::AnyElement(toolkit::div().size_full().child(toolkit::AnyElement(room)).on_key_down(
        cx.template listener<toolkit::KeyDownEvent>([&](auto&, const toolkit::KeyDownEvent& event, auto&, auto&) {
          if (event.keystroke.key == "escape") heard += 1;
        })));
  });
  app_->run_until_idle();
  toolkit::Driver driver(*app_, host);
  // Focus inside the classroom: the members button, which opens the panel.
  ASSERT_TRUE(driver.click("members"));
  app_->run_until_idle();
  ASSERT_EQ(read(room).record().panel, Panel::Members);
  read(room).record().classroom.update(*app_, [](workspace::classroom::ClassroomView& screen, auto& cx) {
    screen.menu = workspace::classroom::kImportMenu;
    cx.notify();
  });
  with(room, [](RoomView& v, RoomView::Context&) { v.open_device_check(); });
  app_->run_until_idle();

  // The device check lies over everything and holds the keyboard: it goes
  // first, and the focus is back on the members button.
  ASSERT_TRUE(driver.send_keystrokes("escape"));
  app_->run_until_idle();
  EXPECT_FALSE(read(room).record().device_check);
  EXPECT_TRUE(read(room).record().classroom.read(*app_).menu);
  EXPECT_EQ(read(room).record().panel, Panel::Members);

  ASSERT_TRUE(driver.send_keystrokes("escape"));
  app_->run_until_idle();
  EXPECT_FALSE(read(room).record().classroom.read(*app_).menu) << "then the classroom's menu";
  EXPECT_EQ(read(room).record().panel, Panel::Members);
  EXPECT_EQ(heard, 0);

  ASSERT_TRUE(driver.send_keystrokes("escape"));
  app_->run_until_idle();
  EXPECT_EQ(read(room).record().panel, Panel::None);
  EXPECT_EQ(heard, 0) << "a key that closed something stops";

  ASSERT_TRUE(driver.send_keystrokes("escape"));
  app_->run_until_idle();
  EXPECT_EQ(heard, 1) << "with nothing open the key goes on";
}

// The keyboard in the class window: the board's keys work again right
// after a button of its tools or bottom bar, and Tab walks the controls with
// a visible ring and comes back.
TEST_F(RoomWindowTest, BoardKeysFollowItsButtonsAndTabWalksTheControls) {
  // The program's own bindings, as at launch.
  workspace::bind_keys(*app_);
  auto room = view(open(true));
  toolkit::Driver driver(*app_, *read(room).record().window);
  toolkit::Window* raw = app_->window(read(room).record().window->id());
  ASSERT_NE(raw, nullptr);
  auto board_tool = [&] { return read(room).record().classroom.read(*app_).board.read(*app_).model.tool(); };
  auto board_focused = [&] { return raw->is_focused(read(room).record().classroom.read(*app_).board.read(*app_).focus); };
  redraw(room);
  for (const char* button : {"eraser", "zoom-in"}) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(driver.click(toolkit::ElementId(std::string(button))));
    redraw(room);
    EXPECT_TRUE(board_focused());
    ASSERT_TRUE(driver.send_keystrokes("p"));
    redraw(room);
    EXPECT_EQ(board_tool(), scene::Tool::Pen) << "the board's tool key";
    ASSERT_TRUE(driver.send_keystrokes("e"));
    redraw(room);
    EXPECT_EQ(board_tool(), scene::Tool::Eraser);
  }

  const auto before = driver.screenshot();
  ASSERT_TRUE(before) << before.error();
  ASSERT_TRUE(driver.send_keystrokes("tab"));
  redraw(room);
  const auto first = raw->focused();
  ASSERT_TRUE(first.has_value()) << "Tab reaches a control";
  EXPECT_FALSE(board_focused());
  const auto ringed = driver.screenshot();
  ASSERT_TRUE(ringed) << ringed.error();
  EXPECT_TRUE(ringed->pixels != before->pixels) << "its ring shows";
  ASSERT_TRUE(driver.send_keystrokes("tab"));
  redraw(room);
  EXPECT_NE(raw->focused(), first) << "the next press moves on";
  ASSERT_TRUE(driver.send_keystrokes("shift-tab"));
  redraw(room);
  EXPECT_EQ(raw->focused(), first) << "and Shift+Tab comes back";

  // The clicked button handed the keys to the board, yet Tab goes on from
  // that button: Shift+Tab from the control after it lands on it.
  ASSERT_TRUE(driver.click("eraser"));
  redraw(room);
  ASSERT_TRUE(board_focused());
  ASSERT_TRUE(driver.send_keystrokes("tab"));
  redraw(room);
  ASSERT_TRUE(driver.send_keystrokes("shift-tab"));
  redraw(room);
  const auto eraser = driver.find("eraser");
  ASSERT_TRUE(eraser) << eraser.error();
  const auto focus = raw->focused();
  const auto box = focus ? raw->focus_bounds(*focus) : std::nullopt;
  ASSERT_TRUE(box.has_value());
  EXPECT_TRUE(eraser->bounds.contains(box->center())) << "Tab went on from the clicked button";
}

// Tab in the class window: the device check, a dialog over the class,
// keeps the keyboard until it closes; then Tab visits every control once,
// the top bar first from left to right, each inside the window, and
// Shift+Tab goes back the same way.
TEST_F(RoomWindowTest, TabVisitsEachControlOnceInReadingOrderAndTheDeviceCheckHoldsIt) {
  workspace::bind_keys(*app_);
  auto room = view(open(true));
  toolkit::Driver driver(*app_, *read(room).record().window);
  toolkit::Window* raw = app_->window(read(room).record().window->id());
  ASSERT_NE(raw, nullptr);
  auto press = [&](const char* keys) {
    ASSERT_TRUE(driver.send_keystrokes(keys)) << keys;
    redraw(room);
  };
  auto focused_box = [&]() -> toolkit::Bounds {
    const auto focus = raw->focused();
    const auto box = focus ? raw->focus_bounds(*focus) : std::nullopt;
    return box.value_or(toolkit::Bounds{});
  };

  with(room, [](RoomView& v, RoomView::Context&) { v.open_device_check(); });
  redraw(room);
  const auto card = driver.find("check-card");
  ASSERT_TRUE(card) << card.error();
  for (int tab = 0; tab < 8; ++tab) {
    press(tab % 3 == 2 ? "shift-tab" : "tab");
    EXPECT_TRUE(card->bounds.contains(focused_box().center())) << "press " << tab << " left the device check";
  }
  press("escape");
  EXPECT_FALSE(read(room).record().device_check);

  raw->blur();
  const std::size_t stops = raw->tab_order().size();
  ASSERT_GT(stops, 10u);
  std::vector<toolkit::FocusId> visited;
  std::vector<toolkit::Bounds> boxes;
  const toolkit::Size size = raw->viewport_size();
  for (std::size_t tab = 0; tab < stops; ++tab) {
    press("tab");
    ASSERT_TRUE(raw->focused().has_value());
    visited.push_back(*raw->focused());
    boxes.push_back(focused_box());
    const toolkit::Point middle = boxes.back().center();
    EXPECT_TRUE(middle.x > 0 && middle.y > 0 && middle.x < size.width && middle.y < size.height) << "stop " << tab << " is out of sight";
  }
  EXPECT_EQ(std::set<toolkit::FocusId>(visited.begin(), visited.end()).size(), stops) << "each control once";
  const auto bar = driver.find("members");
  ASSERT_TRUE(bar) << bar.error();
  const float bar_bottom = bar->bounds.bottom();
  ASSERT_LT(boxes.front().top(), bar_bottom) << "the top bar comes first";
  for (std::size_t at = 1; at < boxes.size() && boxes[at].top() < bar_bottom; ++at) {
    EXPECT_LT(boxes[at - 1].left(), boxes[at].left()) << "the top bar from left to right, stop " << at;
  }
  for (std::size_t at = visited.size() - 1; at > 0; --at) {
    press("shift-tab");
    EXPECT_EQ(raw->focused(), visited[at - 1]) << "Shift+Tab back to stop " << at - 1;
  }
}

// An open side panel lies over the board's right side, between the top bar
// and the bottom bar: Tab reads it there, its controls one after another,
// after the top bar's and before the bottom bar's, and Shift+Tab walks the
// same way back.
TEST_F(RoomWindowTest, TabReadsAnOpenSidePanelBeforeTheBottomBar) {
  workspace::bind_keys(*app_);
  auto room = view(open(true));
  toolkit::Driver driver(*app_, *read(room).record().window);
  toolkit::Window* raw = app_->window(read(room).record().window->id());
  ASSERT_NE(raw, nullptr);
  enum Zone { Top, Panel_, Bottom, Other };
  // Where the focus lies.
  auto zone = [&] {
    auto inside = [&](const char* id) {
      const auto key = raw->key_of(toolkit::ElementId(std::string(id)));
      return key && raw->focus_lies_within(*key);
    };
    if (inside("side-panel")) return Panel_;
    if (inside(workspace::classroom::kBottomBarId)) return Bottom;
    const auto box = raw->focus_bounds(*raw->focused());
    const auto bar = driver.find("members");
    return box && bar && box->center().y < bar->bounds.bottom() ? Top : Other;
  };
  for (const Panel panel : {Panel::Members, Panel::Chat}) {
    SCOPED_TRACE(panel == Panel::Members ? "members" : "chat");
    with(room, [&](RoomView& v, RoomView::Context&) { v.open_panel(panel); });
    redraw(room);
    raw->blur();
    std::string zones;
    std::vector<toolkit::FocusId> visited;
    // Once round: the stops the panel covers are passed by.
    for (std::size_t tab = 0; tab <= raw->tab_order().size(); ++tab) {
      ASSERT_TRUE(driver.send_keystrokes("tab"));
      redraw(room);
      ASSERT_TRUE(raw->focused().has_value());
      if (!visited.empty() && *raw->focused() == visited.front()) break;
      visited.push_back(*raw->focused());
      const char letter = "tpbo"[zone()];
      if (zones.empty() || zones.back() != letter) zones += letter;
    }
    // The top bar, what the board area shows beside the panel, the panel,
    // the bottom bar: each zone once.
    const auto top = zones.find('t');
    const auto side = zones.find('p');
    const auto bottom = zones.find('b');
    EXPECT_EQ(top, 0u) << zones;
    ASSERT_NE(side, std::string::npos) << zones;
    ASSERT_NE(bottom, std::string::npos) << zones;
    EXPECT_LT(side, bottom) << zones;
    for (const char letter : {'t', 'p', 'b'}) EXPECT_EQ(std::count(zones.begin(), zones.end(), letter), 1) << zones;
    // From the first stop, where the round ended, back round to it.
    for (std::size_t at = visited.size(); at-- > 0;) {
      ASSERT_TRUE(driver.send_keystrokes("shift-tab"));
      redraw(room);
      EXPECT_EQ(raw->focused(), visited[at]) << "Shift+Tab back to stop " << at;
    }
  }
}

// A student who leaves says so on the way out: the teacher's window names
// the leave within a second of class time, not after the silence of a
// killed program; the student coming back ends the notice.
TEST_F(RoomWindowTest, AStudentWhoLeavesIsToldOnTheTeachersSideAtOnce) {
  auto [teacher, student] = pair();
  const auto notice = [&] {
    redraw(teacher);
    const auto& chrome = read(teacher).record().classroom.read(*app_).chrome;
    return chrome ? chrome->notice : std::string();
  };
  ASSERT_TRUE(settle([&] { return student_record(teacher)["status"] == "present" && notice() != "学生已离开课堂"; }))
      << notice();
  with(student, [](RoomView& v, RoomView::Context& cx) { v.leave_now(cx); });
  EXPECT_TRUE(settle([&] { return notice() == "学生已离开课堂"; }, 60)) << notice();
  EXPECT_EQ(student_record(teacher)["status"], "left");
}

// The call lists a peer until the media server lets their feed go, which
// takes seconds after a leave. The student's video window goes from the
// board with the leave, and the call's source of the student, no longer on
// the board, must not stand in the camera column as "对方" meanwhile: it
// goes with the notice.
TEST_F(RoomWindowTest, TheTileOfAStudentWhoLeftGoesAtOnceThoughTheCallStillListsThem) {
  // The student without a window of its own: the one media session of the
  // process is the teacher's call.
  auto teacher = view(open(true));
  auto student = view(open(false), false);
  RoomView::smoke_pair(teacher, student, *app_);
  const auto chrome = [&] {
    redraw(teacher);
    return read(teacher).record().classroom.read(*app_).chrome;
  };
  std::string student_user;
  ASSERT_TRUE(settle([&] {
    const auto shown = chrome();
    if (!shown || student_record(teacher)["status"] != "present") return false;
    for (const auto& tile : shown->tiles) {
      if (!tile.is_teacher) student_user = tile.media_user;
    }
    return !student_user.empty();
  }));
  // The teacher's call, with the student in it.
  ASSERT_TRUE(settle([&] { return !maker_.made.empty() && media_.read(*app_).owner == read(teacher).record().tag; }));
  maker_.last().status = {{"phase", 2}, {"remotePresent", true}, {"remoteUser", student_user}, {"mic", true}, {"camera", true}};
  const auto sources = [&] {
    redraw(teacher);
    return read(teacher).record().classroom.read(*app_).call_frame(*app_).live.size();
  };
  ASSERT_TRUE(settle([&] { return sources() == 2; })) << "the own camera and the student's";
  // The teacher's layout holds a window of the student's camera, as the
  // demo's lesson does: it stays for the student's return and says they left.
  read(teacher).record().classroom.read(*app_).board.update(*app_, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    (void)b.insert_live({media_.read(*app_).room, student_user}, std::nullopt, cx);
  });
  redraw(teacher);
  {
    toolkit::Driver before(*app_, *read(teacher).record().window);
    const auto placed = read(teacher).record().classroom.read(*app_).board.read(*app_).model.doc.windows.size();
    ASSERT_GE(placed, 1u);
    for (std::size_t n = 0; n < placed; ++n) {
      ASSERT_TRUE(before.exists(toolkit::ElementId("stage-video", n)));
      EXPECT_FALSE(before.exists(toolkit::ElementId("stage-video-left", n))) << "while the student is here";
    }
  }

  with(student, [](RoomView& v, RoomView::Context& cx) { v.leave_now(cx); });
  ASSERT_TRUE(settle([&] { return chrome()->notice == "学生已离开课堂"; }, 60)) << chrome()->notice;
  toolkit::Driver driver(*app_, *read(teacher).record().window);
  redraw(teacher);
  const auto& classroom = read(teacher).record().classroom.read(*app_);
  const auto call = classroom.call_frame(*app_);
  ASSERT_EQ(call.live.size(), 1u) << "while the call still lists the student";
  EXPECT_EQ(call.live.front().participant, media_.read(*app_).user) << "the own camera stays";
  EXPECT_FALSE(driver.exists(toolkit::ElementId("camera", call.unplaced.size()))) << "no tile beyond the own";
  // The shared layout names the student by participant; the call, by media user.
  const auto& windows = classroom.board.read(*app_).model.doc.windows;
  const auto theirs = std::find_if(windows.begin(), windows.end(), [&](const auto& window) {
    return workspace::classroom::same_media_user(window.source.participant, student_user);
  });
  ASSERT_NE(theirs, windows.end()) << "the student's window stays in the teacher's layout";
  const auto index = static_cast<std::size_t>(theirs - windows.begin());
  EXPECT_TRUE(driver.exists(toolkit::ElementId("stage-video-left", index))) << "and says they left";
  for (std::size_t other = 0; other < windows.size(); ++other) {
    if (other != index) {
      EXPECT_FALSE(driver.exists(toolkit::ElementId("stage-video-left", other)));
    }
  }
}

// The student's call drops out of the teacher's (its media joins again)
// while the student stays in the class: the teacher's window never says the
// student left, and keeps the student's tile, by name, saying the call's
// state. Once the class is ended nothing of the call stays: no recovery
// notice, no placeholder, no tile waiting for the call.
TEST_F(RoomWindowTest, AStudentWhoseCallRejoinsIsNotToldGoneAndTheEndLeavesNoCallBehind) {
  auto teacher = view(open(true));
  auto student = view(open(false), false);
  RoomView::smoke_pair(teacher, student, *app_);
  const auto chrome = [&] {
    redraw(teacher);
    return read(teacher).record().classroom.read(*app_).chrome;
  };
  std::string student_user;
  ASSERT_TRUE(settle([&] {
    const auto shown = chrome();
    if (!shown || student_record(teacher)["status"] != "present") return false;
    for (const auto& tile : shown->tiles) {
      if (!tile.is_teacher) student_user = tile.media_user;
    }
    return !student_user.empty();
  }));
  ASSERT_TRUE(settle([&] { return !maker_.made.empty() && media_.read(*app_).owner == read(teacher).record().tag; }));
  maker_.last().status = {{"phase", 2}, {"remotePresent", true}, {"remoteUser", student_user}, {"mic", true}, {"camera", true}};
  const auto sources = [&] {
    redraw(teacher);
    return read(teacher).record().classroom.read(*app_).call_frame(*app_).live.size();
  };
  ASSERT_TRUE(settle([&] { return sources() == 2; }));

  // The teacher's layout holds a window of each camera: the student's says
  // what their tile would.
  const auto& windows = read(teacher).record().classroom.read(*app_).board.read(*app_).model.doc.windows;
  const auto theirs = std::find_if(windows.begin(), windows.end(), [&](const auto& window) {
    return workspace::classroom::same_media_user(window.source.participant, student_user);
  });
  ASSERT_NE(theirs, windows.end());
  const auto index = static_cast<std::size_t>(theirs - windows.begin());

  // The student's feed goes from the call; the student is still in the class.
  maker_.last().status = {{"phase", 2}, {"remotePresent", false}, {"mic", true}, {"camera", true}};
  toolkit::Driver driver(*app_, *read(teacher).record().window);
  ASSERT_TRUE(settle([&] { return sources() == 1 && driver.exists(toolkit::ElementId("stage-video-call-state", index)); }));
  for (int round = 0; round < 200; ++round) {
    app_->advance_clock(16ms);
    const auto shown = chrome();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->notice.find("离开"), std::string::npos) << shown->notice;
    ASSERT_FALSE(shown->call_waiting.empty());
    ASSERT_TRUE(driver.exists(toolkit::ElementId("stage-video-call-state", index))) << "the student's window says the call's state";
    ASSERT_FALSE(driver.exists(toolkit::ElementId("stage-video-left", index)));
  }
  EXPECT_EQ(student_record(teacher)["status"], "present");
  {
    // With the strip open their tile stands in the column too, by name.
    const auto call = read(teacher).record().classroom.read(*app_).call_frame(*app_);
    const auto shown = chrome();
    const auto waiting = workspace::classroom::waiting_tiles(call, &*shown, true);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(workspace::classroom::source_info(waiting[0]->media_user, call, &*shown).name, "学生");
  }

  with(teacher, [](RoomView& v, RoomView::Context& cx) { v.smoke_end(cx); });
  ASSERT_TRUE(settle([&] { return read(teacher).record().state.ended(); }));
  maker_.last().status = {{"phase", 0}};
  ASSERT_TRUE(settle([&] { return sources() == 0; }));
  const auto ended = chrome();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->notice, "");
  EXPECT_EQ(ended->remote_notice, "");
  EXPECT_EQ(ended->call_waiting, "");
  EXPECT_FALSE(driver.exists("camera-empty")) << "no placeholder after the end";
  EXPECT_FALSE(driver.exists(toolkit::ElementId("camera-call-state", 0)));
  EXPECT_FALSE(driver.exists(toolkit::ElementId("stage-video-call-state", index)));
}

TEST_F(RoomWindowTest, TheEndedClassShowsItsBannerAndNoDeviceCheck) {
  auto [teacher, student] = pair();
  with(student, [](RoomView& v, RoomView::Context&) { v.open_device_check(); });
  toolkit::Driver driver(*app_, *read(student).record().window);
  redraw(student);
  EXPECT_TRUE(driver.exists("enter-classroom"));
  with(teacher, [](RoomView& v, RoomView::Context& cx) { v.smoke_end(cx); });
  ASSERT_TRUE(settle([&] { return read(student).record().state.ended(); }));
  redraw(student);
  EXPECT_FALSE(driver.exists("enter-classroom")) << "an ended class hides the device check";
  EXPECT_TRUE(read(student).record().device_check);
  EXPECT_EQ(pixel(student, 2, 2), 0x2F3A33u) << "the banner's ground";
  const auto shot = driver.screenshot();
  ASSERT_TRUE(shot) << shot.error();
  (void)driver.save_png("/tmp/chrome60-banner.png");
  bool star = false;
  for (int y = 0; y < 40 && !star; ++y) {
    for (int x = 10; x < 40 && !star; ++x) star = (shot->pixel(x, y).to_rgba32() >> 8) == 0xF0C75Au;
  }
  EXPECT_TRUE(star) << "the banner's star";
  const auto summary = workspace::room::star_summary(read(student).record().state, read(student).stars());
  EXPECT_EQ(summary, std::vector<std::string>{"你本节课获得 0 颗小星星"});
}

TEST_F(RoomWindowTest, TheTeacherRewardsAndGrantsFromTheMembersPanel) {
  auto [teacher, student] = pair();
  toolkit::Driver driver(*app_, *read(teacher).record().window);
  ASSERT_TRUE(driver.click("members"));
  redraw(teacher);
  // Row 0 is the teacher's own, row 1 the student's.
  const auto rows = read(teacher).record().state.room["participants"];
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[1]["role"], "student");
  EXPECT_FALSE(driver.exists(toolkit::ElementId("reward", 0)));
  EXPECT_TRUE(driver.exists(toolkit::ElementId("reward", 1)));
  EXPECT_TRUE(driver.exists(toolkit::ElementId("student-operation", 1)));
  EXPECT_FALSE(driver.exists(toolkit::ElementId("audio", 1))) << "collapsed";

  // A star: until the room answers, the row's controls stay where they
  // are, waiting, and a second press there gives no second star. The
  // teacher's engine answers at once; its word comes with the state ticks
  // alone here, so that the frame between is the one drawn next.
  with(teacher, [](RoomView& v, auto&) { v.record().connection->on_change({}); });
  const auto reward_look = [&] {
    const auto shot = driver.screenshot();
    const auto box = driver.find(toolkit::ElementId("reward", 1));
    if (!shot || !box) return 0u;
    const auto centre = box->bounds.center();
    return shot->pixel(static_cast<int>(centre.x), static_cast<int>(centre.y)).to_rgba32();
  };
  // Under the pointer, as it is for the presses.
  ASSERT_TRUE(driver.hover(toolkit::ElementId("reward", 1)));
  redraw(teacher);
  const auto ready_look = reward_look();
  ASSERT_TRUE(driver.click(toolkit::ElementId("reward", 1)));
  redraw(teacher);
  EXPECT_TRUE(read(teacher).record().state.busy);
  ASSERT_TRUE(driver.exists(toolkit::ElementId("reward", 1))) << "the control stays under the pointer";
  EXPECT_NE(reward_look(), ready_look) << "and looks waiting";
  ASSERT_TRUE(driver.click(toolkit::ElementId("reward", 1)));
  ASSERT_TRUE(settle([&] { return !read(teacher).record().state.busy && read(teacher).smoke_stars() == 1; }));
  redraw(teacher);
  EXPECT_EQ(read(teacher).smoke_stars(), 1u) << "the press on the waiting control gave nothing";
  EXPECT_EQ(reward_look(), ready_look);

  // Expanding shows the media switches; the microphone goes off alone.
  ASSERT_TRUE(driver.click(toolkit::ElementId("permissions", 1)));
  redraw(teacher);
  EXPECT_EQ(read(teacher).record().selected, rows[1]["id"].get<std::string>());
  ASSERT_TRUE(driver.exists(toolkit::ElementId("video", 1)) && driver.exists(toolkit::ElementId("screen", 1)));
  const ordered_json old = student_record(teacher);
  ASSERT_EQ(old["canPublishAudio"], true);
  ASSERT_TRUE(driver.click(toolkit::ElementId("audio", 1)));
  ASSERT_TRUE(settle([&] { return !read(teacher).record().state.busy && student_record(teacher)["canPublishAudio"] == false; }));
  const ordered_json now = student_record(teacher);
  for (const char* kept : {"canPublishVideo", "canShareScreen", "canWriteBoard", "canEditMaterials"}) {
    EXPECT_EQ(now[kept], old[kept]) << kept;
  }
  // "授权操作" sets both board rights.
  redraw(teacher);
  ASSERT_TRUE(driver.click(toolkit::ElementId("student-operation", 1)));
  ASSERT_TRUE(settle([&] {
    const ordered_json record = student_record(teacher);
    return !read(teacher).record().state.busy && record["canWriteBoard"] == true && record["canEditMaterials"] == true;
  }));
  // The student's chrome: its star, its right to operate, no microphone.
  ASSERT_TRUE(settle([&] {
    redraw(student);
    const auto& chrome = read(student).record().classroom.read(*app_).chrome;
    return chrome && chrome->stars == 1 && chrome->can_operate && !chrome->can_audio;
  }));
  toolkit::Driver seen(*app_, *read(student).record().window);
  (void)seen.save_png("/tmp/chrome60-student.png");
  with(student, [](RoomView& v, RoomView::Context& cx) { v.handle(workspace::classroom::event::Members{}, cx); });
  redraw(student);
  EXPECT_TRUE(seen.exists("room-participants"));
  EXPECT_FALSE(seen.exists(toolkit::ElementId("reward", 1))) << "a student gives no stars";
  EXPECT_FALSE(seen.exists(toolkit::ElementId("permissions", 1)));

  // Collapsing again.
  ASSERT_TRUE(driver.click(toolkit::ElementId("permissions", 1)));
  redraw(teacher);
  EXPECT_FALSE(read(teacher).record().selected);
  EXPECT_FALSE(driver.exists(toolkit::ElementId("audio", 1)));
}

TEST_F(RoomWindowTest, TheInviteBoxCopiesTheLinkForTheTeacherOnly) {
  auto room = view(open(true));
  toolkit::Driver driver(*app_, *read(room).record().window);
  with(room, [](RoomView& v, RoomView::Context&) { v.open_panel(Panel::Members); });
  redraw(room);
  EXPECT_FALSE(driver.exists("copy-invite")) << "no link";
  const std::string link = "https://class.example.com/j/?c=ABCDE23456";
  with(room, [&](RoomView& v, RoomView::Context&) { inside(v).class_link = link; });
  redraw(room);
  ASSERT_TRUE(driver.click("copy-invite"));
  app_->run_until_idle();
  EXPECT_TRUE(read(room).record().link_copied);
  const auto copied = app_->read_from_clipboard();
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, toolkit::ClipboardItem::plain_text(link));
  // Not in a class that is ending.
  with(room, [](RoomView& v, RoomView::Context&) { inside(v).state.room["session"]["status"] = "ending"; });
  redraw(room);
  EXPECT_FALSE(driver.exists("copy-invite"));
}

TEST_F(RoomWindowTest, ChatSendsOnceFromTheButtonNeverFromEnter) {
  auto room = view(open(true));
  toolkit::Driver driver(*app_, *read(room).record().window);
  ASSERT_TRUE(driver.click("messages"));
  redraw(room);
  ASSERT_TRUE(driver.exists("room-messages"));
  read(room).record().chat.update(*app_, [](workspace::input::TextInput& input, auto& cx) { input.set("大家好", cx); });
  redraw(room);
  // Enter in the input sends nothing.
  const auto send = driver.find("send");
  ASSERT_TRUE(send);
  // A click into the input, left of the button, focuses it.
  ASSERT_TRUE(driver.click_at({send->bounds.origin.x - 40, send->bounds.origin.y + send->bounds.size.height / 2}));
  app_->run_until_idle();
  ASSERT_TRUE(driver.send_keystrokes("enter"));
  app_->run_until_idle();
  EXPECT_FALSE(read(room).record().state.busy);
  EXPECT_FALSE(read(room).record().pending_message);
  // Two presses in one round trip: one message.
  ASSERT_TRUE(driver.click("send"));
  ASSERT_TRUE(driver.click("send"));
  ASSERT_TRUE(settle([&] { return !read(room).record().state.busy && !read(room).record().state.messages.empty(); }));
  app_->advance_clock(300ms);
  EXPECT_EQ(read(room).record().state.messages.size(), 1u);
  EXPECT_EQ(read(room).record().chat.read(*app_).content.str(), "") << "cleared once confirmed";
  redraw(room);
  EXPECT_FALSE(driver.exists("chat-notice"));

  // A press that cannot send keeps the line and says why under the input:
  // while the class's own writes are still out, and without its connection.
  read(room).record().chat.update(*app_, [](workspace::input::TextInput& input, auto& cx) { input.set("还在吗", cx); });
  const struct {
    bool live;
    bool busy;
    std::string_view notice;
  } refusals[] = {{true, true, workspace::room::kChatStillSending}, {false, false, workspace::room::kChatNotConnected}};
  for (const auto& refusal : refusals) {
    with(room, [&](RoomView& v, RoomView::Context&) {
      inside(v).state.live = refusal.live;
      inside(v).state.busy = refusal.busy;
    });
    ASSERT_TRUE(driver.click("send"));
    redraw(room);
    EXPECT_EQ(read(room).record().chat_notice, refusal.notice);
    EXPECT_TRUE(driver.exists("chat-notice"));
    EXPECT_EQ(read(room).record().chat.read(*app_).content.str(), "还在吗");
    EXPECT_FALSE(read(room).record().pending_message);
  }
  with(room, [](RoomView& v, RoomView::Context&) {
    inside(v).state.live = true;
    inside(v).state.busy = false;
  });
  ASSERT_TRUE(driver.click("close-chat"));
  EXPECT_EQ(read(room).record().panel, Panel::None);
}

TEST_F(RoomWindowTest, UnsavedBarStaysWithTheTrayOrGoesOnAndReports) {
  auto room = view(open(true));
  std::vector<std::pair<std::string, ordered_json>> reported;
  with(room, [&](RoomView& v, RoomView::Context&) {
    v.report_to([&](std::string_view name, ordered_json data) { reported.emplace_back(std::string(name), std::move(data)); });
  });
  // The latest report of leaving; the call's own (its grant) may come between.
  const auto last_leave = [&]() -> const std::pair<std::string, ordered_json>* {
    const auto found = std::find_if(reported.rbegin(), reported.rend(),
                                    [](const auto& entry) { return entry.first.starts_with("leave-"); });
    return found == reported.rend() ? nullptr : &*found;
  };
  read(room).record().cloud.update(*app_, [](workspace::cloud_scene::CloudScene& scene, auto&) { scene.text.error = "文字未保存"; });
  toolkit::Driver driver(*app_, *read(room).record().window);
  with(room, [](RoomView& v, RoomView::Context& cx) { v.handle(workspace::classroom::event::EndClass{}, cx); });
  ASSERT_TRUE(driver.click("confirm-end"));
  app_->run_until_idle();
  ASSERT_TRUE(read(room).record().unsaved_leave);
  ASSERT_TRUE(last_leave());
  EXPECT_EQ(last_leave()->first, "leave-blocked");
  EXPECT_EQ(last_leave()->second, read(room).record().cloud.read(*app_).pending_summary());
  ASSERT_TRUE(driver.click("stay-unsaved"));
  app_->run_until_idle();
  EXPECT_FALSE(read(room).record().unsaved_leave);
  EXPECT_EQ(read(room).record().classroom.read(*app_).menu, std::optional<std::uint8_t>(workspace::classroom::kDrawerMenu))
      << "staying opens the preparation tray";

  // The tray is closed first: a press outside it only closes it. The
  // room's answer to the end comes with the state ticks alone, after the
  // look at what was sent.
  with(room, [](RoomView& v, auto&) { v.record().connection->on_change({}); });
  read(room).record().classroom.update(*app_, [](workspace::classroom::ClassroomView& screen, auto&) { screen.menu.reset(); });
  with(room, [](RoomView& v, RoomView::Context& cx) { v.end_class(cx); });
  ASSERT_TRUE(driver.click("leave-unsaved"));
  app_->run_until_idle();
  ASSERT_TRUE(last_leave());
  EXPECT_EQ(last_leave()->first, "leave-unsaved");
  EXPECT_EQ(last_leave()->second, (ordered_json{{"end", true}}));
  EXPECT_TRUE(read(room).record().state.busy) << "session.end sent without asking again";

  // A refused end shows in the classroom's notice, and the class stays.
  ASSERT_TRUE(settle([&] { return read(room).record().state.ended(); }));
  with(room, [](RoomView& v, RoomView::Context& cx) {
    { auto gone = std::move(*v.record().connection); }
    v.command("session.end", ordered_json::object(), cx);
  });
  redraw(room);
  EXPECT_FALSE(read(room).record().error.empty());
  EXPECT_EQ(read(room).record().classroom.read(*app_).chrome->notice, read(room).record().error);
  // Drawn, not only handed over: the line at the board's top-left corner.
  const auto line = driver.find("board-notices");
  ASSERT_TRUE(line) << "the refusal is shown";
  EXPECT_EQ(pixel(room, line->bounds.origin.x + 2, line->bounds.origin.y + 1), 0x24282Du);
  EXPECT_EQ(lefts_, 0);
}

// The side panel's transitions: the classroom's two buttons and the panels'
// own close buttons, from every panel.
TEST_F(RoomWindowTest, PanelTransitionsByTheTopBarAndTheCloseButtons) {
  auto room = view(open(true));
  toolkit::Driver driver(*app_, *read(room).record().window);
  struct Step {
    const char* press;
    Panel from, to;
  };
  const Step steps[] = {
      {"members", Panel::None, Panel::Members},      {"members", Panel::Members, Panel::None},
      {"messages", Panel::None, Panel::Chat},        {"messages", Panel::Chat, Panel::None},
      {"members", Panel::Chat, Panel::Members},      {"messages", Panel::Members, Panel::Chat},
      {"close-chat", Panel::Chat, Panel::None},      {"close-members", Panel::Members, Panel::None},
  };
  for (const auto& step : steps) {
    with(room, [&](RoomView& v, RoomView::Context&) { v.open_panel(step.from); });
    redraw(room);
    ASSERT_TRUE(driver.click(toolkit::ElementId(std::string(step.press)))) << step.press;
    app_->run_until_idle();
    EXPECT_EQ(read(room).record().panel, step.to) << step.press << " from " << static_cast<int>(step.from);
    // The classroom's buttons learn the panel through the next chrome.
    redraw(room);
    const auto& chrome = read(room).record().classroom.read(*app_).chrome;
    ASSERT_TRUE(chrome);
    EXPECT_EQ(chrome->members_open, step.to == Panel::Members);
    EXPECT_EQ(chrome->messages_open, step.to == Panel::Chat);
  }
}

// A redraw of an unchanged class (as the class clock makes every second)
// hands the classroom an equal chrome, which it ignores without drawing.
TEST_F(RoomWindowTest, AnUnchangedClassRedrawsNothingInTheClassroom) {
  auto room = view(open(true));
  redraw(room);
  int notified = 0;
  app_->observe(read(room).record().classroom, [&](auto, toolkit::App&) { ++notified; }).detach();
  for (int frame = 0; frame < 3; ++frame) redraw(room);
  EXPECT_EQ(notified, 0);
  with(room, [](RoomView& v, RoomView::Context&) { inside(v).error = "同步队列繁忙"; });
  redraw(room);
  EXPECT_GE(notified, 1) << "a new notice is a new chrome";
}

// The class clock's second draws the window only when what it shows moved
// on: a class without a clock origin shows no time, and a second already
// drawn is not drawn again.
TEST_F(RoomWindowTest, TheClassClockDrawsOnlyWhenItsTextMovesOn) {
  auto room = view(open(true));
  ASSERT_TRUE(read(room).record().state.in_class());
  with(room, [](RoomView& v, RoomView::Context&) { inside(v).state.room["session"].erase("clockOrigin"); });
  redraw(room);
  int notified = 0;
  app_->observe(room, [&](auto, toolkit::App&) { ++notified; }).detach();
  const auto tick = [&] { with(room, [](RoomView& v, RoomView::Context& cx) { v.clock_tick(cx); }); };
  tick();
  EXPECT_EQ(notified, 0) << "no origin: the clock shows no time";
  const auto origin = std::chrono::time_point_cast<std::chrono::nanoseconds>(app_->clock().wall()) - 65s;
  with(room, [&](RoomView& v, RoomView::Context&) {
    inside(v).state.room["session"]["clockOrigin"] = quro_core::kit::write_rfc3339_utc(origin);
  });
  tick();
  EXPECT_EQ(notified, 1) << "the clock now shows 01:05";
  redraw(room);
  notified = 0;
  tick();
  EXPECT_EQ(notified, 0) << "the same second, already drawn";
}

// A free board: no device check however it starts, and no banner after its
// end; the end reads in the status line alone.
TEST_F(RoomWindowTest, AFreeBoardShowsNeitherTheDeviceCheckNorTheBanner) {
  auto room = view(open(true, quro_core::control::room::Seats::Solo), true, {{"quroclass"}, std::nullopt});
  toolkit::Driver driver(*app_, *read(room).record().window);
  EXPECT_FALSE(read(room).record().device_check);
  EXPECT_FALSE(driver.exists("enter-classroom"));
  // Ended as the room reports it (an ended free board soon leaves by itself).
  with(room, [](RoomView& v, RoomView::Context&) {
    inside(v).state.room["session"]["status"] = "ended";
    v.open_device_check();
  });
  ASSERT_TRUE(read(room).record().state.ended());
  EXPECT_NE(pixel(room, 2, 2), 0x2F3A33u) << "no banner";
  EXPECT_FALSE(driver.exists("enter-classroom"));
  EXPECT_TRUE(workspace::room::star_summary(read(room).record().state, read(room).stars()).empty());
  EXPECT_EQ(read(room).record().classroom.read(*app_).chrome->phase_text, "只有你自己，不与他人同步");
}

// The members panel over a room of five: the count of those present, the
// star badge only above 0 stars, and one expanded row at a time.
TEST_F(RoomWindowTest, MembersPanelCountsBadgesAndExpandsOneRow) {
  auto room = view(open(true));
  with(room, [](RoomView& v, RoomView::Context&) {
    const ordered_json me = v.record().state.participant;
    ordered_json all = ordered_json::array({me});
    for (int i = 1; i <= 4; ++i) {
      all.push_back({{"id", fmt::format("s{}", i)}, {"role", "student"}, {"status", i == 4 ? "left" : "present"}});
    }
    inside(v).state.room["participants"] = all;
    // A number counts nothing, and only the first entry of a participant.
    inside(v).state.room["rewards"] = ordered_json::array({{{"participantId", "s1"}, {"count", "12"}},
                                                   {{"participantId", "s2"}, {"count", 3}},
                                                   {{"participantId", "s1"}, {"count", "5"}}});
    inside(v).state.busy = false;
    v.open_panel(Panel::Members);
  });
  redraw(room);
  toolkit::Driver driver(*app_, *read(room).record().window);
  EXPECT_EQ(workspace::room::present_count(read(room).record().state.room), 4u) << "\"4 人\": the one who left is not counted";
  EXPECT_EQ(read(room).smoke_stars(), 12u);
  // Rows 1 to 3 are present students; row 4 left.
  for (int row = 1; row <= 3; ++row) EXPECT_TRUE(driver.exists(toolkit::ElementId("reward", row))) << row;
  EXPECT_FALSE(driver.exists(toolkit::ElementId("reward", 0)));
  EXPECT_FALSE(driver.exists(toolkit::ElementId("reward", 4)));
  // The badge of 12 stars sits right of row 1's status; row 2 has none:
  // its status line ends in the panel's ground where row 1 shows the star.
  const auto first = driver.find(toolkit::ElementId("reward", 1));
  const auto second = driver.find(toolkit::ElementId("reward", 2));
  ASSERT_TRUE(first && second);
  auto star_in = [&](const toolkit::Bounds& reward) {
    // Scan the name column left of the star button for the badge's colour.
    const auto shot = driver.screenshot();
    for (float y = reward.origin.y - 8; y < reward.origin.y + reward.size.height + 8; y += 1) {
      for (float x = reward.origin.x - 150; x < reward.origin.x; x += 1) {
        if ((shot->pixel(static_cast<int>(x), static_cast<int>(y)).to_rgba32() >> 8) == 0xD9A93Cu) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(star_in(first->bounds)) << "12 stars: a badge";
  EXPECT_FALSE(star_in(second->bounds)) << "0 stars: none";

  ASSERT_TRUE(driver.click(toolkit::ElementId("permissions", 2)));
  redraw(room);
  EXPECT_EQ(read(room).record().selected, std::optional<std::string>("s2"));
  EXPECT_TRUE(driver.exists(toolkit::ElementId("audio", 2)));
  ASSERT_TRUE(driver.click(toolkit::ElementId("permissions", 1)));
  redraw(room);
  EXPECT_FALSE(driver.exists(toolkit::ElementId("audio", 2))) << "another row's expansion closes";
  EXPECT_TRUE(driver.exists(toolkit::ElementId("screen", 1)));
  ASSERT_TRUE(driver.click(toolkit::ElementId("permissions", 1)));
  redraw(room);
  EXPECT_FALSE(read(room).record().selected);
  // The expansion outlives the panel.
  ASSERT_TRUE(driver.click(toolkit::ElementId("permissions", 3)));
  ASSERT_TRUE(driver.click("close-members"));
  with(room, [](RoomView& v, RoomView::Context&) { v.open_panel(Panel::Members); });
  redraw(room);
  EXPECT_TRUE(driver.exists(toolkit::ElementId("video", 3)));
}

// The send button stays clickable but is drawn at 0.4 opacity while the
// room is not live (here: right after a send, until the room answers).
TEST_F(RoomWindowTest, TheSendButtonDimsWhileTheRoomIsNotLive) {
  auto room = view(open(true));
  with(room, [](RoomView& v, RoomView::Context&) { v.open_panel(Panel::Chat); });
  redraw(room);
  toolkit::Driver driver(*app_, *read(room).record().window);
  const auto send = driver.find("send");
  ASSERT_TRUE(send);
  const float x = send->bounds.origin.x + 5;
  const float y = send->bounds.origin.y + send->bounds.size.height / 2;
  const std::uint32_t accent = workspace::ui::tinted_colors(true, false, std::nullopt).background.value();
  EXPECT_EQ(pixel(room, x, y), accent) << "live: the full accent";

  read(room).record().chat.update(*app_, [](workspace::input::TextInput& input, auto& cx) { input.set("大家好", cx); });
  // The room's answer comes with the state ticks alone, so that the frame
  // drawn next is the one before it.
  with(room, [](RoomView& v, auto&) { v.record().connection->on_change({}); });
  with(room, [](RoomView& v, RoomView::Context& cx) { v.send_message(cx); });
  ASSERT_TRUE(read(room).record().state.busy);
  const std::uint32_t dimmed = pixel(room, x, y);
  constexpr std::uint32_t ground = 0xF4F7FB;
  for (int shift : {16, 8, 0}) {
    const double expected = 0.4 * ((accent >> shift) & 0xFF) + 0.6 * ((ground >> shift) & 0xFF);
    EXPECT_NEAR(static_cast<double>((dimmed >> shift) & 0xFF), expected, 2.0) << "channel at " << shift;
  }
  ASSERT_TRUE(settle([&] { return !read(room).record().state.busy; }));
  EXPECT_EQ(pixel(room, x, y), accent);
}

// What the chat list shows: own messages at the right edge on the soft blue
// and others across the list on white; a message whose text is no text
// shows an empty bubble.
TEST_F(RoomWindowTest, ChatRowsAlignByTheirSender) {
  auto room = view(open(true));
  with(room, [](RoomView& v, RoomView::Context&) { v.open_panel(Panel::Chat); });
  redraw(room);
  toolkit::Driver driver(*app_, *read(room).record().window);
  const auto list = driver.find("room-messages");
  ASSERT_TRUE(list);
  with(room, [](RoomView& v, RoomView::Context&) {
    const ordered_json me = v.record().state.participant["id"];
    inside(v).state.messages = {{{"senderParticipantId", me}, {"text", "好"}},
                        {{"senderParticipantId", "someone"}, {"text", ordered_json::array({1})}}};
  });
  redraw(room);
  const auto shot = driver.screenshot();
  ASSERT_TRUE(shot);
  auto rgb_at = [&](float x, float y) { return shot->pixel(static_cast<int>(x), static_cast<int>(y)).to_rgba32() >> 8; };
  // Rows in the list's padding: look along the list's left and right edges.
  const float left = list->bounds.origin.x + 16 + 2;
  const float right = list->bounds.origin.x + list->bounds.size.width - 16 - 2;
  bool own_right = false, own_left = false, other_left = false, other_right = false;
  for (float y = list->bounds.origin.y; y < list->bounds.origin.y + 160; y += 1) {
    own_right |= rgb_at(right, y) == 0xEAF2F9u;
    own_left |= rgb_at(left, y) == 0xEAF2F9u;
    other_left |= rgb_at(left, y) == 0xFFFFFFu;
    other_right |= rgb_at(right, y) == 0xFFFFFFu;
  }
  EXPECT_TRUE(own_right) << "the own bubble ends at the right";
  EXPECT_FALSE(own_left) << "and does not span the list";
  EXPECT_TRUE(other_left && other_right) << "another's bubble spans the list";
}

// A chat of long and short messages, own and another's, as the room would
// send it: every `long_every`th message is 4,000 characters without a blank.
std::vector<ordered_json> chat_of(const ordered_json& me, int count, int long_every) {
  std::string very_long;
  for (int i = 0; i < 4000; ++i) very_long += i % 2 == 0 ? "字" : "a";
  std::vector<ordered_json> messages;
  for (int i = 0; i < count; ++i) {
    messages.push_back({{"id", "m-" + std::to_string(i)},
                        {"senderParticipantId", i % 3 == 0 ? me : ordered_json("someone")},
                        {"text", i % long_every == long_every - 1 ? very_long : "第 " + std::to_string(i) + " 条"}});
  }
  return messages;
}

// A chat row the last frame built, by its position in the room's messages.
struct ChatRow {
  std::size_t row = 0;
  toolkit::Bounds bounds;
};
std::vector<ChatRow> chat_rows(toolkit::Driver& driver, const workspace::room::RoomView& view) {
  std::vector<ChatRow> rows;
  for (std::size_t i = 0; i < view.record().state.messages.size(); ++i) {
    if (const auto row = driver.find(toolkit::ElementId("chat-message", i))) rows.push_back({i, row->bounds});
  }
  return rows;
}

// The chat list builds only the rows near its view. Scrolling a chat of rows from
// one line to several screens tall down to the newest and back up to the
// oldest moves every row shown with the wheel, never by itself; the rows
// come one after the other in the room's order and fill the list, and each
// shows its own sender's bubble (own on the soft blue at the right edge,
// another's in white across the list). A new message appears at once in a
// list that has room; at the bottom of a full one the view stays where the
// person left it and the wheel brings the new row in.
TEST_F(RoomWindowTest, ALongChatScrollsThroughEveryMessageInOrder) {
  auto room = view(open(true));
  const ordered_json me = read(room).record().state.participant["id"];
  with(room, [&](RoomView& v, RoomView::Context&) {
    v.open_panel(Panel::Chat);
    inside(v).state.messages = chat_of(me, 2, 1000);
  });
  redraw(room);
  toolkit::Driver driver(*app_, *read(room).record().window);
  const auto found = driver.find("room-messages");
  ASSERT_TRUE(found);
  const toolkit::Bounds list = found->bounds;
  auto rows = [&] { return chat_rows(driver, read(room)); };
  ASSERT_EQ(rows().size(), 2u);
  with(room, [&](RoomView& v, RoomView::Context&) { inside(v).state.messages = chat_of(me, 3, 1000); });
  redraw(room);
  ASSERT_EQ(rows().size(), 3u) << "a new message in a list with room shows at once";

  constexpr int kCount = 30;
  with(room, [&](RoomView& v, RoomView::Context&) { inside(v).state.messages = chat_of(me, kCount, 5); });
  redraw(room);
  const toolkit::Point wheel_at{list.origin.x + list.size.width / 2, list.origin.y + list.size.height / 2};
  auto check = [&](const std::vector<ChatRow>& shown, const std::string& where) {
    ASSERT_FALSE(shown.empty()) << where;
    const auto shot = driver.screenshot();
    ASSERT_TRUE(shot);
    auto rgb_at = [&](float x, float y) { return shot->pixel(static_cast<int>(x), static_cast<int>(y)).to_rgba32() >> 8; };
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const auto& row = shown[k];
      if (k > 0) {
        EXPECT_EQ(row.row, shown[k - 1].row + 1) << where;
        EXPECT_NEAR(row.bounds.top(), shown[k - 1].bounds.bottom() + 12, 1.0f) << where;
      }
      // Within the bubble, below the sender's label, inside the list.
      const float from = std::max(row.bounds.top() + 24, list.top());
      const float to = std::min(row.bounds.bottom() - 2, list.bottom() - 1);
      if (from >= to) continue;
      const float y = (from + to) / 2;
      if (row.row % 3 == 0) {
        EXPECT_EQ(rgb_at(list.right() - 16 - 2, y), 0xEAF2F9u) << where << ": own row " << row.row;
      } else {
        EXPECT_EQ(rgb_at(list.left() + 16 + 2, y), 0xFFFFFFu) << where << ": another's row " << row.row;
      }
    }
    EXPECT_LE(shown.front().bounds.top(), list.top() + 16.5f) << where;
    if (shown.back().row + 1 < kCount) {
      EXPECT_GE(shown.back().bounds.bottom(), list.bottom() - 13) << where;
    }
    EXPECT_LE(shown.size(), 20u) << where;
  };
  auto before = rows();
  check(before, "first");
  EXPECT_EQ(before.front().row, 0u);
  for (const float step : {700.0f, -700.0f}) {
    for (int n = 0; n < 300; ++n) {
      ASSERT_TRUE(driver.scroll(wheel_at, {0, step}));
      redraw(room);
      const auto after = rows();
      const std::string where = (step > 0 ? "down " : "up ") + std::to_string(n);
      check(after, where);
      std::optional<float> moved;
      for (const auto& row : after) {
        for (const auto& old : before) {
          if (old.row != row.row) continue;
          const float by = old.bounds.top() - row.bounds.top();
          if (!moved) moved = by;
          EXPECT_NEAR(by, *moved, 1.0f) << where << ": row " << row.row << " moved apart from the others";
        }
      }
      ASSERT_TRUE(moved) << where << ": no row stayed in view";
      EXPECT_LE(std::abs(*moved), 701.0f) << where;
      before = after;
      if (*moved == 0) break;
    }
  }
  EXPECT_EQ(before.front().row, 0u) << "back at the oldest";
  EXPECT_NEAR(before.front().bounds.top(), list.top() + 16, 1.0f);

  // To the bottom, then a new message.
  for (int n = 0; n < 300 && rows().back().row + 1 < kCount; ++n) {
    ASSERT_TRUE(driver.scroll(wheel_at, {0, 5000}));
    redraw(room);
  }
  ASSERT_TRUE(driver.scroll(wheel_at, {0, 5000}));
  redraw(room);
  const auto bottom = rows();
  ASSERT_EQ(bottom.back().row, kCount - 1u);
  EXPECT_NEAR(bottom.back().bounds.bottom(), list.bottom() - 16, 1.0f);
  with(room, [&](RoomView& v, RoomView::Context&) {
    inside(v).state.messages.push_back({{"senderParticipantId", me}, {"text", "最后一条"}});
  });
  redraw(room);
  const auto kept = rows();
  const auto newest = std::find_if(kept.begin(), kept.end(), [](const auto& row) { return row.row == kCount - 1u; });
  ASSERT_NE(newest, kept.end());
  EXPECT_EQ(newest->bounds, bottom.back().bounds) << "the view stays where the person left it";
  ASSERT_TRUE(driver.scroll(wheel_at, {0, 300}));
  redraw(room);
  const auto brought = rows();
  ASSERT_EQ(brought.back().row, static_cast<std::size_t>(kCount));
  EXPECT_NEAR(brought.back().bounds.bottom(), list.bottom() - 16, 1.0f);
  check(brought, "the new message");
}

// The panel opens on the newest line, where the class is, however long the
// chat; closed and opened again after the person scrolled up, it is back at
// the newest.
TEST_F(RoomWindowTest, TheChatPanelOpensOnTheNewestLine) {
  auto room = view(open(true));
  const ordered_json me = read(room).record().state.participant["id"];
  constexpr std::size_t kCount = 40;
  with(room, [&](RoomView& v, RoomView::Context&) { inside(v).state.messages = chat_of(me, kCount, 6); });
  auto open_panel = [&] {
    with(room, [](RoomView& v, RoomView::Context& cx) { v.handle(workspace::classroom::event::Messages{}, cx); });
    ASSERT_EQ(read(room).record().panel, Panel::Chat);
    redraw(room);
    redraw(room);
  };
  open_panel();
  toolkit::Driver driver(*app_, *read(room).record().window);
  const auto found = driver.find("room-messages");
  ASSERT_TRUE(found);
  const toolkit::Bounds list = found->bounds;
  // At the list's end: the newest row above the list's bottom padding.
  auto newest_in_view = [&] {
    const auto rows = chat_rows(driver, read(room));
    return !rows.empty() && rows.back().row == kCount - 1 && std::abs(rows.back().bounds.bottom() - (list.bottom() - 16)) <= 1.0f;
  };
  EXPECT_TRUE(newest_in_view()) << "the panel opened away from the newest line";

  const toolkit::Point wheel_at{list.origin.x + list.size.width / 2, list.origin.y + list.size.height / 2};
  for (int n = 0; n < 20; ++n) {
    ASSERT_TRUE(driver.scroll(wheel_at, {0, -5000}));
    redraw(room);
  }
  ASSERT_FALSE(newest_in_view());
  with(room, [](RoomView& v, RoomView::Context& cx) { v.handle(workspace::classroom::event::Messages{}, cx); });
  redraw(room);
  ASSERT_EQ(read(room).record().panel, Panel::None);
  open_panel();
  EXPECT_TRUE(newest_in_view()) << "the panel opened again where the person had left it";
}

// In a real class over a chat longer than the list: the other side's lines
// never move the reader's view (at the newest or scrolled up, the list does
// not scroll by itself), while a line the reader types and sends with the
// keys brings the list to the newest, their own line, wherever they read.
TEST_F(RoomWindowTest, ASentLineBringsTheChatToTheNewestWhileTheOthersLinesLeaveItAlone) {
  // The program's own bindings, as at launch: Tab among them.
  workspace::bind_keys(*app_);
  auto [teacher, student] = pair();
  std::string long_text;
  for (int i = 0; i < 60; ++i) long_text += "老师说的话";
  auto heard = [&](const std::string& line) {
    const auto& messages = read(student).record().state.messages;
    return std::any_of(messages.begin(), messages.end(),
                       [&](const ordered_json& message) { return message.value("id", std::string()) == line; });
  };
  auto teacher_says = [&](int count) {
    std::string line;
    for (int n = 0; n < count; ++n) {
      line = quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string();
      with(teacher, [&](RoomView& v, RoomView::Context& cx) {
        v.command("chat.send", ordered_json{{"messageId", line}, {"text", long_text}}, cx);
      });
      ASSERT_TRUE(settle([&] { return !read(teacher).record().state.busy; }));
    }
    ASSERT_TRUE(settle([&] { return heard(line); })) << "the student follows the teacher's chat";
    redraw(student);
    redraw(student);
  };
  teacher_says(8);

  toolkit::Driver driver(*app_, *read(student).record().window);
  ASSERT_TRUE(driver.click("messages"));
  redraw(student);
  redraw(student);
  ASSERT_EQ(read(student).record().panel, Panel::Chat);
  const auto found = driver.find("room-messages");
  ASSERT_TRUE(found);
  const toolkit::Bounds list = found->bounds;
  auto rows = [&] { return chat_rows(driver, read(student)); };
  auto at_newest = [&] {
    const auto shown = rows();
    return !shown.empty() && shown.back().row + 1 == read(student).record().state.messages.size() &&
           std::abs(shown.back().bounds.bottom() - (list.bottom() - 16)) <= 1.0f;
  };
  ASSERT_TRUE(at_newest()) << "the panel opens on the newest line";
  ASSERT_GT(rows().front().row, 0u) << "the chat is longer than the list";

  // Where row `row` is drawn now, if it is built.
  auto bounds_of = [&](std::size_t row) -> std::optional<toolkit::Bounds> {
    for (const auto& shown : rows()) {
      if (shown.row == row) return shown.bounds;
    }
    return std::nullopt;
  };
  // At the newest, a line of the teacher's comes in below the view.
  const auto before = rows();
  teacher_says(1);
  EXPECT_EQ(bounds_of(before.back().row), before.back().bounds) << "the list scrolled by itself";
  if (const auto below = bounds_of(before.back().row + 1)) {
    EXPECT_GE(below->top(), list.bottom() - 16) << "the teacher's new line is in view";
  }

  // Scrolled up to read, another line of the teacher's moves nothing.
  const toolkit::Point wheel_at{list.origin.x + list.size.width / 2, list.origin.y + list.size.height / 2};
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(driver.scroll(wheel_at, {0, -400}));
    redraw(student);
  }
  const auto reading = rows();
  ASSERT_FALSE(at_newest());
  teacher_says(1);
  EXPECT_EQ(bounds_of(reading.front().row), reading.front().bounds) << "the reader was moved by the teacher's line";

  // Typed into the chat input and sent by Tab and Enter, the student's own
  // line brings them down to it once the class carries it.
  const auto send = driver.find("send");
  ASSERT_TRUE(send);
  ASSERT_TRUE(driver.click_at({send->bounds.left() - 40, send->bounds.origin.y + send->bounds.size.height / 2}));
  redraw(student);
  ASSERT_TRUE(driver.type_text("我看完了"));
  redraw(student);
  ASSERT_TRUE(driver.send_keystrokes("tab"));
  redraw(student);
  ASSERT_TRUE(driver.send_keystrokes("enter"));
  app_->run_until_idle();
  const auto carried = [&] {
    const auto& messages = read(student).record().state.messages;
    return !messages.empty() && messages.back().value("text", std::string()) == "我看完了";
  };
  // On a busy machine the class may carry the line before this looks.
  ASSERT_TRUE(read(student).record().pending_message == std::optional<std::string>("我看完了") || carried())
      << "sent by the keys";
  ASSERT_TRUE(settle([&] { return !read(student).record().state.busy && carried(); }));
  for (int n = 0; n < 4; ++n) redraw(student);
  EXPECT_TRUE(at_newest()) << "the sender was left away from their own line";
  EXPECT_EQ(read(student).record().chat.read(*app_).content.str(), "") << "the sent line left the input";
}

// The room keeps only its newest messages: when a new one comes to a full
// room the oldest goes. A person scrolled up to read keeps the message read
// where it was, and so does one whose pointer rests elsewhere.
TEST_F(RoomWindowTest, AChatDroppingItsOldestKeepsTheMessageReadInPlace) {
  auto room = view(open(true));
  const ordered_json me = read(room).record().state.participant["id"];
  with(room, [&](RoomView& v, RoomView::Context&) {
    v.open_panel(Panel::Chat);
    inside(v).state.messages = chat_of(me, 80, 7);
  });
  redraw(room);
  toolkit::Driver driver(*app_, *read(room).record().window);
  const auto found = driver.find("room-messages");
  ASSERT_TRUE(found);
  const toolkit::Bounds list = found->bounds;
  const toolkit::Point wheel_at{list.origin.x + list.size.width / 2, list.origin.y + list.size.height / 2};
  for (const bool pointer_over : {true, false}) {
    for (int n = 0; n < 8; ++n) {
      ASSERT_TRUE(driver.scroll(wheel_at, {0, 600}));
      redraw(room);
    }
    if (!pointer_over) {
      ASSERT_TRUE(driver.move_pointer({2, 2}));
    }
    redraw(room);
    // The message in the middle of the view, by its id.
    const auto rows = chat_rows(driver, read(room));
    const auto middle = std::find_if(rows.begin(), rows.end(), [&](const ChatRow& row) {
      return row.bounds.top() <= wheel_at.y && row.bounds.bottom() >= wheel_at.y;
    });
    ASSERT_NE(middle, rows.end());
    const std::string id = read(room).record().state.messages[middle->row]["id"];
    const toolkit::Bounds before = middle->bounds;
    with(room, [&](RoomView& v, RoomView::Context&) {
      inside(v).state.messages.erase(inside(v).state.messages.begin());
      inside(v).state.messages.push_back({{"id", "m-new-" + std::to_string(pointer_over)}, {"senderParticipantId", "someone"}, {"text", "新的一条"}});
    });
    redraw(room);
    std::optional<toolkit::Bounds> after;
    for (const auto& row : chat_rows(driver, read(room))) {
      if (read(room).record().state.messages[row.row]["id"] == id) after = row.bounds;
    }
    ASSERT_TRUE(after) << "the message read is still built";
    EXPECT_NEAR(after->top(), before.top(), 1.0f) << (pointer_over ? "pointer over the list" : "pointer elsewhere");
    EXPECT_EQ(after->size, before.size);
  }
}

// 5,000 messages of 4,000 characters without a blank: the first frame and
// every later one shape only the few rows in view, and a wheel far down
// reaches the newest.
TEST_F(RoomWindowTest, AChatOfThousandsOfLongMessagesBuildsOnlyTheRowsInView) {
  auto room = view(open(true));
  with(room, [](RoomView& v, RoomView::Context&) { v.open_panel(Panel::Chat); });
  redraw(room);
  redraw(room);
  const std::size_t shaped_before = app_->text_system().cached_layouts();
  const ordered_json me = read(room).record().state.participant["id"];
  with(room, [&](RoomView& v, RoomView::Context&) { inside(v).state.messages = chat_of(me, 5000, 1); });
  redraw(room);
  toolkit::Driver driver(*app_, *read(room).record().window);
  auto rows = [&] { return chat_rows(driver, read(room)); };
  ASSERT_FALSE(rows().empty());
  EXPECT_EQ(rows().front().row, 0u);
  EXPECT_LE(rows().size(), 4u);
  EXPECT_LT(app_->text_system().cached_layouts(), shaped_before + 40) << "only the rows in view are shaped";
  // The first view's layouts stay cached: what the wheel adds is counted.
  const std::size_t shaped_first = app_->text_system().cached_layouts();

  const auto list = driver.find("room-messages");
  ASSERT_TRUE(list);
  const toolkit::Point wheel_at{list->bounds.left() + 40, list->bounds.top() + 40};
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(driver.scroll(wheel_at, {0, 1e9f}));
    redraw(room);
  }
  const auto last = rows();
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back().row, 4999u);
  EXPECT_LE(last.size(), 4u);
  EXPECT_NEAR(last.back().bounds.bottom(), list->bounds.bottom() - 16, 1.0f);
  EXPECT_LT(app_->text_system().cached_layouts(), shaped_first + 40) << "only the rows in view are shaped";
}

// Clearing after a send: only once the room confirms, and not when the
// person typed on meanwhile; a text of 4,000 scalar values with emoji is
// sent, one more is refused.
TEST_F(RoomWindowTest, ChatClearsOnlyTheConfirmedTextAndCountsScalarValues) {
  auto room = view(open(true));
  auto type = [&](std::string text) {
    read(room).record().chat.update(*app_, [&](workspace::input::TextInput& input, auto& cx) { input.set(text, cx); });
  };
  auto chat_text = [&] { return read(room).record().chat.read(*app_).content.str(); };
  type("第一句");
  with(room, [](RoomView& v, RoomView::Context& cx) { v.send_message(cx); });
  ASSERT_TRUE(read(room).record().state.busy);
  EXPECT_EQ(chat_text(), "第一句") << "kept until the room confirms";
  type("第一句，还有");
  ASSERT_TRUE(settle([&] { return !read(room).record().state.busy && !read(room).record().pending_message; }));
  EXPECT_EQ(chat_text(), "第一句，还有") << "typed meanwhile: kept";

  std::string text;
  // 4,000 scalar values in 6,400 bytes, within what the room takes; counted
  // in UTF-16 units the emoji would make it 4,800.
  for (int i = 0; i < 800; ++i) text += "😀abcd";
  type(text);
  with(room, [](RoomView& v, RoomView::Context& cx) { v.send_message(cx); });
  EXPECT_TRUE(read(room).record().error.empty()) << read(room).record().error;
  EXPECT_EQ(read(room).record().pending_message, text) << "handed to the room";
  ASSERT_TRUE(settle([&] { return !read(room).record().state.busy && !read(room).record().pending_message; }));
  type(text + "😀");
  with(room, [](RoomView& v, RoomView::Context& cx) { v.send_message(cx); });
  EXPECT_EQ(read(room).record().error, workspace::room::kChatTooLong);
  EXPECT_FALSE(read(room).record().state.busy);
  EXPECT_EQ(chat_text(), text + "😀");
}

// The invite box's button reads "复制链接" until a copy, "已复制" after.
TEST_F(RoomWindowTest, TheCopyButtonSaysItCopied) {
  auto room = view(open(true));
  with(room, [](RoomView& v, RoomView::Context&) {
    inside(v).class_link = "https://class.example.com/j/?c=ABCDE23456";
    v.open_panel(Panel::Members);
  });
  redraw(room);
  toolkit::Driver driver(*app_, *read(room).record().window);
  const auto before = driver.find("copy-invite");
  ASSERT_TRUE(before);
  ASSERT_TRUE(driver.click("copy-invite"));
  redraw(room);
  const auto after = driver.find("copy-invite");
  ASSERT_TRUE(after);
  // "已复制" is one character shorter than "复制链接": the button narrows.
  EXPECT_LT(after->bounds.size.width, before->bounds.size.width);
  EXPECT_TRUE(read(room).record().link_copied);
}

}  // namespace
