// Rooms of realtime cores on virtual time: how clients that fell behind are
// brought back in step (replays, snapshots, term switches, partitions), the
// timers that drive it, and the end of the class.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_harness.h"
#include "realtime/core.h"
#include "realtime/document/document.h"
#include "realtime/wire.h"

namespace {

using nlohmann::ordered_json;
using realtime_harness::Faults;
using realtime_harness::Member;
using realtime_harness::Answers;
using realtime_harness::Room;
using realtime_harness::kOtherStudent;
using realtime_harness::kStudent;
using realtime_harness::kTeacher;
using realtime_harness::chat;
using realtime_harness::seq;
using realtime_harness::uuid;
using quro_core::realtime::document::Document;
namespace realtime = quro_core::realtime;
using namespace std::chrono_literals;


std::uint64_t seq(const Room::Client& client) { return Document::seq(client.core->document()); }

std::vector<std::string> types(const std::vector<ordered_json>& messages) {
  std::vector<std::string> result;
  for (const ordered_json& message : messages) result.push_back(message["type"].get<std::string>());
  return result;
}

// The sequences of the commits among `messages`, in order.
std::vector<std::uint64_t> commits(const std::vector<ordered_json>& messages) {
  std::vector<std::uint64_t> result;
  for (const ordered_json& message : messages) {
    if (message["type"] == "commit") result.push_back(message["sequence"].get<std::uint64_t>());
  }
  return result;
}

std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> result;
  for (std::uint64_t at = first; at <= last; ++at) result.push_back(at);
  return result;
}

// A teacher and students that greeted each other and are in step.
struct Class {
  explicit Class(std::vector<Member> students = {kStudent}) {
    std::vector<Member> everyone{kTeacher};
    everyone.insert(everyone.end(), students.begin(), students.end());
    const ordered_json snapshot = realtime_harness::snapshot_of(everyone);
    for (const Member& member : everyone) room.join(member, snapshot);
    room.run(4s);
  }
  Room::Client& lead() { return room[0]; }
  Room room;
};

TEST(RealtimeRecovery, AGapAsksForAReplayWithinThreeTenthsOfASecond) {
  Class lesson;
  Room& room = lesson.room;
  ASSERT_TRUE(room[1].core->following().synced());
  room.partition({1});
  for (int number = 1; number <= 2; ++number) {
    lesson.lead().core->submit("control/chat.send", chat(number), std::nullopt);
  }
  room.settle();
  room.heal();
  lesson.lead().core->submit("control/chat.send", chat(3), std::nullopt);
  room.settle();
  EXPECT_FALSE(room[1].core->following().synced());
  EXPECT_EQ(room[1].core->held().size(), 1u);
  EXPECT_EQ(room.names("s-1").back(), "event-gap");

  room.run(300ms);
  EXPECT_TRUE(room[1].core->following().synced());
  EXPECT_EQ(seq(room[1]), 3u);
  EXPECT_TRUE(room[1].core->held().empty());
  EXPECT_EQ(room[1].core->document().dump(), lesson.lead().core->document().dump());
}

// The teacher's hello leaves after the commits it counts: a hello in step
// that is behind only by commits on their way is not answered with them
// again, and a copy in step that lost the last of them learns it from the
// teacher's next hello and asks.
TEST(RealtimeRecovery, ALostLastCommitShowsOnTheTeachersHelloAndIsReplayedOnce) {
  Class lesson;
  Room& room = lesson.room;
  auto& lead = lesson.lead();
  ASSERT_TRUE(room[1].core->following().synced());
  const std::uint64_t before = seq(room[1]);
  lead.core->submit("control/chat.send", chat(1), std::nullopt);
  lead.core->submit("control/chat.send", chat(2), std::nullopt);
  ASSERT_EQ(commits(room.sent(lead)), range(before + 1, before + 2));  // lost on the way

  lead.core->receive("s-1", room.hello_from(kStudent, before, true));
  EXPECT_TRUE(room.sent(lead).empty());
  EXPECT_TRUE(room[1].core->following().synced());

  room.run(3500ms);
  const std::vector<std::string> names = room.names("s-1");
  EXPECT_EQ(std::count(names.begin(), names.end(), "event-behind-hello"), 1);
  EXPECT_TRUE(room[1].core->following().synced());
  EXPECT_EQ(seq(room[1]), before + 2);
  EXPECT_EQ(room[1].core->document().dump(), lead.core->document().dump());
}

