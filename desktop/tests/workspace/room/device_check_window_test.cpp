// The pre-class device check in a real class of the local test service,
// headless on virtual time with the media session over the in-process
// transport: its switches, the speaker test, the device pickers with the
// injected lists, the check hook and the card's look, pressed through the
// driver and sampled from the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "headless_support.h"
#include "transport/channels.h"
#include "transport/event_transport.h"
#include "widgets/palette.h"
#include "workspace/bind_keys.h"
#include "workspace/classroom/media_texts.h"
#include "workspace/room/room_pair_support.h"

namespace {

using nlohmann::json;
using room_testing::RoomViewTest;
using scene::media::Device;
using scene::media::MediaSession;
using workspace::room::Panel;
using workspace::room::RoomView;
using namespace std::chrono_literals;

constexpr std::uint8_t kNone = 255;
const char* const kDeviceKeys[] = {"cameraDevices", "cameraSelectedId", "micDevices",
                                   "micSelectedId", "speakerDevices",   "speakerSelectedId"};

class DeviceCheckWindow : public RoomViewTest {
 protected:
  // A teacher's class whose call is in the room with `status`, the device
  // check shown, and the system sound recorded.
  toolkit::Entity<RoomView> in_call(json status) {
    auto room = view(open(true));
    EXPECT_TRUE(settle([&] { return !maker_.made.empty() && media_.read(*app_).owner == read(room).record().tag; }));
    status["phase"] = 2;
    maker_.last().status = status;
    EXPECT_TRUE(settle([&] { return media_.read(*app_).phase() == 2; }));
    media_.update(*app_, [this](MediaSession& s, auto&) { s.system_sound = [this](bool ping) { sounds_.push_back(ping); }; });
    with(room, [](RoomView& v, RoomView::Context& cx) {
      v.open_device_check();
      cx.notify();
    });
    redraw(room);
    return room;
  }
  void redraw(const toolkit::Entity<RoomView>& room) {
    if (auto* shown = app_->window(read(room).record().window->id())) shown->refresh();
    app_->run_until_idle();
  }
  std::uint32_t pixel(const toolkit::Entity<RoomView>& room, float x, float y) {
    redraw(room);
    return desktop_testing::frame_rgb(*app_, *read(room).record().window, {x, y});
  }
  // How many pixels of exactly `rgb` the card shows.
  std::size_t count_in_card(const toolkit::Entity<RoomView>& room, std::uint32_t rgb) {
    redraw(room);
    toolkit::Driver driver(*app_, *read(room).record().window);
    const auto card = driver.find("check-card");
    const auto shot = driver.screenshot();
    if (!card || !shot) return 0;
    std::size_t found = 0;
    const auto& b = card->bounds;
    for (int y = static_cast<int>(b.origin.y); y < static_cast<int>(b.origin.y + b.size.height); ++y) {
      for (int x = static_cast<int>(b.origin.x); x < static_cast<int>(b.origin.x + b.size.width); ++x) {
        if ((shot->pixel(x, y).to_rgba32() >> 8) == rgb) ++found;
      }
    }
    return found;
  }
  std::vector<std::string> calls_since(std::size_t from) {
    const auto& all = maker_.last().calls;
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
  // Gives `id` the keyboard focus, as a press released elsewhere does, and
  // draws the frame that the next key meets.
  void focus(const toolkit::Entity<RoomView>& room, const toolkit::ElementId& id) {
    toolkit::Driver driver(*app_, *read(room).record().window);
    const auto found = driver.find(id);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(driver.mouse_down(found->visible_bounds.center()));
    ASSERT_TRUE(driver.mouse_up({1, 1}));
    redraw(room);
  }
  // Activates `id` from the keyboard after `change` was made to the media
  // session between the drawing and the key (a pointer press would draw
  // again between its press and its release); the transport calls made.
  template <class Change>
  std::vector<std::string> press_after(const toolkit::Entity<RoomView>& room, const char* id, Change change) {
    focus(room, toolkit::ElementId(std::string(id)));
    media_.update(*app_, [&](MediaSession& s, auto&) { change(s); });
    const auto from = maker_.last().calls.size();
    toolkit::Driver driver(*app_, *read(room).record().window);
    EXPECT_TRUE(driver.send_keystrokes("space")) << id;
    app_->run_until_idle();
    return calls_since(from);
  }
  std::vector<bool> sounds_;
};

TEST_F(DeviceCheckWindow, TheSwitchesActOnWhatTheCardShowedAndOnlyInTheRoom) {
  auto room = in_call({{"mic", true}, {"camera", true}, {"micVolume", 50}});
  toolkit::Driver driver(*app_, *read(room).record().window);
  ASSERT_TRUE(driver.exists("check-mic") && driver.exists("check-camera"));

  // A press switches off and polls at once: the fake's next status is in
  // the session before any time passes.
  auto from = maker_.last().calls.size();
  maker_.last().status["mic"] = false;
  ASSERT_TRUE(driver.click("check-mic"));
  app_->run_until_idle();
  EXPECT_EQ(calls_since(from), (std::vector<std::string>{"microphone:off"}));
  EXPECT_EQ(media_.read(*app_).state["mic"], false) << "polled in the press";
  from = maker_.last().calls.size();
  maker_.last().status["camera"] = false;
  ASSERT_TRUE(driver.click("check-camera"));
  app_->run_until_idle();
  EXPECT_EQ(calls_since(from), (std::vector<std::string>{"camera:off"}));

  // The card now offers to switch both on. A call that left the room
  // after the card was drawn takes nothing; neither does turning on after
  // the teacher withdrew the right.
  for (const char* id : {"check-mic", "check-camera"}) {
    EXPECT_EQ(press_after(room, id, [](MediaSession& s) { s.state["phase"] = 1; }), std::vector<std::string>{})
        << id << " outside the room";
    app_->advance_clock(scene::media::kQuietPollPeriod);  // polled back into the room
  }
  EXPECT_EQ(press_after(room, "check-mic", [](MediaSession& s) { s.may_publish_audio = false; }), std::vector<std::string>{});
  EXPECT_EQ(press_after(room, "check-camera", [](MediaSession& s) { s.may_publish_video = false; }), std::vector<std::string>{});
  redraw(room);
  EXPECT_FALSE(driver.exists("check-mic") || driver.exists("check-camera")) << "shown only while allowed";
  EXPECT_TRUE(driver.exists("enter-classroom"));

  // Out of the call the switches go; the card still lets one in.
  maker_.last().status = {{"phase", 0}};
  media_.update(*app_, [](MediaSession& s, auto&) { s.may_publish_audio = s.may_publish_video = true; });
  app_->advance_clock(scene::media::kQuietPollPeriod);
  redraw(room);
  EXPECT_FALSE(driver.exists("check-mic") || driver.exists("check-camera"));
  EXPECT_TRUE(driver.exists("enter-classroom") && driver.exists("speaker-test"));
}

TEST_F(DeviceCheckWindow, TheSpeakerTestPlaysThroughTheCallElseTheSystemSound) {
  auto room = in_call({{"mic", true}});
  toolkit::Driver driver(*app_, *read(room).record().window);
  const auto button = driver.find("speaker-test");
  ASSERT_TRUE(button) << button.error();
  const toolkit::Point inside{button->bounds.origin.x + 2, button->bounds.origin.y + button->bounds.size.height / 2};
  const std::uint32_t before = pixel(room, inside.x, inside.y);
  EXPECT_NE(before, workspace::ui::palette::kDarkToolbar);

  maker_.last().play_speaker_test = true;
  auto from = maker_.last().calls.size();
  ASSERT_TRUE(driver.click("speaker-test"));
  app_->run_until_idle();
  const auto played = calls_since(from);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_TRUE(played[0].starts_with("test_speaker:") && played[0].ends_with("quroclass-speaker-test.wav:1050")) << played[0];
  EXPECT_TRUE(sounds_.empty());
  EXPECT_TRUE(read(room).record().speaker_tested);
  ASSERT_TRUE(driver.move_pointer({1, 1}));
  EXPECT_EQ(pixel(room, inside.x, inside.y), workspace::ui::palette::kDarkToolbar) << "the selected look";

  // A transport that cannot play it: the system sound, once; still tested.
  maker_.last().play_speaker_test = false;
  ASSERT_TRUE(driver.click("speaker-test"));
  app_->run_until_idle();
  EXPECT_EQ(sounds_, std::vector<bool>{true});
  EXPECT_TRUE(read(room).record().speaker_tested);
  ASSERT_TRUE(driver.move_pointer({1, 1}));
  EXPECT_EQ(pixel(room, inside.x, inside.y), workspace::ui::palette::kDarkToolbar);
}

TEST_F(DeviceCheckWindow, ThePickersListChooseAndCloseOnAnyPressOutside) {
  auto room = in_call({{"mic", true}});
  toolkit::Driver driver(*app_, *read(room).record().window);
  EXPECT_FALSE(driver.exists("pick-microphone-device")) << "no options: the name only";
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_device_lists(true, cx); });
  // The fake reports the injected lists from now on, so polls keep them.
  maker_.last().status = media_.read(*app_).state;
  redraw(room);
  const auto& session = media_.read(*app_);
  EXPECT_EQ(session.device_name(Device::Microphone), "MacBook Pro 麦克风（系统默认）");
  EXPECT_EQ(session.device_name(Device::Camera), "FaceTime 高清摄像头（内建）");
  auto options = session.device_options(Device::Microphone);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(workspace::classroom::device_row_text(options[0]), "✓ MacBook Pro 麦克风");
  EXPECT_EQ(workspace::classroom::device_row_text(options[1]), "   USB 耳机麦克风");
  for (const char* picker : {"pick-camera-device", "pick-microphone-device", "pick-speaker-device"}) {
    EXPECT_TRUE(driver.exists(toolkit::ElementId(std::string(picker)))) << picker;
  }
  EXPECT_TRUE(driver.exists("microphone-device")) << "the hook opens the microphone list";
  EXPECT_FALSE(driver.exists("camera-device") || driver.exists("speaker-device"));

