// The diagnostics log: records, file naming, mode and size cap, the bounded
// queue, the process's own log and the media status monitor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "kit/base64.h"
#include "kit/clock.h"
#include "kit/json.h"
#include "media_diagnostics.h"
#include "testkit/environment.h"
#include "testkit/service_fixture.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using quro_core::kit::VirtualClock;
using quro_core::kit::WallTime;
using quro_test::ScopedEnvironment;
using quro_test::TempDir;
namespace diagnostics = quro_core::media_diagnostics;
namespace fs = std::filesystem;

// Builds the time from a calendar day plus a time of day, with no time zone applied, so the fields
// are UTC.
WallTime at(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} + hours(hour) +
         minutes(minute) + seconds(second);
}

// Line feeds are stripped, and a last line without one still counts. A file that can't be opened
// gives an empty list, so callers check the size before indexing.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// ---- Records and names --------------------------------------------------------

TEST(DiagnosticsRecord, HasItsMembersInOrderAndUtcTime) {
  // The keys are out of alphabetical order on purpose: ordered_json keeps b before a, where plain
  // json would sort them.
  ordered_json data = {{"b", 1}, {"a", "x"}};
  struct Case {
    WallTime when;
    const char* text;
  };
  // The fraction takes 0, 3, 6 or 9 digits, the fewest groups of three that hold the time exactly:
  // 1500us is 1.5 ms and needs six, .001500.
  const Case cases[] = {
      {at(2026, 12, 12, 3, 0, 0), "2026-12-12T03:00:00+00:00"},
      {at(2026, 12, 12, 3, 0, 0) + 120ms, "2026-12-12T03:00:00.120+00:00"},
      {at(2026, 12, 12, 3, 0, 0) + 1500us, "2026-12-12T03:00:00.001500+00:00"},
      {at(2026, 12, 12, 3, 0, 0) + 7ns, "2026-12-12T03:00:00.000000007+00:00"},
  };
  for (const Case& test : cases) {
    ordered_json record = diagnostics::make_record(test.when, "0.36.4", 4242, "app-start", data);
    EXPECT_EQ(record.dump(), std::string(R"({"at":")") + test.text +
                                 R"(","version":"0.36.4","pid":4242,"event":"app-start","data":{"b":1,"a":"x"}})");
  }
}

TEST(DiagnosticsFiles, NamesFollowTheStartTimeAndProcess) {
  // The fraction is cut off, not rounded: 999 ms past 03:00:00 still names second 00.
  EXPECT_EQ(diagnostics::log_file_name(at(2026, 12, 12, 3, 0, 0) + 999ms, 77), "media-20261212T030000Z-77.jsonl");
  EXPECT_EQ(diagnostics::log_file_name(at(2027, 1, 2, 23, 59, 58), 1), "media-20270102T235958Z-1.jsonl");
  EXPECT_EQ(diagnostics::marker_path("/logs/media-X.jsonl"), fs::path("/logs/media-X.sent"));
}

// ---- The queue ------------------------------------------------------------------

TEST(DiagnosticsQueue, DropsWhenFullAndDrainsAfterClosing) {
  diagnostics::RecordQueue queue(3);
  for (int index = 0; index < 3; ++index) EXPECT_EQ(queue.offer(index), diagnostics::Offer::Queued);
  EXPECT_EQ(queue.offer(3), diagnostics::Offer::Dropped);
  EXPECT_EQ(queue.take(), ordered_json(0));
  // The take above freed one of the three places, so this offer fits where the one before it was
  // dropped.
  EXPECT_EQ(queue.offer(4), diagnostics::Offer::Queued);
  // Closing refuses new records but keeps the queued ones: 1, 2 and 4 still come out in order, and
  // only then does take answer nullopt. On an open, empty queue take would wait instead.
  queue.close();
  EXPECT_EQ(queue.offer(5), diagnostics::Offer::Dropped);
  EXPECT_EQ(queue.take(), ordered_json(1));
  EXPECT_EQ(queue.take(), ordered_json(2));
  EXPECT_EQ(queue.take(), ordered_json(4));
  EXPECT_EQ(queue.take(), std::nullopt);
}