// The same request again: the replay most likely lost its first commit,
// and is sent again, up to three times in a row before the document. A
// repeat the peer sent before the answer could have reached it (by its own
// clock, under 1.5 s after the request) is neither answered nor counted.
// A student's hello that left before one the teacher heard already (the
// call's path brought it minutes late, after a cut) asks for nothing: the
// student holds what it would replay, and a replay would hold the class's
// own commits to it back. A later hello that asks is answered; so is one
// whose stamp lies so far back that the student's clock was set back.
TEST(RealtimeRecovery, AHelloThatLeftBeforeOneHeardAlreadyAsksForNothing) {
  Class lesson;
  Room& room = lesson.room;
  auto& lead = lesson.lead();
  for (int number = 1; number <= 6; ++number) lead.core->submit("control/chat.send", chat(number), std::nullopt);
  room.settle();
  ASSERT_EQ(seq(room[1]), 6u);
  // A second past the student's own last hello.
  const std::int64_t now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(room.clock.wall().time_since_epoch()).count() + 1000;
  const struct {
    const char* name;
    std::uint64_t sequence;
    std::int64_t clock_ms;
    std::vector<std::uint64_t> replay;
  } rows[] = {
      {"the newest, level", 6, now_ms, {}},
      {"sent 100 s before it, out of step at 1", 1, now_ms - 100'000, {}},
      {"sent 3 s after it, out of step at 3", 3, now_ms + 3'000, range(4, 6)},
      {"sent 11 minutes before the newest: a clock set back", 2, now_ms + 3'000 - 660'000, range(3, 6)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    room.clock.advance(3s);
    lead.core->receive(kStudent.sender, room.hello_from(kStudent, row.sequence, false, row.clock_ms));
    EXPECT_EQ(commits(room.sent(lead)), row.replay);
  }
  const auto late = std::ranges::count_if(room.events, [](const auto& event) {
    return event.client == kTeacher.sender && event.name == "event-late-hello";
  });
  EXPECT_EQ(late, 1);
}

TEST(RealtimeRecovery, ReplayUntilTheSameRequestComesAgainThenSnapshotAfterAShortOneFailedThrice) {
  // A teacher that started at sequence 39 and committed up to 100 keeps the
  // commits 40 to 100.
  Room room;
  const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent});
  ordered_json start = Document::create(snapshot);
  start["sequence"] = "39";
  auto& lead = room.join(kTeacher, snapshot, start);
  for (int number = 40; number <= 100; ++number) {
    lead.core->submit("control/chat.send", chat(number), std::nullopt);
  }
  room.sent(lead);
  ASSERT_EQ(lead.core->history().entry(0)["sequence"], 40);

  // Each row's hello is sent 3 s after the one before unless it says how
  // long after.
  const struct {
    std::uint64_t since;
    std::vector<std::uint64_t> replay;  // empty: a snapshot, or nothing when level or early
    bool level = false;
    std::int64_t after_ms = 3000;
    bool early = false;
    bool late = false;  // left before a hello heard already
  } rows[] = {
      {60, range(61, 100)}, {60, range(61, 100)}, {70, range(71, 100)}, {20, {}}, {39, range(40, 100)},
      // Level but out of step: our next hello shows it so; asked again, the
      // whole document.
      {100, {}, true}, {100, {}},
      // Ten commits behind: sent three times, then the document; afterwards
      // a first request again, and one from a new position restarts the count.
      {90, range(91, 100)}, {90, range(91, 100)}, {90, range(91, 100)}, {90, {}},
      {90, range(91, 100)}, {95, range(96, 100)}, {95, range(96, 100)}, {90, range(91, 100)},
      {90, range(91, 100)}, {90, range(91, 100)}, {90, {}},
      // Seventeen behind is a long replay, in the other lane; it is sent
      // again the same, as a student holds up to 64 commits ahead of its
      // document while it waits for the first.
      {83, range(84, 100)}, {83, range(84, 100)}, {83, range(84, 100)}, {83, {}},
      // A repeat 0.35 s and 1.4 s after the request: the replay is on its
      // way, and the next hello 3 s on is the first that tells it failed.
      {83, range(84, 100)}, {83, {}, false, 350, true}, {83, {}, false, 1050, true}, {83, range(84, 100)},
      {90, range(91, 100)}, {90, {}, false, 200, true}, {90, range(91, 100)},
      // A clock set back proves nothing early: a hello stamped behind the
      // newest left before it, and asks for nothing while newer hellos might
      // still come; once only such hellos came for 10 s, the clock was set
      // back, and a request from another position is a new one.
      {95, range(96, 100)}, {95, {}, false, -60'000, false, true}, {90, {}, false, 3000, false, true},
      {90, {}, false, 3000, false, true}, {90, {}, false, 3000, false, true}, {90, range(91, 100), false, 3000},
      {95, range(96, 100), false, 100},
  };
  std::int64_t clock_ms = 1'700'000'000'000;
  for (const auto& row : rows) {
    clock_ms += row.after_ms;
    room.clock.advance(std::chrono::milliseconds(std::max<std::int64_t>(row.after_ms, 0)));
    SCOPED_TRACE(testing::Message() << row.since << " at " << clock_ms);
    lead.core->receive("s-1", room.hello_from(kStudent, row.since, false, clock_ms));
    const std::vector<ordered_json> sent = room.sent(lead);
    if (row.late) {
      EXPECT_TRUE(sent.empty());
    } else if (row.early) {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(lead.core->history().replayed_from("s-1"), row.since);
    } else if (row.level) {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(lead.core->history().replayed_from("s-1"), row.since);
    } else if (row.replay.empty()) {
      EXPECT_EQ(types(sent), std::vector<std::string>{"snapshot"});
      EXPECT_FALSE(lead.core->history().replayed_from("s-1").has_value());
    } else {
      EXPECT_EQ(commits(sent), row.replay);
      EXPECT_EQ(sent.size(), row.replay.size());
      EXPECT_EQ(lead.core->history().replayed_from("s-1"), row.since);
    }
  }
}

// A replay of more commits than a student holds ahead of its document
// (64) is not sent again: a student that lost its first commit kept only
// part of the rest, and the document is sent instead.
TEST(RealtimeRecovery, AReplayLongerThanAStudentHoldsAheadAskedAgainGetsTheDocument) {
  const struct {
    std::uint64_t since;
    bool again_replayed;
  } rows[] = {{6, true}, {5, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.since);
    Room room;
    const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent});
    auto& lead = room.join(kTeacher, snapshot);
    for (int number = 1; number <= 70; ++number) lead.core->submit("control/chat.send", chat(number), std::nullopt);
    room.sent(lead);
    std::int64_t clock_ms = 1'700'000'000'000;
    lead.core->receive("s-1", room.hello_from(kStudent, row.since, false, clock_ms));
    EXPECT_EQ(commits(room.sent(lead)), range(row.since + 1, 70));
    lead.core->receive("s-1", room.hello_from(kStudent, row.since, false, clock_ms + 3000));
    const std::vector<ordered_json> again = room.sent(lead);
    if (row.again_replayed) {
      EXPECT_EQ(commits(again), range(row.since + 1, 70));
    } else {
      EXPECT_EQ(types(again), std::vector<std::string>{"snapshot"});
    }
  }
}