  // Choosing: the transport is asked, the list closes, the mark moves and
  // the button drops the suffix.
  auto from = maker_.last().calls.size();
  ASSERT_TRUE(driver.click(toolkit::ElementId("microphone-device", 1)));
  app_->run_until_idle();
  EXPECT_EQ(calls_since(from), (std::vector<std::string>{"select_microphone:headset"}));
  EXPECT_EQ(read(room).record().device_menu, kNone);
  options = media_.read(*app_).device_options(Device::Microphone);
  EXPECT_TRUE(options[1].selected && !options[0].selected);
  EXPECT_EQ(media_.read(*app_).device_name(Device::Microphone), "MacBook Pro 麦克风");
  redraw(room);
  EXPECT_FALSE(driver.exists("microphone-device"));

  // A refused switch closes the list too and keeps the old mark.
  maker_.last().accept_selection = false;
  ASSERT_TRUE(driver.click("pick-microphone-device"));
  redraw(room);
  ASSERT_TRUE(driver.click(toolkit::ElementId("microphone-device", 0)));
  app_->run_until_idle();
  EXPECT_EQ(read(room).record().device_menu, kNone);
  EXPECT_TRUE(media_.read(*app_).device_options(Device::Microphone)[1].selected);
  EXPECT_EQ(media_.read(*app_).device_notice.text, "切换麦克风失败，请检查设备连接或占用情况");

