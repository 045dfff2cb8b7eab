// The realtime write path: local writes, the teacher's commits and
// refusals, the students' in-sequence application, and the history bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core_harness.h"
#include "realtime/core.h"
#include "realtime/document/document.h"

namespace {

using nlohmann::ordered_json;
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


// A room of one teacher (and, when asked, one student following it), both
// documents at `sequence`.
struct Classroom {
  // Both members start from the same document, exchange hellos at that sequence, and the student
  // then takes the teacher's document over. The setup drains both outboxes and clears the events,
  // so a test sees just what it causes itself.
  explicit Classroom(std::uint64_t sequence = 0) {
    const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent});
    ordered_json start = Document::create(snapshot);
    // A document keeps its sequence as decimal text, while commits, proposals and events carry it
    // as a number. Writing a number here would give the cores a document of another shape.
    start["sequence"] = std::to_string(sequence);
    room.join(kTeacher, snapshot, start);
    room.join(kStudent, snapshot, start);
    pupil().receive("t-1", room.hello_from(kTeacher, sequence, true));
    lead().receive("s-1", room.hello_from(kStudent, sequence, true));
    // The teacher's document, taken over whole, puts the student in step.
    pupil().receive("t-1", Room::snapshot_for(kStudent, lead().document(), 4, lead().connections()));
    // Reading an outbox with sent() also empties it. Without these two calls the hello traffic
    // would show up in the first count a test makes.
    room.sent(room[0]);
    room.sent(room[1]);
    room.events.clear();
  }
  // The index follows the order of the joins in the constructor: the teacher joined first and is
  // 0, the student is 1. Swapping the joins would swap lead() and pupil() in the tests that use
  // them.
  realtime::Core& lead() { return *room[0].core; }
  realtime::Core& pupil() { return *room[1].core; }
  // A commit of the teacher, with its envelope.
  ordered_json commit(std::uint64_t sequence, int number, ordered_json body = {}) {
    // The default argument is a JSON null, which stands for the usual chat body. An empty object
    // is not null and would be sent as it is.
    if (body.is_null()) body = chat(number);
    return Room::enveloped(realtime::messages::commit(sequence, uuid(number), "p-teacher", "control/chat.send",
                                                      body, "2027-01-15T08:00:00+00:00",
                                                      ordered_json::object()),
                           4);
  }
  Room room;
};

// --- The teacher's commits -------------------------------------------------------------

struct BaseCase {
  // No value means that the proposal goes out without a base key at all, which is a different case
  // from a base of 0.
  std::optional<std::uint64_t> base;
  bool committed;
};

// The teacher takes a base from 2048 commits back up to its own sequence. At 5000 the oldest good
// base is 5000 - 2048 = 2952; 2951 is one too old, and 5001 names a commit that does not exist
// yet. A proposal without a base is refused with the same text.
TEST(RealtimeCommit, ProposalBaseMustLieInTheWindow) {
  const BaseCase cases[] = {
      {5000, true}, {2952, true}, {2951, false}, {5001, false}, {0, false}, {std::nullopt, false},
  };
  for (const BaseCase& row : cases) {
    SCOPED_TRACE(row.base ? std::to_string(*row.base) : "no base");
    // Each row needs a room of its own: an accepted row moves the document to 5001, and the
    // repeated uuid(1) would then be answered as a resend instead of being judged by its base.
    Classroom classroom(5000);
    // The 0 is a filler for the row without a base; the key is erased below before the proposal is
    // sent.
    ordered_json proposal = realtime::messages::proposal(uuid(1), "control/chat.send", chat(1), row.base.value_or(0));
    if (!row.base) proposal.erase("base");
    classroom.lead().receive("s-1", Room::enveloped(proposal, 4));
    const auto sent = classroom.room.sent(classroom.room[0]);
    ASSERT_EQ(sent.size(), 1u);
    const auto& event = classroom.room.events.back();
    if (row.committed) {
      EXPECT_EQ(seq(classroom.lead()), 5001u);
      EXPECT_EQ(sent[0]["type"], "commit");
      ASSERT_EQ(event.name, "event-committed");
    } else {
      EXPECT_EQ(seq(classroom.lead()), 5000u);
      EXPECT_EQ(sent[0]["type"], "reject");
      EXPECT_EQ(sent[0]["error"], "操作版本过期，请等待同步");
      ASSERT_EQ(event.name, "event-rejected");
      EXPECT_EQ(event.data["reason"], "操作版本过期，请等待同步");
      EXPECT_EQ(event.data["operation"]["kind"], "control");
    }
  }
}

