// The realtime core: greetings and authority, term switches, publication of
// the room state, and convergence of several clients over a faulty router.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core_harness.h"
#include "realtime/core.h"
#include "realtime/document/document.h"
#include "realtime/publication.h"

namespace {

using namespace std::chrono_literals;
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


std::uint64_t version(Room::Client& client) {
  const std::lock_guard lock(client.published->state_mutex);
  return client.published->state.version;
}

// --- Greetings and authority ---------------------------------------------------

struct FollowCase {
  const char* name;
  Member hello;
  const char* followed;  // teacher_sender afterwards
  std::uint64_t term;
  bool synced;
  bool peer_known;  // the hello's sender is held as a peer
  // The term the hello says its document's sequence was reached under:
  // a teacher client's own, unless it holds exactly the student's document.
  std::uint64_t document_term = 0;
};

TEST(RealtimeCore, StudentFollowsTheTeacherWithTheHighestLeaseTerm) {
  const FollowCase cases[] = {
      {"same teacher again", {"t-1", "p-teacher", "teacher", "4"}, "t-1", 4, true, true},
      {"later teacher client", {"t-2", "p-teacher", "teacher", "5"}, "t-2", 5, false, true},
      {"later teacher client holding our document", {"t-2", "p-teacher", "teacher", "5"}, "t-2", 5, true, true, 4},
      {"equal term switches, stays in step", {"t-2", "p-teacher", "teacher", "4"}, "t-2", 4, true, true},
      {"earlier teacher client", {"t-2", "p-teacher", "teacher", "3"}, "t-1", 4, true, false},
      {"same sender claims a lower term", {"t-1", "p-teacher", "teacher", "3"}, "t-1", 4, true, true},
      {"a student", {"s-2", "p-student-2", "student", "9"}, "t-1", 4, true, true},
  };
  for (const FollowCase& row : cases) {
    SCOPED_TRACE(row.name);
    Room room;
    auto& own = room.join(kStudent, realtime_harness::snapshot_of({kTeacher, kStudent}));
    own.core->receive("t-1", room.hello_from(kTeacher, 0, true));
    ASSERT_EQ(own.core->following().teacher_sender(), "t-1");
    own.core->receive("t-1", Room::snapshot_for(kStudent, own.core->document()));
    ASSERT_TRUE(own.core->following().synced());
    const std::uint64_t document_term =
        row.document_term != 0 ? row.document_term : realtime::messages::lease_term(realtime_harness::identity_of(row.hello));
    own.core->receive(row.hello.sender, room.hello_from(row.hello, 0, true, 0, document_term));
    EXPECT_EQ(own.core->following().teacher_sender(), row.followed);
    EXPECT_EQ(own.core->following().term(), row.term);
    EXPECT_EQ(own.core->following().synced(), row.synced);
    EXPECT_EQ(own.core->following().peers().contains(row.hello.sender), row.peer_known);
  }
}

TEST(RealtimeCore, AfterASwitchTheOldTeacherIsDroppedByTerm) {
  Room room;
  auto& own = room.join(kStudent, realtime_harness::snapshot_of({kTeacher, kStudent}));
  own.core->receive("t-1", room.hello_from(kTeacher, 0, true));
  own.core->receive("t-2", room.hello_from({"t-2", "p-teacher", "teacher", "5"}, 0, true));
  const ordered_json commit = realtime::messages::commit(1, "0f8fad5b-d9cb-469f-a165-70867728950e",
                                                         "p-teacher", "control/chat.send", chat(1), "x",
                                                         ordered_json::object());
  own.core->receive("t-1", Room::enveloped(commit, 4));
  EXPECT_EQ(seq(*own.core), 0u);
  ASSERT_FALSE(room.events.empty());
  EXPECT_EQ(room.events.back().name, "event-dropped");
  EXPECT_EQ(room.events.back().data["reason"], "term");
}

TEST(RealtimeCore, TeacherIgnoresOlderTeacherClientsAndYieldsToNewerOnes) {
  Room room;
  auto& own = room.join(kTeacher, realtime_harness::snapshot_of({kTeacher}));
  // A commit whose checkpoint the checkpoint thread has not taken yet.
  own.checkpoint_free = false;
  own.core->submit("control/chat.send", chat(0), std::nullopt);
  own.core->tick();
  ASSERT_TRUE(own.core->owes_checkpoint());
  room.sent(own);
  const std::string before = own.core->document().dump();
  own.core->receive("t-0", room.hello_from({"t-0", "p-teacher-0", "teacher", "3"}, 0, false));
  EXPECT_TRUE(own.core->following().peers().empty());
  EXPECT_EQ(own.core->document().dump(), before);
  EXPECT_FALSE(own.core->following().replaced());
  EXPECT_TRUE(room.sent(own).empty());

  // A later teacher client took the class over: this one must stop
  // committing instead of reporting success into a history nobody follows,
  // and must not hand out the checkpoint it still owed.
  own.core->receive("t-2", room.hello_from({"t-2", "p-teacher-2", "teacher", "9"}, 0, false));
  EXPECT_TRUE(own.core->following().replaced());
  EXPECT_EQ(own.core->following().term(), 4u);
  EXPECT_EQ(own.published->state.error, realtime::kReplacedElsewhere);
  Answers answers;
  own.core->submit("control/chat.send", chat(1), answers.reply());
  EXPECT_EQ(answers.texts, std::vector<std::string>{std::string(realtime::kReplacedElsewhere)});
  EXPECT_EQ(own.core->document().dump(), before);
  EXPECT_FALSE(own.core->owes_checkpoint());
  own.checkpoint_free = true;
  own.core->tick();
  EXPECT_TRUE(own.checkpoints.empty());
}

TEST(RealtimeCore, AHelloAddsAnUnknownParticipantWithoutASequenceStep) {
  Room room;
  auto& own = room.join(kTeacher, realtime_harness::snapshot_of({kTeacher}));
  const std::uint64_t published = version(own);
  own.core->receive("s-1", room.hello_from(kStudent, 0, true));
  const ordered_json* added = Document::person(own.core->document(), "p-student");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ((*added)["role"], "student");
  EXPECT_EQ(seq(*own.core), 0u);
  EXPECT_EQ(own.core->connections().at("p-student").at("id"), "c-s-1");
  EXPECT_EQ(version(own), published + 1);
}

struct RecoveryCase {
  const char* name;
  std::uint64_t sequence;
  bool synced;
  std::uint64_t document_term;
  bool frames_waiting;
  bool recovers;
};

TEST(RealtimeCore, TeacherStartsRecoveryForPeersOutOfStep) {
  const RecoveryCase cases[] = {
      {"in step", 0, true, 4, false, false},
      // Level on the teacher's line: greeted at once instead (the same request
      // again gets the document, see the recovery tests).
      {"same sequence, not in step", 0, false, 4, false, false},
      {"same sequence under another term", 0, true, 3, false, true},
      {"ahead of the teacher", 3, true, 4, false, true},
      {"frames still waiting", 0, false, 4, true, false},
  };
  for (const RecoveryCase& row : cases) {
    SCOPED_TRACE(row.name);
    Room room;
    auto& own = room.join(kTeacher, realtime_harness::snapshot_of({kTeacher, kStudent}));
    if (row.frames_waiting) own.core->send_hello();
    own.core->receive("s-1", room.hello_from(kStudent, row.sequence, row.synced, 0, row.document_term));
    std::size_t snapshots = 0;
    for (const ordered_json& message : room.sent(own)) {
      if (message["type"] != "snapshot") continue;
      ++snapshots;
      EXPECT_EQ(message["target"], "s-1");
    }
    EXPECT_EQ(snapshots, row.recovers ? 1u : 0u);
  }
}

TEST(RealtimeCore, TeacherConfirmsTheEndToAStudentInStep) {
  const struct {
    const char* status;
    std::uint64_t sequence;
    bool confirms;
  } cases[] = {{"ended", 0, true}, {"ended", 1, false}, {"live", 0, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.status) + " at " + std::to_string(row.sequence));
    Room room;
    const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent});
    ordered_json start = Document::create(snapshot);
    start["session"]["status"] = row.status;
    auto& own = room.join(kTeacher, snapshot, start);
    room.clock.advance(std::chrono::seconds(3));
    own.core->receive("s-1", room.hello_from(kStudent, row.sequence, true));
    std::vector<ordered_json> sent;
    for (ordered_json& message : room.sent(own)) {
      if (message["type"] == "end-confirm") sent.push_back(std::move(message));
    }
    EXPECT_EQ(own.core->end().stage(), row.confirms ? realtime::EndStage::Confirming : realtime::EndStage::Live);
    EXPECT_EQ(own.core->end().changed() == room.clock.now(), row.confirms);
    ASSERT_EQ(sent.size(), row.confirms ? 1u : 0u);
    if (row.confirms) {
      EXPECT_EQ(sent[0].dump(), R"({"type":"end-confirm","room":"room-1","epoch":"epoch-1","term":4})");
    }
  }
}