TEST(RealtimeRecovery, ASnapshotBehindTheLocalCopyIsRefusedWithANotice) {
  // A student at sequence 7 of the teacher's own term, and the teacher's
  // document at 0.
  Room room;
  const ordered_json snapshot_record = realtime_harness::snapshot_of({kTeacher, kStudent});
  auto& lead = room.join(kTeacher, snapshot_record);
  ordered_json ahead = Document::create(snapshot_record);
  ahead["sequence"] = "7";
  auto& pupil = room.join(kStudent, snapshot_record, ahead, 4);
  pupil.core->receive("t-1", room.hello_from(kTeacher, 0, true));
  const std::string before = pupil.core->document().dump();
  const ordered_json snapshot =
      realtime::messages::snapshot("s-1", lead.core->document(), lead.core->connections());
  pupil.core->receive("t-1", Room::enveloped(snapshot, 4));
  EXPECT_EQ(pupil.core->document().dump(), before);
  EXPECT_EQ(pupil.published->state.error, realtime::messages::kSnapshotBehind);

  // Overtaken on the way: once the teacher's hello shows it holds the
  // student's sequence, an older snapshot is dropped without a notice.
  pupil.published->state.error.clear();
  pupil.core->receive("t-1", room.hello_from(kTeacher, 7, true));
  pupil.core->receive("t-1", Room::enveloped(snapshot, 4));
  EXPECT_EQ(pupil.core->document().dump(), before);
  EXPECT_EQ(pupil.published->state.error, "");

  // Addressed to another client: ignored without a notice.
  pupil.published->state.error.clear();
  const ordered_json elsewhere =
      realtime::messages::snapshot("s-9", lead.core->document(), lead.core->connections());
  pupil.core->receive("t-1", Room::enveloped(elsewhere, 4));
  EXPECT_EQ(pupil.published->state.error, "");
}

// A snapshot the teacher sent at sequence 2 comes only after its commits 3
// to 5 (snapshots and commits travel apart): the student keeps its copy and
// shows no notice, since the teacher is not behind.
TEST(RealtimeRecovery, ASnapshotOvertakenByTheTeachersCommitsIsDroppedQuietly) {
  Class lesson;
  Room& room = lesson.room;
  auto& pupil = room[1];
  for (int number = 1; number <= 2; ++number) lesson.lead().core->submit("control/chat.send", chat(number), std::nullopt);
  room.settle();
  ASSERT_EQ(seq(pupil), 2u);
  const ordered_json early = realtime::messages::snapshot("s-1", lesson.lead().core->document(),
                                                          lesson.lead().core->connections());
  for (int number = 3; number <= 5; ++number) lesson.lead().core->submit("control/chat.send", chat(number), std::nullopt);
  room.settle();
  ASSERT_EQ(seq(pupil), 5u);
  const std::string before = pupil.core->document().dump();
  pupil.core->receive("t-1", Room::enveloped(early, 4));
  EXPECT_EQ(pupil.core->document().dump(), before);
  EXPECT_EQ(pupil.published->state.error, "");
}

TEST(RealtimeRecovery, ASnapshotAnswersTheWritesItsReceiptsName) {
  Class lesson;
  Room& room = lesson.room;
  auto& pupil = room[1];
  Answers answers;
  // The proposal reaches the teacher; the commit back is lost.
  pupil.core->submit("control/chat.send", chat(1), answers.reply());
  room.settle();
  ASSERT_EQ(answers.texts, std::vector<std::string>{"ok"});
  answers.texts.clear();
  room.partition({1});
  pupil.core->submit("control/chat.send", chat(2), answers.reply());
  room.settle();
  room.heal();
  ordered_json document = lesson.lead().core->document();
  document["receipts"][pupil.core->open_writes().ids().at(0)] = {{"status", "stored"}};
  const ordered_json snapshot =
      realtime::messages::snapshot("s-1", document, lesson.lead().core->connections());
  pupil.core->receive("t-1", Room::enveloped(snapshot, 4));
  EXPECT_EQ(answers.texts, std::vector<std::string>{"ok"});
  EXPECT_TRUE(pupil.core->open_writes().empty());
  EXPECT_EQ(pupil.saved.back(), seq(pupil));
  EXPECT_EQ(room.names("s-1").back(), "event-snapshot-applied");
}

