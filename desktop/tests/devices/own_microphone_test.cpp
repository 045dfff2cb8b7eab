// The own microphone's state machine on a virtual clock, with a capture
// unit and queues the test drives by hand: starts that fail, the restart
// limit, devices switched while running, a leave during a start, chunks of
// an old capture, the voice level formula and the chunk cutting.
#include "native/devices/microphone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace {

using native::devices::ChunkHandler;
using native::devices::OwnMicCapture;
using native::devices::OwnMicrophone;

// Stands in for the real capture unit: nothing runs by itself, so a test makes sound by calling
// the stored handler, and makes failures by setting fail_with or emptying the list.
class ScriptedUnit final : public native::devices::CaptureUnit {
 public:
  std::vector<OwnMicrophone> listed{{"mic-a", "Mic A", "mic-a"}, {"mic-b", "", "mic-b"}};
  std::string system_default = "mic-a";
  std::string fail_with;  // a start fails with this error when set
  int starts = 0;
  int stops = 0;
  // Holds the handler of the latest successful start and is empty while stopped. Calling it empty
  // would throw std::bad_function_call, so tests assert it before use.
  ChunkHandler deliver;
  std::string opened;
  std::string last_error;

  std::vector<OwnMicrophone> microphones() override { return listed; }
  std::string default_microphone() override { return system_default; }
  // Names the pair of devices a start would open, as "mic-a > " when no speaker is chosen. An
  // unknown microphone still gives a target, because resolve falls back; nullopt comes only when
  // the list is empty.
  std::optional<std::string> target(const std::string& microphone, const std::string& speaker) override {
    const std::string mic = resolve(microphone);
    if (mic.empty()) return std::nullopt;
    return mic + " > " + speaker;
  }
  bool start(const std::string& microphone, const std::string&, ChunkHandler handler) override {
    // A start always ends the former capture first, so a start that then fails leaves no handler
    // behind. It also means stops counts one for each start, on top of the direct calls.
    stop();
    // Counted before the checks below, so failed starts count too. A test that expects zero starts
    // therefore proves that the unit was not even asked.
    starts += 1;
    last_error.clear();
    if (resolve(microphone).empty()) {
      last_error = "没有麦克风";
      return false;
    }
    if (!fail_with.empty()) {
      last_error = fail_with;
      return false;
    }
    deliver = std::move(handler);
    opened = resolve(microphone);
    return true;
  }
  // Drops the handler but leaves opened as it was, so microphone() still names the last microphone
  // opened after a stop or a failed start.
  void stop() override {
    stops += 1;
    deliver = nullptr;
  }
  std::string microphone() const override { return opened; }
  std::string error() const override { return last_error; }

 private:
  // Tries the wanted id, then the system default, then the first entry, and gives an empty string
  // only for an empty list. With mic-b gone from the list, a wish for mic-b gives mic-a.
  std::string resolve(const std::string& wanted) const {
    for (const auto& entry : listed) {
      if (entry.id == wanted) return entry.id;
    }
    for (const auto& entry : listed) {
      if (entry.id == system_default) return entry.id;
    }
    return listed.empty() ? std::string() : listed.front().id;
  }
};

// Plays the application around the capture: the test sets the wishes and the clock, and posted
// work waits in two queues until the test runs it. Everything happens on the test's one thread, so
// a test can stop between any two steps.
class ScriptedMicHost final : public native::devices::MicHost {
 public:
  std::int64_t room_phase = 2;
  bool wish = true;
  nlohmann::json state = {{"micStartRequested", true}};
  std::string microphone_choice;
  std::string speaker_choice;
  double clock = 0;
  bool failing = false;
  std::deque<std::function<void()>> main_work;
  std::deque<std::function<void()>> control_work;
  std::vector<std::vector<std::int16_t>> sent;
  std::vector<std::uint32_t> levels;
  int hand_overs = 0;