TEST(RealtimeCore, CompletingAnUnknownWriteChangesNothing) {
  Room room;
  auto& own = room.join(kTeacher, realtime_harness::snapshot_of({kTeacher}));
  const std::uint64_t before = version(own);
  own.core->complete("0f8fad5b-d9cb-469f-a165-70867728950e", quro_core::fail(std::string("x")));
  EXPECT_EQ(version(own), before);
  EXPECT_EQ(own.published->state.error, "");
}

// --- Publication ------------------------------------------------------------------

ordered_json scene_of(Room::Client& client) {
  const std::lock_guard lock(client.published->state_mutex);
  return client.published->state.scene;
}

TEST(RealtimePublication, ClockFieldsFollowTheTeacherClock) {
  Room room;
  auto& lead = room.join(kTeacher, realtime_harness::snapshot_of({kTeacher, kStudent}));
  auto& own = room.join(kStudent, realtime_harness::snapshot_of({kTeacher, kStudent}));
  lead.core->publish();
  ordered_json scene = scene_of(lead);
  EXPECT_EQ(scene["_serverAtReceiptMs"], scene["_receiptTimeMs"]);
  EXPECT_EQ(scene["_serverUncertaintyMs"], 500);
  EXPECT_EQ(scene["serverTime"], "2027-01-15T08:00:00+00:00");

  const std::int64_t wall = 1'800'000'000'000;
  own.core->receive("t-1", room.hello_from(kTeacher, 0, true, wall + 5000));
  EXPECT_EQ(own.core->following().clock_offset(), 5000);
  scene = scene_of(own);
  EXPECT_EQ(scene["_serverAtReceiptMs"].get<std::int64_t>() - scene["_receiptTimeMs"].get<std::int64_t>(),
            5000);
}