  // A device gone between showing the list and choosing it (from the
  // keyboard: a pointer's press draws again before its release).
  ASSERT_TRUE(driver.click("pick-microphone-device"));
  redraw(room);
  focus(room, toolkit::ElementId("microphone-device", 1));
  ASSERT_EQ(read(room).record().device_menu, 1) << "a press inside the list leaves it open";
  media_.update(*app_, [](MediaSession& s, auto&) { s.state["micDevices"].erase(1); });
  ASSERT_TRUE(driver.send_keystrokes("enter"));
  app_->run_until_idle();
  EXPECT_EQ(media_.read(*app_).device_notice.text, "麦克风已断开，请重新选择");
  EXPECT_EQ(read(room).record().device_menu, kNone);
  app_->advance_clock(scene::media::kQuietPollPeriod);

  // A press on another picker, on "enter-classroom" or on the card only
  // closes the open list; the same picker's button closes its own.
  ASSERT_TRUE(driver.click("pick-camera-device"));
  EXPECT_EQ(read(room).record().device_menu, 0);
  from = maker_.last().calls.size();
  ASSERT_TRUE(driver.click("pick-speaker-device"));
  EXPECT_EQ(read(room).record().device_menu, kNone);
  ASSERT_TRUE(driver.click("pick-speaker-device"));
  EXPECT_EQ(read(room).record().device_menu, 2);
  ASSERT_TRUE(driver.click("enter-classroom"));
  app_->run_until_idle();
  EXPECT_EQ(read(room).record().device_menu, kNone);
  EXPECT_TRUE(read(room).record().device_check) << "the press only closed the list";
  ASSERT_TRUE(driver.click("pick-speaker-device"));
  ASSERT_TRUE(driver.click("pick-speaker-device"));
  EXPECT_EQ(read(room).record().device_menu, kNone);
  ASSERT_TRUE(driver.click("pick-camera-device"));
  const auto card = driver.find("check-card");
  ASSERT_TRUE(card);
  ASSERT_TRUE(driver.click_at({card->bounds.origin.x + 6, card->bounds.origin.y + 6}));
  EXPECT_EQ(read(room).record().device_menu, kNone);
  EXPECT_EQ(calls_since(from), std::vector<std::string>{}) << "no press chose a device";

