// The room's live followers between two clients of one class: a teacher's
// and a student's board, joined by the in-memory event pair, on a clock the
// tests move by hand. Each side ticks its follower as the pump loop does.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "control/checks/memory_events.h"
#include "headless_support.h"
#include "scene/board/board.h"
#include "scene/live/ink_preview.h"
#include "scene/live/pen_preview.h"
#include "scene/live/text_preview.h"
#include "workspace/room/ink_live.h"
#include "workspace/room/pdf_live.h"
#include "workspace/room/pen_live.h"
#include "workspace/room/text_live.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::control::checks::MemoryEvents;
using quro_core::control::checks::MemoryInbox;
using quro_core::control::room::State;
using quro_core::kit::Uuid;
using quro_core::transport::Channel;
using quro_core::transport::Order;
using workspace::room::PreviewSession;
namespace model = quro_core::scene::model;
namespace ink_live = workspace::room::ink_live;
namespace text_live = workspace::room::text_live;
namespace pen_live = workspace::room::pen_live;
namespace pdf_live = workspace::room::pdf_live;
using Instant = quro_core::kit::MonotonicTime;

const std::string kSession = "6f1c1f0e-8a43-4c55-9a3b-1f0f2a6c7d01";
const std::string kTeacherId = "0b7e9d4e-1111-4c55-9a3b-1f0f2a6c7d01";
const std::string kStudentId = "0b7e9d4e-2222-4c55-9a3b-1f0f2a6c7d01";
const std::string kOtherId = "0b7e9d4e-3333-4c55-9a3b-1f0f2a6c7d01";

// The version is taken as JSON rather than a string so that a case can also pass a bare number,
// which the followers must refuse.
ordered_json person(const std::string& id, const std::string& role, bool write, ordered_json version,
                    const std::string& status = "present") {
  return ordered_json{{"id", id}, {"role", role}, {"status", status}, {"canWriteBoard", write}, {"version", version}};
}

// A message carries the media user id of its sender, and this pair is the link from that id back
// to a participant with a role, a right and a version.
ordered_json binding(const std::string& id, const std::string& user) {
  return ordered_json{{"participantId", id}, {"vendorUserId", user}};
}

// A class with a teacher ("t") and a student ("s"), both allowed to write.
struct ClassRoom {
  // The versions are text, as the followers expect. Records made by the helpers below default to
  // author version 5 so that they match the teacher's entry; a record from the student has to
  // carry 7.
  ordered_json participants = ordered_json::array({person(kTeacherId, "teacher", true, "5"), person(kStudentId, "student", true, "7")});
  ordered_json bindings = ordered_json::array({binding(kTeacherId, "t"), binding(kStudentId, "s")});
  std::string epoch = "3";

  // Both clients see the same room and differ in which entry is their own. An id that is not in
  // the list leaves the own participant unset.
  State as(const std::string& own) const {
    State state;
    state.room = ordered_json{{"session", {{"id", kSession}, {"status", "live"}}},
                              {"participants", participants},
                              {"mediaPlan", {{"mediaEpoch", epoch}, {"bindings", bindings}}}};
    for (const auto& entry : participants) {
      if (entry["id"] == own) state.participant = entry;
    }
    return state;
  }
};

// A failed ASSERT here returns from this helper alone; the calling test is marked as failed but
// runs on.
void put(MemoryEvents& from, Channel channel, Order order, const std::string& bytes) {
  ASSERT_TRUE(from.send(channel, order, bytes));
}

// The two ends are cross-wired: each gets its own inbox first and the peer's second, so what the
// teacher sends lands in the student's inbox and the other way round. Tests look into the inboxes,
// or push into them, to see or forge traffic.
struct Pair {
  std::shared_ptr<MemoryInbox> teacher_inbox = std::make_shared<MemoryInbox>();
  std::shared_ptr<MemoryInbox> student_inbox = std::make_shared<MemoryInbox>();
  std::shared_ptr<MemoryEvents> teacher = std::make_shared<MemoryEvents>("t", teacher_inbox, student_inbox);
  std::shared_ptr<MemoryEvents> student = std::make_shared<MemoryEvents>("s", student_inbox, teacher_inbox);

  // The default epoch equals the one in ClassRoom. Passing another changes the scope of the
  // session while the room state stays as it was.
  PreviewSession session(bool of_teacher, std::uint64_t epoch = 3) const {
    // The cast gives both branches of the conditional a common pointer type; without it they would
    // be two different shared pointers.
    return PreviewSession{of_teacher ? "t" : "s", of_teacher ? std::static_pointer_cast<quro_core::transport::EventTransport>(teacher) : student,
                          *Uuid::parse(kSession), epoch};
  }
};

class LiveFollowers : public ::testing::Test {
 protected:
  // The boards are made in the body because they need the app, which is declared before them and
  // therefore also outlives them on teardown. Reports are collected from the student's ink
  // follower alone, each as its name, a space and the JSON data.
  LiveFollowers() {
    teacher_board = app->new_entity<scene::Board>([](toolkit::Context<scene::Board>& cx) { return scene::Board::create(cx); });
    student_board = app->new_entity<scene::Board>([](toolkit::Context<scene::Board>& cx) { return scene::Board::create(cx); });
    student_ink.report = [this](std::string_view name, ordered_json data) {
      events.push_back(std::string(name) + " " + data.dump());
    };
  }