TEST(RealtimePublication, SceneProjectionAppendsItsFiveKeys) {
  ordered_json document = Document::create(realtime_harness::snapshot_of({kTeacher}));
  document["removed"] = {{"a", {{"kind", "live-video"}, {"participantId", "P"}}},
                         {"b", {{"kind", "ink"}}},
                         {"c", {{"participantId", 7}}}};
  const auto at = quro_core::kit::WallTime(std::chrono::milliseconds(1'800'000'000'123)) +
                  std::chrono::microseconds(456);
  const ordered_json scene = realtime::scene_projection(document, at);
  EXPECT_EQ(scene["_removedPictures"], ordered_json::array({"P"}));
  EXPECT_EQ(scene["serverTime"], "2027-01-15T08:00:00.123456+00:00");
  EXPECT_EQ(scene["_receiptTimeMs"], 1'800'000'000'123);

  document.erase("scene");
  document["removed"] = "not an object";
  const ordered_json bare = realtime::scene_projection(document, at);
  std::vector<std::string> keys;
  for (const auto& entry : bare.items()) keys.push_back(entry.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"serverTime", "_serverAtReceiptMs", "_receiptTimeMs",
                                            "_serverUncertaintyMs", "_removedPictures"}));
  EXPECT_EQ(bare["_removedPictures"], ordered_json::array());
}

