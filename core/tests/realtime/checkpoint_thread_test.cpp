// The checkpoint thread against the local test service, on a virtual clock
// that the test moves (the thread looks at it every 100 ms of real time).
// That nothing happens at a given time is shown once the thread has looked
// at that time and acted on what it saw, never by waiting a while. On the
// machine's clock, the thread at rest sleeps until something is due.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "kit/clock.h"
#include "realtime/channel.h"
#include "realtime/checkpoint_thread.h"
#include "realtime/core.h"
#include "realtime/engine.h"
#include "realtime/engine_fixture.h"
#include "realtime/handle_link.h"
#include "testkit/classroom_control.h"
#include "testkit/service_fixture.h"

namespace {

using namespace std::chrono_literals;
using engine_test::eventually;
using nlohmann::ordered_json;
namespace realtime = quro_core::realtime;

// A virtual clock that counts how often it is read. The thread reads it at
// least once a round and acts on each reading before it reads twice more;
// so four readings after a change mean that every decision on the new time
// has been taken and carried out.
class ReadCountingClock final : public quro_core::kit::Clock {
 public:
  quro_core::kit::MonotonicTime now() const override {
    reads_.fetch_add(1);  // before the reading, so a counted reading sees every earlier advance
    return clock_.now();
  }
  quro_core::kit::WallTime wall() const override { return clock_.wall(); }
  void sleep(std::chrono::nanoseconds duration) override { clock_.sleep(duration); }
  std::chrono::nanoseconds wait_slice(std::chrono::nanoseconds span) const override { return clock_.wait_slice(span); }

  void advance(std::chrono::nanoseconds duration) { clock_.advance(duration); }
  std::uint64_t reads() const { return reads_.load(); }

 private:
  quro_core::kit::VirtualClock clock_;
  mutable std::atomic<std::uint64_t> reads_{0};
};

// The machine's clock, counting how often it is read.
class MachineReadCountingClock final : public quro_core::kit::Clock {
 public:
  quro_core::kit::MonotonicTime now() const override {
    reads_.fetch_add(1);
    return machine_.now();
  }
  quro_core::kit::WallTime wall() const override { return machine_.wall(); }
  void sleep(std::chrono::nanoseconds duration) override { machine_.sleep(duration); }
  std::chrono::nanoseconds wait_slice(std::chrono::nanoseconds span) const override {
    return machine_.wait_slice(span);
  }
  std::uint64_t reads() const { return reads_.load(); }

 private:
  quro_core::kit::SystemClock machine_;
  mutable std::atomic<std::uint64_t> reads_{0};
};

class CheckpointThreadTest : public quro_test::ServiceFixture {
 protected:
  // The clock the thread runs on.
  virtual quro_core::kit::Clock& thread_clock() { return clock; }

  void SetUp() override {
    ServiceFixture::SetUp();
    classroom.reset();
    tenant = quro_test::new_tenant();
    session = classroom.create_session({.tenant = tenant})["id"].get<std::string>();
    path = quro_test::session_path(tenant, session);

    published = std::make_shared<realtime::Published>();
    auto [input_sender, input_receiver] = realtime::make_channel<realtime::Input>(realtime::kInputCapacity);
    input = std::move(input_receiver);
    link = std::make_shared<realtime::HandleLink>(realtime::HandleLink{published, std::move(input_sender), 1s});
    auto [document_sender, document_receiver] = realtime::make_channel<realtime::CheckpointDocument>(1);
    documents = std::move(document_sender);
    realtime::CheckpointParts parts{std::move(document_receiver),
                                    realtime::Handle(link),
                                    signed_in(),
                                    path,
                                    ordered_json{{"connectionId", "c-1"}, {"leaseTerm", "5"}},
                                    &thread_clock(),
                                    events.recorder(),
                                    due};
    thread = realtime::start_checkpoint_thread(std::move(parts));
  }

  void TearDown() override { finish(); }

  // Lets go of the channel as the engine thread does, and waits for the end.
  void finish() {
    documents.reset();
    if (thread.thread.joinable()) thread.thread.join();
  }

  void hand(std::uint64_t sequence) {
    ASSERT_TRUE(eventually([&] {
      const ordered_json document{{"room", session}, {"sequence", std::to_string(sequence)}};
      return documents.try_send(realtime::CheckpointDocument{document.dump(), document["sequence"]}) ==
             realtime::SendStatus::Sent;
    }));
  }

  quro_test::SessionRecord record() { return classroom.read(session); }

  std::size_t saves_tried() {
    std::size_t count = 0;
    for (const auto& request : control().requests("/" + path + "/realtime/checkpoint")) {
      if (request.method == "PUT") ++count;
    }
    return count;
  }

  std::size_t access_checks() {
    std::size_t count = 0;
    for (const auto& request : control().requests("/" + path)) {
      if (request.method == "GET" && request.target == "/" + path) ++count;
    }
    return count;
  }

  void fail_saves(int times) {
    control().add_fault(quro_test::Fault("/" + path + "/realtime/checkpoint").method("PUT").times(times).status(503));
  }

