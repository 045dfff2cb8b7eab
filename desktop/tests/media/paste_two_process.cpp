// Material windows and the paste hook between two processes of the
// application: the development teacher and student in the demo's running
// lesson (the class set-up of class_roles).
//
// The teacher brings a three-page PDF into the class and turns its page
// with the window's "pdf-next" button: the student's reader follows. The
// teacher's clipboard then holds the checks' 1600 × 1000 picture, and
// Ctrl+V over the board (the pointer off the window) pastes it: the
// student's board shows it at aspect 1.6 inside the 420 × 315 box. The
// teacher minimizes it with its title bar's button, and both sides show
// its bar. Last, three copied picture files are pasted at once: they land
// 24 and 48 pixels apart diagonally, on both boards alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "checks/classroom/paste_check.h"
#include "media/class_materials.h"
#include "native_services.h"
#include "scene/board/picture_fixtures.h"
#include "toolkit/driver.h"
#include "workspace/paste/paste.h"
#include "testkit/cannot_run.h"

namespace {

using namespace std::chrono_literals;
using class_roles::Ids;
using class_roles::Role;
using class_roles::asset_of;
using class_roles::brought;
using class_roles::cloud_of;
using class_roles::ids_in;
using class_roles::minimized;
using class_roles::placements;
using class_roles::position_of;
using class_roles::read_all;
using class_roles::settled;
using class_roles::shown_ids;
using class_roles::wait_scene;
using class_roles::window_of;
using workspace::cloud_scene::CloudScene;
using workspace::classroom::ClassroomView;
namespace model = quro_core::scene::model;
namespace scene_replica = quro_core::control::scene_replica;

constexpr int kPdfPages = 3;

// A picture of aspect 1.6 fitted inside the 420 × 315 box.
bool fitted_picture(const scene_replica::Placement& p) {
  return std::abs(p.width / p.height - 1.6) < 0.01 && p.width <= 420.01 && p.height <= 315.01 &&
         (std::abs(p.width - 420) < 0.01 || std::abs(p.height - 315) < 0.01);
}

std::optional<std::size_t> board_page(Role& role, const quro_core::kit::Uuid& pdf) {
  const auto& views = role.board().model.doc.views;
  const auto view = views.find(pdf);
  if (view == views.end()) return std::nullopt;
  return view->second.page();
}

bool click(Role& role, const toolkit::ElementId& id) {
  auto window = role.class_window();
  if (!window) return false;
  auto clicked = toolkit::Driver(role.app(), *window).click(id);
  EXPECT_TRUE(clicked.has_value()) << role.name() << ": " << (clicked ? "" : clicked.error());
  return clicked.has_value();
}

// The teacher's clipboard function gives `content`; the board takes the
// keyboard and the pointer is off the window, so pastes take the default
// anchor.
void copy(Role& role, native::ClipboardContent content) {
  role.with_room([&](workspace::room::RoomView& room, workspace::room::RoomView::Context& cx) {
    room.record().classroom.update(cx.app(), [&](ClassroomView& view, ClassroomView::Context&) {
      view.clipboard = [content]() -> std::optional<native::ClipboardContent> { return content; };
    });
  });
  workspace::paste::check::hold_pointer(std::nullopt);
  if (auto window = role.class_window()) {
    const auto focus = role.board().focus;
    (void)window->update(role.app(), [&](toolkit::Window& shown, toolkit::App&) { shown.focus(focus); });
  }
}

toolkit::Task<void> teacher_script(Role& role) {
  const auto pdf = role.shared("讲义.pdf");
  class_roles::write_numbered_pdf(pdf, kPdfPages);
  std::vector<std::string> files;
  for (const char* name : {"一.png", "二.png", "三.png"}) {
    const auto path = role.shared(name);
    const auto bytes = picture_testing::png_bytes(400, 300, 0x3070c0ff);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    files.push_back(path.string());
  }

  ROLE_STEP(role.enter());
  ROLE_STEP(role.wait("student-present", [&] { return role.room()->present_student().has_value(); }));
  role.mark("teacher-ready");
  ROLE_STEP(role.wait("student-ready", [&] { return role.marked("student-ready"); }));
  Ids seen = shown_ids(cloud_of(role));

  // The PDF, then its page turned from its window's pager.
  role.with_room([&](workspace::room::RoomView& room, workspace::room::RoomView::Context& cx) {
    room.record().cloud.update(cx.app(), [&](CloudScene& scene, CloudScene::Context& inner) { scene.import_local(pdf, model::XY{700, 60}, inner); });
  });
  ROLE_STEP(wait_scene(role, "pdf-placed", [&] { return brought(cloud_of(role), seen).size() == 1 && settled(role, brought(cloud_of(role), seen)); }));
  const quro_core::kit::Uuid material = *brought(cloud_of(role), seen).begin();
  seen.insert(material);
  ROLE_STEP(wait_scene(role, "leads-pdf", [&] {
    const auto& reading = cloud_of(role).reading;
    const auto replica = reading.replicas.find(material);
    return reading.identity && replica != reading.replicas.end() &&
           workspace::cloud_scene::reading::controlled_by(replica->second.committed(), *reading.identity);
  }));
  const auto pdf_position = position_of(role, material);
  ROLE_DO(pdf_position.has_value());
  ROLE_STEP(role.wait("pager-shown", [&] { return role.shows(toolkit::ElementId("pdf-next", *pdf_position)); }));
  ROLE_DO(click(role, toolkit::ElementId("pdf-next", *pdf_position)));
  EXPECT_EQ(board_page(role, material), std::optional<std::size_t>(1)) << "the teacher's reader turned";
  role.mark("pdf", material.to_string());
  ROLE_STEP(role.wait("student-turned", [&] { return role.marked("pdf-ok"); }));

  // The checks' picture pasted over the board.
  auto picture = workspace::paste::check::screenshot(1600, 1000);
  ROLE_DO(picture.has_value());
  copy(role, native::ClipboardImage{std::move(*picture)});
  ROLE_DO(role.keys("cmd-v"));
  ROLE_STEP(wait_scene(role, "picture-placed", [&] {
    const Ids added = brought(cloud_of(role), seen);
    return added.size() == 1 && settled(role, added);
  }));
  const quro_core::kit::Uuid pasted = *brought(cloud_of(role), seen).begin();
  seen.insert(pasted);
  const auto placed = window_of(cloud_of(role), pasted);
  ROLE_DO(placed.has_value());
  EXPECT_TRUE(fitted_picture(placed->placement)) << placements(cloud_of(role), {pasted});
  role.mark("picture", placements(cloud_of(role), {pasted}));
  ROLE_STEP(role.wait("student-sees-picture", [&] { return role.marked("picture-ok"); }));

  // Minimized from its title bar: a bar on both sides.
  const auto picture_position = position_of(role, pasted);
  ROLE_DO(picture_position.has_value());
  ROLE_DO(click(role, toolkit::ElementId("material-minimize", *picture_position)));
  ROLE_STEP(wait_scene(role, "minimized", [&] {
    return minimized(role, pasted) && cloud_of(role).unsaved().empty() && role.shows(toolkit::ElementId("minimized", 0));
  }));
  role.mark("minimized");
  ROLE_STEP(role.wait("student-minimized", [&] { return role.marked("minimized-ok"); }));

  // Three files at once: the default anchor, +24 and +48 view pixels.
  copy(role, native::ClipboardFiles{files});
  const float zoom = role.board().model.zoom();
  ROLE_DO(role.keys("cmd-v"));
  ROLE_STEP(wait_scene(role, "files-placed", [&] {
    const Ids added = brought(cloud_of(role), seen);
    return added.size() == 3 && settled(role, added);
  }));
  const Ids three = brought(cloud_of(role), seen);
  std::vector<scene_replica::Placement> spots;
  for (const auto& id : three) spots.push_back(window_of(cloud_of(role), id)->placement);
  std::sort(spots.begin(), spots.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
  for (std::size_t k = 1; k < spots.size(); ++k) {
    EXPECT_NEAR(spots[k].x - spots[0].x, 24.0 * static_cast<double>(k) / zoom, 0.01) << k;
    EXPECT_NEAR(spots[k].y - spots[0].y, 24.0 * static_cast<double>(k) / zoom, 0.01) << k;
    EXPECT_NEAR(spots[k].width, spots[0].width, 0.01);
  }
  workspace::paste::CHECK_POINTER.release();
  role.mark("files", placements(cloud_of(role), three));
  ROLE_STEP(role.wait("student-done", [&] { return role.marked("student-done"); }));
}

toolkit::Task<void> student_script(Role& role) {
  ROLE_STEP(role.enter());
  ROLE_STEP(role.wait("teacher-ready", [&] { return role.marked("teacher-ready"); }));
  role.mark("student-ready");

  ROLE_STEP(role.wait("teacher-turned", [&] { return role.marked("pdf"); }));
  const auto pdf = quro_core::kit::Uuid::parse(read_all(role.shared("pdf")));
  ROLE_DO(pdf.has_value());
  ROLE_STEP(wait_scene(role, "follows-page", [&] { return settled(role, {*pdf}) && board_page(role, *pdf) == std::optional<std::size_t>(1); }));
  role.mark("pdf-ok");

  ROLE_STEP(role.wait("teacher-pasted", [&] { return role.marked("picture"); }));
  // The picture is placed first and fitted to its size once it has loaded: two updates, so the
  // student waits for the teacher's final placement rather than the first one to arrive.
  const std::string teachers_picture = read_all(role.shared("picture"));
  const Ids pictures = ids_in(teachers_picture);
  ROLE_DO(pictures.size() == 1);
  const auto picture = std::optional<quro_core::kit::Uuid>(*pictures.begin());
  ROLE_STEP(wait_scene(role, "sees-picture", [&] {
    return settled(role, pictures) && placements(cloud_of(role), pictures) == teachers_picture;
  }));
  const auto shown = window_of(cloud_of(role), *picture);
  ROLE_DO(shown.has_value());
  EXPECT_TRUE(fitted_picture(shown->placement)) << placements(cloud_of(role), {*picture});
  role.mark("picture-ok");

  ROLE_STEP(role.wait("teacher-minimized", [&] { return role.marked("minimized"); }));
  ROLE_STEP(wait_scene(role, "bar-shown", [&] { return minimized(role, *picture) && role.shows(toolkit::ElementId("minimized", 0)); }));
  role.mark("minimized-ok");

  ROLE_STEP(role.wait("teacher-files", [&] { return role.marked("files"); }));
  const std::string teachers = read_all(role.shared("files"));
  const Ids three = ids_in(teachers);
  EXPECT_EQ(three.size(), 3u);
  ROLE_STEP(wait_scene(role, "files-as-teacher", [&] { return settled(role, three) && placements(cloud_of(role), three) == teachers; }));
  role.mark("student-done");
}

TEST(PasteTwoProcess, PastedPictureAndFilesPagerAndMinimizeReachTheStudent) {
  if (!class_roles::in_private_network()) QURO_CANNOT_RUN_HERE("runs only in the test's private network");
  class_roles::run_class("PasteTwoProcess.*", "PASTE", {teacher_script, student_script}, [](const std::filesystem::path&) {});
}

}  // namespace