TEST(RealtimePublication, RoomStateFollowsTheDocument) {
  Room room;
  const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent, kOtherStudent});
  ordered_json start = Document::create(snapshot);
  start["messages"] = "not a list";
  auto& own = room.join(kStudent, snapshot, start);
  own.core->publish();
  EXPECT_TRUE(own.published->state.messages.empty());

  own.core->receive("t-1", room.hello_from(kTeacher, 0, true));
  own.core->receive("x-9", room.hello_from({"x-9", "p-stranger", "student", "1"}, 0, true));
  // The stranger was added by its hello; the teacher's document, taken over
  // whole, has no record of it.
  own.core->receive("t-1", Room::snapshot_for(kStudent, Document::create(snapshot)));
  {
    const auto& state = own.published->state;
    const ordered_json& bindings = state.room["mediaPlan"]["bindings"];
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0]["participantId"], "p-teacher");
    EXPECT_EQ(bindings[0]["vendorUserId"], "t-1");
    EXPECT_EQ(bindings[1]["participantId"], "p-student");  // own binding last
    EXPECT_EQ(bindings[1].dump(),
              R"({"participantId":"p-student","vendorUserId":"s-1","publishAudio":true,)"
              R"("publishVideo":true,"publishScreen":false})");
    EXPECT_TRUE(state.messages.empty());
    EXPECT_EQ(state.participant["id"], "p-student");
    EXPECT_EQ(state.room["session"], own.core->document()["session"]);
    EXPECT_EQ(state.room["hands"], ordered_json::array());
  }
  // Without a record of its own, the last published one stays.
  ordered_json nobody = Document::create(snapshot);
  nobody["participants"] = ordered_json::array();
  own.core->receive("t-1", Room::snapshot_for(kStudent, nobody));
  EXPECT_EQ(own.published->state.participant["role"], "student");
  EXPECT_EQ(own.published->state.room["mediaPlan"]["bindings"], ordered_json::array());
}

// The status `client` shows of participant `id` ("missing" when unlisted).
std::string shown(Room::Client& client, const std::string& id) {
  const std::lock_guard lock(client.published->state_mutex);
  for (const auto& entry : client.published->state.room["participants"]) {
    if (entry["id"] == id) return entry["status"].get<std::string>();
  }
  return std::string("missing");
}

// A student whose program was killed says nothing more: the others show it
// as having left once its greetings stopped, and as present again when it
// comes back. Once the class has ended, whose calls are then taken down,
// nobody more is shown as gone. The shared document keeps everyone present.
TEST(RealtimePublication, ASilentParticipantIsShownAsLeftUntilItIsHeardAgain) {
  Room room;
  const Member absent{"s-3", "p-never-came", "student", "1"};
  const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent, absent});
  auto& teacher = room.join(kTeacher, snapshot);
  room.join(kStudent, snapshot);
  room.greet();
  struct Step {
    const char* name;
    std::function<void()> act;
    std::chrono::milliseconds wait;
    const char* student;     // what the teacher shows of the student
    const char* never_came;  // and of the one listed who never greeted
  };
  const Step steps[] = {
      {"both greet every 3 s", [] {}, 9s, "present", "present"},
      {"the one who never greeted, past the quiet time", [] {}, 1100ms, "present", "left"},
      {"a minute of class", [] {}, 60s, "present", "left"},
      {"the student's program is killed", [&] { room.leave(1); }, 6s, "present", "left"},
      {"three greetings missed", [] {}, 5s, "left", "left"},
      {"its next greeting",
       [&] { teacher.core->receive(kStudent.sender, room.hello_from(kStudent, seq(*teacher.core), true)); },
       0ms, "present", "left"},
      {"the class ends, and the calls with it",
       [&] { teacher.core->submit("control/session.end", ordered_json::object(), std::nullopt); }, 20s, "present",
       "left"},
  };
  for (const auto& step : steps) {
    step.act();
    room.run(step.wait);
    teacher.core->tick();
    EXPECT_EQ(shown(teacher, kStudent.participant), step.student) << step.name;
    EXPECT_EQ(shown(teacher, absent.participant), step.never_came) << step.name;
    EXPECT_EQ(shown(teacher, kTeacher.participant), "present") << step.name << ": the own record";
  }
  for (const auto& entry : teacher.core->document()["participants"]) EXPECT_EQ(entry["status"], "present");
}

