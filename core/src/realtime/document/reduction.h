// One reduction of the room document, as the reducer's parts share it: the
// operation, what the prologue learned about its author, and the new version.
// Internal to the reducer (document.cpp, reducer.cpp and the operation
// families).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "realtime/document/journal.h"

namespace quro_core::realtime::document {

// Refusal texts of the prologue and of the reducer's own guards.
inline constexpr std::string_view kUnknownMember = "未知课堂成员";
inline constexpr std::string_view kClassEnded = "课堂已结束";
// A new version that the board's readers would refuse (above 2^63-1).
inline constexpr std::string_view kVersionExhausted = "版本号超出范围";
// A document whose shape breaks the reducer's contract (never made by the
// engine; a safety net so that no such input can throw out of the reducer).
inline constexpr std::string_view kDamagedDocument = "课堂数据无效";

struct Reduction {
  std::string_view author;
  std::string_view path;
  const nlohmann::ordered_json& body;
  std::string_view at;
  const nlohmann::ordered_json& connections;
  // A copy of the author's participant record.
  nlohmann::ordered_json author_record;
  // The author's record has "role" exactly "teacher".
  bool teacher = false;
  // The document's sequence plus one, in decimal: every record the
  // operation writes is stamped with it.
  std::string version;
  // Every write to the document goes through it, so that a refusal can
  // take the operation back.
  Journal& journal;
};

// Class control: a path that begins with "control/".
[[nodiscard]] Result<nlohmann::ordered_json> control_operation(nlohmann::ordered_json& document,
                                                               const Reduction& operation);

// Every other path: the board collections "ink", "texts", "materials" and
// "live-videos", and the ink batch "ink/batch".
[[nodiscard]] Result<nlohmann::ordered_json> board_operation(nlohmann::ordered_json& document,
                                                             const Reduction& operation);

}  // namespace quro_core::realtime::document
