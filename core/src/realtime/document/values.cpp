/*
 * Checks values that clients send, hands back the forms to be stored, and writes records into
 * keyed lists. The small helpers take the pointer that a member lookup gives, null when the member
 * is absent, so a missing value fails the same way as one of the wrong type. The checks build on
 * these helpers: `attachment` finds the parent in the document and then leans on `page` and
 * `size`. The list writers come in two forms, one changing the list directly and one going through
 * a `Journal`.
 */
#include "realtime/document/values.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "kit/json_access.h"
#include "kit/rfc3339.h"
#include "kit/uuid.h"
#include "realtime/document/journal.h"

namespace quro_core::realtime::document {
namespace {

using kit::json_access::copy_or_null;
using kit::json_access::member;
using kit::json_access::text;
using nlohmann::ordered_json;

Result<void> refuse_value(std::string_view text) { return fail(std::string(text)); }

// The value of a JSON number as a double, or none for anything else.
std::optional<double> number_value(const ordered_json* value) {
  // Only real JSON numbers pass: the string "12" and the value true both give none.
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

bool finite_within(const ordered_json* value, double lower, double upper) {
  const auto number = number_value(value);
  return number && std::isfinite(*number) && *number >= lower && *number <= upper;
}

// Reads the number in the integer type it is held in, so no large value is bent into range by a
// conversion. The unsigned case must come first, because is_number_integer is also true for
// unsigned values: 18446744073709551615 read as a signed 64-bit number would become -1 and pass. A
// float such as 3.0 is refused.
bool fits_int32(const ordered_json* value) {
  if (value == nullptr) return false;
  if (value->is_number_unsigned()) {
    return value->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX);
  }
  if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    return number >= INT32_MIN && number <= INT32_MAX;
  }
  return false;
}

constexpr double kMaxCoordinate = 100000;
// Above zero, so that empty and negative extents fail the same range test as oversized ones.
constexpr double kMinExtent = 0.1;

// Web courseware shows the board's own pages: "quropaGe", then the
// big-endian 0x80000000 of a page index that fits 32 bits.
bool is_board_page(const kit::Uuid& id) {
  // Twelve of the UUID's sixteen bytes are compared. The last four hold the index and may have any
  // value.
  static constexpr std::uint8_t kPrefix[12] = {'q', 'u', 'r', 'o', 'p', 'a',
                                              'G', 'e', 0x80, 0x00, 0x00, 0x00};
  for (std::size_t i = 0; i < sizeof kPrefix; ++i) {
    if (id.bytes()[i] != kPrefix[i]) return false;
  }
  return true;
}

// A missing manifest, or a kind that is not text, counts as not web courseware, so `page` then
// holds the material to its listed pages.
bool is_web_courseware(const ordered_json& material) {
  const ordered_json* manifest = member(material, "manifest");
  const auto kind = manifest ? text(member(*manifest, "kind")) : std::nullopt;
  return kind && (*kind == "web_package" || *kind == "web_link");
}

// Gives a pointer into the list itself, usable only while the document is left unchanged. The
// first match wins, and anything that is not an array is treated as an empty list.
const ordered_json* first_with_id(const ordered_json* list, std::string_view id) {
  if (list == nullptr || !list->is_array()) return nullptr;
  for (const auto& element : *list) {
    if (kit::json_access::text_member_is(element, "id", id)) return &element;
  }
  return nullptr;
}

}  // namespace

Result<ordered_json> placement(const ordered_json& value) {
  const ordered_json* x = member(value, "x");
  const ordered_json* y = member(value, "y");
  const ordered_json* width = member(value, "width");
  const ordered_json* height = member(value, "height");
  if (!finite_within(x, -kMaxCoordinate, kMaxCoordinate) ||
      !finite_within(y, -kMaxCoordinate, kMaxCoordinate) ||
      !finite_within(width, kMinExtent, kMaxCoordinate) ||
      !finite_within(height, kMinExtent, kMaxCoordinate)) {
    return fail(std::string(kOutOfRange));
  }
  // The board stacks windows by a signed 32-bit order; a wider one would be
  // stored here and then refused by every client's board reader.
  const ordered_json* z_index = member(value, "zIndex");
  // 2147483647 is the highest layer accepted; 2147483648 is refused.
  if (!fits_int32(z_index)) return fail(std::string(kBadLayer));
  // The checks above have refused null pointers, so each member can be dereferenced here. The JSON
  // values themselves are copied, so an integer 5 stays 5 and does not become 5.0.
  ordered_json out = ordered_json::object();
  out["x"] = *x;
  out["y"] = *y;
  out["width"] = *width;
  out["height"] = *height;
  out["zIndex"] = *z_index;
  return out;
}

