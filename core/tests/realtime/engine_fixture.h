// Helpers for tests of the running engine: join answers signed with a test
// key, a thread-safe diagnostics recorder and polling for a condition.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "realtime/test_signer.h"
#include "testkit/eventually.h"

namespace engine_test {

using nlohmann::ordered_json;

// Who joins: transport sender id, participant id, role and lease term.
struct Person {
  std::string sender;
  std::string participant;
  std::string role;
  std::string lease_term;
};

inline const Person kTeacher{"s-teacher", "p-teacher", "teacher", "5"};
inline const Person kStudent{"s-student", "p-student", "student", "0"};
inline const Person kSecondStudent{"s-student-2", "p-student-2", "student", "0"};

// Builds join answers for one room, signed by a key of its own.
class Joins {
 public:
  explicit Joins(std::string room = "room-1", std::string epoch = "epoch-1")
      : room_(std::move(room)), epoch_(std::move(epoch)) {}

  static ordered_json participant(const Person& person) {
    return {{"id", person.participant},
            {"role", person.role},
            {"status", "present"},
            {"canPublishAudio", true},
            {"canPublishVideo", true},
            {"canShareScreen", false},
            {"canWriteBoard", true}};
  }

  ordered_json identity(const Person& person, std::int64_t expires = 1'900'000'000) const {
    return {{"sender", person.sender},
            {"room", room_},
            {"epoch", epoch_},
            {"expires", expires},
            {"participant", participant(person)},
            {"connection", {{"id", "c-" + person.sender}, {"leaseTerm", person.lease_term}}}};
  }

  ordered_json snapshot(const std::vector<Person>& everyone) const {
    ordered_json records = ordered_json::array();
    for (const Person& person : everyone) records.push_back(participant(person));
    return {{"session", {{"id", room_}, {"status", "live"}}},
            {"participants", records},
            {"mediaPlan", {{"mediaEpoch", epoch_}}}};
  }

  // The join answer of `person` with the given identity payload.
  ordered_json join_with(const ordered_json& payload, const std::vector<Person>& everyone) const {
    return {{"publicKey", quro_core::kit::base64_encode(signer_.public_key())},
            {"identity", signer_.proof(payload.dump())},
            {"snapshot", snapshot(everyone)}};
  }

  ordered_json join(const Person& person, const std::vector<Person>& everyone) const {
    return join_with(identity(person), everyone);
  }

  const std::string& room() const { return room_; }
  const std::string& epoch() const { return epoch_; }
  const realtime_test::Signer& signer() const { return signer_; }

 private:
  std::string room_;
  std::string epoch_;
  realtime_test::Signer signer_{7};
};

struct Event {
  std::string name;
  ordered_json data;
};

// Diagnostics events from any thread.
class Events {
 public:
  std::function<void(std::string_view, ordered_json)> recorder() {
    return [this](std::string_view name, ordered_json data) {
      const std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), std::move(data)});
    };
  }
  std::vector<Event> named(std::string_view name) const {
    const std::lock_guard lock(mutex_);
    std::vector<Event> found;
    for (const Event& event : events_) {
      if (event.name == name) found.push_back(event);
    }
    return found;
  }
  std::size_t count(std::string_view name) const { return named(name).size(); }
  void clear() {
    const std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

using quro_test::eventually;

// A chat message body with a UUID made from `number`.
inline ordered_json chat(int number, std::string text = "hello") {
  char id[37];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", number);
  return {{"messageId", id}, {"text", std::move(text)}};
}

}  // namespace engine_test