TEST(RealtimeRecovery, ANewTeacherClientTakesOverAndStudentsFollowItsLine) {
  Class lesson({kStudent, kOtherStudent});
  Room& room = lesson.room;
  for (int number = 1; number <= 5; ++number) {
    lesson.lead().core->submit("control/chat.send", chat(number), std::nullopt);
  }
  room.run(1s);
  ASSERT_EQ(seq(room[1]), 5u);

  // The teacher comes back on another device from an older checkpoint and
  // writes three other operations: its sequence 5 is not the students' 5.
  ordered_json older = room[0].core->document();
  older["sequence"] = "2";
  const Member replacement{"t-2", "p-teacher", "teacher", "5"};
  auto& newer = room.join(replacement, realtime_harness::snapshot_of({kTeacher}), older, 4);
  for (int number = 10; number <= 12; ++number) {
    newer.core->submit("control/chat.send", chat(number), std::nullopt);
  }
  room.sent(newer);
  room.run(8s, 100ms);


  EXPECT_TRUE(room[0].core->following().replaced());
  for (std::size_t index : {1, 2}) {
    EXPECT_EQ(room[index].core->following().term(), 5u);
    EXPECT_EQ(room[index].core->following().document_term(), 5u);
    EXPECT_EQ(room[index].core->document().dump(), newer.core->document().dump());
  }
  EXPECT_NE(std::find(room.names("s-1").begin(), room.names("s-1").end(), "event-snapshot-applied"),
            room.names("s-1").end());
}

// Where the students stand against a new teacher client that takes the
// class over from a checkpoint of the old line: the students hold commit 5
// of lease term 4.
struct SwitchCase {
  const char* name;
  std::uint64_t checkpoint;  // the old line's sequence the new teacher client starts from
  int unheard;               // its own commits before the students hear it
  bool writes_after;         // whether anyone writes after the switch
};

TEST(RealtimeRecovery, AfterATeacherSwitchEveryStudentEndsOnTheNewLine) {
  const SwitchCase cases[] = {
      {"students ahead", 2, 0, true},
      {"students ahead, the new teacher never passes them", 2, 0, false},
      {"level, on another line", 2, 3, true},
      {"level, on the same line", 5, 0, true},
      {"students behind", 8, 0, true},
  };
  const Faults faults{.reorder = 40, .duplicate = 20, .drop = 15, .delay_ms = 30};
  for (const SwitchCase& row : cases) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(row.name) + ", seed " + std::to_string(seed));
      Room room(seed, faults);
      const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent, kOtherStudent});
      for (const Member& member : {kTeacher, kStudent, kOtherStudent}) room.join(member, snapshot);
      int number = 0;
      // The old teacher's line: its document after each commit.
      std::vector<ordered_json> line{room[0].core->document()};
      const auto old_commit = [&] {
        room[0].core->submit("control/chat.send", chat(++number), std::nullopt);
        line.push_back(room[0].core->document());
      };
      for (int count = 0; count < 5; ++count) old_commit();
      ASSERT_TRUE(room.converge());
      // Commits 6 to 8 reach only the old teacher's checkpoint.
      room.partition({0});
      for (int count = 0; count < 3; ++count) old_commit();
      room.settle();
      room.heal();
      room.leave(0);
      ASSERT_EQ(seq(room[1]), 5u);
      ASSERT_EQ(seq(room[2]), 5u);

      const Member replacement{"t-2", "p-teacher", "teacher", "5"};
      room.partition({3});
      auto& newer = room.join(replacement, snapshot, line.at(row.checkpoint), 4);
      for (int count = 0; count < row.unheard; ++count) {
        newer.core->submit("control/chat.send", chat(100 + ++number), std::nullopt);
      }
      room.settle();
      room.heal();
      // The students hear the new teacher client and follow its term.
      newer.core->send_hello();
      room.settle();

      if (row.writes_after) {
        // The new teacher client writes on at once, past where the students
        // stand, before any hello of theirs asked it for recovery.
        for (int count = 0; count < 4; ++count) {
          newer.core->submit("control/chat.send", chat(200 + ++number), std::nullopt);
        }
        room.settle();
        for (int round = 0; round < 3; ++round) {
          for (std::size_t index : {3, 1, 2}) {
            room[index].core->submit("control/chat.send", chat(200 + ++number), std::nullopt);
          }
          room.run(500ms, 100ms);
        }
      }
      ASSERT_TRUE(room.converge());
      for (std::size_t index : {1, 2}) {
        EXPECT_TRUE(room[index].core->following().synced()) << index;
        EXPECT_EQ(room[index].core->following().document_term(), 5u) << index;
        EXPECT_EQ(room[index].core->document().dump(), newer.core->document().dump()) << index;
      }
    }
  }
}

TEST(RealtimeRecovery, PartitionsHealAndEveryCopyEndsEqual) {
  Class lesson({kStudent, kOtherStudent});
  Room& room = lesson.room;
  int number = 0;
  Answers answers;
  for (const std::vector<std::size_t>& cut : std::vector<std::vector<std::size_t>>{{1}, {2}, {0}, {1, 2}}) {
    room.partition(cut);
    for (std::size_t index = 0; index < 3; ++index) {
      room[index].core->submit("control/chat.send", chat(++number), answers.reply());
    }
    room.run(2s, 100ms);
    room.heal();
    ASSERT_TRUE(room.converge());
  }
  ASSERT_EQ(answers.texts.size(), 12u);
  for (const std::string& answer : answers.texts) {
    EXPECT_TRUE(answer == "ok" || answer == realtime::kWaitingForTeacherRetry) << answer;
  }
}