  std::int64_t phase() const override { return room_phase; }
  bool mic_wish() const override { return wish; }
  nlohmann::json& record() override { return state; }
  std::string preferred_microphone() const override { return microphone_choice; }
  void set_preferred_microphone(std::string id) override { microphone_choice = std::move(id); }
  std::string preferred_speaker() const override { return speaker_choice; }
  double now() const override { return clock; }
  void post_main(std::function<void()> work) override { main_work.push_back(std::move(work)); }
  void run_on_control(std::function<void()> work) override { control_work.push_back(std::move(work)); }
  // The chunk is a view of samples owned by the caller, so they are copied to be still valid when
  // the test looks.
  void send_chunk(std::span<const std::int16_t> chunk) override { sent.emplace_back(chunk.begin(), chunk.end()); }
  void set_mic_level(std::uint32_t level) override { levels.push_back(level); }
  void reset_mic_volume() override {}
  bool fail_switch() const override { return failing; }
  void hand_over() override { hand_overs += 1; }

  // Runs both queues until neither has work.
  void settle() {
    // Control work goes first, and the check starts over after each item, so control work queued
    // by a main item runs before the next main item. Work that keeps queuing more would never let
    // this return.
    while (!main_work.empty() || !control_work.empty()) {
      if (!control_work.empty()) {
        // The item is moved out and popped before it runs, because it may itself add to the same
        // queue.
        auto work = std::move(control_work.front());
        control_work.pop_front();
        work();
        continue;
      }
      auto work = std::move(main_work.front());
      main_work.pop_front();
      work();
    }
  }
};

class OwnMicrophoneTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, in the order declared: capture comes last because
  // it takes the host and the unit, and is therefore destroyed first, while both still exist.
  OwnMicrophoneTest() { capture.set_own(true); }
  std::shared_ptr<ScriptedUnit> unit = std::make_shared<ScriptedUnit>();
  ScriptedMicHost host;
  OwnMicCapture capture{host, unit};
};

TEST_F(OwnMicrophoneTest, ProbesThenStartsAndCountsTheStart) {
  capture.sync();  // nothing asked yet: probes first
  host.settle();
  EXPECT_EQ(unit->starts, 1);
  EXPECT_EQ(host.state["micUnit"], "running");
  EXPECT_EQ(host.state["micReady"], true);
  EXPECT_EQ(host.state["micStarts"], 1);
  const auto view = capture.view();
  ASSERT_TRUE(view && view->list);
  EXPECT_EQ(view->list->size(), 2u);
  EXPECT_TRUE(view->running);
  // No microphone was chosen, so the selection falls to the system default.
  EXPECT_EQ(view->selected, "mic-a");
  EXPECT_EQ(view->default_id, "mic-a");

  // Another microphone: a new probe, a new target, one more start.
  host.microphone_choice = "mic-b";
  capture.sync();
  host.settle();
  EXPECT_EQ(unit->starts, 2);
  EXPECT_EQ(capture.view()->selected, "mic-b");
  EXPECT_EQ(host.state["micStarts"], 2);

  // The wish goes off: the unit stops.
  host.wish = false;
  capture.sync();
  host.settle();
  EXPECT_EQ(host.state["micUnit"], "stopped");
  EXPECT_FALSE(capture.running());
}

// The unit resolves a missing microphone to the default one; the capture
// must not follow it there: the chosen one is waited for.
TEST_F(OwnMicrophoneTest, AnUnpluggedChoiceIsWaitedForNotReplacedByTheDefault) {
  host.microphone_choice = "mic-b";
  capture.sync();
  host.settle();
  ASSERT_EQ(capture.view()->selected, "mic-b");
  ASSERT_EQ(unit->starts, 1);

  unit->listed = {{"mic-a", "Mic A", "mic-a"}};
  // The unit's target() would still answer here, with mic-a in place of mic-b, so the capture has
  // to see from the list that the chosen id is gone.
  capture.probe();
  host.settle();
  EXPECT_FALSE(capture.running());
  EXPECT_EQ(host.state["micUnit"], "stopped");
  EXPECT_EQ(unit->starts, 1) << "no start on the default microphone";

  unit->listed = {{"mic-a", "Mic A", "mic-a"}, {"mic-b", "", "mic-b"}};
  capture.probe();
  host.settle();
  EXPECT_TRUE(capture.running());
  EXPECT_EQ(capture.view()->selected, "mic-b");
  EXPECT_EQ(unit->starts, 2);
}