  scene::Board& board(bool teacher) {
    // Reading an entity gives a const board. The cast lets a test change the model or pointer in
    // place, without an entity update.
    return const_cast<scene::Board&>((teacher ? teacher_board : student_board).read(*app));
  }
  Instant at(std::chrono::milliseconds offset) const { return Instant(10s) + offset; }

  // The teacher draws a free stroke of `count` points and keeps the pen down.
  void draw(std::size_t count) {
    auto& shown = board(true);
    shown.model.set_tool(model::Tool::Pen);
    shown.model.begin(10, 10);
    // Point i lies at (10 + i, 10 + i % 7), so the path is never straight for long and both ends
    // are easy to predict. There is no finish() here: the gesture has to stay open for the
    // follower to see a stroke being drawn.
    for (std::size_t i = 1; i < count; ++i) shown.model.motion(10 + static_cast<float>(i), 10 + static_cast<float>(i % 7));
  }
  // An empty session or state means the default one, not none. A test that needs a tick without
  // any session has to call the follower's tick itself.
  void ink_tick(bool teacher, std::chrono::milliseconds offset, std::optional<PreviewSession> session = std::nullopt,
                std::optional<State> state = std::nullopt) {
    auto& follower = teacher ? teacher_ink : student_ink;
    follower.tick(at(offset), session ? session : pair.session(teacher), state ? *state : room.as(teacher ? kTeacherId : kStudentId),
                  teacher ? teacher_board : student_board, *app);
  }
  // Unless a stroke id is given, all records belong to one and the same stroke, so a rising
  // sequence means newer versions of it and not more strokes. The nil id stands for "use the
  // default".
  std::string raw_stroke(std::uint64_t sequence, std::uint64_t version = 5, std::uint64_t epoch = 3, Uuid stroke = Uuid()) {
    quro_core::scene::ink_preview::Preview preview;
    preview.points = {{1, 1}, {2, 2}};
    preview.session = *Uuid::parse(kSession);
    preview.media_epoch = epoch;
    preview.stroke = stroke == Uuid() ? *Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001") : stroke;
    preview.sequence = sequence;
    preview.author_version = version;
    preview.color = 0x112233;
    preview.width = 3;
    return *preview.encode();
  }

  desktop_testing::HeadlessApp app;
  toolkit::Entity<scene::Board> teacher_board;
  toolkit::Entity<scene::Board> student_board;
  ClassRoom room;
  Pair pair;
  ink_live::LiveInk teacher_ink;
  ink_live::LiveInk student_ink;
  std::vector<std::string> events;
};

TEST(LiveParticipants, AllowedWritersAndTheParticipantBehindASender) {
  struct Case {
    const char* label;
    ordered_json participant;
    std::optional<std::uint64_t> version;
  };
  // A version counts when it is text that holds an unsigned 64-bit number, with an optional
  // leading plus. The largest accepted value is 2^64 - 1; one more must be refused and not wrap to
  // 0. The right must be a real boolean, and a participant who is not present is no writer
  // whatever the right says.
  const Case cases[] = {
      {"allowed", person(kStudentId, "student", true, "7"), 7},
      {"plus sign", person(kStudentId, "student", true, "+42"), 42},
      {"largest", person(kStudentId, "student", true, "18446744073709551615"), 18446744073709551615ull},
      {"over 2^64", person(kStudentId, "student", true, "18446744073709551616"), std::nullopt},
      {"lone plus", person(kStudentId, "student", true, "+"), std::nullopt},
      {"minus", person(kStudentId, "student", true, "-1"), std::nullopt},
      {"number", person(kStudentId, "student", true, 7), std::nullopt},
      {"empty", person(kStudentId, "student", true, ""), std::nullopt},
      {"no write right", person(kStudentId, "student", false, "7"), std::nullopt},
      {"right as text", ordered_json{{"id", kStudentId}, {"status", "present"}, {"canWriteBoard", "true"}, {"version", "7"}}, std::nullopt},
      {"not present", person(kStudentId, "student", true, "7", "left"), std::nullopt},
  };
  for (const auto& c : cases) {
    State state;
    state.room = {{"participants", ordered_json::array({c.participant})},
                  {"mediaPlan", {{"bindings", ordered_json::array({binding(kStudentId, "s")})}}}};
    const auto allowed = ink_live::allowed_users(state);
    if (c.version) {
      // This has to stop the test on a mismatch, since at() below throws when the user is missing.
      ASSERT_EQ(allowed.size(), 1u) << c.label;
      EXPECT_EQ(allowed.at("s"), *c.version) << c.label;
    } else {
      EXPECT_TRUE(allowed.empty()) << c.label;
    }
  }

  // A participant listed twice: the first that counts is taken. Two bindings
  // of one media user id: the later wins among the writers, while the
  // participant behind the sender comes from the first.
  State state;
  state.room = {{"participants", ordered_json::array({person(kStudentId, "student", false, "1"), person(kStudentId, "student", true, "2"),
                                                       person(kTeacherId, "teacher", true, "9")})},
                {"mediaPlan", {{"bindings", ordered_json::array({binding(kStudentId, "x"), binding(kTeacherId, "x")})}}}};
  // The student's first entry has no right, so the second counts and "x" gets 2; the teacher's
  // binding comes later and replaces it with 9.
  EXPECT_EQ(ink_live::allowed_users(state), (ink_live::AllowedUsers{{"x", 9}}));
  const auto behind = text_live::participant(state, "x");
  ASSERT_TRUE(behind);
  // The lookup behind a sender ignores the board right: the first binding of "x" names the
  // student, and the first student entry is the one with version 1.
  EXPECT_EQ((*behind)["version"], "1");
  EXPECT_EQ(text_live::label(behind), "学生");
  // An unknown sender still gets a label, the student's, so a missing participant never grants the
  // teacher's name.
  EXPECT_EQ(text_live::label(text_live::participant(state, "nobody")), "学生");
  EXPECT_FALSE(text_live::participant(state, "nobody"));
  // Bindings of the wrong JSON type count as no bindings and must not throw.
  state.room["mediaPlan"]["bindings"] = "none";
  EXPECT_TRUE(ink_live::allowed_users(state).empty());
}

