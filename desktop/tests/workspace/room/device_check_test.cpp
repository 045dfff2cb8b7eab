// What the pre-class device check says, as tables over the call it reads:
// the header, each device line with its tone, the meter and the switches.
// The media state goes through the classroom's reader, as the card's does,
// so members of the wrong type are part of the tables.
#include "workspace/room/device_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_media_support.h"
#include "headless_support.h"
#include "scene/media/media_session.h"
#include "scene/stage.h"

namespace workspace::room {
// Lives in the type's own namespace because GoogleTest finds it by argument-dependent lookup. A
// failed comparison then prints the tone's number and the text instead of raw bytes.
void PrintTo(const LineStatus& status, std::ostream* out) {
  *out << "{" << static_cast<int>(status.tone) << ", \"" << status.text << "\"}";
}
}  // namespace workspace::room

namespace {

using nlohmann::json;
using quro_core::scene::camera::CameraState;
using workspace::room::CheckInputs;
using workspace::room::CheckLines;
using workspace::room::LineStatus;
using workspace::room::Tone;

constexpr Tone kProblem = Tone::Problem;
constexpr Tone kFine = Tone::Fine;
constexpr Tone kWaiting = Tone::Waiting;

// A media session whose state and flags the cases write directly, read for
// the class whose media room tag is "mine".
class DeviceCheckLines : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = app_->new_entity<scene::media::MediaSession>(
        [this](scene::media::MediaSession::Context& cx) { return scene::media::MediaSession::create(cx, maker_.maker()); });
  }
  // Every call rewrites the state, the owner and both permission flags, so the rows of a table can
  // share one session with nothing carried over. A different owner makes the session another
  // class's, because the reader below is always asked for "mine".
  CheckLines lines(json state, CheckInputs inputs = {}, std::string owner = "mine",
                   CameraState camera = CameraState::Off, bool mic_allowed = true, bool camera_allowed = true) {
    return session_.update(*app_, [&](scene::media::MediaSession& s, auto&) {
      s.state = std::move(state);
      s.owner = std::move(owner);
      s.may_publish_audio = mic_allowed;
      s.may_publish_video = camera_allowed;
      auto read = workspace::room::read_check_call(s, "mine");
      // Replaces the whole call, so anything a case put in inputs.call is lost. The camera state
      // has to be set after this line or the copy would overwrite it. The grant, preview,
      // connection and speaker inputs pass through from the case untouched.
      inputs.call = read.call;
      inputs.call.camera_state = camera;
      inputs.selection_missing = read.selection_missing;
      return workspace::room::check_lines(inputs);
    });
  }

  // Members are destroyed in reverse order, so the session entity goes first, while the maker it
  // was created with and the app that holds it still exist.
  desktop_testing::HeadlessApp app_;
  desktop_testing::FakeMaker maker_;
  toolkit::Entity<scene::media::MediaSession> session_;
};

