// The realtime engine at work: whole engines (engine thread, checkpoint
// thread, bridge) of one class over an in-memory transport hub.
// - Commits: one teacher and two students on a board of 1,000 or 4,096 ink strokes
//   (the 4,096 as pen strokes, from one checkpoint of known term);
//   each iteration the teacher and both students write one chat message and
//   the benchmark pumps until every copy has all three (items/s = commits/s).
// - LessonEndCommits: the same for a teacher and a student at a 90-minute
//   lesson's end (1,075 pen strokes, 500 chat lines, about 1 MB), each
//   round a stroke and two chat lines.
// - Catch-up: a student joins a teacher whose document is 2 MiB and is
//   brought up to date by one snapshot (time per catch-up).
// - Class start: a teacher and two students start from one checkpoint of
//   1,000 strokes and each writes its first message as soon as the engine
//   takes it; on the system clock, pumped every 16 ms as the room loop
//   does: the seconds until every message is in every copy. With the
//   checkpoint's term known (argument 1, as the service gives it) or not
//   (0), nobody needs the teacher's document: the students hold the one
//   the teacher's hello names by its digest. ClassStartBothTerms runs both
//   interleaved and gives their medians side by side.
// Sends are paced 130 ms apart on the engine's clock, a virtual clock that
// each pump pass moves by 130 ms, so the numbers show the engines' own cost;
// the paced time on a real clock is reported as "paced_seconds".
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "control/client.h"
#include "kit/base64.h"
#include "kit/clock.h"
#include "realtime/document/document.h"
#include "realtime/engine.h"
#include "realtime/handle_link.h"
#include "realtime/thread_keeper.h"
#include "realtime/test_signer.h"
#include "testkit/hub_transport.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::realtime::document::Document;
namespace realtime = quro_core::realtime;

constexpr const char* kRoom = "8c1f0a52-3c1e-4f0e-9a55-0f3d9a1e2b11";
constexpr const char* kEpoch = "epoch-1";
constexpr const char* kTenant = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

struct Person {
  std::string sender;
  std::string participant;
  std::string role;
  std::string lease_term;
};

const std::vector<Person> kPeople = {{"s-t", "p-t", "teacher", "5"},
                                    {"s-a", "p-a", "student", "0"},
                                    {"s-b", "p-b", "student", "0"}};

ordered_json participant(const Person& person) {
  return {{"id", person.participant}, {"role", person.role}, {"status", "present"}, {"canWriteBoard", true}};
}

ordered_json snapshot() {
  ordered_json records = ordered_json::array();
  for (const Person& person : kPeople) records.push_back(participant(person));
  return {{"session", {{"id", kRoom}, {"status", "live"}}},
          {"participants", records},
          {"mediaPlan", {{"mediaEpoch", kEpoch}}}};
}

const realtime_test::Signer& signer() {
  static const realtime_test::Signer key(9);
  return key;
}

ordered_json join(const Person& person) {
  const ordered_json identity = {{"sender", person.sender},
                                 {"room", kRoom},
                                 {"epoch", kEpoch},
                                 {"expires", 4'000'000'000LL},
                                 {"participant", participant(person)},
                                 {"connection", {{"id", "c-" + person.sender}, {"leaseTerm", person.lease_term}}}};
  return {{"publicKey", quro_core::kit::base64_encode(signer().public_key())},
          {"identity", signer().proof(identity.dump())},
          {"snapshot", snapshot()}};
}

std::string uuid_like(std::mt19937_64& random) {
  const std::uint64_t high = random();
  const std::uint64_t low = random();
  return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xFFFF, high & 0xFFF,
                     (low >> 48) | 0x8000, low & 0xFFFFFFFFFFFF);
}

