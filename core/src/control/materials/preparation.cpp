/*
 * Turns the JSON of lesson preparations into records and their parts back into JSON. Reading goes
 * top down: Preparation::from_ordered_json sorts the members of its object into slots,
 * preparation_list reads each stage and item through that record's own from_ordered_json, and the
 * first error at any depth ends the whole read. Each reader lists its keys in `kKeys` and picks
 * the values by position, so that list and the `members` indexes must change together. Stage and
 * Item collect unknown members in `kept`, which their to_json appends last.
 */
#include "control/materials/preparation.h"

#include <array>
#include <limits>
#include <utility>

#include "kit/json.h"

namespace quro_core::control::materials {
namespace {

using nlohmann::ordered_json;

// Both tables are indexed by the number of a LessonStage, so their entries must stay in the order
// of the enumerators: index 2 is Teach, "teach" and "新知". A new stage needs an entry at the same
// place in both.
constexpr std::array<std::string_view, 4> kStageTexts = {"warmup", "review", "teach", "wrapup"};
constexpr std::array<std::string_view, 4> kStageLabels = {"暖场", "温故", "新知", "收尾"};

// Builds the common form of the errors, such as: member "minutes" is missing.
std::string preparation_reason(std::string_view key, std::string_view what) {
  std::string reason = "member \"";
  reason.append(key).append("\" ").append(what);
  return reason;
}

// The members of one object, each known key at most once. `known` lists the
// record's keys; `values` gets one pointer per key (null when absent) and,
// when `kept` is given, every other member goes there in order.
Result<void> preparation_members(const ordered_json& value, std::span<const std::string_view> known,
                                 std::span<const ordered_json*> values, ordered_json* kept) {
  // `values` must be as long as `known` and start out all null, because a null slot means "not
  // seen yet".
  if (!value.is_object()) return fail("a record is an object");
  for (const auto& [key, member] : value.items()) {
    std::size_t index = 0;
    while (index < known.size() && known[index] != key) ++index;
    if (index == known.size()) {
      // With no `kept`, as for Source and Preparation, an unknown member is dropped without an
      // error.
      if (kept != nullptr) (*kept)[key] = member;
      continue;
    }
    if (values[index] != nullptr) return fail(preparation_reason(key, "is given twice"));
    // The slots point into `value` and own nothing; callers copy what they need while it is still
    // alive.
    values[index] = &member;
  }
  return ok();
}

Result<std::string> preparation_text(const ordered_json* value, std::string_view key) {
  if (value == nullptr) return fail(preparation_reason(key, "is missing"));
  // A JSON null fails here as well, while an empty string passes.
  if (!value->is_string()) return fail(preparation_reason(key, "must be a string"));
  return value->get<std::string>();
}

Result<std::optional<std::string>> preparation_optional_text(const ordered_json* value, std::string_view key) {
  // Missing and null become the same empty optional, so a null that was read is left out when the
  // record is written again.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  QURO_TRY(std::string text, preparation_text(value, key));
  return std::optional<std::string>(std::move(text));
}

// A JSON integer without sign, fraction or exponent, at most `limit`.
Result<std::uint64_t> preparation_unsigned(const ordered_json* value, std::string_view key, std::uint64_t limit) {
  if (value == nullptr) return fail(preparation_reason(key, "is missing"));
  // The type test comes first, so `get` runs only on an unsigned number. The comparison is made in
  // 64 bits, before any caller narrows the value.
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() > limit) {
    return fail(preparation_reason(key, "must be an unsigned integer in range"));
  }
  return value->get<std::uint64_t>();
}

// `Record` needs a static from_ordered_json. One bad element fails the whole list, and its error
// is passed on without the element's position.
template <class Record>
Result<std::vector<Record>> preparation_list(const ordered_json& value, std::string_view key) {
  if (!value.is_array()) return fail(preparation_reason(key, "must be an array"));
  std::vector<Record> list;
  list.reserve(value.size());
  for (const ordered_json& element : value) {
    QURO_TRY(Record read, Record::from_ordered_json(element));
    list.push_back(std::move(read));
  }
  return list;
}

void append_kept(ordered_json& object, const ordered_json& kept) {
  // `kept` is a public field, so it may hold something other than an object; nothing is appended
  // then.
  if (!kept.is_object()) return;
  for (const auto& [key, member] : kept.items()) {
    // A kept member never shadows one this client writes itself.
    if (!object.contains(key)) object[key] = member;
  }
}

// One body serves both JSON types, whose public overloads of read_lesson_stage follow below.
template <class Json>
Result<LessonStage> lesson_stage_of(const Json& value) {
  if (!value.is_string()) return fail("a lesson stage is a string");
  const auto& text = value.template get_ref<const std::string&>();
  for (std::size_t index = 0; index < kStageTexts.size(); ++index) {
    // The position in the table is the enumerator's number: "review" is found at index 1 and
    // becomes LessonStage::Review.
    if (text == kStageTexts[index]) return static_cast<LessonStage>(index);
  }
  return fail("unknown lesson stage");
}

}  // namespace