  // An open list holds the keyboard: with the focus left on the speaker
  // button by its last press and the microphone list opened over it,
  // "space" is the list's (its device in use), not the speaker button's.
  ASSERT_TRUE(driver.click("pick-speaker-device"));
  ASSERT_TRUE(driver.click("pick-speaker-device"));
  with(room, [](RoomView& v, RoomView::Context& cx) {
    inside(v).device_menu = 1;
    cx.notify();
  });
  redraw(room);
  from = maker_.last().calls.size();
  ASSERT_TRUE(driver.send_keystrokes("space"));
  app_->run_until_idle();
  EXPECT_EQ(read(room).record().device_menu, kNone);
  for (const auto& call : calls_since(from)) EXPECT_TRUE(call.starts_with("select_microphone:")) << call;
  EXPECT_TRUE(read(room).record().device_check);
}

// The keyboard alone picks another microphone: Space on the picker opens
// its list on the device in use, Down and Up walk the devices (round at the
// ends), Tab stays in the list, Enter picks, Escape closes the list alone,
// and each time the focus is back on the picker, ringed.
TEST_F(DeviceCheckWindow, TheMicrophoneListIsWalkedByKeysAndGivesTheFocusBack) {
  workspace::bind_keys(*app_);
  auto room = in_call({{"mic", true}});
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_device_lists(true, cx); });
  maker_.last().status = media_.read(*app_).state;
  with(room, [](RoomView& v, RoomView::Context& cx) {
    inside(v).device_menu = kNone;
    cx.notify();
  });
  redraw(room);
  toolkit::Driver driver(*app_, *read(room).record().window);
  toolkit::Window* raw = app_->window(read(room).record().window->id());
  ASSERT_NE(raw, nullptr);
  const toolkit::ElementId picker("pick-microphone-device");
  const toolkit::ElementId first("microphone-device", 0);
  const toolkit::ElementId second("microphone-device", 1);
  auto focused = [&]() -> std::string {
    for (const auto& [id, name] : {std::pair{picker, "picker"}, {first, "built-in"}, {second, "headset"}}) {
      const auto key = raw->key_of(id);
      if (key && raw->is_focused(raw->element_focus_handle(*key))) return name;
    }
    return raw->focused() ? "elsewhere" : "nothing";
  };
  // On the picker by the keyboard, as a person gets there.
  focus(room, picker);
  ASSERT_TRUE(driver.send_keystrokes("tab"));
  redraw(room);
  ASSERT_TRUE(driver.send_keystrokes("shift-tab"));
  redraw(room);
  ASSERT_EQ(focused(), "picker");

  struct Step {
    const char* keys;
    std::uint8_t open;  // the list open after it
    const char* focused;
  };
  auto walk = [&](std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
      ASSERT_TRUE(driver.send_keystrokes(step.keys)) << step.keys;
      redraw(room);
      EXPECT_EQ(read(room).record().device_menu, step.open) << "after " << step.keys;
      EXPECT_EQ(focused(), step.focused) << "after " << step.keys;
      EXPECT_TRUE(raw->focused() && raw->is_focus_visible(toolkit::FocusHandle(*raw->focused()))) << "after " << step.keys;
    }
  };
  auto from = maker_.last().calls.size();
  walk({{"space", 1, "built-in"}, {"down", 1, "headset"}, {"down", 1, "built-in"}, {"up", 1, "headset"}, {"tab", 1, "built-in"},
        {"shift-tab", 1, "headset"}});
  EXPECT_EQ(calls_since(from), std::vector<std::string>{}) << "walking chooses nothing";
  walk({{"enter", kNone, "picker"}});
  EXPECT_EQ(calls_since(from), (std::vector<std::string>{"select_microphone:headset"}));
  EXPECT_TRUE(media_.read(*app_).device_options(Device::Microphone)[1].selected);

  // Opened again it starts on the new device; Escape closes the list and
  // leaves the card and the choice as they were; the next Escape is the
  // card's.
  from = maker_.last().calls.size();
  walk({{"enter", 1, "headset"}, {"up", 1, "built-in"}, {"escape", kNone, "picker"}});
  EXPECT_EQ(calls_since(from), std::vector<std::string>{});
  EXPECT_TRUE(read(room).record().device_check);
  ASSERT_TRUE(driver.send_keystrokes("escape"));
  redraw(room);
  EXPECT_FALSE(read(room).record().device_check);
}