TEST_F(DeviceCheckLines, TheHeaderAndTheWaitingLinesFollowTheCallAndTheJoin) {
  struct Case {
    const char* label;
    json state;
    std::string owner;
    bool pending, wanted;
    const char* header;
    LineStatus camera;
  };
  // Being in the call wins over a running grant or a wanted join. Outside it, a pending grant, a
  // wanted join or phase 1 is each enough for the connecting header. Phase 2 counts only with the
  // matching owner, and a phase that is missing, negative or a text reads as not connected.
  const Case cases[] = {
      {"in call", {{"phase", 2}}, "mine", false, false, "音视频已连接", {kProblem, "已关闭，进入后可在视频区开启"}},
      {"in call while a grant runs", {{"phase", 2}}, "mine", true, true, "音视频已连接", {kProblem, "已关闭，进入后可在视频区开启"}},
      {"grant request", {{"phase", 0}}, "mine", true, false, "正在连接音视频…", {kWaiting, "等待音视频连接…"}},
      {"waiting to join again", {{"phase", 0}}, "mine", false, true, "正在连接音视频…", {kWaiting, "等待音视频连接…"}},
      {"host joining", {{"phase", 1}}, "mine", false, false, "正在连接音视频…", {kWaiting, "等待音视频连接…"}},
      {"neither", {{"phase", 0}}, "mine", false, false, "音视频未连接", {kWaiting, "尚未连接"}},
      {"another class's room", {{"phase", 2}, {"camera", true}}, "theirs", false, false, "音视频未连接", {kWaiting, "尚未连接"}},
      {"nobody's session", {{"phase", 2}}, "", false, false, "音视频未连接", {kWaiting, "尚未连接"}},
      {"phase missing", json::object(), "mine", false, false, "音视频未连接", {kWaiting, "尚未连接"}},
      {"phase -1", {{"phase", -1}}, "mine", false, false, "音视频未连接", {kWaiting, "尚未连接"}},
      {"phase a text", {{"phase", "2"}}, "mine", false, false, "音视频未连接", {kWaiting, "尚未连接"}},
      {"state an array", json::array({2}), "mine", false, false, "音视频未连接", {kWaiting, "尚未连接"}},
  };
  for (const auto& c : cases) {
    CheckInputs inputs;
    inputs.grant_pending = c.pending;
    inputs.media_wanted = c.wanted;
    const auto got = lines(c.state, inputs, c.owner);
    EXPECT_EQ(got.header, c.header) << c.label;
    EXPECT_EQ(got.camera, c.camera) << c.label;
    // Outside the call the microphone line has one wording, even in the rows where the camera line
    // says there is no connection yet. The level must be 0 and both switches absent there.
    if (!got.in_call) {
      EXPECT_EQ(got.microphone, (LineStatus{kWaiting, "等待音视频连接…"})) << c.label;
      EXPECT_FALSE(got.mic_switch || got.camera_switch) << c.label << ": no switch outside the call";
      EXPECT_EQ(got.level, 0u) << c.label;
    }
  }
}

TEST_F(DeviceCheckLines, TheCameraLineForEveryStatePermissionSwitchAndPreview) {
  // Per state: the line with the camera on and a picture, on without one,
  // and off; a camera the teacher withheld always reads the same.
  struct Case {
    CameraState state;
    LineStatus on_with_picture, on_without, off;
  };
  // The first six states share these three lines: with them only the on flag and the preview
  // decide. The last five states name a fault that stays the same whether the camera is on, off or
  // has a picture.
  const LineStatus fine{kFine, "画面正常"};
  const LineStatus opening{kWaiting, "正在打开摄像头…"};
  const LineStatus closed{kProblem, "已关闭，进入后可在视频区开启"};
  const Case cases[] = {
      {CameraState::Off, fine, opening, closed},
      {CameraState::Connecting, fine, opening, closed},
      {CameraState::PermissionPending, fine, opening, closed},
      {CameraState::PermissionDenied, fine, opening, closed},
      {CameraState::Starting, fine, opening, closed},
      {CameraState::Live, fine, opening, closed},
      {CameraState::Missing, {kProblem, "未检测到摄像头"}, {kProblem, "未检测到摄像头"}, {kProblem, "未检测到摄像头"}},
      {CameraState::SelectedMissing, {kProblem, "所选摄像头未连接"}, {kProblem, "所选摄像头未连接"}, {kProblem, "所选摄像头未连接"}},
      {CameraState::SelectionFailed, {kProblem, "无法启用所选摄像头"}, {kProblem, "无法启用所选摄像头"}, {kProblem, "无法启用所选摄像头"}},
      {CameraState::NoFrames, {kProblem, "摄像头没有画面"}, {kProblem, "摄像头没有画面"}, {kProblem, "摄像头没有画面"}},
      {CameraState::Interrupted, {kProblem, "摄像头画面已中断"}, {kProblem, "摄像头画面已中断"}, {kProblem, "摄像头画面已中断"}},
  };
  // Stops the test if a row is dropped or added without this count being changed. Each of the 11
  // states then runs through 8 combinations, 88 checks in all.
  ASSERT_EQ(std::size(cases), 11u);
  for (const auto& c : cases) {
    const auto label = std::string(quro_core::scene::camera::name(c.state));
    for (const bool allowed : {true, false}) {
      for (const bool on : {true, false}) {
        for (const bool picture : {true, false}) {
          CheckInputs inputs;
          inputs.preview = picture;
          const auto got = lines({{"phase", 2}, {"camera", on}}, inputs, "mine", c.state, true, allowed);
          // The order of the choice is the rule under test: a withheld right first, then the
          // camera being off, then the picture. Missing with the right withheld expects the
          // teacher's line, while Missing with the right given expects the no-camera line even
          // when off.
          const LineStatus want = !allowed ? LineStatus{kProblem, "老师已禁止摄像头"} : !on ? c.off : picture ? c.on_with_picture : c.on_without;
          EXPECT_EQ(got.camera, want) << label << " allowed=" << allowed << " on=" << on << " picture=" << picture;
          // The switch follows the permission alone, so a camera that is off or faulty keeps it.
          EXPECT_EQ(got.camera_switch, allowed) << label;
        }
      }
    }
  }
}

