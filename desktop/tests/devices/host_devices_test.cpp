// The host's device rules against a scripted host and a device manager
// whose lists the test sets: lists and names, choices that hold or are
// refused, devices that leave and come back during a call, permission
// answers, and the speaker test's tokens.
#include "native/devices/host_devices.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using native::devices::Device;
using native::devices::DeviceKind;
using native::devices::HostDevices;
using native::devices::MediaType;
using native::devices::PermissionStatus;

class ListedDevices {
 public:
  std::map<DeviceKind, std::vector<Device>> listed;
  std::vector<Device> operator()(DeviceKind kind) { return listed[kind]; }
};

class CountingManager final : public native::devices::DeviceManager {
 public:
  explicit CountingManager(ListedDevices& lists)
      : system([&lists](DeviceKind kind) { return lists(kind); }) {}
  native::devices::SystemDeviceManager system;
  int tests_started = 0;
  int tests_stopped = 0;
  std::int32_t test_answer = 0;

  std::vector<Device> devices(DeviceKind kind) override { return system.devices(kind); }
  std::optional<Device> current(DeviceKind kind) override { return system.current(kind); }
  std::int32_t set_current(DeviceKind kind, std::string_view id) override { return system.set_current(kind, id); }
  void follow_default(DeviceKind kind, bool follow) override { system.follow_default(kind, follow); }
  std::int32_t start_speaker_test(std::string_view) override {
    tests_started += 1;
    return test_answer;
  }
  void stop_speaker_test() override { tests_stopped += 1; }
};

class ScriptedHost final : public native::devices::DeviceHost {
 public:
  ListedDevices lists;
  CountingManager devices{lists};
  native::devices::ScriptedPermissions permission_script;
  bool engine = true;
  bool is_synthetic = false;
  bool is_disposed = false;
  std::int64_t room_phase = 2;
  std::uint64_t room_generation = 1;
  bool camera = true;
  bool mic = true;
  nlohmann::json state = nlohmann::json::object();
  std::optional<native::devices::OwnMicView> own;
  std::vector<std::string> calls;
  std::int64_t clock_ms = 100'000;
  std::multimap<std::int64_t, std::function<void()>> later;