TEST_F(DeviceCheckWindow, AListScrollsFromTheFifthEntryAndOddListsStillLetOneIn) {
  auto room = in_call({{"mic", true}});
  toolkit::Driver driver(*app_, *read(room).record().window);
  auto devices = [](std::size_t count) {
    json list = json::array();
    for (std::size_t n = 0; n < count; ++n) list.push_back({{"id", fmt::format("m{}", n)}, {"name", fmt::format("麦克风 {}", n)}});
    return list;
  };
  for (const auto& [count, height] : {std::pair<std::size_t, float>{4, 126}, {5, 150}}) {
    maker_.last().status["micDevices"] = devices(count);
    app_->advance_clock(scene::media::kQuietPollPeriod);
    with(room, [](RoomView& v, RoomView::Context& cx) {
      inside(v).device_menu = 1;
      cx.notify();
    });
    redraw(room);
    const auto list = driver.find("microphone-device");
    ASSERT_TRUE(list) << list.error();
    EXPECT_NEAR(list->bounds.size.height, height, 0.01f) << count << " entries";
    const auto last = driver.find(toolkit::ElementId("microphone-device", count - 1));
    ASSERT_TRUE(last);
    const bool cut = last->visible_bounds.size.height < last->bounds.size.height - 0.01f || !last->visible;
    EXPECT_EQ(cut, count == 5) << count << " entries";
  }

  // Media states of any shape: the card is drawn and can be left.
  const std::string long_name(10'000, 'n');
  json thousand = json::array();
  for (int n = 0; n < 1000; ++n) thousand.push_back({{"id", std::to_string(n)}, {"name", long_name}});
  const json odd[] = {
      {{"micDevices", "m1"}, {"cameraDevices", 7}, {"speakerDevices", json::array({1, json::object(), {{"id", 3}}})}},
      {{"micDevices", thousand}, {"micSelectedId", "999"}, {"cameraDevices", thousand}, {"cameraSelectedId", "0"}},
      {{"micVolume", -3}, {"rtt", "slow"}, {"downLoss", "much"}, {"mic", true}},
      {{"micVolume", "loud"}, {"mic", true}},
      {{"micVolume", 1'000'000'000}, {"mic", true}},
      {{"phase", -1}},
      json::object(),
  };
  for (const auto& status : odd) {
    json full = status;
    if (!full.contains("phase")) full["phase"] = 2;
    maker_.last().status = full;
    app_->advance_clock(scene::media::kQuietPollPeriod);
    with(room, [](RoomView& v, RoomView::Context& cx) {
      inside(v).device_menu = 1;
      cx.notify();
    });
    redraw(room);
    EXPECT_TRUE(driver.exists("enter-classroom")) << status.dump().substr(0, 120);
  }
  ASSERT_TRUE(driver.click("enter-classroom"));
  redraw(room);
  EXPECT_FALSE(read(room).record().device_check);
  EXPECT_FALSE(driver.exists("check-card"));
}

TEST_F(DeviceCheckWindow, TheHookWritesAndRemovesTheSixKeysAndOpensAndClosesTheList) {
  auto room = view(open(true), false);
  int changes = 0;
  auto watch = app_->observe(media_, [&](auto, toolkit::App&) { ++changes; });
  for (int round = 0; round < 2; ++round) {
    with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_device_lists(true, cx); });
    const auto& state = media_.read(*app_).state;
    ASSERT_TRUE(state.is_object()) << "a null state becomes an object";
    for (const char* key : kDeviceKeys) EXPECT_TRUE(state.contains(key)) << key;
    EXPECT_EQ(state["micDevices"][1], (json{{"id", "headset"}, {"name", "USB 耳机麦克风"}}));
    EXPECT_EQ(state["cameraDevices"][0].dump(), R"({"id":"facetime","name":"FaceTime 高清摄像头（内建）"})");
    EXPECT_EQ(state["speakerSelectedId"], "built-in");
    EXPECT_EQ(read(room).record().device_menu, 1);
    with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_device_lists(false, cx); });
    for (const char* key : kDeviceKeys) EXPECT_FALSE(media_.read(*app_).state.contains(key)) << key;
    EXPECT_EQ(read(room).record().device_menu, kNone);
  }
  app_->run_until_idle();
  EXPECT_GT(changes, 0) << "the media session is told";

  // Keys that are not the six stay; a state that is not an object is left
  // as it is.
  media_.update(*app_, [](MediaSession& s, auto&) { s.state = {{"phase", 0}, {"rtt", 5}}; });
  with(room, [](RoomView& v, RoomView::Context& cx) {
    v.smoke_device_lists(true, cx);
    v.smoke_device_lists(false, cx);
  });
  EXPECT_EQ(media_.read(*app_).state, (json{{"phase", 0}, {"rtt", 5}}));
  for (const bool on : {false, true}) {
    media_.update(*app_, [](MediaSession& s, auto&) { s.state = json::array({1, 2}); });
    with(room, [on](RoomView& v, RoomView::Context& cx) { v.smoke_device_lists(on, cx); });
    EXPECT_EQ(media_.read(*app_).state, json::array({1, 2})) << on;
  }
}