// An operation is known by its id. The first proposal is committed as sequence 1; the same
// proposal again changes nothing and is answered from the receipt that the document stored for
// that id, so a student who missed the commit can safely ask twice.
TEST(RealtimeCommit, AResentProposalGetsItsReceipt) {
  Classroom classroom;
  const ordered_json proposal =
      Room::enveloped(realtime::messages::proposal(uuid(1), "control/chat.send", chat(1), 0), 4);
  classroom.lead().receive("s-1", proposal);
  // Taking the commit out here also empties the outbox, so the single message counted after the
  // resend is the answer to the resend alone.
  const ordered_json commit = classroom.room.sent(classroom.room[0]).at(0);
  classroom.lead().receive("s-1", proposal);
  EXPECT_EQ(seq(classroom.lead()), 1u);
  const auto sent = classroom.room.sent(classroom.room[0]);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dump(), Room::enveloped(realtime::messages::receipt(uuid(1), "p-student",
                                                                        classroom.lead().document().at("receipts").at(uuid(1)),
                                                                        1),
                                            4)
                                .dump());
  // The commit as broadcast, without its envelope, is what the history keeps.
  ordered_json kept = commit;
  // These three keys are what the envelope adds. They are removed because the history stores the
  // bare commit, and its byte count is the length of that bare text.
  for (const char* key : {"room", "epoch", "term"}) kept.erase(key);
  ASSERT_EQ(classroom.lead().history().size(), 1u);
  EXPECT_EQ(classroom.lead().history().entry(0), kept);
  EXPECT_EQ(classroom.lead().history().bytes(), kept.dump().size());
}

// The teacher has nobody to wait for: the answer arrives within submit() and no write stays open.
// A write also marks the document dirty.
TEST(RealtimeCommit, TeacherWritesCommitAtOnce) {
  Classroom classroom;
  Answers answers;
  classroom.lead().submit("control/chat.send", chat(1), answers.reply());
  EXPECT_EQ(answers.texts, std::vector<std::string>{"ok"});
  EXPECT_TRUE(classroom.lead().open_writes().empty());
  EXPECT_TRUE(classroom.lead().dirty());
  EXPECT_EQ(classroom.lead().end().stage(), realtime::EndStage::Live);
  const auto& event = classroom.room.events.back();
  ASSERT_EQ(event.name, "event-committed");
  // The operation id is made during the submit and differs from run to run, so it is copied from
  // the event. The rest is compared as text, which fixes the order of the keys too.
  EXPECT_EQ(event.data.dump(), R"({"operationId":")" + event.data["operationId"].get<std::string>() +
                                   R"(","sequence":1,"kind":"control","path":"control/chat.send","author":"p-teacher"})");

  // Ending the class is an ordinary control write. Committing it moves the end stage from Live to
  // Ending and sets the flag in the published state.
  classroom.lead().submit("control/session.end", ordered_json::object(), answers.reply());
  EXPECT_EQ(classroom.lead().end().stage(), realtime::EndStage::Ending);
  EXPECT_TRUE(classroom.room[0].published->state.ending);
}

// Two failures at different depths: first a body that is refused for lacking an id, then a good
// body whose local save fails. Both must leave the document exactly as it was, since students
// build on its sequence.
TEST(RealtimeCommit, RefusedTeacherWritesLeaveTheDocumentAsItWas) {
  Classroom classroom;
  Answers answers;
  const std::string before = classroom.lead().document().dump();
  classroom.lead().submit("control/chat.send", {{"text", "no id"}}, answers.reply());
  EXPECT_EQ(answers.texts, std::vector<std::string>{"缺少消息 ID"});
  // A write refused for its content is told twice, to the caller and in the room state. The
  // refusals for being out of step, tested further down, go to just one of the two.
  EXPECT_EQ(classroom.room[0].published->state.error, "缺少消息 ID");
  EXPECT_EQ(classroom.lead().document().dump(), before);
  const auto sent = classroom.room.sent(classroom.room[0]);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["type"], "reject");

  // A failure after the reducer succeeded restores receipts and sequence too.
  Room room;
  room.save_local = [](const ordered_json&, std::uint64_t) -> quro_core::Result<void> {
    return quro_core::fail(std::string("本地恢复文件写入失败"));
  };
  auto& lead = room.join(kTeacher, realtime_harness::snapshot_of({kTeacher}));
  // The dump takes in the receipts and the sequence as well as the messages, so one comparison
  // covers everything the commit had touched.
  const std::string untouched = lead.core->document().dump();
  lead.core->submit("control/chat.send", chat(2), answers.reply());
  EXPECT_EQ(answers.texts.back(), "本地恢复文件写入失败");
  EXPECT_EQ(lead.core->document().dump(), untouched);
  // A commit that could not be saved must not enter the history either, or a later replay would
  // hand out an operation the document does not contain.
  EXPECT_TRUE(lead.core->history().empty());
  EXPECT_EQ(room.events.back().data["operation"], nullptr);
}

