// The handle over a stand-in engine: the test holds the input channel's
// receiving end and answers writes itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "realtime/channel.h"
#include "realtime/core.h"
#include "realtime/document/values.h"
#include "realtime/engine.h"
#include "realtime/handle_link.h"
#include "realtime/input.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::realtime::Handle;
using quro_core::realtime::HandleLink;
using quro_core::realtime::Input;
using quro_core::realtime::Published;
using quro_core::realtime::ReceiveStatus;
using quro_core::realtime::Receiver;
using quro_core::realtime::make_channel;
namespace realtime = quro_core::realtime;

// A wait longer than any test run: one that lasts it never ends.
constexpr std::chrono::milliseconds kEndless = std::chrono::hours(24);
// How long a test waits for what must come at once before it gives up.
constexpr std::chrono::milliseconds kNever = std::chrono::minutes(5);

// `call()`'s result, from a call that must return without waiting out
// anything. One that never returns fails the test and ends the run, since
// its thread cannot be taken back.
template <class Call>
auto returned_at_once(Call call) {
  // std::launch::async puts the call on its own thread, so this thread can bound the wait with
  // kNever. The future it returns joins that thread in its destructor, so leaving this function
  // normally while the call hangs would block forever.
  auto running = std::async(std::launch::async, std::move(call));
  if (running.wait_for(kNever) != std::future_status::ready) {
    ADD_FAILURE() << "the call waited for a time limit";
    // std::abort does not flush stdio buffers, so without this the failure text just recorded
    // could be lost.
    std::fflush(stdout);
    std::abort();
  }
  return running.get();
}

// Each test plays the engine itself. What a Handle queues arrives at `input`, and what it reads
// comes from `published`, which the test fills directly. No other thread runs unless a test starts
// one.
class HandleTest : public ::testing::Test {
 protected:
  // Builds a new channel and a new Published for each test, so counters, flags and queued inputs
  // start fresh. The participant starts as a teacher and a write waits 100ms for its answer; tests
  // that need something else change `published` or `link` afterwards.
  void SetUp() override {
    auto [sender, receiver] = make_channel<Input>(realtime::kInputCapacity);
    input = std::move(receiver);
    published = std::make_shared<Published>();
    published->state.participant = {{"id", "p-teacher"}, {"role", "teacher"}};
    link = std::make_shared<HandleLink>(HandleLink{published, std::move(sender), 100ms});
  }

  // Makes a new Handle on every call, all over the same link. State set through one call, such as
  // a close, is therefore seen by the next.
  Handle handle() const { return Handle(link); }

  // The inputs queued so far.
  std::vector<Input> drain() {
    std::vector<Input> inputs;
    // Takes inputs without blocking, and any status other than Value ends the loop. A test can
    // call this with nothing queued and get an empty list.
    for (;;) {
      auto taken = input.try_receive();
      if (taken.status != ReceiveStatus::Value) return inputs;
      inputs.push_back(std::move(*taken.value));
    }
  }

  // Shared with the link, so tests can change it after SetUp and handles see the change.
  std::shared_ptr<Published> published;
  std::shared_ptr<HandleLink> link;
  // The only receiving end. Tests close it to act as a stopped engine, or leave it unread to let
  // the channel fill up.
  Receiver<Input> input;
};

// The entries are uneven on purpose: m-1 has courseware and m-2 has none, s-1 has points under
// inkContent and s-2 has none. The table test relies on this to reach both the stored values and
// the defaults.
ordered_json board_document() {
  return ordered_json::parse(R"({
    "room": "room-1", "sequence": "3",
    "scene": {
      "materials": [
        {"id": "m-1", "title": "one", "courseware": {"revision": "4", "state": {"path": "a", "data": {}}, "hash": "h"}},
        {"id": "m-2", "title": "two"}
      ],
      "ink": [{"id": "s-1", "color": "#000000"}, {"id": "s-2", "color": "#ffffff"}]
    },
    "inkContent": {"s-1": [[1, 2], [3, 4]]}
  })");
}