TEST_F(LiveFollowers, AStrokeIsThinnedSentAtItsPaceAndShownOnTheOtherBoard) {
  draw(350);
  ink_tick(true, 0ms);
  ASSERT_EQ(pair.student_inbox->channels[0].size(), 1u);
  const auto sent = quro_core::scene::ink_preview::Preview::decode(pair.student_inbox->channels[0].front().payload);
  ASSERT_TRUE(sent);
  // The 350 drawn points are thinned to 100, but the first and last are kept exactly, so the shown
  // stroke still reaches the pen. The last is i = 349: x is 359 and y is 10 + 6 = 16.
  EXPECT_EQ(sent->points.size(), 100u);
  EXPECT_EQ(sent->points.front(), (quro_core::model::XY{10, 10}));
  EXPECT_EQ(sent->points.back(), (quro_core::model::XY{359, 10 + 349 % 7}));
  EXPECT_EQ(sent->sequence, 1u);
  EXPECT_EQ(sent->author_version, 5u);
  EXPECT_FALSE(sent->finished);

  ink_tick(true, 74ms);  // within the 75 ms pace: nothing more
  EXPECT_EQ(pair.student_inbox->channels[0].size(), 1u);
  // The limit is inclusive: 75 ms after the last send is enough. Nothing was drawn in between, so
  // an unchanged stroke is sent again too while the pen is down.
  ink_tick(true, 75ms);
  EXPECT_EQ(pair.student_inbox->channels[0].size(), 2u);

  ink_tick(false, 80ms);
  // The counter counts records, not strokes: two were taken, but they carry the same stroke and
  // leave one ink on the board.
  EXPECT_EQ(student_ink.strokes_accepted, 2u);
  ASSERT_EQ(board(false).remote_inks.size(), 1u);
  // The ink has the unit frame although the stroke is 349 wide; its frame does not follow the
  // extent of the points.
  EXPECT_EQ(board(false).remote_inks[0].frame, (model::Frame{{0, 0}, {1, 1}}));
  EXPECT_TRUE(events.empty());

  // The pen goes up: the finished stroke is resent with state 1 for 750 ms.
  board(true).model.finish();
  // The student's tick has emptied the inbox, so the sizes below count from zero. The follower
  // learns of the lifted pen in this tick, and the 750 ms run from here: 950 ms is the last moment
  // that still sends.
  ink_tick(true, 200ms);
  ASSERT_EQ(pair.student_inbox->channels[0].size(), 1u);
  EXPECT_TRUE(quro_core::scene::ink_preview::Preview::decode(pair.student_inbox->channels[0].back().payload)->finished);
  ink_tick(true, 950ms);
  EXPECT_EQ(pair.student_inbox->channels[0].size(), 2u);
  ink_tick(true, 1100ms);  // 900 ms after the pen went up
  // The last send was 150 ms ago, so it is the end of the resend time and not the pace that keeps
  // this tick silent.
  EXPECT_EQ(pair.student_inbox->channels[0].size(), 2u);
  EXPECT_FALSE(teacher_ink.stroke);
}