TEST_F(OwnMicrophoneTest, FailedStartsHandTheMicrophoneToTheEngine) {
  struct Row {
    std::string name;
    std::function<void(ScriptedUnit&, ScriptedMicHost&)> arrange;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"unit step", [](ScriptedUnit& u, ScriptedMicHost&) { u.fail_with = "start (-1)"; }, "start (-1)"},
      {"fail switch", [](ScriptedUnit&, ScriptedMicHost& h) { h.failing = true; }, "KELU_MIC_FAIL"},
      {"empty reason", [](ScriptedUnit& u, ScriptedMicHost&) { u.fail_with = ""; u.listed.clear(); }, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own unit, host and capture: a failed start leaves own() false, which would
    // carry over into the next row.
    auto own_unit = std::make_shared<ScriptedUnit>();
    ScriptedMicHost own_host;
    OwnMicCapture own(own_host, own_unit);
    own.set_own(true);
    row.arrange(*own_unit, own_host);
    own.sync();
    own_host.settle();
    if (row.name == "empty reason") {
      // No microphone at all: no start is even tried.
      EXPECT_EQ(own_unit->starts, 0);
      // A missing microphone is not a failed start, so the capture is kept and not handed over.
      EXPECT_TRUE(own.own());
      continue;
    }
    EXPECT_FALSE(own.own());
    EXPECT_EQ(own_host.state["micCapture"], "sdk");
    EXPECT_EQ(own_host.state["micUnit"], row.reason);
    EXPECT_EQ(own_host.hand_overs, 1);
  }
}

TEST_F(OwnMicrophoneTest, TheFifthStartWithin30sIsRefused) {
  host.settle();
  const std::vector<double> times = {0, 10, 20, 31};
  for (std::size_t i = 0; i < times.size(); ++i) {
    host.clock = times[i];
    // The choice changes each round, since only a new target makes a running capture start again:
    // mic-b, mic-a, mic-b, mic-a.
    host.microphone_choice = i % 2 == 0 ? "mic-b" : "mic-a";
    capture.sync();
    host.settle();
  }
  EXPECT_EQ(unit->starts, 4) << "starts at 0, 10, 20 and 31 s stay within the limit";
  EXPECT_TRUE(capture.own());
  // At 32 s the starts of the last 30 s are 10, 20, 31 and 32, four in all, which is allowed. At
  // 33 s the one at 10 still counts, making five, so that start is refused.
  for (double at : {32.0, 33.0}) {
    host.clock = at;
    host.microphone_choice = host.microphone_choice == "mic-a" ? "mic-b" : "mic-a";
    capture.sync();
    host.settle();
  }
  EXPECT_EQ(unit->starts, 5) << "the sixth start (fifth within 30 s) never reaches the unit";
  EXPECT_EQ(host.state["micUnit"], "restarting too often");
  EXPECT_FALSE(capture.own());
}

TEST_F(OwnMicrophoneTest, LeavingDuringAStartStopsWhenItEnds) {
  capture.sync();
  // Run the probe and its answer, then the start's control work only.
  host.control_work.front()();
  host.control_work.pop_front();
  host.main_work.front()();
  host.main_work.pop_front();
  ASSERT_TRUE(capture.busy());
  host.wish = false;
  capture.sync();  // busy: nothing now
  host.settle();
  EXPECT_EQ(unit->starts, 1);
  EXPECT_EQ(host.state["micUnit"], "stopped");
  EXPECT_FALSE(capture.running());
}

TEST_F(OwnMicrophoneTest, ChunksOfAnOldCaptureAreDroppedAndLevelsComeEveryFifthChunk) {
  capture.sync();
  host.settle();
  ASSERT_TRUE(unit->deliver);
  // A copy is kept because stop() clears the unit's own handler. It plays a late chunk from a
  // capture that has already been replaced.
  auto old_handler = unit->deliver;
  std::vector<std::int16_t> loud(960, 32767);
  for (int i = 0; i < 5; ++i) unit->deliver(loud);
  host.settle();
  EXPECT_EQ(host.sent.size(), 5u);
  EXPECT_EQ(host.levels, (std::vector<std::uint32_t>{100}));

  host.microphone_choice = "mic-b";
  capture.sync();
  host.settle();
  // Five chunks again, enough to bring a second level if they were counted.
  for (int i = 0; i < 5; ++i) old_handler(loud);
  host.settle();
  EXPECT_EQ(host.sent.size(), 5u) << "the old capture's chunks never reach the room";
  EXPECT_EQ(host.levels.size(), 1u);
}

