// The courseware commit on a material: "materials/{id}/courseware" changes
// the shared state of a web courseware page (a package or a web link) by a
// merge patch. Like a PDF view's move, it leaves the material's
// "sceneRevision" alone, so following a page never makes a concurrent move of
// the window stale.
#include <nlohmann/json.hpp>

#include "control/courseware/document.h"
#include "kit/json_access.h"
#include "realtime/document/board_families.h"
#include "realtime/document/board_steps.h"
#include "realtime/document/document.h"
#include "realtime/document/values.h"

namespace quro_core::realtime::document {

using nlohmann::ordered_json;

Result<ordered_json> courseware_operation(ordered_json& document, const Reduction& operation,
                                          ordered_json material) {
  const ordered_json* manifest = kit::json_access::member(material, "manifest");
  const auto kind = manifest ? kit::json_access::text(kit::json_access::member(*manifest, "kind")) : std::nullopt;
  if (!kind || (*kind != "web_package" && *kind != "web_link")) return fail("不是课件");

  ordered_json record = control::courseware::record(material);
  const ordered_json* participants = kit::json_access::member(document, "participants");
  QURO_TRY_VOID(control::courseware::commit(record, operation.body, operation.author, operation.teacher,
                                            participants ? *participants : ordered_json(nullptr), operation.at));
  return finish_material_state(operation.journal, document, std::move(material), "courseware", std::move(record),
                               operation.version);
}

}  // namespace quro_core::realtime::document