TEST(RealtimeTimers, HellosLeaveEveryThreeSecondsOnlyWhenTheWireIsEmpty) {
  Class lesson;
  Room& room = lesson.room;
  auto& pupil = room[1];
  room.sent(pupil);
  const auto hellos_in = [&](std::chrono::milliseconds span) {
    std::size_t count = 0;
    for (auto passed = 0ms; passed < span; passed += 10ms) {
      room.clock.advance(10ms);
      pupil.core->tick();
      for (const ordered_json& message : room.sent(pupil)) count += message["type"] == "hello";
    }
    return count;
  };
  pupil.core->send_hello();
  room.sent(pupil);
  EXPECT_EQ(hellos_in(3000ms), 0u);
  EXPECT_EQ(hellos_in(10ms), 1u);

  // Frames still waiting hold the beat back.
  (void)pupil.core->queue({{"type", "chat-like"}});
  for (auto passed = 0ms; passed < 6000ms; passed += 10ms) {
    room.clock.advance(10ms);
    pupil.core->tick();
  }
  EXPECT_EQ(types(room.sent(pupil)), std::vector<std::string>{"chat-like"});

  pupil.core->set_ready(false);
  EXPECT_EQ(hellos_in(4000ms), 0u);
  pupil.core->set_ready(true);
  EXPECT_EQ(hellos_in(10ms), 1u);
}

TEST(RealtimeTimers, AnUnansweredProposalGoesAgainAfterWaitsThatDoubleToEightSeconds) {
  Class lesson;
  Room& room = lesson.room;
  auto& pupil = room[1];
  room.partition({1});
  pupil.core->submit("control/chat.send", chat(1), std::nullopt);
  const ordered_json first = room.sent(pupil).at(0);
  std::vector<std::chrono::milliseconds> resent;
  const auto start = room.clock.now();
  // A hello sent (and taken off the wire) just before each tick keeps the
  // beat out of the way.
  const auto quiet_tick = [&] {
    pupil.core->send_hello();
    room.sent(pupil);
    pupil.core->tick();
  };
  for (auto passed = 0ms; passed < 32s; passed += 10ms) {
    room.clock.advance(10ms);
    quiet_tick();
    for (const ordered_json& message : room.sent(pupil)) {
      if (message["type"] != "proposal") continue;
      EXPECT_EQ(message["id"], first["id"]);
      EXPECT_EQ(message["base"], first["base"]);
      resent.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(room.clock.now() - start));
    }
  }
  EXPECT_EQ(resent, (std::vector<std::chrono::milliseconds>{1010ms, 3020ms, 7030ms, 15040ms, 23050ms, 31060ms}));

  // Out of step (a receipt ahead of its document): no resends until in step
  // again, which the recovery after the partition brings.
  pupil.core->receive("t-1", Room::enveloped(realtime::messages::receipt(uuid(99), "p-student", "r", 9), 4));
  ASSERT_FALSE(pupil.core->following().synced());
  room.clock.advance(9s);
  quiet_tick();
  EXPECT_TRUE(room.sent(pupil).empty());

  room.heal();
  room.clock.advance(9s);
  room.run(100ms);
  EXPECT_TRUE(pupil.core->following().synced());
  EXPECT_TRUE(pupil.core->open_writes().empty());
  EXPECT_EQ(seq(pupil), 1u);
}

