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
// - ClassStart: a teacher and two students start from one checkpoint of
//   1,000 ink strokes (some 630 frames of snapshot) and each writes its
//   first message as soon as its core takes writes; every client ticks
//   every 10 ms and sends at most one frame per 130 ms, as the engine loop
//   and the bridge do. Reported: paced seconds until all three messages are
//   in every copy, when each student was first in step, and the frames the
//   teacher sent, all of them and those of documents. Argument 0: whether
//   the checkpoint's term is known; argument 1: whether the students'
//   copies are the teacher's (else each differs in one stroke, so each
//   needs the whole document).
#include <algorithm>
#include <chrono>
#include <cstdint>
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
#include "realtime/messages.h"
#include "realtime/wire.h"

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

void ClassStart(benchmark::State& state) {
  const bool term_known = state.range(0) != 0;
  const bool same_copies = state.range(1) != 0;
  const std::vector<Member> people{kTeacher, kStudent, kOtherStudent};
  const ordered_json checkpoint = realtime_harness::ink_board(people, 1000);
  ordered_json other = checkpoint;
  other["scene"]["ink"].back()["revision"] = "1001";
  const std::uint64_t term = term_known ? 3 : 0;
  double seconds = 0;
  std::vector<double> in_step_at;  // paced seconds until each client was first in step
  std::size_t teacher_frames = 0;
  std::size_t document_frames = 0;
  for (auto _ : state) {
    Room room(7);
    for (std::size_t index = 0; index < people.size(); ++index) {
      room.join(people[index], realtime_harness::snapshot_of(people), index == 0 || same_copies ? checkpoint : other,
                term);
    }
    quro_core::kit::SeededRandom reader_random(1);
    quro_core::realtime::wire::Wire reader(room.clock, reader_random);
    std::vector<quro_core::kit::MonotonicTime> last_sent(people.size(), room.clock.now());
    std::vector<bool> written(people.size(), false);
    in_step_at.assign(people.size(), 0);
    teacher_frames = 0;
    document_frames = 0;
    std::size_t step = 0;
    const std::uint64_t done = Document::seq(checkpoint) + people.size();
    const auto all_done = [&] {
      for (std::size_t index = 0; index < people.size(); ++index) {
        if (Document::seq(room[index].core->document()) != done || !room[index].core->open_writes().empty()) {
          return false;
        }
      }
      return true;
    };
    // At most 600 paced seconds.
    for (; step < 60'000 && !all_done(); ++step) {
      room.clock.advance(10ms);
      room.tick();
      for (std::size_t index = 0; index < people.size(); ++index) {
        auto& core = *room[index].core;
        if (in_step_at[index] == 0 && core.following().synced()) in_step_at[index] = 0.010 * static_cast<double>(step + 1);
        if (!written[index] && core.following().synced()) {
          core.submit("control/chat.send", realtime_harness::chat(static_cast<int>(index) + 1), std::nullopt);
          written[index] = true;
        }
      }
      std::vector<std::pair<std::size_t, std::string>> out;
      for (std::size_t from = 0; from < people.size(); ++from) {
        if (room.clock.now() - last_sent[from] < 130ms) continue;
        if (auto frame = room[from].core->take_frame()) {
          last_sent[from] = room.clock.now();
          out.emplace_back(from, std::move(*frame));
        }
      }
      for (const auto& [from, frame] : out) {
        if (from == 0) {
          ++teacher_frames;
          // Frames of one message share its id; the last one tells its type.
          if (auto message = reader.ingest(room[0].member.sender, frame)) {
            const std::string type = message->value("type", std::string());
            if (type == "snapshot" || type == "snapshot-part") {
              std::uint32_t count = 0;  // the frame's chunk count, big-endian at 24
              for (std::size_t at = 24; at < 28; ++at) count = count << 8 | static_cast<unsigned char>(frame[at]);
              document_frames += static_cast<std::size_t>(count);
            }
          }
        }
        for (std::size_t to = 0; to < people.size(); ++to) {
          if (to != from) room[to].core->receive_frame(room[from].member.sender, frame);
        }
      }
    }
    seconds = 0.010 * static_cast<double>(step);
    if (!all_done()) state.SkipWithError("the class did not get in step within 600 paced seconds");
  }
  state.counters["paced_seconds"] = seconds;
  state.counters["teacher_frames"] = static_cast<double>(teacher_frames);
  state.counters["document_frames"] = static_cast<double>(document_frames);
  state.counters["student_1_in_step"] = in_step_at.at(1);
  state.counters["student_2_in_step"] = in_step_at.at(2);
  // What one whole snapshot of the checkpoint would take, against the
  // codec's 880 payload bytes a frame.
  quro_core::kit::VirtualClock clock;
  quro_core::kit::SeededRandom random(1);
  quro_core::realtime::wire::Wire cut(clock, random);
  if (cut.queue(quro_core::realtime::messages::snapshot(kStudent.sender, checkpoint, ordered_json::object()))) {
    state.counters["whole_snapshot_frames"] = static_cast<double>(cut.frames());
  }
  state.counters["document_bytes"] = static_cast<double>(checkpoint.dump().size());
}
// Class start, teacher + 2 students, 1,000 strokes: checkpoint term known;
// unknown; unknown with students whose copies differ from the teacher's.
BENCHMARK(ClassStart)->Args({1, 1})->Args({0, 1})->Args({0, 0})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