// --- Local writes -----------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  bool teacher;
  bool synced;
  bool ready;
  bool waiting;             // the write has a caller
  const char* answer;       // what the caller hears, or "" for none
  const char* error_text;   // the room state's error text afterwards
};

// A student may write only when in step and with the transport ready; the teacher does not need
// the transport. A refusal goes to the caller if there is one, and otherwise into the room state's
// error text, so exactly one of the two last columns is filled in a refused row.
TEST(RealtimeSubmit, WritesWaitForTheTeacher) {
  const RefusalCase cases[] = {
      {"student out of step", false, false, true, true, "正在等待老师同步课堂，请稍后重试", ""},
      {"student not ready", false, true, false, true, "正在等待老师同步课堂，请稍后重试", ""},
      {"fire and forget", false, false, true, false, "", "正在等待老师同步课堂"},
      {"student may write", false, true, true, true, "", ""},
      {"teacher needs no transport", true, true, false, true, "ok", ""},
  };
  for (const RefusalCase& row : cases) {
    SCOPED_TRACE(row.name);
    Classroom classroom;
    realtime::Core& core = row.teacher ? classroom.lead() : classroom.pupil();
    core.set_ready(row.ready);
    if (!row.synced) {
      // A receipt ahead of the document: the student waits for recovery.
      core.receive("t-1", Room::enveloped(realtime::messages::receipt(uuid(99), "p-student", "r", 9), 4));
    }
    // Checks that the setup of the row took effect, so that a wrong answer below cannot come from
    // a student who was in step by mistake.
    ASSERT_EQ(core.following().synced(), row.synced);
    Answers answers;
    core.submit("control/chat.send", chat(1), row.waiting ? std::optional(answers.reply()) : std::nullopt);
    // An empty expected answer covers two cases: a write with no caller, and a student's accepted
    // write that is still waiting for the teacher's commit.
    EXPECT_EQ(answers.texts.empty() ? "" : answers.texts[0], std::string(row.answer));
    EXPECT_EQ(classroom.room[row.teacher ? 0 : 1].published->state.error, row.error_text);
    // Readiness counts for the student alone, which is why the last row commits although its
    // transport is not ready.
    const bool refused = !row.synced || (!row.teacher && !row.ready);
    EXPECT_EQ(classroom.room.events.back().name, refused ? "event-submit-refused" : row.teacher ? "event-committed" : "event-proposal");
  }
}

// A click refused while out of step is told; the notice goes once the
// student may write, so it does not stand over a room that would take the
// click again.
TEST(RealtimeSubmit, TheWaitNoticeGoesOnceTheStudentMayWrite) {
  {
    SCOPED_TRACE("back in step");
    Classroom classroom;
    realtime::Core& core = classroom.pupil();
    // The receipt speaks of sequence 9 while the student's document is at 0. That gap puts the
    // student out of step without any commit having to go missing.
    core.receive("t-1", Room::enveloped(realtime::messages::receipt(uuid(99), "p-student", "r", 9), 4));
    core.submit("control/hand.set", ordered_json{{"raised", true}}, std::nullopt);
    EXPECT_EQ(classroom.room[1].published->state.error, "正在等待老师同步课堂");
    // The teacher's document is also at sequence 0. Taking it over whole is what ends the wait,
    // not a higher sequence.
    core.receive("t-1", Room::snapshot_for(kStudent, classroom.lead().document(), 4, classroom.lead().connections()));
    ASSERT_TRUE(core.following().synced());
    EXPECT_EQ(classroom.room[1].published->state.error, "");
  }
  {
    SCOPED_TRACE("transport ready again");
    Classroom classroom;
    realtime::Core& core = classroom.pupil();
    core.set_ready(false);
    core.submit("control/hand.set", ordered_json{{"raised", true}}, std::nullopt);
    EXPECT_EQ(classroom.room[1].published->state.error, "正在等待老师同步课堂");
    core.set_ready(true);
    EXPECT_EQ(classroom.room[1].published->state.error, "");
  }
  {
    SCOPED_TRACE("another notice stays");
    Classroom classroom;
    realtime::Core& core = classroom.pupil();
    core.set_ready(false);
    core.submit("control/hand.set", ordered_json{{"raised", true}}, std::nullopt);
    core.receive("t-1", Room::enveloped(realtime::messages::receipt(uuid(99), "p-student", "r", 9), 4));
    classroom.room[1].published->state.error = "课堂连接已断开";
    core.set_ready(true);
    EXPECT_EQ(classroom.room[1].published->state.error, "课堂连接已断开");
  }
}

