// Messages that courseware pages post through the page bridge, decoded for
// the board's events, and the two web events of the board.
//
// A message is a JSON object whose "type" is "state", "error", "connect",
// "pointer", "commit" or "record"; "href" becomes the page path inside the
// courseware, "data" counts only as an object. Malformed messages are
// dropped, except a "commit" without object data, which becomes the error
// "课件提交的状态无效" so that it can be reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "kit/uuid.h"
#include "scene/model/board_object.h"

namespace scene::web {

inline constexpr std::string_view kBadCommit = "课件提交的状态无效";
inline constexpr std::string_view kPageError = "课件出错";
inline constexpr std::size_t kErrorCharacters = 200;

namespace message {
struct Connect {
  bool loaded = false;  // answers a load the board started
  std::optional<nlohmann::json> data;
  std::optional<std::string> path;
  friend bool operator==(const Connect&, const Connect&) = default;
};
struct Commit {
  nlohmann::json data;
  std::optional<std::string> path;
  friend bool operator==(const Commit&, const Commit&) = default;
};
struct State {
  std::uint64_t id = 0;
  std::optional<nlohmann::json> data;
  std::optional<std::string> path;
  friend bool operator==(const State&, const State&) = default;
};
struct Record {
  nlohmann::json data;
  friend bool operator==(const Record&, const Record&) = default;
};
struct Error {
  std::string message;  // at most 200 characters
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace message

using Message = std::variant<message::Connect, message::Commit, message::State, message::Record, message::Error>;

// The board event of one page message and the object whose page posted it.
struct CoursewareMessage {
  Message message;
  quro_core::kit::Uuid object;
};
// A courseware page reported pointer activity.
struct WebPointer {};

// One posted text decoded: a message for the event, and what the board
// does itself for "connect" (the deck it announced) and "pointer".
struct Posted {
  std::optional<Message> message;
  bool connect = false;
  std::uint64_t pages = 0;  // with connect: deck pages, 0 when not a deck
  bool pointer = false;
};

// None when the text is dropped. `address` is the address the view was
// created for; a connect's `loaded` is left false for the board to fill.
std::optional<Posted> decode(std::string_view text, const quro_core::scene::model::WebKind& kind, std::string_view address);

// The first `count` characters (code points) of UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count);

}  // namespace scene::web
