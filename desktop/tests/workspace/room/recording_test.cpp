// Local class recording with a recorder that writes a stand-in file: the
// size table, the folder and file names, the side file, starts, stops (the
// file finished after the stop, reported in order), failures and their
// retry, on a clock the tests set.
#include "workspace/room/recording.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/recordings/notes.h"
#include "headless_support.h"
#include "kit/files.h"
#include "testkit/environment.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
namespace rec = workspace::room::recording;
namespace fs = std::filesystem;

const std::string kSessionId = "6F1C1F0E-8A43-4C55-9A3B-1F0F2A6C7D01";
// The folder is the session id in lower case; the side file keeps the id as the session gave it.
const std::string kFolderName = "6f1c1f0e-8a43-4c55-9a3b-1f0f2a6c7d01";

// Logs its calls as short strings, so a test can check their number, order and main arguments at
// once.
struct FakeRecorder final : rec::Recorder {
  bool accept = true;
  nlohmann::json state = nlohmann::json::object();
  std::vector<std::string> calls;
  std::function<void(const fs::path&)> on_start;

  bool start(toolkit::Window&, const fs::path& path, const rec::Area& area, std::uint32_t lines) override {
    calls.push_back("start " + path.filename().string() + " " + std::to_string(lines) + " " +
                    std::to_string(static_cast<int>(area.width)));
    // The call is logged before it is refused, so the tests can count failed attempts as well.
    if (!accept) return false;
    // As the real recorder: the file is its own from the first byte.
    if (fs::exists(fs::symlink_status(path))) return false;
    std::ofstream(path) << "mp4";
    // Runs once the video exists but before start() returns, which lets a test change the disk
    // ahead of the side file being written.
    if (on_start) on_start(path);
    return true;
  }
  nlohmann::json status() override { return state; }
  void move(const rec::Area& area) override { calls.push_back("move " + std::to_string(static_cast<int>(area.x))); }
  // Stopping and finishing are separate steps: `finished` rises only when the returned function
  // runs. That function reads finish_result at that moment and holds a pointer to this recorder,
  // so it must not outlive it.
  rec::FinishFile stop() override {
    calls.push_back("stop");
    return [this] {
      ++finished;
      return finish_result;
    };
  }
  int finished = 0;
  quro_core::Result<void> finish_result;
};

// A file that cannot be opened reads as empty text, so a missing file shows up as a mismatch in
// the comparison.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat looks at the entry itself and does not follow a link; the mask leaves only the permission
// bits.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = quro_core::kit::make_temporary_folder({}, "recordings-");
    ASSERT_TRUE(made);
    // The recordings folder is only named here, not created, so the code under test has to make it
    // and its mode can be checked. Its parent also gives a place to look for anything written
    // outside it.
    root_ = *made / "recordings";
    auto handle = desktop_testing::open_view(*app_, {320, 200}, [](auto&, auto&, auto&) { return toolkit::div(); });
    window_id_ = handle.id();
    state_.room = {{"session", {{"id", kSessionId}, {"status", "live"}, {"recording", true}}}};
    state_.participant = {{"role", "teacher"}};
    uploads_.live = [this](quro_core::control::Client, fs::path video) { live_.push_back(video); };
    uploads_.after_stop = [this](quro_core::control::Client, fs::path folder) { after_.push_back(folder); };
  }
  void TearDown() override {
    // The path being written is kept outside the fixture, and a test may end with a recording
    // still running. Without this reset the next test would start with a stale path.
    rec::set_writing(std::nullopt);
    fs::remove_all(root_.parent_path());
  }

  // No finisher is set here, so a stop through tick() finishes the file before tick() returns. The
  // clock is a function reading wall_ when called, so a test can move the time between ticks.
  rec::Effects effects() {
    return rec::Effects{recorder_, uploads_, [] { return *quro_core::control::Client::create("http://127.0.0.1:9"); }, [this] { return wall_; },
                        [this](std::string_view name, ordered_json data) { events_.push_back(std::string(name) + " " + data.dump()); }};
  }
  // The default board is 1280 × 800 points at scale 2, thus 2560 × 1600 pixels. Bounds are in
  // points, and the size is chosen from the pixels.
  void tick(rec::Area bounds = {10, 20, 1280, 800}, float scale = 2) {
    const nlohmann::json status{{"rtt", 40}, {"upLoss", 1}};
    const rec::Tick tick{state_, bounds, scale, {"http://127.0.0.1:9", "tenant-1"}, status, now_, wall_, root_};
    auto acting = effects();
    rec::drive(recording_, tick, *app_->window(window_id_), acting);
  }
  fs::path session_folder() const { return root_ / kFolderName; }

  desktop_testing::HeadlessApp app_;
  std::uint64_t window_id_ = 0;
  fs::path root_;
  quro_core::control::room::State state_;
  FakeRecorder recorder_;
  rec::Uploads uploads_;
  rec::Recording recording_;
  std::vector<fs::path> live_;
  std::vector<fs::path> after_;
  std::vector<std::string> events_;
  // The two clocks are moved separately: now_ drives the wait after a failed start, wall_ the file
  // names and the times in the side file.
  quro_core::kit::MonotonicTime now_{100s};
  // The 123 ms appear in startedAt but not in the file name, which stops at whole seconds.
  quro_core::kit::WallTime wall_{std::chrono::sys_days{std::chrono::March / 1 / 2025} + 8h + 30min + 123ms};
};