// The limit counts writes that have no answer yet. The 65th is refused at once when it has a
// caller; without one, as with the viewport below, it is dropped with no error text. The 64
// proposals counted at the end show that neither was sent.
TEST(RealtimeSubmit, SixtyFourWritesAtMostAreOpen) {
  Classroom classroom;
  Answers answers;
  for (int number = 0; number < 64; ++number) {
    classroom.pupil().submit("control/chat.send", chat(number), answers.reply());
  }
  EXPECT_TRUE(answers.texts.empty());
  EXPECT_EQ(classroom.pupil().open_writes().size(), 64u);
  EXPECT_TRUE(classroom.room[1].published->state.busy);
  classroom.pupil().submit("control/chat.send", chat(64), answers.reply());
  EXPECT_EQ(answers.texts, std::vector<std::string>{"操作队列繁忙"});
  classroom.pupil().submit("control/board.viewport", ordered_json::object(), std::nullopt);
  EXPECT_EQ(classroom.pupil().open_writes().size(), 64u);
  EXPECT_EQ(classroom.room[1].published->state.error, "");
  const auto proposals = classroom.room.sent(classroom.room[1]);
  ASSERT_EQ(proposals.size(), 64u);
  EXPECT_EQ(proposals[0]["type"], "proposal");
  EXPECT_EQ(proposals[0]["base"], 0);
}

// The three ways a student's open write can end: its commit arrives, a receipt confirms it, or a
// reject refuses it. Each is matched to the write by the operation id.
TEST(RealtimeSubmit, StudentWritesAreAnsweredByCommitReceiptOrReject) {
  Classroom classroom;
  Answers answers;
  for (int number = 0; number < 3; ++number) {
    classroom.pupil().submit("control/chat.send", chat(number), answers.reply());
  }
  std::vector<std::string> ids;
  // The core makes the ids itself, so they are read back from the proposals, in the order in which
  // the writes were submitted.
  for (const auto& proposal : classroom.room.sent(classroom.room[1])) ids.push_back(proposal["id"]);
  ASSERT_EQ(ids.size(), 3u);

  // Commit of the first proposal.
  ordered_json commit = Room::enveloped(
      realtime::messages::commit(1, ids[0], "p-student", "control/chat.send", chat(0), "x", ordered_json::object()), 4);
  // This commit takes the student from 0 to 1, so the receipt for sequence 9 that follows is
  // ahead, while the later one for sequence 1 is level and can answer the write.
  classroom.pupil().receive("t-1", commit);
  // A receipt ahead of the local document: wait for recovery instead.
  classroom.pupil().receive("t-1", Room::enveloped(realtime::messages::receipt(ids[1], "p-student", "r", 9), 4));
  EXPECT_FALSE(classroom.pupil().following().synced());
  // The beat's last time is put 10 s into the past, so the student does not wait a full interval
  // before its next hello asks for help. The virtual clock stands still here, so the comparison
  // can be exact.
  EXPECT_EQ(classroom.pupil().hello_beat().last(), classroom.room.clock.now() - 10s);
  // A receipt in step answers; a rejection answers and shows its text.
  classroom.pupil().receive("t-1", Room::enveloped(realtime::messages::receipt(ids[1], "p-student", "r", 1), 4));
  classroom.pupil().receive("t-1", Room::enveloped(realtime::messages::reject(ids[2], "p-student", "不行"), 4));
  EXPECT_EQ(answers.texts, (std::vector<std::string>{"ok", "ok", "不行"}));
  EXPECT_TRUE(classroom.pupil().open_writes().empty());
  EXPECT_EQ(classroom.room[1].published->state.error, "不行");
  EXPECT_FALSE(classroom.room[1].published->state.busy);
}

