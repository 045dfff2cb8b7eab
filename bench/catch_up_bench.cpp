// Catching up while the class goes on, measured on the engines' cores with
// the bridge's pacing (one frame per client per 130 ms pass) on virtual
// time, so the figures are paced seconds, independent of the machine:
// - LargestDocument: a teacher whose document compresses to about 2 MiB
//   (the most a commit allows), a student in step, and a student of another
//   line that needs the whole document; the teacher commits about once a
//   second throughout. Reported: paced seconds until the second student is
//   in step, the longest time one message of the document was on its way
//   (against the codec's 360 s), and the longest wait of a commit for the
//   student in step.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "kit/random.h"
#include "realtime/core_harness.h"
#include "realtime/document/document.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::realtime::document::Document;
using realtime_harness::kOtherStudent;
using realtime_harness::kStudent;
using realtime_harness::kTeacher;
using realtime_harness::Member;
using realtime_harness::Room;
using realtime_harness::largest_document;

void LargestDocument(benchmark::State& state) {
  const std::vector<Member> people{kTeacher, kStudent, kOtherStudent};
  const ordered_json document = largest_document(people);
  double in_step_seconds = 0;
  double longest_message_seconds = 0;
  double longest_commit_wait = 0;
  for (auto _ : state) {
    Room room(5);
    room.join(kTeacher, realtime_harness::snapshot_of(people), document, 4);
    room.join(kStudent, realtime_harness::snapshot_of(people), document, 4);
    room.join(kOtherStudent, realtime_harness::snapshot_of(people), std::nullopt, 2);
    std::map<std::string, std::pair<std::size_t, std::size_t>> on_the_way;  // message id: first, last pass
    std::size_t pass = 0;
    std::size_t commit_at = 0;
    std::uint64_t committed = 0;
    for (; pass < 20'000; ++pass) {
      if (pass > 10 && room[2].core->following().synced()) break;
      room.clock.advance(130ms);
      room.tick();
      if (pass % 8 == 0) {
        room[0].core->submit("control/chat.send",
                             {{"messageId", realtime_harness::uuid(900'000 + static_cast<int>(pass))},
                              {"text", "hi"}},
                             std::nullopt);
        committed = Document::seq(room[0].core->document());
        commit_at = pass;
      }
      std::vector<std::pair<std::size_t, std::string>> out;
      for (std::size_t from = 0; from < 3; ++from) {
        if (auto frame = room[from].core->take_frame()) out.emplace_back(from, std::move(*frame));
      }
      for (const auto& [from, frame] : out) {
        if (from == 0) {
          auto& seen = on_the_way.try_emplace(frame.substr(4, 16), pass, pass).first->second;
          seen.second = pass;
        }
        for (std::size_t to = 0; to < 3; ++to) {
          if (to != from) room[to].core->receive_frame(room[from].member.sender, frame);
        }
      }
      if (Document::seq(room[1].core->document()) == committed && commit_at != 0) {
        longest_commit_wait = std::max(longest_commit_wait, 0.130 * static_cast<double>(pass + 1 - commit_at));
        commit_at = 0;
      }
    }
    in_step_seconds = 0.130 * static_cast<double>(pass);
    for (const auto& [id, passes] : on_the_way) {
      longest_message_seconds =
          std::max(longest_message_seconds, 0.130 * static_cast<double>(passes.second - passes.first + 1));
    }
  }
  state.counters["paced_seconds_to_in_step"] = in_step_seconds;
  state.counters["longest_message_paced_seconds"] = longest_message_seconds;
  state.counters["longest_commit_wait_paced_seconds"] = longest_commit_wait;
}
BENCHMARK(LargestDocument)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