  bool has_engine() const override { return engine; }
  bool synthetic() const override { return is_synthetic; }
  bool disposed() const override { return is_disposed; }
  std::int64_t phase() const override { return room_phase; }
  std::uint64_t generation() const override { return room_generation; }
  bool wish(MediaType type) const override { return type == MediaType::Video ? camera : mic; }
  void set_wish(MediaType type, bool on) override { (type == MediaType::Video ? camera : mic) = on; }
  nlohmann::json& record() override { return state; }
  native::devices::DeviceManager& manager() override { return devices; }
  native::devices::PermissionProvider& permissions() override { return permission_script; }
  void start_local_preview() override { calls.push_back("start_preview"); }
  void stop_local_preview() override { calls.push_back("stop_preview"); }
  void start_local_audio() override { calls.push_back("start_audio"); }
  void stop_local_audio() override { calls.push_back("stop_audio"); }
  void mute_local_audio(bool mute) override { calls.push_back(mute ? "mute" : "unmute"); }
  void drop_local_picture(bool forget) override { calls.push_back(forget ? "forget_local" : "drop_local"); }
  void store_local_pictures() override { calls.push_back("store_local"); }
  void reset_mic_volume() override {}
  std::optional<native::devices::OwnMicView> own_mic() const override { return own; }
  void probe_mic() override { calls.push_back("probe_mic"); }
  void sync_mic() override { calls.push_back("sync_mic"); }
  double now() const override { return static_cast<double>(clock_ms) / 1000.0; }
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override {
    later.emplace(clock_ms + delay.count(), std::move(work));
  }
  void advance(std::int64_t ms) {
    clock_ms += ms;
    while (!later.empty() && later.begin()->first <= clock_ms) {
      auto work = std::move(later.begin()->second);
      later.erase(later.begin());
      work();
    }
  }
  int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

class HostDevicesTest : public ::testing::Test {
 protected:
  HostDevicesTest() {
    host.lists.listed[DeviceKind::Microphone] = {{"mic-a", "Mic A", true}, {"mic-b", "", false}, {"", "ghost", false}};
    host.lists.listed[DeviceKind::Speaker] = {{"spk-a", "Speaker A", false}, {"spk-b", "", true}};
    host.lists.listed[DeviceKind::Camera] = {{"/dev/video0", "Cam 0", true}, {"/dev/video1", "Cam 1", false}};
  }
  ScriptedHost host;
  HostDevices devices{host};
};

TEST_F(HostDevicesTest, ListsNameEveryDeviceAndSkipEmptyIds) {
  devices.refresh_cameras();
  EXPECT_EQ(host.state["micDevices"], nlohmann::json::parse(
                                          R"([{"id":"mic-a","name":"Mic A"},{"id":"mic-b","name":"麦克风"}])"));
  EXPECT_EQ(host.state["speakerDevices"],
            nlohmann::json::parse(R"([{"id":"spk-a","name":"Speaker A"},{"id":"spk-b","name":"扬声器"}])"));
  EXPECT_EQ(host.state["cameraDeviceCount"], 2);
  EXPECT_EQ(host.state["micSelectedId"], "mic-a");      // the system default
  EXPECT_EQ(host.state["speakerSelectedId"], "spk-b");  // the system default
  EXPECT_EQ(host.state["cameraSelectedId"], "/dev/video0");
  EXPECT_FALSE(host.state["micSelectionMissing"].get<bool>());
  EXPECT_FALSE(host.state["cameraSelectionMissing"].get<bool>());
}

TEST_F(HostDevicesTest, EmptyListsAreMissingForMicrophonesOnly) {
  host.lists.listed.clear();
  devices.refresh_cameras();
  EXPECT_EQ(host.state["micDevices"], nlohmann::json::array());
  EXPECT_TRUE(host.state["micSelectionMissing"].get<bool>());
  EXPECT_EQ(host.state["cameraDevices"], nlohmann::json::array());
  EXPECT_EQ(host.state["cameraDeviceCount"], 0);
  EXPECT_FALSE(host.state["cameraSelectionMissing"].get<bool>());
  EXPECT_EQ(host.state["micSelectedId"], "");
}

TEST_F(HostDevicesTest, ChoicesThatHoldAndChoicesThatAreRefused) {
  struct Row {
    DeviceKind kind;
    std::string id;
    bool accepted;
    const char* selected_key;
    std::string selected;
  };
  const std::vector<Row> rows = {
      {DeviceKind::Microphone, "mic-b", true, "micSelectedId", "mic-b"},
      {DeviceKind::Microphone, "no-such-mic", false, "micSelectedId", "mic-b"},
      {DeviceKind::Microphone, "", true, "micSelectedId", "mic-a"},
      {DeviceKind::Speaker, "spk-a", true, "speakerSelectedId", "spk-a"},
      {DeviceKind::Speaker, "gone", false, "speakerSelectedId", "spk-a"},
      {DeviceKind::Camera, "/dev/video1", true, "cameraSelectedId", "/dev/video1"},
      {DeviceKind::Camera, "/dev/video9", false, "cameraSelectedId", "/dev/video1"},
      // The empty camera id leaves the choice to the engine, which keeps its camera.
      {DeviceKind::Camera, "", true, "cameraSelectedId", "/dev/video1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    bool accepted = false;
    if (row.kind == DeviceKind::Microphone) accepted = devices.select_microphone(row.id);
    if (row.kind == DeviceKind::Speaker) accepted = devices.select_speaker(row.id);
    if (row.kind == DeviceKind::Camera) accepted = devices.select_camera(row.id);
    EXPECT_EQ(accepted, row.accepted);
    devices.refresh_cameras();
    EXPECT_EQ(host.state[row.selected_key], row.selected);
  }
  EXPECT_FALSE(host.state["cameraSelectionFailed"].get<bool>());
}

TEST_F(HostDevicesTest, UnknownMicrophoneInTheRoomRestartsOnThePreviousChoice) {
  devices.activate_capture(MediaType::Audio);
  ASSERT_TRUE(host.state["micStartRequested"].get<bool>());
  host.calls.clear();
  EXPECT_FALSE(devices.select_microphone("unplugged"));
  EXPECT_EQ(devices.preferred_microphone(), "");
  // Stopped while the unknown choice was tried, started again afterwards.
  EXPECT_GE(host.count("stop_audio"), 1);
  EXPECT_GE(host.count("start_audio"), 1);
  EXPECT_TRUE(host.state["micStartRequested"].get<bool>());
  EXPECT_FALSE(host.state["micSelectionMissing"].get<bool>());
}

TEST_F(HostDevicesTest, ChoicesBeforeTheFirstJoinAreKeptForIt) {
  host.engine = false;
  EXPECT_TRUE(devices.select_microphone("mic-b"));
  EXPECT_TRUE(devices.select_camera("/dev/video9"));
  EXPECT_TRUE(devices.select_speaker("spk-a"));
  EXPECT_EQ(devices.preferred_camera(), "/dev/video9");
  host.is_synthetic = true;
  EXPECT_FALSE(devices.select_microphone("mic-a"));
}

TEST_F(HostDevicesTest, DevicesLeavingAndComingBackDuringACall) {
  ASSERT_TRUE(devices.select_camera("/dev/video1"));
  ASSERT_TRUE(devices.select_microphone("mic-b"));
  // Chosen in the room with the wishes on: capture starts on the choices.
  EXPECT_TRUE(host.state["cameraStartRequested"].get<bool>());
  EXPECT_TRUE(host.state["micStartRequested"].get<bool>());
  const auto attempts = host.state["cameraAttempt"].get<std::uint64_t>();
  host.calls.clear();

  const auto cameras = host.lists.listed[DeviceKind::Camera];
  const auto mics = host.lists.listed[DeviceKind::Microphone];
  host.lists.listed[DeviceKind::Camera] = {cameras[0]};
  host.lists.listed[DeviceKind::Microphone] = {mics[0]};
  devices.refresh_cameras();
  EXPECT_TRUE(host.state["cameraSelectionMissing"].get<bool>());
  EXPECT_FALSE(host.state["cameraStartRequested"].get<bool>());
  EXPECT_TRUE(host.state["micSelectionMissing"].get<bool>());
  EXPECT_FALSE(host.state["micStartRequested"].get<bool>());
  EXPECT_EQ(host.calls, (std::vector<std::string>{"mute", "stop_audio", "sync_mic", "stop_preview", "forget_local"}));
  EXPECT_TRUE(host.camera);  // the wish stays

  host.calls.clear();
  host.lists.listed[DeviceKind::Camera] = cameras;
  host.lists.listed[DeviceKind::Microphone] = mics;
  devices.refresh_cameras();
  EXPECT_TRUE(host.state["cameraStartRequested"].get<bool>());
  EXPECT_TRUE(host.state["micStartRequested"].get<bool>());
  EXPECT_EQ(host.state["cameraAttempt"], attempts + 1);
  EXPECT_EQ(host.count("start_preview"), 1);
  EXPECT_EQ(host.count("start_audio"), 1);
  EXPECT_EQ(host.state["cameraSelectedId"], "/dev/video1");
}

TEST_F(HostDevicesTest, AnUnpluggedSpeakerFallsBackToTheDefault) {
  ASSERT_TRUE(devices.select_speaker("spk-a"));
  host.lists.listed[DeviceKind::Speaker] = {{"spk-b", "", true}};
  devices.refresh_speakers();
  EXPECT_EQ(devices.preferred_speaker(), "");
  EXPECT_EQ(host.state["speakerSelectedId"], "spk-b");
  EXPECT_FALSE(devices.select_speaker("spk-a"));
}

TEST_F(HostDevicesTest, PermissionAnswers) {
  struct Row {
    MediaType type;
    PermissionStatus status;
    const char* text;
    bool wish_after;
  };
  const std::vector<Row> rows = {
      {MediaType::Video, PermissionStatus::Denied, "denied", false},
      {MediaType::Video, PermissionStatus::Restricted, "restricted", false},
      {MediaType::Audio, PermissionStatus::Denied, "denied", false},
      {MediaType::Audio, PermissionStatus::Authorized, "authorized", true},
  };
  for (const auto& row : rows) {
    ScriptedHost fresh;
    fresh.lists = host.lists;
    HostDevices own(fresh);
    fresh.permission_script.set(row.type, row.status);
    own.activate_capture(row.type);
    const bool video = row.type == MediaType::Video;
    EXPECT_EQ(fresh.state[video ? "cameraPermission" : "micPermission"], row.text);
    EXPECT_EQ(fresh.wish(row.type), row.wish_after);
    if (!row.wish_after) {
      EXPECT_EQ(fresh.state["status"], video ? "请在系统设置中允许摄像头" : "请在系统设置中允许麦克风");
      EXPECT_EQ(fresh.state["error"], "MEDIA_PERMISSION");
      EXPECT_FALSE(fresh.state.contains(video ? "cameraStartRequested" : "micStartRequested"));
    }
  }
}

TEST_F(HostDevicesTest, APendingPermissionResumesOnlyInTheSameRoom) {
  host.permission_script.set(MediaType::Video, PermissionStatus::NotDetermined);
  devices.activate_capture(MediaType::Video);
  EXPECT_EQ(host.state["cameraPermission"], "pending");
  EXPECT_EQ(host.permission_script.waiting(MediaType::Video), 1u);
  host.permission_script.answer(MediaType::Video, PermissionStatus::Authorized);
  EXPECT_EQ(host.count("start_preview"), 0);  // the answer only posts
  host.advance(0);
  EXPECT_EQ(host.count("start_preview"), 1);
  EXPECT_EQ(host.state["cameraPermission"], "authorized");

  host.permission_script.set(MediaType::Audio, PermissionStatus::NotDetermined);
  devices.activate_capture(MediaType::Audio);
  host.room_generation += 1;  // left the room before the user answered
  host.permission_script.answer(MediaType::Audio, PermissionStatus::Authorized);
  host.advance(0);
  EXPECT_EQ(host.count("start_audio"), 0);
}

TEST_F(HostDevicesTest, CaptureStartsOnlyInTheRoomWithTheWish) {
  host.room_phase = 1;
  devices.switch_camera(true);
  EXPECT_EQ(host.count("start_preview"), 0);
  host.room_phase = 2;
  devices.activate_capture(MediaType::Video);
  EXPECT_EQ(host.state["cameraAttempt"], 1);
  host.is_disposed = true;
  devices.activate_capture(MediaType::Video);
  EXPECT_EQ(host.state["cameraAttempt"], 1);
  host.is_disposed = false;
  host.room_phase = 0;
  devices.switch_microphone(false);
  EXPECT_TRUE(host.mic);  // idle: the wish comes with the join
}

// Entering a room with nothing to capture: the others hear that the sound or
// the picture is off rather than being told of one that never comes (a
// student without a microphone shown with it on, one who came with the
// camera off announced with video).
TEST_F(HostDevicesTest, TheRoomHearsOfASoundOrPictureThatIsNotCaptured) {
  struct Row {
    const char* name;
    MediaType type;
    std::function<void(ScriptedHost&)> arrange;
    const char* told;       // the call that tells the room
    const char* not_begun;  // the call that starts the capture, which must not come
  };
  const Row rows[] = {
      {"the microphone switched off", MediaType::Audio, [](ScriptedHost& h) { h.mic = false; }, "mute", "start_audio"},
      {"the camera switched off", MediaType::Video, [](ScriptedHost& h) { h.camera = false; }, "stop_preview",
       "start_preview"},
      {"no microphone at all", MediaType::Audio,
       [](ScriptedHost& h) { h.lists.listed[DeviceKind::Microphone].clear(); }, "mute", "start_audio"},
      {"the chosen camera unplugged", MediaType::Video,
       [](ScriptedHost& h) { h.lists.listed[DeviceKind::Camera].pop_back(); }, "stop_preview", "start_preview"},
      {"the microphone not allowed", MediaType::Audio,
       [](ScriptedHost& h) { h.permission_script.set(MediaType::Audio, PermissionStatus::Denied); }, "mute",
       "start_audio"},
      {"the camera's permission not yet answered", MediaType::Video,
       [](ScriptedHost& h) { h.permission_script.set(MediaType::Video, PermissionStatus::NotDetermined); },
       "stop_preview", "start_preview"},
  };
  for (const auto& row : rows) {
    ScriptedHost fresh;
    fresh.lists = host.lists;
    HostDevices own(fresh);
    fresh.room_phase = 1;
    ASSERT_TRUE(own.select_camera("/dev/video1")) << row.name;
    row.arrange(fresh);
    fresh.room_phase = 2;  // entered
    own.activate_capture(row.type);
    EXPECT_EQ(fresh.count(row.told), 1) << row.name;
    EXPECT_EQ(fresh.count(row.not_begun), 0) << row.name;
    EXPECT_EQ(fresh.count("unmute"), 0) << row.name;
  }
}

TEST_F(HostDevicesTest, ANewerSpeakerTestIsNotCutShortByAnOlderStop) {
  EXPECT_TRUE(devices.test_speaker("/tmp/tone.wav", std::chrono::milliseconds(1050)));
  host.advance(500);
  EXPECT_TRUE(devices.test_speaker("/tmp/tone.wav", std::chrono::milliseconds(1050)));
  const int stops_after_second_start = host.devices.tests_stopped;
  host.advance(550);  // 1050 ms: the first test's stop does nothing
  EXPECT_EQ(host.devices.tests_stopped, stops_after_second_start);
  host.advance(500);  // 1550 ms
  EXPECT_EQ(host.devices.tests_stopped, stops_after_second_start + 1);

  host.devices.test_answer = -2;
  EXPECT_FALSE(devices.test_speaker("/tmp/none.wav", std::chrono::milliseconds(10)));
  host.room_phase = 1;
  host.devices.test_answer = 0;
  EXPECT_FALSE(devices.test_speaker("/tmp/tone.wav", std::chrono::milliseconds(10)));
}

TEST_F(HostDevicesTest, OwnCaptureListsItsOwnMicrophones) {
  host.own = native::devices::OwnMicView{};
  devices.refresh_microphones();
  EXPECT_FALSE(host.state["micSelectionMissing"].get<bool>());  // not yet probed
  EXPECT_EQ(host.count("probe_mic"), 1);
  host.own->list = std::vector<native::devices::OwnMicrophone>{{"uid-1", "", "mic-1"}};
  host.own->default_id = "uid-1";
  devices.refresh_microphones();
  EXPECT_EQ(host.state["micDevices"], nlohmann::json::parse(R"([{"id":"uid-1","name":"麦克风","sdk":"mic-1"}])"));
  EXPECT_EQ(host.state["micSelectedId"], "uid-1");
  EXPECT_TRUE(devices.select_microphone("uid-1"));
  host.own->list->clear();
  devices.refresh_microphones();
  EXPECT_TRUE(host.state["micSelectionMissing"].get<bool>());
}

TEST_F(HostDevicesTest, TheSnapshotRefreshesAboutOnceASecond) {
  devices.maybe_refresh(true);
  ASSERT_TRUE(host.state.contains("cameraDevices"));
  host.lists.listed[DeviceKind::Camera].pop_back();
  host.advance(500);
  devices.maybe_refresh(true);
  EXPECT_EQ(host.state["cameraDeviceCount"], 2);
  host.advance(500);
  devices.maybe_refresh(false);
  EXPECT_EQ(host.state["cameraDeviceCount"], 2);
  devices.maybe_refresh(true);
  EXPECT_EQ(host.state["cameraDeviceCount"], 1);
}

}  // namespace
