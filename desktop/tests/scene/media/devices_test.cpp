// The media session's devices, speaker test and screen sharing over the
// in-process transport: picker lists and names, choosing, the rebind rule,
// restarting a failed camera, the test tone and its file, the share picker,
// starts and the share notice table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/files.h"
#include "session_fixture.h"

namespace {

using desktop_testing::FakeMaker;
using nlohmann::json;
using scene::media::Device;
using scene::media::DeviceOption;
using scene::media::MediaSession;

// Drives one media session over the fake transport and captures what it reports, so tests compare
// recorded facts instead of real devices or sound. Each test built on it calls join() first, feeds
// the session JSON through status(), acts on it through with(), then reads session() for what the
// user would see and maker_.last() for what the transport was asked to do.
class DevicesTest : public SessionFixture {
 protected:
  // The base SetUp runs first, and the session must exist before its callbacks can be installed.
  // Both callbacks capture this fixture and write into its vectors.
  void SetUp() override {
    SessionFixture::SetUp();
    create_session();
    session_.update(*app_, [this](MediaSession& s, MediaSession::Context&) {
      // An event is stored as its name, a space and compact JSON. ordered_json keeps keys in
      // insertion order, so tests can compare whole strings, field order included.
      s.report = [this](std::string_view name, nlohmann::ordered_json data) { events_.push_back(std::string(name) + " " + data.dump()); };
      s.system_sound = [this](bool ping) { sounds_.push_back(ping); };
    });
  }