// A write whose proposal went out while the link carried nothing is
// proposed again as soon as the student may (here once in step, 3 s after
// the link came back), and its copies follow as after a fresh proposal:
// right after a cut only one path carries the class. A proposal that the
// teacher's word shows lost goes again at once and starts its waits again;
// one that left after that word is not touched.
TEST(RealtimeTimers, AProposalAfterALinkBackOrShownLostStartsItsWaitsAgain) {
  const struct {
    const char* name;
    bool link_back;  // marked unsent at the start; it may write from 3 s
    // When the teacher's word comes, and the instant before which a
    // proposal must have left to count as lost by it.
    std::optional<std::chrono::milliseconds> word_at;
    std::chrono::milliseconds lost_if_sent_before;
    std::vector<std::chrono::milliseconds> sent;  // after the start
  } rows[] = {
      {"no answer", false, std::nullopt, 0ms, {1010ms, 3020ms, 7030ms, 15040ms}},
      {"a link back", true, std::nullopt, 0ms, {3000ms, 4010ms, 6020ms, 10030ms, 18040ms}},
      {"a proposal shown lost", false, 5000ms, 4000ms, {1010ms, 3020ms, 5000ms, 6010ms, 8020ms, 12030ms}},
      {"a proposal that left after the word", false, 5000ms, 3000ms, {1010ms, 3020ms, 7030ms, 15040ms}},
      {"shown lost after a link back", true, 3500ms, 3400ms, {3000ms, 3500ms, 4510ms, 6520ms, 10530ms, 18540ms}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const quro_core::kit::MonotonicTime start{};
    realtime::OpenWrites writes;
    writes.open("a", realtime::Pending{std::nullopt, "control/chat.send", chat(1), start, 0, false});
    if (row.link_back) writes.mark_unsent();
    std::vector<std::chrono::milliseconds> sent;
    for (auto passed = row.link_back ? 3000ms : 10ms; passed <= 20s; passed += 10ms) {
      if (row.word_at == passed) writes.mark_lost(start + row.lost_if_sent_before);
      writes.resend_due(start + passed, realtime::kProposalRetry, [&](std::string_view id, const realtime::Pending&) {
        EXPECT_EQ(id, "a");
        sent.push_back(passed);
      });
    }
    EXPECT_EQ(sent, row.sent);
  }
}

// Copies due together go in the order their writes were made, whatever
// order the table keeps them in: the teacher commits them as they come.
TEST(RealtimeTimers, CopiesDueTogetherGoInTheOrderTheWritesWereMade) {
  const quro_core::kit::MonotonicTime start{};
  realtime::OpenWrites writes;
  std::vector<std::string> made;
  for (int number = 0; number < 40; ++number) {
    made.push_back(uuid(1000 - number * 7));
    // Later writes left earlier: the due ones still go oldest write first.
    writes.open(made.back(), realtime::Pending{std::nullopt, "control/chat.send", chat(number),
                                               start + std::chrono::milliseconds(400 - number * 10), 0, false});
  }
  const auto copies_at = [&](std::chrono::milliseconds passed) {
    std::vector<std::string> sent;
    writes.resend_due(start + passed, realtime::kProposalRetry,
                      [&](std::string_view id, const realtime::Pending&) { sent.emplace_back(id); });
    return sent;
  };
  EXPECT_TRUE(copies_at(990ms).empty());
  // Sent at 400 ms down to 10 ms: due after 1 s are the ones sent before
  // 200 ms, the writes from number 21 on.
  EXPECT_EQ(copies_at(1200ms), std::vector<std::string>(made.begin() + 21, made.end()));
  writes.mark_unsent();
  EXPECT_EQ(copies_at(1210ms), made);
}

// A student's write whose proposal is lost on the way (both paths at once,
// on a lossy home link), or whose commit is lost on the way back, is in the
// class within a second or so without waiting for the teacher's next hello;
// the chat line its author sends next (the chat is busy while any write of
// theirs is open) is in the class well within 5 s, after it.
TEST(RealtimeTimers, ALineSentAfterALostProposalIsInTheClassWithinFiveSeconds) {
  enum class Lost { Proposal, ProposalAndItsFirstCopy, Commit };
  const struct {
    const char* name;
    Lost lost;
    std::chrono::milliseconds answered_within;
  } rows[] = {
      {"the proposal", Lost::Proposal, 1500ms},
      {"the proposal and its first copy", Lost::ProposalAndItsFirstCopy, 3500ms},
      {"the commit back", Lost::Commit, 1500ms},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Class lesson;
    Room& room = lesson.room;
    auto& lead = lesson.lead();
    auto& pupil = room[1];
    // The teacher's next hello is 3 s away: what repairs the loss sooner is
    // the student's own.
    lead.core->send_hello();
    room.settle();
    ASSERT_TRUE(pupil.core->following().synced());
    const auto start = room.clock.now();
    pupil.core->submit("control/chat.send", chat(1), std::nullopt);
    const ordered_json proposal = room.sent(pupil).at(0);
    ASSERT_EQ(proposal["type"], "proposal");
    if (row.lost == Lost::Commit) {
      lead.core->receive(kStudent.sender, proposal);
      ASSERT_EQ(seq(lead), 1u);
      room.sent(lead);
    } else if (row.lost == Lost::ProposalAndItsFirstCopy) {
      room.partition({1});
      room.run(1100ms);
      room.heal();
    }
    std::optional<std::chrono::milliseconds> answered;
    for (auto passed = 0ms; passed < 5s && seq(lead) < 2; passed += 10ms) {
      room.run(10ms);
      if (!answered && pupil.core->open_writes().empty()) {
        answered = std::chrono::duration_cast<std::chrono::milliseconds>(room.clock.now() - start);
        pupil.core->submit("control/chat.send", chat(2), std::nullopt);
      }
    }
    ASSERT_TRUE(answered);
    EXPECT_LE(*answered, row.answered_within);
    ASSERT_EQ(seq(lead), 2u) << "the next line is not in the class 5 s after the first write";
    const ordered_json& messages = lead.core->document()["messages"];
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["text"], chat(1)["text"]);
    EXPECT_EQ(messages[1]["text"], chat(2)["text"]);
    EXPECT_TRUE(room.converge());
  }
}

TEST(RealtimeTimers, AnExpiredIdentityIsNoLongerHeard) {
  Room room;
  const Member brief{"s-1", "p-student", "student", "1", 1'800'000'060};
  const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, brief});
  room.join(kTeacher, snapshot);
  room.join(brief, snapshot);
  room.run(4s);
  ASSERT_TRUE(room[1].core->following().synced());
  room.clock.advance(60s);
  room[1].core->submit("control/chat.send", chat(1), std::nullopt);
  room.settle();
  EXPECT_EQ(seq(room[0]), 0u);
  const auto& events = room.events;
  const auto dropped = std::find_if(events.rbegin(), events.rend(), [](const auto& event) {
    return event.client == "t-1" && event.name == "event-dropped";
  });
  ASSERT_NE(dropped, events.rend());
  EXPECT_EQ(dropped->data["reason"], "identity-expired");
}

