// The shared view of one PDF material on the board: the committed view state
// (`State`), its control lease (`Controller`), what it shows (`Anchor`) and
// the point pairs inside the anchor (`Point`).
//
// The room document keeps one view state per PDF material under its
// "pdfView" member; clients read it with `State::read`, the reducer reads the
// anchor of a commit body with `Anchor::read`, and a commit body carries an
// anchor written by `Anchor::to_json`.
//
// JSON forms. A record is an object (members in any order, unknown members
// ignored, every field required except `State`'s "controller", which may be
// absent or null) or an array of exactly its fields in declaration order.
// UUIDs are strings in any text form `kit::Uuid::parse` takes. Counters are
// u63: unsigned values up to 2^63-1 carried as strings of canonical decimal
// digits (`decimal::deserialize`). "x", "y" and "zoom" are any JSON numbers,
// read as doubles. "expiresAt" is any string; it is read as a date-time only
// where it is used (`State::owned_by`, the replica).
//
// Refusals of the readers are English diagnostics that no user sees; callers
// answer with their own messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kit/result.h"
#include "kit/uuid.h"

namespace quro_core::control::pdf_view {

// The refusal of `Anchor::validate`, word for word.
inline constexpr std::string_view kAnchorOutOfRange = "PDF 视野锚点超出范围";
// The largest counter: 2^63-1.
inline constexpr std::uint64_t kMaxCounter = 9'223'372'036'854'775'807ULL;

namespace decimal {
// One u63 counter: a JSON string of plain decimal digits, no sign, no
// leading zero (but "0"), at most 2^63-1. A number that is no string, text
// that no unsigned decimal reader takes, and a value above 2^64-1 fail with
// the reader's diagnostic; a value above 2^63-1 or a text that is not the
// value's own digits ("+5", "05") fails with "invalid uint63".
[[nodiscard]] Result<std::uint64_t> deserialize(const nlohmann::ordered_json& value);
// `value` as a counter: its decimal digits in a JSON string.
[[nodiscard]] nlohmann::ordered_json serialize(std::uint64_t value);
}  // namespace decimal

struct Point {
  double x = 0;
  double y = 0;

  [[nodiscard]] static Result<Point> read(const nlohmann::ordered_json& value);
  friend bool operator==(const Point&, const Point&) = default;
};

struct Anchor {
  kit::Uuid page_id;  // the page shown
  Point point;        // a point of that page, as fractions of its width and height
  Point viewport;     // where that point sits in the reader's window, as fractions of it
  double zoom = 1;    // the reader's zoom factor

  [[nodiscard]] static Result<Anchor> read(const nlohmann::ordered_json& value);
  // {"pageId", "point" {"x", "y"}, "viewport" {"x", "y"}, "zoom"} in this
  // order, the page id in lower-case hyphenated text; a non-finite number
  // would be written as null (only validated anchors are written).
  [[nodiscard]] nlohmann::ordered_json to_json() const;
  // The range test, bounds inclusive, every test failing for NaN and the
  // infinities: point within [0, 1], viewport within [-128, 129], zoom
  // within [0.5, 8]; `kAnchorOutOfRange` otherwise. The page is not tested.
  [[nodiscard]] Result<void> validate() const;

  // Numbers compare as numbers: NaN never equals itself.
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// The lease identity of one participant's connection.
struct Holder {
  kit::Uuid participant_id;
  kit::Uuid connection_id;
  std::uint64_t participant_version = 0;
  std::uint64_t lease_term = 0;

  friend bool operator==(const Holder&, const Holder&) = default;
};

struct Controller {
  kit::Uuid participant_id;
  std::uint64_t participant_version = 0;
  kit::Uuid connection_id;
  std::uint64_t lease_term = 0;
  std::string expires_at;  // RFC 3339 text as read; compared as text

  [[nodiscard]] static Result<Controller> read(const nlohmann::ordered_json& value);
  friend bool operator==(const Controller&, const Controller&) = default;
};

struct State {
  kit::Uuid instance_id;       // the PDF material on the board
  kit::Uuid asset_version_id;  // the PDF asset version shown
  kit::Uuid class_session_id;
  std::uint64_t revision = 0;       // higher is newer
  std::uint64_t control_epoch = 0;  // counts hand-overs of control
  std::uint64_t sequence = 0;       // the last committed step within the epoch
  Anchor anchor;
  std::optional<Controller> controller;  // none: nobody leads

  [[nodiscard]] static Result<State> read(const nlohmann::ordered_json& value);
  // From JSON text: one record and nothing but white space after it; a
  // member named twice refuses the record.
  [[nodiscard]] static Result<State> parse(std::string_view text);

  // Whether `holder` holds the lease at `now` (milliseconds since the Unix
  // epoch on the service clock): a controller whose participant, version,
  // connection and lease term are the holder's, and whose "expiresAt" reads
  // as RFC 3339 and, in whole milliseconds (digits below dropped), is later
  // than `now`. Equal means not held; an unreadable expiry gives false.
  [[nodiscard]] bool owned_by(const Holder& holder, std::int64_t now) const;

  friend bool operator==(const State&, const State&) = default;
};

// The expiry of a lease in whole milliseconds since the Unix epoch (digits
// below the millisecond dropped), or none when it is no RFC 3339 date-time.
[[nodiscard]] std::optional<std::int64_t> expiry_ms(std::string_view expires_at);

}  // namespace quro_core::control::pdf_view
