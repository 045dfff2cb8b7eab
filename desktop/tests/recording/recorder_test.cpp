// The recorder: files it makes are probed back. Under an Xvfb of its own a
// toolkit window that changes colour every second is recorded with a tone;
// a recorder killed mid-way leaves its whole fragments playable; the
// recorder never touches a file it did not make.
#include "native/recording/recorder.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "media_fixtures_support.h"
#include "native/recording/probe.h"

namespace {

// A good file is read with a long limit: the reader's own ten seconds are
// for a damaged file on a person's machine, and a test machine running the
// whole suite side by side can take longer than that to open and seek.
constexpr std::chrono::seconds kRecorderFrameLimit{60};

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media_fixtures::start_gstreamer();
    folder_ = media_fixtures::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::filesystem::path folder_;
};

TEST(RecorderLadder, WishesFallToTheNextSize) {
  struct Case {
    std::int32_t wish, lines, bitrate;
  };
  for (const Case& c : std::vector<Case>{{4000, 2160, 5000000},
                                         {2160, 2160, 5000000},
                                         {1500, 1440, 2500000},
                                         {1080, 1080, 1200000},
                                         {1079, 720, 800000},
                                         {720, 720, 800000}}) {
    native::RecordRung rung;
    ASSERT_TRUE(native::record_rung_for(c.wish, rung)) << c.wish;
    EXPECT_EQ(rung.lines, c.lines) << c.wish;
    EXPECT_EQ(rung.bitrate, c.bitrate) << c.wish;
  }
  native::RecordRung rung;
  EXPECT_FALSE(native::record_rung_for(719, rung));
}

TEST_F(RecorderTest, NeverReplacesAFileItDidNotMake) {
  const auto taken = folder_ / "lesson.mp4";
  std::ofstream(taken) << "the teacher's own notes";
  auto refused = native::Recorder::start(taken.string(), 720);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), native::kRecordCannotCreate);
  std::ifstream in(taken);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the teacher's own notes");
  // A link at the path is not followed either.
  const auto link = folder_ / "link.mp4";
  std::filesystem::create_symlink(folder_ / "elsewhere.mp4", link);
  EXPECT_FALSE(native::Recorder::start(link.string(), 720));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "elsewhere.mp4"));
  // Too few lines: nothing is made.
  const auto small = folder_ / "small.mp4";
  auto tiny = native::Recorder::start(small.string(), 480);
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error(), native::kRecordCannotStart);
  EXPECT_FALSE(std::filesystem::exists(small));
  EXPECT_FALSE(native::Recorder::start((folder_ / "no-such-folder" / "x.mp4").string(), 720));
}