TEST_F(LiveFollowers, AWaitingFloodIsTakenThirtyTwoATickAndBadRecordsAreReportedRarely) {
  for (std::uint64_t n = 1; n <= 40; ++n) put(*pair.teacher, Channel::Ink, Order::Unordered, raw_stroke(n));
  ink_tick(false, 0ms);
  // One tick takes at most 32 records, which bounds the work per frame; the other 8 of the 40 stay
  // queued in order for the next tick.
  EXPECT_EQ(pair.student_inbox->channels[0].size(), 8u);
  EXPECT_EQ(student_ink.strokes_accepted, 32u);
  ink_tick(false, 16ms);
  EXPECT_TRUE(pair.student_inbox->channels[0].empty());
  EXPECT_EQ(student_ink.strokes_accepted, 40u);

  // Each drop below is reported only when 5 s have passed since the last report.
  pair.student_inbox->channels[0].push_back({"s", raw_stroke(41, 7)});  // an echo of the own id
  // The echo has the student's correct version, 7, and is refused all the same because the own id
  // is left out of the allowed senders. The "allowed=1" in the report is the teacher.
  ink_tick(false, 100ms);
  put(*pair.teacher, Channel::Ink, Order::Unordered, "not a record");
  // This drop comes 4 s after the report at 100 ms and stays silent.
  ink_tick(false, 4100ms);
  put(*pair.teacher, Channel::Ink, Order::Unordered, raw_stroke(42, 5, 9));
  // At 5200 ms, 5.1 s have passed since the last report. The silent drop at 4100 ms must not
  // restart that time, or this one would be swallowed as well.
  ink_tick(false, 5200ms);
  put(*pair.teacher, Channel::Ink, Order::Unordered, raw_stroke(43, 4));
  ink_tick(false, 10300ms);
  // Four records were dropped and three are reported. Each report names the reason of the drop
  // that triggered it; the undecodable record leaves no trace.
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"x(ink-preview-dropped {"reason":"sender-not-allowed","detail":"allowed=1"})x",
                        R"x(ink-preview-dropped {"reason":"scope","detail":"epoch=9 expected=3"})x",
                        R"x(ink-preview-dropped {"reason":"author-version","detail":"got=4 expected=Some(5)"})x",
                    }));
}

TEST_F(LiveFollowers, ARemoteStrokeLivesThreeSecondsIsSettledByTheDocumentAndGoesWithTheRight) {
  put(*pair.teacher, Channel::Ink, Order::Unordered, raw_stroke(1));
  ink_tick(false, 0ms);
  ink_tick(false, 2900ms);
  EXPECT_EQ(board(false).remote_inks.size(), 1u);
  // The life of 3 s is exclusive at its end: the stroke heard at 0 ms is still there at 2900 ms
  // and gone at exactly 3000 ms.
  ink_tick(false, 3000ms);
  EXPECT_TRUE(board(false).remote_inks.empty());

  // Refreshed every 2.9 s it stays.
  put(*pair.teacher, Channel::Ink, Order::Unordered, raw_stroke(2));
  ink_tick(false, 3100ms);
  put(*pair.teacher, Channel::Ink, Order::Unordered, raw_stroke(3));
  ink_tick(false, 6000ms);
  // The record taken at 6000 ms restarted the 3 s. Counted from 3100 ms, the stroke would have
  // ended at 6100 ms.
  ink_tick(false, 8900ms);
  EXPECT_EQ(board(false).remote_inks.size(), 1u);

  // The teacher loses the board right: its preview goes at the next tick.
  ClassRoom without = room;
  // Entry 0 is the teacher. The change is made on a copy, so later ticks with the default state
  // see the right again.
  without.participants[0]["canWriteBoard"] = false;
  // The stroke was last heard at 6000 ms and would live until 9000 ms, so at 8950 ms only the lost
  // right can remove it.
  ink_tick(false, 8950ms, std::nullopt, without.as(kStudentId));
  EXPECT_TRUE(board(false).remote_inks.empty());

  // The committed stroke arrives: its preview is settled and later ones refused.
  const Uuid stroke = *Uuid::parse("aaaaaaaa-0000-4000-8000-000000000002");
  put(*pair.teacher, Channel::Ink, Order::Unordered, raw_stroke(4, 5, 3, stroke));
  ink_tick(false, 9000ms);
  EXPECT_EQ(board(false).remote_inks.size(), 1u);
  // The committed object has the same id as the previewed stroke, and that id is what ties the two
  // together. If the preview stayed, the stroke would be shown twice.
  board(false).model.doc.objects.push_back(model::BoardObject{stroke, "笔迹", model::Ink{{1, 1}, model::SharedPoints({{0, 0}, {1, 1}}), 0, 3}, model::Frame{{0, 0}, {1, 1}}, std::nullopt});
  ink_tick(false, 9016ms);
  EXPECT_TRUE(board(false).remote_inks.empty());
  put(*pair.teacher, Channel::Ink, Order::Unordered, raw_stroke(5, 5, 3, stroke));
  ink_tick(false, 9032ms);
  // The receiver itself is checked, not just the board: the late record with sequence 5 is refused
  // on arrival instead of being kept and hidden.
  EXPECT_TRUE(student_ink.ink_receiver.previews().empty());

  // A new media epoch forgets what was heard.
  put(*pair.teacher, Channel::Ink, Order::Unordered, raw_stroke(6));
  ink_tick(false, 9048ms);
  EXPECT_FALSE(student_ink.ink_receiver.previews().empty());
  // The session now says epoch 4 while the room state still says 3, so it is the session that sets
  // the scope.
  ink_tick(false, 9064ms, pair.session(false, 4));
  EXPECT_TRUE(student_ink.ink_receiver.previews().empty());
  // With both arguments empty this is an ordinary tick on the default session, which moves the
  // scope back to epoch 3.
  ink_tick(false, 9080ms, std::nullopt, std::nullopt);
  ink_live::LiveInk& follower = student_ink;
  // Called directly because ink_tick would put the default session in place of the missing one.
  // Without a session nothing is shown, but the last scope is remembered, as the check of epoch 3
  // below shows.
  follower.tick(at(9100ms), std::nullopt, room.as(kStudentId), student_board, *app);
  EXPECT_TRUE(board(false).remote_inks.empty());
  EXPECT_EQ(follower.scope, (workspace::room::PreviewScope{*Uuid::parse(kSession), 3}));
}

