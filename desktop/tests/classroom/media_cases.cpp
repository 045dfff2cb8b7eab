// The own call's controls in the top bar and the device menus, pressed as
// a person would over the fake transport: what reaches the transport in
// which phase and with which rights, the level meter's dots, the share
// control's three answers, the camera retry, and the device menus' rows,
// presses and closing.
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "call_support.h"
#include "widgets/hint.h"
#include "workspace/classroom/media_texts.h"

namespace classroom_media_tests {
namespace {

using namespace classroom_testing;
namespace classroom = workspace::classroom;
using json = nlohmann::json;
using quro_core::scene::camera::CameraState;
using scene::media::Device;

// Each row builds its own harness, draws the bar with the given state and right, presses one
// control once and compares the recorded transport calls. The right limits only turning on:
// withheld and off gives no call, while withheld and still on gives "off", so a user can always
// silence a device that is running. Outside phase 2 nothing is sent, whatever the right.
TEST(MediaGroup, SwitchesReachTheTransportOnlyInTheRoomAndNeverTurnOnWhatTheTeacherWithheld) {
  struct Case {
    const char* name;
    const char* control;
    std::uint64_t phase;
    bool allowed;
    bool on;
    // Empty means the press must not reach the transport at all.
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"mic while joining", "mic", 1, true, true, {}},
      {"mic on in the room", "mic", 2, true, true, {"microphone:off"}},
      {"mic off in the room", "mic", 2, true, false, {"microphone:on"}},
      {"mic off, withheld", "mic", 2, false, false, {}},
      {"mic still on, withheld", "mic", 2, false, true, {"microphone:off"}},
      {"camera while leaving", "camera", 3, true, false, {}},
      {"camera on in the room", "camera", 2, true, true, {"camera:off"}},
      {"camera off in the room", "camera", 2, true, false, {"camera:on"}},
      {"camera off, withheld", "camera", 2, false, false, {}},
      {"camera still on, withheld", "camera", 2, false, true, {"camera:off"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both switches start in the same state; only the right of the pressed control is changed
    // below.
    CallHarness h(json{{"phase", c.phase}, {"mic", c.on}, {"camera", c.on}});
    const bool mic = std::string(c.control) == "mic";
    h.on_media([&](MediaSession& m, MediaSession::Context&) {
      (mic ? m.may_publish_audio : m.may_publish_video) = c.allowed;
    });
    // The right was changed directly on the session, so the bar is brought up to date before the
    // press lands on it.
    h.refresh();
    // The transport changes its report without a poll: only a press that
    // polls shows the new value in the same drawing.
    h.fake().status[c.control] = !c.on;
    h.press(std::string(c.control));
    EXPECT_EQ(h.calls(), c.calls);
    // Rows without a call skip this check: they make no claim about whether a refused press polls.
    if (!c.calls.empty()) {
      EXPECT_EQ(h.media.read(*h.app).state[c.control], !c.on) << "polled at once";
    }
    // Holds for refused presses too: a withheld or mistimed press ends in the control and raises
    // no event.
    EXPECT_TRUE(h.events.empty());
  }
}

// For the microphone and camera the first argument is the right and the second the current state;
// a withheld right decides the text whatever the state, tried with the microphone on and the
// camera off. For sharing the arguments are the own share, then the other side's.
TEST(MediaGroup, TooltipsTellTheTeachersSwitchTheUsersAndTheShare) {
  EXPECT_EQ(classroom::mic_tooltip(true, true), "静音");
  EXPECT_EQ(classroom::mic_tooltip(true, false), "麦克风已关闭，点击开启");
  EXPECT_EQ(classroom::mic_tooltip(false, true), "老师已关闭你的麦克风");
  EXPECT_EQ(classroom::camera_tooltip(true, true), "关闭摄像头");
  EXPECT_EQ(classroom::camera_tooltip(true, false), "摄像头已关闭，点击开启");
  EXPECT_EQ(classroom::camera_tooltip(false, false), "老师已关闭你的摄像头");
  EXPECT_EQ(classroom::share_tooltip(true, true), "结束共享") << "the own share wins";
  EXPECT_EQ(classroom::share_tooltip(false, true), "对方正在共享屏幕");
  EXPECT_EQ(classroom::share_tooltip(false, false), "共享屏幕");
}

TEST(MediaGroup, AWithheldMicrophoneSaysWhoTurnedItOff) {
  CallHarness h(json{{"phase", 2}, {"mic", false}});
  // Only the right is taken away; the status already reports the microphone as off, so the text
  // has to come from the right and not from the state.
  h.on_media([](MediaSession& m, MediaSession::Context&) { m.may_publish_audio = false; });
  h.refresh();
  toolkit::Window* raw = h.app->window(h.window.id());
  ASSERT_TRUE(h.driver().hover("mic"));
  // The hover is worked through first, so that the tooltip's delay is already running when the
  // clock moves; the clock is advanced by hand and the test never sleeps.
  h.app->run_until_idle();
  h.app->advance_clock(std::chrono::milliseconds(500));
  ASSERT_TRUE(raw->tooltip_visible());
  // The window hands out its tooltip as a view of no particular type, so the entity is wrapped
  // again as a ControlHint to read its text. An entity that is already gone upgrades to nothing,
  // which the next check catches.
  auto hint = toolkit::WeakEntity<workspace::ui::ControlHint>(raw->tooltip_view().entity().cell()).upgrade();
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->read(*h.app).text.str(), "老师已关闭你的麦克风");
}

// Dot i lights when the volume is above 20 * i, so the boundaries belong to the lower count: 20
// lights one dot (20 > 0, but not 20 > 20) and 21 lights two. Values past 100 stay at five dots,
// and a negative number or a value that is not a number lights none.
TEST(MediaGroup, TheLevelMeterLightsADotAboveEachFifthOfTheVolume) {
  struct Case {
    // Kept as json so that a row can hold a wrong type, such as the string "80".
    json volume;
    std::size_t lit;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {20, 1}, {21, 2}, {100, 5}, {150, 5}, {1'000'000'000, 5}, {-1, 0}, {"80", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume.dump());
    CallHarness h(json{{"phase", 2}, {"mic", true}, {"micVolume", c.volume}});
    auto picture = h.driver().screenshot();
    ASSERT_TRUE(picture);
    for (std::size_t i = 0; i < 5; ++i) {
      auto dot = h.driver().find(toolkit::ElementId("mic-level-dot", i));
      ASSERT_TRUE(dot);
      // The middle of the dot is sampled, away from its blended edge, so the colour can be
      // compared exactly.
      const auto centre = dot->bounds.center();
      EXPECT_EQ(picture->pixel(static_cast<int>(centre.x), static_cast<int>(centre.y)).to_rgba32(),
                toolkit::rgb(i < c.lit ? 0x86B6DC : 0x41494B).to_rgba32())
          << "dot " << i;
    }
  }
  // Off or outside the room there is no meter at all.
  CallHarness off(json{{"phase", 2}, {"mic", false}, {"micVolume", 80}});
  // The meter must be absent, not merely dark, although the status still carries a volume.
  EXPECT_FALSE(off.driver().exists("mic-level"));
  CallHarness joining(json{{"phase", 1}, {"mic", true}, {"micVolume", 80}});
  // Shows that the bar itself is drawn while joining, so the missing meter below is not just a
  // missing bar.
  EXPECT_TRUE(joining.driver().exists("mic"));
  EXPECT_FALSE(joining.driver().exists("mic-level"));
}

// The level moving alone, as it does several times a second while someone
// speaks, relights the dots that changed without building the view, with
// the pixels a whole frame gives; switching the microphone off still takes
// the meter away.
TEST(MediaGroup, ALevelThatMovedAloneRelightsTheDotsWithoutBuildingTheView) {
  // Loud throughout: who is speaking, drawn apart from the dots, stays.
  CallHarness h(json{{"phase", 2}, {"mic", true}, {"micVolume", 30}});
  h.set_status(json{{"phase", 2}, {"mic", true}, {"micVolume", 30}});
  toolkit::Window& window = *h.app->window(h.window.id());
  // Counts the lit dots from the painted pixels, not from the model. The lambda returns a value,
  // where gtest's ASSERT macros cannot be used, so a missing picture or dot is reported by EXPECT
  // and then skipped by the loop condition and the continue.
  const auto lit = [&] {
    auto picture = h.driver().screenshot();
    EXPECT_TRUE(picture);
    std::size_t count = 0;
    for (std::size_t i = 0; picture && i < 5; ++i) {
      auto dot = h.driver().find(toolkit::ElementId("mic-level-dot", i));
      EXPECT_TRUE(dot);
      if (!dot) continue;
      const auto centre = dot->bounds.center();
      const auto colour = picture->pixel(static_cast<int>(centre.x), static_cast<int>(centre.y)).to_rgba32();
      // A third colour fails here instead of being counted silently as a dark dot.
      EXPECT_TRUE(colour == toolkit::rgb(0x86B6DC).to_rgba32() || colour == toolkit::rgb(0x41494B).to_rgba32()) << "dot " << i;
      count += colour == toolkit::rgb(0x86B6DC).to_rgba32() ? 1 : 0;
    }
    return count;
  };
  ASSERT_EQ(lit(), 2u);
  // From two dots at 30 the level goes up to five (90 > 80), down to three (41 > 40) and down to
  // one (13), so dots are both lit and darkened without a build.
  for (const auto& [volume, dots] : std::vector<std::pair<int, std::size_t>>{{90, 5}, {41, 3}, {13, 1}}) {
    SCOPED_TRACE(volume);
    // Read just before the new status and compared right after it, ahead of the screenshots and
    // the refresh, so only the status change can raise the count.
    const auto built = window.built_frame_count();
    h.set_status(json{{"phase", 2}, {"mic", true}, {"micVolume", volume}});
    EXPECT_EQ(window.built_frame_count(), built) << "the view is not built again";
    EXPECT_EQ(lit(), dots);
    // Has to be taken before the refresh: afterwards the partly repainted picture is gone and the
    // comparison would set a whole frame against itself.
    auto partial = h.driver().screenshot();
    ASSERT_TRUE(partial);
    h.refresh();
    auto whole = h.driver().screenshot();
    ASSERT_TRUE(whole);
    // Every pixel is compared, so a leftover beside the dots' middles, which lit() never samples,
    // is caught as well.
    EXPECT_TRUE(partial->pixels == whole->pixels) << "as a whole frame paints it";
  }
  // The volume is still 60 here, so it is the switch and not a silent level that removes the
  // meter.
  h.set_status(json{{"phase", 2}, {"mic", false}, {"micVolume", 60}});
  EXPECT_FALSE(h.driver().exists("mic-level"));
}

// The order of the answers matters: the own share is looked at first, then the other side's, and
// only with neither, in the room, does the picker open. Stopping is the only one that shows up
// among the transport calls.
TEST(MediaGroup, TheShareControlStopsTheOwnShareIgnoresTheOthersAndElseOpensThePicker) {
  struct Case {
    const char* name;
    json status;
    std::vector<std::string> calls;
    // Holds nothing where the press must leave every menu closed.
    std::optional<std::uint8_t> menu;
  };
  const Case cases[] = {
      {"sharing", {{"phase", 2}, {"sharing", true}}, {"stop_screen"}, std::nullopt},
      {"the other shares", {{"phase", 2}, {"remoteScreen", "u-2"}}, {}, std::nullopt},
      {"both: the own share wins", {{"phase", 2}, {"sharing", true}, {"remoteScreen", "u-2"}}, {"stop_screen"}, std::nullopt},
      {"neither", {{"phase", 2}}, {}, classroom::kScreenPickerMenu},
      {"neither, while joining: no picker", {{"phase", 1}}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallHarness h(c.status);
    // Granted in all rows, so where the picker stays closed the cause is the status and not a
    // lacking permission.
    h.fake().sources.permitted = true;
    h.press("share-screen");
    EXPECT_EQ(h.calls(), c.calls);
    EXPECT_EQ(h.shown().menu, c.menu);
    // The open menu belongs to the view and the picker to the media session; the two have to
    // appear together.
    EXPECT_EQ(h.media.read(*h.app).picker.has_value(), c.menu.has_value());
  }
}

TEST(MediaGroup, ShareScreenIsOfferedOnlyWithTheRightAndTheGroupOnlyForThisClasssCall) {
  CallHarness h(json{{"phase", 2}});
  EXPECT_TRUE(h.driver().exists("share-screen"));
  // Losing this right hides the control altogether, unlike the microphone and camera, which stay
  // in the bar when withheld.
  h.on_media([](MediaSession& m, MediaSession::Context&) { m.may_share_screen = false; });
  h.refresh();
  EXPECT_FALSE(h.driver().exists("share-screen"));
  EXPECT_TRUE(h.driver().exists("mic"));
  // The call is still in phase 2, but the view now belongs to another room, so the whole group has
  // to go. The share control is left out of the list below because the lost right has already
  // hidden it.
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.room_tag = "another-room"; });
  h.refresh();
  for (const char* id : {"mic", "microphone-devices", "camera", "camera-devices"}) EXPECT_FALSE(h.driver().exists(std::string(id))) << id;
}

// First retry_offered is tried alone over camera states 0 to 10, where 6 to 10 are the five
// failures, then the button is pressed in a drawn view. The right, the phase and the state must
// all agree before a retry is offered.
TEST(MediaGroup, RetryCameraIsOfferedForTheFiveFailuresWhileTheCameraIsAllowed) {
  for (int state = 0; state <= 10; ++state) {
    for (const bool allowed : {true, false}) {
      classroom::CallFrame call;
      call.ours = true;
      call.phase = 2;
      call.camera_allowed = allowed;
      // The cast ties the loop to the numeric order of CameraState: moving or inserting
      // enumerators shifts which values the bound of 6 covers.
      call.camera_state = static_cast<CameraState>(state);
      EXPECT_EQ(classroom::retry_offered(call), allowed && state >= 6) << state << " " << allowed;
      call.phase = 1;
      EXPECT_FALSE(classroom::retry_offered(call));
    }
  }
  // Pressed: the camera goes off and on again through the transport.
  CallHarness h(json{{"phase", 2}, {"camera", true}, {"cameraSelectionFailed", true}});
  ASSERT_TRUE(h.driver().exists("retry-camera"));
  h.press("retry-camera");
  // One press gives both calls, and the order counts: ending on "off" would leave the camera dark.
  EXPECT_EQ(h.calls(), (std::vector<std::string>{"camera:off", "camera:on"}));
}

TEST(MediaGroup, TheCameraButtonStaysPutWhileTheRetryComesAndGoes) {
  const json failed = {{"phase", 2}, {"camera", true}, {"cameraSelectionFailed", true}};
  CallHarness h(failed);
  ASSERT_TRUE(h.driver().exists("retry-camera"));
  // Measured while the retry is shown; both later positions are compared with this one.
  auto before = h.driver().find("camera");
  ASSERT_TRUE(before);
  // Turned off: the failure is over and the retry goes.
  h.press("camera");
  EXPECT_EQ(h.calls(), (std::vector<std::string>{"camera:off"}));
  // The new state is reported by hand; the press alone is only checked for its call.
  h.set_status({{"phase", 2}, {"camera", false}});
  EXPECT_FALSE(h.driver().exists("retry-camera"));
  auto off = h.driver().find("camera");
  ASSERT_TRUE(off);
  // If the retry's coming and going moved the camera button, a second click at the same spot would
  // hit something else.
  EXPECT_EQ(off->bounds, before->bounds) << "the next press at the same place reaches the camera again";
  // On again and failing: the retry comes back, the camera stays.
  h.press("camera");
  h.set_status(failed);
  EXPECT_TRUE(h.driver().exists("retry-camera"));
  auto again = h.driver().find("camera");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->bounds, before->bounds);
}

// Shared by the menu tests: the second microphone is in use, there is no speaker, and the camera
// list has an entry without an id between two valid ones, the last of which has no name. Tests
// that need other values change a copy.
const json kTwoMicrophones = {
    {"phase", 2},
    {"micDevices", json::array({{{"id", "m1"}, {"name", "内置麦克风"}}, {{"id", "m2"}, {"name", "USB 麦克风"}}})},
    {"micSelectedId", "m2"},
    {"speakerDevices", json::array()},
    {"cameraDevices", json::array({{{"id", "c1"}, {"name", "前置摄像头"}}, {{"name", "无编号"}}, {{"id", "c2"}}})},
    {"cameraSelectedId", "c1"},
};

// Row numbers count the rows shown, not the entries reported: with the entry lacking an id
// skipped, c2 is the third camera reported but row 1. The bare id names a list, the id with a
// number one of its rows.
TEST(DeviceMenus, RowsCarryTheMarkTheNameAndTheirListsId) {
  CallHarness h(kTwoMicrophones);
  h.press("microphone-devices");
  EXPECT_EQ(h.shown().menu, std::optional<std::uint8_t>(classroom::kMicrophoneMenu));
  auto d = h.driver();
  ASSERT_TRUE(d.exists("device-menu"));
  EXPECT_TRUE(d.exists(toolkit::ElementId("microphone-device", 0)));
  EXPECT_TRUE(d.exists(toolkit::ElementId("microphone-device", 1)));
  EXPECT_FALSE(d.exists("speaker-device")) << "no speaker: the line instead of a list";
  EXPECT_FALSE(d.exists("camera-device"));
  const auto options = h.media.read(*h.app).device_options(Device::Microphone);
  ASSERT_EQ(options.size(), 2u);
  // Spaces stand where the chosen row has its tick, so a row without the mark still begins with a
  // prefix.
  EXPECT_EQ(classroom::device_row_text(options[0]), "   内置麦克风");
  EXPECT_EQ(classroom::device_row_text(options[1]), "✓ USB 麦克风");
  // Placement: 44 px into the board area, 16 px from its right, 280 px wide.
  auto panel = d.find("device-menu");
  auto area = d.find("object-drop-target");
  ASSERT_TRUE(panel && area);
  // Measured against the board area and not the window, so the bar above can change without
  // touching these numbers.
  EXPECT_EQ(panel->bounds.origin.y - area->bounds.origin.y, 44);
  EXPECT_EQ(area->bounds.right() - panel->bounds.right(), 16);
  EXPECT_EQ(panel->bounds.size.width, 280);

  // The other arrow is outside the open menu: its press closes the menu and
  // goes no further; the next one opens the camera menu, with one list and
  // rows only for devices with an id.
  h.press("camera-devices");
  EXPECT_FALSE(h.shown().menu);
  h.press("camera-devices");
  EXPECT_EQ(h.shown().menu, std::optional<std::uint8_t>(classroom::kCameraMenu));
  EXPECT_TRUE(h.driver().exists(toolkit::ElementId("camera-device", 1)));
  EXPECT_FALSE(h.driver().exists(toolkit::ElementId("camera-device", 2)));
  EXPECT_FALSE(h.driver().exists("microphone-device"));
  const auto cameras = h.media.read(*h.app).device_options(Device::Camera);
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(classroom::device_row_text(cameras[1]), "   摄像头") << "a device without a name is called by its kind";
  // The same arrow again closes it.
  h.press("camera-devices");
  EXPECT_FALSE(h.shown().menu);
}

// Accepted or refused, a choice sends one selection first and closes the menu. The device already
// in use is sent again as well, not filtered out. A refusal shows only in the notice and the
// status line.
TEST(DeviceMenus, ChoosingADeviceSelectsItAndClosesTheMenuWhateverTheAnswer) {
  struct Case {
    const char* name;
    const char* opener;
    toolkit::ElementId row;
    bool accepted;
    std::string call;
    // Empty means that no notice may be left; the status line is then not checked.
    const char* notice;
  };
  const Case cases[] = {
      {"the other microphone", "microphone-devices", toolkit::ElementId("microphone-device", 0), true, "select_microphone:m1", ""},
      {"the chosen one again", "microphone-devices", toolkit::ElementId("microphone-device", 1), true, "select_microphone:m2", ""},
      {"a camera, refused", "camera-devices", toolkit::ElementId("camera-device", 1), false, "select_camera:c2",
       "切换摄像头失败，请检查设备连接或占用情况"},
      {"a microphone, refused", "microphone-devices", toolkit::ElementId("microphone-device", 0), false, "select_microphone:m1",
       "切换麦克风失败，请检查设备连接或占用情况"},
      {"a speaker", "microphone-devices", toolkit::ElementId("speaker-device", 0), true, "select_speaker:s1", ""},
  };
  // A copy, so that the speaker list exists for the last row and the shared status stays as it is.
  json with_speaker = kTwoMicrophones;
  with_speaker["speakerDevices"] = json::array({{{"id", "s1"}, {"name", "耳机"}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallHarness h(with_speaker);
    h.fake().accept_selection = c.accepted;
    h.press(std::string(c.opener));
    h.press(c.row);
    EXPECT_FALSE(h.shown().menu);
    // Stops the test before front() is called on an empty list.
    ASSERT_FALSE(h.calls().empty());
    EXPECT_EQ(h.calls().front(), c.call);
    EXPECT_FALSE(h.driver().exists("device-menu"));
    const auto& m = h.media.read(*h.app);
    // Camera outcomes have a notice of their own, while the microphone and the speaker share the
    // device notice.
    EXPECT_EQ(c.call.starts_with("select_camera") ? m.camera_notice : m.device_notice.text, c.notice);
    if (*c.notice != 0) {
      EXPECT_EQ(h.shown().status(*h.app), c.notice) << "the status line tells the outcome";
    }
    EXPECT_TRUE(m.microphone_on && m.camera_on) << "switching never mutes";
  }
}

TEST(DeviceMenus, TheCloseButtonEscapeAndAPressOutsideCloseIt) {
  CallHarness h(kTwoMicrophones);
  h.press("microphone-devices");
  // The close button has this one id in both menus, so it closes the microphone menu too.
  h.press("close-camera-menu");
  EXPECT_FALSE(h.shown().menu);
  h.press("camera-devices");
  ASSERT_TRUE(h.driver().send_keystrokes("escape"));
  // Input sent straight through the driver is followed by a draw before the state is read.
  h.draw();
  EXPECT_FALSE(h.shown().menu);
  h.press("camera-devices");
  // The point must stay outside the panel, which is 280 px wide near the right edge of the board
  // area; a wider or moved menu could come to cover it.
  ASSERT_TRUE(h.driver().click_at({400, 500}));
  h.draw();
  EXPECT_FALSE(h.shown().menu);
  EXPECT_TRUE(h.calls().empty());
}

// The menu by the keyboard alone: it opens on the device in use and holds
// the keys (Down and Up walk its rows and its close button, round at the
// ends); Enter chooses, Escape closes; either way the focus is back on the
// arrow that opened it, which opens it again on the new choice.
TEST(DeviceMenus, TheKeyboardWalksTheMenuAndGivesTheFocusBackToItsArrow) {
  CallHarness h(kTwoMicrophones);
  toolkit::Window* raw = h.app->window(h.window.id());
  ASSERT_NE(raw, nullptr);
  const toolkit::ElementId opener("microphone-devices");
  const toolkit::ElementId close("close-camera-menu");
  const toolkit::ElementId built_in("microphone-device", 0);
  const toolkit::ElementId usb("microphone-device", 1);
  // Turns the focused element into a short name, so that a failed step reads as "close" or "usb".
  auto focused = [&] {
    return focused_name(*raw, {{opener, "arrow"}, {close, "close"}, {built_in, "built-in"}, {usb, "usb"}});
  };
  struct Step {
    const char* keys;
    bool open;
    const char* focused;
  };
  // An ASSERT inside the lambda leaves only the lambda, so a key that cannot be sent ends this
  // walk while the test goes on.
  auto walk = [&](std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
      ASSERT_TRUE(h.driver().send_keystrokes(step.keys)) << step.keys;
      h.draw();
      EXPECT_EQ(h.shown().menu.has_value(), step.open) << "after " << step.keys;
      EXPECT_EQ(focused(), step.focused) << "after " << step.keys;
    }
  };
  // A press leaves the focus on the arrow; then the keys.
  h.press(opener);
  EXPECT_EQ(focused(), "usb") << "the menu opens on the device in use";
  // The ring is built-in, usb, close. From usb, Down reaches close and Down again wraps to
  // built-in; Up wraps back to close, then goes to usb and built-in, where the next step's Enter
  // chooses.
  walk({{"down", true, "close"}, {"down", true, "built-in"}, {"up", true, "close"}, {"up", true, "usb"}, {"up", true, "built-in"}});
  EXPECT_TRUE(h.calls().empty()) << "walking chooses nothing";
  walk({{"enter", false, "arrow"}});
  EXPECT_EQ(h.calls(), std::vector<std::string>{"select_microphone:m1"});
  // No new status is set in between, yet the menu opens on built-in: the accepted choice is enough
  // to move the starting row. Space works because the focus came back to the arrow.
  walk({{"space", true, "built-in"}, {"escape", false, "arrow"}});
  EXPECT_EQ(h.calls().size(), 1u) << "Escape chose nothing";
}

// Opened by the pointer while the board holds the keys (after a stroke or
// a tool's button), the menu gives them back to the board however it
// closes: its tool letters work at once, not only after a press on it.
TEST(DeviceMenus, OpenedByThePointerTheyGiveTheKeysBackToTheBoard) {
  struct Case {
    const char* name;
    const char* closing;  // a key, or empty for a press on the other microphone
  };
  for (const Case& c : {Case{"Escape", "escape"}, Case{"a choice", ""}}) {
    SCOPED_TRACE(c.name);
    CallHarness h(kTwoMicrophones);
    toolkit::Window* raw = h.app->window(h.window.id());
    ASSERT_NE(raw, nullptr);
    // Puts the focus on the board before the arrow is pressed, since what held the keys at opening
    // decides who gets them back; in the keyboard test it is the arrow.
    h.in_window([](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) {
      window.focus(v.board.read(cx.app()).focus);
    });
    h.draw();
    h.press("microphone-devices");
    ASSERT_TRUE(h.shown().menu);
    if (*c.closing != 0) {
      ASSERT_TRUE(h.driver().send_keystrokes(c.closing));
    } else {
      h.press(toolkit::ElementId("microphone-device", 0));
    }
    h.draw();
    EXPECT_FALSE(h.shown().menu);
    EXPECT_TRUE(raw->is_focused(h.board().focus)) << "the board holds the keys again";
    // Goes beyond the focus check: the letter has to arrive at the board and change its tool.
    ASSERT_TRUE(h.driver().send_keystrokes("e"));
    h.draw();
    EXPECT_EQ(h.board().model.tool(), scene::Tool::Eraser);
  }
}

// The press is remembered in the view although nothing is drawn in phase 1, and the same stored
// menu appears once the status reports phase 2, with no second press. The screen picker differs:
// while joining it does not open at all.
TEST(DeviceMenus, WhileJoiningTheMenuWaitsUndrawnAndShowsInTheRoom) {
  json joining = kTwoMicrophones;
  joining["phase"] = 1;
  CallHarness h(joining);
  h.press("camera-devices");
  EXPECT_EQ(h.shown().menu, std::optional<std::uint8_t>(classroom::kCameraMenu));
  EXPECT_FALSE(h.driver().exists("device-menu"));
  h.set_status(kTwoMicrophones);
  EXPECT_TRUE(h.driver().exists(toolkit::ElementId("camera-device", 0)));
}

TEST(DeviceMenus, ManyDevicesWithLongNamesScrollAndOddEntriesAreSkipped) {
  json mics = json::array();
  // Ids run from m0 to m499, so the last valid row is 499 and a row 500 would mean that one of the
  // two odd entries below got through.
  for (int i = 0; i < 500; ++i) mics.push_back({{"id", fmt::format("m{}", i)}, {"name", std::string(10'000, 'x')}});
  mics.push_back({{"name", "无编号"}});
  // Not even an object: reading an id from it must be guarded by a type check.
  mics.push_back(7);
  CallHarness h(json{{"phase", 2}, {"micDevices", mics}, {"micSelectionMissing", true}});
  h.press("microphone-devices");
  auto list = h.driver().find("microphone-device");
  auto last = h.driver().find(toolkit::ElementId("microphone-device", 499));
  // A row scrolled out of sight can still be found by its id; only its visible flag tells that it
  // is out of view.
  ASSERT_TRUE(list && last);
  EXPECT_LE(list->bounds.size.height, 180);
  EXPECT_FALSE(last->visible) << "the rest scroll";
  EXPECT_FALSE(h.driver().exists(toolkit::ElementId("microphone-device", 500)));
  auto panel = h.driver().find("device-menu");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->bounds.size.width, 280) << "a long name is cut, never widens the menu";
  const auto row = classroom::device_row_text(h.media.read(*h.app).device_options(Device::Microphone)[0]);
  // The 10,000 characters are already shortened in the row's text itself, not just clipped when
  // painted, so the cost of laying out text stays bounded for each row. The size is in bytes and
  // includes the mark's prefix.
  EXPECT_LT(row.size(), 700u) << "cut before it is shaped";
}

}  // namespace
}  // namespace classroom_media_tests
