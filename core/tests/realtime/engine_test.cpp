// Start-up of the engine (checks, the start document, the dirty rule), the
// engine loop with its shutdown, and the channels between the threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <filesystem>
#include <optional>
#include <thread>

#include "app.h"
#include "control/client.h"
#include "kit/base64.h"
#include "kit/clock.h"
#include "kit/random.h"
#include "realtime/channel.h"
#include "realtime/core.h"
#include "realtime/document/cache_path.h"
#include "realtime/document/document.h"
#include "realtime/engine.h"
#include "realtime/engine_fixture.h"
#include "realtime/engine_thread.h"
#include "realtime/handle_link.h"
#include "realtime/recovery_file.h"
#include "realtime/thread_keeper.h"
#include "realtime/wire.h"
#include "testkit/closed_port.h"
#include "testkit/environment.h"

namespace {

using namespace std::chrono_literals;
using engine_test::Joins;
using engine_test::Person;
using nlohmann::ordered_json;
namespace realtime = quro_core::realtime;
using Document = quro_core::realtime::document::Document;

// --- Channels ---------------------------------------------------------------

TEST(EngineChannel, OffersNeverWaitAndSayWhyTheyFail) {
  auto [sender, receiver] = realtime::make_channel<int>(2);
  int one = 1, two = 2, three = 3;
  EXPECT_EQ(sender.try_send(std::move(one)), realtime::SendStatus::Sent);
  EXPECT_EQ(sender.try_send(std::move(two)), realtime::SendStatus::Sent);
  // Two values fill the capacity of 2, so the third offer comes back at once as Full and is not
  // queued.
  EXPECT_EQ(sender.try_send(std::move(three)), realtime::SendStatus::Full);
  EXPECT_EQ(receiver.try_receive().value, 1);
  EXPECT_EQ(receiver.receive_for(1ms).value, 2);
  // The channel is empty but its sender still lives, so the result is Timeout and not Closed.
  EXPECT_EQ(receiver.receive_for(1ms).status, realtime::ReceiveStatus::Timeout);
  receiver.close();
  // The buffer is empty by now, so only close() can be the cause of the refusal.
  EXPECT_EQ(sender.try_send(std::move(three)), realtime::SendStatus::Closed);
}

TEST(EngineChannel, DroppingEverySenderClosesAfterWhatIsBuffered) {
  auto [sender, receiver] = realtime::make_channel<std::string>(4);
  {
    // A copy counts as a sender of its own: resetting the original leaves the channel open until
    // the copy goes at the end of this block.
    realtime::Sender<std::string> copy = sender;
    EXPECT_EQ(copy.try_send("kept"), realtime::SendStatus::Sent);
    sender.reset();
    EXPECT_EQ(receiver.receive_for(1ms).value, "kept");
    EXPECT_EQ(receiver.receive_for(1ms).status, realtime::ReceiveStatus::Timeout);  // a copy lives
  }
  EXPECT_EQ(receiver.receive_for(1s).status, realtime::ReceiveStatus::Closed);
}

TEST(EngineChannel, WaitingSendGoesInWhenRoomComesFreeAndEndsOnClose) {
  auto [sender, receiver] = realtime::make_channel<int>(1);
  // Fills the only slot, so that the send below has to wait until the taker removes this value.
  EXPECT_EQ(sender.try_send(1), realtime::SendStatus::Sent);
  std::thread taker([&receiver] {
    std::this_thread::sleep_for(20ms);
    (void)receiver.try_receive();
  });
  EXPECT_EQ(sender.send(2), realtime::SendStatus::Sent);
  taker.join();
  // The taker removed the 1, so the value that waited is now the one in the slot.
  EXPECT_EQ(receiver.try_receive().value, 2);

  EXPECT_EQ(sender.try_send(3), realtime::SendStatus::Sent);
  std::thread closer([&receiver] {
    std::this_thread::sleep_for(20ms);
    receiver.close();
  });
  // The slot still holds 3 and nobody takes it, so this send can end only through close(); the 4
  // is not delivered.
  EXPECT_EQ(sender.send(4), realtime::SendStatus::Closed);
  closer.join();
}

TEST(EngineChannel, ReceiveWakesWhenTheLastSenderGoes) {
  auto [sender, receiver] = realtime::make_channel<int>(1);
  // Moving the sender into the thread leaves it as the only one, so its reset is what closes the
  // channel. The lambda must be mutable because reset changes the captured sender.
  std::thread dropper([sender = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    sender.reset();
  });
  // Closed, not timed out: the wait ended because the sender went (the
  // limit is for a wake-up that never comes).
  EXPECT_EQ(receiver.receive_for(5min).status, realtime::ReceiveStatus::Closed);
  dropper.join();
}

// --- Start-up ---------------------------------------------------------------

std::size_t thread_count() {
  std::size_t count = 0;
  // Linux lists one directory entry per thread of this process here, so the count includes the
  // test's own thread.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Starts whole engines through realtime::start with a virtual clock, a seeded random source and a
// service address on a closed port. Tests prepare the checkpoint and the recovery file, start the
// engine and look at the document it published. Since checkpoint saves cannot succeed here, the
// diagnostics events serve to show that one was attempted.
class EngineStartTest : public ::testing::Test {
 protected:
  // Must come before any recovery path is worked out or any engine is started, so that files
  // placed under HOME end up in this test's temporary directory.
  void SetUp() override { environment.set("HOME", home.path().string()); }
  // The engines' threads use this fixture's clock, random source and
  // recorder until they end.
  void TearDown() override { realtime::keeper::join_all(); }

  // Drops a started engine and waits until its threads have ended.
  static void stop(std::unique_ptr<realtime::Bridge>& bridge) {
    // The order matters: dropping the bridge is what tells the threads to end, and join_all then
    // waits for them. In TearDown join_all suffices, because the bridges are locals of the tests
    // and have gone by then.
    bridge.reset();
    realtime::keeper::join_all();
  }

  // Each call makes a new client for the same address, so the base text that goes into the
  // recovery path is the same for the tests and for the engine.
  quro_core::control::Client client() const {
    return *quro_core::control::Client::create(closed.url());
  }

  realtime::StartOptions options(std::optional<std::uint64_t> checkpoint_term = std::nullopt) {
    realtime::StartOptions chosen;
    chosen.clock = &clock;
    chosen.random = &random;
    chosen.checkpoint_term = checkpoint_term;
    chosen.record = events.recorder();
    chosen.write_wait = 5s;
    return chosen;
  }

  quro_core::Result<std::unique_ptr<realtime::Bridge>> start(const Person& person, ordered_json join,
                                                             ordered_json checkpoint = nullptr,
                                                             std::optional<std::uint64_t> checkpoint_term = std::nullopt) {
    (void)person;
    // The path names room-1, which is also the default room of Joins, so path, identity and
    // snapshot agree. A checkpoint left at JSON null stands for a class without one.
    return realtime::start(client(), tenant, "v1/tenants/" + tenant + "/sessions/room-1", std::move(join),
                           std::move(checkpoint), options(checkpoint_term));
  }

  // A room document at `sequence` whose session title tells where it came from.
  ordered_json document(std::uint64_t sequence, std::string title) const {
    // The snapshot lists the teacher alone, so a student who starts from this document is missing
    // from it. The sequence is kept as decimal text, as in the documents the engine publishes.
    ordered_json made = Document::create(joins.snapshot({engine_test::kTeacher}));
    made["sequence"] = std::to_string(sequence);
    made["session"]["title"] = std::move(title);
    return made;
  }

  std::filesystem::path recovery_file(const Person& person) const {
    // Has to give the path that the engine itself uses, since the tests save a copy here before
    // the start and read the engine's own file afterwards. The participant is part of it, so two
    // people in one room do not share a file.
    return realtime::cache_path(client().base_text(), tenant, joins.room(), person.participant);
  }

  static ordered_json published(const realtime::Bridge& bridge) {
    // The engine thread replaces the published document while tests read it, so the whole copy is
    // made under its mutex.
    realtime::Published& shared = *bridge.handle().link()->published;
    const std::lock_guard lock(shared.document_mutex);
    return shared.document.whole();
  }

  // Members are destroyed in reverse order, so the directory outlives the environment object
  // through which HOME points to it.
  quro_test::TempDir home;
  quro_test::ScopedEnvironment environment;
  quro_test::ClosedPort closed;
  // Wall time starts now: recovery files older than 30 days are pruned.
  quro_core::kit::VirtualClock clock{quro_core::kit::SleepMode::Advance, std::chrono::system_clock::now()};
  quro_core::kit::SeededRandom random{3};
  engine_test::Events events;
  Joins joins;
  std::string tenant = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
};

// Each row spoils one thing in a join that is otherwise good and expects the text for that fault.
// Malformed parts and failed verification have different texts, so a row also shows which check
// refused the join.
TEST_F(EngineStartTest, RefusesBadJoinsWithTheirTexts) {
  const Person& kTeacher = engine_test::kTeacher;
  const ordered_json good = joins.join(kTeacher, {kTeacher});
  auto without = [&](const char* key) {
    ordered_json changed = good;
    changed.erase(key);
    return changed;
  };
  // A JSON pointer reaches nested members such as /identity/payload. The signature is left as it
  // was, so a changed payload no longer matches it; the rows with an unreadable payload still
  // expect the text for a malformed identity, not the one for failed verification.
  auto with = [&](const ordered_json::json_pointer& at, ordered_json value) {
    ordered_json changed = good;
    changed[at] = std::move(value);
    return changed;
  };
  // Signs the changed identity again, so its signature is good and the refusal must come from the
  // content.
  auto payload = [&](ordered_json identity) { return joins.join_with(identity, {kTeacher}); };
  ordered_json no_connection_id = joins.identity(kTeacher);
  no_connection_id["connection"].erase("id");
  ordered_json numeric_term = joins.identity(kTeacher);
  // The lease term travels as text, such as "5"; the same value as a JSON number is refused.
  numeric_term["connection"]["leaseTerm"] = 5;
  ordered_json no_participant_id = joins.identity(kTeacher);
  no_participant_id["participant"].erase("id");
  ordered_json other_room = joins.identity(kTeacher);
  other_room["room"] = "room-2";
  ordered_json foreign = good;
  // Signed with another key (seed 8, while Joins uses 7), but publicKey in the answer is still
  // that of Joins, so the proof cannot match it.
  foreign["identity"] = realtime_test::Signer(8).proof(joins.identity(kTeacher).dump());

  struct Row {
    const char* name;
    ordered_json join;
    const char* refusal;
  };
  const std::vector<Row> rows = {
      {"no publicKey", without("publicKey"), "缺少同步身份公钥"},
      {"numeric publicKey", with("/publicKey"_json_pointer, 42), "缺少同步身份公钥"},
      {"publicKey not Base64", with("/publicKey"_json_pointer, "not*base64"), "同步身份公钥无效"},
      {"no identity", without("identity"), "缺少同步身份"},
      {"payload not Base64", with("/identity/payload"_json_pointer, "%%%"), "同步身份无效"},
      {"payload not JSON", with("/identity/payload"_json_pointer, quro_core::kit::base64_encode("{oops")),
       "同步身份无效"},
      {"no media epoch", with("/snapshot/mediaPlan"_json_pointer, ordered_json::object()), "缺少媒体会话"},
      {"expired", payload(joins.identity(kTeacher, 1'000)), "同步身份验证失败"},
      {"another room", payload(other_room), "同步身份验证失败"},
      {"another key", foreign, "同步身份验证失败"},
      {"no connection id", payload(no_connection_id), "同步身份无效"},
      {"numeric lease term", payload(numeric_term), "同步身份无效"},
      {"no participant id", payload(no_participant_id), "同步身份无效"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto started = start(kTeacher, row.join);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), row.refusal);
  }
}

// A checkpoint that is present but unusable must stop the start. Falling back to the snapshot
// would begin an almost empty class, which a teacher's engine could later save over the one in the
// cloud.
TEST_F(EngineStartTest, ABadCheckpointFailsAndStartsNoThread) {
  const Person& kTeacher = engine_test::kTeacher;
  // Taken before the failed starts and compared after them, so a thread left behind by either one
  // shows as a higher count.
  const std::size_t threads = thread_count();
  ordered_json foreign = document(3, "foreign");
  foreign["room"] = "room-2";
  ordered_json broken = document(3, "broken");
  broken.erase("scene");
  for (const ordered_json& checkpoint : {foreign, broken}) {
    const auto started = start(kTeacher, joins.join(kTeacher, {kTeacher}), checkpoint);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), "云端课堂恢复点无效，请勿创建空白课堂覆盖");
  }
  EXPECT_EQ(thread_count(), threads);
  EXPECT_TRUE(events.named("event-pump").empty());
}

// With a term in the answer, the copy wins if its term is higher, or if the terms are equal and
// its sequence is not lower. Against a checkpoint at sequence 5 of term 3, a copy at 2 of term 4
// wins, one at 9 of term 2 loses, and one at 5 of term 3 wins the tie. Without a term only the
// sequences are compared, and a copy of another room is never used.
TEST_F(EngineStartTest, TheRecoveryCopyWinsByTermThenSequence) {
  const Person& kTeacher = engine_test::kTeacher;
  struct Row {
    const char* name;
    std::optional<std::uint64_t> checkpoint_sequence;  // none: no checkpoint
    std::optional<std::uint64_t> checkpoint_term;      // none: the answer carries none
    std::uint64_t copy_sequence;
    std::uint64_t copy_term;
    const char* copy_room;
    const char* expected;  // the session title of the chosen source
  };
  // A missing term is not the same as term 0: against a checkpoint at sequence 5, the copy at 2 of
  // term 4 loses when the answer has no term but wins when the answer says 0.
  const std::vector<Row> rows = {
      {"same term, same sequence", 5, 3, 5, 3, "room-1", "copy"},
      {"same term, lower sequence", 5, 3, 4, 3, "room-1", "checkpoint"},
      {"same term, higher sequence", 5, 3, 9, 3, "room-1", "copy"},
      {"newer term, lower sequence", 5, 3, 2, 4, "room-1", "copy"},
      {"older term, higher sequence", 5, 3, 9, 2, "room-1", "checkpoint"},
      {"another room", 5, 3, 9, 3, "room-2", "checkpoint"},
      {"no term in the answer, lower sequence", 5, std::nullopt, 2, 4, "room-1", "checkpoint"},
      {"no term in the answer, same sequence", 5, std::nullopt, 5, 4, "room-1", "copy"},
      {"no term in the answer, higher sequence", 5, std::nullopt, 9, 1, "room-1", "copy"},
      {"term 0 in the answer, a copy of a later term", 5, 0, 2, 4, "room-1", "copy"},
      {"snapshot only", std::nullopt, std::nullopt, 2, 0, "room-1", "copy"},
      {"snapshot only, a copy of a known term", std::nullopt, std::nullopt, 2, 4, "room-1", "copy"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ordered_json copy = document(row.copy_sequence, "copy");
    copy["room"] = row.copy_room;
    // The copy has to be on disk before the start, because the engine picks its document while
    // starting.
    ASSERT_TRUE(realtime::recovery::save(recovery_file(kTeacher), copy, row.copy_term).has_value());
    ordered_json checkpoint =
        row.checkpoint_sequence ? document(*row.checkpoint_sequence, "checkpoint") : ordered_json(nullptr);
    auto started = start(kTeacher, joins.join(kTeacher, {kTeacher}), checkpoint, row.checkpoint_term);
    ASSERT_TRUE(started.has_value()) << started.error();
    const ordered_json chosen = published(**started);
    EXPECT_EQ(chosen["session"]["title"], row.expected);
    // The engine must have ended before the file is removed; a running one could write it again
    // and leave a copy for the next row.
    stop(*started);
    std::filesystem::remove(recovery_file(kTeacher));
  }
}

// Both the snapshot and the checkpoint know only the teacher, so the student's record has to come
// from the signed identity. Adding it is not a commit: a new sequence would put this client ahead
// of the class without a change that the others know of.
TEST_F(EngineStartTest, AStudentMissingFromTheDocumentIsAddedWithoutANewSequence) {
  const Person& kStudent = engine_test::kStudent;
  auto started = start(kStudent, joins.join(kStudent, {engine_test::kTeacher}), document(4, "checkpoint"));
  ASSERT_TRUE(started.has_value()) << started.error();
  const ordered_json chosen = published(**started);
  EXPECT_EQ(chosen["sequence"], "4");
  ASSERT_EQ(chosen["participants"].size(), 2u);
  // Comparing the dumps also checks the order of the members, which ordered_json keeps.
  EXPECT_EQ(chosen["participants"][1].dump(), Joins::participant(kStudent).dump());

  const auto state = (*started)->handle().state();
  EXPECT_EQ(state.connection_id, "c-s-student");
  EXPECT_EQ(state.lease_term, "0");
  EXPECT_EQ(state.participant["id"], "p-student");
  EXPECT_EQ(state.room["session"]["id"], "room-1");
  EXPECT_TRUE(state.live);
  EXPECT_FALSE(state.closing);
}

// Whether the engine handed a checkpoint to its checkpoint thread before or
// at shutdown: every hand-off ends in a save attempt, which fails here.
bool handed_checkpoint(const engine_test::Events& events) {
  // A successful save counts as well, so the answer depends on the hand-off and not on how the
  // save went.
  return events.count("checkpoint-retry") + events.count("checkpoint-saved") +
             events.count("checkpoint-final-failed") >
         0;
}

// Dirty means that the engine owes the service a checkpoint from the start. It holds for a teacher
// whose document has a higher sequence than the checkpoint, where no checkpoint counts as 0: 5
// against 3 and 2 against none are dirty, 0 against none is not. A student never hands one over,
// even with a copy at 5 against 3.
TEST_F(EngineStartTest, OnlyATeacherAheadOfTheCheckpointStartsDirty) {
  struct Row {
    const char* name;
    const Person* person;
    std::optional<std::uint64_t> checkpoint_sequence;
    std::optional<std::uint64_t> copy_sequence;
    bool dirty;
  };
  const std::vector<Row> rows = {
      {"teacher, recovery copy ahead", &engine_test::kTeacher, 3, 5, true},
      {"teacher, no checkpoint, snapshot at 0", &engine_test::kTeacher, std::nullopt, std::nullopt, false},
      {"teacher, no checkpoint, recovery copy at 2", &engine_test::kTeacher, std::nullopt, 2, true},
      {"teacher, at the checkpoint", &engine_test::kTeacher, 3, std::nullopt, false},
      {"student, recovery copy ahead", &engine_test::kStudent, 3, 5, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one recorder, so events of the previous row would otherwise count for this
    // one.
    events.clear();
    if (row.copy_sequence) {
      // Saved with term 0, but the start below passes no checkpoint term, so the sequences alone
      // decide and the copy at 5 is chosen over the checkpoint at 3.
      ASSERT_TRUE(
          realtime::recovery::save(recovery_file(*row.person), document(*row.copy_sequence, "copy"), 0).has_value());
    }
    ordered_json checkpoint =
        row.checkpoint_sequence ? document(*row.checkpoint_sequence, "checkpoint") : ordered_json(nullptr);
    auto started = start(*row.person, joins.join(*row.person, {engine_test::kTeacher}), checkpoint);
    ASSERT_TRUE(started.has_value()) << started.error();
    stop(*started);  // every hand-off has been tried
    EXPECT_EQ(handed_checkpoint(events), row.dirty);
    std::filesystem::remove(recovery_file(*row.person));
  }
}

TEST_F(EngineStartTest, TeacherWritesCommitAndSaveTheRecoveryFile) {
  const Person& kTeacher = engine_test::kTeacher;
  auto started = start(kTeacher, joins.join(kTeacher, {kTeacher}));
  ASSERT_TRUE(started.has_value()) << started.error();
  // A copy of the handle, which the test goes on using after the bridge has been dropped.
  const realtime::Handle handle = (*started)->handle();
  const auto reply = handle.write("control/chat.send", engine_test::chat(1));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->dump(), R"({"status":"committed"})");
  EXPECT_EQ(published(**started)["sequence"], "1");
  const auto refused = handle.write("control/chat.send", {{"messageId", "nope"}, {"text", "x"}});
  EXPECT_EQ(refused.error(), "消息 ID 无效");

  // Read without waiting: the commit must already be on disk when the later write has been
  // answered.
  const auto saved = realtime::recovery::load(recovery_file(kTeacher), joins.room());
  ASSERT_TRUE(saved.has_value());
  // Still 1, because the refused message took no sequence number.
  EXPECT_EQ(saved->document["sequence"], "1");
  // The lease term "5" from the identity is stored as a number, the form in which the next start
  // compares it.
  EXPECT_EQ(saved->term, 5u);

  stop(*started);
  // With the engine gone nobody could answer, so writes and commands are refused instead of
  // waiting.
  EXPECT_EQ(handle.write("control/chat.send", engine_test::chat(2)).error(), "同步队列繁忙");
  EXPECT_EQ(handle.command("session.end", {}).error(), "同步队列繁忙");
  EXPECT_TRUE(handle.closed());
  EXPECT_EQ(handle.read("materials/x").error(), "素材已移除");  // reads go on
}

// --- The engine loop, driven directly ----------------------------------------

class EngineLoopTest : public ::testing::Test {
 protected:
  // How the core's start document stands to the service's checkpoint.
  enum class Start { AtCheckpoint, NewerThanCheckpoint };

  // A hello of `person` as it arrives on the channel.
  ordered_json hello_of(const Person& person) const {
    // The proof is signed with the key whose public half build() gives to the core, so the core
    // can verify it. The message is handed over already parsed, without passing through the wire's
    // frames.
    ordered_json message =
        realtime::messages::hello(joins.signer().proof(joins.identity(person).dump()), 0, true, 0, 0);
    realtime::messages::add_envelope(message, joins.room(), joins.epoch(), 0);
    return message;
  }

  // A core for `person` whose document starts at `sequence` (a student is
  // made ready and in step, so its writes stay open), with the engine
  // loop's channels.
  void build(const Person& person, std::uint64_t sequence = 0, Start start = Start::AtCheckpoint) {
    // The test keeps the far end of every channel and so plays the other threads: it sends input
    // as a handle would, takes frames as the bridge would and takes checkpoints as the checkpoint
    // thread would. Nothing runs until run() is called, so a test can still prepare the core or
    // fill a channel first.
    published = std::make_shared<realtime::Published>();
    realtime::Setup setup;
    setup.identity = joins.identity(person);
    setup.proof = joins.signer().proof(setup.identity.dump());
    setup.public_key = joins.signer().public_key();
    setup.epoch = joins.epoch();
    setup.document = Document::create(joins.snapshot({engine_test::kTeacher, engine_test::kStudent}));
    setup.document["sequence"] = std::to_string(sequence);
    // Makes the core owe a checkpoint from the start, as for a teacher whose recovery copy was
    // ahead of the service.
    setup.teacher_newer = start == Start::NewerThanCheckpoint;
    // With one slot at most one document waits; a further offer fails until the test takes it.
    auto [checkpoint_sender, checkpoint_receiver] = realtime::make_channel<realtime::CheckpointDocument>(1);
    checkpoint = std::move(checkpoint_receiver);
    // Shared by the hook inside the core and by the engine's parts. The test sees Closed only when
    // both have let go, which is how it knows that nothing more can come.
    auto checkpoint_channel =
        std::make_shared<realtime::Sender<realtime::CheckpointDocument>>(std::move(checkpoint_sender));
    realtime::Hooks hooks;
    // Reports success without writing, so these tests leave no recovery files.
    hooks.save_local = [](const ordered_json&, std::uint64_t, const ordered_json*) -> quro_core::Result<void> {
      return {};
    };
    hooks.offer_checkpoint = [checkpoint_channel](const ordered_json& document,
                                                  const std::function<std::string()>& text) {
      // The text comes through a function, so it is put together only when a hook asks for it. The
      // result must be true only if the document went into the slot, since a refused one is still
      // owed.
      realtime::CheckpointDocument handed{text(), document["sequence"]};
      return checkpoint_channel->try_send(std::move(handed)) == realtime::SendStatus::Sent;
    };
    hooks.record = events.recorder();
    auto core = std::make_unique<realtime::Core>(std::move(setup), published, clock, random, std::move(hooks));
    if (!core->is_teacher()) {
      // The teacher's hello, then its whole document, put the student in step.
      const Person& teacher = engine_test::kTeacher;
      // The hello must come first: it introduces the sender as the teacher, and the snapshot that
      // follows is accepted as the teacher's.
      core->receive(teacher.sender, hello_of(teacher));
      ordered_json snapshot = realtime::messages::snapshot(person.sender, core->document(), ordered_json::object());
      realtime::messages::add_envelope(snapshot, joins.room(), joins.epoch(), 5);
      core->receive(teacher.sender, std::move(snapshot));
      EXPECT_TRUE(core->following().synced());
      core->set_ready(true);
    }
    // Taken before the core moves into the parts. Moving the unique_ptr does not move the core
    // itself, so the pointer stays good until the loop takes over.
    core_view = core.get();
    auto [input_sender, input_receiver] = realtime::make_channel<realtime::Input>(realtime::kInputCapacity);
    auto [frames_sender, frames_receiver] = realtime::make_channel<std::string>(realtime::kFramesCapacity);
    input = std::move(input_sender);
    frames = std::move(frames_receiver);
    parts = realtime::EngineParts{std::move(core),          published, std::move(input_receiver),
                                  std::move(frames_sender), std::move(checkpoint_channel), &clock,
                                  events.recorder()};
  }

  void run() {
    // Moves the parts away, so it can be called once per build(), and core_view must not be used
    // afterwards.
    engine = std::thread([this] { realtime::run_engine(std::move(parts)); });
  }

  // Sends a write whose reply the test reads from `replies`.
  void write(ordered_json body) {
    // The sending end travels inside the write. If the engine answers, the reply is a value; if
    // the write is dropped unanswered, that end is destroyed and the test reads Closed.
    auto [reply, answer] = realtime::make_channel<quro_core::Result<ordered_json>>(1);
    replies.push_back(std::move(answer));
    ASSERT_EQ(input.try_send(realtime::Write{std::move(reply), "control/chat.send", std::move(body)}),
              realtime::SendStatus::Sent);
  }

  void TearDown() override {
    // Also ends the loop when a failed assertion left the test early. The thread must be joined
    // here, because destroying a joinable std::thread terminates the program.
    if (published) published->closed = true;
    checkpoint.close();  // a shutdown hand-off that nobody takes must not wait forever
    if (engine.joinable()) engine.join();
  }

  Joins joins;
  quro_core::kit::VirtualClock clock;
  quro_core::kit::SeededRandom random{5};
  engine_test::Events events;
  std::shared_ptr<realtime::Published> published;
  realtime::Core* core_view = nullptr;  // valid until the loop starts
  realtime::EngineParts parts;
  realtime::Sender<realtime::Input> input;
  realtime::Receiver<std::string> frames;
  realtime::Receiver<realtime::CheckpointDocument> checkpoint;
  std::vector<realtime::Receiver<quro_core::Result<ordered_json>>> replies;
  std::thread engine;
};

TEST_F(EngineLoopTest, ReadyIsRecordedAndGreetsAtOnce) {
  build(engine_test::kTeacher);
  run();
  ASSERT_EQ(input.try_send(realtime::Ready{true}), realtime::SendStatus::Sent);
  EXPECT_EQ(frames.receive_for(5s).status, realtime::ReceiveStatus::Value);  // the hello
  ASSERT_EQ(input.try_send(realtime::Ready{false}), realtime::SendStatus::Sent);
  ASSERT_EQ(input.try_send(realtime::Close{}), realtime::SendStatus::Sent);
  // Input is handled in order, so once the loop has ended both state changes are recorded and the
  // count is final.
  engine.join();
  const auto recorded = events.named("event-transport-state");
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].data.dump(), R"({"ready":true})");
  EXPECT_EQ(recorded[1].data.dump(), R"({"ready":false})");
}

// The room view waits for these calls instead of polling the state and the
// frames channel: each published change and each frame handed over is told,
// and the change is visible when the call comes.
TEST_F(EngineLoopTest, TheReaderIsToldOfFramesAndPublishedChanges) {
  build(engine_test::kTeacher);
  std::mutex mutex;
  bool frame_waiting = false;
  std::int64_t sequence_seen = -1;
  // Set before the loop's thread exists, so no lock is needed here. The function runs on the
  // engine's thread and takes document_mutex itself, so the engine must not hold that mutex during
  // the call or it would lock up.
  published->waker = [&] {
    const bool waiting = !frames.empty();
    std::int64_t sequence = 0;
    {
      const std::lock_guard lock(published->document_mutex);
      sequence = static_cast<std::int64_t>(Document::seq(published->document.outline));
    }
    const std::lock_guard lock(mutex);
    // Once true it stays true, so a later call that finds the channel empty cannot hide the frame.
    // The sequence likewise only grows, and its start value of -1 differs from a document at 0.
    frame_waiting = frame_waiting || waiting;
    sequence_seen = std::max(sequence_seen, sequence);
  };
  run();
  ASSERT_EQ(input.try_send(realtime::Ready{true}), realtime::SendStatus::Sent);
  EXPECT_TRUE(engine_test::eventually([&] {
    const std::lock_guard lock(mutex);
    return frame_waiting;
  })) << "the hello waits for the bridge";
  ASSERT_EQ(input.try_send(realtime::Command{"control/chat.send", engine_test::chat(1)}), realtime::SendStatus::Sent);
  EXPECT_TRUE(engine_test::eventually([&] {
    const std::lock_guard lock(mutex);
    return sequence_seen == 1;
  })) << "the commit was published before the call";
  // The link is made by hand around the same published state, so on_change replaces the very
  // function that the loop calls.
  realtime::Handle(std::make_shared<realtime::HandleLink>(realtime::HandleLink{published, {}, 1s})).on_change({});
  {
    const std::lock_guard lock(published->waker_mutex);
    EXPECT_FALSE(published->waker) << "an empty function stops the calls";
  }
  ASSERT_EQ(input.try_send(realtime::Close{}), realtime::SendStatus::Sent);
  engine.join();
}

TEST_F(EngineLoopTest, FramesKeepTheirOrderThroughAFullChannel) {
  build(engine_test::kTeacher);
  run();
  constexpr int kWrites = 20;  // far more frames than the channel holds
  for (int number = 1; number <= kWrites; ++number) {
    ASSERT_EQ(input.try_send(realtime::Command{"control/chat.send", engine_test::chat(number)}),
              realtime::SendStatus::Sent);
  }
  ASSERT_EQ(input.try_send(realtime::Ready{true}), realtime::SendStatus::Sent);
  // Nobody takes frames yet, so reaching sequence 20 shows that a full frames channel does not
  // keep the loop from committing.
  ASSERT_TRUE(engine_test::eventually([&] {
    const std::lock_guard lock(published->document_mutex);
    return Document::seq(published->document.outline) == kWrites;
  }));
  quro_core::realtime::wire::Wire reader(clock, random);
  std::vector<std::uint64_t> sequences;
  for (;;) {
    // The engine is still running and the channel stays open, so half a second without a frame
    // counts as the end.
    auto frame = frames.receive_for(500ms);
    if (frame.status != realtime::ReceiveStatus::Value) break;
    // A frame may complete no message, and hellos arrive among the commits; only whole commit
    // messages are collected.
    if (auto message = reader.ingest("s-teacher", *frame.value); message && (*message)["type"] == "commit") {
      sequences.push_back((*message)["sequence"].get<std::uint64_t>());
    }
  }
  // The count comes first: a lost or repeated commit fails here, and the loop below then checks
  // that the order is exactly 1 to 20.
  ASSERT_EQ(sequences.size(), static_cast<std::size_t>(kWrites));
  for (int index = 0; index < kWrites; ++index) EXPECT_EQ(sequences[index], static_cast<std::uint64_t>(index + 1));
}

TEST_F(EngineLoopTest, ClosingAnswersOpenWritesThatTheyLeftTheClass) {
  build(engine_test::kStudent);
  run();
  write(engine_test::chat(1));
  write(engine_test::chat(2));
  // Both writes must have become proposals before the flag is set. No teacher answers them, so
  // they stay open, whereas a write still in the queue would be dropped without an answer.
  ASSERT_TRUE(engine_test::eventually([&] { return events.count("event-proposal") == 2; }));
  published->closed = true;  // the flag alone stops the loop
  engine.join();
  for (auto& reply : replies) {
    auto taken = reply.receive_for(1s);
    ASSERT_EQ(taken.status, realtime::ReceiveStatus::Value);
    EXPECT_EQ(taken.value->error(), "已离开课堂");
  }
  // The input's receiving end went with the loop, so later sends learn of it at once.
  EXPECT_EQ(input.try_send(realtime::Idle{}), realtime::SendStatus::Closed);
}

// The engine's last frame is its farewell, left in the channel after the
// engine has gone for the bridge to send.
TEST_F(EngineLoopTest, TheLastFrameSaysTheClientIsLeaving) {
  {
    const Person& person = engine_test::kStudent;
    build(person);
    run();
    ASSERT_EQ(input.try_send(realtime::Close{}), realtime::SendStatus::Sent);
    engine.join();
    quro_core::realtime::wire::Wire reader(clock, random);
    std::optional<ordered_json> last;
    for (;;) {
      auto frame = frames.try_receive();
      if (frame.status != realtime::ReceiveStatus::Value) {
        // The engine has been joined and its sender is gone, so running dry must show as Closed,
        // after the buffered frames have come out.
        EXPECT_EQ(frame.status, realtime::ReceiveStatus::Closed);
        break;
      }
      if (auto message = reader.ingest(person.sender, *frame.value)) last = std::move(*message);
    }
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ((*last)["type"], "hello");
    EXPECT_EQ((*last)["leaving"], true);
  }
}

TEST_F(EngineLoopTest, AWriteStillQueuedAtTheEndIsUnanswered) {
  build(engine_test::kStudent);
  // Both inputs are queued before the loop starts, with Close ahead of the write. The loop ends at
  // Close and never takes the write, so its reply channel closes without a value.
  ASSERT_EQ(input.try_send(realtime::Close{}), realtime::SendStatus::Sent);
  write(engine_test::chat(1));
  run();
  engine.join();
  EXPECT_EQ(replies[0].receive_for(1s).status, realtime::ReceiveStatus::Closed);
}

TEST_F(EngineLoopTest, AGoneBridgeStillGetsTheShutdownSteps) {
  build(engine_test::kStudent);
  // No Close is sent and the flag is not set: the closed frames channel alone must end the loop,
  // and the open write must still get its answer on the way out.
  frames.close();
  write(engine_test::chat(1));  // its proposal finds the frames channel closed
  run();
  engine.join();
  auto taken = replies[0].receive_for(1s);
  ASSERT_EQ(taken.status, realtime::ReceiveStatus::Value);
  EXPECT_EQ(taken.value->error(), "已离开课堂");
}

TEST_F(EngineLoopTest, ADirtyTeacherHandsEachNewDocumentOverOnce) {
  build(engine_test::kTeacher, 8, Start::NewerThanCheckpoint);
  run();
  auto first = checkpoint.receive_for(5s);  // the first tick's hand-off
  ASSERT_EQ(first.status, realtime::ReceiveStatus::Value);
  EXPECT_EQ(first.value->sequence, "8");
  // The first hand-off settled the debt for sequence 8; this commit makes sequence 9 and with it a
  // new one.
  write(engine_test::chat(1));  // dirty again
  auto second = checkpoint.receive_for(5s);
  ASSERT_EQ(second.status, realtime::ReceiveStatus::Value);
  EXPECT_EQ(second.value->sequence, "9");
  // The text is the document that the commit made, the message in it.
  const ordered_json handed = ordered_json::parse(second.value->text);
  EXPECT_EQ(handed["sequence"], "9");
  ASSERT_EQ(handed["messages"].size(), 1u);
  EXPECT_EQ(handed["messages"][0]["id"], engine_test::chat(1)["messageId"]);
  ASSERT_EQ(input.try_send(realtime::Close{}), realtime::SendStatus::Sent);
  engine.join();
  // A buffered document would arrive before Closed, so this shows that shutdown did not hand
  // sequence 9 over a second time.
  EXPECT_EQ(checkpoint.receive_for(1s).status, realtime::ReceiveStatus::Closed);  // nothing left over
}

// The slot is full when the class closes: the engine's last checkpoint
// waits for it instead of being dropped, so it still arrives after the one
// that filled the slot.
TEST_F(EngineLoopTest, ShutdownWaitsForTheCheckpointSlot) {
  build(engine_test::kTeacher, 8, Start::NewerThanCheckpoint);
  // Put in before the loop owns the parts, so the slot is certain to be taken when the engine
  // first offers its document.
  ASSERT_EQ(parts.checkpoint->try_send(realtime::CheckpointDocument{"{}", "filler"}), realtime::SendStatus::Sent);
  engine = std::thread([this] { realtime::run_engine(std::move(parts)); });
  ASSERT_EQ(input.try_send(realtime::Close{}), realtime::SendStatus::Sent);
  auto first = checkpoint.receive_for(5s);
  ASSERT_EQ(first.status, realtime::ReceiveStatus::Value);
  EXPECT_EQ(first.value->sequence, "filler");
  // The offer hook never waits and fails on a full slot, so this document arrives only because
  // shutdown sends in a way that waits for the filler to be taken.
  auto last = checkpoint.receive_for(5s);
  ASSERT_EQ(last.status, realtime::ReceiveStatus::Value);
  EXPECT_EQ(last.value->sequence, "8");
  EXPECT_EQ(ordered_json::parse(last.value->text)["sequence"], "8");
  engine.join();
}

TEST_F(EngineLoopTest, AReplacedTeacherHandsNothingOverAtShutdown) {
  build(engine_test::kTeacher, 8, Start::NewerThanCheckpoint);
  // Makes sure that a checkpoint is owed at this point; otherwise an empty channel at the end
  // would prove nothing.
  ASSERT_TRUE(core_view->owes_checkpoint());
  // The same participant joins from another sender with lease term 6, above this teacher's 5,
  // which replaces this engine. It has to happen before run(), while the core may still be reached
  // directly.
  core_view->receive("s-teacher-2", hello_of({"s-teacher-2", "p-teacher", "teacher", "6"}));
  ASSERT_TRUE(core_view->following().replaced());
  run();
  ASSERT_EQ(input.try_send(realtime::Close{}), realtime::SendStatus::Sent);
  engine.join();
  // The debt from the start is dropped, not paid: a replaced teacher must not save its older state
  // over that of its successor.
  EXPECT_EQ(checkpoint.receive_for(1s).status, realtime::ReceiveStatus::Closed);
}

}  // namespace