// A command still waiting for the engine in its input queue is an own
// write too: a state published meanwhile (by a frame of a peer, say) must
// not read as settled, or a view would act again on rights it already
// asked to change.
TEST(RealtimeSubmit, AStatePublishedWhileACommandIsQueuedIsBusyUntilItIsTaken) {
  // The teacher's room is used because its writes commit at once and leave nothing open; the busy
  // flag can then come only from the counter of queued commands.
  Classroom classroom;
  auto& published = *classroom.room[0].published;
  // The test raises the counter by hand for one queued command. The submits do not lower it;
  // command_taken() does, bringing it from 1 to 0 and publishing the state again.
  ++published.commands_queued;
  classroom.lead().submit("control/chat.send", chat(1), std::nullopt);
  EXPECT_TRUE(published.state.busy) << "the first command is committed, the second still queued";
  classroom.lead().submit("control/chat.send", chat(2), std::nullopt);
  EXPECT_TRUE(published.state.busy);
  const auto version = published.state.version;
  classroom.lead().command_taken();
  EXPECT_FALSE(published.state.busy);
  EXPECT_EQ(published.commands_queued.load(), 0u);
  EXPECT_GT(published.state.version, version) << "the change of the flag is published";
}

// --- Students apply commits in sequence ---------------------------------------------------

TEST(RealtimeApply, CommitsAheadWaitForTheGap) {
  // With the document at 10, commits 12 and 13 are held and each leaves an event, while 10 is
  // dropped without one. Commit 11 closes the gap, and the two held commits follow in the same
  // call, taking the document to 13.
  Classroom classroom(10);
  realtime::Core& pupil = classroom.pupil();
  pupil.receive("t-1", classroom.commit(12, 12));
  pupil.receive("t-1", classroom.commit(13, 13));
  pupil.receive("t-1", classroom.commit(10, 10));  // already applied
  EXPECT_EQ(seq(pupil), 10u);
  EXPECT_FALSE(pupil.following().synced());
  // Finding a gap sets the hello beat back by at least 2.7 s, so recovery is asked for early.
  EXPECT_LE(pupil.hello_beat().last(), classroom.room.clock.now() - 2700ms);
  ASSERT_EQ(classroom.room.events.size(), 2u);
  EXPECT_EQ(classroom.room.events[0].data.dump(), R"({"have":10,"got":12,"held":1})");
  EXPECT_EQ(classroom.room.events[1].data.dump(), R"({"have":10,"got":13,"held":2})");

  pupil.receive("t-1", classroom.commit(11, 11));
  EXPECT_EQ(seq(pupil), 13u);
  EXPECT_TRUE(pupil.following().synced());
  EXPECT_TRUE(pupil.held().empty());
  const ordered_json& messages = pupil.document().at("messages");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["text"], "hi 11");
  EXPECT_EQ(messages[2]["text"], "hi 13");
  // Receipts stand in the order of application, 11, 12, 13, and not in the order of arrival, 12,
  // 13, 11.
  EXPECT_EQ(pupil.document().at("receiptOrder"), ordered_json::array({uuid(11), uuid(12), uuid(13)}));
}

// Commits 100 to 169 reach a student at 0, so none can be applied. Once 64 are held the store
// stops growing, but a further commit is still reported, with the count at 64.
TEST(RealtimeApply, AtMostSixtyFourCommitsAreHeld) {
  Classroom classroom;
  for (int number = 0; number < 70; ++number) classroom.pupil().receive("t-1", classroom.commit(100 + number, number));
  EXPECT_EQ(classroom.pupil().held().size(), 64u);
  EXPECT_EQ(classroom.room.events.back().data["held"], 64);
}