// While this side has no ready transport (its call joining again, its link
// down) it hears nobody: that silence is its own. Nobody is shown gone for
// it, not while deaf and not on coming back; the quiet counts again from
// the return, so one who really went is still shown gone after it.
TEST(RealtimePublication, TheSilenceWhileThisSideCannotHearIsNotTheOthers) {
  Room room;
  const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent});
  auto& teacher = room.join(kTeacher, snapshot);
  room.join(kStudent, snapshot);
  room.greet();
  struct Step {
    const char* name;
    std::function<void()> act;
    std::chrono::milliseconds wait;
    const char* student;  // what the teacher shows of the student
  };
  const Step steps[] = {
      {"both in class", [] {}, 1s, "present"},
      {"the teacher's call goes down, and the student's hang-up with it", [&] {
         teacher.core->set_ready(false);
         teacher.core->departed(kStudent.sender);
       }, 30s, "present"},
      {"its call is back", [&] { teacher.core->set_ready(true); }, 0ms, "present"},
      {"the first greeting is not yet due", [] {}, 2500ms, "present"},
      {"the student's greeting", [&] {
         teacher.core->receive(kStudent.sender, room.hello_from(kStudent, seq(*teacher.core), true));
       }, 0ms, "present"},
      {"nothing more from the student", [] {}, 9s, "present"},
      {"three greetings missed since", [] {}, 1100ms, "left"},
  };
  for (const auto& step : steps) {
    step.act();
    // The clock alone: nothing the student sends reaches the teacher.
    for (auto passed = 0ms; passed < step.wait; passed += 100ms) {
      room.clock.advance(100ms);
      teacher.core->tick();
    }
    teacher.core->tick();
    EXPECT_EQ(shown(teacher, kStudent.participant), step.student) << step.name;
  }
}

// A participant who closes its class hangs up the call: the others show it
// as having left once its next greeting is overdue, well before the silence
// of a killed program. Its frames still on the way do not keep it; joining
// again brings it back; a participant that only joins its call again goes
// on greeting and stays.
TEST(RealtimePublication, AParticipantWhoHangsUpAndFallsSilentIsShownAsLeft) {
  Room room;
  const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent});
  auto& teacher = room.join(kTeacher, snapshot);
  auto& student = room.join(kStudent, snapshot);
  room.greet();
  const auto hello = [&](Room::Client& to, const Member& from) {
    to.core->receive(from.sender, room.hello_from(from, seq(*to.core), true));
  };
  struct Step {
    const char* name;
    std::function<void()> act;
    std::chrono::milliseconds wait;
    const char* student;  // what the teacher shows of the student
    const char* teacher;  // what the student shows of the teacher
  };
  const Step steps[] = {
      {"both in class", [] {}, 1s, "present", "present"},
      {"a hang-up of a sender never greeted", [&] { teacher.core->departed("nobody"); }, 0ms, "present", "present"},
      {"the student hangs up", [&] { teacher.core->departed(kStudent.sender); }, 0ms, "present", "present"},
      {"its last greeting, late", [&] { hello(teacher, kStudent); }, 1s, "present", "present"},
      {"nothing more from it", [] {}, 5s, "left", "present"},
      {"it joins again", [&] { hello(teacher, kStudent); hello(student, kTeacher); }, 0ms, "present", "present"},
      {"it joins its call again", [&] { teacher.core->departed(kStudent.sender); }, 2500ms, "present", "present"},
      {"its greetings go on", [&] { hello(teacher, kStudent); hello(student, kTeacher); }, 3s, "present", "present"},
      {"the teacher closes the class", [&] { student.core->departed(kTeacher.sender); }, 6s, "present", "left"},
  };
  for (const auto& step : steps) {
    const std::uint64_t before = version(teacher) + version(student);
    step.act();
    room.clock.advance(step.wait);
    teacher.core->tick();
    student.core->tick();
    EXPECT_EQ(shown(teacher, kStudent.participant), step.student) << step.name;
    EXPECT_EQ(shown(student, kTeacher.participant), step.teacher) << step.name;
    if (std::string_view(step.name).starts_with("a hang-up")) {
      EXPECT_EQ(version(teacher) + version(student), before) << "nothing to publish";
    }
  }
  for (const auto& entry : teacher.core->document()["participants"]) EXPECT_EQ(entry["status"], "present");
}