// A room document with `strokes` ink strokes of `points` points each: at
// random places, or (`pen`) each stroke a short straight run, as a pen
// draws. Random points compress so badly that 4,096 strokes of them are a
// document too large for any snapshot (over 2 MiB compressed): a class can
// never hold it, and its students would wait for it for ever.
ordered_json board(int strokes, int points, bool pen = false) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> coordinate(0, 2000);
  ordered_json document = Document::create(snapshot());
  auto& ink = document["scene"]["ink"];
  auto& content = document["inkContent"];
  for (int i = 0; i < strokes; ++i) {
    const std::string id = uuid_like(random);
    ink.push_back({{"id", id},
                   {"classSessionId", kRoom},
                   {"placement", {{"x", coordinate(random)}, {"y", coordinate(random)}, {"width", 120.5},
                                  {"height", 80.25}, {"zIndex", i}}},
                   {"revision", std::to_string(i + 1)},
                   {"authorParticipantId", "p-a"},
                   {"color", 2524030},
                   {"width", 3.5}});
    ordered_json line = ordered_json::array();
    double x = coordinate(random);
    double y = coordinate(random);
    for (int p = 0; p < points; ++p) {
      if (pen) {
        x += 1.25;
        y += 0.75;
      } else {
        x = coordinate(random);
        y = coordinate(random);
      }
      line.push_back({{"x", x}, {"y", y}});
    }
    content[id] = std::move(line);
  }
  document["sequence"] = std::to_string(strokes);
  return document;
}

ordered_json chat(std::uint64_t number) {
  return {{"messageId", fmt::format("00000000-0000-4000-8000-{:012d}", number)}, {"text", "hello"}};
}