// A stopped recording is finished on another thread, after its captures
// have stopped, which a loaded machine stretches to seconds: the file
// still ends where the recording did.
TEST_F(RecorderTest, TheFileEndsWhenTheRecordingEndsNotWhenItIsFinished) {
  const auto path = folder_ / "ended.mp4";
  const auto asked = std::chrono::steady_clock::now();
  auto recorder = native::Recorder::start(path.string(), 720);
  ASSERT_TRUE(recorder) << recorder.error();
  std::vector<std::uint8_t> grey(320 * 180 * 4, 0x80);
  const auto began = std::chrono::steady_clock::now();
  (*recorder)->picture(grey.data(), 320, 180, 320 * 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const auto ending = std::chrono::steady_clock::now();
  (*recorder)->end_input(ending);
  const auto ended = std::chrono::steady_clock::now();
  // The finishing comes late; what arrives meanwhile is not recorded.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  (*recorder)->picture(grey.data(), 320, 180, 320 * 4);
  (*recorder)->finish();
  const auto milliseconds = [](auto span) { return std::chrono::duration_cast<std::chrono::milliseconds>(span).count(); };
  auto measured = native::measure_recording(path.string());
  ASSERT_TRUE(measured) << measured.error();
  EXPECT_GE(measured->audio_ms, milliseconds(ending - began) - 60);
  EXPECT_LE(measured->audio_ms, milliseconds(ended - asked) + 60);
  EXPECT_LE(measured->duration_ms, milliseconds(ended - asked) + 60);
}

TEST_F(RecorderTest, SoundKeepsPaceAndPicturesAreLetterboxed) {
  const auto path = folder_ / "still.mp4";
  const auto asked = std::chrono::steady_clock::now();
  auto recorder = native::Recorder::start(path.string(), 1500);
  ASSERT_TRUE(recorder) << recorder.error();
  EXPECT_EQ((*recorder)->lines(), 1440);
  // A wide red strip: black bands above and below it.
  std::vector<std::uint8_t> strip(400 * 100 * 4);
  for (std::size_t i = 0; i < strip.size(); i += 4) {
    strip[i] = 0x10;
    strip[i + 1] = 0x10;
    strip[i + 2] = 0xe0;
    strip[i + 3] = 0xff;
  }
  const auto began = std::chrono::steady_clock::now();
  (*recorder)->picture(strip.data(), 400, 100, 400 * 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  // The sound runs at the wall clock's pace from a moment inside the start
  // call to one inside the finish call: however long a loaded machine
  // stretches either call, it lies between the spans measured around them.
  const auto finishing = std::chrono::steady_clock::now();
  (*recorder)->finish();
  const auto finished = std::chrono::steady_clock::now();
  const auto milliseconds = [](auto span) { return std::chrono::duration_cast<std::chrono::milliseconds>(span).count(); };
  const std::string status = (*recorder)->status();
  EXPECT_NE(status.find("\"lines\":1440"), std::string::npos) << status;
  EXPECT_NE(status.find("\"active\":false"), std::string::npos) << status;
  auto measured = native::measure_recording(path.string());
  ASSERT_TRUE(measured) << measured.error();
  EXPECT_EQ(measured->width, 2560);
  EXPECT_EQ(measured->height, 1440);
  // Silence at the wall clock's pace, give or take the encoder's last frame.
  EXPECT_GE(measured->audio_ms, milliseconds(finishing - began) - 60);
  EXPECT_LE(measured->audio_ms, milliseconds(finished - asked) + 60);
  // One loudness per whole second of sound (two, or more where a loaded
  // machine stretched the calls), each of them silence.
  ASSERT_EQ(measured->loudness.size(), static_cast<std::size_t>(measured->audio_ms / 1000));
  ASSERT_GE(measured->loudness.size(), 2u);
  for (double loudness : measured->loudness) EXPECT_EQ(loudness, -100);
  EXPECT_GE(measured->video_frames, 3);  // the still picture repeats once a second
  auto picture = native::read_recording_frame(path.string(), 1000, kRecorderFrameLimit);
  ASSERT_TRUE(picture) << picture.error();
  const auto pixel = [&](int x, int y) { return picture->bgra.data() + (static_cast<std::size_t>(y) * 2560 + x) * 4; };
  EXPECT_NEAR(pixel(1280, 720)[2], 0xe0, 16);  // the strip in the middle
  EXPECT_LT(pixel(1280, 100)[2], 24);          // the band above is black
  EXPECT_LT(pixel(1280, 1340)[2], 24);
}

// --- Under an Xvfb of its own ---------------------------------------------------

// Sends `signal_number` (none: 0) to `pid` and reaps it, killing it after 10 s.
void recorder_reap(pid_t pid, int signal_number) {
  if (pid <= 0) return;
  if (signal_number != 0) ::kill(pid, signal_number);
  (void)child_process::wait_for(pid, std::chrono::seconds(10));
}

class RecorderUnderXvfb : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    server_ = child_process::start_xvfb("1280x800x24");
    ASSERT_TRUE(server_) << "cannot start Xvfb, or it reported no display (scripts/setup installs xvfb)";
    const auto home = folder_ / "home";
    std::filesystem::create_directories(home);
    environment_ = child_process::current_environment(
        {"DISPLAY=" + server_->name, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory",
         "HOME=" + home.string(), "XDG_RUNTIME_DIR=" + home.string(), "ASAN_OPTIONS=detect_leaks=0"});
  }
  void TearDown() override {
    if (server_) child_process::stop(*server_);
  }

  // Runs the probe; its output once `until` shows (the probe keeps running
  // when `pid` is asked for).
  std::string run_probe(const std::filesystem::path& file, int seconds, const char* mode, const std::string& until,
                        pid_t* pid = nullptr) {
    auto [probe, fd] = child_process::start({DESKTOP_RECORDER_PROBE, file.string(), std::to_string(seconds), mode},
                                            environment_, child_process::Streams::OutputPiped);
    if (probe <= 0) return "cannot start the probe";
    std::string output = child_process::read_from(fd, std::chrono::seconds(seconds + 60), until);
    ::close(fd);
    if (pid != nullptr) {
      *pid = probe;
    } else {
      recorder_reap(probe, 0);
    }
    return output;
  }

  std::optional<child_process::OwnDisplay> server_;
  std::vector<std::string> environment_;
};