TEST_F(LiveFollowers, TheEraserGoesFirstWithTheTailOfItsTrailAndLingersReleased) {
  auto& shown = board(true);
  shown.model.set_tool(model::Tool::Eraser);
  shown.model.begin(0, 0);
  for (int i = 1; i < 350; ++i) (void)shown.model.erase_to([](const Uuid&) { return true; }, static_cast<float>(i), 5);
  // The length is read from the gesture, not assumed to be 350, and before finish() ends the
  // gesture. std::get throws if the board is not erasing.
  const auto points = std::get<model::gesture::Erasing>(shown.model.gesture()).trail.points().size();
  ink_tick(true, 0ms);
  ASSERT_EQ(pair.student_inbox->channels[0].size(), 1u);
  // Eraser trails travel on the same channel as ink strokes, so what tells them apart is the
  // record itself and not where it arrives.
  const auto part = quro_core::scene::eraser_preview::TrailPreview::decode(pair.student_inbox->channels[0].front().payload);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->points.size(), 100u);
  // A trail is cut to its newest 100 points instead of being thinned over its whole length like a
  // stroke. The index of the first sent point says where the tail belongs in the full trail.
  EXPECT_EQ(part->first, points - 100);
  EXPECT_FALSE(part->finished);
  ink_tick(false, 10ms);
  ASSERT_EQ(student_ink.eraser_receiver.previews().size(), 1u);

  // Lifted: the trail goes on, released, for 750 ms; no stroke meanwhile.
  shown.model.finish();
  ink_tick(true, 100ms);
  // The release is noticed at 100 ms, so 850 ms is exactly 750 ms later and still sends. At 925 ms
  // the pace would allow another record, but the time is over, which leaves two.
  ink_tick(true, 850ms);
  ink_tick(true, 925ms);
  ASSERT_EQ(pair.student_inbox->channels[0].size(), 2u);
  for (const auto& message : pair.student_inbox->channels[0]) {
    EXPECT_TRUE(quro_core::scene::eraser_preview::TrailPreview::decode(message.payload)->finished);
  }
  EXPECT_FALSE(teacher_ink.trail);
}

