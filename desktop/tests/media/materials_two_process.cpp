// Materials brought into a class between two processes of the application:
// the development teacher and student in the demo's running lesson (the
// class set-up of class_roles).
//
// The teacher imports a PNG, a 12-page PDF and a short MP4 from its own
// folder into the class; at rest, the student's board shows each of them,
// loaded, at the placement the teacher's board gave it. The teacher then
// turns the PDF three pages with the arrow key and the student's reader
// follows each turn.
//
// The figure: from the teacher's key press until the student's reader
// shows the page, through the live preview and through the committed view
// state, p50 and p95 ("MATERIALS_FIGURE"). Both processes read the same
// monotonic clock; the student looks every 2 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "media/class_materials.h"
#include "media_fixtures_support.h"
#include "scene/board/picture_fixtures.h"
#include "testkit/cannot_run.h"

namespace {

using namespace std::chrono_literals;
using class_roles::Ids;
using class_roles::Role;
using class_roles::asset_of;
using class_roles::brought;
using class_roles::cloud_of;
using class_roles::windows_of;
using class_roles::ids_in;
using class_roles::placements;
using class_roles::read_all;
using workspace::cloud_scene::CloudScene;
namespace model = quro_core::scene::model;
namespace scene_replica = quro_core::control::scene_replica;

constexpr int kPdfPages = 12;
constexpr int kTurns = 3;

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(class_roles::Clock::now().time_since_epoch()).count();
}

template <class F>
void with_cloud(Role& role, F step) {
  role.with_room([&](workspace::room::RoomView& room, workspace::room::RoomView::Context& cx) {
    room.record().cloud.update(cx.app(), [&](CloudScene& scene, CloudScene::Context& inner) { step(scene, inner); });
  });
}

// Every material of `ids` is projected and its content loaded: its
// picture, its PDF pages or its video.
bool loaded(const CloudScene& scene, const Ids& ids) {
  const auto shown = windows_of(scene, ids);
  if (shown.size() != ids.size()) return false;
  return std::ranges::all_of(shown, [&](const scene_replica::Window& window) {
    const auto* asset = asset_of(window);
    if (asset == nullptr) return false;
    const auto& version = asset->id;
    return scene.textures.contains(version) || scene.pdf_pages.contains(version) || scene.videos.contains(version);
  });
}

// The board draws each material of `ids` where its placement says.
bool board_shows(Role& role, const CloudScene& scene, const Ids& ids) {
  const auto& board = role.board();
  for (const auto& window : windows_of(scene, ids)) {
    const auto* object = board.model.doc.get(window.id);
    if (object == nullptr || !board.shared_layout.contains(window.id)) return false;
    const auto& p = window.placement;
    const auto& frame = object->frame;
    if (std::abs(frame.position.x - p.x) > 0.01f || std::abs(frame.position.y - p.y) > 0.01f ||
        std::abs(frame.size.x - p.width) > 0.01f || std::abs(frame.size.y - p.height) > 0.01f) {
      return false;
    }
  }
  return true;
}

// The PDF among `ids` and its asset version.
std::optional<std::pair<quro_core::kit::Uuid, quro_core::kit::Uuid>> pdf_of(const CloudScene& scene, const Ids& ids) {
  for (const auto& window : windows_of(scene, ids)) {
    const auto* asset = asset_of(window);
    if (asset != nullptr && scene.pdf_pages.contains(asset->id)) return std::pair{window.id, asset->id};
  }
  return std::nullopt;
}

std::optional<std::size_t> board_page(Role& role, const quro_core::kit::Uuid& pdf) {
  const auto& views = role.board().model.doc.views;
  const auto view = views.find(pdf);
  if (view == views.end()) return std::nullopt;
  return view->second.page();
}

// What the cloud scene holds of the materials, for a failure.
std::string materials_state(Role& role) {
  const auto& scene = cloud_of(role);
  std::string text = "notice \"" + scene.notice + "\", sending [";
  for (const auto& entry : scene.sending) {
    text += entry.name + ": " + (entry.error ? "error " + *entry.error : entry.progress->get()) + "; ";
  }
  text += "], shown " + std::to_string(scene.replica.projection().size()) + ", inserted " +
          std::to_string(scene.inserted.size()) + ", unsaved " + std::to_string(scene.unsaved().size()) + ", pictures " +
          std::to_string(scene.textures.size()) + ", pdfs " + std::to_string(scene.pdf_pages.size()) + ", videos " +
          std::to_string(scene.videos.size()) + ", failures " + std::to_string(scene.load_failures.size());
  for (const auto& [version, failure] : scene.load_failures) text += " (" + failure + ")";
  return text;
}

