// The shared view of one PDF material on the board: the committed reading
// position (`Anchor`), who may move it (`Controller`, under a 30-second lease)
// and the counters the room document keeps for it (`State`), as the room
// document's "pdfView" object carries them.
//
// Reading (from a parsed JSON object; members in any order, unknown members
// skipped; the JSON parser already refuses a member given twice):
// - every member is required except the state's "controller" (missing or
//   null: nobody holds control);
// - UUIDs are strings in any text form the UUID reader takes;
// - counters are strings of canonical decimal digits from 0 to 2^63 - 1 ("0",
//   "17"; not "05", "+5", nor a JSON number);
// - numbers are any JSON number, read as doubles.
// Records are read from objects only, never from arrays of their values.
//
// `check_answer` is the one test of a view the room document hands back to a
// view operation: readable, anchor in range, a readable lease end, and the
// material and class session asked for. Ids are compared as parsed UUIDs, so
// a session id written in capitals or braces is still the same session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kit/result.h"
#include "kit/uuid.h"

namespace quro_core::control::pdf_view {

using kit::Uuid;

inline constexpr std::string_view kAnchorOutOfRange = "PDF 视野锚点超出范围";
inline constexpr std::string_view kInvalidAnswer = "PDF 视野响应无效";
inline constexpr std::string_view kInvalidLeaseEnd = "PDF 控制权到期时间无效";
inline constexpr std::string_view kWrongSource = "PDF 视野响应来源不匹配";
inline constexpr std::uint64_t kMaxCounter = 9'223'372'036'854'775'807ULL;

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Anchor {
  Uuid page_id;
  Point point;     // 0 to 1 each
  Point viewport;  // -128 to 129 each
  double zoom = 1;  // 0.5 to 8

  // Every number finite and within its range, bounds included; fails with
  // "PDF 视野锚点超出范围". The page id is not checked here.
  [[nodiscard]] Result<void> validate() const;
  // {"pageId", "point": {"x", "y"}, "viewport": {"x", "y"}, "zoom"}.
  [[nodiscard]] nlohmann::ordered_json to_json() const;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

struct Controller {
  Uuid participant_id;
  std::uint64_t participant_version = 0;
  Uuid connection_id;
  std::uint64_t lease_term = 0;
  std::string expires_at;  // RFC 3339 text, compared as text
  friend bool operator==(const Controller&, const Controller&) = default;
};

// The four values of one participant connection that holds (or asks about)
// the lease.
struct Holder {
  Uuid participant_id;
  Uuid connection_id;
  std::uint64_t participant_version = 0;
  std::uint64_t lease_term = 0;
  friend bool operator==(const Holder&, const Holder&) = default;
};

struct State {
  Uuid instance_id;
  Uuid asset_version_id;
  Uuid class_session_id;
  std::uint64_t revision = 0;
  std::uint64_t control_epoch = 0;
  std::uint64_t sequence = 0;
  Anchor anchor;
  std::optional<Controller> controller;

  // True when the controller is `holder` and its lease ends, in whole
  // milliseconds since 1970 (UTC), later than `now_ms`. Never fails.
  [[nodiscard]] bool owned_by(const Holder& holder, std::int64_t now_ms) const;
  friend bool operator==(const State&, const State&) = default;
};

// A position the controller proposes: its control epoch, the next sequence
// number and the anchor to show.
struct Step {
  std::uint64_t control_epoch = 0;
  std::uint64_t sequence = 0;
  Anchor anchor;
  friend bool operator==(const Step&, const Step&) = default;
};

// Bodies of the view writes, members in this order:
// {"expectedControlEpoch", "ownerParticipantId" (only with an owner)};
// {"controlEpoch", "sequence", "anchor"}; {"controlEpoch",
// "expectedViewRevision"}. Counters as decimal strings.
[[nodiscard]] nlohmann::ordered_json control_body(std::uint64_t expected_control_epoch,
                                                  const std::optional<Uuid>& owner);
[[nodiscard]] nlohmann::ordered_json commit_body(const Step& step);
[[nodiscard]] nlohmann::ordered_json renew_body(const State& state);
// The document path of a view operation: "materials/{id}/view" and `suffix`
// ("", "/control" or "/renew").
[[nodiscard]] std::string view_path(const Uuid& instance, std::string_view suffix);

// Readers; a failure names what was wrong (for logs, not for the user).
[[nodiscard]] Result<Anchor> read_anchor(const nlohmann::ordered_json& value);
[[nodiscard]] Result<Controller> read_controller(const nlohmann::ordered_json& value);
[[nodiscard]] Result<State> read_state(const nlohmann::ordered_json& value);
// A counter: canonical decimal text of 0 to 2^63 - 1.
[[nodiscard]] Result<std::uint64_t> read_counter(std::string_view text);
// The canonical decimal text of a counter.
[[nodiscard]] std::string counter_text(std::uint64_t value);

// The lease end of `controller` in whole milliseconds since 1970 (UTC), or
// none when "expiresAt" is no RFC 3339 date-time.
[[nodiscard]] std::optional<std::int64_t> lease_end_ms(const Controller& controller);

// Checks a view answer for material `instance` of class session `session`
// (`session` as the room state gives it, in any UUID text form): one of the
// four messages above, or the state.
[[nodiscard]] Result<State> check_answer(const nlohmann::ordered_json& answer, const Uuid& instance,
                                         std::string_view session);

}  // namespace quro_core::control::pdf_view
