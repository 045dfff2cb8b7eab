/*
 * Checks run from the room's identity down to the container types, and the first mismatch rejects
 * the document.
 */
#include "realtime/document/shape.h"

#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "kit/json_access.h"
#include "realtime/document/number.h"

namespace quro_core::realtime {

using kit::json_access::member;
using nlohmann::ordered_json;

namespace {

// A null pointer stands for a missing member, so an absent key and one of the wrong type fail
// alike.
bool is_array(const ordered_json* value) { return value != nullptr && value->is_array(); }
bool is_object(const ordered_json* value) { return value != nullptr && value->is_object(); }

}  // namespace

bool valid_document(const ordered_json& document, const ordered_json& room) {
  const ordered_json* own_room = member(document, "room");
  if (own_room == nullptr || !kit::json_equal(*own_room, room)) return false;
  const auto sequence = kit::json_access::text_member(document, "sequence");
  // The parsed value is dropped; only its existence matters. Calling number() here would return 0
  // for unreadable text and hide the difference from a valid "0".
  if (!sequence || !parse_decimal(*sequence)) return false;
  const ordered_json* scene = member(document, "scene");
  // Must precede the loop below, which dereferences the pointer.
  if (!is_object(scene)) return false;
  for (const char* key : {"materials", "liveVideos", "ink", "texts"}) {
    if (!is_array(member(*scene, key))) return false;
  }
  for (const char* key : {"participants", "messages", "hands", "receiptOrder"}) {
    if (!is_array(member(document, key))) return false;
  }
  for (const char* key : {"session", "inkContent", "removed", "receipts"}) {
    if (!is_object(member(document, key))) return false;
  }
  return true;
}

}  // namespace quro_core::realtime
