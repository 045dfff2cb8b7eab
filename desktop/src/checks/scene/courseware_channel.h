// The channel through which the courseware check talks to one courseware
// page on the board: it sends the host's messages to the page bridge, takes
// the page's messages from the board, keeps and validates the states the
// page reports, counts its commits and records and collects every problem
// as a text for the report. It plays either role a class gives a page:
// "controller" (drives and may commit) or "follower".
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "scene/board/board.h"
#include "scene/web/message.h"
#include "toolkit/toolkit.h"

namespace scene::courseware_check {

using Json = nlohmann::ordered_json;
// Page messages not yet handled, filled by the board's event delivery on the
// UI thread and emptied there by `Check::drain`.
using Inbox = std::shared_ptr<std::deque<web::Message>>;

// Rounds of 40 ms: an answer has about 3 s, a connection about 10 s.
inline constexpr int kAnswerRounds = 75;
inline constexpr int kConnectRounds = 250;
inline constexpr std::chrono::milliseconds kRound{40};

struct Drained {
  std::optional<Json> answer;
  bool connected = false;
};

struct Check {
  std::string path;
  std::vector<Json> states;
  std::vector<std::string> failures;
  toolkit::Entity<Board> board;
  toolkit::AnyWindowHandle window;
  Inbox inbox;
  std::set<std::string> pages;
  Uuid object;
  std::uint64_t next_id = 0;
  std::uint64_t commits = 0;
  std::uint64_t records = 0;

  // Keeps {"path", "data"} when both are there and valid (once per distinct
  // value); else notes why under `label`.
  void keep(const std::optional<std::string>& page, const std::optional<nlohmann::json>& data, std::string_view label);
  // To the page's bridge, when the object has a web view; dropped otherwise.
  void send(toolkit::App& app, const Json& message);
  // Handles every waiting message with `role`; the answer is the last state
  // message with `id` when one is wanted.
  Drained drain(toolkit::App& app, bool wanted, std::uint64_t id, std::string_view role);
  // Redraws the window every 40 ms until `ms` have passed.
  toolkit::Task<void> frames(toolkit::App& app, std::uint64_t ms);
  // Sends `message` with the next id and waits for the page's answer.
  toolkit::Task<std::optional<Json>> ask(toolkit::App& app, Json message, std::string role);
  // Waits for the page to connect.
  toolkit::Task<bool> connected(toolkit::App& app, std::string role);
};

// A copy of every courseware message the board emits goes to `inbox`, for
// as long as the application lives.
void subscribe(toolkit::App& app, const toolkit::Entity<Board>& board, const Inbox& inbox);

// The message's data as the state documents hold it.
Json as_state(const nlohmann::json& value);
// Whether two values are equal as JSON (member order aside).
bool same(const Json& a, const Json& b);

}  // namespace scene::courseware_check
