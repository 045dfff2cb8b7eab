// Shared texts: the cloud scene's bookkeeping of the room document's text
// boxes. It keeps the records as last accepted (newest revision wins), the
// form each text had when the board last showed it (the baseline against
// which local edits are found), the revision each text was last seen at,
// and the local edits waiting to be written, one per text, in id order.
//
// The readers here are strict: a record from another client that lacks a
// required member, has one of the wrong kind, a colour outside 0 to
// 0xFFFFFFFF, a coordinate or size beyond a 32-bit float, or an attachment
// that names no known page is not shown (and never breaks the scene).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scene/model/board_object.h"

namespace workspace::cloud_scene::text {

using nlohmann::ordered_json;
using quro_core::kit::Uuid;
namespace model = quro_core::scene::model;

// One local edit waiting to be written: the revision the write expects and
// the text's wire form.
struct Pending {
  std::string revision;
  ordered_json object;
  friend bool operator==(const Pending&, const Pending&) = default;
};

struct TextState {
  std::string error;                     // the last failed write, as shown
  std::map<Uuid, ordered_json> texts;    // the room's records; never shrinks
  std::map<Uuid, ordered_json> shown;    // wire forms as the board last showed them
  std::map<Uuid, std::string> revisions;  // last seen revision texts
  std::map<Uuid, Pending> pending;       // local edits, in id order
  std::uint64_t revision = 0;            // the document revision last taken in
  bool active = false;                   // a write is in flight
  bool writable = false;                 // board writing allowed and the room has a text list
  // Valid texts the board shows that have no wire form (their parent is no
  // shared material, or a PDF text without its page): shown locked, never
  // written. The record last put on the board, by id.
  std::map<Uuid, ordered_json> locked;

  // {"active", "pending": ids in order, "error"}.
  [[nodiscard]] ordered_json summary() const;
};

// The page list of a parent material, as the ink pages lookup gives it.
using PageList = std::function<std::optional<std::vector<Uuid>>(const Uuid& parent)>;
// What a parent and an optional page index are written as: none when
// refused, else the page id (none for the material itself).
using PagePick = std::function<std::optional<std::optional<Uuid>>(const Uuid& parent, std::optional<std::uint64_t> page)>;

// The board text object of a valid record that is not deleted; none for an
// invalid record.
[[nodiscard]] std::optional<model::BoardObject> board_object(const Uuid& id, const ordered_json& record, const PageList& pages);
// The wire form of a board text object; none for other content and for an
// attachment that `pick` refuses.
[[nodiscard]] std::optional<ordered_json> wire_form(const model::BoardObject& object, const PagePick& pick);
// The page index of a synthetic board page id ("quropaGe" and 0x80000000 in
// the high 32 bits of the value); none for any other id.
[[nodiscard]] std::optional<std::uint64_t> synthetic_page(const Uuid& id);
// The number of Unicode scalar values of UTF-8 text.
[[nodiscard]] std::size_t scalar_count(std::string_view text);

}  // namespace workspace::cloud_scene::text