// The stage indexes the table directly, so it must be one of the four enumerators.
std::string_view lesson_stage_text(LessonStage stage) { return kStageTexts[static_cast<std::size_t>(stage)]; }
std::string_view lesson_stage_label(LessonStage stage) { return kStageLabels[static_cast<std::size_t>(stage)]; }

Result<LessonStage> read_lesson_stage(const nlohmann::ordered_json& value) { return lesson_stage_of(value); }
Result<LessonStage> read_lesson_stage(const nlohmann::json& value) { return lesson_stage_of(value); }

// ---- Stage -----------------------------------------------------------------

Result<Stage> Stage::from_ordered_json(const ordered_json& value) {
  static constexpr std::string_view kKeys[] = {"kind", "minutes", "goal"};
  std::array<const ordered_json*, 3> members{};
  Stage stage;
  QURO_TRY_VOID(preparation_members(value, kKeys, members, &stage.kept));
  // read_lesson_stage takes a reference, so a missing key has to be caught before the pointer is
  // followed.
  if (members[0] == nullptr) return fail(preparation_reason("kind", "is missing"));
  QURO_TRY(stage.kind, read_lesson_stage(*members[0]));
  QURO_TRY(const std::uint64_t minutes,
           preparation_unsigned(members[1], "minutes", std::numeric_limits<std::uint32_t>::max()));
  // The limit above makes this cast lossless: 4294967295 is accepted, 4294967296 has already
  // failed.
  stage.minutes = static_cast<std::uint32_t>(minutes);
  QURO_TRY(stage.goal, preparation_optional_text(members[2], "goal"));
  return stage;
}

Result<Stage> Stage::from_json(const nlohmann::json& value) {
  // The plain JSON value has lost the member order already; keeping its
  // unknown members sorted is the best that is left.
  return from_ordered_json(ordered_json(value));
}

ordered_json Stage::to_json() const {
  ordered_json object = ordered_json::object();
  object["kind"] = lesson_stage_text(kind);
  object["minutes"] = minutes;
  if (goal) object["goal"] = *goal;
  // Must come after the record's own members, because append_kept skips the keys it finds already
  // written.
  append_kept(object, kept);
  return object;
}

// ---- Source ----------------------------------------------------------------

const std::string& Source::asset_id() const {
  // Compiles only while each variant has an `asset_id`. The explicit return type keeps the result
  // a reference into `value`; without it the lambda would return a copy.
  return std::visit([](const auto& variant) -> const std::string& { return variant.asset_id; }, value);
}

Result<Source> Source::from_ordered_json(const ordered_json& value) {
  if (!value.is_object()) return fail("a source is an object");
  // The tag may stand anywhere among the keys: find it first, keep the rest.
  const ordered_json* tag = nullptr;
  // Holds the members without the tag, so that each variant below can list only its own keys.
  ordered_json rest = ordered_json::object();
  for (const auto& [key, member] : value.items()) {
    if (key == "kind") {
      if (tag != nullptr) return fail(preparation_reason("kind", "is given twice"));
      tag = &member;
    } else {
      rest[key] = member;
    }
  }
  if (tag == nullptr) return fail(preparation_reason("kind", "is missing"));
  if (!tag->is_string()) return fail(preparation_reason("kind", "must be a string"));
  const std::string& kind = tag->get_ref<const std::string&>();
  if (kind == "upload") {
    static constexpr std::string_view kKeys[] = {"assetId", "uploadId"};
    std::array<const ordered_json*, 2> members{};
    // The slots point into `rest`, which lives until the return; the texts are copied out before
    // that.
    QURO_TRY_VOID(preparation_members(rest, kKeys, members, nullptr));
    Upload upload;
    QURO_TRY(upload.asset_id, preparation_text(members[0], "assetId"));
    QURO_TRY(upload.upload_id, preparation_text(members[1], "uploadId"));
    return Source{std::move(upload)};
  }
  if (kind == "asset_version") {
    static constexpr std::string_view kKeys[] = {"assetId", "assetVersionId", "manifestId"};
    std::array<const ordered_json*, 3> members{};
    QURO_TRY_VOID(preparation_members(rest, kKeys, members, nullptr));
    AssetVersion version;
    QURO_TRY(version.asset_id, preparation_text(members[0], "assetId"));
    QURO_TRY(version.asset_version_id, preparation_text(members[1], "assetVersionId"));
    QURO_TRY(version.manifest_id, preparation_text(members[2], "manifestId"));
    return Source{std::move(version)};
  }
  // An unknown kind fails, unlike an unknown member, and with it the item and the preparation
  // around it.
  return fail("unknown source kind");
}