// Takes a reference, so a caller looking up an optional member passes JSON null for a missing one,
// which is refused as not a number.
Result<void> bounded(const ordered_json& value, double lower, double upper) {
  if (!finite_within(&value, lower, upper)) return refuse_value(kOutOfRange);
  return {};
}

Result<ordered_json> size(const ordered_json& value) {
  const ordered_json* x = member(value, "x");
  const ordered_json* y = member(value, "y");
  if (!finite_within(x, kMinExtent, kMaxCoordinate) ||
      !finite_within(y, kMinExtent, kMaxCoordinate)) {
    return fail(std::string(kOutOfRange));
  }
  ordered_json out = ordered_json::object();
  out["x"] = *x;
  out["y"] = *y;
  return out;
}

Result<void> color(const ordered_json& value) {
  // 4294967295 passes here; 4294967296 matches neither branch and reaches the refusal.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX) return {};
  // A non-negative integer may also be held as signed, depending on how the JSON value was built,
  // so the sign is tested by value: 255 passes, -1 does not.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0 && number <= static_cast<std::int64_t>(UINT32_MAX)) return {};
  }
  return refuse_value(kBadColor);
}

Result<std::string> expiry(std::string_view at) {
  auto parsed = kit::parse_rfc3339(at);
  if (!parsed) return fail(std::string(kBadTime));
  // Only the instant moves; the offset read from the text stays in `parsed`. A commit at
  // 23:59:45+08:00 thus expires at 00:00:15+08:00 on the next day.
  parsed->instant += std::chrono::seconds(30);
  auto written = kit::write_rfc3339(*parsed, kit::FractionDigits::GroupsOfThree);
  if (!written) return fail(std::string(kBadTime));
  return std::move(*written);
}

Result<void> attachment(const ordered_json& document, const ordered_json& object) {
  const auto parent_id = text(member(object, "parentId"));
  // Without a text parent, "pageId" and "baseSize" go unchecked. `text_stored_text` drops them
  // under the same condition, so the two tests must stay in step or unchecked values would be
  // stored.
  if (!parent_id) return {};
  const ordered_json* scene = member(document, "scene");
  const ordered_json* materials = scene ? member(*scene, "materials") : nullptr;
  const ordered_json* live_videos = scene ? member(*scene, "liveVideos") : nullptr;
  const ordered_json* parent = first_with_id(materials, *parent_id);
  // Live videos are searched only when no material has the id, so a material wins if both lists
  // hold it.
  if (parent == nullptr) parent = first_with_id(live_videos, *parent_id);
  if (parent == nullptr) return refuse_value(kParentRemoved);
  const ordered_json* page_id = member(object, "pageId");
  if (page_id != nullptr && !page_id->is_null()) QURO_TRY_VOID(page(*parent, *page_id));
  const ordered_json* base_size = member(object, "baseSize");
  // A missing "baseSize" is passed on as null and refused, so an attached object must have one,
  // while its "pageId" may be absent or null.
  QURO_TRY_VOID(size(base_size ? *base_size : ordered_json(nullptr)));
  return {};
}