TEST(DiagnosticsQueue, ATakerWaitsForTheNextRecord) {
  diagnostics::RecordQueue queue(1);
  std::optional<ordered_json> taken;
  std::jthread taker([&] { taken = queue.take(); });
  // Gives the taker time to block in take. Should it start later, it finds the record already
  // queued and the test still passes.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(queue.offer("late"), diagnostics::Offer::Queued);
  // The join must come before taken is read, as the other thread writes it without a lock.
  taker.join();
  EXPECT_EQ(taken, ordered_json("late"));
}

// ---- The writer -------------------------------------------------------------------

class DiagnosticsLogTest : public ::testing::Test {
 protected:
  // The clock pointer and the announce callback refer to this fixture, so a Log made from these
  // settings must be destroyed before it; the tests keep theirs as locals.
  diagnostics::LogSettings settings(fs::path folder) {
    diagnostics::LogSettings made;
    made.folder = std::move(folder);
    made.clock = &clock_;
    made.pid = 4242;
    made.version = [] { return std::string("9.9.9"); };
    made.announce = [this](std::string_view line) { announced_.emplace_back(line); };
    return made;
  }

  TempDir dir_;
  // The clock starts at a fixed time, which together with the fixed pid makes the log's file name
  // predictable.
  VirtualClock clock_{quro_core::kit::SleepMode::Advance, at(2026, 12, 12, 3, 0, 0)};
  std::vector<std::string> announced_;
};

TEST_F(DiagnosticsLogTest, WritesOneLinePerRecordInAPrivateFile) {
  fs::path folder = dir_ / "a" / "b" / "logs";
  auto log = diagnostics::Log::start(settings(folder));
  ASSERT_TRUE(log) << log.error();
  fs::path file = folder / "media-20261212T030000Z-4242.jsonl";
  EXPECT_EQ((*log)->file(), file);
  EXPECT_EQ(announced_, std::vector<std::string>{"Media diagnostics: " + file.string() + "\n"});
  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The folders it made, the log folder and its parents, are this user's alone.
  for (const fs::path& made : {dir_ / "a", dir_ / "a" / "b", folder}) {
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }

  EXPECT_EQ((*log)->record("first", {{"n", 1}}), diagnostics::Offer::Queued);
  // The writer may get to the first record only after this step, so its expected time of 03:00:00
  // holds only if record() takes the time itself. The second one then reads .250.
  clock_.advance(250ms);
  // The byte 0xFF is never valid UTF-8. It must come out as the replacement character, EF BF BD,
  // and not cost the record.
  EXPECT_EQ((*log)->record("second", "text with \xFF byte"), diagnostics::Offer::Queued);
  log->reset();  // the writer finishes what is queued

  std::vector<std::string> lines = lines_of(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            R"({"at":"2026-12-12T03:00:00+00:00","version":"9.9.9","pid":4242,"event":"first","data":{"n":1}})");
  EXPECT_EQ(lines[1], "{\"at\":\"2026-12-12T03:00:00.250+00:00\",\"version\":\"9.9.9\",\"pid\":4242,"
                      "\"event\":\"second\",\"data\":\"text with \xEF\xBF\xBD byte\"}");
}

TEST_F(DiagnosticsLogTest, NeverReusesAnExistingFile) {
  auto first = diagnostics::Log::start(settings(dir_.path()));
  ASSERT_TRUE(first);
  // Same folder, clock and pid, hence the same file name as the first log, so start has to fail
  // rather than append or overwrite.
  auto second = diagnostics::Log::start(settings(dir_.path()));
  EXPECT_FALSE(second);
  // A regular file in the middle of the path keeps the folder from being made; start reports that
  // as an error result.
  write_file(dir_ / "blocked", "a file where the folder should be");
  EXPECT_FALSE(diagnostics::Log::start(settings(dir_ / "blocked" / "logs")));
}

