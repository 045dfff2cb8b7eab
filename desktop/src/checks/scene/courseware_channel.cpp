/*
 * Talks with a courseware page on a board and records how it behaves. `subscribe` only queues the
 * page's messages in the inbox; `drain` later handles them, replies to connects with the role and
 * adds to the counts, states and failures. `ask` and `connected` alternate between letting frames
 * pass and draining, so nothing is handled unless one of them, or another caller of `drain`, is
 * running. Failures are collected as sentences and do not end the check.
 */
#include "checks/scene/courseware_channel.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "checks/harness/step.h"
#include "control/courseware/document.h"

namespace scene::courseware_check {

namespace courseware = quro_core::control::courseware;

Json as_state(const nlohmann::json& value) { return Json(value); }

// Both sides go through `sorted` first; `keep` uses this to store a state once.
bool same(const Json& a, const Json& b) { return courseware::sorted(a) == courseware::sorted(b); }

void subscribe(toolkit::App& app, const toolkit::Entity<Board>& board, const Inbox& inbox) {
  // The handler holds its own copy of the inbox pointer and is detached, so it goes on filling the
  // same queue without a subscription object being kept.
  app.subscribe<web::CoursewareMessage>(board, [inbox](auto, const web::CoursewareMessage& event, toolkit::App&) {
       inbox->push_back(event.message);
     })
      .detach();
}

void Check::keep(const std::optional<std::string>& page, const std::optional<nlohmann::json>& data, std::string_view label) {
  if (!page || !data) {
    failures.push_back(std::string(label) + "：页面没有提供状态或不在课件范围内");
    return;
  }
  Json state;
  state["path"] = *page;
  state["data"] = as_state(*data);
  if (auto valid = courseware::validate(state); !valid) {
    failures.push_back(std::string(label) + "：" + valid.error());
    return;
  }
  // Reached only by a valid state, so a rejected one adds neither its page nor its data. A page
  // that connects and then commits the same state leaves one entry.
  pages.insert(*page);
  if (std::none_of(states.begin(), states.end(), [&](const Json& kept) { return same(kept, state); })) {
    states.push_back(std::move(state));
  }
}

void Check::send(toolkit::App& app, const Json& message) {
  (void)board.update(app, [&](Board& b, toolkit::Context<Board>&) {
    auto found = b.webs.find(object);
    // Without a view or its handle the message is dropped silently; an `ask` then runs out its
    // rounds and returns no answer.
    if (found == b.webs.end() || found->second.view.handle() == nullptr) return;
    found->second.view.call(message);
  });
}

Drained Check::drain(toolkit::App& app, bool wanted, std::uint64_t id, std::string_view role) {
  std::deque<web::Message> taken;
  // The queue is emptied in one swap, so messages that arrive while these are handled wait for the
  // next drain and do not disturb the loop.
  taken.swap(*inbox);
  Drained drained;
  for (auto& message : taken) {
    if (auto* connect = std::get_if<web::message::Connect>(&message)) {
      if (connect->path) path = *connect->path;
      keep(connect->path, connect->data, "连接");
      Json reply;
      reply["type"] = "role";
      reply["role"] = std::string(role);
      send(app, reply);
      drained.connected = true;
    } else if (auto* commit = std::get_if<web::message::Commit>(&message)) {
      ++commits;
      if (role != "controller") failures.emplace_back("跟随时提交了状态");
      // Data that is not an object is passed on as missing, which `keep` records as a failure.
      keep(commit->path, commit->data.is_object() ? std::optional(commit->data) : std::nullopt, "提交");
    } else if (auto* state = std::get_if<web::message::State>(&message)) {
      // An answer counts only for the question being waited on: if question 4 is answered while 5
      // is pending, it is skipped.
      if (!wanted || state->id != id) continue;
      if (state->path && state->data) {
        Json answer;
        answer["path"] = *state->path;
        answer["data"] = as_state(*state->data);
        drained.answer = std::move(answer);
      } else {
        drained.answer.reset();
      }
    } else if (std::holds_alternative<web::message::Record>(message)) {
      ++records;
      if (role != "controller") failures.emplace_back("跟随时交了记录");
    } else if (auto* error = std::get_if<web::message::Error>(&message)) {
      failures.push_back("页面错误：" + error->message);
    }
  }
  return drained;
}

toolkit::Task<void> Check::frames(toolkit::App& app, std::uint64_t ms) {
  // Far beyond any wait, and far from the clock's end: a huge hold
  // saturates instead of wrapping.
  constexpr std::uint64_t kLongest = 1'000'000'000'000ULL;
  const auto deadline = app.clock().now() + std::chrono::milliseconds(std::min(ms, kLongest));
  while (app.clock().now() < deadline) {
    co_await app.timer(kRound);
    (void)workspace::checks::frame(app, window);
  }
}

toolkit::Task<std::optional<Json>> Check::ask(toolkit::App& app, Json message, std::string role) {
  // Each question gets a new id before it is sent, which is what `drain` matches. The role goes
  // along because connects and commits may arrive during the wait and are handled there as well.
  const std::uint64_t id = ++next_id;
  message["id"] = id;
  send(app, message);
  for (int round = 0; round < kAnswerRounds; ++round) {
    co_await frames(app, static_cast<std::uint64_t>(kRound.count()));
    Drained drained = drain(app, true, id, role);
    if (drained.answer) co_return std::move(drained.answer);
  }
  co_return std::nullopt;
}

toolkit::Task<bool> Check::connected(toolkit::App& app, std::string role) {
  for (int round = 0; round < kConnectRounds; ++round) {
    co_await frames(app, static_cast<std::uint64_t>(kRound.count()));
    // No question is pending here, so state messages are discarded. By the time this is true the
    // role reply has already been passed to `send`.
    if (drain(app, false, 0, role).connected) co_return true;
  }
  co_return false;
}

}  // namespace scene::courseware_check