// Commit 11 does follow 10, but its body cannot be applied. The student keeps its document at 10
// and drops out of step instead of skipping the commit, which would leave it different from the
// teacher's.
TEST(RealtimeApply, AFailedCommitAsksForRecovery) {
  Classroom classroom(10);
  const std::string before = classroom.pupil().document().dump();
  // Had the beat been set back before this step, it would now read 15 s old. The exact 10 s
  // expected below therefore ties it to the failure itself.
  classroom.room.clock.advance(5s);
  classroom.pupil().receive("t-1", classroom.commit(11, 11, {{"text", "no id"}}));
  EXPECT_EQ(classroom.pupil().document().dump(), before);
  EXPECT_FALSE(classroom.pupil().following().synced());
  EXPECT_EQ(classroom.pupil().hello_beat().last(), classroom.room.clock.now() - 10s);
  ASSERT_EQ(classroom.room.events.size(), 1u);
  EXPECT_EQ(classroom.room.events[0].name, "event-apply-failed");
  EXPECT_EQ(classroom.room.events[0].data.dump(),
            R"({"sequence":11,"path":"control/chat.send","error":"缺少消息 ID"})");
  // The hello reports the last sequence that was really applied, 10, together with synced false,
  // which tells the teacher where the student stands.
  classroom.pupil().send_hello();
  const auto hello = classroom.room.sent(classroom.room[1]);
  ASSERT_EQ(hello.size(), 1u);
  EXPECT_EQ(hello[0]["synced"], false);
  EXPECT_EQ(hello[0]["sequence"], 10);
}

// The rows place the new teacher's document around the held commit 6. From 2 the commit does not
// follow and stays held; from 5 it follows and gives 6; from 9 it is already covered and goes.
struct OtherLineCase {
  const char* name;
  std::uint64_t document_term;  // the term of the student's document at sequence 5
  std::uint64_t theirs;         // the sequence of the new teacher client's document
  std::uint64_t after;          // the student's sequence once it took that document
  bool notice;                  // the recovery notice shows while it waits
};

TEST(RealtimeApply, ACommitOfAnotherTermIsNeverAppliedAndWaitsForTheTeachersDocument) {
  const OtherLineCase cases[] = {
      {"ahead of the new teacher client", 4, 2, 2, true},
      {"level with it", 4, 5, 6, true},
      {"behind it", 4, 9, 9, true},
      {"a start of unknown term", 0, 5, 6, false},
  };
  // The same teacher under a new connection and a newer term. Its sequence numbers may repeat
  // those of the earlier line with other content, so equal numbers prove nothing across terms.
  const Member replacement{"t-2", "p-teacher", "teacher", "5"};
  for (const OtherLineCase& row : cases) {
    SCOPED_TRACE(row.name);
    Room room;
    const ordered_json snapshot = realtime_harness::snapshot_of({kTeacher, kStudent});
    ordered_json mine = Document::create(snapshot);
    mine["sequence"] = "5";
    auto& pupil = room.join(kStudent, snapshot, mine, row.document_term);
    // The new teacher client's document is of its own line.
    pupil.core->receive("t-2", room.hello_from(replacement, row.theirs, true, 0, 5));
    // The student already follows term 5 while its document still belongs to the earlier term, or
    // to an unknown one. Commit 6 would fit the number 5, so the difference between these two
    // terms is all that keeps it out.
    ASSERT_EQ(pupil.core->following().term(), 5u);
    const std::string before = pupil.core->document().dump();

    // Commit 6 of the new teacher client follows its own 5, not ours.
    const ordered_json commit = Room::enveloped(
        realtime::messages::commit(6, uuid(6), "p-teacher", "control/chat.send", chat(6), "x", ordered_json::object()),
        5);
    pupil.core->receive("t-2", commit);
    EXPECT_EQ(pupil.core->document().dump(), before);
    EXPECT_FALSE(pupil.core->following().synced());
    EXPECT_TRUE(pupil.core->held().contains(6));
    EXPECT_LE(pupil.core->hello_beat().last(), room.clock.now() - 2700ms);
    EXPECT_EQ(pupil.published->state.error, row.notice ? realtime::messages::kSnapshotBehind : "");
    ASSERT_FALSE(room.events.empty());
    ASSERT_EQ(room.events.back().name, "event-other-line");
    EXPECT_EQ(room.events.back().data.dump(),
              R"({"sequence":6,"term":5,"documentTerm":)" + std::to_string(row.document_term) + "}");

    // The new teacher client's whole document is taken over, whatever its
    // sequence; the held commit follows it when it continues it.
    ordered_json theirs = Document::create(snapshot);
    theirs["sequence"] = std::to_string(row.theirs);
    pupil.core->receive("t-2", Room::snapshot_for(kStudent, theirs, 5));
    EXPECT_EQ(seq(*pupil.core), row.after);
    EXPECT_TRUE(pupil.core->following().synced());
    // Taking the document over also takes over its term. From here on commits of term 5 continue
    // the student's own line.
    EXPECT_EQ(pupil.core->following().document_term(), 5u);
    EXPECT_EQ(pupil.published->state.error, "");
    // Only the row that lands on 2 still holds the commit, because 3, 4 and 5 are missing before
    // it.
    EXPECT_EQ(pupil.core->held().contains(6), row.after < 6);
  }
}