TEST_F(LiveFollowers, PenPointersKeepAliveSortByLabelAndExpire) {
  pen_live::LivePen teacher_pen, student_pen;
  // The follower is a parameter because each side has its own, with its own sequence and pace.
  auto tick = [&](pen_live::LivePen& pen, bool teacher, std::chrono::milliseconds offset) {
    pen.tick(at(offset), pair.session(teacher), room.as(teacher ? kTeacherId : kStudentId), teacher ? teacher_board : student_board, *app);
  };
  board(true).model.set_tool(model::Tool::Pen);
  board(true).pointer = quro_core::model::XY{40, 50};
  tick(teacher_pen, true, 0ms);
  tick(teacher_pen, true, 500ms);  // unchanged: the keep-alive waits 700 ms
  EXPECT_EQ(pair.student_inbox->channels[4].size(), 1u);
  tick(teacher_pen, true, 700ms);
  EXPECT_EQ(pair.student_inbox->channels[4].size(), 2u);
  board(true).pointer = quro_core::model::XY{41, 50};
  tick(teacher_pen, true, 740ms);  // moved, but within 75 ms of the last send
  EXPECT_EQ(pair.student_inbox->channels[4].size(), 2u);
  // The move made at 740 ms is not lost: it goes out as soon as 75 ms have passed since the send
  // at 700 ms.
  tick(teacher_pen, true, 775ms);
  EXPECT_EQ(pair.student_inbox->channels[4].size(), 3u);
  board(true).model.set_tool(model::Tool::Eraser);
  tick(teacher_pen, true, 850ms);
  board(true).model.set_tool(model::Tool::Pen);
  tick(teacher_pen, true, 925ms);
  // The pointer stood still, yet each change of tool sent a record at once, without waiting for
  // the 700 ms keep-alive. Both ticks lie exactly 75 ms after the send before them.
  EXPECT_EQ(pair.student_inbox->channels[4].size(), 5u);
  // Off the board: one hidden record, then nothing.
  board(true).pointer.reset();
  tick(teacher_pen, true, 1000ms);
  tick(teacher_pen, true, 3000ms);
  // The keep-alive would have been due at 1700 ms; a hidden pointer has none, so the 3000 ms tick
  // adds nothing.
  EXPECT_EQ(pair.student_inbox->channels[4].size(), 6u);

  // The student hears them in order; the hidden one leaves no marker.
  tick(student_pen, false, 1010ms);
  EXPECT_TRUE(board(false).remote_pens.empty());
  // The hidden record counts as accepted too: it is valid news that takes the marker away.
  EXPECT_EQ(student_pen.accepted, 6u);

  // Three pointers from a teacher and two students: students first.
  ClassRoom three = room;
  three.participants.push_back(person(kOtherId, "student", true, "1"));
  three.bindings.push_back(binding(kOtherId, "o"));
  // The version must be that of the sender's participant entry, 5 for the teacher and 1 for the
  // other student, or the record is refused.
  auto record = [&](std::uint64_t sequence, std::uint64_t version, float x) {
    quro_core::scene::pen_preview::PenPreview pen;
    pen.session = *Uuid::parse(kSession);
    pen.media_epoch = 3;
    pen.sequence = sequence;
    pen.room_version = version;
    pen.point = quro_core::model::XY{x, 1};
    return *pen.encode();
  };
  // The third client sends straight into the student's inbox; its own inbox is a throwaway that
  // nobody reads.
  auto other = std::make_shared<MemoryEvents>("o", std::make_shared<MemoryInbox>(), pair.student_inbox);
  put(*pair.teacher, Channel::Pen, Order::Unordered, record(100, 5, 1));
  put(*other, Channel::Pen, Order::Unordered, record(1, 1, 2));
  put(*pair.teacher, Channel::Pen, Order::Unordered, record(99, 5, 9));  // older: refused
  // A fresh follower starts without the sequences heard above, so the records are judged only
  // against each other.
  pen_live::LivePen listener;
  listener.tick(at(4000ms), pair.session(false), three.as(kStudentId), student_board, *app);
  ASSERT_EQ(board(false).remote_pens.size(), 2u);
  // The teacher's record arrived first, so this order comes from sorting by label and not from
  // arrival. The x of 1 below shows that sequence 99, arriving after 100, did not overwrite it.
  EXPECT_EQ(board(false).remote_pens[0].who, "学生");
  EXPECT_EQ(board(false).remote_pens[1].who, "老师");
  EXPECT_EQ(board(false).remote_pens[1].at.x, 1);
  // A pointer lives 2 s from when it was heard at 4000 ms: it is there after 1990 ms and gone
  // after exactly 2000 ms.
  listener.tick(at(5990ms), pair.session(false), three.as(kStudentId), student_board, *app);
  EXPECT_EQ(board(false).remote_pens.size(), 2u);
  listener.tick(at(6000ms), pair.session(false), three.as(kStudentId), student_board, *app);
  EXPECT_TRUE(board(false).remote_pens.empty());
}

TEST_F(LiveFollowers, TypedTextIsShownInIdOrderAndClosedWhenTheEditEnds) {
  text_live::LiveText student_text;
  // The author version defaults to the teacher's, so records from anyone else must pass their own
  // to be judged on something other than a wrong version.
  auto text_record = [&](const std::string& id, std::uint64_t sequence, std::string words,
                         quro_core::scene::text_preview::TextPhase phase = quro_core::scene::text_preview::TextPhase::Editing,
                         std::uint64_t version = 5, std::uint64_t epoch = 3) {
    quro_core::scene::text_preview::TextPreview preview;
    preview.text = std::move(words);
    preview.session = *Uuid::parse(kSession);
    preview.media_epoch = epoch;
    preview.object = *Uuid::parse(id);
    preview.sequence = sequence;
    preview.author_version = version;
    preview.position = {10, 20};
    preview.width = 200;
    preview.font_size = 24;
    preview.phase = phase;
    return *preview.encode();
  };
  auto tick = [&](std::chrono::milliseconds offset, std::optional<PreviewSession> session = std::nullopt) {
    student_text.tick(at(offset), session ? session : pair.session(false), room.as(kStudentId), student_board, *app);
  };
  ClassRoom three = room;
  three.participants.push_back(person(kOtherId, "student", true, "1"));
  three.bindings.push_back(binding(kOtherId, "o"));
  // The tick above reads the fixture's room at each call, so the third participant has to be put
  // there for the follower to know "o".
  room = three;
  auto other = std::make_shared<MemoryEvents>("o", std::make_shared<MemoryInbox>(), pair.student_inbox);
  put(*pair.teacher, Channel::Text, Order::Unordered, text_record("ffffffff-0000-4000-8000-000000000001", 1, "老师的字"));
  put(*other, Channel::Text, Order::Unordered,
              [&] { auto r = text_record("00000000-0000-4000-8000-000000000001", 1, "学生的字", quro_core::scene::text_preview::TextPhase::Editing, 1); return r; }());
  // Pushed in by hand to pose as the own id. Version 7 is the student's right one, so the record
  // fails as an echo and not for its version.
  pair.student_inbox->channels[3].push_back({"s", text_record("11111111-0000-4000-8000-000000000001", 1, "echo", quro_core::scene::text_preview::TextPhase::Editing, 7)});
  // Version 4 is behind the teacher's 5, so this record is refused and the four waiting ones leave
  // two texts.
  put(*pair.teacher, Channel::Text, Order::Unordered, text_record("22222222-0000-4000-8000-000000000001", 2, "old", quro_core::scene::text_preview::TextPhase::Editing, 4));
  tick(0ms);
  ASSERT_EQ(board(false).remote_texts.size(), 2u);
  // The teacher's text came first but its object id starts with f, so the student's, starting with
  // 0, is listed before it.
  EXPECT_EQ(board(false).remote_texts[0].typist, "学生");
  EXPECT_EQ(board(false).remote_texts[1].typist, "老师");
  EXPECT_EQ(std::get<model::Text>(board(false).remote_texts[1].object.content).text, "老师的字");
  // The record has a width but no height; one line of text gets 1.4 times the font size, here
  // 33.6.
  EXPECT_EQ(board(false).remote_texts[1].object.frame, (model::Frame{{10, 20}, {200, 24 * 1.4f}}));

  // Cancelled: gone. A new epoch: everything forgotten.
  put(*pair.teacher, Channel::Text, Order::Unordered,
                     text_record("ffffffff-0000-4000-8000-000000000001", 3, "老师的字", quro_core::scene::text_preview::TextPhase::Discarded));
  tick(16ms);
  EXPECT_EQ(board(false).remote_texts.size(), 1u);
  tick(32ms, pair.session(false, 4));
  EXPECT_TRUE(board(false).remote_texts.empty());
  EXPECT_TRUE(student_text.receiver.previews().empty());
}