TEST_F(DeviceCheckLines, TheMicrophoneLineAndTheSpeakerLine) {
  struct Case {
    const char* label;
    json state;
    bool allowed;
    LineStatus line;
    std::uint64_t level;
  };
  // A withheld right or a missing selection changes the line but leaves the meter at 50, while a
  // muted microphone sends 60 to 0. Level 5 still asks the user to speak and 6 is heard. Numbers
  // are clamped to 0 to 100, so -40 gives 0 and 10⁹ gives 100; a text or 80.5 counts as 0, not as
  // a rounded value.
  const Case cases[] = {
      {"withheld", {{"phase", 2}, {"mic", true}, {"micVolume", 50}}, false, {kProblem, "老师已禁止开麦"}, 50},
      {"selection missing", {{"phase", 2}, {"mic", true}, {"micVolume", 50}, {"micSelectionMissing", true}}, true,
       {kProblem, "所选麦克风未连接，请在下面重新选择"}, 50},
      {"missing only when true", {{"phase", 2}, {"mic", true}, {"micVolume", 50}, {"micSelectionMissing", "yes"}}, true,
       {kFine, "能听到你的声音"}, 50},
      {"level 5", {{"phase", 2}, {"mic", true}, {"micVolume", 5}}, true, {kWaiting, "说句话，看看音量条是否跳动"}, 5},
      {"level 6", {{"phase", 2}, {"mic", true}, {"micVolume", 6}}, true, {kFine, "能听到你的声音"}, 6},
      {"muted", {{"phase", 2}, {"mic", false}, {"micVolume", 60}}, true, {kProblem, "已静音"}, 0},
      {"mic a text", {{"phase", 2}, {"mic", "true"}, {"micVolume", 60}}, true, {kProblem, "已静音"}, 0},
      {"volume negative", {{"phase", 2}, {"mic", true}, {"micVolume", -40}}, true, {kWaiting, "说句话，看看音量条是否跳动"}, 0},
      {"volume 10⁹", {{"phase", 2}, {"mic", true}, {"micVolume", 1'000'000'000}}, true, {kFine, "能听到你的声音"}, 100},
      {"volume a text", {{"phase", 2}, {"mic", true}, {"micVolume", "80"}}, true, {kWaiting, "说句话，看看音量条是否跳动"}, 0},
      {"volume fractional", {{"phase", 2}, {"mic", true}, {"micVolume", 80.5}}, true, {kWaiting, "说句话，看看音量条是否跳动"}, 0},
  };
  for (const auto& c : cases) {
    const auto got = lines(c.state, {}, "mine", CameraState::Off, c.allowed);
    EXPECT_EQ(got.microphone, c.line) << c.label;
    EXPECT_EQ(got.level, c.level) << c.label;
    EXPECT_EQ(got.mic_switch, c.allowed) << c.label;
  }

  // Passed by value, so what the helper writes into its copy does not come back and the same
  // inputs serve both calls.
  CheckInputs tested;
  EXPECT_EQ(lines({{"phase", 2}}, tested).speaker, (LineStatus{kWaiting, "点右侧按钮播放测试音"}));
  tested.speaker_tested = true;
  // Phase 0 on purpose: the speaker line depends on the test having been played, not on the call.
  EXPECT_EQ(lines({{"phase", 0}}, tested).speaker, (LineStatus{kFine, "已播放测试音，听到即正常"})) << "in call or not";
}

TEST_F(DeviceCheckLines, TheNetworkLine) {
  struct Case {
    const char* label;
    json state;
    bool connected;
    LineStatus line;
  };
  // A lost class connection wins over good figures. Either limit alone makes a problem: 400 ms
  // with no loss, or 15% loss at 20 ms. With a round trip of 0, a text there, or no call, the
  // figures are left out, so a loss of 30 is not shown; an unreadable loss shows as 0%.
  const Case cases[] = {
      {"disconnected", {{"phase", 2}, {"rtt", 80}}, false, {kProblem, "课堂连接中断，正在恢复"}},
      {"rtt 0", {{"phase", 2}, {"rtt", 0}, {"downLoss", 30}}, true, {kFine, "课堂已连接"}},
      {"399 and 14", {{"phase", 2}, {"rtt", 399}, {"downLoss", 14}}, true, {kFine, "延迟 399 ms · 丢包 14%"}},
      {"400", {{"phase", 2}, {"rtt", 400}, {"downLoss", 0}}, true, {kProblem, "延迟 400 ms · 丢包 0%"}},
      {"loss 15", {{"phase", 2}, {"rtt", 20}, {"downLoss", 15}}, true, {kProblem, "延迟 20 ms · 丢包 15%"}},
      {"not in call", {{"phase", 1}, {"rtt", 900}}, true, {kFine, "课堂已连接"}},
      {"rtt a text", {{"phase", 2}, {"rtt", "900"}, {"downLoss", 50}}, true, {kFine, "课堂已连接"}},
      {"loss a text", {{"phase", 2}, {"rtt", 120}, {"downLoss", "50"}}, true, {kFine, "延迟 120 ms · 丢包 0%"}},
  };
  for (const auto& c : cases) {
    CheckInputs inputs;
    inputs.connected = c.connected;
    EXPECT_EQ(lines(c.state, inputs).network, c.line) << c.label;
  }
}

TEST(DeviceCheckMeter, BarIIsLitAboveSevenTimesI) {
  // Bars count from 0. Level 7 is above 0 but not above 7, so one bar is lit, and 8 lights the
  // second. 91 is not above 7 × 13, so it lights 13 and 92 lights 14. At 100 the rule would give a
  // fifteenth bar (100 > 98), and the meter's size holds it at 14.
  const std::pair<std::uint64_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {7, 1}, {8, 2}, {91, 13}, {92, 14}, {100, 14}};
  for (const auto& [level, lit] : cases) EXPECT_EQ(workspace::room::lit_bars(level), lit) << level;
  EXPECT_EQ(workspace::room::lit_bars(250), 14u) << "never more than the meter has";
}

// The window tests count card pixels of exactly these three values, written out there as numbers,
// so a changed tone colour has to be changed in them as well.
TEST(DeviceCheckTones, EachToneHasItsDot) {
  EXPECT_EQ(workspace::room::tone_colour(kProblem), 0xE0ABA6u);
  EXPECT_EQ(workspace::room::tone_colour(kFine), 0x8FD0A8u);
  EXPECT_EQ(workspace::room::tone_colour(kWaiting), 0x6B7884u);
}

}  // namespace