// The number printed after `label` on a line of its own in the probe's
// output; -1 when there is none.
long long recorder_number(const std::string& output, const std::string& label) {
  const std::string line = "\n" + output;
  const auto at = line.find("\n" + label + " ");
  if (at == std::string::npos) return -1;
  return std::stoll(line.substr(at + label.size() + 2));
}

// The sound runs from a moment inside the start call to one inside the stop
// call, at the wall clock's pace: between `span_ms` (measured from the
// start's return to the stop's call) and that plus both calls, however long
// a loaded machine makes them; give or take an encoder frame.
void recorder_expect_sound_span(long long audio_ms, const std::string& output, long long span_ms) {
  const long long start_call = recorder_number(output, "START_CALL");
  const long long stop_call = recorder_number(output, "STOP_CALL");
  ASSERT_GE(start_call, 0) << output;
  ASSERT_GE(stop_call, 0) << output;
  EXPECT_GE(audio_ms, span_ms - 60);
  EXPECT_LE(audio_ms, span_ms + start_call + stop_call + 60);
}

struct ColourChange {
  long long ms;
  std::uint32_t rgb;
};

std::vector<ColourChange> recorder_colours(const std::string& output) {
  std::vector<ColourChange> changes;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("COLOUR ")) continue;
    std::istringstream fields(line.substr(7));
    ColourChange change{};
    fields >> change.ms >> std::hex >> change.rgb;
    changes.push_back(change);
  }
  return changes;
}

// A point a quarter across and half down: the server's capture shows the
// pointer, which Xvfb keeps mid-screen, where the window's centre may be.
const std::uint8_t* recorder_sample(const native::RecordPicture& picture) {
  return picture.bgra.data() + (static_cast<std::size_t>(picture.height / 2) * picture.width + picture.width / 4) * 4;
}

// The recording shows the window's colours in the order they were set,
// every one of them but perhaps the last. Its clock starts somewhere inside
// the start call and a loaded machine paints late, so a moment of the file
// cannot say which colour it must show; sampled every 250 ms (a colour
// lasts a second), with runs of one colour taken once, the order can.
void recorder_expect_colours(const std::filesystem::path& file, const std::vector<ColourChange>& changes,
                             long long until_ms) {
  std::vector<std::uint32_t> set;
  for (const auto& change : changes)
    if (change.ms < until_ms) set.push_back(change.rgb);
  const auto near = [](const std::uint8_t* bgra, std::uint32_t rgb) {
    return std::abs(bgra[2] - static_cast<int>(rgb >> 16 & 0xff)) <= 24 &&
           std::abs(bgra[1] - static_cast<int>(rgb >> 8 & 0xff)) <= 24 &&
           std::abs(bgra[0] - static_cast<int>(rgb & 0xff)) <= 24;
  };
  std::vector<std::uint32_t> seen;
  std::string samples;
  for (long long at = 125; at < until_ms; at += 250) {
    auto picture = native::read_recording_frame(file.string(), static_cast<std::uint64_t>(at), kRecorderFrameLimit);
    // A loaded machine captures few pictures a second, so the last one may
    // end a little before the sound does, and the file shows no picture
    // there: only the last second may end that way.
    if (!picture && at + 1000 >= until_ms) break;
    ASSERT_TRUE(picture) << at;
    const std::uint8_t* point = recorder_sample(*picture);
    char text[32];
    std::snprintf(text, sizeof text, " %lld:%02x%02x%02x", at, point[2], point[1], point[0]);
    samples += text;
    for (const std::uint32_t rgb : set) {
      if (!near(point, rgb)) continue;
      if (seen.empty() || seen.back() != rgb) seen.push_back(rgb);
      break;
    }
  }
  ASSERT_LE(seen.size(), set.size()) << samples;
  EXPECT_GE(seen.size() + 1, set.size()) << samples;
  EXPECT_TRUE(std::equal(seen.begin(), seen.end(), set.begin())) << samples;
}