TEST(RecordingSizes, TheLimitFromSettingsAndWhatFitsTheBoard) {
  auto made = quro_core::kit::make_temporary_folder({}, "sizes-");
  ASSERT_TRUE(made);
  const auto folder = *made;
  struct Case {
    const char* label;
    std::function<void()> setup;
    std::uint32_t chosen;  // on a 1280 × 800 point board at scale 2
  };
  const auto settings = folder / "settings.json";
  // Removing first matters after the link case: opening the path directly would write through the
  // link into real.json and leave the link in place.
  const auto write = [&](const std::string& text) {
    fs::remove(settings);
    std::ofstream(settings) << text;
  };
  // The board fits 1440 lines (2560 × 1440) but not 2160 (3840 × 2160), so a stored 2160 gives
  // 1440. The bad files that ask for 2160 must give 1080 instead, which tells a rejected file from
  // one that was read and then cut down to the board.
  const Case cases[] = {
      {"no file", [&] { fs::remove(settings); }, 1080},
      {"2160 stored", [&] { write(R"({"lines":2160})"); }, 1440},
      {"1440 stored", [&] { write(R"({"lines":1440})"); }, 1440},
      {"720 stored", [&] { write(R"({"lines":720})"); }, 720},
      {"900", [&] { write(R"({"lines":900})"); }, 1080},
      {"text", [&] { write(R"({"lines":"2160"})"); }, 1080},
      {"not JSON", [&] { write("lines=2160"); }, 1080},
      {"a link", [&] { fs::remove(settings); { const auto real = folder / "real.json"; std::ofstream(real) << R"({"lines":2160})"; fs::create_symlink(real, settings); } }, 1080},
      {"10 MB", [&] { write(R"({"lines":2160,"pad":")" + std::string(10 * 1024 * 1024, 'x') + "\"}"); }, 1080},
  };
  for (const auto& c : cases) {
    c.setup();
    EXPECT_EQ(rec::choose_size(rec::size_limit(folder), 2560, 1600), c.chosen) << c.label;
  }
  // An exact fit counts as fitting.
  EXPECT_EQ(rec::choose_size(2160, 3840, 2160), 2160u);
  EXPECT_EQ(rec::choose_size(2160, 3000, 2000), 1440u);  // narrower than 16:9: the height decides
  // Sizes too large for the board stay in the list, with the last member false.
  EXPECT_EQ(rec::sizes(2560, 1600), (std::vector<rec::SizeChoice>{{720, "720p", true}, {1080, "1080p", true}, {1440, "2K", true}, {2160, "4K", false}}));
  fs::remove_all(folder);
}

TEST(RecordingSwitch, TheSessionsSwitchThenItsDefault) {
  EXPECT_TRUE(rec::recorded({{"recording", true}, {"policy", {{"recordingDefault", false}}}}));
  EXPECT_FALSE(rec::recorded({{"recording", false}, {"policy", {{"recordingDefault", true}}}}));
  // A switch that is not a boolean does not turn recording off when the default is on. A default
  // of 1 is not taken as true, and a null session is not recorded.
  EXPECT_TRUE(rec::recorded({{"recording", "yes"}, {"policy", {{"recordingDefault", true}}}}));
  EXPECT_FALSE(rec::recorded({{"policy", {{"recordingDefault", 1}}}}));
  EXPECT_FALSE(rec::recorded(nullptr));
}

