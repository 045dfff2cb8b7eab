// What the two-process tests of materials share: the PDF the teacher
// brings, and reading which materials a role's board shows.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "media/class_roles.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace class_roles {

using Ids = std::set<quro_core::kit::Uuid>;

// An A4 PDF of `pages` pages, each with its number in large type.
inline void write_numbered_pdf(const std::filesystem::path& path, int pages) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  for (int page = 1; page <= pages; ++page) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.1, 0.2, 0.5);
    cairo_set_font_size(cr, 160);
    cairo_move_to(cr, 180, 480);
    cairo_show_text(cr, std::to_string(page).c_str());
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

inline const workspace::cloud_scene::CloudScene& cloud_of(Role& role) {
  return role.room()->record().cloud.read(role.app());
}

// The asset version a material shows (none for a live window).
inline const quro_core::control::scene_replica::Asset* asset_of(
    const quro_core::control::scene_replica::Window& window) {
  return std::get_if<quro_core::control::scene_replica::Asset>(&window.resource);
}

// Materials shown besides those of `before`: what was brought since. A
// participant's camera window is no material: the class's layout places it
// whenever that participant's media binding arrives, which may be after
// `before` was taken, and it would count as one more thing brought.
inline Ids brought(const workspace::cloud_scene::CloudScene& scene, const Ids& before) {
  Ids out;
  for (const auto& window : scene.replica.projection()) {
    if (asset_of(window) != nullptr && !before.contains(window.id)) out.insert(window.id);
  }
  return out;
}

// The projected materials named in `ids`.
inline std::vector<quro_core::control::scene_replica::Window> windows_of(
    const workspace::cloud_scene::CloudScene& scene, const Ids& ids) {
  std::vector<quro_core::control::scene_replica::Window> out;
  for (auto& window : scene.replica.projection()) {
    if (ids.contains(window.id)) out.push_back(std::move(window));
  }
  return out;
}

inline Ids shown_ids(const workspace::cloud_scene::CloudScene& scene) {
  Ids out;
  for (const auto& window : scene.replica.projection()) out.insert(window.id);
  return out;
}

inline std::optional<quro_core::control::scene_replica::Window> window_of(const workspace::cloud_scene::CloudScene& scene,
                                                                         const quro_core::kit::Uuid& id) {
  for (auto& window : scene.replica.projection()) {
    if (window.id == id) return window;
  }
  return std::nullopt;
}

// Why the shown material `window` is not settled yet, or nothing when it
// shows its loaded content and its board object sits where the shared
// placement says.
inline std::optional<std::string> unsettled(const workspace::cloud_scene::CloudScene& scene, const scene::Board& board,
                                            const quro_core::control::scene_replica::Window& window) {
  const auto* asset = asset_of(window);
  if (asset == nullptr) return "not a material";
  if (!scene.textures.contains(asset->id) && !scene.pdf_pages.contains(asset->id)) return "content not loaded";
  const auto* object = board.model.doc.get(window.id);
  if (object == nullptr) return "not on the board";
  const auto& p = window.placement;
  const auto& frame = object->frame;
  if (std::abs(frame.position.x - p.x) > 0.01f || std::abs(frame.position.y - p.y) > 0.01f ||
      std::abs(frame.size.x - p.width) > 0.01f || std::abs(frame.size.y - p.height) > 0.01f) {
    return "board object off its placement";
  }
  return std::nullopt;
}

// The materials `ids` are settled, with nothing of this side's still
// unsaved or waiting to be fitted.
inline bool settled(Role& role, const Ids& ids) {
  const auto& scene = cloud_of(role);
  if (!scene.inserted.empty() || !scene.unsaved().empty()) return false;
  const auto& board = role.board();
  for (const auto& id : ids) {
    const auto window = window_of(scene, id);
    if (!window || unsettled(scene, board, *window)) return false;
  }
  return true;
}

// Where `id` stands in the board document's z-order.
inline std::optional<std::size_t> position_of(Role& role, const quro_core::kit::Uuid& id) {
  const auto& objects = role.board().model.doc.objects;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (objects[i].id == id) return i;
  }
  return std::nullopt;
}

inline bool minimized(Role& role, const quro_core::kit::Uuid& id) {
  const auto& list = role.board().model.doc.minimized;
  return std::find(list.begin(), list.end(), id) != list.end();
}

// What the cloud scene holds of the materials, for a failure.
inline std::string scene_state(Role& role) {
  const auto& scene = cloud_of(role);
  std::string text = "notice \"" + scene.notice + "\", board notice \"" + role.board().notice + "\", sending [";
  for (const auto& entry : scene.sending) text += entry.name + ": " + (entry.error ? "error " + *entry.error : entry.progress->get()) + "; ";
  const auto shown = scene.replica.projection();
  const auto cameras = std::ranges::count_if(shown, [](const auto& window) { return asset_of(window) == nullptr; });
  text += "], shown " + std::to_string(shown.size()) + " (cameras " + std::to_string(cameras) + "), inserted " +
          std::to_string(scene.inserted.size()) + ", unsaved [";
  for (const auto& kind : scene.unsaved()) text += kind + "; ";
  text += "]";
  // Each material by the start of its id, and what it still waits for.
  for (const auto& window : shown) {
    if (asset_of(window) == nullptr) continue;
    const auto waiting = unsettled(scene, role.board(), window);
    text += ", " + window.id.to_string().substr(0, 8) + " " + (waiting ? *waiting : std::string("settled"));
  }
  for (const auto& [version, failure] : scene.load_failures) text += " (" + failure + ")";
  return text;
}

// A wait of the materials steps: a failure says what the cloud scene holds.
inline toolkit::Task<bool> wait_scene(Role& role, std::string step, std::function<bool()> done) {
  auto waited = role.wait(step, std::move(done));
  const bool happened = co_await std::move(waited);
  if (!happened) ADD_FAILURE() << role.name() << ": " << step << ": " << scene_state(role);
  co_return happened;
}

// The placements of `ids`, one line per material in id order: what both
// boards must show alike.
inline std::string placements(const workspace::cloud_scene::CloudScene& scene, const Ids& ids) {
  std::string out;
  char line[200];
  auto shown = windows_of(scene, ids);
  std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.id.to_string() < b.id.to_string(); });
  for (const auto& window : shown) {
    const auto& p = window.placement;
    std::snprintf(line, sizeof line, "%s %.3f %.3f %.3f %.3f\n", window.id.to_string().c_str(), p.x, p.y, p.width, p.height);
    out += line;
  }
  return out;
}

// The ids of a placements text.
inline Ids ids_in(const std::string& text) {
  Ids out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (auto id = quro_core::kit::Uuid::parse(line.substr(0, line.find(' ')))) out.insert(*id);
  }
  return out;
}

}  // namespace class_roles