// The class's event link as a test sets it: always connected, delivering
// nothing, lost while `lost` is set.
class SilentLink final : public quro_core::transport::EventTransport {
 public:
  quro_core::transport::ConnectionState state() override { return quro_core::transport::ConnectionState::Connected; }
  std::optional<std::size_t> max_payload(quro_core::transport::Channel channel,
                                         quro_core::transport::Order order) override {
    return quro_core::transport::channel_max_payload(channel, order);
  }
  quro_core::transport::SendResult send(quro_core::transport::Channel, quro_core::transport::Order,
                                        std::string_view) override {
    return {};
  }
  std::optional<quro_core::transport::EventMessage> receive(quro_core::transport::Channel) override {
    return std::nullopt;
  }
  void set_enabled(bool) override {}
  bool lost() override { return silent; }

  bool silent = false;
};

// A link gone silent shows the class interrupted in the status line, its
// dot and the card's network line, while the class stays live; once the
// link answers, all of it as before.
TEST_F(DeviceCheckWindow, ASilentLinkShowsTheClassInterruptedUntilItAnswers) {
  auto room = in_call({{"mic", true}, {"micVolume", 50}, {"camera", true}, {"rtt", 80}});
  auto link = std::make_shared<SilentLink>();
  with(room, [&](RoomView& v, RoomView::Context&) { inside(v).events = link; });
  const auto chrome = [&] { return read(room).record().classroom.read(*app_).chrome; };
  ASSERT_TRUE(settle([&] { return chrome() && chrome()->phase_text.starts_with("上课中"); }));
  EXPECT_EQ(count_in_card(room, 0xE0ABA6), 0u) << "no problem shown";
  const auto dots = count_in_card(room, 0x8FD0A8);

  link->silent = true;
  ASSERT_TRUE(settle([&] { return read(room).record().state.link_lost; }));
  redraw(room);
  ASSERT_TRUE(chrome());
  EXPECT_EQ(chrome()->phase_text, "连接中断 · 正在恢复");
  EXPECT_FALSE(chrome()->connected);
  EXPECT_TRUE(chrome()->live) << "the class goes on meanwhile";
  EXPECT_TRUE(read(room).record().state.live);
  EXPECT_GT(count_in_card(room, 0xE0ABA6), 0u) << "the network line's problem dot";
  EXPECT_LT(count_in_card(room, 0x8FD0A8), dots) << "one fine dot fewer";

  link->silent = false;
  ASSERT_TRUE(settle([&] { return !read(room).record().state.link_lost; }));
  redraw(room);
  EXPECT_TRUE(chrome()->phase_text.starts_with("上课中")) << chrome()->phase_text;
  EXPECT_TRUE(chrome()->connected);
  EXPECT_EQ(count_in_card(room, 0xE0ABA6), 0u);
  EXPECT_EQ(count_in_card(room, 0x8FD0A8), dots);
}