TEST_F(RecorderUnderXvfb, RecordsTheWindowAndItsSound) {
  const auto file = folder_ / "class.mp4";
  const std::string output = run_probe(file, 5, "stop", "RECORDED");
  ASSERT_NE(output.find("RECORDED"), std::string::npos) << output;
  EXPECT_NE(output.find("\"lines\":720"), std::string::npos) << output;
  auto measured = native::measure_recording(file.string());
  ASSERT_TRUE(measured) << measured.error();
  EXPECT_EQ(measured->width, 1280);
  EXPECT_EQ(measured->height, 720);
  EXPECT_NEAR(measured->duration_ms, 5000, 2000);
  const long long span = recorder_number(output, "SPAN");
  ASSERT_GE(span, 0) << output;
  recorder_expect_sound_span(measured->audio_ms, output, span);
  EXPECT_GE(measured->video_frames, 5);
  // A 1 kHz tone at half scale: 10·log10(0.125) = -9 dB, after the first
  // second (the mixer's 60 ms of lead and the encoder's start). A loaded
  // machine may starve the feeding loop for a few blocks: a little lower.
  ASSERT_GE(measured->loudness.size(), 4u);
  for (std::size_t second = 1; second < 4; ++second) {
    EXPECT_LE(measured->loudness[second], -8.5) << second;
    EXPECT_GE(measured->loudness[second], -11.0) << second;
  }
  recorder_expect_colours(file, recorder_colours(output), 5000);
}

TEST_F(RecorderUnderXvfb, AKilledRecorderLeavesItsWholeFragments) {
  const auto file = folder_ / "crashed.mp4";
  pid_t probe = -1;
  const std::string output = run_probe(file, 7, "hold", "HOLDING", &probe);
  recorder_reap(probe, SIGKILL);
  ASSERT_NE(output.find("HOLDING"), std::string::npos) << output;
  auto measured = native::measure_recording(file.string());
  ASSERT_TRUE(measured) << measured.error();
  EXPECT_GE(measured->duration_ms, 4000);  // fragments of 2 s: at most the last one is lost
  EXPECT_LE(measured->duration_ms, 7500);
  EXPECT_GE(measured->audio_ms, 4000);
  recorder_expect_colours(file, recorder_colours(output), 4000);
}

struct RecorderPhase {
  long long ms;
  std::string name;
};

std::vector<RecorderPhase> recorder_phases(const std::string& output) {
  std::vector<RecorderPhase> phases;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("PHASE ")) continue;
    std::istringstream fields(line.substr(6));
    RecorderPhase phase{};
    fields >> phase.ms >> phase.name;
    phases.push_back(phase);
  }
  return phases;
}