TEST_F(HandleTest, ReadsEachPathOfTheTable) {
  const ordered_json document = board_document();
  published->document = quro_core::realtime::DocumentCopy::of(document);
  const ordered_json& materials = document["scene"]["materials"];
  // The empty courseware state's hash: SHA-256 of {"data":{},"path":""}.
  const ordered_json empty_courseware = {
      {"revision", "0"},
      {"state", {{"path", ""}, {"data", ordered_json::object()}}},
      {"hash", "36f2a0a40b7f88eba674840d1e4a4800d3251adfd581c1b4c2ccd47a6cbb2249"}};

  struct Row {
    std::string path;
    std::optional<ordered_json> value;  // none: the refusal below
    std::string refusal;
  };
  // Covers three outcomes: a found value, a known kind of path whose id is missing, and a path of
  // no known shape. Each kind has its own refusal text. A missing part of an existing item is no
  // refusal: m-2 gives the empty courseware and s-2 gives null points.
  const std::vector<Row> rows = {
      {"materials/m-1", materials[0], ""},
      {"materials/m-9", std::nullopt, "素材已移除"},
      {"materials/", std::nullopt, "素材已移除"},
      {"materials/m-1/courseware", materials[0]["courseware"], ""},
      {"materials/m-2/courseware", empty_courseware, ""},
      {"materials/m-9/courseware", std::nullopt, "课件已移除"},
      {"materials/m-2/view", realtime::document::pdf_view(materials[1]), ""},
      {"materials/m-9/view", std::nullopt, "PDF 已移除"},
      {"materials/m-1/other", std::nullopt, "未知同步资源"},
      {"materials/m-1/view/more", std::nullopt, "未知同步资源"},
      {"ink/s-1", ordered_json{{"head", document["scene"]["ink"][0]}, {"points", {{1, 2}, {3, 4}}}}, ""},
      {"ink/s-2", ordered_json{{"head", document["scene"]["ink"][1]}, {"points", nullptr}}, ""},
      {"ink/s-9", std::nullopt, "笔迹已删除"},
      {"scene/", std::nullopt, "未知同步资源"},
      {"", std::nullopt, "未知同步资源"},
      {"ink", std::nullopt, "未知同步资源"},
      {"materials", std::nullopt, "未知同步资源"},
      {"texts/t-1", std::nullopt, "未知同步资源"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const auto read = handle().read(row.path);
    if (row.value) {
      ASSERT_TRUE(read.has_value()) << read.error();
      // Compares serialised text, so the member order of the ordered_json counts as well as the
      // values.
      EXPECT_EQ(read->dump(), row.value->dump());
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), row.refusal);
    }
  }
}

// Here materials is an object that even has a key "m-1", and ink is null. Both must read as empty
// lists, giving the same refusals as an unknown id.
TEST_F(HandleTest, ListsThatAreNotArraysHoldNothing) {
  published->document =
      quro_core::realtime::DocumentCopy::of(ordered_json::parse(R"({"scene": {"materials": {"m-1": {}}, "ink": null}})"));
  EXPECT_EQ(handle().read("materials/m-1").error(), "素材已移除");
  EXPECT_EQ(handle().read("ink/s-1").error(), "笔迹已删除");
}

TEST_F(HandleTest, SceneIsTheRoomStateSceneAndNullBeforePublication) {
  EXPECT_TRUE(handle().read("scene")->is_null());
  {
    // The inner block releases the mutex before the read below runs on this same thread.
    const std::lock_guard lock(published->state_mutex);
    published->state.scene = {{"revision", "7"}};
  }
  EXPECT_EQ(handle().read("scene")->dump(), R"({"revision":"7"})");
}

TEST_F(HandleTest, WriteReturnsTheEnginesReplyUnchanged) {
  // write() blocks until its reply comes, so the answering side needs a thread of its own. It must
  // answer within the fixture's 100ms; the 5s only bounds how long it waits for the write to
  // appear.
  std::thread engine([&] {
    auto taken = input.receive_for(5s);
    ASSERT_EQ(taken.status, ReceiveStatus::Value);
    auto& write = std::get<realtime::Write>(*taken.value);
    EXPECT_EQ(write.path, "ink/s-1/add");
    EXPECT_EQ(write.body.dump(), R"({"a":1})");
    (void)write.reply.try_send(ordered_json{{"sequence", "4"}});
  });
  const auto reply = handle().write("ink/s-1/add", {{"a", 1}});
  // Joined before any ASSERT, because an ASSERT returns from the test and destroying a std::thread
  // that is still joinable ends the process.
  engine.join();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->dump(), R"({"sequence":"4"})");
}

TEST_F(HandleTest, WriteWithoutAnAnswerIsUnconfirmed) {
  // No answer within the wait.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(handle().write("ink/s-1/add", {}).error(), "操作尚未确认，请核对同步状态");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

  // The engine drops the reply channel: answered at once, not at the end
  // of a wait that no test outlasts.
  (void)drain();  // the first write, never answered
  // With the wait raised to 24 hours, a prompt return can only come from the dropped reply channel
  // and not from the time limit. The link is shared, so handles made later use the new value.
  link->write_wait = kEndless;
  std::thread engine([&] {
    // The received Write lives in `taken`, so its reply end is destroyed when this lambda returns.
    // That is what wakes the waiting write.
    auto taken = input.receive_for(kNever);
    ASSERT_EQ(taken.status, ReceiveStatus::Value);
  });
  const auto dropped = returned_at_once([&] { return handle().write("ink/s-1/add", {}); });
  engine.join();
  EXPECT_EQ(dropped.error(), "操作尚未确认，请核对同步状态");
}