// A renewal that failed while the link was cut is asked again as soon as
// the link answers, not after its retry's wait, and its notice goes with it.
TEST_F(DeviceCheckWindow, ARenewalThatFailedInACutIsAskedAgainWhenTheLinkIsBack) {
  auto room = in_call({{"mic", true}});
  auto link = std::make_shared<SilentLink>();
  with(room, [&](RoomView& v, RoomView::Context&) { inside(v).events = link; });
  link->silent = true;
  ASSERT_TRUE(settle([&] { return read(room).record().state.link_lost; }));
  const auto far = app_->clock().now() + 1h;
  with(room, [&](RoomView& v, RoomView::Context&) {
    ASSERT_TRUE(v.record().grant_expires.has_value()) << "the call holds a grant";
    inside(v).media_notice.renew_retrying("网络请求未完成，请刷新后核对结果");
    inside(v).renew_at = far;
  });
  link->silent = false;
  ASSERT_TRUE(settle([&] {
    return read(room).record().media_notice.kind() != workspace::room::NoticeKind::RenewRetrying;
  })) << read(room).record().media_notice.text();
  EXPECT_LT(read(room).record().renew_at, far);
}

TEST_F(DeviceCheckWindow, TheCardsLookSampledFromTheFrame) {
  auto room = view(open(true));
  ASSERT_TRUE(settle([&] { return !maker_.made.empty(); }));
  toolkit::Driver driver(*app_, *read(room).record().window);
  // A pixel of the classroom that the backdrop will lie over.
  const toolkit::Point under{6, 300};
  const std::uint32_t bare = pixel(room, under.x, under.y);
  maker_.last().status = {{"phase", 2}, {"mic", true}, {"micVolume", 50}, {"camera", true}, {"rtt", 80}};
  ASSERT_TRUE(settle([&] { return media_.read(*app_).phase() == 2; }));
  with(room, [](RoomView& v, RoomView::Context& cx) {
    v.open_device_check();
    cx.notify();
  });
  const std::uint32_t shaded = pixel(room, under.x, under.y);
  for (int shift : {16, 8, 0}) {
    const int ground = (0x1B2026 >> shift) & 0xFF;
    const int below = static_cast<int>((bare >> shift) & 0xFF);
    const int want = (ground * 0xF0 + below * (0xFF - 0xF0) + 127) / 0xFF;
    EXPECT_NEAR(static_cast<int>((shaded >> shift) & 0xFF), want, 1) << std::hex << bare << " → " << shaded;
  }

  const auto card = driver.find("check-card");
  ASSERT_TRUE(card) << card.error();
  EXPECT_NEAR(card->bounds.size.width, 600.0f, 0.01f);
  const float left = std::ceil(card->bounds.origin.x);
  const float middle = std::floor(card->bounds.origin.y + card->bounds.size.height / 2);
  EXPECT_EQ(pixel(room, left, middle), 0x424D59u) << "the border";
  EXPECT_EQ(pixel(room, left + 4, middle), 0x2A3038u) << "the card's ground";
  const auto box = driver.find("check-preview");
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->bounds.size.width, 288.0f, 0.01f);
  EXPECT_NEAR(box->bounds.size.height, 162.0f, 0.01f);
  const auto enter = driver.find("enter-classroom");
  ASSERT_TRUE(enter);
  EXPECT_EQ(pixel(room, enter->bounds.origin.x + 4, enter->bounds.origin.y + enter->bounds.size.height / 2), 0x4D7396u);
  EXPECT_NEAR(enter->bounds.size.height, 30.0f, 0.01f);

  // In the room with the microphone loud: fine dots and lit bars; the
  // camera still opening and the speaker untested wait.
  EXPECT_GT(count_in_card(room, 0x8FD0A8), 0u);
  EXPECT_GT(count_in_card(room, 0x6B7884), 0u);
  EXPECT_EQ(count_in_card(room, 0xE0ABA6), 0u);
  EXPECT_GT(count_in_card(room, 0x86B6DC), 0u);
  // Muted: the problem dot, every bar dark.
  maker_.last().status["mic"] = false;
  app_->advance_clock(scene::media::kQuietPollPeriod);
  EXPECT_GT(count_in_card(room, 0xE0ABA6), 0u);
  EXPECT_EQ(count_in_card(room, 0x86B6DC), 0u);
  EXPECT_GT(count_in_card(room, 0x41494B), 0u);

  // A frame of the own camera fills the preview box.
  const std::string user = media_.read(*app_).user;
  ASSERT_FALSE(user.empty());
  maker_.last().frames[user] = desktop_testing::solid_picture(1, 64, 36, 0xFF3C78B4);
  app_->advance_clock(scene::media::kQuietPollPeriod);
  const auto centre = driver.find("check-preview");
  ASSERT_TRUE(centre);
  EXPECT_EQ(pixel(room, centre->bounds.origin.x + 144, centre->bounds.origin.y + 81), 0x3C78B4u) << "the own picture";

  // The keyboard enters too: focus left on the button by a press that was
  // released elsewhere, then "enter".
  const toolkit::Point on_enter{enter->bounds.origin.x + 4, enter->bounds.origin.y + 4};
  ASSERT_TRUE(driver.mouse_down(on_enter));
  ASSERT_TRUE(driver.mouse_up({1, 1}));
  app_->run_until_idle();
  ASSERT_TRUE(read(room).record().device_check) << "a press released elsewhere is no click";
  ASSERT_TRUE(driver.send_keystrokes("enter"));
  app_->run_until_idle();
  EXPECT_FALSE(read(room).record().device_check);
  redraw(room);
  EXPECT_FALSE(driver.exists("check-card"));
  EXPECT_EQ(pixel(room, under.x, under.y), bare);
}

