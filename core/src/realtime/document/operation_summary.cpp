/*
 * Builds a flat JSON description of one operation by splitting its path, finding the object id,
 * and looking that id up in the document. The path decides kind and action, while the id comes
 * from the path or else from the body. Every top-level key is set on each call, with null or an
 * empty text where nothing was found, so entries keep one layout.
 */
#include "realtime/document/operation_summary.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/json_access.h"
#include "kit/uuid.h"
#include "realtime/document/document.h"
#include "realtime/document/operation_path.h"

namespace quro_core::realtime {

using kit::json_access::copy_or_null;
using kit::json_access::member;
using nlohmann::ordered_json;

namespace {

// The size checks come first because they guard the indexing; splitting yields at least one
// segment, so segments[0] exists. "ink" gives "insert", "control/hand.set" gives "hand.set",
// "ink/{id}" gives "write" and "ink/{id}/placement" gives "placement".
std::string action_of(const std::vector<std::string_view>& segments) {
  if (segments.size() == 1) return "insert";
  if (segments[0] == "control") return std::string(segments[1]);
  if (segments.size() == 2) return "write";
  return std::string(segments[2]);
}

std::string object_of(const std::vector<std::string_view>& segments, const ordered_json& body) {
  // The second segment counts as an id only if it parses as a UUID, so "ink/batch" falls through
  // to the ids in the body.
  if (segments.size() >= 2 && kit::Uuid::parse(segments[1])) return std::string(segments[1]);
  if (const auto id = kit::json_access::text_member(body, "id")) return std::string(*id);
  if (const auto id = kit::json_access::text_member(body, "instanceId")) return std::string(*id);
  return "";
}

// The scene is searched before "removed", so an id found in both reports "present". A null entry
// under "removed" counts as "absent".
std::string state_of(const ordered_json& document, const std::string& id) {
  if (id.empty()) return "";
  if (const ordered_json* scene = member(document, "scene")) {
    for (const char* key : {"materials", "liveVideos", "ink", "texts"}) {
      const ordered_json* list = member(*scene, key);
      if (list == nullptr || !list->is_array()) continue;
      for (const auto& element : *list) {
        if (kit::json_access::text_member_is(element, "id", id)) return "present";
      }
    }
  }
  const ordered_json* removed = member(document, "removed");
  const ordered_json* archived = removed ? member(*removed, id) : nullptr;
  if (archived != nullptr && !archived->is_null()) return "removed";
  return "absent";
}

// Unicode scalar values in UTF-8 text: every byte that does not continue a
// sequence starts one.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) {
    if ((static_cast<unsigned char>(byte) & 0xc0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

ordered_json operation(const ordered_json& document, std::string_view author, std::string_view path,
                       const ordered_json& body) {
  const auto segments = split_path(path);
  const ordered_json* object = member(body, "object");
  // A reference to one of the caller's values, so no content is copied here; an "object" that is
  // not a JSON object falls back to the whole body.
  const ordered_json& content = object != nullptr && object->is_object() ? *object : body;

  const std::string id = object_of(segments, body);
  const ordered_json* author_record = document::Document::person(document, author);
  const ordered_json* points = member(content, "points");
  const auto text = kit::json_access::text_member(content, "text");

  ordered_json summary = ordered_json::object();
  summary["kind"] = segments[0];
  summary["action"] = action_of(segments);
  summary["object"] = id;
  summary["objectState"] = state_of(document, id);
  summary["authorRole"] = author_record ? copy_or_null(member(*author_record, "role")) : nullptr;
  summary["expectedObjectRevision"] = copy_or_null(member(body, "expectedObjectRevision"));
  summary["points"] = points != nullptr && points->is_array() ? ordered_json(points->size()) : nullptr;
  summary["textLength"] = text ? ordered_json(characters(*text)) : nullptr;
  summary["font"] = copy_or_null(member(content, "font"));
  ordered_json numbers = ordered_json::object();
  for (const char* key : {"fontSize", "width", "size", "placement", "baseSize"}) {
    const ordered_json* value = member(content, key);
    // Missing and null settings are left out, so "numbers" may be an empty object.
    if (value != nullptr && !value->is_null()) numbers[key] = *value;
  }
  summary["numbers"] = std::move(numbers);
  return summary;
}

}  // namespace quro_core::realtime
