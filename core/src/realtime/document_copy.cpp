/*
 * Holds a copy of a document in which two collections, those under `kInkContent` and `kReceipts`,
 * are packed member by member as MessagePack while the rest stays plain JSON in `outline`. `of`
 * splits a document this way and `whole` joins it again. `points` reads a single ink entry without
 * unpacking the others.
 */
#include "realtime/document_copy.h"

namespace quro_core::realtime {

using nlohmann::ordered_json;

std::string pack(const ordered_json& value) {
  std::string bytes;
  ordered_json::to_msgpack(value, bytes);
  return bytes;
}

ordered_json unpack(std::string_view bytes) {
  // Strict mode refuses leftover bytes, and with exceptions off a failure comes back as a
  // discarded value, which is turned into null below.
  ordered_json value = ordered_json::from_msgpack(bytes.begin(), bytes.end(), true, false);
  return value.is_discarded() ? ordered_json() : value;
}

void pack_members(PackedMembers& held, const ordered_json& source) {
  held.members.clear();
  // `held` tells an empty collection, which is held with no members, from a source that was not an
  // object.
  held.held = source.is_object();
  if (!held.held) return;
  held.members.reserve(source.size());
  for (const auto& [name, value] : source.items()) held.members.emplace_back(name, pack(value));
}

PackedMembers* DocumentCopy::packed(std::string_view key) {
  if (key == kInkContent) return &ink_content;
  if (key == kReceipts) return &receipts;
  return nullptr;
}

DocumentCopy DocumentCopy::of(const ordered_json& document) {
  DocumentCopy copy;
  if (!document.is_object()) {
    copy.outline = document;
    return copy;
  }
  copy.outline = ordered_json::object();
  for (const auto& [name, value] : document.items()) {
    PackedMembers* held = copy.packed(name);
    if (held != nullptr && value.is_object()) {
      pack_members(*held, value);
      // The empty object keeps the key's place, so `whole` refills it there and the member order
      // of the document is preserved.
      copy.outline[name] = ordered_json::object();
    } else {
      copy.outline[name] = value;
    }
  }
  return copy;
}

ordered_json DocumentCopy::whole() const {
  ordered_json document = outline;
  for (const auto& [key, held] : {std::pair{kInkContent, &ink_content}, std::pair{kReceipts, &receipts}}) {
    if (!held->held || !document.is_object()) continue;
    ordered_json& collection = document[std::string(key)];
    collection = ordered_json::object();
    // Appended to the object's storage: the names are the document's own,
    // already distinct, and looking each up first would cost the square.
    auto& storage = static_cast<std::vector<ordered_json::object_t::value_type>&>(
        collection.get_ref<ordered_json::object_t&>());
    storage.reserve(held->members.size());
    for (const auto& [name, bytes] : held->members) storage.emplace_back(name, unpack(bytes));
  }
  return document;
}

ordered_json DocumentCopy::points(std::string_view id) const {
  if (!ink_content.held) {
    const auto content = outline.is_object() ? outline.find(kInkContent) : outline.end();
    if (content == outline.end() || !content->is_object()) return nullptr;
    const auto found = content->find(std::string(id));
    return found == content->end() ? ordered_json() : *found;
  }
  // The names are compared in turn and only the matching entry is unpacked. An unknown id gives
  // null, as do bytes that cannot be decoded.
  for (const auto& [name, bytes] : ink_content.members) {
    if (name == id) return unpack(bytes);
  }
  return nullptr;
}

}  // namespace quro_core::realtime