// The checkpoint's text comes from the snapshot segments, which only the
// changes since the last check rewrite: after commits that add, drop the
// oldest chat line and draw on a crowded board, and after a greeting that
// adds a participant outside any commit, it is the document's own text.
TEST(RealtimeTimers, ACheckpointsTextIsTheDocumentAsItStands) {
  ordered_json start = realtime_harness::ink_board({kTeacher, kStudent}, 300, 8);
  for (int index = 0; index < 499; ++index) {
    start["messages"].push_back({{"id", uuid(10'000 + index)}, {"senderParticipantId", kStudent.participant},
                                 {"text", "第" + std::to_string(index) + "句"}, {"createdAt", "2027-01-02T10:00:00.000Z"},
                                 {"status", "visible"}, {"version", "1"}});
  }
  Room room;
  auto& lead = room.join(kTeacher, realtime_harness::snapshot_of({kTeacher, kStudent}), start, 0,
                         Room::Start::NewerThanCheckpoint);
  room.join(kStudent, realtime_harness::snapshot_of({kTeacher, kStudent}));
  room.run(4s);
  const auto handed_is_document = [&](const char* after) {
    SCOPED_TRACE(after);
    lead.core->tick();
    ASSERT_FALSE(lead.checkpoint_texts.empty());
    std::string expected;
    ASSERT_TRUE(quro_core::realtime::wire::append_json(expected, lead.core->document()));
    const std::string& handed = lead.checkpoint_texts.back();
    // A megabyte of text is not printed: where the two part is enough.
    const auto apart = std::mismatch(handed.begin(), handed.end(), expected.begin(), expected.end());
    EXPECT_TRUE(handed == expected) << handed.size() << " bytes handed, " << expected.size()
                                    << " expected, apart from byte " << (apart.first - handed.begin());
    const ordered_json parsed = ordered_json::parse(handed, nullptr, false);
    EXPECT_TRUE(parsed == lead.core->document());
  };
  handed_is_document("the start");
  for (int number = 1; number <= 3; ++number) lead.core->submit("control/chat.send", chat(number), std::nullopt);
  room.settle();
  ASSERT_EQ(lead.core->document()["messages"].size(), 500u);
  handed_is_document("chat lines past the last one kept");
  const ordered_json stroke = {{"id", uuid(90'000)},
                               {"placement", {{"x", 5}, {"y", 5}, {"width", 40}, {"height", 20}, {"zIndex", 1}}},
                               {"points", ordered_json::array({{{"x", 0}, {"y", 0}}, {{"x", 40}, {"y", 20}}})},
                               {"color", 255},
                               {"width", 2},
                               {"size", {{"x", 40}, {"y", 20}}}};
  lead.core->submit("ink", stroke, std::nullopt);
  room.settle();
  ASSERT_EQ(lead.core->document()["scene"]["ink"].size(), 301u);
  handed_is_document("a stroke");
  // The greeting comes after the commit's check, while a checkpoint is
  // owed and the channel is busy: the text handed next must hold both.
  lead.checkpoint_free = false;
  lead.core->submit("control/chat.send", chat(4), std::nullopt);
  room.settle();
  room.join(kOtherStudent, realtime_harness::snapshot_of({kTeacher, kStudent, kOtherStudent}));
  room.run(4s);
  ASSERT_NE(Document::person(lead.core->document(), kOtherStudent.participant), nullptr);
  ASSERT_TRUE(lead.core->dirty());
  lead.checkpoint_free = true;
  handed_is_document("a greeting that added a participant");
}

TEST(RealtimeTimers, CheckpointsAreHandedOverOnlyWhenTheChannelTakesThem) {
  Class lesson;
  auto& lead = lesson.lead();
  lead.core->submit("control/chat.send", chat(1), std::nullopt);
  lead.checkpoint_free = false;
  lead.core->tick();
  EXPECT_TRUE(lead.core->dirty());
  lead.core->submit("control/chat.send", chat(2), std::nullopt);
  lead.checkpoint_free = true;
  lead.core->tick();
  EXPECT_FALSE(lead.core->dirty());
  EXPECT_EQ(lead.checkpoints, std::vector<std::uint64_t>{2});
  lead.core->tick();
  EXPECT_EQ(lead.checkpoints.size(), 1u);

  // Students never hand anything over, not even one whose start document
  // is newer than the checkpoint.
  lesson.room[1].core->tick();
  EXPECT_TRUE(lesson.room[1].checkpoints.empty());
  Room other;
  auto& student = other.join(kStudent, realtime_harness::snapshot_of({kTeacher, kStudent}), std::nullopt, 0,
                             Room::Start::NewerThanCheckpoint);
  EXPECT_FALSE(student.core->dirty());
  EXPECT_FALSE(student.core->owes_checkpoint());
  student.core->tick();
  EXPECT_TRUE(student.checkpoints.empty());
}

TEST(RealtimeTimers, OnlyTheNewestViewportIsWrittenAtMostEveryQuarterSecond) {
  Class lesson;
  Room& room = lesson.room;
  auto& lead = lesson.lead();
  const auto offer = [&](float x) {
    const std::lock_guard lock(lead.published->viewport_mutex);
    lead.published->viewport_slot = realtime::viewport::Viewport{x, 0, 1600, 900};
  };
  const auto idle = [&] {
    room.sent(lead);
    lead.core->idle();
  };
  offer(1);
  idle();
  const std::uint64_t after_first = seq(lead);
  EXPECT_EQ(lead.core->document()["scene"]["viewport"]["view"]["x"], 1.0);
  offer(2);
  room.clock.advance(100ms);
  idle();
  offer(3);
  room.clock.advance(100ms);
  idle();
  EXPECT_EQ(seq(lead), after_first);
  room.clock.advance(50ms);
  idle();
  EXPECT_EQ(seq(lead), after_first + 1);
  EXPECT_EQ(lead.core->document()["scene"]["viewport"]["view"]["x"], 3.0);
  const std::lock_guard lock(lead.published->viewport_mutex);
  EXPECT_FALSE(lead.published->viewport_slot.has_value());
}

TEST(RealtimeEnd, StudentsAtTheFinalSequenceConfirmAndEveryoneFinishes) {
  Class lesson({kStudent, kOtherStudent});
  Room& room = lesson.room;
  auto& lead = lesson.lead();
  lead.core->submit("control/session.end", ordered_json::object(), std::nullopt);
  EXPECT_EQ(lead.core->end().stage(), realtime::EndStage::Ending);
  room.settle();
  EXPECT_TRUE(room[1].published->state.ending);

  // The students' next hellos carry the final sequence: the teacher
  // confirms, and each student that hears it while ended finishes.
  room.run(3100ms, 100ms);
  for (std::size_t index : {1, 2}) {
    EXPECT_EQ(room[index].core->end().stage(), realtime::EndStage::Finished);
    EXPECT_FALSE(room[index].published->state.ending);
  }
  EXPECT_EQ(lead.core->end().stage(), realtime::EndStage::Confirming);
  lead.core->idle();
  EXPECT_EQ(lead.core->end().stage(), realtime::EndStage::Confirming);
  room.clock.advance(2001ms);
  room.sent(lead);
  lead.core->idle();
  EXPECT_EQ(lead.core->end().stage(), realtime::EndStage::Finished);
}

TEST(RealtimeEnd, TheTeacherStopsWaitingWithoutPeersOrConfirmations) {
  {
    Room room;
    auto& lead = room.join(kTeacher, realtime_harness::snapshot_of({kTeacher}));
    lead.core->submit("control/session.end", ordered_json::object(), std::nullopt);
    room.sent(lead);
    room.clock.advance(2s);
    lead.core->idle();
    EXPECT_EQ(lead.core->end().stage(), realtime::EndStage::Ending);
    room.clock.advance(1ms);
    lead.core->idle();
    EXPECT_EQ(lead.core->end().stage(), realtime::EndStage::Finished);
  }
  {
    Class lesson;
    auto& lead = lesson.lead();
    lesson.room.partition({1});
    lead.core->submit("control/session.end", ordered_json::object(), std::nullopt);
    lesson.room.run(30s, 100ms);
    EXPECT_EQ(lead.core->end().stage(), realtime::EndStage::Ending);
    lesson.room.run(200ms, 100ms);
    EXPECT_EQ(lead.core->end().stage(), realtime::EndStage::Finished);
  }
}

// A teacher with nobody to tell (no transport, or one that reaches no
// known peer) finishes once the end has settled, whether or not the frames
// of the end could leave; a known peer that stays silent still holds the
// end until the give-up. Each step is one pass of the engine loop: a tick,
// and, only with a ready transport, the bridge taking every frame and then
// offering Idle.
TEST(RealtimeEnd, TheTeacherWithNobodyToTellFinishesOnceTheEndSettles) {
  const struct {
    const char* name;
    bool transport;
    bool peer_known;
    bool started_ended;  // the teacher came back into a class that had ended
    bool settles;        // finished a little over 2 s after the end
  } cases[] = {
      {"no transport, nobody greeted", false, false, false, true},
      {"a transport that reaches nobody", true, false, false, true},
      {"no transport, a student greeted before", false, true, false, false},
      {"a transport, a silent student", true, true, false, false},
      {"back in an ended class without a transport", false, false, true, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Room room;
    const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent});
    ordered_json start = Document::create(snapshot);
    if (row.started_ended) start["session"]["status"] = "ended";
    auto& lead = room.join(kTeacher, snapshot, start);
    lead.core->publish();  // as the engine's start does
    if (row.peer_known) lead.core->receive("s-1", room.hello_from(kStudent, 0, false));
    ASSERT_EQ(lead.core->following().peers().empty(), !row.peer_known);
    lead.core->set_ready(row.transport);
    const auto pass = [&] {
      lead.core->tick();
      if (!row.transport) return;
      room.sent(lead);
      lead.core->idle();
    };
    if (!row.started_ended) {
      lead.core->submit("control/session.end", ordered_json::object(), std::nullopt);
      ASSERT_EQ(lead.core->end().stage(), realtime::EndStage::Ending);
    }
    pass();
    ASSERT_TRUE(lead.published->state.ending);

    room.clock.advance(2s);
    pass();
    EXPECT_NE(lead.core->end().stage(), realtime::EndStage::Finished);
    room.clock.advance(1ms);
    pass();
    EXPECT_EQ(lead.core->end().stage() == realtime::EndStage::Finished, row.settles);
    EXPECT_EQ(lead.published->state.ended(), row.settles);
    const std::uint64_t version = lead.published->state.version;
    pass();
    if (row.settles) {
      EXPECT_EQ(lead.published->state.version, version) << "published again while nothing changed";
    }

    room.clock.advance(28s - 1ms);
    pass();
    EXPECT_EQ(lead.core->end().stage() == realtime::EndStage::Finished, row.settles);
    room.clock.advance(1ms);
    pass();
    EXPECT_EQ(lead.core->end().stage(), realtime::EndStage::Finished);
    EXPECT_TRUE(lead.published->state.ended());

    if (!row.transport && !row.started_ended) {
      // Nothing was dropped: a transport that comes now still carries the end.
      lead.core->set_ready(true);
      std::vector<std::string> paths;
      for (ordered_json& message : room.sent(lead)) {
        if (message["type"] == "commit") paths.push_back(message["path"].get<std::string>());
      }
      EXPECT_EQ(paths, std::vector<std::string>{"control/session.end"});
    }
  }
}

TEST(RealtimeEnd, AnEndConfirmBeforeTheEndIsAppliedIsIgnored) {
  Class lesson;
  auto& pupil = lesson.room[1];
  pupil.core->receive("t-1", Room::enveloped(realtime::messages::end_confirm(), 4));
  EXPECT_EQ(pupil.core->end().stage(), realtime::EndStage::Live);
}

}  // namespace
