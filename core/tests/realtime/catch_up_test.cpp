// Catching up without stopping the class: students that start from the
// teacher's own document are not sent it, a student's whole document goes
// out in a lane beside the class's commits and in parts small enough for
// the codec's message lifetime, and peers that read none of it still catch
// up as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_harness.h"
#include "kit/random.h"
#include "realtime/core.h"
#include "realtime/document/document.h"
#include "realtime/snapshot_parts.h"
#include "realtime/wire.h"

namespace {

using nlohmann::ordered_json;
using realtime_harness::chat;
using realtime_harness::kOtherStudent;
using realtime_harness::kStudent;
using realtime_harness::kTeacher;
using realtime_harness::Member;
using realtime_harness::Room;
using realtime_harness::largest_document;
using quro_core::realtime::document::Document;
namespace realtime = quro_core::realtime;
namespace messages = quro_core::realtime::messages;
using namespace std::chrono_literals;

std::uint64_t seq_of(const Room::Client& client) { return Document::seq(client.core->document()); }

bool took_a_snapshot(const Room& room, std::string_view client) {
  for (const std::string& name : room.names(client)) {
    if (name == "event-snapshot-applied") return true;
  }
  return false;
}

// A room document at `sequence` with `strokes` ink strokes of random
// points: about 900 bytes of compact JSON per stroke that compress about
// threefold, so big documents need many frames.
ordered_json board(const std::vector<Member>& people, std::uint64_t sequence, int strokes) {
  quro_core::kit::SeededRandom random(7);
  ordered_json document = Document::create(realtime_harness::snapshot_of(people));
  for (int index = 0; index < strokes; ++index) {
    const std::string id = realtime_harness::uuid(100'000 + index);
    document["scene"]["ink"].push_back({{"id", id}, {"revision", "1"}, {"authorParticipantId", "p-teacher"}});
    ordered_json points = ordered_json::array();
    for (int point = 0; point < 24; ++point) {
      points.push_back({{"x", static_cast<double>(random.next_u64() % 200'000) / 100.0},
                        {"y", static_cast<double>(random.next_u64() % 200'000) / 100.0}});
    }
    document["inkContent"][id] = std::move(points);
  }
  document["sequence"] = std::to_string(sequence);
  return document;
}

// One pass of every client's bridge: at most one frame leaves each client
// and reaches every other present one, 130 ms after the last pass.
void paced_pass(Room& room) {
  room.clock.advance(130ms);
  room.tick();
  std::vector<std::pair<std::size_t, std::string>> out;
  for (std::size_t from = 0; from < room.clients.size(); ++from) {
    if (!room[from].present) continue;
    if (auto frame = room[from].core->take_frame()) out.emplace_back(from, std::move(*frame));
  }
  for (const auto& [from, frame] : out) {
    for (std::size_t to = 0; to < room.clients.size(); ++to) {
      if (to != from && room[to].present) room[to].core->receive_frame(room[from].member.sender, frame);
    }
  }
}

// --- Parts of a document ------------------------------------------------------------------

TEST(RealtimeSnapshotParts, CutsNeverInsideACharacterAndPutsTheTextBackTogether) {
  const struct {
    const char* name;
    std::string text;
    std::size_t part_bytes;
    std::size_t parts;
  } rows[] = {
      {"empty", "", 4, 1},
      {"shorter than a part", "abc", 4, 1},
      {"exact parts", "abcdefgh", 4, 2},
      {"three-byte characters", "汉字汉字汉字", 4, 6},
      {"four-byte characters across cuts", "a😀b😀c😀", 5, 3},
      {"mixed", "{\"text\":\"课堂同步\"}", 7, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string_view> parts = realtime::cut_into_parts(row.text, row.part_bytes);
    EXPECT_EQ(parts.size(), row.parts);
    std::string joined;
    for (std::string_view part : parts) {
      EXPECT_LE(part.size(), row.part_bytes);
      // No part begins with a UTF-8 continuation byte.
      if (!part.empty()) {
        EXPECT_NE(static_cast<unsigned char>(part.front()) & 0xC0, 0x80);
      }
      joined += part;
    }
    EXPECT_EQ(joined, row.text);

    realtime::SnapshotAssembly assembly;
    std::optional<std::string> whole;
    for (std::size_t index = 0; index < parts.size(); ++index) {
      EXPECT_FALSE(whole.has_value());
      whole = assembly.take({"id-1", index, parts.size(), std::string(parts[index]), {{"p", 1}}});
    }
    EXPECT_EQ(whole, row.text);
    EXPECT_EQ(assembly.connections(), ordered_json({{"p", 1}}));
    EXPECT_FALSE(assembly.open());
  }
}

TEST(RealtimeSnapshotParts, APartOutOfOrderIsPassedOverAndTheRestCanFollow) {
  using Part = messages::SnapshotPart;
  const struct {
    const char* name;
    std::vector<Part> parts;
    std::optional<std::string> whole;  // after the last part
    std::uint64_t next = 0;            // the first part lacking, when none is whole
  } rows[] = {
      {"in order", {{"a", 0, 3, "x", {}}, {"a", 1, 3, "y", {}}, {"a", 2, 3, "z", {}}}, "xyz"},
      {"a part lost", {{"a", 0, 3, "x", {}}, {"a", 2, 3, "z", {}}}, std::nullopt, 1},
      {"a lost part sent again with the rest",
       {{"a", 0, 3, "x", {}}, {"a", 2, 3, "z", {}}, {"a", 1, 3, "y", {}}, {"a", 2, 3, "z", {}}},
       "xyz"},
      {"a part twice", {{"a", 0, 3, "x", {}}, {"a", 1, 3, "y", {}}, {"a", 1, 3, "y", {}}, {"a", 2, 3, "z", {}}},
       "xyz"},
      {"another document midway", {{"a", 0, 3, "x", {}}, {"b", 1, 3, "y", {}}, {"a", 2, 3, "z", {}}}, std::nullopt, 1},
      {"another count midway", {{"a", 0, 3, "x", {}}, {"a", 1, 4, "y", {}}, {"a", 2, 3, "z", {}}}, std::nullopt, 1},
      {"a restart wins", {{"a", 0, 3, "x", {}}, {"b", 0, 2, "p", {}}, {"b", 1, 2, "q", {}}}, "pq"},
      {"no first part", {{"a", 1, 2, "y", {}}}, std::nullopt},
      {"too many parts", {{"a", 0, 65, "x", {}}}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    realtime::SnapshotAssembly assembly;
    std::optional<std::string> whole;
    for (const Part& part : row.parts) whole = assembly.take(part);
    EXPECT_EQ(whole, row.whole);
    // What the next hello names.
    const std::optional<messages::PartsHeld> held = assembly.held();
    EXPECT_EQ(held ? held->next : 0, row.next);
  }
  // More than 8 MiB of text in all is refused.
  realtime::SnapshotAssembly assembly;
  const std::string slice(realtime::wire::kMaxJsonBytes / 2 + 1, 'x');
  EXPECT_FALSE(assembly.take({"a", 0, 2, slice, {}}).has_value());
  EXPECT_FALSE(assembly.take({"a", 1, 2, slice, {}}).has_value());
  EXPECT_FALSE(assembly.open());
}

// --- Class start from one checkpoint ---------------------------------------------------------

struct StartCase {
  const char* name;
  int teacher_commits_first;       // commits the teacher makes before anyone greets
  std::uint64_t checkpoint_term;   // the term the teacher and the first student know (0: none)
  std::uint64_t student_sequence;  // where the second student starts
  std::uint64_t student_term;      // and under which term that was reached
  bool other_content;              // the second student's document differs in content
  bool second_gets_document;
};

TEST(RealtimeCatchUp, StudentsThatStartFromTheTeachersDocumentAreNotSentIt) {
  // The checkpoint was saved at sequence 30 under lease term 3 (when the
  // service says so); the teacher client now joins under term 4.
  const StartCase cases[] = {
      {"everyone at the checkpoint", 0, 3, 30, 3, false, false},
      {"the teacher commits before it greets", 3, 3, 30, 3, false, false},
      {"a student of an older checkpoint", 0, 3, 29, 3, false, true},
      {"a student of unknown term", 0, 3, 30, 0, false, false},
      {"a student of unknown term with other content", 0, 3, 30, 0, true, true},
      {"a student ahead on the old line", 0, 3, 31, 3, false, true},
      {"nobody knows the term", 0, 0, 30, 0, false, false},
      {"nobody knows the term and the teacher commits first", 3, 0, 30, 0, false, false},
      {"nobody knows the term, other content", 0, 0, 30, 0, true, true},
      {"nobody knows the term, an older checkpoint", 0, 0, 29, 0, false, true},
  };
  for (const StartCase& row : cases) {
    SCOPED_TRACE(row.name);
    Room room(11);
    const std::vector<Member> people{kTeacher, kStudent, kOtherStudent};
    const ordered_json checkpoint = board(people, 30, 20);
    ordered_json second = checkpoint;
    second["sequence"] = std::to_string(row.student_sequence);
    // The same sequence with other content: another teacher client's line.
    if (row.other_content) second["scene"]["ink"].back()["revision"] = "2";
    room.join(kTeacher, realtime_harness::snapshot_of(people), checkpoint, row.checkpoint_term);
    room.join(kStudent, realtime_harness::snapshot_of(people), checkpoint, row.checkpoint_term);
    room.join(kOtherStudent, realtime_harness::snapshot_of(people), second, row.student_term);
    for (int number = 1; number <= row.teacher_commits_first; ++number) {
      room[0].core->submit("control/chat.send", chat(number), std::nullopt);
    }
    room.run(1s);
    // Everyone writes its first message; each reaches every copy.
    for (std::size_t index = 0; index < 3; ++index) {
      room[index].core->submit("control/chat.send", chat(100 + static_cast<int>(index)), std::nullopt);
    }
    ASSERT_TRUE(room.converge());
    EXPECT_EQ(seq_of(room[0]), 30u + static_cast<std::uint64_t>(row.teacher_commits_first) + 3u);
    EXPECT_FALSE(took_a_snapshot(room, "s-1"));
    EXPECT_EQ(took_a_snapshot(room, "s-2"), row.second_gets_document);
    for (std::size_t index : {1u, 2u}) {
      EXPECT_TRUE(room[index].core->following().synced());
      EXPECT_EQ(room[index].core->following().document_term(), 4u);
      EXPECT_EQ(room[index].published->state.error, "");
    }
  }
}

TEST(RealtimeCatchUp, AClassStartingFromOneCheckpointConvergesUnderLossAndReordering) {
  const struct {
    const char* name;
    std::uint64_t seed;
    realtime_harness::Faults faults;
    std::uint64_t checkpoint_term;  // 0: the service gave none
  } rows[] = {
      {"lossy", 21, {.drop = 15}, 3},
      {"reordered and duplicated", 22, {.reorder = 60, .duplicate = 30, .delay_ms = 40}, 3},
      {"everything", 23, {.reorder = 50, .duplicate = 20, .drop = 10, .delay_ms = 60}, 3},
      {"everything, of unknown term", 24, {.reorder = 50, .duplicate = 20, .drop = 10, .delay_ms = 60}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Room room(row.seed, row.faults);
    const std::vector<Member> people{kTeacher, kStudent, kOtherStudent};
    const ordered_json checkpoint = board(people, 30, 20);
    for (const Member& member : people) {
      room.join(member, realtime_harness::snapshot_of(people), checkpoint, row.checkpoint_term);
    }
    int number = 0;
    for (int round = 0; round < 6; ++round) {
      room.run(500ms);
      for (std::size_t index = 0; index < 3; ++index) {
        room[index].core->submit("control/chat.send", chat(++number), std::nullopt);
      }
    }
    ASSERT_TRUE(room.converge());
    for (std::size_t index : {1u, 2u}) EXPECT_TRUE(room[index].core->following().synced());
  }
}

TEST(RealtimeCatchUp, ALevelStudentIsGreetedAtOnceAndSentTheDocumentOnlyWhenItAsksAgain) {
  Room room;
  const std::vector<Member> people{kTeacher, kStudent};
  const ordered_json checkpoint = board(people, 30, 2);
  auto& lead = room.join(kTeacher, realtime_harness::snapshot_of(people), checkpoint, 3);
  ASSERT_EQ(lead.core->origin(), (messages::Origin{3, 30, messages::content_digest(checkpoint)}));
  // Its hello says where its line begins.
  lead.core->send_hello();
  const ordered_json hello = room.sent(lead).at(0);
  EXPECT_EQ(hello["documentTerm"], 4);
  EXPECT_EQ(hello["originTerm"], 3);
  EXPECT_EQ(hello["originSequence"], 30);
  EXPECT_EQ(hello["originDigest"], messages::content_digest(checkpoint));
  EXPECT_FALSE(hello.contains("snapshotParts"));

  // A student at the checkpoint, out of step: nothing but an early hello.
  room.clock.advance(1s);
  lead.core->receive("s-1", room.hello_from(kStudent, 30, false, 0, 3));
  EXPECT_TRUE(room.sent(lead).empty());
  EXPECT_TRUE(lead.core->hello_beat().due(room.clock.now()));
  // The same request again at its next hello (a peer that does not read
  // the origin): the whole document.
  lead.core->receive("s-1", room.hello_from(kStudent, 30, false, 3000, 3));
  const std::vector<ordered_json> sent = room.sent(lead);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["type"], "snapshot");
  EXPECT_EQ(sent[0]["document"].dump(), lead.core->document().dump());
}

// --- Commits flow while a document goes out ------------------------------------------------

TEST(RealtimeCatchUp, CommitsKeepFlowingWhileAStudentsDocumentIsSent) {
  Room room(5);
  const std::vector<Member> people{kTeacher, kStudent, kOtherStudent};
  const ordered_json start = board(people, 40, 700);
  room.join(kTeacher, realtime_harness::snapshot_of(people), start, 4);
  room.join(kStudent, realtime_harness::snapshot_of(people), start, 4);
  // The second student comes from another teacher client's line.
  room.join(kOtherStudent, realtime_harness::snapshot_of(people), board(people, 12, 1), 2);
  auto& lead = room[0];

  std::vector<std::uint64_t> lag;  // passes from each commit until the first student has it
  bool document_went_out = false;
  int number = 0;
  for (int pass = 0; pass < 6000 && number < 10; ++pass) {
    paced_pass(room);
    if (!lead.core->bulk().sending_to("s-2")) continue;
    document_went_out = true;
    // A commit about every second while the document is on its way.
    if (pass % 8 != 0) continue;
    lead.core->submit("control/chat.send", chat(++number), std::nullopt);
    const std::uint64_t committed = seq_of(lead);
    std::uint64_t waited = 0;
    while (seq_of(room[1]) < committed && waited < 50) {
      paced_pass(room);
      ++waited;
    }
    lag.push_back(waited);
    EXPECT_TRUE(lead.core->bulk().sending_to("s-2")) << "commit " << number;
  }
  ASSERT_TRUE(document_went_out);
  ASSERT_GE(number, 10);
  // Each commit reached the student in step within a few passes, while the
  // document was still going out.
  for (std::uint64_t passes : lag) EXPECT_LE(passes, 4u);
  ASSERT_TRUE(room.converge());
  EXPECT_TRUE(took_a_snapshot(room, "s-2"));
  EXPECT_FALSE(took_a_snapshot(room, "s-1"));
  EXPECT_EQ(room[2].core->following().document_term(), 4u);
}

TEST(RealtimeCatchUp, TheLanesTakeTurnsAndAFrameTakenBackLeavesFirst) {
  Room room;
  const std::vector<Member> people{kTeacher, kStudent};
  auto& lead = room.join(kTeacher, realtime_harness::snapshot_of(people), board(people, 5, 400), 4);
  // A student of another line needs the whole document: it goes to the
  // bulk lane (whole: it needs few enough frames), and a second request
  // meanwhile starts nothing.
  ordered_json request = room.hello_from(kStudent, 2, false, 0, 2);
  request["snapshotParts"] = true;
  lead.core->receive("s-1", request);
  const std::size_t bulk_frames = lead.core->bulk().frames();
  ASSERT_GT(bulk_frames, 20u);
  lead.core->receive("s-1", request);
  EXPECT_EQ(lead.core->bulk().frames(), bulk_frames);
  for (int number = 1; number <= 3; ++number) lead.core->submit("control/chat.send", chat(number), std::nullopt);

  quro_core::kit::SeededRandom ids(1);
  realtime::wire::Wire reader(room.clock, ids);
  std::vector<std::string> arrived;  // types, in the order they are complete
  std::size_t taken = 0;
  while (auto frame = lead.core->take_frame()) {
    if (taken == 4) {
      // The channel was full: the frame goes back and leaves first.
      const std::string again = *frame;
      lead.core->put_back_frame(std::move(*frame));
      frame = lead.core->take_frame();
      ASSERT_EQ(*frame, again);
    }
    ++taken;
    if (auto message = reader.ingest("t-1", *frame)) arrived.push_back((*message)["type"].get<std::string>());
    if (taken == 6) {
      // Three commits in the first six frames, beside the document.
      EXPECT_EQ(arrived, (std::vector<std::string>{"commit", "commit", "commit"}));
      EXPECT_TRUE(lead.core->bulk().sending_to("s-1"));
    }
  }
  EXPECT_EQ(taken, bulk_frames + 3);
  EXPECT_FALSE(lead.core->bulk().sending_to("s-1"));
  ASSERT_FALSE(arrived.empty());
  EXPECT_EQ(arrived.back(), "snapshot");
}

// --- The largest document ----------------------------------------------------------------

TEST(RealtimeCatchUp, TheLargestDocumentGoesOutInPartsThatEachArriveFarWithinTheirLifetime) {
  const std::vector<Member> people{kTeacher, kStudent, kOtherStudent};
  const ordered_json document = largest_document(people);
  ASSERT_TRUE(realtime::wire::check(messages::snapshot("s-1", document, ordered_json::object())).has_value());

  Room room;
  auto& lead = room.join(kTeacher, realtime_harness::snapshot_of(people), document, 4);
  auto& pupil = room.join(kStudent, realtime_harness::snapshot_of(people), std::nullopt, 0);
  ordered_json with_parts = room.hello_from(kStudent, 0, false, 0, 0);
  with_parts["snapshotParts"] = true;

  std::map<std::string, std::size_t> frames_per_message;  // message id bytes to frames
  std::vector<std::string> frames;
  lead.core->receive("s-1", with_parts);
  while (auto frame = lead.core->take_frame()) {
    frames_per_message[frame->substr(4, 16)] += 1;
    frames.push_back(std::move(*frame));
  }
  ASSERT_GT(frames_per_message.size(), 10u);
  std::size_t largest = 0;
  for (const auto& [id, count] : frames_per_message) largest = std::max(largest, count);
  // Even while commits take every other frame, the largest part arrives in
  // under half of the codec's 360 s.
  EXPECT_LT(static_cast<double>(largest) * 2 * 0.130, 180.0);

  pupil.core->receive("t-1", room.hello_from(kTeacher, 9, true, 0, 4));
  for (const std::string& frame : frames) pupil.core->receive_frame("t-1", frame);
  EXPECT_EQ(pupil.core->document().dump(), lead.core->document().dump());
  EXPECT_TRUE(pupil.core->following().synced());

  // A student that did not announce parts gets the whole document.
  lead.core->receive("s-2", room.hello_from(kOtherStudent, 0, false, 0, 0));
  const std::vector<ordered_json> whole = room.sent(lead);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0]["type"], "snapshot");
  EXPECT_EQ(whole[0]["target"], "s-2");
}

// A document taken from a checkpoint may be larger than any commit would
// have let it grow: its whole snapshot is refused. It still reaches a
// student that takes parts; for one that does not, the teacher's room state
// says so once, and the refused document is not put together again for
// every hello.
TEST(RealtimeCatchUp, ADocumentTooLargeForOneSnapshotGoesInPartsElseIsSaidOnce) {
  const std::vector<Member> people{kTeacher, kStudent, kOtherStudent};
  const ordered_json document = largest_document(people, 2600);
  ASSERT_FALSE(realtime::wire::check(messages::snapshot("s-1", document, ordered_json::object())).has_value());

  Room room;
  auto& lead = room.join(kTeacher, realtime_harness::snapshot_of(people), document, 4);
  auto& pupil = room.join(kStudent, realtime_harness::snapshot_of(people), std::nullopt, 0);
  ordered_json with_parts = room.hello_from(kStudent, 0, false, 0, 0);
  with_parts["snapshotParts"] = true;
  lead.core->receive("s-1", with_parts);
  std::vector<std::string> frames;
  while (auto frame = lead.core->take_frame()) frames.push_back(std::move(*frame));
  ASSERT_FALSE(frames.empty());
  pupil.core->receive("t-1", room.hello_from(kTeacher, 9, true, 0, 4));
  for (const std::string& frame : frames) pupil.core->receive_frame("t-1", frame);
  EXPECT_EQ(pupil.core->document().dump(), lead.core->document().dump());
  EXPECT_EQ(lead.published->state.error, "");

  // A student that does not take parts: nothing can carry the document.
  for (int hello = 0; hello < 3; ++hello) {
    lead.core->receive("s-2", room.hello_from(kOtherStudent, 0, false, 0, 0));
    EXPECT_TRUE(room.sent(lead).empty());
  }
  EXPECT_EQ(lead.published->state.error, "课堂内容超过同步上限");
  const auto names = room.names("t-1");
  EXPECT_EQ(std::count(names.begin(), names.end(), "snapshot-refused"), 1);
}

// A student that lost one part names, in its next hello, the parts it has;
// the teacher sends only the rest, and the student takes the document.
TEST(RealtimeCatchUp, AStudentThatLostAPartIsSentOnlyTheRest) {
  const std::vector<Member> people{kTeacher, kStudent, kOtherStudent};
  Room room;
  auto& lead = room.join(kTeacher, realtime_harness::snapshot_of(people), largest_document(people), 4);
  auto& pupil = room.join(kStudent, realtime_harness::snapshot_of(people), std::nullopt, 0);
  pupil.core->receive("t-1", room.hello_from(kTeacher, 9, true, 0, 4));
  ordered_json with_parts = room.hello_from(kStudent, 0, false, 0, 0);
  with_parts["snapshotParts"] = true;
  lead.core->receive("s-1", with_parts);

  // Frames by message, in the order they left.
  const auto take_messages = [&] {
    std::vector<std::vector<std::string>> sent;
    std::string last;
    while (auto frame = lead.core->take_frame()) {
      const std::string id = frame->substr(4, 16);
      if (sent.empty() || id != last) sent.emplace_back();
      last = id;
      sent.back().push_back(std::move(*frame));
    }
    return sent;
  };
  const std::vector<std::vector<std::string>> first = take_messages();
  ASSERT_GT(first.size(), 5u);
  for (std::size_t index = 0; index < first.size(); ++index) {
    if (index == 2) continue;  // lost on the way
    for (const std::string& frame : first[index]) pupil.core->receive_frame("t-1", frame);
  }
  EXPECT_FALSE(pupil.core->following().synced());

  pupil.core->send_hello();
  std::optional<ordered_json> hello;
  for (ordered_json& message : room.sent(pupil)) {
    if (message["type"] == "hello") hello = std::move(message);
  }
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ((*hello)["partsNext"], 2);
  lead.core->receive("s-1", *hello);
  const std::vector<std::vector<std::string>> rest = take_messages();
  EXPECT_EQ(rest.size(), first.size() - 2);
  for (const auto& message : rest) {
    for (const std::string& frame : message) pupil.core->receive_frame("t-1", frame);
  }
  EXPECT_TRUE(pupil.core->following().synced());
  EXPECT_EQ(pupil.core->document().dump(), lead.core->document().dump());
}

}  // namespace

// --- Back after a long cut --------------------------------------------------------------------

// The class's link as the bridges make it: each client sends at most one
// frame per 130 ms; each frame reaches each other client 50 to 100 ms later
// (a round trip of 100 to 200 ms), in the order it was sent. A cut-off
// client's link still looks connected to it (the call stays in its room):
// what it sends is lost, and it hears nothing. One message may be planted
// to be lost on its way.
class PacedLink {
 public:
  // Whether the message `from` sends to `to` is lost; asked of every
  // message that fits one frame until it says yes once.
  using Loses = std::function<bool(std::size_t from, std::size_t to, const ordered_json& message)>;

  PacedLink(Room& room, std::uint64_t seed)
      : room_(room), chance_(seed), last_sent_(room.clients.size(), room.clock.now()),
        cut_(room.clients.size(), false), tap_(room.clock, chance_) {}

  void cut(std::size_t client, bool cut) { cut_.at(client) = cut; }
  // What `client` sends is lost, though it hears the others: its link is
  // up again while the path its frames take is not yet.
  void mute(std::size_t client, bool mute) { muted_.resize(room_.clients.size()); muted_.at(client) = mute; }
  // Told of every message that leaves (`to` none), arrives or is lost.
  using Trace = std::function<void(std::string_view what, std::size_t from, std::optional<std::size_t> to,
                                   const std::optional<ordered_json>& message)>;
  void trace(Trace told) { trace_ = std::move(told); }
  // From now on each frame is lost on its way to each client with this
  // chance, in percent.
  void lose(int percent) { loss_percent_ = percent; }
  // The same for the first `times` messages it says yes to.
  void lose_once(Loses loses, int times = 1) {
    loses_ = std::move(loses);
    losses_left_ = times;
  }
  // Whether a planted loss is still waiting for its message.
  [[nodiscard]] bool loss_waiting() const { return static_cast<bool>(loses_); }

  // 10 ms of the class: frames that are due arrive, every engine does its
  // periodic work, and each bridge sends its next frame when it may.
  void step() {
    room_.clock.advance(10ms);
    const auto now = room_.clock.now();
    while (!flight_.empty() && flight_.begin()->first.first <= now) {
      auto node = flight_.extract(flight_.begin());
      Flight& flight = node.mapped();
      if (cut_[flight.to]) continue;
      if (trace_) trace_("arrives", flight.from, flight.to, flight.message);
      room_[flight.to].core->receive_frame(room_[flight.from].member.sender, flight.frame);
    }
    room_.tick();
    for (std::size_t from = 0; from < room_.clients.size(); ++from) {
      if (now - last_sent_[from] < 130ms) continue;
      std::optional<std::string> frame = room_[from].core->take_frame();
      if (!frame) {
        room_[from].core->idle();
        continue;
      }
      last_sent_[from] = now;
      const std::optional<ordered_json> message = tap_.ingest(room_[from].member.sender, *frame);
      if (trace_) trace_("leaves", from, std::nullopt, message);
      if (cut_[from] || (from < muted_.size() && muted_[from])) {
        if (trace_) trace_("lost", from, std::nullopt, message);
        continue;
      }
      for (std::size_t to = 0; to < room_.clients.size(); ++to) {
        if (to == from || cut_[to]) continue;
        if (message && loses_ && loses_(from, to, *message)) {
          if (--losses_left_ == 0) loses_ = nullptr;
          if (trace_) trace_("lost", from, to, message);
          continue;
        }
        if (loss_percent_ > 0 && static_cast<int>(chance_.next_u64() % 100) < loss_percent_) {
          if (trace_) trace_("lost", from, to, message);
          continue;
        }
        auto& latest = latest_[{from, to}];
        latest = std::max(latest, now + std::chrono::milliseconds(50 + chance_.next_u64() % 51));
        flight_.emplace(std::pair(latest, order_++), Flight{from, to, *frame, message});
      }
    }
  }

 private:
  struct Flight {
    std::size_t from;
    std::size_t to;
    std::string frame;
    std::optional<ordered_json> message;  // what the frame completed, for the trace
  };

  Room& room_;
  quro_core::kit::SeededRandom chance_;
  std::vector<quro_core::kit::MonotonicTime> last_sent_;
  std::vector<bool> cut_;
  std::vector<bool> muted_;
  Trace trace_;
  // Reads what each client sends, to tell the planted loss its message.
  realtime::wire::Wire tap_;
  Loses loses_;
  int losses_left_ = 0;
  int loss_percent_ = 0;
  std::map<std::pair<std::size_t, std::size_t>, quro_core::kit::MonotonicTime> latest_;
  std::map<std::pair<quro_core::kit::MonotonicTime, std::uint64_t>, Flight> flight_;
  std::uint64_t order_ = 0;
};

// A teacher and a student of one fresh class, greeted, over a paced link.
struct LinkedPair {
  explicit LinkedPair(std::uint64_t seed) : room(seed), link(joined(room), seed) {}
  static Room& joined(Room& room) {
    const std::vector<Member> people{kTeacher, kStudent};
    const ordered_json snapshot = realtime_harness::snapshot_of(people);
    room.join(kTeacher, snapshot);
    room.join(kStudent, snapshot);
    room.greet();
    return room;
  }
  void run_for(std::chrono::milliseconds span) {
    for (auto passed = 0ms; passed < span; passed += 10ms) link.step();
  }
  // The teacher's first `lines` chat lines, carried to the student: the
  // number of the last.
  int teacher_lines(int lines) {
    for (int line = 1; line <= lines; ++line) room[0].core->submit("control/chat.send", chat(line), std::nullopt);
    run_for(3s);
    return lines;
  }
  Room room;
  PacedLink link;
};

bool of_type(const ordered_json& message, std::string_view type) {
  return message.contains("type") && message["type"] == type;
}

struct CutCase {
  const char* name;
  PacedLink::Loses loses;  // what is lost after the heal
  std::chrono::milliseconds bound;
  bool replay_only = false;  // the commits are replayed, never the document sent
};

// A student cut off for 45 s while the teacher commits 18 times, with a
// write open from before the cut and two made during it, is back in step
// with all three committed soon after the heal. Nothing lost: within 4 s,
// which is the link back a round trip after the heal (the relay's
// confirmation), the student's hello that asks at once, the teacher's
// replay at 130 ms a frame with the writes' commits and the class's own
// between its frames, and the last one's way. Each planted loss adds the
// one timer that makes up for it: the next ask, soon after the next commit
// that shows the gap; a hello beat of 3 s; a resend 8 s after the lost one.
TEST(RealtimeCatchUp, AStudentCutOffFor45SecondsIsInStepWithItsWritesCommittedSoonAfterTheHeal) {
  constexpr std::size_t kTeacherIndex = 0;
  constexpr std::size_t kStudentIndex = 1;
  const auto from_student = [](std::string_view type) {
    return [type](std::size_t from, std::size_t, const ordered_json& message) {
      return from == kStudentIndex && of_type(message, type);
    };
  };
  const CutCase cases[] = {
      {"nothing lost", nullptr, 4000ms, true},
      {"the student's hello that asks", from_student("hello"), 7000ms},
      {"a replayed commit",
       [](std::size_t from, std::size_t, const ordered_json& message) {
         return from == kTeacherIndex && of_type(message, "commit") && message["sequence"] == 9;
       },
       5000ms},
      {"a write sent again", from_student("proposal"), 9000ms},
  };
  for (const CutCase& row : cases) {
    SCOPED_TRACE(row.name);
    LinkedPair pair(5);
    Room& room = pair.room;
    PacedLink& link = pair.link;
    realtime::Core& teacher = *room[kTeacherIndex].core;
    realtime::Core& student = *room[kStudentIndex].core;
    const auto run_for = [&](std::chrono::milliseconds span) { pair.run_for(span); };
    int number = pair.teacher_lines(5);
    ASSERT_EQ(seq_of(room[kStudentIndex]), seq_of(room[kTeacherIndex]));

    realtime_harness::Answers answers;
    student.submit("control/chat.send", chat(1000), answers.reply());
    link.cut(kStudentIndex, true);
    // 45 s without the student: the teacher commits every 2.5 s; the
    // student writes twice, into the void.
    for (int tenth = 1; tenth <= 450; ++tenth) {
      run_for(100ms);
      if (tenth % 25 == 0) teacher.submit("control/chat.send", chat(++number), std::nullopt);
      if (tenth == 100 || tenth == 300) student.submit("control/chat.send", chat(1000 + tenth), answers.reply());
    }
    ASSERT_EQ(student.open_writes().size(), 3u);
    ASSERT_EQ(seq_of(room[kTeacherIndex]) - seq_of(room[kStudentIndex]), 18u);

    link.cut(kStudentIndex, false);
    link.lose_once(row.loses);
    const auto healed = room.clock.now();
    // The student's bridge sees the link back at the relay's first
    // confirmation, a round trip after the heal.
    run_for(150ms);
    student.link_back();
    // The teacher goes on with the class.
    std::optional<std::chrono::milliseconds> answered;
    for (int tenth = 1; tenth <= 300 && !answered; ++tenth) {
      run_for(100ms);
      if (tenth % 25 == 0) teacher.submit("control/chat.send", chat(++number), std::nullopt);
      if (student.open_writes().empty()) {
        answered = std::chrono::duration_cast<std::chrono::milliseconds>(room.clock.now() - healed);
      }
    }
    ASSERT_TRUE(answered.has_value()) << "still open 30 s after the heal";
    EXPECT_FALSE(link.loss_waiting()) << "the planted loss never came";
    if (row.replay_only) {
      EXPECT_FALSE(took_a_snapshot(room, kStudent.sender));
    }
    EXPECT_LE(*answered, row.bound) << "the writes were answered " << answered->count() << " ms after the heal";
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"ok", "ok", "ok"}));
    run_for(3s);
    EXPECT_EQ(student.document(), teacher.document());
  }
}

// The service started again under a running class: the relay forgets its
// registrations and the call goes with the media server, yet both links
// still count as up, so nothing says they were lost. For 3.5 s whatever
// either side sends goes nowhere; the student's line and two of the
// teacher's are sent into it. Then the new call's path brings its first
// message. Told so, each side sends its open writes and its hello at once:
// the line is in the class a few round trips later. Left to its timed
// copies, it waits for the one 7 s after it was written.
TEST(RealtimeCatchUp, AWriteSentIntoALinkThatCarriedNothingIsInTheClassSoonAfterAPathOpens) {
  constexpr std::size_t kTeacherIndex = 0;
  constexpr std::size_t kStudentIndex = 1;
  const struct {
    const char* name;
    bool told;
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds at_most;
  } rows[] = {
      {"the path opened told", true, 0ms, 1500ms},
      {"nothing told", false, 3000ms, 4500ms},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LinkedPair pair(7);
    Room& room = pair.room;
    PacedLink& link = pair.link;
    realtime::Core& teacher = *room[kTeacherIndex].core;
    realtime::Core& student = *room[kStudentIndex].core;
    int number = pair.teacher_lines(3);
    ASSERT_EQ(seq_of(room[kStudentIndex]), seq_of(room[kTeacherIndex]));

    link.cut(kStudentIndex, true);
    realtime_harness::Answers answers;
    student.submit("control/chat.send", chat(1000), answers.reply());
    for (int tenth = 1; tenth <= 35; ++tenth) {
      pair.run_for(100ms);
      if (tenth == 5 || tenth == 20) teacher.submit("control/chat.send", chat(++number), std::nullopt);
    }
    ASSERT_EQ(student.open_writes().size(), 1u);
    link.cut(kStudentIndex, false);
    const auto opened = room.clock.now();
    if (row.told) {
      student.path_opened();
      teacher.path_opened();
    }
    std::optional<std::chrono::milliseconds> answered;
    for (int tenth = 1; tenth <= 100 && !answered; ++tenth) {
      pair.run_for(100ms);
      if (student.open_writes().empty()) {
        answered = std::chrono::duration_cast<std::chrono::milliseconds>(room.clock.now() - opened);
      }
    }
    ASSERT_TRUE(answered.has_value()) << "still open 10 s after the path opened";
    EXPECT_GE(*answered, row.at_least);
    EXPECT_LE(*answered, row.at_most) << "answered " << answered->count() << " ms after the path opened";
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"ok"}));
    pair.run_for(3s);
    EXPECT_EQ(student.document(), teacher.document());
  }
}

// The lesson's 45 s cut as the soak met it: one write open from the cut,
// 17 commits made meanwhile, so that the catch-up is a replay in the bulk
// lane, and after the heal the lesson's home link (3 % of the frames lost
// each way) with one frame of the exchange lost on top. Whichever frame
// that is, the write is committed within a few seconds of the heal, not at
// the next 8 s resend; and the student writes again only once it holds what
// the teacher held when it asked, never on a board it knows to be behind.
TEST(RealtimeCatchUp, AWriteOpenThroughALongCutIsCommittedSecondsAfterTheHealWhicheverFrameIsLost) {
  constexpr std::size_t kTeacherIndex = 0;
  constexpr std::size_t kStudentIndex = 1;
  struct Row {
    const char* name;
    std::uint64_t seed;
    // What is lost after the heal; its argument is the student's sequence
    // at the heal.
    std::function<PacedLink::Loses(std::uint64_t)> loses;
  };
  const auto from_student = [](std::string_view type) {
    return [type](std::uint64_t) -> PacedLink::Loses {
      return [type](std::size_t from, std::size_t, const ordered_json& message) {
        return from == kStudentIndex && of_type(message, type);
      };
    };
  };
  const auto replayed = [](std::uint64_t after) {
    return [after](std::uint64_t have) -> PacedLink::Loses {
      return [sequence = have + after](std::size_t from, std::size_t, const ordered_json& message) {
        return from == kTeacherIndex && of_type(message, "commit") && message["sequence"] == sequence;
      };
    };
  };
  const Row rows[] = {
      {"nothing planted", 41, nullptr},
      {"the write proposed again once in step", 42, from_student("proposal")},
      {"the write proposed again, another run", 43, from_student("proposal")},
      {"the first replayed commit", 44, replayed(1)},
      {"the first replayed commit, another run", 45, replayed(1)},
      {"a replayed commit midway", 46, replayed(9)},
      {"the student's hello that asks", 47, from_student("hello")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LinkedPair pair(row.seed);
    Room& room = pair.room;
    PacedLink& link = pair.link;
    realtime::Core& teacher = *room[kTeacherIndex].core;
    realtime::Core& student = *room[kStudentIndex].core;
    const auto run_for = [&](std::chrono::milliseconds span) { pair.run_for(span); };
    int number = pair.teacher_lines(5);
    ASSERT_EQ(seq_of(room[kStudentIndex]), seq_of(room[kTeacherIndex]));

    link.cut(kStudentIndex, true);
    realtime_harness::Answers answers;
    for (int tenth = 1; tenth <= 450; ++tenth) {
      run_for(100ms);
      if (tenth % 25 == 0 && tenth <= 425) teacher.submit("control/chat.send", chat(++number), std::nullopt);
      if (tenth == 90) student.submit("control/chat.send", chat(1000), answers.reply());
    }
    ASSERT_EQ(student.open_writes().size(), 1u);
    const std::uint64_t have = seq_of(room[kStudentIndex]);
    const std::uint64_t teacher_had = seq_of(room[kTeacherIndex]);
    ASSERT_EQ(teacher_had - have, 17u);

    link.cut(kStudentIndex, false);
    link.lose(3);
    if (row.loses) link.lose_once(row.loses(have));
    const auto healed = room.clock.now();
    run_for(150ms);
    student.link_back();
    std::optional<std::chrono::milliseconds> answered;
    std::optional<std::uint64_t> writes_again_at;  // the sequence at which it may write again
    for (int tenth = 1; tenth <= 300 && !(answered && writes_again_at); ++tenth) {
      for (int step = 0; step < 10; ++step) {
        link.step();
        if (!writes_again_at && student.may_write()) writes_again_at = seq_of(room[kStudentIndex]);
      }
      if (tenth % 25 == 0) teacher.submit("control/chat.send", chat(++number), std::nullopt);
      if (!answered && student.open_writes().empty()) {
        answered = std::chrono::duration_cast<std::chrono::milliseconds>(room.clock.now() - healed);
      }
    }
    ASSERT_TRUE(answered.has_value()) << "still open 30 s after the heal";
    if (row.loses) {
      EXPECT_FALSE(link.loss_waiting()) << "the planted loss never came";
    }
    EXPECT_LE(*answered, 5000ms) << "the write was answered " << answered->count() << " ms after the heal";
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"ok"}));
    ASSERT_TRUE(writes_again_at.has_value()) << "not in step 30 s after the heal";
    EXPECT_GE(*writes_again_at, teacher_had) << "in step again while the replay was still on its way";
    EXPECT_FALSE(took_a_snapshot(room, kStudent.sender));
    run_for(3s);
    EXPECT_EQ(student.document(), teacher.document());
  }
}

