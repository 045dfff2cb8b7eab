// Shared courseware decks: one item per web material of the room, who
// operates the decks, and what each deck's page was told and wrote. The
// cloud scene's courseware_pipeline.cpp drives it: the room intake rebuilds
// the items, each sync pass sends pages their role and the shared state
// (a restore, or a reopen at the shared page) and starts the operator's
// writes, at most one per deck; page messages feed `connected`,
// `page_path`, `page_hash`, `local` and `restoring`. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "kit/uuid.h"
#include "scene/model/document.h"
#include "scene/web/access.h"

namespace workspace::cloud_scene::courseware {

using quro_core::kit::Uuid;

inline constexpr std::string_view kController = "controller";
inline constexpr std::string_view kFollower = "follower";
// Texts of the deck's error line.
inline constexpr std::string_view kNoScope = "课件页面不在课件范围内";
inline constexpr std::string_view kMismatch = "课件状态不一致 · 请重新加载";
inline constexpr std::string_view kNoValidState = "课件没有提供有效状态";

struct Item {
  std::string role;   // last sent to the page; empty after a connect
  std::string error;  // the deck's last failure
  std::optional<std::string> page_path;
  std::optional<std::string> page_hash;
  std::optional<std::pair<std::string, std::uint64_t>> awaiting;   // (hash, expected revision)
  std::optional<std::pair<std::uint64_t, std::string>> restoring;  // (request id, hash)
  nlohmann::ordered_json shared;                                   // the room's courseware record
  std::optional<nlohmann::ordered_json> local;                     // committed here, not written yet
  bool connected = false;
  bool writing = false;
  std::uint8_t restore_failures = 0;

  // A write runs, waits to be seen, or a local state waits to be written.
  [[nodiscard]] bool unsaved() const { return writing || awaiting || local; }
};

struct Courseware {
  std::string me;  // the local participant's id
  nlohmann::ordered_json participants;
  std::map<Uuid, Item> items;  // by material id (the deck's board object)
  std::unordered_map<Uuid, scene::web::Access, quro_core::scene::model::UuidHash> granted;
  std::uint64_t restore_counter = 0;

  // Literacy records the decks' pages report: the notice (empty when
  // none), records the service accepted during this class, records still
  // queued as last reported, the deck whose page reported last, and the
  // one-at-a-time upload with its folded follow-up. `checked`: the queue
  // was looked at once after room access came.
  std::string literacy_notice;
  std::uint64_t saved = 0;
  std::uint64_t waiting = 0;
  std::optional<Uuid> literacy_object;
  bool uploading = false;
  bool again = false;
  bool checked = false;

  [[nodiscard]] bool unsaved() const;
  // The records' line: empty before a deck reported one; else the notice,
  // else "{} 条识字记录待上传" while some wait, else "识字记录已存 {} 条"
  // once some were sent, else empty.
  [[nodiscard]] std::string literacy_status() const;
  // Whether this client operates the decks: the room's courseware
  // controller when there is one, else the teacher.
  [[nodiscard]] bool mine(bool teacher) const;
  // Rebuilds the items from the room's "materials" array; false (nothing
  // changed) when `materials` is not an array.
  bool intake(const nlohmann::ordered_json& materials);
};

// A record's "revision" when it reads: a decimal text with an optional
// leading "+"; none for a missing or unreadable one, a lone sign included.
[[nodiscard]] std::optional<std::uint64_t> revision_of(const nlohmann::ordered_json& record);

}  // namespace workspace::cloud_scene::courseware