// Offers probes until the queue refuses them, which it does once the
// writer has ended.
bool writer_ends(diagnostics::Log& log) {
  auto end = std::chrono::steady_clock::now() + 5min;  // for a writer that never ends
  while (std::chrono::steady_clock::now() < end) {
    if (log.record("probe", nullptr) == diagnostics::Offer::Dropped) return true;
    // A full queue answers Dropped too, so the pause gives a live writer time to drain between
    // probes.
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST_F(DiagnosticsLogTest, StopsForGoodBeforePassingTheByteLimit) {
  // Every record below is exactly 100 bytes of text, 101 with its line feed.
  auto record_text = [](const std::string& filler) {
    // Time, version and pid must equal those of settings(), or the records the log writes would
    // differ in length from this one.
    return diagnostics::make_record(at(2026, 12, 12, 3, 0, 0), "9.9.9", 4242, "e", filler).dump();
  };
  // The text with an empty filler is 85 bytes long, so 15 letters are added. Each f is one byte in
  // JSON, with no escaping.
  const std::string filler(100 - record_text("").size(), 'f');
  ASSERT_EQ(record_text(filler).size(), 100u);

  struct Case {
    std::uint64_t limit;
    std::size_t lines;
  };
  // After two records 202 bytes are written; a third text of 100 fits only
  // when 302 does not exceed the limit (its line feed is not counted).
  for (Case test : {Case{301, 2}, Case{302, 3}}) {
    TempDir folder;
    auto limited = settings(folder.path());
    limited.byte_limit = test.limit;
    auto log = diagnostics::Log::start(std::move(limited));
    ASSERT_TRUE(log);
    for (int index = 0; index < 3; ++index) (*log)->record("e", filler);
    // A fourth one would pass the limit in both cases; a small one later
    // must not be written either: the writer has ended.
    (*log)->record("e", filler);
    // A probe's text is 91 bytes, and at limit 301 it would still fit after two records (202 + 91
    // = 293). The line count below therefore shows that the writer stopped for good and did not
    // just skip the record that was too long.
    EXPECT_TRUE(writer_ends(**log));
    // The path is fetched before the reset, which destroys the log and leaves the pointer null.
    fs::path file = (*log)->file();
    log->reset();
    EXPECT_EQ(lines_of(file).size(), test.lines) << "limit " << test.limit;
    // The size also proves that each line ends in a line feed, which lines_of can't tell.
    EXPECT_EQ(fs::file_size(file), test.lines * 101);
  }
  // The cases above set their own limit, so the defaults are pinned here.
  EXPECT_EQ(diagnostics::LogSettings::kByteLimit, 8u * 1024 * 1024);
  EXPECT_EQ(diagnostics::LogSettings::kQueueCapacity, 128u);
}

// ---- The process's own log (each case in a fresh child process) ---------------

class DiagnosticsProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style the child is a newly started process, not a bare fork, so it has no log or
    // writer thread left over from the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the start; it must use the folder
    // the parent chose, which it finds in the inherited environment.
    if (const char* chosen = std::getenv("QURO_TEST_DIAGNOSTICS_DIR")) {
      folder_ = chosen;
    } else {
      // Only the parent owns a temporary directory; in the child own_ stays empty. The log folder
      // itself is named but not created, so its existence later tells whether the log made it.
      own_.emplace();
      folder_ = own_->path() / "Logs" / "Kelu Classroom";
      environment_.set("QURO_TEST_DIAGNOSTICS_DIR", folder_.string());
    }
  }

  std::optional<TempDir> own_;
  fs::path folder_;
  ScopedEnvironment environment_;
};