// The order of precedence: KELU_RECORDING_DIR wins even in a smoke run, then a smoke argument
// means no folder, then XDG_DATA_HOME, then the home folder.
TEST(RecordingFolder, FromTheEnvironmentNoneInChecksElseTheDataFolder) {
  quro_test::ScopedEnvironment env;
  env.unset("KELU_RECORDING_DIR");
  env.unset("XDG_DATA_HOME");
  env.set("HOME", "/home/teacher");
  EXPECT_EQ(rec::directory({"quroclass"}), fs::path("/home/teacher/.local/share/quroclass/recordings"));
  env.set("XDG_DATA_HOME", "/home/teacher/data");
  EXPECT_EQ(rec::directory({"quroclass"}), fs::path("/home/teacher/data/quroclass/recordings"));
  EXPECT_EQ(rec::directory({"quroclass", "--classroom-ui-smoke"}), std::nullopt);
  EXPECT_EQ(rec::directory({"quroclass", "--smoke"}), std::nullopt);
  env.set("KELU_RECORDING_DIR", "/data/rec");
  EXPECT_EQ(rec::directory({"quroclass", "--classroom-ui-smoke"}), fs::path("/data/rec"));
  env.unset("KELU_RECORDING_DIR");
  env.unset("XDG_DATA_HOME");
  env.unset("HOME");
  env.unset("USERPROFILE");
  // With no variable left to build on, there is no folder at all rather than a path relative to
  // the working folder.
  EXPECT_EQ(rec::directory({"quroclass"}), std::nullopt);
}

TEST_F(RecordingTest, ARecordedClassIsWrittenPrivatelyWithItsSideFileAndUploaded) {
  tick({10, 20, 100, 800});  // 100 points wide: not yet
  EXPECT_TRUE(recorder_.calls.empty());
  // The session is still marked as recorded; the student role alone keeps the recorder from
  // starting.
  state_.participant = {{"role", "student"}};
  tick();
  EXPECT_TRUE(recorder_.calls.empty());
  state_.participant = {{"role", "teacher"}};
  tick({10, 20, 1280, 800});

  const auto video = session_folder() / "20250301T083000Z.mp4";
  ASSERT_EQ(recording_.file, video);
  // 1080 is the limit without a settings file, although the board would fit 1440. The width handed
  // to the recorder is 1280 points, not 2560 pixels.
  EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"start 20250301T083000Z.mp4 1080 1280"}));
  EXPECT_EQ(rec::writing(), video);
  EXPECT_EQ(live_, (std::vector<fs::path>{video}));
  EXPECT_EQ(recording_.lines, 1080u);
  EXPECT_EQ(read_text(session_folder() / "20250301T083000Z.json"),
            R"({"server":"http://127.0.0.1:9","tenantId":"tenant-1","classSessionId":")" + kSessionId +
                R"(","startedAt":"2025-03-01T08:30:00.123+00:00"})");
  EXPECT_EQ(mode_of(root_), 0700u);
  EXPECT_EQ(mode_of(session_folder()), 0700u);
  // The fake opens the video with a plain ofstream and asks for no private mode, so 0600 has to
  // come from the code that starts the recorder.
  EXPECT_EQ(mode_of(video), 0600u);
  EXPECT_EQ(mode_of(session_folder() / "20250301T083000Z.json"), 0600u);

  // The board moves: one area update per change.
  tick({10, 20, 1280, 800});
  tick({15, 20, 1280, 800});
  tick({15, 20, 1280, 800});
  // One start and one move: the first and third of these ticks repeat the bounds already in use
  // and send nothing.
  EXPECT_EQ(recorder_.calls.size(), 2u);
  EXPECT_EQ(recorder_.calls.back(), "move 15");

  // The uploader adds its members meanwhile; the stop keeps them.
  ASSERT_TRUE(quro_core::control::recordings::update_notes(session_folder() / "20250301T083000Z.json", [](ordered_json& notes) -> quro_core::Result<void> {
    notes["recordingId"] = "r-1";
    notes["parts"] = {{"1", "ab"}};
    return {};
  }));
  state_.room["session"]["recording"] = false;
  wall_ += 1h;
  tick();
  EXPECT_FALSE(recording_.file);
  EXPECT_EQ(recorder_.calls.back(), "stop");
  EXPECT_EQ(rec::writing(), std::nullopt);
  // The live upload is given the video, the upload after a stop the whole recordings folder.
  EXPECT_EQ(after_, (std::vector<fs::path>{root_}));
  // endedAt comes after the uploader's members, so the stop must add to what is on disk at that
  // time. Writing back the members known at the start would lose recordingId and parts.
  EXPECT_EQ(read_text(session_folder() / "20250301T083000Z.json"),
            R"({"server":"http://127.0.0.1:9","tenantId":"tenant-1","classSessionId":")" + kSessionId +
                R"(","startedAt":"2025-03-01T08:30:00.123+00:00","recordingId":"r-1","parts":{"1":"ab"},"endedAt":"2025-03-01T09:30:00.123+00:00"})");
  EXPECT_EQ(events_.front(), "recording-started {\"classSessionId\":\"" + kSessionId + "\",\"lines\":1080}");
  EXPECT_EQ(events_.back(), "recording-stopped {}");

  // On again in the same second as another start: a new file beside it.
  state_.room["session"]["recording"] = true;
  // Undoes the hour added before the stop, so the start is stamped 083000Z again. That name is
  // taken and the new file gets "-1".
  wall_ -= 1h;
  tick();
  EXPECT_EQ(recording_.file, session_folder() / "20250301T083000Z-1.mp4");
  EXPECT_EQ(read_text(video), "mp4");
}

