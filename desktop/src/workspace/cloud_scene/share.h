// Sharing a library material into a running class: the material becomes one
// more item of the course's class-import preparation ("课堂导入", made on the
// first share), which is saved and published again; the item of the new
// snapshot is what the class places. Local imports and web links both end
// here.
#pragma once

#include <string>
#include <string_view>

#include "control/client.h"
#include "control/materials/preparation.h"
#include "control/materials/library.h"
#include "control/materials/records.h"
#include "kit/result.h"
#include "scene/replica/records.h"
#include "workspace/cloud_scene/sending.h"

namespace workspace::cloud_scene {

inline constexpr std::string_view kClassImportTitle = "课堂导入";

// Files `asset` under `stage` in the class-import preparation of `course`,
// publishes it and returns the proposal of the new item. The read, change,
// save and publish of that preparation hold one lock for the whole process,
// so simultaneous shares each build on the revision the previous one left.
// Blocks: background executor only.
[[nodiscard]] quro_core::Result<quro_core::control::scene_replica::Proposal> share(
    quro_core::control::Client client, std::string_view tenant, std::string_view course,
    quro_core::control::materials::LessonStage stage, const quro_core::control::materials::Asset& asset,
    const ProgressSetter& progress);

}  // namespace workspace::cloud_scene
