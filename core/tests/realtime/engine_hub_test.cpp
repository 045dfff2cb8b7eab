// Whole engines of one class over an in-memory transport hub, with the local
// test service taking checkpoints and leaves. One thread pumps every bridge
// as the room loop would, moving a shared virtual clock 16 ms per pass.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "kit/clock.h"
#include "realtime/engine.h"
#include "realtime/engine_fixture.h"
#include "realtime/handle_link.h"
#include "realtime/thread_keeper.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/hub_transport.h"
#include "testkit/service_fixture.h"

namespace {

using namespace std::chrono_literals;
using engine_test::eventually;
using engine_test::Person;
using nlohmann::ordered_json;
namespace realtime = quro_core::realtime;

class EngineHubTest : public quro_test::ServiceFixture {
 protected:
  struct Member {
    Person person;
    std::unique_ptr<realtime::Bridge> bridge;
    std::shared_ptr<quro_test::HubTransport> transport;
    engine_test::Events events;
  };

  void SetUp() override {
    ServiceFixture::SetUp();
    environment.set("HOME", home.path().string());
    classroom.reset();
    tenant = quro_test::new_tenant();
    session = classroom.create_session({.tenant = tenant, .max_participants = 3})["id"].get<std::string>();
    joins = std::make_unique<engine_test::Joins>(session);
  }

  void TearDown() override { leave(); }

  // Starts one engine per person, all knowing each other from the snapshot.
  void open(const std::vector<Person>& people) {
    for (const Person& person : people) {
      auto member = std::make_unique<Member>();
      member->person = person;
      realtime::StartOptions options;
      options.clock = &clock;
      options.record = member->events.recorder();
      auto started = realtime::start(signed_in(), tenant, quro_test::session_path(tenant, session),
                                     joins->join(person, people), nullptr, std::move(options));
      ASSERT_TRUE(started.has_value()) << started.error();
      member->bridge = std::move(*started);
      member->transport = hub->join(person.sender);
      members.push_back(std::move(member));
    }
    pumping = true;
    pump = std::thread([this] {
      while (pumping) {
        clock.advance(16ms);
        for (auto& member : members) member->bridge->pump(member->transport.get());
        std::this_thread::sleep_for(1ms);
      }
    });
  }

  // Stops pumping, drops every bridge and waits until both threads of each
  // have finished their final save and leave.
  void leave() {
    pumping = false;
    if (pump.joinable()) pump.join();
    for (auto& member : members) member->bridge.reset();
    realtime::keeper::join_all();
  }

  const realtime::Handle& handle(std::size_t index) const { return members.at(index)->bridge->handle(); }

  static ordered_json document_of(const realtime::Handle& handle) {
    realtime::Published& published = *handle.link()->published;
    const std::lock_guard lock(published.document_mutex);
    return published.document.whole();
  }

  // `count` chat messages from `index`, retried while the client waits to
  // hear the teacher.
  void write_messages(std::size_t index, int first, int count) {
    for (int number = first; number < first + count; ++number) {
      for (;;) {
        const auto reply = handle(index).write("control/chat.send", engine_test::chat(number));
        if (reply) break;
        ASSERT_EQ(reply.error(), "正在等待老师同步课堂，请稍后重试");
        std::this_thread::sleep_for(5ms);
      }
    }
  }

  // Every copy at `sequence`, byte-identical, and nobody waiting for a write.
  bool quiet_at(std::uint64_t sequence) const {
    const std::string reference = document_of(handle(0)).dump();
    for (std::size_t index = 0; index < members.size(); ++index) {
      const ordered_json document = document_of(handle(index));
      if (document.dump() != reference || handle(index).state().busy) return false;
      if (document["sequence"] != std::to_string(sequence)) return false;
    }
    return true;
  }

  void class_of_many_writers(const std::vector<Person>& people) {
    open(people);
    constexpr int kPerClient = 6;
    std::vector<std::thread> writers;
    for (std::size_t index = 0; index < people.size(); ++index) {
      writers.emplace_back([this, index] { write_messages(index, static_cast<int>(index) * 100, kPerClient); });
    }
    for (auto& writer : writers) writer.join();
    const std::uint64_t total = kPerClient * people.size();
    ASSERT_TRUE(eventually([&] { return quiet_at(total); }, 5min));
    const ordered_json last = document_of(handle(0));
    EXPECT_EQ(last["messages"].size(), total);

    leave();
    const quro_test::SessionRecord record = classroom.read(session);
    ASSERT_TRUE(record.checkpoint.has_value());
    EXPECT_EQ((*record.checkpoint)["sequence"], std::to_string(total));
    // The checkpoint's body was put together from the document's text: the
    // service holds the teacher's last document, member for member.
    EXPECT_EQ(*record.checkpoint, last);
    EXPECT_EQ(record.checkpoint_term, "5");
    for (const Person& person : people) {
      EXPECT_EQ(record.leave_count("c-" + person.sender), 1) << person.sender;
    }
  }

  quro_test::TempDir home;
  quro_test::ScopedEnvironment environment;
  quro_test::ClassroomControl classroom{service().url()};
  std::string tenant;
  std::string session;
  std::unique_ptr<engine_test::Joins> joins;
  quro_core::kit::VirtualClock clock;
  std::shared_ptr<quro_test::Hub> hub = quro_test::Hub::create();
  std::vector<std::unique_ptr<Member>> members;
  std::atomic<bool> pumping{false};
  std::thread pump;
};

TEST_F(EngineHubTest, TwoClientsEndOnTheSameDocument) {
  class_of_many_writers({engine_test::kTeacher, engine_test::kStudent});
}

TEST_F(EngineHubTest, ThreeClientsEndOnTheSameDocumentDespiteLostFrames) {
  hub->set_drop(5);
  class_of_many_writers({engine_test::kTeacher, engine_test::kStudent, engine_test::kSecondStudent});
}

TEST_F(EngineHubTest, LostAccessClosesTheClassWithItsMessage) {
  open({engine_test::kTeacher, engine_test::kStudent});
  write_messages(1, 0, 1);
  classroom.set_access(session, quro_test::SessionAccess::Revoked);
  for (std::size_t index = 0; index < 2; ++index) {
    ASSERT_TRUE(eventually([&] { return handle(index).closed(); }, 5min)) << index;
    EXPECT_EQ(handle(index).state().error, "你的课程访问权限已被移除，请联系老师");
    EXPECT_FALSE(handle(index).state().live);
  }
  // Once the class is closed, commands and writes are refused at once.
  EXPECT_FALSE(handle(1).command("chat.send", engine_test::chat(9)));
  EXPECT_EQ(handle(1).write("control/chat.send", engine_test::chat(9)).error(), "同步队列繁忙");
  leave();
  const quro_test::SessionRecord record = classroom.read(session);
  EXPECT_EQ(record.leave_count("c-s-teacher"), 1);
  EXPECT_EQ(record.leave_count("c-s-student"), 1);
}

}  // namespace