// --- History bounds -----------------------------------------------------------------------

TEST(RealtimeHistory, KeepsAtMost2048EntriesAnd4MiB) {
  // Numbers 0 to 2049 make 2050 entries, two over the limit, so 0 and 1 are pushed out and 2
  // becomes the oldest.
  realtime::CommitHistory history;
  for (int number = 0; number < 2050; ++number) history.remember({{"sequence", number}});
  ASSERT_EQ(history.size(), 2048u);
  EXPECT_EQ(history.entry(0)["sequence"], 2);
  EXPECT_EQ(history.entry(2047)["sequence"], 2049);

  // Entries of about 1 MiB: the fifth pushes the oldest out.
  realtime::CommitHistory large;
  // With its keys each entry is 1,048,024 bytes as text. Four make 4,192,096, just under the
  // 4,194,304 of 4 MiB, and a fifth goes over, so the size limit acts long before the limit on
  // entries.
  const std::string big(1'048'000, 'x');
  for (int number = 0; number < 5; ++number) large.remember({{"sequence", number}, {"body", big}});
  // The sum is worked out afresh from the entries that are left, so it shows whether bytes() also
  // took off the entry that was pushed out.
  std::size_t total = 0;
  for (std::size_t index = 0; index < large.size(); ++index) total += large.entry(index).dump().size();
  EXPECT_EQ(large.size(), 4u);
  EXPECT_EQ(large.entry(0)["sequence"], 1);
  EXPECT_EQ(large.bytes(), total);
  EXPECT_LE(total, realtime::kMaxHistoryBytes);
}

// A replay must join on without a gap. With 40 to 45 kept, a peer at 39 can be served, but one at
// 38 also needs 39, which is gone. A peer at 45 gets an empty replay, which means it is up to date
// and is not the same as none.
TEST(RealtimeHistory, AReplayReachesBackOnlyToTheOldestKeptCommit) {
  realtime::CommitHistory history;
  // An empty history cannot vouch for anything, so it gives no replay even to a peer at 0.
  EXPECT_FALSE(history.after(0).has_value());
  for (std::uint64_t sequence = 40; sequence <= 45; ++sequence) history.remember({{"sequence", sequence}});
  const struct {
    std::uint64_t since;
    std::optional<std::vector<std::uint64_t>> replay;  // none: the history does not reach back
  } rows[] = {
      {38, std::nullopt}, {39, std::vector<std::uint64_t>{40, 41, 42, 43, 44, 45}},
      {43, std::vector<std::uint64_t>{44, 45}}, {45, std::vector<std::uint64_t>{}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.since);
    const auto found = history.after(row.since);
    ASSERT_EQ(found.has_value(), row.replay.has_value());
    if (!found) continue;
    std::vector<std::uint64_t> sequences;
    for (const ordered_json& commit : *found) sequences.push_back(commit["sequence"].get<std::uint64_t>());
    EXPECT_EQ(sequences, *row.replay);
  }

  // An oldest entry without a readable sequence reaches nowhere.
  realtime::CommitHistory unreadable;
  // The sequence is text here, not a number. Entry 41 alone would serve a peer at 40, yet the
  // answer is none, because the oldest entry decides how far back the history reaches.
  unreadable.remember({{"sequence", "40"}});
  unreadable.remember({{"sequence", 41}});
  EXPECT_FALSE(unreadable.after(40).has_value());

  // The replay memory answers once per peer.
  history.replayed("s-1", 39);
  // Looking with replayed_from() leaves the note in place; take_replay() below removes it, so a
  // second take for the same peer finds nothing.
  EXPECT_EQ(history.replayed_from("s-1"), 39u);
  const std::optional<realtime::CommitHistory::Replay> taken = history.take_replay("s-1");
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->since, 39u);
  EXPECT_EQ(taken->times, 1);
  EXPECT_FALSE(history.take_replay("s-1").has_value());
}

}  // namespace
