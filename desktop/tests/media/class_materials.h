// What the two-process tests of materials share: the PDF the teacher
// brings, and reading which materials a role's board shows.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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
  return role.room()->cloud.read(role.app());
}

// The asset version a material shows (none for a live window).
inline const quro_core::control::scene_replica::Asset* asset_of(
    const quro_core::control::scene_replica::Window& window) {
  return std::get_if<quro_core::control::scene_replica::Asset>(&window.resource);
}

// Materials shown besides those of `before`: what was brought since.
inline Ids brought(const workspace::cloud_scene::CloudScene& scene, const Ids& before) {
  Ids out;
  for (const auto& window : scene.replica.projection()) {
    if (!before.contains(window.id)) out.insert(window.id);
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