TEST(BoardViewFollower, TheTeacherPublishesItsViewAndStudentsFollowIt) {
  State teacher;
  teacher.room = {{"session", {{"id", kSession}, {"status", "live"}}}};
  teacher.participant = {{"role", "teacher"}};
  State student = teacher;
  student.participant = {{"role", "student"}};

  model::BoardModel board;
  pdf_live::ViewFollower follower;
  std::vector<quro_core::realtime::viewport::Viewport> handed;
  const auto hand = [&](const quro_core::realtime::viewport::Viewport& view) { handed.push_back(view); };
  // Without a viewport there is no view to publish or restore. The restored flag has to stay false
  // here, or the shared view would be skipped once the layout is known.
  EXPECT_FALSE(follower.tick(teacher, board, hand));  // not laid out yet
  EXPECT_TRUE(handed.empty());
  EXPECT_FALSE(follower.view_restored);

  // Re-entering: the last shared view is applied first, then published.
  teacher.scene = {{"viewport", {{"view", {{"x", 0}, {"y", 500}, {"width", 1000}, {"height", 500}}}}}};
  board.set_viewport({800, 600});
  // Restoring must come before publishing: the other way round, the fresh board's own view would
  // be handed out over the one the class last saw. The width of 1000 below is the shared one, not
  // the window's 800.
  EXPECT_TRUE(follower.tick(teacher, board, hand));
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_FLOAT_EQ(handed[0].width, 1000);
  EXPECT_FALSE(follower.tick(teacher, board, hand));
  EXPECT_EQ(handed.size(), 1u);
  board.set_viewport({1000, 600});  // the window grows
  (void)follower.tick(teacher, board, hand);
  // A resize changes the visible part without any scroll, and that must reach the students too; an
  // unchanged view, as in the tick before, is not handed out again.
  EXPECT_EQ(handed.size(), 2u);

  struct Case {
    const char* label;
    ordered_json view;
    model::Frame target;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A view that is not usable is not ignored: the student falls back to the origin at its own
  // viewport size. The valid case has the 4 to 3 shape of the viewport, so it comes back exactly
  // and not enlarged to fit.
  const Case cases[] = {
      {"valid", {{"x", 0}, {"y", 1000}, {"width", 1600}, {"height", 1200}}, {{0, 1000}, {1600, 1200}}},
      {"width 0", {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 100}}, {{0, 0}, {800, 600}}},
      {"y below -1000", {{"x", 0}, {"y", -1001}, {"width", 100}, {"height", 100}}, {{0, 0}, {800, 600}}},
      {"too tall", {{"x", 0}, {"y", 0}, {"width", 100}, {"height", 100001}}, {{0, 0}, {800, 600}}},
      {"NaN", {{"x", nan}, {"y", 0}, {"width", 100}, {"height", 100}}, {{0, 0}, {800, 600}}},
      {"text", "wide", {{0, 0}, {800, 600}}},
  };
  for (const auto& c : cases) {
    model::BoardModel follows;
    follows.set_viewport({800, 600});
    pdf_live::ViewFollower watcher;
    student.scene = {{"viewport", {{"view", c.view}}}};
    // The first tick reports a change for refused views as well, since the fallback is applied;
    // the second finds the board in place and returns false, so a bad view does not cause a redraw
    // on every tick.
    EXPECT_TRUE(watcher.tick(student, follows, hand)) << c.label;
    EXPECT_EQ(follows.shared_view(), std::optional<model::Frame>(c.target)) << c.label;
    EXPECT_FALSE(watcher.tick(student, follows, hand)) << c.label;  // already there
  }

  // A student's own scroll is undone on the next tick, but not during a drag.
  model::BoardModel follows;
  follows.set_viewport({800, 600});
  pdf_live::ViewFollower watcher;
  student.scene = {{"viewport", {{"view", {{"x", 0}, {"y", 1000}, {"width", 1600}, {"height", 1200}}}}}};
  (void)watcher.tick(student, follows, hand);
  const auto pan = follows.pan();
  // A shift of 30 stands for the student's own scroll. The open pen gesture then holds the
  // correction back, because moving the board under the pen would bend the stroke; finish() lets
  // the next tick apply it.
  follows.set_view({pan.x + 30, pan.y}, follows.zoom());
  follows.set_tool(model::Tool::Pen);
  follows.begin(5, 5);
  EXPECT_FALSE(watcher.tick(student, follows, hand));
  follows.finish();
  EXPECT_TRUE(watcher.tick(student, follows, hand));
  EXPECT_EQ(follows.pan(), pan);
  // All the student ticks above were given the same callback, and the count is still the teacher's
  // two: following never publishes.
  EXPECT_EQ(handed.size(), 2u);
}