TEST_F(DiagnosticsProcessTest, FirstEventStartsTheLogAndAnnouncesIt) {
  environment_.set("KELU_LOG_DIR", folder_.string());
  // The pattern is matched against the child's stderr. The child leaves through std::exit, which
  // runs exit handlers and static destructors; both records must be in the file by the end of
  // that, as the parent counts two lines.
  EXPECT_EXIT(
      {
        diagnostics::event("app-start", {{"n", 1}});
        diagnostics::event("second", ordered_json::array({1, 2}));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "Media diagnostics: " + folder_.string() + "/media-[0-9]{8}T[0-9]{6}Z-[0-9]+\\.jsonl");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder_)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::string> lines = lines_of(files[0]);
  ASSERT_EQ(lines.size(), 2u);
  auto first = quro_core::kit::parse_strict_ordered(lines[0]);
  ASSERT_TRUE(first);
  std::vector<std::string> keys;
  for (const auto& [key, value] : first->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"at", "version", "pid", "event", "data"}));
  // Nothing in the child supplies a version, so the record carries the fallback.
  EXPECT_EQ((*first)["version"], "unknown");
  EXPECT_EQ((*first)["event"], "app-start");
  EXPECT_EQ((*first)["data"], (ordered_json{{"n", 1}}));
  // The name carries the writer's start time and the process id of the records.
  std::string name = files[0].filename().string();
  // The child's pid isn't known beforehand, so it is read from the record and then looked for in
  // the file name.
  std::string pid = std::to_string((*first)["pid"].get<long>());
  EXPECT_THAT(name, ::testing::MatchesRegex("media-[0-9]{8}T[0-9]{6}Z-" + pid + "\\.jsonl"));
  // "media-" has six characters, so the four after it are the year. Start time and record time may
  // lie in different seconds, which is why no finer part is compared.
  EXPECT_EQ(name.substr(6, 4), (*first)["at"].get<std::string>().substr(0, 4));
  EXPECT_NE(lines[1].find(R"("event":"second","data":[1,2]})"), std::string::npos);
  struct stat info{};
  ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DiagnosticsProcessTest, WithoutALogFolderEventsVanishQuietly) {
  // All three are cleared, as one inherited from the surrounding environment could still give the
  // log a folder.
  environment_.unset("KELU_LOG_DIR");
  environment_.unset("XDG_STATE_HOME");
  environment_.unset("HOME");
  EXPECT_EXIT(
      {
        for (int index = 0; index < 500; ++index) diagnostics::event("lost", index);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("Media diagnostics")));
  EXPECT_FALSE(fs::exists(folder_));
}

// ---- Monitor --------------------------------------------------------------------------

class MonitorTest : public ::testing::Test {
 protected:
  diagnostics::Monitor make() {
    diagnostics::MonitorOptions options;
    options.clock = &clock_;
    // The sink stores events in the order they are recorded. It holds a pointer to the fixture, so
    // a monitor must not outlive it.
    options.sink = [this](std::string_view name, ordered_json data) {
      events_.emplace_back(std::string(name), std::move(data));
    };
    return diagnostics::Monitor(std::move(options));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, data] : events_) out.push_back(name);
    return out;
  }

  VirtualClock clock_;
  std::vector<std::pair<std::string, ordered_json>> events_;
};

