// The items of a lesson preparation's published snapshot: the snapshot the
// service pinned when the preparation was published, read strictly, and its
// items as proposals that every client of the class resolves to the same
// fixed material version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "control/materials/preparation.h"
#include "kit/result.h"
#include "scene/replica/records.h"

namespace workspace::cloud_scene {

inline constexpr std::string_view kBadSnapshotId = "备课版本编号无效";

namespace published {

// One item of a snapshot: every id a UUID, the label a text, the stage one
// of the four names ("teach" when absent). Other keys are ignored.
struct Item {
  quro_core::kit::Uuid id;
  quro_core::kit::Uuid asset_version_id;
  quro_core::kit::Uuid manifest_id;
  std::string label;
  quro_core::control::materials::LessonStage stage = quro_core::control::materials::LessonStage::Teach;
};

// A snapshot: "stages" (optional, an empty list when absent) and "items"
// (required). Anything that fails inside fails the whole snapshot.
struct Snapshot {
  std::vector<quro_core::control::materials::Stage> stages;
  std::vector<Item> items;

  static quro_core::Result<Snapshot> from_ordered_json(const nlohmann::ordered_json& value);
};

}  // namespace published

// What opening a preparation gives: the snapshot's stages and its items as
// proposals, in snapshot order.
struct Published {
  std::vector<quro_core::control::materials::Stage> stages;
  std::vector<std::pair<quro_core::control::materials::LessonStage, quro_core::control::scene_replica::Proposal>> items;
};

// Reads the published snapshot `snapshot` of `tenant` ("备课版本编号无效" for
// an id that is not a UUID, "服务返回的数据格式不正确" for an answer that is
// no snapshot, else the service client's messages). Blocks: background
// executor only.
[[nodiscard]] quro_core::Result<Published> published_items(quro_core::control::Client client, std::string_view tenant,
                                                           std::string_view snapshot);

}  // namespace workspace::cloud_scene