TEST_F(RecorderUnderXvfb, FollowsSharesAndRetriesALostWindow) {
  const auto file = folder_ / "shares.mp4";
  const std::string output = run_probe(file, 0, "share", "RECORDED");
  ASSERT_NE(output.find("RECORDED"), std::string::npos) << output;
  const auto phases = recorder_phases(output);
  ASSERT_EQ(phases.size(), 6u) << output;
  ASSERT_EQ(phases[2].name, "xlogo") << "xlogo (x11-apps) did not show: " << output;
  // A lost window is tried again once a second until the share ends.
  const auto restarts = output.find("\"restarts\":");
  ASSERT_NE(restarts, std::string::npos) << output;
  EXPECT_GE(std::stoi(output.substr(restarts + 11)), 1) << output;
  struct Expect {
    std::uint32_t centre;  // 0xffffffff: not checked
    bool edge_black;       // the screen (1280×800) leaves bands at the sides
  };
  const std::vector<Expect> expected = {{0xd02020, false}, {0xffffffff, true}, {0x2040d0, false},
                                        {0x2040d0, false}, {0x20b040, false}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const long long middle = (phases[i].ms + phases[i + 1].ms) / 2;
    auto picture = native::read_recording_frame(file.string(), static_cast<std::uint64_t>(middle), kRecorderFrameLimit);
    ASSERT_TRUE(picture) << phases[i].name;
    const auto at = [&](int x, int y) {
      return picture->bgra.data() + (static_cast<std::size_t>(y) * picture->width + x) * 4;
    };
    const std::uint8_t* edge = at(20, static_cast<int>(picture->height / 2));
    if (expected[i].edge_black) {
      EXPECT_LT(edge[0] + edge[1] + edge[2], 60) << phases[i].name;
    } else {
      EXPECT_GT(edge[0] + edge[1] + edge[2], 100) << phases[i].name;
    }
    if (expected[i].centre == 0xffffffff) continue;
    const std::uint8_t* centre = recorder_sample(*picture);
    EXPECT_NEAR(centre[2], static_cast<int>(expected[i].centre >> 16 & 0xff), 24) << phases[i].name;
    EXPECT_NEAR(centre[1], static_cast<int>(expected[i].centre >> 8 & 0xff), 24) << phases[i].name;
    EXPECT_NEAR(centre[0], static_cast<int>(expected[i].centre & 0xff), 24) << phases[i].name;
  }
}

TEST_F(RecorderUnderXvfb, TheWindowIsTakenByTheServerThroughResizesAndLosses) {
  const auto file = folder_ / "resized.mp4";
  const std::string output = run_probe(file, 0, "resize", "RECORDED");
  ASSERT_NE(output.find("RECORDED"), std::string::npos) << output;
  const auto phases = recorder_phases(output);
  ASSERT_EQ(phases.size(), 4u) << output;
  ASSERT_EQ(phases[2].name, "gone") << output;
  // The closed window's pictures were lost and tried again once a second.
  const auto restarts = output.find("\"restarts\":");
  ASSERT_NE(restarts, std::string::npos) << output;
  EXPECT_GE(std::stoi(output.substr(restarts + 11)), 1) << output;
  auto measured = native::measure_recording(file.string());  // fails without a picture or sound track
  ASSERT_TRUE(measured) << measured.error();
  EXPECT_EQ(measured->width, 1280);  // the letterbox keeps the file's size
  EXPECT_EQ(measured->height, 720);
  // One recording throughout: within a fragment of the span the probe ran.
  EXPECT_NEAR(measured->duration_ms, phases[3].ms, 2000);
  recorder_expect_sound_span(measured->audio_ms, output, phases[3].ms);
  struct Expect {
    std::size_t phase;
    std::uint32_t centre;
    bool band;  // 960×360 letterboxed into 1280×720 leaves 120 lines above and below
  };
  // Once the window is gone its last picture repeats.
  for (const Expect& expect : std::vector<Expect>{{0, 0xd02020, false}, {1, 0x20b040, true}, {2, 0x20b040, true}}) {
    const RecorderPhase& phase = phases[expect.phase];
    const long long middle = (phase.ms + phases[expect.phase + 1].ms) / 2;
    auto picture = native::read_recording_frame(file.string(), static_cast<std::uint64_t>(middle), kRecorderFrameLimit);
    ASSERT_TRUE(picture) << phase.name;
    const auto at = [&](int x, int y) {
      return picture->bgra.data() + (static_cast<std::size_t>(y) * picture->width + x) * 4;
    };
    const std::uint8_t* centre = recorder_sample(*picture);
    EXPECT_NEAR(centre[2], static_cast<int>(expect.centre >> 16 & 0xff), 24) << phase.name;
    EXPECT_NEAR(centre[1], static_cast<int>(expect.centre >> 8 & 0xff), 24) << phase.name;
    EXPECT_NEAR(centre[0], static_cast<int>(expect.centre & 0xff), 24) << phase.name;
    const std::uint8_t* top = at(640, 40);
    if (expect.band) {
      EXPECT_LT(top[0] + top[1] + top[2], 60) << phase.name;
    } else {
      EXPECT_NEAR(top[2], static_cast<int>(expect.centre >> 16 & 0xff), 24) << phase.name;
    }
  }
}

}  // namespace