TEST_F(MonitorTest, RecordsStateChangesWithFramesAndFramesEveryFiveSecondsInTheRoom) {
  diagnostics::Monitor monitor = make();
  // Members fall into a state group and a frames group, and one on neither list, such as unlisted,
  // appears in no record.
  json status = {{"phase", 1}, {"mic", true}, {"localFrames", 10}, {"rtt", 40}, {"unlisted", 1}};
  // The first status counts as a change, so both records are written even outside the room. The
  // second argument ends up as uiFrames.
  monitor.observe(status, 3);
  ASSERT_EQ(names(), (std::vector<std::string>{"media-state", "media-frames"}));
  EXPECT_EQ(events_[0].second.dump(), R"({"phase":1,"mic":true})");
  EXPECT_EQ(events_[1].second.dump(), R"({"localFrames":10,"rtt":40,"uiFrames":3})");

  events_.clear();
  clock_.advance(10s);
  status["localFrames"] = 99;  // frame members alone are no state change
  monitor.observe(status, 4);
  EXPECT_TRUE(events_.empty());  // phase 1: no periodic frames

  status["phase"] = 2;
  monitor.observe(status, 5);  // a state change: both at once
  EXPECT_EQ(names(), (std::vector<std::string>{"media-state", "media-frames"}));
  events_.clear();
  // The five seconds run from the frames record written with the state change: nothing at 4999 ms,
  // due at exactly 5000 ms.
  clock_.advance(4999ms);
  monitor.observe(status, 6);
  EXPECT_TRUE(events_.empty());
  clock_.advance(1ms);
  monitor.observe(status, 7);
  ASSERT_EQ(names(), std::vector<std::string>{"media-frames"});
  EXPECT_EQ(events_[0].second["uiFrames"], 7);

  events_.clear();
  // The json library's == holds 2 and 2.0 equal, so comparing that way would miss this change. Nor
  // does 2.0 count as being in the room, so the 6 seconds below bring no frames record.
  status["phase"] = 2.0;  // no longer the integer 2: a change of state
  monitor.observe(status, 8);
  EXPECT_EQ(names(), (std::vector<std::string>{"media-state", "media-frames"}));
  events_.clear();
  clock_.advance(6s);
  monitor.observe(status, 9);
  EXPECT_TRUE(events_.empty());
}

// A status known to be the one observed last writes what a second observe
// of it would: the periodic frames alone, in the room only.
TEST_F(MonitorTest, AnUnchangedStatusRecordsWhatObservingItAgainWould) {
  struct Case {
    const char* name;
    json status;
    std::chrono::milliseconds after;
    std::vector<std::string> recorded;
  };
  // Time and phase must both be right: 4999 ms is too soon in phase 2, and 5 s is enough there but
  // records nothing in phase 1.
  const Case cases[] = {
      {"in the room, too soon", {{"phase", 2}, {"localFrames", 5}}, 4999ms, {}},
      {"in the room, due", {{"phase", 2}, {"localFrames", 5}}, 5s, {"media-frames"}},
      {"joining, due", {{"phase", 1}, {"localFrames", 5}}, 5s, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both calls go through the same steps on a fresh monitor, so they are held to one
    // expectation. The clock runs on between passes; only the time since the first observe
    // matters.
    for (const bool unchanged : {false, true}) {
      diagnostics::Monitor monitor = make();
      monitor.observe(c.status, 1);
      // Drops the state and frames records of the first observe, leaving what the second call
      // writes.
      events_.clear();
      clock_.advance(c.after);
      if (unchanged) {
        monitor.observe_unchanged(c.status, 2);
      } else {
        monitor.observe(c.status, 2);
      }
      EXPECT_EQ(names(), c.recorded) << (unchanged ? "unchanged" : "observed");
      if (!c.recorded.empty()) {
        // A uiFrames of 2 shows that the count comes from the second call and is not kept from the
        // first.
        EXPECT_EQ(events_.back().second.dump(), R"({"localFrames":5,"uiFrames":2})");
      }
      events_.clear();
    }
  }
}

TEST_F(MonitorTest, SelectsListedMembersInListOrder) {
  diagnostics::Monitor monitor = make();
  // Plain json sorts its keys, so error would come before phase. The expected phase, sdk, error,
  // windowOccluded can only come from the monitor's own list. A member that is present but null is
  // kept as null, not left out.
  json status = json::parse(R"({"windowOccluded":false,"sdk":"trtc","phase":2,"error":null,
                                "rxFps":15.5,"txVideo":1,"renderFormat":"bgra"})");
  monitor.observe(status, 0);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].second.dump(), R"({"phase":2,"sdk":"trtc","error":null,"windowOccluded":false})");
  EXPECT_EQ(events_[1].second.dump(), R"({"renderFormat":"bgra","txVideo":1,"rxFps":15.5,"uiFrames":0})");
  // A status that is no object selects nothing; that is a change too.
  events_.clear();
  // The empty selection differs from the state before it, so a state record is written, and a
  // frames record with it.
  monitor.observe(json(nullptr), 1);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].second.dump(), "{}");
}

}  // namespace
