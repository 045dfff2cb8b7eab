// The ink state, its pump and the completion against a scripted room
// document: batching, reads, failures with retry and discard, the
// single-operation fallback, receipts and scenes taken in.
#include <gtest/gtest.h>

#include "workspace/cloud_scene/ink/pump.h"
#include "workspace/cloud_scene/ink_support.h"

namespace {

using namespace ink_testing;


// Runs the ink pump against a scripted room and checks both the requests the room received and the
// state left behind. One pass is ink::start, which takes a job from the state, ink::run, which
// carries it out, and ink::complete, which takes the outcome in and calls the hooks; drive does a
// pass and drive_all repeats it, while tests that need to act between the steps call them by hand.
// `active` keeps it to one job at a time, and a failed write leaves `error` and `retry`, which
// hold back further writes. The later tests feed replies and scenes straight to accept and
// observe.
ink::InkState ink_writer() {
  ink::InkState state;
  state.enabled = true;
  state.participant = kInkMe;
  return state;
}

// Any job that is not a batch counts as one, a cut with several pieces included.
std::size_t ink_batch_size(const ink::Job& job) {
  if (const auto* batch = std::get_if<ink::job::Batch>(&job.kind)) return batch->jobs.size();
  return 1;
}

// Two limits close a batch, the number of operations and the number of points; each half of the
// test reaches one of them.
TEST(CloudSceneInkPump, BatchesAreBoundedByOperationsAndPoints) {
  FakeRoom room;
  HookLog log;
  auto state = ink_writer();
  // Ten points each keep the total small, so the operation limit decides: 200 strokes go out as
  // 128 and then 72.
  for (std::uint32_t i = 0; i < 200; ++i) pend_create(state, ink_id(i), 10);
  auto jobs = drive_all(state, room, log);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(ink_batch_size(jobs[0]), 128u);
  EXPECT_EQ(ink_batch_size(jobs[1]), 72u);
  EXPECT_EQ(state.heads.size(), 200u);
  EXPECT_TRUE(state.creates.empty());
  EXPECT_TRUE(state.desired.empty());
  // The points moved into `content` without a copy.
  ASSERT_TRUE(state.content.contains(ink_id(5)));
  EXPECT_EQ(state.history.undo.size(), 1u) << "changes pending together are one step, in however many batches";
  EXPECT_EQ(room.paths, (std::vector<std::string>{"ink/batch", "ink/batch"}));

  auto big = ink_writer();
  // Two of these strokes would make 30000 points, too many for one batch, so each goes alone. A
  // lone stroke is sent as a plain create, not as a batch of one.
  for (std::uint32_t i = 0; i < 3; ++i) pend_create(big, ink_id(100 + i), 15000);
  FakeRoom other;
  auto big_jobs = drive_all(big, other, log);
  ASSERT_EQ(big_jobs.size(), 3u);
  for (const auto& job : big_jobs) EXPECT_EQ(kind_of(job), "create");
  EXPECT_EQ(big.heads.size(), 3u);
}

// Heads come with the scene but their points do not, so the pump reads them in slices: 300 strokes
// give 128, 128 and 44.
TEST(CloudSceneInkPump, ReadsLoadMissingPointsInSlices) {
  FakeRoom room;
  HookLog log;
  for (std::uint32_t i = 0; i < 300; ++i) room.put(ink_id(i), kInkOther);
  auto state = ink_writer();
  state.observe(room.scene());
  auto jobs = drive_all(state, room, log);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(ink::describe(jobs[0])["objects"], 128);
  EXPECT_EQ(ink::describe(jobs[1])["objects"], 128);
  EXPECT_EQ(ink::describe(jobs[2])["objects"], 44);
  EXPECT_EQ(state.content.size(), 300u);
  // Only writes are listed in `paths`; the reads above leave it empty.
  EXPECT_TRUE(room.paths.empty());

  // Points that do not read stop further reads with the load text; a write
  // still goes out.
  FakeRoom bad;
  bad.put(ink_id(1), kInkOther);
  bad.put(ink_id(2), kInkOther);
  // A point of three numbers instead of two does not read.
  bad.read_answers[ink_id(1).to_string()] = Json{{"points", Json::array({Json::array({1, 2, 3})})}};
  auto reader = ink_writer();
  reader.observe(bad.scene());
  drive(reader, bad, log);
  EXPECT_EQ(reader.load_error, "笔迹数据无效");
  // One unreadable stroke does not cost the others of the same read their points.
  EXPECT_TRUE(reader.content.contains(ink_id(2)));
  EXPECT_FALSE(reader.content.contains(ink_id(1)));
  pend_create(reader, ink_id(9), 3);
  auto next = drive(reader, bad, log);
  ASSERT_TRUE(next);
  EXPECT_EQ(kind_of(*next), "create");
  // Stroke 1 still has no points, but the load error keeps the pump from asking for them over and
  // over.
  EXPECT_FALSE(drive(reader, bad, log));
}

// A refused write stays in the state with its message until the participant either retries or
// discards it.
TEST(CloudSceneInkPump, FailedWriteWaitsForRetryOrDiscard) {
  FakeRoom room;
  HookLog log;
  // Captured by reference below, so flipping it changes the room's answer in mid-test.
  bool refusing = true;
  room.refuse = [&](const std::string&) -> std::optional<std::string> {
    if (refusing) return std::string("同步队列繁忙");
    return std::nullopt;
  };
  auto state = ink_writer();
  pend_create(state, ink_id(1), 4);
  drive(state, room, log);
  EXPECT_EQ(state.error, "同步队列繁忙");
  ASSERT_TRUE(state.retry);
  EXPECT_EQ(kind_of(state.retry->job), "create");
  ASSERT_EQ(log.event_names(), (std::vector<std::string>{"ink-write-failed"}));
  const Json& failed = log.events[0].second;
  EXPECT_EQ(failed["operation"]["job"], "create");
  // The event tells what the client knew of the stroke at the time of failure: still being
  // created, in neither the room nor the heads, and with no history job.
  EXPECT_EQ(failed["creating"], true);
  EXPECT_EQ(failed["inRoom"], false);
  EXPECT_EQ(failed["known"], false);
  EXPECT_EQ(failed["history"], nullptr);
  // Nothing more is written until the participant acts.
  EXPECT_FALSE(drive(state, room, log));
  EXPECT_EQ(room.paths.size(), 1u);

  refusing = false;
  ink::retry(state);
  auto jobs = drive_all(state, room, log);
  // The retry reads the shared ink anew before it writes, so the second attempt starts from the
  // room's present state.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(kind_of(jobs[0]), "refresh");
  EXPECT_EQ(kind_of(jobs[1]), "create");
  EXPECT_TRUE(state.heads.contains(ink_id(1)));
  EXPECT_FALSE(state.retry);
  EXPECT_TRUE(state.error.empty());

  // Discard: the unsaved stroke goes and the shared ink is read again.
  refusing = true;
  pend_create(state, ink_id(2), 4);
  drive(state, room, log);
  ASSERT_FALSE(state.error.empty());
  state.active = true;
  // Discarding is refused while a job is in flight, because its outcome has yet to be taken in.
  EXPECT_FALSE(ink::discard(state));
  state.active = false;
  EXPECT_TRUE(ink::discard(state));
  EXPECT_TRUE(state.creates.empty());
  EXPECT_FALSE(state.retry);
  refusing = false;
  auto after = drive(state, room, log);
  ASSERT_TRUE(after);
  // Only the read goes out; with the create dropped, there is nothing left to write for stroke 2.
  EXPECT_EQ(kind_of(*after), "refresh");
  EXPECT_FALSE(state.heads.contains(ink_id(2)));
}

// The class engine refuses a student's write while it waits for the
// teacher's sync ("try again shortly"): the stroke goes out by itself once
// its wait is over, the message shown meanwhile; any other refusal waits
// for the participant.
TEST(CloudSceneInkPump, RefusalsThatPassAreTriedAgainByThemselves) {
  using std::chrono::milliseconds;
  // The time is handed to resume_refused, so the waits are tested without sleeping.
  const quro_core::kit::MonotonicTime t0{};
  FakeRoom room;
  HookLog log;
  // The first drive uses up one refusal and the retry at 1000 ms the other, so the third attempt
  // is taken.
  int refusals_left = 2;
  room.refuse = [&](const std::string&) -> std::optional<std::string> {
    if (refusals_left-- > 0) return std::string("正在等待老师同步课堂，请稍后重试");
    return std::nullopt;
  };
  auto state = ink_writer();
  pend_create(state, ink_id(1), 4);
  drive(state, room, log);
  EXPECT_EQ(state.error, "正在等待老师同步课堂，请稍后重试");
  ASSERT_TRUE(state.retry);

  // The first wait is a second, the second two.
  struct Step {
    milliseconds at;
    bool writes;
  };
  // The wait runs from the first resume_refused call after a refusal. The call at 0 starts one
  // second, which ends at 1000; the write is refused again, the call at 1100 starts two seconds,
  // and so 3099 is too early and 3100 is due.
  const Step steps[] = {{milliseconds(0), false},    {milliseconds(999), false}, {milliseconds(1000), true},
                        {milliseconds(1100), false}, {milliseconds(3099), false}, {milliseconds(3100), true}};
  std::size_t writes = room.paths.size();
  for (const Step& step : steps) {
    // Has to come before the pump runs: it releases the held write once the wait is over, and
    // drive_all then sends it.
    ink::resume_refused(state, t0 + step.at);
    drive_all(state, room, log);
    EXPECT_EQ(room.paths.size() > writes, step.writes) << step.at.count() << " ms";
    writes = room.paths.size();
  }
  EXPECT_TRUE(state.error.empty());
  EXPECT_FALSE(state.retry);
  EXPECT_TRUE(state.heads.contains(ink_id(1)));
  // A write that is taken resets the count, so a later refusal starts again with the shortest
  // wait.
  EXPECT_EQ(state.refusals, 0u);

  // Another message stays until the participant acts.
  room.refuse = [](const std::string&) -> std::optional<std::string> { return std::string("同步队列繁忙"); };
  pend_create(state, ink_id(2), 4);
  drive(state, room, log);
  ink::resume_refused(state, t0 + milliseconds(10'000));
  // The first call would start a wait if there were one, and the second comes 90 seconds later,
  // far beyond the longest wait. The message still stands.
  ink::resume_refused(state, t0 + milliseconds(100'000));
  EXPECT_EQ(state.error, "同步队列繁忙");
  EXPECT_FALSE(drive(state, room, log));
}

// The wait starts at one second and doubles with each refusal: the fourth gives 8000 ms, and the
// ninth stays there instead of reaching 256000.
TEST(CloudSceneInkPump, ResumeWaitDoublesToEightSeconds) {
  using std::chrono::milliseconds;
  const std::pair<std::uint32_t, milliseconds> waits[] = {
      {1, milliseconds(1000)}, {2, milliseconds(2000)}, {3, milliseconds(4000)}, {4, milliseconds(8000)},
      {9, milliseconds(8000)}};
  for (const auto& [refusals, wait] : waits) EXPECT_EQ(ink::resume_wait(refusals), wait) << refusals;
}

// The steps are called by hand so that the right to write can go away between the room's answer
// and its completion.
TEST(CloudSceneInkPump, WritingTakenAwayMidWriteKeepsNoRetry) {
  FakeRoom room;
  HookLog log;
  room.refuse = [](const std::string&) { return std::optional<std::string>("对象已更新，请重试"); };
  auto state = ink_writer();
  pend_create(state, ink_id(1), 4);
  auto started = ink::start(state, kRoomIdentity);
  ASSERT_TRUE(started);
  auto outcome = ink::run(room, *started);
  // Both changes come after the run, so the outcome belongs to a participant who may no longer
  // write. The message is still shown, but a kept retry would be a write that is not allowed.
  state.enabled = false;
  state.clear_history();
  ink::complete(state, std::move(outcome), *started, kRoomIdentity, log.hooks());
  EXPECT_EQ(state.error, "对象已更新，请重试");
  EXPECT_FALSE(state.retry);
}

TEST(CloudSceneInkPump, ResultOfAnotherSessionIsDropped) {
  FakeRoom room;
  HookLog log;
  auto state = ink_writer();
  pend_create(state, ink_id(1), 4);
  // Once with no session at all and once with an identity other than the one the job was started
  // under.
  for (const std::optional<ink::Identity>& now :
       {std::optional<ink::Identity>(), std::optional(ink::Identity{"session", "connection", "2"})}) {
    auto started = ink::start(state, kRoomIdentity);
    ASSERT_TRUE(started);
    EXPECT_FALSE(ink::start(state, kRoomIdentity)) << "one job at a time";
    ink::complete(state, ink::run(room, *started), *started, now, log.hooks());
    // Dropping the result must still clear the flag, or no job could ever start again; the second
    // round of the loop depends on it.
    EXPECT_FALSE(state.active);
    EXPECT_TRUE(state.heads.empty());
    // The stroke stays pending and can go out under the new session.
    EXPECT_TRUE(state.creates.contains(ink_id(1)));
    EXPECT_TRUE(log.calls.empty());
  }
}

// A shared stroke S erased into pieces P1 and P2 by this participant.
void ink_erase_into_pieces(ink::InkState& state, FakeRoom& room, const Uuid& s, const Uuid& p1, const Uuid& p2) {
  // The room must hold the stroke before its scene is observed, as that is what gives the state a
  // head, and with it the revision the cut expects.
  room.put(s, kInkMe);
  state.observe(room.scene());
  state.content[s] = model::SharedPoints({{0, 0}, {1, 1}});
  state.projected.insert(s);
  // The removal and the two creates are separate entries; the "cut" member naming the source lets
  // changes() join them into one job.
  state.desired[s] = std::nullopt;
  for (const auto& piece : {p1, p2}) {
    pend_create(state, piece, 2);
    state.creates[piece].body["cut"] = {{"source", s.to_string()}, {"from", 0.0}, {"to", 1.0}, {"offset", {{"x", 0}, {"y", 0}}}};
  }
}

// A room that does not know cuts or batches makes the client fall back to single operations for
// the rest of the state's life, as far as this test follows it, without showing an error.
TEST(CloudSceneInkPump, UnknownOperationsSwitchToSingleOperations) {
  const Uuid s = ink_id(1);
  const Uuid p1 = ink_id(2);
  const Uuid p2 = ink_id(3);
  FakeRoom room;
  HookLog log;
  room.refuse = [](const std::string& path) -> std::optional<std::string> {
    if (path.ends_with("/cut") || path == "ink/batch") return std::string("未知对象操作");
    return std::nullopt;
  };
  auto state = ink_writer();
  ink_erase_into_pieces(state, room, s, p1, p2);
  // Completion asks for another pass through this hook, so the fallback writes run nested inside
  // the first drive call.
  log.pump = [&] { drive(state, room, log); };
  auto first = drive(state, room, log);
  ASSERT_TRUE(first);
  EXPECT_EQ(kind_of(*first), "cut");
  EXPECT_TRUE(state.singles);
  EXPECT_TRUE(state.error.empty());
  EXPECT_EQ(log.event_names(), (std::vector<std::string>{"ink-write-failed", "ink-legacy-teacher"}));
  // The pump ran again at once and wrote the cut as single operations.
  const std::vector<std::string> expected = {"ink/" + s.to_string() + "/cut", "ink", "ink",
                                             "ink/" + s.to_string() + "/remove"};
  // The pieces are created before the source is removed, so a failure in between leaves too much
  // ink and not too little.
  EXPECT_EQ(room.paths, expected);
  EXPECT_TRUE(state.heads.contains(p1));
  EXPECT_TRUE(state.heads.contains(p2));
  EXPECT_FALSE(state.heads.contains(s));
  EXPECT_TRUE(state.archive.contains(s));
  // The single creates go out without the "cut" member that the pending bodies carried.
  for (const auto& body : room.bodies) EXPECT_FALSE(body.contains("cut"));
}

// The refusal is compared as a whole text: a prefix, a full stop or a missing space makes it an
// ordinary failure.
TEST(CloudSceneInkPump, OnlyTheExactRefusalTextsAreLegacy) {
  struct LegacyCase {
    std::string refusal;
    bool legacy;
  };
  for (const auto& c : std::vector<LegacyCase>{{"未知对象操作", true},
                                               {"无效对象 ID", true},
                                               {"服务器：未知对象操作", false},
                                               {"未知对象操作。", false},
                                               {"无效对象ID", false}}) {
    FakeRoom room;
    HookLog log;
    room.refuse = [&](const std::string& path) -> std::optional<std::string> {
      if (path == "ink/batch") return c.refusal;
      return std::nullopt;
    };
    auto state = ink_writer();
    pend_create(state, ink_id(1), 3);
    // Two strokes are needed here, since one alone would be sent as a create and never reach the
    // refused path.
    pend_create(state, ink_id(2), 3);
    drive(state, room, log);
    EXPECT_EQ(state.singles, c.legacy) << c.refusal;
    EXPECT_EQ(state.error.empty(), c.legacy) << c.refusal;
    // The extra pass is asked for only on the fallback; an ordinary failure waits for the
    // participant.
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "pump"), c.legacy ? 1 : 0) << c.refusal;
  }
}

// A cut split into single writes can stop halfway. What was written is accepted, and only the rest
// is kept for a retry.
TEST(CloudSceneInkPump, SinglesPartlyWrittenAcceptTheWrittenPart) {
  const Uuid s = ink_id(1);
  const Uuid p1 = ink_id(2);
  const Uuid p2 = ink_id(3);
  FakeRoom room;
  HookLog log;
  room.refuse = [&](const std::string& path) -> std::optional<std::string> {
    if (path.ends_with("/remove")) return std::string("网络中断");
    return std::nullopt;
  };
  auto state = ink_writer();
  ink_erase_into_pieces(state, room, s, p1, p2);
  // The cut was refused as unknown before: it goes out again split.
  auto cut = state.changes();
  ASSERT_TRUE(cut);
  state.singles = true;
  // Sets up by hand what the earlier refusal would have left: the whole cut as the retry, with the
  // source's head as its base.
  state.retry = ink::Retry{*cut, ink::Base{{s, state.heads.at(s)}}};
  auto started = ink::start(state, kRoomIdentity);
  ASSERT_TRUE(started);
  ASSERT_TRUE(started->parts);
  // Two creates and one removal, in that order.
  ASSERT_EQ(started->parts->size(), 3u);
  auto outcome = ink::run(room, *started);
  // Three parts but two replies: the refused removal gave none, and the count of replies tells how
  // many parts were written.
  ASSERT_EQ(outcome.replies.size(), 2u);
  // Copied out here because the outcome is moved into complete further down.
  const Json r1 = outcome.replies[0];
  const Json r2 = outcome.replies[1];
  // The written part is accepted as a batch with the replies in batch form.
  ink::InkState copy = state;
  // Done on a copy, so that the state itself still has the whole job ahead of it when complete
  // runs.
  EXPECT_EQ(copy.accept(ink::Job{ink::job::Batch{{(*started->parts)[0], (*started->parts)[1]}}}, started->base,
                        Json{{"replies", Json::array({r1, r2})}}, false),
            std::nullopt);
  ink::complete(state, std::move(outcome), *started, kRoomIdentity, log.hooks());
  EXPECT_TRUE(state.heads.contains(p1));
  EXPECT_TRUE(state.heads.contains(p2));
  EXPECT_TRUE(state.heads.contains(s));
  EXPECT_EQ(state.error, "网络中断");
  ASSERT_TRUE(state.retry);
  // The retry has shrunk from the cut to its last part, so the pieces are not created a second
  // time.
  EXPECT_EQ(kind_of(state.retry->job), "remove");
}

// If the room refuses a stroke because its parent is gone and the layout confirms this, retrying
// cannot help, so the stroke goes without a message.
TEST(CloudSceneInkPump, WriteOnARemovedParentDropsTheStrokeQuietly) {
  const Uuid parent = ink_id(50, 0x70);
  FakeRoom room;
  HookLog log;
  // Without this the parent would still count as present, and the refusal would be one to show and
  // retry.
  log.confirmed = [&](const Uuid& id) { return id != parent; };
  room.refuse = [](const std::string&) { return std::optional<std::string>("父对象不存在"); };
  auto state = ink_writer();
  pend_create(state, ink_id(1), 3);
  state.creates[ink_id(1)].body["parentId"] = parent.to_string();
  drive(state, room, log);
  EXPECT_TRUE(state.error.empty());
  EXPECT_FALSE(state.retry);
  EXPECT_TRUE(state.creates.empty());
  EXPECT_TRUE(state.desired.empty());
  // The order is part of the check: the layout is brought up to date first, then the projections,
  // and the redraw comes last.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"layout", "project", "ink_project", "redraw"}));
}

// A failed snapshot read does not undo the write before it: the head comes from the write's own
// reply, and the read is left to do as a refresh.
TEST(CloudSceneInkPump, SnapshotReadFailures) {
  FakeRoom room;
  HookLog log;
  room.snapshot_fails = true;
  auto state = ink_writer();
  pend_create(state, ink_id(1), 3);
  drive(state, room, log);
  EXPECT_TRUE(state.heads.contains(ink_id(1)));
  EXPECT_TRUE(state.refresh);
  auto refresh = drive(state, room, log);
  ASSERT_TRUE(refresh);
  EXPECT_EQ(kind_of(*refresh), "refresh");
  EXPECT_EQ(state.error, "快照读取失败");
  // The flag is cleared even though the refresh failed, so the pump does not repeat it without
  // end. There is no retry because no write is outstanding.
  EXPECT_FALSE(state.refresh);
  EXPECT_FALSE(state.retry);
}

// Feeds accept one reply after another and checks the message for each, then what a removal, a
// refused batch and a refused cut leave in the state.
TEST(CloudSceneInkPump, ReceiptMessages) {
  const Uuid a = ink_id(1);
  const Uuid b = ink_id(2);
  const Uuid p1 = ink_id(0xABC, 0xCD);  // letters in its text
  const Uuid p2 = ink_id(4);
  auto base_state = ink_writer();
  base_state.heads[a] = *ink::read_head(head_json(a, kInkMe, "9"));
  base_state.heads[b] = *ink::read_head(head_json(b, kInkMe, "9"));
  base_state.revision = 9;
  const ink::Job create{ink::job::Create{Json::object(), p1}};
  const ink::Job remove{ink::job::Remove{"9", a}};
  const ink::Job move{ink::job::Move{"9", a, {0, 0, 5, 5, 1}}};
  const ink::Job cut{ink::job::Cut{"9", {{p1, Json::object()}, {p2, Json::object()}}, b}};
  const ink::Job batch{ink::job::Batch{{move, remove}}};
  std::string upper = p1.to_string();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Json upper_head = head_json(p1, kInkMe, "10");
  // The id is the same number in other letters. It is refused, so the receipt is compared by its
  // text and not by the parsed id.
  upper_head["id"] = upper;

  struct ReceiptCase {
    const char* name;
    ink::Job job;
    Json reply;
    std::optional<std::string> message;
  };
  // Entries 8 and 9, the batch and the cut with one piece, are used again by index below, so a new
  // case belongs at the end. The revision of 21 digits is 10 to the power of 20, beyond what 64
  // bits hold.
  const std::vector<ReceiptCase> cases = {
      {"create", create, head_json(p1, kInkMe, "10"), std::nullopt},
      {"create in upper case", create, upper_head, "笔迹回执身份不符"},
      {"create not a head", create, Json{{"id", p1.to_string()}}, "笔迹回执无效"},
      {"remove", remove, Json{{"id", a.to_string()}, {"sceneRevision", "17"}}, std::nullopt},
      {"remove without revision", remove, Json{{"id", a.to_string()}}, "笔迹回执缺少版本"},
      {"remove numeric revision", remove, Json{{"id", a.to_string()}, {"sceneRevision", 17}}, "笔迹回执缺少版本"},
      {"remove of another", remove, Json{{"id", b.to_string()}, {"sceneRevision", "17"}}, "笔迹回执身份不符"},
      {"revision of 21 digits", remove, Json{{"id", a.to_string()}, {"sceneRevision", "100000000000000000000"}},
       "笔迹回执版本无效"},
      {"batch of three for two", batch,
       Json{{"replies", Json::array({head_json(a, kInkMe, "10"), Json::object(), Json::object()})}}, "笔迹回执无效"},
      {"cut with one piece of two", cut,
       Json{{"id", b.to_string()}, {"revision", "10"}, {"pieces", Json::array({head_json(p1, kInkMe, "10")})}},
       "笔迹回执无效"},
      {"cut of another", cut, Json{{"id", a.to_string()}, {"revision", "10"}, {"pieces", Json::array()}},
       "笔迹回执身份不符"},
  };
  for (const auto& c : cases) {
    // Each case gets its own copy, since accept changes the state even for some replies it
    // refuses.
    auto state = base_state;
    EXPECT_EQ(state.accept(c.job, ink::Base(state.heads), c.reply, true), c.message) << c.name;
  }

  // Effects: a removal leaves the stroke archived at the removal's revision.
  auto state = base_state;
  ASSERT_EQ(state.accept(remove, ink::Base(state.heads), Json{{"id", a.to_string()}, {"sceneRevision", "17"}}, true),
            std::nullopt);
  // The archived head takes the removal's revision in place of its "9", and the scene revision
  // rises from 9 to 17 with it.
  EXPECT_EQ(state.archive.at(a).revision, "17");
  EXPECT_FALSE(state.heads.contains(a));
  EXPECT_EQ(state.revision, 17u);
  // A batch refused as a whole leaves every stroke as it was.
  auto whole = base_state;
  (void)whole.accept(batch, ink::Base(whole.heads), cases[8].reply, true);
  // The first of the three replies would have fitted the move, but the count is checked before any
  // of them is taken in.
  EXPECT_EQ(whole.heads, base_state.heads);
  // A cut whose pieces do not fit has moved its stroke to the archive already.
  auto partly = base_state;
  (void)partly.accept(cut, ink::Base(partly.heads), cases[9].reply, true);
  EXPECT_TRUE(partly.archive.contains(b));
  EXPECT_FALSE(partly.retry);
}

// Covers replies that arrive late, the record flag of accept, and what done leaves pending.
TEST(CloudSceneInkPump, StaleRepliesAndRecording) {
  const Uuid a = ink_id(1);
  auto state = ink_writer();
  state.heads[a] = *ink::read_head(head_json(a, kInkMe, "9"));
  state.history.record({{a, "9", ink::Placement{0, 0, 1, 1, 0}, ink::Placement{1, 1, 1, 1, 0}}});
  // Expects revision "4" while the head is already at "9", as if a newer scene had come in while
  // the move was under way.
  const ink::Job move{ink::job::Move{"4", a, {0, 0, 5, 5, 1}}};
  EXPECT_EQ(state.accept(move, {}, head_json(a, kInkMe, "5"), true), std::nullopt);
  // The reply's "5" is older than the known "9", so it is taken without a message but does not
  // replace the head.
  EXPECT_EQ(state.heads.at(a).revision, "9");
  EXPECT_TRUE(state.history.undo.empty()) << "a stale stroke leaves the history";

  // With the record flag clear nothing is recorded and the history job stays.
  auto quiet = ink_writer();
  quiet.heads[a] = *ink::read_head(head_json(a, kInkMe, "9"));
  quiet.history_job = move;
  EXPECT_EQ(quiet.accept(move, ink::Base(quiet.heads), head_json(a, kInkMe, "12"), false), std::nullopt);
  EXPECT_TRUE(quiet.history.undo.empty());
  // The job stays although the reply matches it; clearing it is tied to the record flag.
  EXPECT_TRUE(quiet.history_job);
  // A newer placement pending since stays pending after the move is done.
  quiet.desired[a] = ink::Placement{7, 7, 7, 7, 7};
  quiet.done(move);
  // The pending placement of all sevens differs from the one the move wrote, so done must keep it
  // or the newer move would be lost.
  EXPECT_TRUE(quiet.desired.contains(a));
}

TEST(CloudSceneInkPump, ScenesTakenIn) {
  const Uuid a = ink_id(1);
  const Uuid b = ink_id(2);
  auto state = ink_writer();
  // The plus sign is accepted, and the revision reads as 12.
  Json scene = {{"revision", "+12"}, {"ink", Json::array({head_json(a, kInkMe, "3"), head_json(b, kInkMe, "4")})}};
  state.observe(scene);
  EXPECT_EQ(state.revision, 12u);
  EXPECT_EQ(state.heads.size(), 2u);
  // Each of these scenes lists no ink, so taking one in would empty the heads. "-13" and "1a" do
  // not read as revisions, and "11" is behind the known 12.
  for (const char* revision : {"-13", "1a", "", "11"}) {
    Json other = {{"revision", revision}, {"ink", Json::array()}};
    state.observe(other);
    EXPECT_EQ(state.heads.size(), 2u) << revision;
  }
  // One bad head: the whole list is refused and the known strokes stay.
  Json bad = head_json(b, kInkMe, "4");
  bad["color"] = -1;
  state.observe(Json{{"revision", "20"}, {"ink", Json::array({head_json(a, kInkMe, "3"), bad})}});
  EXPECT_EQ(state.heads.size(), 2u);
  // The refused scene must not leave its 20 behind, or the scene at 13 below would count as old.
  EXPECT_EQ(state.revision, 12u);
  // The same id twice: the later head wins.
  state.observe(Json{{"revision", "13"}, {"ink", Json::array({head_json(a, kInkMe, "3"), head_json(b, kInkMe, "4"),
                                                              head_json(a, kInkMe, "6")})}});
  EXPECT_EQ(state.heads.at(a).revision, "6");
  // A stroke the room dropped loses its pending move, unless a retry holds it.
  state.desired[a] = ink::Placement{1, 1, 1, 1, 1};
  state.desired[b] = ink::Placement{2, 2, 2, 2, 2};
  // Only stroke b is held by a retry, which is what sets it apart from a when the next scene drops
  // both.
  state.retry = ink::Retry{ink::Job{ink::job::Move{"4", b, {2, 2, 2, 2, 2}}}, {}};
  state.observe(Json{{"revision", "14"}, {"ink", Json::array()}});
  EXPECT_FALSE(state.desired.contains(a));
  EXPECT_TRUE(state.desired.contains(b));
  // The retry still refers to it, so its head is kept in the archive.
  EXPECT_TRUE(state.archive.contains(b));
  EXPECT_FALSE(state.archive.contains(a)) << "nothing refers to it any more";

  auto summary_state = ink_writer();
  pend_create(summary_state, ink_id(5), 3);
  EXPECT_EQ(summary_state.summary().dump(),
            R"({"creates":1,"changes":1,"history":null,"failed":null,"legacy":false,"error":""})");
  // With nothing pending there is no job.
  EXPECT_FALSE(ink_writer().changes());
  auto one = summary_state.changes();
  ASSERT_TRUE(one);
  EXPECT_EQ(kind_of(*one), "create");
  // A pending move back to the head's own placement is dropped unwritten.
  auto back = ink_writer();
  back.heads[a] = *ink::read_head(head_json(a, kInkMe, "3"));
  back.desired[a] = back.heads[a].placement;
  // Asking for changes also tidies up: the placement equals the head's, so no job results and the
  // entry is erased.
  EXPECT_FALSE(back.changes());
  EXPECT_TRUE(back.desired.empty());
  // While a job is in flight nothing is pruned.
  back.archive[b] = back.heads[a];
  // Nothing refers to the archived stroke b, so it would be pruned but for this flag; the job's
  // completion may still need the archive.
  back.active = true;
  back.prune_history();
  EXPECT_TRUE(back.archive.contains(b));
}

// The same pending erase is asked for twice, once as a grouped cut and once in single mode,
// without a room in between.
TEST(CloudSceneInkPump, CutGroupsAndSingleMode) {
  const Uuid s = ink_id(1);
  const Uuid p1 = ink_id(2);
  const Uuid p2 = ink_id(3);
  FakeRoom room;
  auto state = ink_writer();
  ink_erase_into_pieces(state, room, s, p1, p2);
  auto job = state.changes();
  ASSERT_TRUE(job);
  ASSERT_EQ(kind_of(*job), "cut");
  const auto& cut = std::get<ink::job::Cut>(job->kind);
  ASSERT_EQ(cut.pieces.size(), 2u);
  EXPECT_EQ(cut.pieces[0].first, p1);
  EXPECT_EQ(cut.pieces[1].first, p2);
  // Works on a copy, which still has everything pending: changes() hands out the cut but does not
  // clear it.
  auto single = state;
  single.singles = true;
  std::vector<std::string> kinds;
  for (int i = 0; i < 3; ++i) {
    auto next = single.changes();
    ASSERT_TRUE(next);
    kinds.push_back(kind_of(*next));
    // Takes the job off the pending work; without it the next changes() call would give the same
    // job again.
    single.done(*next);
    if (const auto* create = std::get_if<ink::job::Create>(&next->kind)) {
      // Plays the room's part by giving each created piece a head, and below by dropping the
      // source's once it is removed.
      single.heads[create->id] = *ink::read_head(head_json(create->id, kInkMe, "30"));
    } else {
      single.heads.erase(s);
    }
  }
  // As in the fallback test, the source goes last, after both its pieces exist.
  EXPECT_EQ(kinds, (std::vector<std::string>{"create", "create", "remove"}));
}

}  // namespace