ordered_json Source::to_json() const {
  ordered_json object = ordered_json::object();
  if (const auto* upload = std::get_if<Upload>(&value)) {
    object["kind"] = "upload";
    object["assetId"] = upload->asset_id;
    object["uploadId"] = upload->upload_id;
  } else {
    // With two alternatives, whatever is not an Upload is an AssetVersion. A third one would make
    // std::get throw here, so it needs a branch of its own.
    const auto& version = std::get<AssetVersion>(value);
    object["kind"] = "asset_version";
    object["assetId"] = version.asset_id;
    object["assetVersionId"] = version.asset_version_id;
    object["manifestId"] = version.manifest_id;
  }
  return object;
}

// ---- Item ------------------------------------------------------------------

Result<Item> Item::from_ordered_json(const ordered_json& value) {
  static constexpr std::string_view kKeys[] = {"id",          "label",   "source",      "stage",
                                               "teacherNote", "section", "startPageId", "startPositionMs"};
  std::array<const ordered_json*, 8> members{};
  Item item;
  QURO_TRY_VOID(preparation_members(value, kKeys, members, &item.kept));
  QURO_TRY(item.id, preparation_text(members[0], "id"));
  QURO_TRY(item.label, preparation_text(members[1], "label"));
  // Source::from_ordered_json takes a reference too, so a missing key is refused first; a null
  // source fails inside it as not an object.
  if (members[2] == nullptr) return fail(preparation_reason("source", "is missing"));
  QURO_TRY(item.source, Source::from_ordered_json(*members[2]));
  // Only a missing stage means "teach"; null or an unknown text fails.
  if (members[3] != nullptr) {
    QURO_TRY(item.stage, read_lesson_stage(*members[3]));
  }
  QURO_TRY(item.teacher_note, preparation_optional_text(members[4], "teacherNote"));
  QURO_TRY(item.section, preparation_optional_text(members[5], "section"));
  QURO_TRY(item.start_page_id, preparation_optional_text(members[6], "startPageId"));
  // Null counts as none here, as for the optional texts. The limit is the full 64-bit range, so in
  // effect only the type can be refused.
  if (members[7] != nullptr && !members[7]->is_null()) {
    QURO_TRY(item.start_position_ms,
             preparation_unsigned(members[7], "startPositionMs", std::numeric_limits<std::uint64_t>::max()));
  }
  return item;
}

ordered_json Item::to_json() const {
  ordered_json object = ordered_json::object();
  object["id"] = id;
  object["label"] = label;
  object["source"] = source.to_json();
  // Written even when the key was absent on reading: such an item comes back with an explicit
  // "teach".
  object["stage"] = lesson_stage_text(stage);
  if (teacher_note) object["teacherNote"] = *teacher_note;
  if (section) object["section"] = *section;
  if (start_page_id) object["startPageId"] = *start_page_id;
  if (start_position_ms) object["startPositionMs"] = *start_position_ms;
  append_kept(object, kept);
  return object;
}

// ---- Preparation -------------------------------------------------------------

Result<Preparation> Preparation::from_ordered_json(const ordered_json& value) {
  static constexpr std::string_view kKeys[] = {"id", "title", "revision", "stages", "items"};
  std::array<const ordered_json*, 5> members{};
  QURO_TRY_VOID(preparation_members(value, kKeys, members, nullptr));
  Preparation preparation;
  QURO_TRY(preparation.id, preparation_text(members[0], "id"));
  QURO_TRY(preparation.title, preparation_text(members[1], "title"));
  QURO_TRY(preparation.revision, preparation_text(members[2], "revision"));
  // A missing key leaves the list empty, whereas null reaches preparation_list and fails there as
  // no array.
  if (members[3] != nullptr) {
    QURO_TRY(preparation.stages, preparation_list<Stage>(*members[3], "stages"));
  }
  if (members[4] == nullptr) return fail(preparation_reason("items", "is missing"));
  QURO_TRY(preparation.items, preparation_list<Item>(*members[4], "items"));
  return preparation;
}

Result<Preparation> read_preparation(std::string_view text) {
  QURO_TRY(ordered_json value, kit::parse_strict_ordered(text));
  // The record holds copies of its texts and kept members, so it outlives the parsed value.
  return Preparation::from_ordered_json(value);
}

ordered_json write_items(const std::vector<Item>& items) {
  // Created as an array explicitly, so an empty list is written as [] and not as null.
  ordered_json list = ordered_json::array();
  for (const Item& item : items) list.push_back(item.to_json());
  return list;
}

ordered_json write_stages(const std::vector<Stage>& stages) {
  ordered_json list = ordered_json::array();
  // The stages go out as they stand in the vector, neither sorted by kind nor checked for repeats.
  for (const Stage& stage : stages) list.push_back(stage.to_json());
  return list;
}

}  // namespace quro_core::control::materials