// A running capture that delivers nothing is told as "micNoSound" after
// three seconds, silence delivered is not; sound again, a microphone turned
// off or a capture handed to the engine clears it. Chunks of an old
// capture count for nothing.
TEST_F(OwnMicrophoneTest, ACaptureThatDeliversNothingIsToldAfterThreeSeconds) {
  const auto no_sound = [&] { return host.state.value("micNoSound", false); };
  const auto look_at = [&](double seconds) {
    host.clock = seconds;
    capture.watch_sound();
  };
  host.clock = 10;
  capture.sync();
  host.settle();
  ASSERT_TRUE(unit->deliver);
  const std::vector<std::int16_t> silence(960, 0);
  for (double at = 10.0; at < 16.0; at += 0.5) {
    // The clock still stands at the previous look when the chunk comes: the last is delivered at
    // 15.0 and seen at 15.5. The three seconds run from the look that sees it, so 18.4 is 2.9 s
    // later and 18.6 is 3.1 s. No queue is run in between, so the watch must not depend on posted
    // work.
    unit->deliver(silence);
    look_at(at);
    EXPECT_FALSE(no_sound()) << "silence is sound delivered, at " << at;
  }
  look_at(18.4);
  EXPECT_FALSE(no_sound());
  look_at(18.6);
  EXPECT_TRUE(no_sound()) << "nothing since 15.5";
  auto old_handler = unit->deliver;
  unit->deliver(silence);
  look_at(18.7);
  EXPECT_FALSE(no_sound());

  // A new capture: its own three seconds from its start, whatever the old one sends.
  host.microphone_choice = "mic-b";
  host.clock = 20;
  capture.sync();
  host.settle();
  look_at(22.9);
  EXPECT_FALSE(no_sound());
  // Sent between the looks at 22.9 and 23.1: if it counted, the three seconds since the start at
  // 20 would begin anew and the next look would report nothing.
  old_handler(silence);
  look_at(23.1);
  EXPECT_TRUE(no_sound()) << "the old capture's chunks are not the new one's sound";

  host.wish = false;
  capture.sync();
  host.settle();
  look_at(30);
  EXPECT_FALSE(no_sound()) << "a microphone turned off delivers nothing, as asked";

  host.wish = true;
  host.clock = 40;
  capture.sync();
  host.settle();
  look_at(44);
  ASSERT_TRUE(no_sound());
  capture.leave_to_engine("failed");
  look_at(45);
  EXPECT_FALSE(no_sound()) << "the engine's capture is not watched here";
}

TEST(OwnMicrophoneLevel, FollowsTheFormula) {
  using native::devices::voice_level;
  // Zero energy has no finite logarithm, so silence must still come out as level 0.
  EXPECT_EQ(voice_level(0, 4800), 0u);
  EXPECT_EQ(voice_level(4800.0, 4800), 100u);  // full scale
  // A sine at -30 dBFS RMS: mean square 10^-3.
  EXPECT_EQ(voice_level(4800 * 1e-3, 4800), 60u);
  // The points here fit two steps for each decibel above -60, held between 0 and 100: -30 dBFS
  // gives 60, -10 gives 100, and full scale would give 120 but is cut to 100.
  EXPECT_EQ(voice_level(4800 * 1e-6, 4800), 0u);  // -60 dBFS
  EXPECT_EQ(voice_level(4800 * 1e-1, 4800), 100u);  // -10 dBFS
}

TEST(OwnMicrophoneChunks, CutsWholeChunksAndKeepsTheRest) {
  native::devices::ChunkCutter cutter;
  int chunks = 0;
  auto count = [&](std::span<const std::int16_t> chunk) {
    EXPECT_EQ(chunk.size(), 960u);
    chunks += 1;
  };
  // Half a chunk: the first add only stores it, and the second completes 960 samples and leaves
  // nothing over.
  std::vector<std::int16_t> samples(480, 1);
  cutter.add(samples, count);
  EXPECT_EQ(chunks, 0);
  cutter.add(samples, count);
  EXPECT_EQ(chunks, 1);
  EXPECT_EQ(cutter.pending(), 0u);
  std::vector<std::int16_t> thousand(1000, 2);
  cutter.add(thousand, count);
  EXPECT_EQ(chunks, 2);
  // 1000 samples make one chunk of 960, and the other 40 wait for the next add.
  EXPECT_EQ(cutter.pending(), 40u);
}

}  // namespace