// The top bar's device menu opens at the board's right edge, where the
// room's side panels lie: it is drawn and pressed over either panel, and
// the device check, a dialog over the whole class, lies over the menu.
TEST_F(DeviceCheckWindow, TheTopBarsDeviceMenuLiesOverTheSidePanelsAndUnderTheDeviceCheck) {
  auto room = in_call({{"micDevices", json::array({{{"id", "m1"}, {"name", "内置麦克风"}}, {{"id", "m2"}, {"name", "USB 麦克风"}}})},
                       {"micSelectedId", "m2"},
                       {"mic", true}});
  toolkit::Driver driver(*app_, *read(room).record().window);
  ASSERT_TRUE(driver.click("enter-classroom"));
  redraw(room);
  const toolkit::ElementId row("microphone-device", 0);
  const auto menu_open = [&] { return read(room).record().classroom.read(*app_).menu.has_value(); };
  for (const Panel panel : {Panel::Members, Panel::Chat}) {
    SCOPED_TRACE(panel == Panel::Members ? "members" : "chat");
    with(room, [panel](RoomView& v, RoomView::Context&) { v.open_panel(panel); });
    redraw(room);
    ASSERT_TRUE(driver.click("microphone-devices"));
    redraw(room);
    ASSERT_TRUE(menu_open());
    const auto side = driver.find("side-panel");
    const auto menu = driver.find("device-menu");
    const auto shown = driver.find(row);
    ASSERT_TRUE(side && menu && shown);
    ASSERT_TRUE(side->bounds.intersects(shown->bounds)) << "the row opens where the panel lies";
    const toolkit::Point inside_both{side->bounds.origin.x + 8, shown->bounds.origin.y + shown->bounds.size.height / 2};
    EXPECT_NE(pixel(room, inside_both.x, inside_both.y), 0xF4F7FBu) << "the menu, not the panel's ground, is drawn there";
    const auto from = maker_.last().calls.size();
    const auto pressed = driver.click(row);
    ASSERT_TRUE(pressed) << pressed.error();
    redraw(room);
    EXPECT_EQ(calls_since(from), std::vector<std::string>{"select_microphone:m1"});
    EXPECT_FALSE(menu_open());
    EXPECT_EQ(read(room).record().panel, panel) << "the panel stays open";
  }

  ASSERT_TRUE(driver.click("microphone-devices"));
  with(room, [](RoomView& v, RoomView::Context&) { v.open_device_check(); });
  redraw(room);
  ASSERT_TRUE(menu_open());
  ASSERT_TRUE(driver.exists(row));
  EXPECT_FALSE(driver.click(row)) << "the device check covers the menu";
}

}  // namespace