// The link heard again after a silence: either side greets at the next
// tick, with no 3 s beat waited for. The teacher stays in step; a student
// says it is not, and writes nothing until it is (as after any lag).
TEST(RealtimeCatchUp, ALinkHeardAgainGreetsAtOnceAndAStudentSaysItIsOutOfStep) {
  const struct {
    const char* name;
    std::size_t client;
    bool synced;  // as its hello says, and whether it may write
  } rows[] = {
      {"the teacher", 0, true},
      {"a student", 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Room room(6);
    const std::vector<Member> people{kTeacher, kStudent};
    const ordered_json snapshot = realtime_harness::snapshot_of(people);
    room.join(kTeacher, snapshot);
    room.join(kStudent, snapshot);
    room.greet();
    room.run(7s);
    realtime::Core& core = *room[row.client].core;
    ASSERT_TRUE(core.may_write());
    // Just after a hello of the beat, the next is 3 s away.
    bool beat = false;
    for (int step = 0; step < 400 && !beat; ++step) {
      room.clock.advance(10ms);
      core.tick();
      beat = !room.sent(room[row.client]).empty();
    }
    ASSERT_TRUE(beat) << "no hello within 4 s";
    room.clock.advance(1s);
    core.tick();
    EXPECT_TRUE(room.sent(room[row.client]).empty()) << "no hello is due yet";

    core.link_back();
    core.tick();
    const std::vector<ordered_json> sent = room.sent(room[row.client]);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["type"], "hello");
    EXPECT_EQ(sent[0]["synced"], row.synced);
    EXPECT_EQ(core.may_write(), row.synced);
  }
}