TEST_F(RecordingTest, ChoosingASizeRestartsOnlyForAnotherSize) {
  tick();
  ASSERT_TRUE(recording_.file);
  auto acting = effects();
  rec::choose_lines(recording_, 1080, root_, acting);
  EXPECT_TRUE(recording_.file);
  EXPECT_EQ(read_text(root_ / "settings.json"), R"({"lines":1080})");
  // choose_lines stores the size and stops the recording but does not start another; the next tick
  // does that with the new size. Choosing the 1080 already in use only stored it.
  rec::choose_lines(recording_, 1440, root_, acting);
  EXPECT_FALSE(recording_.file);
  wall_ += 2s;
  tick();  // no 30 s wait after a stop
  EXPECT_EQ(recording_.lines, 1440u);
}

TEST_F(RecordingTest, FailedStartsTellWhyAndWaitThirtySeconds) {
  recorder_.accept = false;
  tick();
  EXPECT_EQ(recording_.notice, "无法开始录制");
  // The recorder's status holds no error, so the event carries null and the notice falls back to a
  // general text. Below, an error in the status becomes the notice itself.
  EXPECT_EQ(events_, (std::vector<std::string>{"recording-failed {\"error\":null}"}));
  EXPECT_TRUE(fs::is_empty(session_folder()));  // the claimed name is given back
  now_ += 29s;
  tick();
  EXPECT_EQ(recorder_.calls.size(), 1u);
  // Exactly 30 s after the failure is enough for the next try; at 29 s the recorder was not
  // called.
  now_ += 1s;
  recorder_.state = {{"error", "写入录像失败"}};
  tick();
  EXPECT_EQ(recorder_.calls.size(), 2u);
  EXPECT_EQ(recording_.notice, "写入录像失败");

  // A session id that names another folder never reaches the disk.
  recorder_.accept = true;
  recorder_.state = nlohmann::json::object();
  // Joined to the recordings folder, this id would lead to a folder beside it. It is refused
  // before the recorder is called, so the count stays at 2, and it is handled as a failed start
  // with its own wait.
  state_.room["session"]["id"] = "../outside";
  now_ += 30s;
  tick();
  EXPECT_EQ(recording_.notice, "无法写入录像文件");
  EXPECT_FALSE(fs::exists(root_.parent_path() / "outside"));
  EXPECT_EQ(recorder_.calls.size(), 2u);

  // A side file that cannot be written: the recorder stops and its file goes.
  state_.room["session"]["id"] = kSessionId;
  // A directory at the side file's path makes writing that file fail after the recorder has
  // already started.
  recorder_.on_start = [](const fs::path& video) { fs::create_directory(quro_core::control::recordings::notes_of(video)); };
  now_ += 30s;
  tick();
  EXPECT_FALSE(recording_.file);
  EXPECT_EQ(recording_.notice, "无法写入录像文件");
  EXPECT_EQ(recorder_.calls.back(), "stop");
  EXPECT_FALSE(fs::exists(session_folder() / "20250301T083000Z.mp4"));
  EXPECT_EQ(rec::writing(), std::nullopt);
  // The uploader is told of a video only once its side file is in place, so this start never
  // reached it.
  EXPECT_TRUE(live_.empty());

  // The next good start clears the notice.
  recorder_.on_start = nullptr;
  // wall_ has not moved, so the next start is stamped 083000Z again, and the directory left at
  // that side file's path would be in the way.
  fs::remove(session_folder() / "20250301T083000Z.json");
  now_ += 30s;
  tick();
  EXPECT_TRUE(recording_.file);
  EXPECT_TRUE(recording_.notice.empty());
  EXPECT_FALSE(recording_.failed_at);
}

