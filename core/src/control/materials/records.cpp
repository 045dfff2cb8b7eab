/*
 * Turns parsed JSON objects of the material service into `Asset`, `Upload` and `Summary` values.
 * Each `from_json` first passes the object and its own key list to `Fields::of`, then reads the
 * members one by one. `QURO_TRY` returns at the first failure, so a half-filled record does not
 * reach the caller. The two list readers leave the array to `Fields::read_list`.
 */
#include "control/materials/records.h"

#include <nlohmann/json.hpp>

#include "control/fields.h"

namespace quro_core::control::materials {
namespace {

// An optional text: absent or null is none; any other type fails.
Result<std::optional<std::string>> material_optional_text(const Fields& fields, std::string_view key) {
  const nlohmann::json* value = fields.find(key);
  // An empty string is not none: `""` gives an optional that holds an empty text, so a caller that
  // needs a usable value must look at the text too.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  // The type is checked before `get`, which would throw on a number or an object instead of giving
  // a `Result`.
  if (!value->is_string()) return fail("member \"" + std::string(key) + "\" must be a string or null");
  return std::optional<std::string>(value->get<std::string>());
}

}  // namespace

Result<Asset> Asset::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"id", "name", "kind", "currentVersionId", "createdAt", "revision"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Asset asset;
  QURO_TRY(asset.id, fields.text("id"));
  QURO_TRY(asset.name, fields.text("name"));
  QURO_TRY(asset.kind, fields.text("kind"));
  QURO_TRY(asset.current_version_id, material_optional_text(fields, "currentVersionId"));
  QURO_TRY(asset.created_at, fields.text_or("createdAt", ""));
  QURO_TRY(asset.revision, fields.text_or("revision", ""));
  return asset;
}

Result<Upload> Upload::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"id", "state", "revision", "failureCode", "failureMessage"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Upload upload;
  QURO_TRY(upload.id, fields.text("id"));
  QURO_TRY(upload.state, fields.text("state"));
  // Required here, unlike an asset's revision: completing and aborting an upload send it back as
  // "expectedRevision".
  QURO_TRY(upload.revision, fields.text("revision"));
  QURO_TRY(upload.failure_code, material_optional_text(fields, "failureCode"));
  QURO_TRY(upload.failure_message, material_optional_text(fields, "failureMessage"));
  return upload;
}

Result<Summary> Summary::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"id", "title", "revision", "itemCount", "updatedAt"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Summary summary;
  QURO_TRY(summary.id, fields.text("id"));
  QURO_TRY(summary.title, fields.text("title"));
  QURO_TRY(summary.revision, fields.text("revision"));
  const nlohmann::json* count = fields.find("itemCount");
  // Zero is a valid count, so a missing member fails instead of reading as 0.
  if (count == nullptr) return fail("member \"itemCount\" is missing");
  // The strict reader keeps a non-negative integer as unsigned; a sign, a
  // fraction or an exponent makes it another type.
  if (!count->is_number_unsigned()) return fail("member \"itemCount\" must be an unsigned integer");
  summary.item_count = count->get<std::uint64_t>();
  QURO_TRY(summary.updated_at, fields.text_or("updatedAt", ""));
  return summary;
}

Result<std::vector<Asset>> read_assets(const nlohmann::json& value) {
  return Fields::read_list<Asset>(value, "assets");
}

Result<std::vector<Summary>> read_summaries(const nlohmann::json& value) {
  return Fields::read_list<Summary>(value, "summaries");
}

}  // namespace quro_core::control::materials