// A participant who leaves says so in its last hello: the others show it
// gone at once, not after the silence. Its frames still on the way do not
// bring it back; a program that comes back does.
TEST(RealtimePublication, AFarewellShowsTheParticipantLeftAtOnce) {
  Room room;
  const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent});
  auto& teacher = room.join(kTeacher, snapshot);
  auto& student = room.join(kStudent, snapshot);
  room.greet();
  room.run(1s);
  ASSERT_EQ(shown(teacher, kStudent.participant), "present");
  student.core->farewell();
  room.settle();
  EXPECT_EQ(shown(teacher, kStudent.participant), "left") << "at once";
  teacher.core->receive(kStudent.sender, room.hello_from(kStudent, seq(*teacher.core), true));
  EXPECT_EQ(shown(teacher, kStudent.participant), "left") << "a greeting sent before the farewell";
  room.clock.advance(1500ms);
  teacher.core->receive(kStudent.sender, room.hello_from(kStudent, seq(*teacher.core), true));
  EXPECT_EQ(shown(teacher, kStudent.participant), "present") << "the student is back";

  teacher.core->farewell();
  room.settle();
  EXPECT_EQ(shown(student, kTeacher.participant), "left") << "the teacher's leave, on the student's side";
  for (const auto& entry : teacher.core->document()["participants"]) EXPECT_EQ(entry["status"], "present");
}

TEST(RealtimePublication, EndingLastsUntilTheEndIsConfirmed) {
  Room room;
  const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher});
  ordered_json start = Document::create(snapshot);
  start["session"]["status"] = "ended";
  auto& own = room.join(kTeacher, snapshot, start);
  own.core->publish();
  EXPECT_TRUE(own.published->state.ending);
  EXPECT_FALSE(own.published->state.ended());
  // Without peers the teacher finishes once the end has settled.
  room.clock.advance(std::chrono::milliseconds(2001));
  const std::uint64_t before = version(own);
  own.core->idle();
  ASSERT_EQ(own.core->end().stage(), realtime::EndStage::Finished);
  EXPECT_FALSE(own.published->state.ending);
  EXPECT_TRUE(own.published->state.ended());
  EXPECT_EQ(version(own), before + 1);
  EXPECT_EQ(own.published->document.whole(), own.core->document());
}

// The engine loop waits for an input at most as long as the core says: 10 ms
// while frames wait for the wire or the class end is being settled, a tenth
// of a second with nothing in flight.
TEST(RealtimeCore, RestsBetweenTicksOnlyWithNothingInFlight) {
  using std::chrono::milliseconds;
  Room room;
  const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent});
  auto& live = room.join(kTeacher, snapshot);
  live.core->tick();
  EXPECT_EQ(live.core->wake_within(), milliseconds(10)) << "the first hello waits for the wire";
  (void)room.sent(live);
  EXPECT_EQ(live.core->wake_within(), milliseconds(100)) << "nothing in flight";
  live.core->submit("control/chat.send", chat(1), std::nullopt);
  EXPECT_EQ(live.core->wake_within(), milliseconds(10)) << "a commit waits for the wire";
  (void)room.sent(live);
  EXPECT_EQ(live.core->wake_within(), milliseconds(100)) << "the commit went out";

  ordered_json ended = Document::create(snapshot);
  ended["session"]["status"] = "ended";
  auto& ending = room.join(kTeacher, snapshot, ended);
  (void)room.sent(ending);
  EXPECT_EQ(ending.core->wake_within(), milliseconds(10)) << "the end settles on time";
  room.clock.advance(std::chrono::milliseconds(2001));
  ending.core->idle();
  ASSERT_TRUE(ending.core->end().finished());
  EXPECT_EQ(ending.core->wake_within(), milliseconds(100)) << "the end is over";
}