Result<std::string> page(const ordered_json& material, const ordered_json& page_id) {
  // Starts as a failure so that an id that is not text takes the same path as text that is no
  // UUID. This message stays inside: both branches below answer with their own refusal.
  Result<kit::Uuid> parsed = fail("not text");
  if (page_id.is_string()) parsed = kit::Uuid::parse(page_id.get_ref<const std::string&>());
  if (is_web_courseware(material)) {
    if (!parsed || !is_board_page(*parsed)) return fail(std::string(kNotACoursewarePage));
    return parsed->to_string();
  }
  // Page ids are stored for the board's readers, which take only UUIDs.
  if (!parsed) return fail(std::string(kNotAPdfPage));
  const ordered_json* manifest = member(material, "manifest");
  const ordered_json* pages = manifest ? member(*manifest, "pages") : nullptr;
  if (pages != nullptr && pages->is_array()) {
    for (const auto& listed_page : *pages) {
      const ordered_json* listed_id = member(listed_page, "pageId");
      // The id is compared as it was sent, not in its parsed form; the canonical text is used only
      // for the result.
      if (listed_id != nullptr && kit::json_equal(*listed_id, page_id)) return parsed->to_string();
    }
  }
  return fail(std::string(kNotAPdfPage));
}

void upsert(ordered_json& target, ordered_json record, std::string_view key) {
  if (!target.is_array()) {
    target = ordered_json::array({std::move(record)});
    return;
  }
  // Records without the key compare as null, so such a record replaces the first element that also
  // lacks it.
  const ordered_json record_key = copy_or_null(record, key);
  for (auto& element : target) {
    if (kit::json_equal(copy_or_null(element, key), record_key)) {
      element = std::move(record);
      return;
    }
  }
  target.push_back(std::move(record));
}

void upsert(Journal& journal, ordered_json& parent, std::string_view list, ordered_json record,
            std::string_view key) {
  // `parent` must already be a JSON object, since get_ref throws for any other type. The lookup
  // goes to the underlying map because it must not create the member: an insertion made here would
  // bypass the journal and could not be taken back.
  auto& members = parent.get_ref<ordered_json::object_t&>();
  const auto found = members.find(list);
  if (found == members.end() || !found->second.is_array()) {
    journal.set(parent, list, ordered_json::array({std::move(record)}));
    return;
  }
  ordered_json& target = found->second;
  const ordered_json record_key = copy_or_null(record, key);
  for (std::size_t index = 0; index < target.size(); ++index) {
    if (kit::json_equal(copy_or_null(target[index], key), record_key)) {
      // Replaces in place, so the element keeps its position in the list.
      journal.replace(target, index, std::move(record));
      return;
    }
  }
  journal.push(target, std::move(record));
}

ordered_json pdf_view(const ordered_json& material) {
  const ordered_json* stored = member(material, "pdfView");
  if (stored != nullptr && !stored->is_null()) return *stored;
  ordered_json view = ordered_json::object();
  view["instanceId"] = copy_or_null(material, "id");
  view["assetVersionId"] = copy_or_null(material, "assetVersionId");
  view["classSessionId"] = copy_or_null(material, "classSessionId");
  // Counters are texts, not numbers, to match the form the board's readers take.
  view["revision"] = "0";
  view["controlEpoch"] = "0";
  view["sequence"] = "0";
  ordered_json anchor = ordered_json::object();
  anchor["pageId"] = copy_or_null(material, "pageId");
  // Each inner pair starts with a string, which makes the JSON library build an object here and
  // not an array of arrays.
  anchor["point"] = {{"x", 0.5}, {"y", 0.5}};
  anchor["viewport"] = {{"x", 0.5}, {"y", 0.5}};
  anchor["zoom"] = 1.0;
  view["anchor"] = std::move(anchor);
  return view;
}

ordered_json listed(const ordered_json& object, std::initializer_list<std::string_view> keys) {
  ordered_json out = ordered_json::object();
  // Walks `keys` and not the object, so the order of the stored members does not depend on the
  // sender.
  for (const std::string_view key : keys) {
    if (const ordered_json* value = member(object, key)) out[std::string(key)] = *value;
  }
  return out;
}

Result<void> within(const ordered_json& record, std::size_t max_bytes) {
  // Text that is not UTF-8 is measured as replaced; the size guard of the
  // commit refuses it later in any case.
  const std::string text = record.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  if (text.size() > max_bytes) return refuse_value(kContentTooLarge);
  return {};
}

}  // namespace quro_core::realtime::document