// A wait of the materials steps: a failure says what the cloud scene holds.
toolkit::Task<bool> wait_materials(Role& role, std::string step, std::function<bool()> done,
                                   std::chrono::milliseconds every = 50ms) {
  auto waited = role.wait(step, std::move(done), every);
  const bool happened = co_await std::move(waited);
  if (!happened) ADD_FAILURE() << role.name() << ": " << step << ": " << materials_state(role);
  co_return happened;
}

toolkit::Task<void> teacher_script(Role& role) {
  // The files this teacher brings, made before the class starts.
  const auto png = role.shared("黑板.png");
  const auto pdf = role.shared("讲义.pdf");
  const auto mp4 = role.shared("实验.mp4");
  {
    const auto bytes = picture_testing::png_bytes(640, 480, 0x3070c0ff);
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  class_roles::write_numbered_pdf(pdf, kPdfPages);
  media_fixtures::Clip silent;
  silent.frames = 30;
  silent.sound = false;
  media_fixtures::make_clip(mp4, silent);

  ROLE_STEP(role.enter());
  ROLE_STEP(role.wait("student-present", [&] { return role.room()->present_student().has_value(); }));
  role.mark("teacher-ready");
  ROLE_STEP(role.wait("student-ready", [&] { return role.marked("student-ready"); }));

  // The lesson's board may hold materials already: only the new ones count.
  Ids before;
  for (const auto& window : cloud_of(role).replica.projection()) before.insert(window.id);
  with_cloud(role, [&](CloudScene& scene, CloudScene::Context& cx) {
    scene.import_local(png, model::XY{40, 40}, cx);
    scene.import_local(pdf, model::XY{420, 40}, cx);
    scene.import_local(mp4, model::XY{40, 420}, cx);
  });
  ROLE_STEP(wait_materials(role, "imported", [&] {
    const auto& scene = cloud_of(role);
    for (const auto& entry : scene.sending) {
      if (entry.error) {
        ADD_FAILURE() << entry.name << ": " << *entry.error;
        return true;
      }
    }
    return scene.sending.empty() && brought(scene, before).size() == 3;
  }));
  ROLE_DO(cloud_of(role).sending.empty());
  const Ids ids = brought(cloud_of(role), before);
  ROLE_STEP(wait_materials(role, "placed", [&] {
    const auto& scene = cloud_of(role);
    return loaded(scene, ids) && scene.inserted.empty() && scene.unsaved().empty() && board_shows(role, scene, ids);
  }));
  role.mark("placements", placements(cloud_of(role), ids));
  ROLE_STEP(role.wait("student-placed", [&] { return role.marked("placements-ok"); }));

  // The PDF is this client's to lead once it holds the view's lease.
  const auto found = pdf_of(cloud_of(role), ids);
  ROLE_DO(found.has_value());
  const quro_core::kit::Uuid material = found->first;
  ROLE_STEP(wait_materials(role, "leads-pdf", [&] {
    const auto& reading = cloud_of(role).reading;
    const auto replica = reading.replicas.find(material);
    return reading.identity && replica != reading.replicas.end() &&
           workspace::cloud_scene::reading::controlled_by(replica->second.committed(), *reading.identity);
  }));
  const auto board = role.bounds_of("object-board");
  ROLE_DO(board.has_value());
  // A click on the PDF gives the board the keys; with the select tool a
  // second one makes the PDF the arrow keys' target.
  const auto& shown = role.board().model;
  const auto* object = shown.doc.get(material);
  ROLE_DO(object != nullptr);
  const toolkit::Point centre{
      board->origin.x + shown.pan().x + shown.zoom() * (object->frame.position.x + object->frame.size.x / 2),
      board->origin.y + shown.pan().y + shown.zoom() * (object->frame.position.y + object->frame.size.y / 2)};
  ROLE_DO(role.press(centre) && role.release(centre));
  ROLE_DO(role.keys("v"));
  ROLE_DO(role.press(centre) && role.release(centre));
  EXPECT_EQ(role.board().model.target(), std::optional(material)) << "the PDF is selected";
  ROLE_DO(role.board().model.target() == material);

  std::ofstream turns(role.shared("teacher-turns"));
  for (int turn = 1; turn <= kTurns; ++turn) {
    const long long pressed = now_ns();
    ROLE_DO(role.keys("right"));
    EXPECT_EQ(board_page(role, material), std::optional<std::size_t>(turn)) << "the teacher's reader turned";
    turns << turn << " " << pressed << "\n";
    turns.flush();
    role.mark("turn-" + std::to_string(turn), std::to_string(pressed));
    ROLE_STEP(role.wait("student-follows-" + std::to_string(turn), [&] { return role.marked("followed-" + std::to_string(turn)); }));
  }
  role.mark("teacher-done");
  ROLE_STEP(role.wait("student-done", [&] { return role.marked("student-done"); }));
}

toolkit::Task<void> student_script(Role& role) {
  ROLE_STEP(role.enter());
  ROLE_STEP(role.wait("teacher-ready", [&] { return role.marked("teacher-ready"); }));
  role.mark("student-ready");

  // Each material, loaded from the service, where the teacher's board has it.
  ROLE_STEP(role.wait("teacher-placed", [&] { return role.marked("placements"); }));
  const std::string teachers = read_all(role.shared("placements"));
  const Ids ids = ids_in(teachers);
  EXPECT_EQ(ids.size(), 3u);
  ROLE_STEP(wait_materials(role, "placed-as-teacher", [&] {
    const auto& scene = cloud_of(role);
    return loaded(scene, ids) && placements(scene, ids) == teachers && board_shows(role, scene, ids);
  }));
  role.mark("placements-ok");

  const auto found = pdf_of(cloud_of(role), ids);
  ROLE_DO(found.has_value());
  const quro_core::kit::Uuid material = found->first;
  const auto pages = cloud_of(role).pdf_pages.at(found->second);
  EXPECT_EQ(pages.size(), static_cast<std::size_t>(kPdfPages));
  ROLE_DO(pages.size() > static_cast<std::size_t>(kTurns));
  std::ofstream seen(role.shared("student-turns"));
  for (int turn = 1; turn <= kTurns; ++turn) {
    std::optional<long long> previewed, committed;
    ROLE_STEP(wait_materials(
        role, "follows-turn-" + std::to_string(turn),
        [&] {
          if (!role.marked("turn-" + std::to_string(turn))) return false;
          const long long at = now_ns();
          if (!previewed && board_page(role, material) == static_cast<std::size_t>(turn)) previewed = at;
          const auto& reading = cloud_of(role).reading;
          const auto replica = reading.replicas.find(material);
          if (!committed && replica != reading.replicas.end() &&
              replica->second.committed().anchor.page_id == pages[static_cast<std::size_t>(turn)]) {
            committed = at;
          }
          return previewed && committed && board_page(role, material) == static_cast<std::size_t>(turn);
        },
        2ms));
    seen << turn << " " << *previewed << " " << *committed << "\n";
    seen.flush();
    role.mark("followed-" + std::to_string(turn));
  }
  ROLE_STEP(role.wait("teacher-done", [&] { return role.marked("teacher-done"); }));
  role.mark("student-done");
}

// p-th percentile (nearest rank) of `values`, which it sorts.
double percentile(std::vector<double>& values, double p) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

TEST(MaterialsTwoProcess, ImportedMaterialsAndPageTurnsReachTheStudent) {
  if (!class_roles::in_private_network()) QURO_CANNOT_RUN_HERE("runs only in the test's private network");
  class_roles::run_class("MaterialsTwoProcess.*", "MATERIALS", {teacher_script, student_script},
                         [](const std::filesystem::path& shared) {
                           std::map<int, long long> pressed;
                           std::ifstream teacher(shared / "teacher-turns");
                           int turn = 0;
                           long long at = 0, committed = 0;
                           while (teacher >> turn >> at) pressed[turn] = at;
                           std::vector<double> by_preview, by_commit;
                           std::ifstream student(shared / "student-turns");
                           while (student >> turn >> at >> committed) {
                             if (!pressed.contains(turn)) continue;
                             by_preview.push_back(static_cast<double>(at - pressed[turn]) / 1e6);
                             by_commit.push_back(static_cast<double>(committed - pressed[turn]) / 1e6);
                           }
                           EXPECT_EQ(by_preview.size(), static_cast<std::size_t>(kTurns)) << "every turn reached the student";
                           if (by_preview.empty()) return;
                           std::fprintf(stderr,
                                        "MATERIALS_FIGURE page_turn_ms turns=%zu preview_p50=%.1f preview_p95=%.1f "
                                        "commit_p50=%.1f commit_p95=%.1f\n",
                                        by_preview.size(), percentile(by_preview, 50), percentile(by_preview, 95),
                                        percentile(by_commit, 50), percentile(by_commit, 95));
                         });
}

}  // namespace