  // Joins as the owner and drains the app's pending work, so a test starts from a finished join. A
  // failed ASSERT here returns only from this helper, not from the calling test.
  void join() {
    auto joined = with([&](MediaSession& s, MediaSession::Context& cx) {
      return s.join_with("owner", {.user_id = "me", .user_sig = "sig", .private_map_key = "key", .sdk_app_id = 1}, std::nullopt,
                         false, true, true, true, window(), cx);
    });
    ASSERT_TRUE(joined);
    app_->run_until_idle();
  }
  std::vector<std::string> events_;
  // One entry per system sound asked for, holding the ping flag; its size shows whether the
  // fallback sound played.
  std::vector<bool> sounds_;
};

// The microphone list mixes in odd entries on purpose: a numeric id is dropped, a missing name
// falls back to the generic microphone label, and an empty name stays empty. Four entries
// therefore give three options.
const json kDevices = {
    {"phase", 2},
    {"micDevices", json::array({{{"id", "m1"}, {"name", "USB 麦克风"}}, {{"id", 7}, {"name", "bad"}}, {{"id", "m2"}}, {{"id", "m3"}, {"name", ""}}})},
    {"micSelectedId", "m1"},
    {"speakerDevices", json::array({{{"id", "s1"}, {"name", "耳机"}}})},
    {"speakerSelectedId", "s1"},
    {"cameraDevices", json::array({{{"id", "c1"}, {"name", "前置摄像头"}}})},
    {"cameraSelectedId", "c1"},
};

TEST_F(DevicesTest, NamesAndOptionsFollowTheStatusAndTheUsersChoice) {
  join();
  status(kDevices);
  // Until the user chooses, the microphone and speaker names carry a system default suffix; the
  // camera name has none.
  EXPECT_EQ(session().device_name(Device::Microphone), "USB 麦克风（系统默认）");
  EXPECT_EQ(session().device_name(Device::Speaker), "耳机（系统默认）");
  EXPECT_EQ(session().device_name(Device::Camera), "前置摄像头");
  EXPECT_EQ(session().device_options(Device::Microphone),
            (std::vector<DeviceOption>{{"m1", "USB 麦克风", true}, {"m2", "麦克风", false}, {"m3", "", false}}));

  // Choosing m1, which the status already marks as selected, still reaches the transport. It turns
  // the default into an explicit choice, so the suffix goes.
  with([](MediaSession& s, MediaSession::Context& cx) { s.select(Device::Microphone, "m1", cx); });
  EXPECT_EQ(maker_.last().calls.back(), "select_microphone:m1");
  EXPECT_EQ(session().device_name(Device::Microphone), "USB 麦克风");
  EXPECT_EQ(session().microphone.name, "USB 麦克风");

  // Gone from the list: a notice and nothing asked of the transport.
  const auto asked = maker_.last().calls.size();
  with([](MediaSession& s, MediaSession::Context& cx) { s.select(Device::Speaker, "s9", cx); });
  EXPECT_EQ(session().device_notice.text, "扬声器已断开，请重新选择");
  EXPECT_EQ(maker_.last().calls.size(), asked);
  // From here the fake refuses selections, so a listed device that cannot be switched to gives a
  // different notice from one that is gone. Camera problems go to camera_notice, the others to
  // device_notice.
  maker_.last().accept_selection = false;
  with([](MediaSession& s, MediaSession::Context& cx) { s.select(Device::Speaker, "s1", cx); });
  EXPECT_EQ(session().device_notice.text, "切换扬声器失败，请检查设备连接或占用情况");
  with([](MediaSession& s, MediaSession::Context& cx) { s.select(Device::Camera, "c1", cx); });
  EXPECT_EQ(session().camera_notice, "切换摄像头失败，请检查设备连接或占用情况");
  with([](MediaSession& s, MediaSession::Context& cx) { s.select(Device::Camera, "c9", cx); });
  EXPECT_EQ(session().camera_notice, "摄像头已断开，请重新选择");

  // No lists at all.
  status(json{{"phase", 2}, {"micDevices", "none"}});
  // A device list that is absent counts as empty. The speaker falls back to its generic label
  // because neither attempt to choose one succeeded, while the microphone keeps the name
  // remembered from its choice.
  EXPECT_TRUE(session().device_options(Device::Speaker).empty());
  EXPECT_EQ(session().device_name(Device::Speaker), "系统默认扬声器");
  EXPECT_EQ(session().device_name(Device::Microphone), "USB 麦克风");  // the choice's name
}

TEST_F(DevicesTest, ALostCameraIsRecoveredByItsNameOnceAndAFailedCameraRestartsOnlyAfterLive) {
  join();
  status(kDevices);
  with([](MediaSession& s, MediaSession::Context& cx) { s.select_camera("c1", cx); });
  json back = kDevices;
  back["cameraSelectionMissing"] = true;
  back["camera"] = true;
  // The same camera name comes back under a new id, which is what lets the session move the choice
  // from c1 to c1-new.
  back["cameraDevices"] = json::array({{{"id", "c1-new"}, {"name", "前置摄像头"}}});
  status(back);
  EXPECT_EQ(events_, (std::vector<std::string>{R"(camera-rebind {"from":"c1","to":"c1-new","name":"前置摄像头"})"}));
  EXPECT_EQ(maker_.last().calls.back(), "select_camera:c1-new");
  EXPECT_EQ(session().camera.id, "c1-new");
  // The same situation again (the choice taken back by hand) records nothing.
  with([](MediaSession& s, MediaSession::Context&) { s.camera.id = "c1"; });
  // With the choice and the status both naming c1 again and the missing flag still set, the
  // recovery conditions are met a second time; only the once rule keeps the event count at one.
  back["cameraSelectedId"] = "c1";
  status(back);
  EXPECT_EQ(events_.size(), 1u);

  // Starting: nothing. Selection failed after that: off, then on again.
  status(json{{"phase", 2}, {"camera", true}});
  const auto before = maker_.last().calls.size();
  with([](MediaSession& s, MediaSession::Context& cx) { s.retry_camera(cx); });
  EXPECT_EQ(maker_.last().calls.size(), before);
  status(json{{"phase", 2}, {"camera", true}, {"cameraSelectionFailed", true}});
  with([](MediaSession& s, MediaSession::Context& cx) { s.retry_camera(cx); });
  // Guards the size() - 2 index below, which would wrap around on a shorter log.
  ASSERT_GE(maker_.last().calls.size(), 2u);
  EXPECT_EQ(maker_.last().calls[maker_.last().calls.size() - 2], "camera:off");
  EXPECT_EQ(maker_.last().calls.back(), "camera:on");
  // Without the video right nothing happens.
  with([](MediaSession& s, MediaSession::Context& cx) { s.permissions("owner", true, false, true, cx); });
  // Counted after the permission change, so that any call the change itself makes is not blamed on
  // the retry.
  const auto denied = maker_.last().calls.size();
  with([](MediaSession& s, MediaSession::Context& cx) { s.retry_camera(cx); });
  EXPECT_EQ(maker_.last().calls.size(), denied);
}

TEST(SpeakerTone, TheChimeAndItsHeader) {
  const auto tone = scene::media::speaker_tone();
  // 44 header bytes plus 67,200 samples of 2 bytes: 1.4 seconds of mono sound at 48,000 samples a
  // second.
  ASSERT_EQ(tone.size(), 134'444u);
  const std::string header(tone.begin(), tone.begin() + 44);
  EXPECT_EQ(header.substr(0, 4), "RIFF");
  EXPECT_EQ(header.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(header.substr(36, 4), "data");
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(tone[at]) | std::uint32_t(tone[at + 1]) << 8 | std::uint32_t(tone[at + 2]) << 16 | std::uint32_t(tone[at + 3]) << 24;
  };
  // The RIFF size leaves out the first 8 bytes: 134,444 - 8 = 134,436.
  EXPECT_EQ(u32(4), 134'436u);
  EXPECT_EQ(u32(16), 16u);
  // Two 16-bit fields read as one little-endian word: format 1 (PCM) in the low half, one channel
  // in the high half. The check at offset 32 does the same with 2 bytes a frame and 16 bits a
  // sample.
  EXPECT_EQ(u32(20), 1u | 1u << 16);
  EXPECT_EQ(u32(24), 48'000u);
  EXPECT_EQ(u32(28), 96'000u);
  EXPECT_EQ(u32(32), 2u | 16u << 16);
  EXPECT_EQ(u32(40), 134'400u);
  // Joins the low and high byte after the header; the cast to 16 bits restores the sign of
  // negative samples.
  auto sample = [&](std::size_t n) { return static_cast<std::int16_t>(tone[44 + 2 * n] | tone[45 + 2 * n] << 8); };
  // The second half, from 0.7 seconds on, must be pure silence.
  for (std::size_t n = 33'600; n < 67'200; ++n) ASSERT_EQ(sample(n), 0) << n;
  EXPECT_EQ(sample(16'800), 0);  // the 660 Hz note starts at phase 0
  // The picks sit beside the edges: 16,799 ends the first note, 16,801 follows the start of the
  // second, and 33,599 is the last sample before the silence.
  for (const std::size_t n : {1u, 100u, 16'799u, 16'801u, 20'000u, 33'599u}) {
    const double t = n / 48000.0;
    const double u = t < 0.35 ? t : t - 0.35;
    const double rate = 2 * M_PI * (t < 0.35 ? 880 : 660);
    // Each note is a sine that decays from its own start. For n = 100, u is about 0.00208, the
    // sine is -0.866 and the decay 0.988, giving -7697. The tolerance of 1 absorbs rounding
    // differences.
    const double expected = std::trunc(std::sin(rate * u) * std::exp(-6 * u) * 9000);
    EXPECT_NEAR(sample(n), expected, 1.0) << n;
  }
}

TEST_F(DevicesTest, TheToneGoesToAPrivateFolderAndNeverThroughAPlantedLink) {
  const auto home = quro_core::kit::make_temporary_folder({}, "speaker-");
  ASSERT_TRUE(home);
  env_.set("XDG_RUNTIME_DIR", home->string());
  const auto folder = *home / "quroclass";
  // The folder exists beforehand with wider permissions, so the test shows that an existing folder
  // is tightened to 0700, not just that a new one is created that way.
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  const auto victim = *home / "victim";
  { std::ofstream(victim) << "keep"; }
  // The link sits exactly where the tone file goes, so writing through it would overwrite the
  // victim's text.
  std::filesystem::create_symlink(victim, folder / "quroclass-speaker-test.wav");

  join();
  status(json{{"phase", 2}});
  with([](MediaSession& s, MediaSession::Context&) { s.test_speaker(); });
  EXPECT_EQ(maker_.last().calls.back(), "test_speaker:" + (folder / "quroclass-speaker-test.wav").string() + ":1050");
  EXPECT_EQ(sounds_, (std::vector<bool>{true}));  // the room refused: the system sound
  std::ifstream kept(victim);
  std::string words;
  kept >> words;
  EXPECT_EQ(words, "keep");
  // file_size follows links, so the size alone would not prove that the link was replaced by a
  // regular file.
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "quroclass-speaker-test.wav"));
  EXPECT_EQ(std::filesystem::file_size(folder / "quroclass-speaker-test.wav"), 134'444u);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Now the transport plays the tone itself, so the sound count stays at one.
  maker_.last().play_speaker_test = true;
  with([](MediaSession& s, MediaSession::Context&) { s.test_speaker(); });
  EXPECT_EQ(sounds_.size(), 1u);
  std::filesystem::remove_all(*home);
}

TEST_F(DevicesTest, ThePickerListsSourcesInOrderAndTheGuardsHold) {
  join();
  maker_.last().sources.permitted = true;
  maker_.last().sources.sources = {{0, "屏幕 1", false, transport::Image{2, 1, std::vector<std::uint8_t>(8, 0xFF)}},
                                   {1, "屏幕 2", false, std::nullopt},
                                   {2, "文档窗口", true, std::nullopt}};
  struct Case {
    const char* label;
    json status;
  };
  // Each status blocks the picker for one reason alone; the plain phase 2 status after the loop
  // shows that it opens once none applies.
  const Case refused[] = {
      {"not in the room", json{{"phase", 1}}},
      {"sharing already", json{{"phase", 2}, {"sharing", true}}},
      {"someone else shares", json{{"phase", 2}, {"remoteScreen", "peer"}}},
  };
  for (const auto& c : refused) {
    status(c.status);
    with([](MediaSession& s, MediaSession::Context& cx) { s.open_picker(cx); });
    EXPECT_FALSE(session().picker) << c.label;
  }
  status(json{{"phase", 2}});
  with([](MediaSession& s, MediaSession::Context& cx) { s.open_picker(cx); });
  ASSERT_TRUE(session().picker);
  // This refers into the open picker, so it must not be used after share_screen closes it.
  const auto& choices = session().picker->choices;
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0].name, "屏幕 1");
  EXPECT_TRUE(choices[0].thumbnail);
  EXPECT_FALSE(choices[1].thumbnail);
  EXPECT_TRUE(choices[2].window);
  EXPECT_FALSE(choices[0].window);
  EXPECT_TRUE(session().picker->permitted);

  // An unknown position fails with the start notice; a known one starts.
  with([](MediaSession& s, MediaSession::Context& cx) { s.share_screen(5, cx); });
  EXPECT_FALSE(session().picker);
  EXPECT_EQ(session().share_notice, "无法开始屏幕共享，请重新选择要共享的内容");
  // The fake now accepts position 2. The failed start closed the picker, so it is opened again,
  // which also clears the old notice.
  maker_.last().shareable = 2;
  with([](MediaSession& s, MediaSession::Context& cx) { s.open_picker(cx); });
  EXPECT_TRUE(session().share_notice.empty());
  with([](MediaSession& s, MediaSession::Context& cx) { s.share_screen(2, cx); });
  EXPECT_EQ(events_, (std::vector<std::string>{R"(screen-share {"started":false})", R"(screen-share {"started":true})"}));
  with([](MediaSession& s, MediaSession::Context& cx) { s.stop_screen(cx); });
  EXPECT_EQ(maker_.last().calls.back(), "stop_screen");
}

TEST_F(DevicesTest, TheShareNoticeFollowsChangedErrorsAndStops) {
  join();
  const std::string privacy = "请在「系统设置 › 隐私与安全性 › 录屏与系统录音」中允许 QuroClass，然后重新打开库罗中文";
  struct Step {
    json status;
    std::string notice;
  };
  // The steps run in order on one session, so an expected notice can depend on the steps before
  // it. An unlisted code is quoted in the text, as with -999. A non-integer error sets no error
  // notice: stop reason 1 then reports the closed window, while reason 2 leaves the previous
  // notice standing.
  const Step steps[] = {
      {json{{"phase", 2}, {"screenError", -102016}}, "对方正在共享屏幕，等对方结束后再共享"},
      {json{{"phase", 2}, {"screenError", -102016}, {"rtt", 5}}, "对方正在共享屏幕，等对方结束后再共享"},  // unchanged
      {json{{"phase", 2}, {"screenError", 1206}}, privacy},
      {json{{"phase", 2}, {"screenError", -1308}}, privacy},
      {json{{"phase", 2}, {"screenError", -102015}}, "这节课没有开放你的屏幕共享权限"},
      {json{{"phase", 2}, {"screenError", -7001}}, "系统停止了屏幕共享"},
      {json{{"phase", 2}, {"screenError", -999}}, "屏幕共享未能开始（-999），请重新选择要共享的内容"},
      {json{{"phase", 2}, {"screenError", "x"}, {"screenStopReason", 1}}, "共享的窗口已关闭，屏幕共享已结束"},
      {json{{"phase", 2}, {"screenError", 2.5}, {"screenStopReason", 2}}, "共享的窗口已关闭，屏幕共享已结束"},  // left as it was
      {json{{"phase", 2}, {"screenError", nullptr}, {"screenStopReason", 1}}, "共享的窗口已关闭，屏幕共享已结束"},
  };
  for (const auto& step : steps) {
    status(step.status);
    EXPECT_EQ(session().share_notice, step.notice) << step.status.dump();
  }
}

}  // namespace