// --- Convergence over a faulty router --------------------------------------------

// One round of writes: each of the three clients submits three chat
// messages, numbered on from `number`.
void write_round(Room& room, Answers& answers, int& number) {
  for (std::size_t index = 0; index < 3; ++index) {
    for (int write = 0; write < 3; ++write, ++number) {
      room[index].core->submit("control/chat.send", chat(number), answers.reply());
    }
  }
}

struct ConvergenceCase {
  const char* name;
  std::uint64_t seed;
  Faults faults;
};

TEST(RealtimeConvergence, AllCopiesEndByteIdentical) {
  const ConvergenceCase cases[] = {
      {"in order", 1, {}},
      {"reordered", 2, {.reorder = 60}},
      {"duplicated", 3, {.duplicate = 40}},
      {"delayed", 4, {.delay_ms = 40}},
      {"reordered, duplicated and delayed", 5, {.reorder = 50, .duplicate = 30, .delay_ms = 30}},
      {"everything, another seed", 6, {.reorder = 70, .duplicate = 50, .delay_ms = 80}},
  };
  for (const ConvergenceCase& row : cases) {
    SCOPED_TRACE(row.name);
    Room room(row.seed, row.faults);
    const auto snapshot = realtime_harness::snapshot_of({kTeacher, kStudent, kOtherStudent});
    room.join(kTeacher, snapshot);
    room.join(kStudent, snapshot);
    room.join(kOtherStudent, snapshot);
    room.greet();
    // Following the teacher, the students ask again and are sent its
    // document (their start's term is unknown); its first commit follows.
    room.run(1s);
    room[0].core->submit("control/chat.send", chat(0), std::nullopt);
    room.settle();
    ASSERT_TRUE(room[1].core->following().synced());
    ASSERT_TRUE(room[2].core->following().synced());

    Answers answers;
    int number = 1;
    for (int round = 0; round < 4; ++round) {
      write_round(room, answers, number);
      room.settle();
    }
    EXPECT_EQ(answers.texts, std::vector<std::string>(36, "ok"));
    const std::string reference = room[0].core->document().dump();
    for (std::size_t index = 0; index < 3; ++index) {
      EXPECT_EQ(room[index].core->document().dump(), reference) << "client " << index;
      EXPECT_TRUE(room[index].core->open_writes().empty()) << "client " << index;
      EXPECT_TRUE(room[index].core->held().empty()) << "client " << index;
    }
    EXPECT_EQ(seq(*room[0].core), 37u);
    EXPECT_EQ(room[0].core->history().size(), 37u);
    EXPECT_EQ(room[0].published->state.messages.size(), 37u);
  }
}

