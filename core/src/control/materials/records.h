// The small records of the material service: an asset of a course's library,
// one upload into an asset, and a lesson preparation in the short form lists
// carry. The client only reads them.
//
// They follow the shared record rules (control/fields.h): unknown keys are
// skipped, a repeated key, a missing required key or a value of the wrong
// JSON type fails the record, and null only stands for "none" of an optional
// text. Ids, revisions, kinds, states and date-times keep the received text
// unchanged; nothing here parses them.
//
//   Asset    "id", "name", "kind", "currentVersionId"?, "createdAt" (""),
//            "revision" ("")
//   Upload   "id", "state", "revision", "failureCode"?, "failureMessage"?
//   Summary  "id", "title", "revision", "itemCount" (u64), "updatedAt" ("")
//
// A text with a default ("createdAt", "revision", "updatedAt") reads as the
// empty text when missing; null still fails it.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kit/result.h"

namespace quro_core::control::materials {

// One material of a course's library with its current processed version.
// "kind" is "image", "pdf", "video", "presentation", "web_package",
// "web_link" or any other text, kept as it came.
struct Asset {
  std::string id;
  std::string name;
  std::string kind;
  // Absent while the service has not finished processing the asset's upload.
  std::optional<std::string> current_version_id;
  std::string created_at;  // RFC 3339 as received; may be empty or malformed
  std::string revision;    // sent back as "expectedRevision"

  static Result<Asset> from_json(const nlohmann::json& value);
  friend bool operator==(const Asset&, const Asset&) = default;
};

// One upload into an asset. "state" is "uploading", "sealing", "ready",
// "failed", "expired", "aborted", "rejected" or any other text (still
// processing).
struct Upload {
  std::string id;
  std::string state;
  std::string revision;
  std::optional<std::string> failure_code;
  std::optional<std::string> failure_message;

  static Result<Upload> from_json(const nlohmann::json& value);
  friend bool operator==(const Upload&, const Upload&) = default;
};

// A lesson preparation as lists carry it.
struct Summary {
  std::string id;
  std::string title;
  std::string revision;
  std::uint64_t item_count = 0;  // a JSON integer without sign, fraction or exponent
  std::string updated_at;        // RFC 3339 as received; may be empty

  static Result<Summary> from_json(const nlohmann::json& value);
  friend bool operator==(const Summary&, const Summary&) = default;
};

// The lists of a JSON array of records, in array order; the first element
// that fails fails the list.
Result<std::vector<Asset>> read_assets(const nlohmann::json& value);
Result<std::vector<Summary>> read_summaries(const nlohmann::json& value);

}  // namespace quro_core::control::materials
