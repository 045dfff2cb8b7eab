// The copy of the room document that other threads read (`Handle::read`),
// held so that it costs a fraction of the engine's own document.
//
// The two collections that grow with the lesson, "inkContent" (a stroke's
// points, keyed by stroke) and "receipts" (one per commit), are kept as each
// member's MessagePack bytes instead of a parsed value: a parsed point of a
// stroke takes about 160 bytes of heap, its packed form about 15, and the
// engine's document already holds every value parsed for the engine's own
// use. A read unpacks the one stroke it asks for. Packing loses nothing a
// reader sees: numbers keep their value and whether they are whole (a
// whole number that is not negative comes back unsigned, equal and written
// the same), texts their bytes, objects their order; so `whole` gives back
// the document member for member.
//
// Owned behind the published lock; the publication keeps it level with the
// document (see `PublishedChanges::bring_document`).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quro_core::realtime {

// One collection of the document held packed.
struct PackedMembers {
  // Whether the document's member is an object, held here: false when the
  // document lacks it or it has another type (it then stays in `outline`).
  bool held = false;
  // Name and packed value of each of the object's members, in its order.
  std::vector<std::pair<std::string, std::string>> members;
};

struct DocumentCopy {
  // The document, with each held collection an empty object in its place.
  nlohmann::ordered_json outline;
  PackedMembers ink_content;  // "inkContent"
  PackedMembers receipts;     // "receipts"

  // The document's members held packed, and their place in `DocumentCopy`.
  static constexpr std::string_view kInkContent = "inkContent";
  static constexpr std::string_view kReceipts = "receipts";
  [[nodiscard]] PackedMembers* packed(std::string_view key);

  [[nodiscard]] static DocumentCopy of(const nlohmann::ordered_json& document);
  // The document as the copy holds it, every value unpacked.
  [[nodiscard]] nlohmann::ordered_json whole() const;
  // "inkContent" → `id` of the document, or null when it has none.
  [[nodiscard]] nlohmann::ordered_json points(std::string_view id) const;
};

// The packed bytes of `value`, and the value back from them (null for bytes
// that are not a packed value).
[[nodiscard]] std::string pack(const nlohmann::ordered_json& value);
[[nodiscard]] nlohmann::ordered_json unpack(std::string_view bytes);

// Holds `source`'s members packed in `held` (everything it held before is
// dropped).
void pack_members(PackedMembers& held, const nlohmann::ordered_json& source);

}  // namespace quro_core::realtime