// HOME points at a private temporary folder while engines save recovery files.
class TemporaryHome {
 public:
  TemporaryHome() {
    char pattern[] = "/tmp/engine-bench-XXXXXX";
    folder_ = mkdtemp(pattern);
    const char* old = getenv("HOME");
    if (old) old_ = old;
    setenv("HOME", folder_.c_str(), 1);
  }
  ~TemporaryHome() {
    if (old_.empty()) {
      unsetenv("HOME");
    } else {
      setenv("HOME", old_.c_str(), 1);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
  std::string old_;
};

class Class {
 public:
  // Engines for `count` of `people`; the teacher starts from `teacher_start`
  // and the students from `student_start` (null: the snapshot).
  // `real_clock`: the engines run on the system clock, and `pump` does not
  // move the virtual one.
  Class(std::size_t count, const ordered_json& teacher_start, const ordered_json& student_start,
        std::optional<std::uint64_t> checkpoint_term = std::nullopt, bool real_clock = false)
      : real_clock_(real_clock) {
    for (std::size_t index = 0; index < count; ++index) {
      realtime::StartOptions options;
      options.clock = real_clock ? nullptr : &clock;
      options.checkpoint_term = checkpoint_term;
      options.record = [](std::string_view, ordered_json) {};
      auto client = quro_core::control::Client::create("http://127.0.0.1:9/");
      auto started = realtime::start(*client, kTenant, fmt::format("v1/tenants/{}/sessions/{}", kTenant, kRoom),
                                     join(kPeople[index]), index == 0 ? teacher_start : student_start,
                                     std::move(options));
      if (!started) throw std::runtime_error(started.error());
      bridges.push_back(std::move(*started));
      transports.push_back(hub->join(kPeople[index].sender));
    }
  }

  // The engines' threads use this class's clock until they end, which they
  // do after their bridges are dropped.
  ~Class() {
    bridges.clear();
    realtime::keeper::join_all();
  }
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

  void pump() {
    if (!real_clock_) clock.advance(step);
    for (std::size_t index = 0; index < bridges.size(); ++index) bridges[index]->pump(transports[index].get());
  }

  // Whether client `index`'s copy holds chat message `id`.
  bool holds_message(std::size_t index, const std::string& id) const {
    realtime::Published& published = *bridges[index]->handle().link()->published;
    const std::lock_guard lock(published.document_mutex);
    const auto found = published.document.outline.find("messages");
    if (found == published.document.outline.end() || !found->is_array()) return false;
    for (const auto& message : *found) {
      if (message.contains("id") && message["id"] == id) return true;
      if (message.contains("messageId") && message["messageId"] == id) return true;
    }
    return false;
  }

  bool busy(std::size_t index) const {
    realtime::Published& published = *bridges[index]->handle().link()->published;
    const std::lock_guard lock(published.state_mutex);
    return published.state.busy;
  }

  std::uint64_t sequence(std::size_t index) const {
    realtime::Published& published = *bridges[index]->handle().link()->published;
    const std::lock_guard lock(published.document_mutex);
    return Document::seq(published.document.outline);
  }

  bool all_at(std::uint64_t target) const {
    for (std::size_t index = 0; index < bridges.size(); ++index) {
      if (sequence(index) < target) return false;
    }
    return true;
  }

  // Pumps until every copy reaches `target`; the number of passes, or none
  // when `limit` passes were not enough.
  std::optional<std::size_t> pump_until(std::uint64_t target, std::size_t limit = 200'000) {
    std::size_t passes = 0;
    while (!all_at(target)) {
      if (passes == limit) return std::nullopt;
      pump();
      ++passes;
      // On the system clock the engines pace themselves; pumping faster
      // than they send only takes their CPU.
      std::this_thread::sleep_for(real_clock_ ? 2ms : 50us);
    }
    return passes;
  }

  // How far each pump pass moves the engines' clock. Frames are reassembled
  // within 360 s of that clock, so a long message needs steps short enough
  // for the engine threads (which wake every 10 ms of real time) to keep up.
  std::chrono::milliseconds step{130};
  bool real_clock_ = false;
  quro_core::kit::VirtualClock clock;
  std::shared_ptr<quro_test::Hub> hub = quro_test::Hub::create();
  std::vector<std::unique_ptr<realtime::Bridge>> bridges;
  std::vector<std::shared_ptr<quro_test::HubTransport>> transports;
};

// Everyone in step: each client's first message reaches every copy. A
// student refuses writes until it has heard the teacher, so it tries again
// (a set-up that never gets through is reported, not waited for). `next`
// numbers the chat lines, `target` is the sequence every copy reaches.
bool in_step(Class& lesson, std::size_t clients, std::uint64_t& next, std::uint64_t& target) {
  for (std::size_t index = 0; index < clients; ++index) {
    for (int tries = 0;; ++tries) {
      if (tries == 50) return false;
      (void)lesson.bridges[index]->handle().command("chat.send", chat(next++));
      if (lesson.pump_until(target + 1, 400)) break;
    }
    ++target;
  }
  return true;
}

// Argument: strokes; second argument 1: pen strokes, and everyone starts
// from one checkpoint of known term, so nobody needs the teacher's document;
// third argument 1: on the system clock, where items/s is the class's real
// commit rate (compare it with the few-stroke row: the pacing ceiling).
void Commits(benchmark::State& state) {
  TemporaryHome home;
  const bool pen = state.range(1) != 0;
  const bool real_clock = state.range(2) != 0;
  const ordered_json start = board(static_cast<int>(state.range(0)), 24, pen);
  Class lesson(3, start, start, pen ? std::optional<std::uint64_t>(3) : std::nullopt, real_clock);
  std::uint64_t next = 1;
  std::uint64_t target = static_cast<std::uint64_t>(state.range(0));
  if (!in_step(lesson, 3, next, target)) {
    state.SkipWithError("the class never got in step");
    return;
  }
  std::size_t passes = 0;
  timespec cpu_before{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_before);
  const std::size_t teacher_frames = lesson.transports[0]->sent(quro_core::transport::Channel::Frames).size();
  for (auto _ : state) {
    for (std::size_t index = 0; index < 3; ++index) {
      (void)lesson.bridges[index]->handle().command("chat.send", chat(next++));
    }
    target += 3;
    passes += lesson.pump_until(target).value_or(0);
  }
  timespec cpu_after{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_after);
  const double cpu_seconds = static_cast<double>(cpu_after.tv_sec - cpu_before.tv_sec) +
                             1e-9 * static_cast<double>(cpu_after.tv_nsec - cpu_before.tv_nsec);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 3));
  // The whole process's CPU (three clients, their engine and checkpoint
  // threads) for each commit.
  state.counters["cpu_ms_per_commit"] = 1000 * cpu_seconds / static_cast<double>(state.iterations() * 3);
  // Three is the least: each of the round's commits takes one of the
  // teacher's paced sends, and every further frame delays the round.
  state.counters["teacher_frames_per_round"] =
      static_cast<double>(lesson.transports[0]->sent(quro_core::transport::Channel::Frames).size() - teacher_frames) /
      static_cast<double>(state.iterations());
  // On the system clock: commits per second over the pacing ceiling of one
  // teacher send every 130 ms.
  if (real_clock) {
    state.counters["commits_vs_pacing"] =
        benchmark::Counter(0.130 * static_cast<double>(state.iterations() * 3), benchmark::Counter::kIsRate);
  }
  state.counters["passes_per_round"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
  state.counters["paced_seconds_per_round"] =
      0.130 * static_cast<double>(passes) / static_cast<double>(state.iterations());
  // On a real clock a round takes the longer of the pacing and the engines'
  // own work: paced time over the engines' time, 1 or more when the class
  // reaches the pacing ceiling.
  state.counters["pacing_over_work"] =
      benchmark::Counter(0.130 * static_cast<double>(passes), benchmark::Counter::kIsRate);
}
BENCHMARK(Commits)->Args({1000, 0, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
// A few rounds are enough for the ratio; the 4,096-stroke class takes
// seconds to start (every copy is written whole once).
BENCHMARK(Commits)->Args({4096, 1, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);
// The same classes on the system clock: the commit rate that a class sees.
BENCHMARK(Commits)->Args({16, 1, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);
BENCHMARK(Commits)->Args({1000, 1, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);
BENCHMARK(Commits)->Args({4096, 1, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);

// A lesson's end: a teacher and a student on a board of 1,075 pen strokes
// with the 500 chat lines a 90-minute lesson leaves (about 1 MB of
// document, as the lesson soak's document at its end). Each round the teacher draws a stroke and both write a chat
// line, as the lesson soak does; the counters are as in `Commits`.
// Argument: 1 on the system clock.
ordered_json lesson_end_board() {
  ordered_json document = board(1075, 12, /*pen=*/true);
  auto& lines = document["messages"];
  for (int i = 0; i < 500; ++i) {
    lines.push_back({{"id", fmt::format("10000000-0000-4000-8000-{:012d}", i)},
                     {"senderParticipantId", i % 2 == 0 ? "p-t" : "p-a"},
                     {"text", "第" + std::to_string(i) + "句：同学们看这里，我们再读一遍这一段。"},
                     {"createdAt", "2027-01-02T10:00:00.000Z"},
                     {"status", "visible"},
                     {"version", "1"}});
  }
  return document;
}

ordered_json pen_stroke(std::uint64_t number) {
  ordered_json points = ordered_json::array();
  for (int p = 0; p < 24; ++p) points.push_back({{"x", 100 + 1.25 * p}, {"y", 200 + 0.75 * p}});
  return {{"id", fmt::format("20000000-0000-4000-8000-{:012d}", number)},
          {"placement", {{"x", 100}, {"y", 200}, {"width", 30}, {"height", 18}, {"zIndex", 0}}},
          {"points", std::move(points)},
          {"color", 2524030},
          {"width", 3.5},
          {"size", {{"x", 30}, {"y", 18}}}};
}

void LessonEndCommits(benchmark::State& state) {
  TemporaryHome home;
  const bool real_clock = state.range(0) != 0;
  const ordered_json start = lesson_end_board();
  Class lesson(2, start, start, std::optional<std::uint64_t>(3), real_clock);
  std::uint64_t next = 1;
  std::uint64_t target = Document::seq(start);
  if (!in_step(lesson, 2, next, target)) {
    state.SkipWithError("the class never got in step");
    return;
  }
  std::size_t passes = 0;
  timespec cpu_before{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_before);
  for (auto _ : state) {
    if (const auto drawn = lesson.bridges[0]->handle().write("ink", pen_stroke(next++)); !drawn) {
      state.SkipWithError(drawn.error().c_str());
      return;
    }
    (void)lesson.bridges[0]->handle().command("chat.send", chat(next++));
    (void)lesson.bridges[1]->handle().command("chat.send", chat(next++));
    target += 3;
    passes += lesson.pump_until(target).value_or(0);
  }
  timespec cpu_after{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_after);
  const double cpu_seconds = static_cast<double>(cpu_after.tv_sec - cpu_before.tv_sec) +
                             1e-9 * static_cast<double>(cpu_after.tv_nsec - cpu_before.tv_nsec);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 3));
  state.counters["document_bytes"] = static_cast<double>(start.dump().size());
  state.counters["cpu_ms_per_commit"] = 1000 * cpu_seconds / static_cast<double>(state.iterations() * 3);
  if (real_clock) {
    state.counters["commits_vs_pacing"] =
        benchmark::Counter(0.130 * static_cast<double>(state.iterations() * 3), benchmark::Counter::kIsRate);
  }
  state.counters["passes_per_round"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
}
BENCHMARK(LessonEndCommits)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
BENCHMARK(LessonEndCommits)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);

void SnapshotCatchUp(benchmark::State& state) {
  TemporaryHome home;
  // About 2 MiB of compact JSON.
  const ordered_json start = board(1000, 40);
  const std::size_t bytes = start.dump().size();
  std::size_t passes = 0;
  for (auto _ : state) {
    Class lesson(2, start, nullptr);
    lesson.step = 10ms;
    passes += lesson.pump_until(1000).value_or(0);
    state.PauseTiming();
    lesson.bridges.clear();
    state.ResumeTiming();
  }
  state.counters["document_bytes"] = static_cast<double>(bytes);
  state.counters["passes"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
  state.counters["paced_seconds"] = 0.010 * static_cast<double>(passes) / static_cast<double>(state.iterations());
}
// One class start from `start`: the seconds until each of the three
// clients' first message is in every copy (at most 600 s). Every start has
// a home of its own: recovery files of an earlier start would hold the
// messages already.
double class_start_seconds(const ordered_json& start, bool term_known) {
  TemporaryHome home;
  Class lesson(3, start, start, term_known ? std::optional<std::uint64_t>(3) : std::nullopt, /*real_clock=*/true);
  std::vector<std::string> ids;
  for (std::size_t index = 0; index < 3; ++index) {
    ids.push_back(chat(index + 1)["messageId"].get<std::string>());
  }
  const auto everywhere = [&](std::size_t writer) {
    for (std::size_t reader = 0; reader < 3; ++reader) {
      if (!lesson.holds_message(reader, ids[writer])) return false;
    }
    return true;
  };
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::chrono::steady_clock::time_point> tried(3);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    bool done = true;
    for (std::size_t index = 0; index < 3; ++index) {
      if (everywhere(index)) continue;
      done = false;
      // A client writes as soon as its engine takes the write: it tries
      // again every second while it is refused (still waiting for the
      // teacher) and nothing of its own is open.
      if (!lesson.holds_message(index, ids[index]) && !lesson.busy(index) && now - tried[index] >= 1s) {
        (void)lesson.bridges[index]->handle().command("chat.send", chat(index + 1));
        tried[index] = now;
      }
    }
    if (done || now - began > 600s) break;
    // The room loop's pace.
    lesson.pump();
    std::this_thread::sleep_for(16ms);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void ClassStart(benchmark::State& state) {
  const ordered_json start = board(1000, 24);
  const bool term_known = state.range(0) != 0;
  double total = 0;
  double worst = 0;
  for (auto _ : state) {
    const double seconds = class_start_seconds(start, term_known);
    total += seconds;
    worst = std::max(worst, seconds);
  }
  state.counters["seconds"] = total / static_cast<double>(state.iterations());
  state.counters["seconds_worst"] = worst;
}
BENCHMARK(ClassStart)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ClassStart)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Both class starts side by side, interleaved round by round (the order
// alternating), so that the machine's load weighs on both alike: the
// medians of each and of their ratio (unknown over known).
void ClassStartBothTerms(benchmark::State& state) {
  const ordered_json start = board(1000, 24);
  std::vector<double> known;
  std::vector<double> unknown;
  std::vector<double> ratio;
  for (auto _ : state) {
    const bool known_first = known.size() % 2 == 0;
    const double first = class_start_seconds(start, known_first);
    const double second = class_start_seconds(start, !known_first);
    known.push_back(known_first ? first : second);
    unknown.push_back(known_first ? second : first);
    ratio.push_back(unknown.back() / known.back());
  }
  state.counters["known_seconds"] = median(known);
  state.counters["unknown_seconds"] = median(unknown);
  state.counters["unknown_worst"] = *std::max_element(unknown.begin(), unknown.end());
  state.counters["unknown_over_known"] = median(ratio);
}
BENCHMARK(ClassStartBothTerms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK(SnapshotCatchUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
