// Hooks of the built-in cloud-board check: ink drawn and edited through the
// board model's gestures exactly as a pointer would, so that the board's
// change report, the ink change detection and the ink pump run unchanged.
#include <algorithm>
#include <cmath>

#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::cloud_scene {

namespace {

constexpr int kSmokePoints = 100;

}  // namespace

quro_core::Result<void> CloudScene::ink_smoke_draw(const Uuid& material, Context& cx) {
  bool found = false;
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
    const auto* object = shown.model.doc.get(material);
    if (object == nullptr) return;
    found = true;
    model::XY start = object->frame.position;
    // On a PDF the stroke starts on its first visible page, which may lie
    // below the object's top.
    if (std::holds_alternative<model::Pdf>(object->content)) {
      const auto pages = shown.model.doc.pdf_frames(*object);
      if (!pages.empty()) {
        if (const auto overlap = model::Frame::intersection(pages.front().second, object->frame)) start = overlap->position;
      }
    }
    const float zoom = shown.model.zoom();
    const model::XY pan = shown.model.pan();
    const float sx = (start.x + 20) * zoom + pan.x;
    const float sy = (start.y + 35) * zoom + pan.y;
    shown.model.set_tool(quro_core::model::Tool::Pen);
    shown.model.begin(sx, sy);
    for (int i = 1; i < kSmokePoints; ++i) {
      shown.model.motion(sx + 0.7f * static_cast<float>(i), sy + 12 * std::sin(0.1f * static_cast<float>(i)));
    }
    shown.finish(bcx);
  });
  if (!found) return quro_core::fail("smoke material missing: " + material.to_string());
  return {};
}

quro_core::Result<void> CloudScene::ink_smoke_edit_student(const Uuid& other, const Uuid& own, Context& cx) {
  bool kept = true;
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
    // The board removes only what the ink policy leaves to this participant.
    shown.model.set_target(other);
    shown.remove(bcx);
    kept = shown.model.doc.get(other) != nullptr;
    if (!kept) return;
    shown.model.set_target(own);
    if (shown.object_locked(own)) return;
    shown.model.finish();
    if (const auto& target = shown.model.target()) shown.model.doc.resize(*target, 1.3f);
    shown.changed(bcx);
  });
  if (!kept) return quro_core::fail("student removed teacher stroke");
  return {};
}

}  // namespace workspace::cloud_scene