// The stop on the UI thread only stops the recorder; the finish, run later
// as a thread would, finishes the file and then reports in the stop's
// order. No new recording starts before it, so the stop is reported before
// the next start; a finish that fails is reported and changes nothing else.
TEST_F(RecordingTest, TheFileIsFinishedAfterTheStopAndReportedInOrder) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a failed finish" : "a whole file");
    std::vector<std::function<void()>> finishes;
    auto acting = effects();
    // Keeps the finish instead of running it, so the test can look at the state between the stop
    // and the finished file.
    acting.finisher = [&finishes](std::function<void()> finish) { finishes.push_back(std::move(finish)); };
    recorder_.finish_result = fails ? quro_core::Result<void>(quro_core::fail(std::string("写入录像失败")))
                                    : quro_core::Result<void>{};
    events_.clear();
    after_.clear();
    const nlohmann::json status = nlohmann::json::object();
    // tick() builds fresh effects without a finisher, so this test drives the recording with its
    // own.
    auto drive = [&] {
      const rec::Tick tick{state_, {10, 20, 1280, 800}, 2, {"http://127.0.0.1:9", "tenant-1"}, status, now_, wall_, root_};
      rec::drive(recording_, tick, *app_->window(window_id_), acting);
    };
    state_.room["session"]["recording"] = true;
    drive();
    ASSERT_TRUE(recording_.file);
    const fs::path video = *recording_.file;
    const fs::path notes = quro_core::control::recordings::notes_of(video);
    // The recorder's log runs on through both rounds, so later counts are taken relative to this
    // one.
    const auto calls = recorder_.calls.size();

    state_.room["session"]["recording"] = false;
    wall_ += 1h;
    drive();
    EXPECT_FALSE(recording_.file);
    EXPECT_EQ(recorder_.calls.back(), "stop");
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(recorder_.finished, 0);
    EXPECT_EQ(rec::writing(), video);  // the file is still being written
    // Only recording-started so far: the stop event, endedAt and the upload after the stop all
    // wait for the finish.
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_EQ(read_text(notes).find("endedAt"), std::string::npos);
    EXPECT_TRUE(after_.empty());

    // Recorded again meanwhile: nothing starts while the file is finished.
    state_.room["session"]["recording"] = true;
    wall_ += 1s;
    drive();
    EXPECT_FALSE(recording_.file);
    // The one extra call is the stop; the tick that wanted a new recording did not reach the
    // recorder.
    EXPECT_EQ(recorder_.calls.size(), calls + 1);

    finishes.front()();
    EXPECT_EQ(recorder_.finished, 1);
    EXPECT_EQ(rec::writing(), std::nullopt);
    std::vector<std::string> reported{events_.front()};
    // The failure is reported before the stop. The side file still gets its endedAt and the
    // uploader is still called.
    if (fails) reported.push_back(R"(recording-failed {"error":"写入录像失败"})");
    reported.push_back("recording-stopped {}");
    EXPECT_EQ(events_, reported);
    EXPECT_NE(read_text(notes).find(R"("endedAt":")"), std::string::npos);
    EXPECT_EQ(after_, (std::vector<fs::path>{root_}));

    // The next tick starts the next recording, reported after the stop.
    drive();
    ASSERT_TRUE(recording_.file);
    // wall_ has moved on since the first start, so the new recording gets a name of its own.
    EXPECT_NE(*recording_.file, video);
    EXPECT_TRUE(events_.back().starts_with("recording-started"));
    state_.room["session"]["recording"] = false;
    drive();
    ASSERT_EQ(finishes.size(), 2u);
    // The second recording is finished as well, so that the next round starts with no file being
    // written and its first drive can record.
    finishes.back()();
    // The count is checked against 1 in each round, so it goes back to zero.
    recorder_.finished = 0;
  }
}

}  // namespace