  // Waits until the thread has acted on the clock's present time.
  void settle() {
    const std::uint64_t mark = clock.reads();
    ASSERT_TRUE(eventually([&] { return clock.reads() >= mark + 4; }, 5min)) << "the thread stopped reading the clock";
  }

  quro_core::control::room::State state() {
    const std::lock_guard lock(published->state_mutex);
    return published->state;
  }

  void set_error(std::string text) {
    const std::lock_guard lock(published->state_mutex);
    published->state.error = std::move(text);
  }

  quro_test::ClassroomControl classroom{service().url()};
  std::string tenant;
  std::string session;
  std::string path;
  ReadCountingClock clock;
  engine_test::Events events;
  std::shared_ptr<realtime::Published> published;
  std::shared_ptr<realtime::HandleLink> link;
  realtime::Receiver<realtime::Input> input;
  realtime::Sender<realtime::CheckpointDocument> documents;
  std::shared_ptr<realtime::CheckpointDue> due = std::make_shared<realtime::CheckpointDue>();
  realtime::WorkerThread thread;
};

TEST_F(CheckpointThreadTest, SavesTheFirstDocumentAtOnceAndLeavesAtTheEnd) {
  const auto start = clock.now();
  hand(1);
  ASSERT_TRUE(eventually([&] { return events.count("checkpoint-saved") == 1; }));
  EXPECT_EQ(clock.now(), start);  // saved without any spacing passing
  EXPECT_EQ(record().checkpoint_saves, 1u);
  EXPECT_EQ(events.named("checkpoint-saved")[0].data.dump(), R"({"sequence":"1"})");

  finish();
  const quro_test::SessionRecord saved = record();
  EXPECT_EQ(saved.checkpoint_saves, 1u);  // nothing was pending at the end
  ASSERT_TRUE(saved.checkpoint.has_value());
  EXPECT_EQ((*saved.checkpoint)["sequence"], "1");
  EXPECT_EQ(saved.checkpoint_term, "5");
  EXPECT_EQ(saved.leave_count("c-1"), 1);
  EXPECT_EQ(saved.leaves.at("c-1").lease_term, "5");
}

// The engine copies its document only once the thread would save it at
// once: from the start, then from just after the spacing that follows each
// attempt, failed or not.
TEST_F(CheckpointThreadTest, ItTellsWhenTheNextDocumentWouldBeSavedAtOnce) {
  EXPECT_TRUE(due->reached(clock.now()));
  hand(1);
  ASSERT_TRUE(eventually([&] { return events.count("checkpoint-saved") == 1; }));
  const auto saved_at = clock.now();
  EXPECT_FALSE(due->reached(saved_at));
  EXPECT_FALSE(due->reached(saved_at + 3s));
  EXPECT_TRUE(due->reached(saved_at + 3s + 1ms));

  fail_saves(1);
  clock.advance(3s + 1ms);
  hand(2);
  ASSERT_TRUE(eventually([&] { return events.count("checkpoint-retry") == 1; }));
  const auto failed_at = clock.now();
  EXPECT_FALSE(due->reached(failed_at + 3s));
  EXPECT_TRUE(due->reached(failed_at + 3s + 1ms));
}

TEST_F(CheckpointThreadTest, AFailedSaveIsRetriedAfterThreeSecondsWithTheNewestDocument) {
  fail_saves(1);
  hand(1);
  ASSERT_TRUE(eventually([&] { return events.count("checkpoint-retry") == 1; }));
  EXPECT_EQ(events.named("checkpoint-retry")[0].data.dump(), R"({"sequence":"1"})");
  EXPECT_EQ(state().error, "课堂实时连接正常，云端保存稍后重试");
  EXPECT_EQ(state().version, 2u);

  hand(2);  // replaces the pending document
  clock.advance(3s);
  settle();
  EXPECT_EQ(saves_tried(), 1u);  // exactly 3 s is not yet more than 3 s

  clock.advance(1ms);
  ASSERT_TRUE(eventually([&] { return record().checkpoint_saves == 1; }));
  EXPECT_EQ((*record().checkpoint)["sequence"], "2");
  ASSERT_TRUE(eventually([&] { return state().error.empty(); }));
  EXPECT_EQ(state().version, 3u);
}

TEST_F(CheckpointThreadTest, SuccessLeavesAnotherErrorTextInPlace) {
  fail_saves(1);
  hand(1);
  ASSERT_TRUE(eventually([&] { return events.count("checkpoint-retry") == 1; }));
  set_error("别的提示");
  clock.advance(3001ms);
  ASSERT_TRUE(eventually([&] { return events.count("checkpoint-saved") == 1; }));
  EXPECT_EQ(state().error, "别的提示");
  EXPECT_EQ(state().version, 2u);
  // The retry sent the document that the failed save had.
  ASSERT_TRUE(record().checkpoint.has_value());
  EXPECT_EQ((*record().checkpoint)["sequence"], "1");
}

TEST_F(CheckpointThreadTest, APendingDocumentIsSavedOnceMoreAtTheEnd) {
  fail_saves(1);
  hand(1);
  ASSERT_TRUE(eventually([&] { return events.count("checkpoint-retry") == 1; }));
  hand(2);
  finish();  // less than 3 s after the failed attempt
  const quro_test::SessionRecord saved = record();
  ASSERT_TRUE(saved.checkpoint.has_value());
  EXPECT_EQ((*saved.checkpoint)["sequence"], "2");
  EXPECT_EQ(saved.leave_count("c-1"), 1);
  EXPECT_EQ(events.count("checkpoint-final-failed"), 0u);
}

TEST_F(CheckpointThreadTest, AFailedFinalSaveIsShownAndTheLeaveStillSent) {
  fail_saves(100);
  hand(1);
  ASSERT_TRUE(eventually([&] { return events.count("checkpoint-retry") == 1; }));
  finish();
  ASSERT_EQ(events.count("checkpoint-final-failed"), 1u);
  EXPECT_EQ(events.named("checkpoint-final-failed")[0].data.dump(), R"({"sequence":"1"})");
  EXPECT_EQ(state().error, "离开课堂前云端保存失败，本机已保留恢复点");
  EXPECT_EQ(state().version, 3u);
  EXPECT_EQ(record().leave_count("c-1"), 1);
  EXPECT_FALSE(record().checkpoint.has_value());
}

TEST_F(CheckpointThreadTest, LostAccessClosesTheEngineAndTheLeaveIsStillSent) {
  classroom.set_access(session, quro_test::SessionAccess::Revoked);
  settle();
  EXPECT_EQ(access_checks(), 0u);  // the first check comes 5 s after start
  clock.advance(5s);
  ASSERT_TRUE(eventually([&] { return published->closed.load(); }));
  // The reason is there as soon as the close is.
  const auto closed = state();
  EXPECT_EQ(closed.error, "你的课程访问权限已被移除，请联系老师");
  EXPECT_FALSE(closed.live);
  EXPECT_EQ(closed.version, 3u);  // the text, then the close
  ASSERT_TRUE(eventually([&] { return events.count("classroom-access-revoked") == 1; }));
  EXPECT_EQ(events.named("classroom-access-revoked")[0].data.dump(), "{}");
  auto taken = input.try_receive();
  ASSERT_EQ(taken.status, realtime::ReceiveStatus::Value);
  EXPECT_TRUE(std::holds_alternative<realtime::Close>(*taken.value));

  clock.advance(10s);  // no more checks once closed
  settle();
  EXPECT_EQ(access_checks(), 1u);
  finish();
  EXPECT_EQ(record().leave_count("c-1"), 1);
}

// Saves fail once access is gone; neither the retry nor the final save may
// replace the reason the class was closed for.
TEST_F(CheckpointThreadTest, SavesFailingAfterLostAccessLeaveItsMessage) {
  classroom.set_access(session, quro_test::SessionAccess::Revoked);
  clock.advance(5s);
  ASSERT_TRUE(eventually([&] { return events.count("classroom-access-revoked") == 1; }));
  hand(1);  // the engine's last hand-off
  ASSERT_TRUE(eventually([&] { return events.count("checkpoint-retry") == 1; }));
  EXPECT_EQ(state().error, "你的课程访问权限已被移除，请联系老师");
  finish();
  EXPECT_EQ(events.count("checkpoint-final-failed"), 1u);
  EXPECT_EQ(state().error, "你的课程访问权限已被移除，请联系老师");
  EXPECT_EQ(record().leave_count("c-1"), 1);
}

TEST_F(CheckpointThreadTest, KeptAccessIsCheckedEveryFiveSeconds) {
  clock.advance(5s);
  ASSERT_TRUE(eventually([&] { return access_checks() == 1; }));
  clock.advance(4s);
  settle();
  EXPECT_EQ(access_checks(), 1u);
  clock.advance(1s);
  ASSERT_TRUE(eventually([&] { return access_checks() == 2; }));
  EXPECT_FALSE(published->closed.load());
  EXPECT_TRUE(state().error.empty());
}

class CheckpointThreadOnMachineTime : public CheckpointThreadTest {
 protected:
  quro_core::kit::Clock& thread_clock() override { return machine; }
  MachineReadCountingClock machine;
};

// A class lasts an hour and more: a thread that looked at the clock ten
// times a second to find nothing due cost every program a share of a core
// for nothing. A document still leaves the moment it comes.
TEST_F(CheckpointThreadOnMachineTime, AtRestItReadsTheClockOnlyWhenSomethingIsDue) {
  const std::uint64_t mark = machine.reads();
  // Nothing can be due in this time: the first access check is 5 s away.
  std::this_thread::sleep_for(800ms);
  // A look every 100 ms read it about eight times.
  EXPECT_LE(machine.reads() - mark, 2u);

  hand(1);
  ASSERT_TRUE(eventually([&] { return events.count("checkpoint-saved") == 1; }));
}

}  // namespace