// A student back after a short cut in a long lesson (a document of about
// 900 KB, a few commits behind) over the home link of the lesson soak: 3 %
// of the frames lost each way, on top of the one planted loss. The commits
// it lacks are few, so whatever is lost of them is asked for and sent
// again at once: the student is in step and may write again within a few
// seconds of the heal, never waiting for a document that hundreds of
// frames at 130 ms carry.
TEST(RealtimeCatchUp, AStudentAFewCommitsBehindInALongLessonIsInStepSoonOverALossyLink) {
  constexpr std::size_t kTeacherIndex = 0;
  constexpr std::size_t kStudentIndex = 1;
  struct Row {
    const char* name;
    std::uint64_t seed;
    PacedLink::Loses loses;
    int times = 1;  // how many such messages are lost in a row
  };
  const auto first_replayed = [](std::uint64_t sequence) -> PacedLink::Loses {
    return [sequence](std::size_t from, std::size_t, const ordered_json& message) {
      return from == kTeacherIndex && of_type(message, "commit") && message["sequence"] == sequence;
    };
  };
  const auto from_student = [](std::string_view type) -> PacedLink::Loses {
    return [type](std::size_t from, std::size_t, const ordered_json& message) {
      return from == kStudentIndex && of_type(message, type);
    };
  };
  constexpr std::uint64_t kStart = 1700;
  constexpr int kMissed = 4;
  const Row rows[] = {
      {"the first replayed commit", 21, first_replayed(kStart + 1)},
      {"the first replayed commit, another run", 22, first_replayed(kStart + 1)},
      {"the first replayed commit, twice", 25, first_replayed(kStart + 1), 2},
      {"the last replayed commit", 23, first_replayed(kStart + kMissed)},
      {"the student's hello that asks", 24, from_student("hello")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Room room(row.seed);
    const std::vector<Member> people{kTeacher, kStudent};
    const ordered_json start = board(people, kStart, 1250);
    ASSERT_GT(start.dump().size(), 850'000u);
    room.join(kTeacher, realtime_harness::snapshot_of(people), start, 4);
    room.join(kStudent, realtime_harness::snapshot_of(people), start, 4);
    room.greet();
    PacedLink link(room, row.seed);
    realtime::Core& teacher = *room[kTeacherIndex].core;
    realtime::Core& student = *room[kStudentIndex].core;
    const auto run_for = [&](std::chrono::milliseconds span) {
      for (auto passed = 0ms; passed < span; passed += 10ms) link.step();
    };
    run_for(4s);
    ASSERT_TRUE(student.may_write());
    ASSERT_EQ(seq_of(room[kStudentIndex]), kStart);

    link.cut(kStudentIndex, true);
    int number = 0;
    for (int commit = 0; commit < kMissed; ++commit) {
      teacher.submit("control/chat.send", chat(++number), std::nullopt);
      run_for(2s);
    }
    ASSERT_EQ(seq_of(room[kTeacherIndex]), kStart + kMissed);

    link.cut(kStudentIndex, false);
    link.lose(3);
    link.lose_once(row.loses, row.times);
    const auto healed = room.clock.now();
    run_for(150ms);
    student.link_back();
    // The class goes on: a commit about every 2 s.
    std::optional<std::chrono::milliseconds> in_step;
    for (int tenth = 1; tenth <= 900 && !in_step; ++tenth) {
      run_for(100ms);
      if (tenth % 20 == 0) teacher.submit("control/chat.send", chat(++number), std::nullopt);
      if (student.may_write() && seq_of(room[kStudentIndex]) >= kStart + kMissed) {
        in_step = std::chrono::duration_cast<std::chrono::milliseconds>(room.clock.now() - healed);
      }
    }
    ASSERT_TRUE(in_step.has_value()) << "still out of step 90 s after the heal";
    EXPECT_FALSE(link.loss_waiting()) << "the planted loss never came";
    EXPECT_LE(*in_step, 8000ms) << "in step " << in_step->count() << " ms after the heal";
    EXPECT_FALSE(took_a_snapshot(room, kStudent.sender));
  }
}

namespace {

// What the paced link carried, one line a message, for a failure to show.
struct Exchange {
  Exchange(Room& room, PacedLink& link) : room(room), start(room.clock.now()) {
    link.trace([this](std::string_view what, std::size_t from, std::optional<std::size_t> to,
                      const std::optional<ordered_json>& message) {
      std::string line = std::to_string(ms()) + " ms " + std::string(what) + " " + (from == 0 ? "T" : "S");
      if (to) line += *to == 0 ? ">T" : ">S";
      if (!message) {
        line += " (the first frames of a message)";
      } else {
        line += " " + message->value("type", std::string("?"));
        for (const char* member : {"sequence", "synced", "base"}) {
          if (message->contains(member)) line += std::string(" ") + member + "=" + (*message)[member].dump();
        }
      }
      lines.push_back(std::move(line));
    });
  }
  long ms() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(room.clock.now() - start).count());
  }
  void note(std::string_view what) { lines.push_back(std::to_string(ms()) + " ms " + std::string(what)); }
  std::string text() const {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }
  Room& room;
  quro_core::kit::MonotonicTime start;
  std::vector<std::string> lines;
};

// The lesson's 45 s cut as the soak met it on one run. The student hears
// the teacher for most of a second before its own frames get out (its relay
// confirms a new ticket only then; the call's data channel carries nothing
// yet), so the teacher's hello finds it behind before its link is back.
// Then, over the home link, the write open from the cut is proposed again
// and copied, and both are lost on the way (an ink stroke is two frames, so
// each has twice the frames' chance). The teacher's hellos, which leave
// after every commit it made, then show the student level with it and the
// write not among them: the student proposes it again at the next of them,
// not 8 s after the copy.
TEST(RealtimeCatchUp, AWriteWhoseProposalAndCopyAreBothLostGoesAgainOnTheTeachersNextHello) {
  constexpr std::size_t kTeacherIndex = 0;
  constexpr std::size_t kStudentIndex = 1;
  const struct {
    const char* name;
    std::uint64_t seed;
    int proposals_lost;
    // From the moment the student may write again: a copy's second, a
    // hello beat, the way there and back; each further loss one more beat.
    long bound_ms;
  } rows[] = {
      {"the proposal again and its copy", 71, 2, 5000},
      {"the proposal again and its copy, another run", 72, 2, 5000},
      {"the proposal again, its copy and the next one", 73, 3, 8000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LinkedPair pair(row.seed);
    Room& room = pair.room;
    PacedLink& link = pair.link;
    realtime::Core& teacher = *room[kTeacherIndex].core;
    realtime::Core& student = *room[kStudentIndex].core;
    int number = pair.teacher_lines(5);
    link.cut(kStudentIndex, true);
    realtime_harness::Answers answers;
    for (int tenth = 1; tenth <= 450; ++tenth) {
      pair.run_for(100ms);
      if (tenth % 25 == 0 && tenth <= 425) teacher.submit("control/chat.send", chat(++number), std::nullopt);
      if (tenth == 90) student.submit("control/chat.send", chat(1000), answers.reply());
    }
    ASSERT_EQ(student.open_writes().size(), 1u);

    link.cut(kStudentIndex, false);
    link.mute(kStudentIndex, true);
    link.lose(3);
    link.lose_once(
        [](std::size_t from, std::size_t, const ordered_json& message) {
          return from == kStudentIndex && of_type(message, "proposal");
        },
        row.proposals_lost);
    Exchange exchange(room, link);
    teacher.send_hello();
    std::optional<long> writable;
    std::optional<long> answered;
    for (int step = 0; step < 3000 && !answered; ++step) {
      link.step();
      if (exchange.ms() == 800) {
        link.mute(kStudentIndex, false);
        student.link_back();
        exchange.note("the student's link is back");
      }
      if (!writable && exchange.ms() > 800 && student.may_write()) {
        writable = exchange.ms();
        exchange.note("the student may write");
      }
      // The class goes on: three commits every 10 s.
      if (step % 1000 == 999) {
        for (int commit = 0; commit < 3; ++commit) teacher.submit("control/chat.send", chat(++number), std::nullopt);
      }
      if (student.open_writes().empty()) answered = exchange.ms();
    }
    ASSERT_TRUE(writable.has_value()) << exchange.text();
    ASSERT_TRUE(answered.has_value()) << "still open 30 s after the heal\n" << exchange.text();
    EXPECT_FALSE(link.loss_waiting()) << "the planted losses never came";
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"ok"}));
    EXPECT_LE(*answered - *writable, row.bound_ms) << "answered " << *answered << " ms after the heal, " << *writable
                                           << " ms after the student could write again\n"
                                           << exchange.text();
    pair.run_for(3s);
    EXPECT_EQ(student.document(), teacher.document());
  }
}

}  // namespace
