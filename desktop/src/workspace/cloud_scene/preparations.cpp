// Lesson preparations on the board: the teacher's client reads the course's
// library, opens the newest lesson preparation once by itself, and pins a
// preparation as a published snapshot whose items the panel offers. One
// library read or open runs at a time, on the background executor with its
// own clone of the service client.
#include <algorithm>
#include <chrono>

#include "kit/rfc3339.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::cloud_scene {

namespace materials = quro_core::control::materials;

namespace {

// The preparation the class imports are filed into; not a lesson's own.
constexpr std::string_view kClassImport = "课堂导入";

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

std::optional<Instant> updated(const materials::Summary& summary) {
  auto parsed = quro_core::kit::parse_rfc3339(summary.updated_at);
  if (!parsed) return std::nullopt;
  return parsed->instant;
}

}  // namespace

std::vector<materials::Summary> CloudScene::lesson_preparations() const {
  std::vector<materials::Summary> out;
  for (const auto& summary : preparations) {
    if (summary.title != kClassImport) out.push_back(summary);
  }
  return out;
}

void CloudScene::refresh(Context& cx) {
  if (preparation_busy || !teacher || !access) return;
  auto service = access->service();
  if (!service) return;
  preparation_busy = true;
  notice = "正在读取本课备课…";
  preparation_error.clear();
  cx.app().background_run(
      [service = std::move(*service), course = course_id]() mutable {
        return service.client.material_library(service.tenant, course);
      },
      [weak = cx.weak_entity()](quro_core::Result<materials::Library> library, toolkit::App& app) {
        (void)weak.update(app, [&](CloudScene& scene, Context& scx) {
          scene.preparation_busy = false;
          if (!library) {
            scene.preparation_error = library.error();
          } else {
            scene.preparations = std::move(library->preparations);
            scene.notice = "打开备课后，可拖入或点击插入课件";
            scene.open_latest(scx);
          }
          scx.notify();
        });
      });
  cx.notify();
}

void CloudScene::open_latest(Context& cx) {
  if (!steps.stages_kept || steps.opened || !preparation_items.empty()) return;
  const auto candidates = lesson_preparations();
  if (candidates.empty()) return;
  // The newest by instant; among equals, and among candidates without a
  // readable time, the last listed; no time is older than any time.
  std::size_t best = 0;
  std::optional<Instant> best_time = updated(candidates[0]);
  for (std::size_t index = 1; index < candidates.size(); ++index) {
    const auto time = updated(candidates[index]);
    if ((time && (!best_time || *time >= *best_time)) || (!time && !best_time)) {
      best = index;
      best_time = time;
    }
  }
  steps.opened = true;
  open(std::string(candidates[best].id), cx);
}

void CloudScene::open(const std::string& preparation, Context& cx) {
  if (preparation_busy || !access) return;
  auto service = access->service();
  if (!service) return;
  preparation_busy = true;
  preparation_error.clear();
  notice = "正在固定本次使用的备课版本…";
  std::string title;
  if (auto found = std::find_if(preparations.begin(), preparations.end(),
                                [&](const materials::Summary& summary) { return summary.id == preparation; });
      found != preparations.end()) {
    title = found->title;
  }
  cx.app().background_run(
      [service = std::move(*service), id = preparation]() mutable -> quro_core::Result<Published> {
        QURO_TRY(materials::Preparation stored, service.client.preparation(service.tenant, id));
        QURO_TRY(std::string snapshot, service.client.publish_preparation(service.tenant, stored));
        return published_items(service.client.clone(), service.tenant, snapshot);
      },
      [weak = cx.weak_entity(), title = std::move(title)](quro_core::Result<Published> opened, toolkit::App& app) {
        (void)weak.update(app, [&](CloudScene& scene, Context& scx) {
          scene.preparation_busy = false;
          if (!opened) {
            scene.preparation_error = opened.error();
          } else {
            scene.preparation_items = std::move(opened->items);
            scene.steps.title = title;
            scene.steps.stages = std::move(opened->stages);
            scene.notice = "已固定备课版本 · 拖入白板即与学生共享";
          }
          scx.notify();
        });
      });
  cx.notify();
}

}  // namespace workspace::cloud_scene
