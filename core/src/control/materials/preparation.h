// Lesson preparations as the material service keeps them: a title, a plan
// for each of the four lesson stages and an ordered list of items, each
// naming one material of the course's library.
//
// Reading follows the shared record rules, one object at a time: keys are
// matched exactly, a known key given twice fails, a missing required key
// fails, null stands only for "none" of an optional member, texts are JSON
// strings and integers are JSON integers without sign, fraction or exponent
// within the member's width. Anything that fails inside fails the whole
// preparation. Ids and revisions are kept as text and never checked.
//
// Members this client does not know are not lost: an item or a stage keeps
// them, in the order they came, and its writer puts them back after its own
// members. A preparation that is read, edited and saved therefore returns
// what a newer service added to its items and stages. (A source keeps only
// its variant's members.)
//
// Writers keep their keys in this order, leaving an absent optional member
// out instead of writing null:
//   Stage   "kind", "minutes", "goal"?, then the kept members
//   Item    "id", "label", "source", "stage", "teacherNote"?, "section"?,
//           "startPageId"?, "startPositionMs"?, then the kept members
//   Source  "kind" ("upload" or "asset_version"), then the variant's members
// There is no writer for a whole preparation: its callers assemble the
// bodies that carry one.
#pragma once

#include <compare>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/result.h"

namespace quro_core::control::materials {

// The stages of a lesson, in the order of a lesson.
enum class LessonStage { Warmup, Review, Teach, Wrapup };

// "warmup", "review", "teach" or "wrapup".
std::string_view lesson_stage_text(LessonStage stage);
// The editor's label: "暖场", "温故", "新知" or "收尾".
std::string_view lesson_stage_label(LessonStage stage);
// Exactly one of the four texts as a JSON string; anything else fails.
Result<LessonStage> read_lesson_stage(const nlohmann::ordered_json& value);
Result<LessonStage> read_lesson_stage(const nlohmann::json& value);

// The plan of one stage.
struct Stage {
  LessonStage kind = LessonStage::Teach;
  std::uint32_t minutes = 0;
  std::optional<std::string> goal;
  // Members this client does not know, in the order read (an object).
  nlohmann::ordered_json kept = nlohmann::ordered_json::object();

  static Result<Stage> from_ordered_json(const nlohmann::ordered_json& value);
  static Result<Stage> from_json(const nlohmann::json& value);
  nlohmann::ordered_json to_json() const;
  friend bool operator==(const Stage&, const Stage&) = default;
};

// Which material an item shows.
struct Source {
  // An asset and one upload of it.
  struct Upload {
    std::string asset_id;
    std::string upload_id;
    friend bool operator==(const Upload&, const Upload&) = default;
  };
  // An asset, one fixed version of it and that version's manifest.
  struct AssetVersion {
    std::string asset_id;
    std::string asset_version_id;
    std::string manifest_id;
    friend bool operator==(const AssetVersion&, const AssetVersion&) = default;
  };

  std::variant<Upload, AssetVersion> value;

  // The asset both variants name.
  const std::string& asset_id() const;

  static Result<Source> from_ordered_json(const nlohmann::ordered_json& value);
  nlohmann::ordered_json to_json() const;
  friend bool operator==(const Source&, const Source&) = default;
};

// One entry of a preparation.
struct Item {
  std::string id;
  std::string label;
  Source source;
  LessonStage stage = LessonStage::Teach;  // when the key is absent
  std::optional<std::string> teacher_note;
  std::optional<std::string> section;
  std::optional<std::string> start_page_id;
  std::optional<std::uint64_t> start_position_ms;
  nlohmann::ordered_json kept = nlohmann::ordered_json::object();

  Item clone() const { return *this; }

  static Result<Item> from_ordered_json(const nlohmann::ordered_json& value);
  nlohmann::ordered_json to_json() const;
  friend bool operator==(const Item&, const Item&) = default;
};

// A whole preparation: "id", "title", "revision", "stages" (empty when
// missing; null fails), "items".
struct Preparation {
  std::string id;
  std::string title;
  std::string revision;  // sent back unchanged as "expectedRevision"
  std::vector<Stage> stages;
  std::vector<Item> items;

  Preparation clone() const { return *this; }

  // The record from one JSON object, members in the order sent (the service
  // client decodes answers for it that way, see control/decode.h).
  static Result<Preparation> from_ordered_json(const nlohmann::ordered_json& value);
  friend bool operator==(const Preparation&, const Preparation&) = default;
};

// Reads one preparation from the bytes of a whole answer body: exactly one
// JSON object, with only white space after it.
Result<Preparation> read_preparation(std::string_view text);

// JSON arrays of the items' and stages' objects, in list order.
nlohmann::ordered_json write_items(const std::vector<Item>& items);
nlohmann::ordered_json write_stages(const std::vector<Stage>& stages);

}  // namespace quro_core::control::materials