// Shared PDF views that take every preview and keep one of their own.
struct FakePdfViews final : pdf_live::PdfViews {
  std::vector<pdf_live::PdfSender> senders;
  int forgets = 0;
  std::optional<quro_core::control::pdf_preview::Preview> own;
  // Taking everything leaves the filtering to the follower, so the list of senders shows exactly
  // what it let through.
  bool receive(const quro_core::control::pdf_preview::Preview&, const pdf_live::PdfSender& sender,
               const workspace::room::PreviewScope&) override {
    senders.push_back(sender);
    return true;
  }
  // The same preview is offered at every call, so any gap between sends is the follower's pace.
  std::optional<quro_core::control::pdf_preview::Preview> outgoing(const workspace::room::PreviewScope&) override { return own; }
  void forget() override { ++forgets; }
};

TEST_F(LiveFollowers, PdfViewPreviewsComeOnlyFromPresentOthersAndAreForgottenOnAScopeChange) {
  quro_core::control::pdf_preview::Preview preview;
  preview.class_session = *Uuid::parse(kSession);
  preview.instance = *Uuid::parse("aaaaaaaa-0000-4000-8000-000000000003");
  preview.asset_version = *Uuid::parse("aaaaaaaa-0000-4000-8000-000000000004");
  preview.connection = *Uuid::parse("aaaaaaaa-0000-4000-8000-000000000005");
  preview.media_epoch = 3;
  preview.lease_term = 2;
  preview.control_epoch = 1;
  preview.sequence = 1;
  preview.anchor.page_id = *Uuid::parse("aaaaaaaa-0000-4000-8000-000000000006");
  const auto bytes = preview.encode();
  ASSERT_TRUE(bytes);

  FakePdfViews views;
  pdf_live::PdfFollower follower;
  put(*pair.teacher, Channel::Pdf, Order::Unordered, *bytes);
  pair.student_inbox->channels[1].push_back({"s", *bytes});            // own echo
  put(*pair.teacher, Channel::Pdf, Order::Unordered, "short");          // undecodable
  pair.student_inbox->channels[1].push_back({"nobody", *bytes});        // unbound
  // Of the four waiting messages only the teacher's first is let through; the others fail as an
  // echo, as undecodable and as a sender without a binding.
  follower.tick(at(0ms), pair.session(false), room.as(kStudentId), views);
  ASSERT_EQ(views.senders.size(), 1u);
  EXPECT_EQ(views.senders[0].participant, *Uuid::parse(kTeacherId));
  EXPECT_EQ(views.senders[0].version, 5u);
  // The participant and the version come from the room, while the lease term matches the one in
  // the preview; the room state built here holds no lease.
  EXPECT_EQ(views.senders[0].lease_term, 2);
  EXPECT_EQ(follower.applied, 1u);
  EXPECT_EQ(views.forgets, 1);  // the first scope

  ClassRoom away = room;
  away.participants[0]["status"] = "left";
  put(*pair.teacher, Channel::Pdf, Order::Unordered, *bytes);
  follower.tick(at(10ms), pair.session(false), away.as(kStudentId), views);
  // The bytes are the same as before and the fake refuses nothing, so the message was stopped
  // because its sender has left.
  EXPECT_EQ(views.senders.size(), 1u);

  // Own preview: at most every 75 ms.
  views.own = preview;
  // No preview has gone out yet, but 74 ms is still too early: the time runs from the first tick
  // at 0 ms, and the tick at 10 ms did not restart it.
  follower.tick(at(74ms), pair.session(false), room.as(kStudentId), views);
  EXPECT_TRUE(pair.teacher_inbox->channels[1].empty());
  follower.tick(at(75ms), pair.session(false), room.as(kStudentId), views);
  EXPECT_EQ(pair.teacher_inbox->channels[1].size(), 1u);

  follower.tick(at(100ms), pair.session(false, 4), room.as(kStudentId), views);
  EXPECT_EQ(views.forgets, 2);
  // Losing the session counts as a change of scope here and forgets the views, whereas the ink
  // follower keeps its last scope in that case.
  follower.tick(at(120ms), std::nullopt, room.as(kStudentId), views);
  EXPECT_EQ(views.forgets, 3);
}

}  // namespace