TEST_F(HandleTest, FullOrStoppedInputIsBusy) {
  // Fills the channel to exactly its capacity: there must be room before each send and none after
  // the last.
  for (std::size_t count = 0; count < realtime::kInputCapacity; ++count) {
    ASSERT_TRUE(link->input.has_room());
    ASSERT_EQ(link->input.try_send(Input{realtime::Idle{}}), realtime::SendStatus::Sent);
  }
  EXPECT_FALSE(link->input.has_room());
  link->write_wait = kEndless;  // a refusal that waited would never come
  EXPECT_EQ(returned_at_once([&] { return handle().write("ink/s-1/add", {}); }).error(), "同步队列繁忙");
  EXPECT_EQ(returned_at_once([&] { return handle().command("session.end", {}); }).error(), "同步队列繁忙");

  // Closing the receiving end must give the same refusal as a full queue, for commands and writes
  // alike.
  input.close();
  EXPECT_FALSE(link->input.has_room());
  EXPECT_EQ(handle().command("session.end", {}).error(), "同步队列繁忙");
  EXPECT_EQ(handle().write("ink/s-1/add", {}).error(), "同步队列繁忙");
  // The Idle inputs above went straight into the channel and not through command(), so they leave
  // this count alone too.
  EXPECT_EQ(published->commands_queued.load(), 0u) << "a refused command is not counted as queued";
}

TEST_F(HandleTest, CommandSendsTheControlPathWithoutWaiting) {
  // Nothing receives while this runs on the test's only thread, so success here means queued, not
  // carried out.
  ASSERT_TRUE(handle().command("session.end", {{"why", "done"}}).has_value());
  std::vector<Input> inputs = drain();
  ASSERT_EQ(inputs.size(), 1u);
  const auto& command = std::get<realtime::Command>(inputs[0]);
  EXPECT_EQ(command.path, "control/session.end");
  EXPECT_EQ(command.body.dump(), R"({"why":"done"})");
  // drain() has already emptied the channel, yet the count is still 1: taking an input out does
  // not lower it.
  EXPECT_EQ(published->commands_queued.load(), 1u) << "counted until the engine takes it";
}

TEST_F(HandleTest, ViewportIsKeptOnlyForTheTeacherAndOnlyWhenValid) {
  const quro_core::realtime::viewport::Viewport good{10, 20, 800, 600};
  const quro_core::realtime::viewport::Viewport newer{30, 40, 800, 600};
  // Differs from `good` only in its third number, 0.5 instead of 800, so that number alone makes
  // it invalid.
  const quro_core::realtime::viewport::Viewport thin{10, 20, 0.5F, 600};

  handle().viewport(good);
  handle().viewport(thin);
  // `thin` was sent after `good`, so this shows that an invalid viewport leaves the kept one in
  // place instead of clearing it.
  EXPECT_EQ(published->viewport_slot, good);
  handle().viewport(newer);
  EXPECT_EQ(published->viewport_slot, newer);

  // Emptied first, so that a viewport wrongly kept for the student would show.
  published->viewport_slot.reset();
  published->state.participant["role"] = "student";
  handle().viewport(good);
  EXPECT_FALSE(published->viewport_slot.has_value());
  EXPECT_TRUE(drain().empty());  // a viewport never becomes an input
}

// The second close must add neither an input nor a step to the version. The version is 2 here, the
// same as after the single close in the full-channel test below.
TEST_F(HandleTest, TwoClosesSendOneCloseAndRaiseTheCountOnce) {
  const Handle first = handle();
  const Handle copy = first.clone();
  EXPECT_FALSE(copy.closed());
  first.close();
  copy.close();
  EXPECT_TRUE(copy.closed());
  const auto state = copy.state();
  EXPECT_EQ(state.version, 2u);
  EXPECT_FALSE(state.live);
  EXPECT_TRUE(state.closing);
  std::vector<Input> inputs = drain();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<realtime::Close>(inputs[0]));
}

// The channel still has room after the one Close, so the refusal comes from the closed state,
// although its text is the same as for a full queue.
TEST_F(HandleTest, CommandsAfterCloseAreRefusedAndNeverQueued) {
  handle().close();
  EXPECT_EQ(handle().command("session.end", {}).error(), "同步队列繁忙");
  std::vector<Input> inputs = drain();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<realtime::Close>(inputs[0]));
}

// No Close can be queued here, so the flag and the raised version are what tell others that the
// session is closing.
TEST_F(HandleTest, CloseOnAFullChannelStillSetsTheFlag) {
  for (std::size_t count = 0; count < realtime::kInputCapacity; ++count) {
    ASSERT_EQ(link->input.try_send(Input{realtime::Idle{}}), realtime::SendStatus::Sent);
  }
  handle().close();
  EXPECT_TRUE(published->closed.load());
  EXPECT_EQ(handle().state().version, 2u);
}

}  // namespace
