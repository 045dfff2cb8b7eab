// Video items on the board, over the scripted fake of the native player.
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "media_fixtures_support.h"
#include "scene/board/board_natives.h"
#include "scene/board/board_support.h"
#include "scene/video/source.h"
#include "testkit/environment.h"

namespace board_video_tests {
namespace {

using namespace board_testing;
namespace video = scene::video;

// The report leaves out seeking, width and height, so a test that needs one of those writes its
// JSON by hand. An omitted key keeps its default, which is why no aspect is known for a video
// polled with this status alone.
std::string ready_status(double position, double duration, bool playing = false) {
  return "{\"ready\":true,\"playing\":" + std::string(playing ? "true" : "false") + ",\"position\":" + std::to_string(position) +
         ",\"duration\":" + std::to_string(duration) + "}";
}

// A video object with a runtime over a fake player.
Uuid add_video(BoardHarness& h, std::uint8_t n, const std::string& path = "/videos/a.mp4") {
  // Object 1 gets asset 101, so the two ranges stay apart for n below 100. The cast keeps eight
  // bits, which means n = 156 would wrap to asset 0.
  const Uuid id = fixed_id(n);
  const Uuid asset = fixed_id(static_cast<std::uint8_t>(100 + n));
  h.with([&](scene::Board& b, auto& cx) {
    // The object goes straight into the document, past the file check and the limit that
    // insert_video applies, so the path need not exist on disk. It is entered before changed
    // announces the object, because tests reach for fakes.player(0) as soon as this helper
    // returns, without a poll.
    b.video_paths[asset] = path;
    b.model.doc.objects.push_back(model::BoardObject{id, "视频", model::Video{asset, 0}, {{0, 0}, {480, 270}}, std::nullopt});
    b.changed(cx);
  });
  return id;
}

void poll(BoardHarness& h) {
  h.with([](scene::Board& b, auto& cx) { b.poll_videos(cx); });
  // Draining the app after the poll lets whatever the poll queued arrive before a test looks at
  // the harness counters.
  h.app->run_until_idle();
}

TEST(VideoState, ReadsTheReportAndRefusesBrokenOnes) {
  // The unknown key "extra" must not make a report broken, and a whole number such as 10 is
  // accepted for a duration.
  const auto full = video::read_state(
      R"({"ready":true,"playing":true,"muted":true,"volume":0.5,"seeking":false,"position":3.5,"duration":10,"width":640,"height":360,"error":"","extra":[1]})");
  EXPECT_TRUE(full.ready && full.playing && full.muted);
  EXPECT_DOUBLE_EQ(full.position, 3.5);
  EXPECT_EQ(full.width, 640u);
  EXPECT_EQ(full.height, 360u);
  // An empty object is a valid report: all fields keep their defaults and no error is set.
  EXPECT_EQ(video::read_state("{}"), video::State{});
  // One bad part voids the whole report, so a caller gets ready = false and the fixed error text,
  // not a half-filled state. Beyond plain non-JSON this covers a wrong type, a key given twice,
  // text after the object and an array. 4294967296 is 2^32, one more than an unsigned 32-bit width
  // can hold.
  for (const char* broken : {"", "not json", "{\"ready\":1}", "{\"ready\":true,\"ready\":false}", "{} x", "[]",
                             "{\"width\":4294967296}", "{\"position\":\"3\"}", "{\"width\":-1}"}) {
    SCOPED_TRACE(broken);
    const auto state = video::read_state(broken);
    EXPECT_EQ(state.error, "播放器状态无效");
    EXPECT_FALSE(state.ready);
  }
}

TEST(VideoState, BrokenDurationsCountAsZeroBeforeClamping) {
  // A negative or NaN duration becomes 0 first, so position 5 is clamped to the range 0 to 0.
  // Clamping against the raw value would be wrong for NaN, since comparisons with it are false.
  EXPECT_DOUBLE_EQ(video::clamp_to_duration(5, -3), 0);
  EXPECT_DOUBLE_EQ(video::clamp_to_duration(5, std::nan("")), 0);
  EXPECT_DOUBLE_EQ(video::clamp_to_duration(std::nan(""), 10), 0);
  EXPECT_DOUBLE_EQ(video::clamp_to_duration(12, 10), 10);
  EXPECT_DOUBLE_EQ(video::clamp_to_duration(-1, 10), 0);
  // Milliseconds are rounded, not cut: 1.2345 s is 1234.5 ms and gives 1235. Negative times stop
  // at 0, because converting a negative double to an unsigned integer is undefined in C++.
  EXPECT_EQ(video::to_milliseconds(1.2345), 1235u);
  EXPECT_EQ(video::to_milliseconds(-0.4), 0u);
}

TEST(VideoSource, PrivateFileLivesWhileAnyCopyHoldsIt) {
  quro_test::TempDir dir;
  const auto folder = dir.path() / "videos";
  // Empty input is refused with the same text as input one byte over the limit.
  EXPECT_EQ(video::Source::from_bytes_in({}, folder).error(), "视频超过 64 MiB");
  EXPECT_EQ(video::Source::from_bytes_in(std::vector<std::uint8_t>(video::kMaxVideoBytes + 1, 1), folder).error(), "视频超过 64 MiB");
  // The path is kept outside the block so that the file can be looked up after the copy inside it
  // has been destroyed.
  std::filesystem::path path;
  {
    auto source = video::Source::from_bytes_in({1, 2, 3}, folder);
    ASSERT_TRUE(source.has_value()) << source.error();
    path = source->path();
    EXPECT_TRUE(path.filename().string().starts_with("kelu-class-video-"));
    EXPECT_EQ(path.extension(), ".mp4");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask 0777 strips the file type bits from st_mode, so that just the permissions are
    // compared: owner read and write for the file, and owner access alone for the folder that was
    // created for it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(std::filesystem::file_size(path), 3u);
    video::Source copy = *source;
    // Assigning a failure destroys the first Source while its copy lives on. The file may go with
    // the last holder, not with the one that created it.
    source = quro_core::fail("dropped");
    EXPECT_TRUE(std::filesystem::exists(path)) << "a copy still holds it";
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(VideoSource, LeftoversOfDeadProcessesGoAtTheNextSource) {
  quro_test::TempDir dir;
  const auto folder = dir.path() / "videos";
  // This source stays open for the whole test. Its file is made as old as the leftover below, so
  // it survives because it is held and not because it is young.
  auto live = video::Source::from_bytes_in({1}, folder);
  ASSERT_TRUE(live.has_value());
  const auto leftover = folder / "kelu-class-video-abc123.mp4";
  const auto young = folder / "kelu-class-video-young1.mp4";
  const auto other = folder / "notes.mp4";
  for (const auto& path : {leftover, young, other}) std::ofstream(path) << "x";
  // Three things must come together before a file is removed: the name prefix, enough age and no
  // holder. The leftover has all three, the young file lacks the age, notes.mp4 lacks the prefix,
  // and the live file has a holder.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
  std::filesystem::last_write_time(leftover, old);
  std::filesystem::last_write_time(other, old);
  std::filesystem::last_write_time(live->path(), old);
  // Creating a source is what sets off the cleanup, so the checks have to follow this call.
  auto next = video::Source::from_bytes_in({2}, folder);
  ASSERT_TRUE(next.has_value());
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(young)) << "may be another process's file not yet locked";
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(live->path())) << "held by a live source";
}

TEST(BoardVideo, InsertingChecksTheFileAndTheFourVideoLimit) {
  quro_test::TempDir dir;
  // The upper-case extension checks that the comparison ignores case. The file holds a single
  // byte, so inserting looks at the name and the file, not at the video data.
  const auto mp4 = dir.path() / "lesson.MP4";
  std::ofstream(mp4) << "x";
  std::ofstream(dir.path() / "clip.webm") << "x";
  // A directory with an accepted extension shows that the name alone is not enough.
  std::filesystem::create_directory(dir.path() / "folder.mp4");
  BoardHarness h;
  FakeNatives fakes(h);
  for (const auto& refused : {dir.path() / "clip.webm", dir.path() / "folder.mp4", dir.path() / "none.mp4"}) {
    SCOPED_TRACE(refused.string());
    h.with([&](scene::Board& b, auto& cx) { b.insert_video(refused.string(), cx); });
    EXPECT_EQ(h.state().notice, "请选择可读取的 MP4 / MOV / M4V 视频文件");
    EXPECT_TRUE(h.state().model.doc.objects.empty());
  }
  // The same path goes in four times and gives four objects with four players: the limit counts
  // objects, not distinct files.
  for (int i = 0; i < 4; ++i) h.with([&](scene::Board& b, auto& cx) { b.insert_video(mp4.string(), cx); });
  EXPECT_EQ(h.state().notice, "视频素材已插入，点击播放；声音只在本机播放");
  // A successful insertion leaves notice_at unset, whereas the refusal for a locked shared video
  // sets it.
  EXPECT_FALSE(h.state().notice_at.has_value());
  EXPECT_EQ(h.state().videos.size(), 4u);
  EXPECT_EQ(fakes.players(), 4u);
  EXPECT_EQ(h.state().model.doc.objects.front().name, "lesson.MP4");
  EXPECT_EQ(h.state().model.doc.objects.front().frame.size.x, 480);
  // Clearing the events first lets the last check show that a refused fifth video still reports
  // exactly one change, the one that carries the notice.
  h.events.clear();
  h.with([&](scene::Board& b, auto& cx) { b.insert_video(mp4.string(), cx); });
  h.app->run_until_idle();
  EXPECT_EQ(h.state().notice, "本轮每张白板最多 4 个视频素材，请先删除一个");
  EXPECT_EQ(h.state().model.doc.objects.size(), 4u);
  EXPECT_EQ(h.events, std::vector<std::string>{"changed"});
}

TEST(BoardVideo, DeletedThenUndoneVideoReopensWhereItStood) {
  BoardHarness h;
  FakeNatives fakes(h);
  quro_test::TempDir dir;
  const auto mp4 = dir.path() / "a.mov";
  std::ofstream(mp4) << "x";
  h.with([&](scene::Board& b, auto& cx) { b.insert_video(mp4.string(), cx); });
  const Uuid id = h.state().model.doc.objects.front().id;
  // The poll takes the reported 7.5 s over into the board. Without it, removal would have no
  // position to bring back.
  fakes.player(0).status = ready_status(7.5, 20, true);
  poll(h);
  h.with([&](scene::Board& b, auto& cx) { b.remove_object(id, cx); });
  EXPECT_TRUE(h.state().videos.empty());
  EXPECT_EQ(fakes.player(0).releases, 1);
  h.with([&](scene::Board& b, auto& cx) { b.undo(false, cx); });
  // The fake keeps released players in its list, so the count rises to 2 and the reopened video is
  // player 1. Undo opens a new player with a start position and does not revive the old one.
  ASSERT_EQ(fakes.players(), 2u);
  EXPECT_EQ(fakes.player(1).path, mp4.string());
  EXPECT_DOUBLE_EQ(fakes.player(1).start, 7.5);
}

TEST(BoardVideo, OpeningFailureShowsInTheState) {
  BoardHarness h;
  FakeNatives fakes(h);
  const Uuid id = add_video(h, 1, "/videos/missing.mp4");
  // A video whose player could not be opened still has a state, and that state carries the error.
  // An id without a video gives no state at all, which the last check keeps apart from this case.
  const auto state = h.state().video_state(id);
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->ready);
  EXPECT_EQ(state->error, "找不到视频文件，请重新插入");
  EXPECT_EQ(h.state().video_state(fixed_id(9)), std::nullopt);
}

TEST(BoardVideo, FramesOfTheWrongSizeAreDroppedAndCounted) {
  BoardHarness h;
  FakeNatives fakes(h);
  const Uuid id = add_video(h, 1);
  auto& player = fakes.player(0);
  // Three ways to be refused: 15 bytes where 2 × 2 pixels need 16, a width of 1281 with a matching
  // byte count, and a width of 0. None may reach the image or the frame count.
  player.frames.push_back({std::vector<std::uint8_t>(2 * 2 * 4 - 1, 9), 2, 2});
  player.frames.push_back({std::vector<std::uint8_t>(1281 * 4, 9), 1281, 1});
  player.frames.push_back({std::vector<std::uint8_t>(0 + 4, 9), 0, 1});
  for (int i = 0; i < 3; ++i) poll(h);
  EXPECT_EQ(h.state().video_frames_dropped, 3u);
  EXPECT_EQ(h.state().videos.at(id).frames, 0u);
  EXPECT_FALSE(h.state().videos.at(id).image);
  player.frames.push_back({std::vector<std::uint8_t>(3 * 2 * 4, 0x80), 3, 2});
  poll(h);
  const auto& runtime = h.state().videos.at(id);
  EXPECT_EQ(runtime.frames, 1u);
  ASSERT_TRUE(runtime.image);
  EXPECT_EQ(runtime.image->width, 3);
  // The buffer has room for the largest accepted frame, 1280 × 1280 × 4 = 6553600 bytes, although
  // the frame just taken has 24.
  EXPECT_EQ(h.state().frame_buffer.size(), 1280u * 1280 * 4);
}

TEST(BoardVideo, PollFollowsThePositionAndPacesProgress) {
  BoardHarness h;
  FakeNatives fakes(h);
  const Uuid id = add_video(h, 1);
  auto& player = fakes.player(0);
  player.status = ready_status(1.25, 10, true);
  poll(h);
  EXPECT_EQ(h.progress, 1) << "ready and playing changed";
  const auto* object = h.state().model.doc.get(id);
  EXPECT_DOUBLE_EQ(std::get<model::Video>(object->content).position, 1.25);
  EXPECT_EQ(h.state().content_aspect(id), std::nullopt) << "no frame size reported yet";
  // Frame size alone is not progress: the aspect becomes known here while h.progress stays at 1.
  player.status = R"({"ready":true,"playing":true,"position":1.25,"duration":10,"width":640,"height":360})";
  poll(h);
  EXPECT_FLOAT_EQ(*h.state().content_aspect(id), 640.0f / 360.0f);
  h.app.clock.advance(std::chrono::milliseconds(100));
  poll(h);
  EXPECT_EQ(h.progress, 1) << "no change, under 250 ms";
  // 100 + 150 ms make exactly 250 since the last report, so the bound is inclusive. The time comes
  // from the harness clock and the test does not sleep.
  h.app.clock.advance(std::chrono::milliseconds(150));
  poll(h);
  EXPECT_EQ(h.progress, 2) << "playing, 250 ms passed";
  player.status = ready_status(1.5, 10, false);
  // A change is reported at once: this poll comes 10 ms after the last report, far inside the 250
  // ms pace.
  h.app.clock.advance(std::chrono::milliseconds(10));
  poll(h);
  EXPECT_EQ(h.progress, 3) << "paused: a change";
  h.app.clock.advance(std::chrono::seconds(1));
  poll(h);
  EXPECT_EQ(h.progress, 3) << "nothing plays";
  // A position read during a seek may be passing through, so 9 is not written to the document and
  // 1.5 stays.
  player.status = R"({"ready":true,"seeking":true,"position":9})";
  poll(h);
  EXPECT_DOUBLE_EQ(std::get<model::Video>(h.state().model.doc.get(id)->content).position, 1.5) << "not while seeking";
}

TEST(BoardVideo, PlayPausesEveryOtherVideoAndSharedActionsRaiseIntents) {
  BoardHarness h;
  FakeNatives fakes(h);
  const Uuid first = add_video(h, 1);
  const Uuid second = add_video(h, 2);
  // 9.97 of 10 s leaves 0.03 s, inside the 0.04 s in which Play counts the video as finished and
  // starts from 0.
  fakes.player(0).status = ready_status(9.97, 10);
  fakes.player(1).status = ready_status(2, 10, true);
  poll(h);
  h.with([&](scene::Board& b, auto&) {
    // Being listed in shared_layout is what makes a video shared. Only the first one is, so the
    // second can serve as the local case at the end.
    b.shared_layout = {first};
    b.materials_editable = true;
  });
  h.with([&](scene::Board& b, auto& cx) { b.video_action(first, video::Play, 0, cx); });
  h.app->run_until_idle();
  using Calls = std::vector<std::pair<std::uint32_t, double>>;
  EXPECT_EQ(fakes.player(1).actions, (Calls{{0, 0}}));
  // The calls are pairs of action number and value. Every player gets the pause, including the one
  // about to play, and then play follows for the chosen one. With the order turned round, that
  // video would be stopped again.
  EXPECT_EQ(fakes.player(0).actions, (Calls{{0, 0}, {1, 0}}));
  ASSERT_EQ(h.intents.size(), 1u);
  EXPECT_EQ(h.intents[0].object, first);
  EXPECT_EQ(h.intents[0].position_ms, 0u) << "within 0.04 s of the end starts over";
  EXPECT_TRUE(h.intents[0].playing);

  struct Case {
    std::uint32_t action;
    double value;
    std::uint64_t position_ms;
    bool intent;
  };
  // The intent carries the clamped position, so seeking to -3 gives 0 and to 99 gives 10000 ms. A
  // volume change moves nothing and reports the 9.97 s last polled. Mute raises no intent, so its
  // 0 is not compared.
  const Case cases[] = {{video::Seek, -3, 0, true}, {video::Seek, 99, 10000, true}, {video::Volume, 0.5, 9970, true},
                        {video::Mute, 1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    h.intents.clear();
    fakes.player(0).actions.clear();
    h.with([&](scene::Board& b, auto& cx) { b.video_action(first, c.action, c.value, cx); });
    h.app->run_until_idle();
    EXPECT_EQ(fakes.player(0).actions, (Calls{{c.action, c.value}})) << "the native call gets the value unclamped";
    ASSERT_EQ(h.intents.size(), c.intent ? 1u : 0u);
    if (c.intent) {
      EXPECT_EQ(h.intents[0].position_ms, c.position_ms);
    }
  }
  h.intents.clear();
  h.with([&](scene::Board& b, auto& cx) { b.video_action(second, video::Pause, 0, cx); });
  EXPECT_TRUE(h.intents.empty()) << "a local video raises no intent";
}

TEST(BoardVideo, SharedVideoNeedsMaterialsEditableExceptForMute) {
  BoardHarness h;
  FakeNatives fakes(h);
  const Uuid id = add_video(h, 1);
  fakes.player(0).status = ready_status(2, 10);
  poll(h);
  h.with([&](scene::Board& b, auto&) { b.shared_layout = {id}; });
  // Nobody has set materials_editable here, so Play is refused before either the native player or
  // the intents see it.
  h.with([&](scene::Board& b, auto& cx) { b.video_action(id, video::Play, 0, cx); });
  EXPECT_EQ(h.state().notice, "请老师允许课件操作，音量可单独调整");
  EXPECT_TRUE(h.state().notice_at.has_value());
  EXPECT_TRUE(fakes.player(0).actions.empty());
  EXPECT_TRUE(h.intents.empty());
  h.with([&](scene::Board& b, auto& cx) { b.video_action(id, video::Mute, 1, cx); });
  EXPECT_EQ(fakes.player(0).actions.size(), 1u);
  EXPECT_TRUE(h.intents.empty());
  EXPECT_EQ(h.state().shared_video_states().size(), 1u);
  fakes.player(0).actions.clear();
  // The sound setter sends the mute flag first and the volume second. False becomes 0.0, and 40
  // percent becomes 0.4.
  h.with([&](scene::Board& b, auto& cx) { b.set_video_sound(id, false, 40, cx); });
  using Calls = std::vector<std::pair<std::uint32_t, double>>;
  EXPECT_EQ(fakes.player(0).actions, (Calls{{3, 0.0}, {4, 0.4}})) << "sound needs no permission";
}

TEST(BoardVideo, SharedClockSeeksOnlyBeyondTheTolerance) {
  struct Case {
    const char* name;
    bool state_playing;
    double state_position;
    bool playing;
    // The target time, compared with state_position. The tolerance is wider during playback, where
    // 0.3 s passes and 0.4 s seeks; for a paused video 0.05 s passes and 0.3 s seeks.
    double position;
    std::vector<std::pair<std::uint32_t, double>> calls;
  };
  // A needed seek goes out before play or pause, as in the case that ends at 8 s with {2, 8} and
  // then {0, 0}. Targets are held inside 0 to the duration of 10 before they are sent, and a
  // playing flag that already agrees causes no call.
  const Case cases[] = {
      {"playing, 0.3 s off: nothing", true, 5.0, true, 5.3, {}},
      {"playing, 0.4 s off: seek", true, 5.0, true, 5.4, {{2, 5.4}}},
      {"paused, 0.3 s off: seek", false, 5.0, false, 5.3, {{2, 5.3}}},
      {"paused, 0.05 s off: nothing", false, 5.0, false, 5.05, {}},
      {"paused, in place, to play", false, 5.0, true, 5.1, {{1, 0}}},
      {"playing, far, to pause", true, 5.0, false, 8.0, {{2, 8.0}, {0, 0}}},
      {"beyond the end: held at the duration", false, 5.0, false, 50, {{2, 10}}},
      {"negative target: held at 0", false, 5.0, false, -2, {{2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardHarness h;
    FakeNatives fakes(h);
    const Uuid id = add_video(h, 1);
    fakes.player(0).status = ready_status(c.state_position, 10, c.state_playing);
    poll(h);
    h.with([&](scene::Board& b, auto& cx) { b.apply_video_clock(id, c.playing, c.position, cx); });
    EXPECT_EQ(fakes.player(0).actions, c.calls);
  }
}

TEST(BoardVideo, ClockWaitsForAReadyPlayerNotSeeking) {
  BoardHarness h;
  FakeNatives fakes(h);
  const Uuid id = add_video(h, 1);
  // The target is 7 s away and asks for playback, so both a seek and a play would be due. While
  // the player is seeking, neither is sent.
  fakes.player(0).status = R"({"ready":true,"seeking":true,"position":1,"duration":10})";
  poll(h);
  h.with([&](scene::Board& b, auto& cx) { b.apply_video_clock(id, true, 8, cx); });
  EXPECT_TRUE(fakes.player(0).actions.empty());
}

TEST(BoardVideo, InstalledSharedFileTurnsItsPlaceholderIntoAVideo) {
  quro_test::TempDir dir;
  BoardHarness h;
  FakeNatives fakes(h);
  const Uuid asset = fixed_id(50);
  const Uuid named = fixed_id(1), other = fixed_id(2);
  h.with([&](scene::Board& b, auto&) {
    // Both placeholders are images of the same asset. The first bears the stock name and is
    // renamed on installation; the second has a name of its own, which must survive.
    b.model.doc.objects = {model::BoardObject{named, "课堂素材", model::Image{asset}, {{0, 0}, {480, 270}}, std::nullopt},
                           model::BoardObject{other, "第一课", model::Image{asset}, {{0, 300}, {480, 270}}, std::nullopt}};
    b.shared_layout = {named, other};
  });
  auto source = video::Source::from_bytes_in({1, 2, 3}, dir.path() / "videos");
  ASSERT_TRUE(source.has_value());
  const auto path = source->path();
  h.with([&](scene::Board& b, auto& cx) { b.install_shared_video(asset, *source, cx); });
  // The test gives up its own handle, so that from here on the file depends on the board and its
  // players alone.
  source = quro_core::fail("dropped");
  EXPECT_EQ(h.state().model.doc.get(named)->name, "课堂视频");
  EXPECT_EQ(h.state().model.doc.get(other)->name, "第一课");
  EXPECT_TRUE(std::holds_alternative<model::Video>(h.state().model.doc.get(other)->content));
  EXPECT_EQ(h.state().videos.size(), 2u);
  EXPECT_EQ(fakes.player(0).path, path.string());
  // An empty keep list drops what the board stored for shared videos, but the two open players
  // hold the source too. The file goes once the objects are removed and changed closes those
  // players.
  h.with([&](scene::Board& b, auto& cx) { b.retain_shared_videos({}, cx); });
  EXPECT_TRUE(std::filesystem::exists(path)) << "the players still read it";
  h.with([&](scene::Board& b, auto& cx) {
    b.model.doc.objects.clear();
    b.changed(cx);
  });
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(BoardVideo, PausingEverythingClosesWebViewsToo) {
  BoardHarness h;
  FakeNatives fakes(h);
  add_video(h, 1);
  add_video(h, 2);
  fakes.player(0).status = ready_status(1, 10, true);
  fakes.player(1).status = ready_status(1, 10);
  poll(h);
  h.media.clear();
  // The second video was not playing and is sent a pause all the same: the call does not look at
  // the state first.
  h.with([&](scene::Board& b, auto& cx) { b.pause_videos(cx); });
  h.app->run_until_idle();
  EXPECT_EQ(fakes.player(0).actions.back().first, 0u);
  EXPECT_EQ(fakes.player(1).actions.back().first, 0u);
  EXPECT_EQ(h.media, std::vector<std::string>{"changed"});
}

// Once with the real GStreamer player: a clip made from the test sources
// plays its first frame into the board's painted picture.
TEST(BoardVideoPlayer, RealPlayerFrameIsPaintedInTheObject) {
  media_fixtures::start_gstreamer();
  const auto folder = media_fixtures::scratch("BoardVideoPlayer");
  media_fixtures::Clip clip;
  // A single flat colour makes the sampled place in the picture uncritical.
  clip.pattern = "solid";
  clip.colour = 0xff2060c0;
  clip.sound = false;
  const auto path = folder / "lesson.mp4";
  media_fixtures::make_clip(path, clip);
  BoardHarness h;
  h.with([&](scene::Board& b, auto& cx) {
    // The real player must be in place before insert_video, since the insertion already opens the
    // file with it.
    b.video_native = &video::system_native();
    b.insert_video(path.string(), cx);
  });
  ASSERT_EQ(h.state().videos.size(), 1u);
  const Uuid id = h.state().videos.begin()->first;
  // The real pipeline runs on its own threads and needs wall time, so the loop sleeps between
  // polls. After 20 s it gives up, and the assertions below then report the player's error in
  // place of a hang.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The first frame reaches the sink before the pipeline reports that it has
  // prerolled, so a poll may see the picture while the player is not yet ready.
  const auto settled = [&] { return h.state().videos.at(id).frames > 0 && h.state().videos.at(id).state.ready; };
  while (!settled() && std::chrono::steady_clock::now() < until) {
    poll(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto& runtime = h.state().videos.at(id);
  ASSERT_GT(runtime.frames, 0u) << runtime.state.error;
  EXPECT_TRUE(runtime.state.ready);
  EXPECT_EQ(runtime.state.width, 320u);
  h.redraw();
  EXPECT_GT(h.state().video_frames_painted, 0u);
  const toolkit::Bounds o = h.state().screen_rect(h.state().model.doc.get(id)->frame);
  const std::uint32_t rgb = h.rgb_at({o.origin.x + o.size.width / 2, o.origin.y + o.size.height / 2});
  const int expected[3] = {0x20, 0x60, 0xC0};
  for (int channel = 0; channel < 3; ++channel) {
    // The shift is 16, 8 and 0 for red, green and blue. A difference of up to 24 per channel
    // allows for what encoding and colour conversion change.
    const int got = static_cast<int>((rgb >> (16 - 8 * channel)) & 0xFF);
    EXPECT_NEAR(got, expected[channel], 24) << std::hex << rgb;
  }
}

}  // namespace
}  // namespace board_video_tests