TEST(RealtimeConvergence, LostFramesAreRepairedByHellosAndResends) {
  const ConvergenceCase cases[] = {
      {"lost", 11, {.drop = 20}},
      {"lost and reordered", 12, {.reorder = 50, .drop = 15}},
      {"everything", 13, {.reorder = 50, .duplicate = 30, .drop = 25, .delay_ms = 50}},
  };
  for (const ConvergenceCase& row : cases) {
    SCOPED_TRACE(row.name);
    Room room(row.seed, row.faults);
    const auto snapshot = realtime_harness::snapshot_of({kTeacher, kStudent, kOtherStudent});
    room.join(kTeacher, snapshot);
    room.join(kStudent, snapshot);
    room.join(kOtherStudent, snapshot);
    room[0].core->submit("control/chat.send", chat(0), std::nullopt);
    ASSERT_TRUE(room.converge());
    ASSERT_TRUE(room[1].core->following().synced());
    ASSERT_TRUE(room[2].core->following().synced());

    Answers answers;
    int number = 1;
    for (int round = 0; round < 3; ++round) {
      write_round(room, answers, number);
      EXPECT_TRUE(room.converge()) << "round " << round;
    }
    // Each write is answered exactly once; a student still out of step
    // refuses at once instead of proposing.
    ASSERT_EQ(answers.texts.size(), 27u);
    for (const std::string& answer : answers.texts) {
      EXPECT_TRUE(answer == "ok" || answer == "正在等待老师同步课堂，请稍后重试") << answer;
    }
    const auto committed = static_cast<std::size_t>(std::count(answers.texts.begin(), answers.texts.end(), "ok"));
    EXPECT_EQ(seq(*room[0].core), committed + 1);
    EXPECT_TRUE(room.converged());
  }
}

}  // namespace

namespace received_snapshot {

// The teacher's document grown past the size at which the codec holds a
// snapshot's document back as text, one sequence ahead of a student's.
ordered_json large_document(const ordered_json& start) {
  ordered_json document = start;
  for (int stroke = 0; stroke < 1500; ++stroke) {
    ordered_json points = ordered_json::array();
    for (int point = 0; point < 8; ++point) points.push_back({{"x", stroke + point * 0.5}, {"y", -point}});
    document["inkContent"][uuid(stroke + 1)] = std::move(points);
  }
  document["sequence"] = "1";
  return document;
}

struct Outcome {
  ordered_json document;
  std::string error;
  bool synced = false;
  std::vector<std::string> events;
};

// A snapshot from the teacher that `receiver` follows arrives at it, either
// as a decoded message or as the frames that carry it: both ways end alike.
TEST(RealtimeCore, ASnapshotArrivingAsFramesActsAsTheDecodedMessage) {
  struct Row {
    const char* name;
    Member receiver;
    Member target;
    bool large;
  };
  const Row rows[] = {
      {"its target, large", kStudent, kStudent, true},
      {"its target, small", kStudent, kStudent, false},
      {"another student, large", kOtherStudent, kStudent, true},
      {"another student, small", kOtherStudent, kStudent, false},
      {"the teacher, large", kTeacher, kStudent, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto arrive = [&](bool as_frames) {
      Room room;
      const ordered_json start = realtime_harness::snapshot_of({kTeacher, kStudent, kOtherStudent});
      auto& own = room.join(row.receiver, start);
      own.core->receive("t-1", room.hello_from(kTeacher, 0, true));
      ordered_json document = own.core->document();
      if (row.large) document = large_document(document);
      const ordered_json message = Room::snapshot_for(row.target, document);
      if (as_frames) {
        realtime::wire::Wire sender(room.clock);
        EXPECT_TRUE(sender.queue(message).has_value());
        while (auto frame = sender.take_front()) own.core->receive_frame("t-1", *frame);
      } else {
        own.core->receive("t-1", message);
      }
      Outcome outcome{own.core->document(), {}, own.core->following().synced(), room.names(row.receiver.sender)};
      const std::lock_guard lock(own.published->state_mutex);
      outcome.error = own.published->state.error;
      return outcome;
    };
    const Outcome decoded = arrive(false);
    const Outcome framed = arrive(true);
    EXPECT_EQ(framed.document, decoded.document);
    EXPECT_EQ(framed.error, decoded.error);
    EXPECT_EQ(framed.synced, decoded.synced);
    EXPECT_EQ(framed.events, decoded.events);
    if (row.large && row.receiver.sender == row.target.sender) {
      EXPECT_TRUE(decoded.document.at("inkContent").contains(uuid(1)));
    }
  }
}

}  // namespace received_snapshot
