// What the board lays over the shared materials, between two processes of
// the application: the development teacher and student in the demo's
// running lesson (the class set-up of class_roles).
//
// The teacher sends a picture and a PDF from the file panel while the
// service holds their uploads: both progress cards show at the bottom of
// the board. Once the service lets the uploads go, both materials open as
// windows on both boards. The teacher minimizes the PDF, whose bar shows on
// both sides, and restores it by that bar. A third file meets a storage
// that refuses it: its card offers "关闭", which takes it away. Last the
// teacher grants the student both operating rights and the student sees
// the notice.
//
// The look is sampled from the drawn frames, never from a stored image:
// the card's navy over the pixel it covers, the minimized bar 38 px above
// the board's bottom, the shading outside the followed view, and the
// notice's card with its granted row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/class_materials.h"
#include "pixel_blend.h"
#include "scene/board/picture_fixtures.h"
#include "scene/viewport.h"
#include "testkit/cannot_run.h"
#include "testkit/service_control.h"
#include "toolkit/driver.h"
#include "workspace/classroom/material_windows.h"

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
using desktop_testing::blend;
using desktop_testing::expect_rgb_near;
using toolkit::ElementId;
using workspace::cloud_scene::CloudScene;
namespace windows = workspace::classroom::windows;
namespace model = quro_core::scene::model;
namespace scene_replica = quro_core::control::scene_replica;

constexpr std::uint32_t kCard = 0x1B2633;
constexpr std::uint32_t kCardAlpha = 0xF0;
constexpr std::uint32_t kNoticeCard = 0x30383E;
constexpr std::uint32_t kGranted = 0x9EC694;
constexpr std::uint32_t kGrantedAlpha = 0x30;
constexpr std::uint32_t kShadeAlpha = 0x59;
constexpr const char* kOperationGranted = "老师已授权你操作，可以写字、点课件了";

// The class window as drawn now.
std::optional<toolkit::Raster> frame(Role& role) {
  auto window = role.class_window();
  if (!window) return std::nullopt;
  auto shot = toolkit::Driver(role.app(), *window).screenshot();
  EXPECT_TRUE(shot.has_value()) << role.name() << ": " << (shot ? "" : shot.error());
  if (!shot) return std::nullopt;
  return std::move(*shot);
}

std::uint32_t rgb_at(const toolkit::Raster& raster, toolkit::Point at) {
  return raster.pixel(static_cast<int>(at.x), static_cast<int>(at.y)).to_rgba32() >> 8;
}

// The test service's control area, from a role's process.
bool control(const std::function<void(quro_test::ServiceControl&)>& step) {
  const char* url = std::getenv("KELU_CLASSROOM_URL");
  if (url == nullptr) {
    ADD_FAILURE() << "no service address";
    return false;
  }
  try {
    quro_test::ServiceControl service(url);
    step(service);
    return true;
  } catch (const std::exception& failed) {
    ADD_FAILURE() << failed.what();
    return false;
  }
}

std::optional<quro_core::kit::Uuid> pdf_among(Role& role, const Ids& ids) {
  const auto& scene = cloud_of(role);
  for (const auto& id : ids) {
    const auto window = window_of(scene, id);
    const auto* asset = window ? asset_of(*window) : nullptr;
    if (asset != nullptr && scene.pdf_pages.contains(asset->id)) return id;
  }
  return std::nullopt;
}

// Where the title bar of `id`'s window starts on screen: its top-left
// corner, 28 px above the object's frame.
std::optional<toolkit::Point> title_corner(Role& role, const quro_core::kit::Uuid& id) {
  const auto area = role.bounds_of("object-board");
  const auto& shown = role.board().model;
  const auto* object = shown.doc.get(id);
  if (!area || object == nullptr) return std::nullopt;
  return toolkit::Point{area->origin.x + shown.pan().x + shown.zoom() * object->frame.position.x,
                        area->origin.y + shown.pan().y + shown.zoom() * object->frame.position.y - windows::kTitleHeight};
}

// Every material of `ids` stands as a window on this board: its title bar
// is drawn, in the panel's colour inside the padding left of its icon and
// clear of a selected window's 2 px outline.
bool windows_drawn(Role& role, const Ids& ids) {
  const auto shot = frame(role);
  if (!shot) return false;
  for (const auto& id : ids) {
    const auto corner = title_corner(role, id);
    if (!corner || rgb_at(*shot, {corner->x + 4, corner->y + 5}) != windows::kPanel) return false;
  }
  return true;
}

// A file chosen through the file panel's `choice` ("image", "pdf").
bool send_file(Role& role, const char* choice, const std::filesystem::path& path) {
  if (!role.click("add-material") || !role.click(choice)) return false;
  auto window = role.class_window();
  if (!window) return false;
  auto answered = toolkit::Driver(role.app(), *window).answer_path_prompt(std::vector<std::filesystem::path>{path});
  EXPECT_TRUE(answered.has_value()) << role.name() << ": " << choice << ": " << (answered ? "" : answered.error());
  return answered.has_value();
}

void write_png(const std::filesystem::path& path, int width, int height, std::uint32_t rgba) {
  const auto bytes = picture_testing::png_bytes(width, height, rgba);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

toolkit::Task<void> teacher_script(Role& role) {
  const auto png = role.shared("黑板.png");
  const auto pdf = role.shared("讲义.pdf");
  const auto refused = role.shared("坏图.png");
  // A wide, low picture and the tall PDF are both fitted to the middle of
  // the board: neither covers the other's title bar, whichever lands last.
  write_png(png, 800, 100, 0x3070c0ff);
  write_png(refused, 200, 150, 0xc07030ff);
  class_roles::write_numbered_pdf(pdf, 3);

  ROLE_STEP(role.enter());
  ROLE_STEP(role.wait("student-present", [&] { return role.room()->present_student().has_value(); }));
  role.mark("teacher-ready");
  ROLE_STEP(role.wait("student-ready", [&] { return role.marked("student-ready"); }));
  Ids seen = shown_ids(cloud_of(role));

  // The storage holds every upload until told to go on, so the cards stay.
  ROLE_DO(control([](quro_test::ServiceControl& service) {
    service.add_fault(quro_test::Fault("/storage/assets").method("PUT").held());
  }));
  ROLE_DO(role.click("add-material") && role.click("image"));
  // The board as it is before any card covers it.
  const auto bare = frame(role);
  ROLE_DO(bare.has_value());
  {
    auto window = role.class_window();
    ROLE_DO(window.has_value());
    auto answered = toolkit::Driver(role.app(), *window).answer_path_prompt(std::vector<std::filesystem::path>{png});
    EXPECT_TRUE(answered.has_value()) << (answered ? "" : answered.error());
    ROLE_DO(answered.has_value());
  }
  ROLE_DO(send_file(role, "pdf", pdf));
  ROLE_STEP(wait_scene(role, "cards-shown", [&] {
    const auto& sending = cloud_of(role).sending;
    return sending.size() == 2 && std::ranges::none_of(sending, [](const auto& entry) { return entry.error.has_value(); }) &&
           role.shows("sending-list");
  }));
  {
    const auto& sending = cloud_of(role).sending;
    EXPECT_EQ(sending[0].name, "黑板.png");
    EXPECT_EQ(sending[1].name, "讲义.pdf");
    for (const auto& entry : sending) {
      EXPECT_FALSE(role.shows(ElementId("dismiss-send-" + entry.id.to_string()))) << "a running transfer has no close";
    }
    const auto stack = role.bounds_of("sending-list");
    const auto shot = frame(role);
    ROLE_DO(stack.has_value() && shot.has_value());
    // Inside the last card's bottom padding, clear of its rounded corners.
    const toolkit::Point spot{stack->left() + stack->size.width / 2, stack->bottom() - 4};
    expect_rgb_near(rgb_at(*shot, spot), blend(kCard, kCardAlpha, rgb_at(*bare, spot)), "the sending card");
  }

  ROLE_DO(control([](quro_test::ServiceControl& service) { service.clear_faults(); }));
  ROLE_STEP(wait_scene(role, "materials-placed", [&] {
    const Ids added = brought(cloud_of(role), seen);
    return cloud_of(role).sending.empty() && added.size() == 2 && settled(role, added);
  }));
  const Ids sent = brought(cloud_of(role), seen);
  EXPECT_FALSE(role.shows("sending-list")) << "finished transfers leave no card";
  ROLE_STEP(role.wait("windows-drawn", [&] { return windows_drawn(role, sent); }));
  seen.insert(sent.begin(), sent.end());
  role.mark("sent", placements(cloud_of(role), sent));
  ROLE_STEP(role.wait("student-sees-windows", [&] { return role.marked("sent-ok"); }));

  // The PDF minimized from its title bar: its bar on both boards.
  const auto material = pdf_among(role, sent);
  ROLE_DO(material.has_value());
  const auto position = position_of(role, *material);
  ROLE_DO(position.has_value());
  ROLE_DO(role.click(ElementId("material-minimize", *position)));
  ROLE_STEP(wait_scene(role, "minimized", [&] {
    return minimized(role, *material) && cloud_of(role).unsaved().empty() && role.shows(ElementId("minimized", 0));
  }));
  {
    const auto area = role.bounds_of("object-drop-target");
    const auto bar = role.bounds_of(ElementId("minimized", 0));
    const auto shot = frame(role);
    ROLE_DO(area.has_value() && bar.has_value() && shot.has_value());
    EXPECT_FLOAT_EQ(bar->top(), area->bottom() - 38) << "the bar 38 px above the board's bottom";
    EXPECT_FLOAT_EQ(bar->left(), area->left() + 8);
    EXPECT_EQ(rgb_at(*shot, {bar->left() + 4, area->bottom() - 38 + 15}), windows::kPanel);
  }
  role.mark("minimized", material->to_string());
  ROLE_STEP(role.wait("student-minimized", [&] { return role.marked("minimized-ok"); }));

  // Restored by a press on its bar.
  ROLE_DO(role.click(ElementId("minimized", 0)));
  ROLE_STEP(wait_scene(role, "restored", [&] {
    return !minimized(role, *material) && cloud_of(role).unsaved().empty() && !role.shows("minimized-bars");
  }));
  ROLE_STEP(role.wait("window-back", [&] { return windows_drawn(role, {*material}); }));
  role.mark("restored");
  ROLE_STEP(role.wait("student-restored", [&] { return role.marked("restored-ok"); }));

  // A storage that refuses the upload: the card fails, and "关闭" takes it.
  ROLE_DO(control([](quro_test::ServiceControl& service) {
    service.add_fault(quro_test::Fault("/storage/assets").method("PUT").status(503).message("存储暂不可用"));
  }));
  ROLE_DO(send_file(role, "image", refused));
  ROLE_STEP(wait_scene(role, "send-failed", [&] {
    const auto& sending = cloud_of(role).sending;
    return sending.size() == 1 && sending[0].error.has_value() &&
           role.shows(ElementId("dismiss-send-" + sending[0].id.to_string()));
  }));
  const auto& failed = cloud_of(role).sending[0];
  EXPECT_EQ(failed.name, "坏图.png");
  EXPECT_NE(failed.error->find("HTTP 503"), std::string::npos) << *failed.error;
  const std::string dismiss = "dismiss-send-" + failed.id.to_string();
  EXPECT_TRUE(std::ranges::none_of(dismiss, [](char c) { return c >= 'A' && c <= 'Z'; })) << dismiss;
  ROLE_DO(role.click(ElementId(dismiss)));
  ROLE_STEP(wait_scene(role, "card-dismissed", [&] {
    return cloud_of(role).sending.empty() && !role.shows("sending-list") && !role.shows(ElementId(dismiss));
  }));
  ROLE_DO(control([](quro_test::ServiceControl& service) { service.clear_faults(); }));
  EXPECT_TRUE(brought(cloud_of(role), seen).empty()) << "the refused file was not placed";

  // Both operating rights for the student, as the checks grant them.
  ROLE_STEP(role.wait("student-may-operate", [&] {
    const auto* shown = role.room();
    const auto student = shown != nullptr ? shown->present_student() : std::nullopt;
    if (!student) return false;
    if (student->value("canWriteBoard", false) && student->value("canEditMaterials", false)) return true;
    if (!shown->record().state.busy) {
      role.with_room([](workspace::room::RoomView& view, workspace::room::RoomView::Context& cx) { view.smoke_step(27, cx); });
    }
    return false;
  }));
  ROLE_STEP(role.wait("student-done", [&] { return role.marked("student-done"); }));
}

toolkit::Task<void> student_script(Role& role) {
  ROLE_STEP(role.enter());
  // A window narrower than the teacher's: the followed view leaves strips
  // above and below it, shaded. First the board's ground where a strip
  // will be, while nothing lies there yet (the room's notices, drawn at the
  // same corner, are waited out).
  ROLE_STEP(role.wait("following", [&] {
    const auto& shown = role.board().model;
    return shown.shared_view().has_value() && quro_core::scene::viewport::outside_shared(shown).empty() &&
           !role.shows("board-notices");
  }));
  const auto board = role.bounds_of("object-drop-target");
  ROLE_DO(board.has_value());
  const toolkit::Point spot{board->left() + 4, board->top() + 6};
  const auto bare = frame(role);
  ROLE_DO(bare.has_value());
  const std::uint32_t ground = rgb_at(*bare, spot);
  {
    auto window = role.class_window();
    ROLE_DO(window.has_value());
    (void)window->update(role.app(), [](toolkit::Window& shown, toolkit::App&) {
      shown.resize({shown.viewport_size().width * 5 / 6, shown.viewport_size().height});
    });
  }
  ROLE_STEP(role.wait("shaded", [&] {
    if (role.shows("board-notices")) return false;
    const auto strips = quro_core::scene::viewport::outside_shared(role.board().model);
    const float x = spot.x - board->left();
    const float y = spot.y - board->top();
    return std::ranges::any_of(strips, [&](const model::Frame& strip) {
      return strip.position.x <= x - 1 && strip.position.y <= y - 1 && strip.position.x + strip.size.x >= x + 2 &&
             strip.position.y + strip.size.y >= y + 2;
    });
  }));
  {
    const auto shot = frame(role);
    ROLE_DO(shot.has_value());
    expect_rgb_near(rgb_at(*shot, spot), blend(0x000000, kShadeAlpha, ground), "the shading above the followed view");
  }
  ROLE_STEP(role.wait("teacher-ready", [&] { return role.marked("teacher-ready"); }));
  role.mark("student-ready");

  ROLE_STEP(role.wait("teacher-sent", [&] { return role.marked("sent"); }));
  const std::string teachers = read_all(role.shared("sent"));
  const Ids sent = ids_in(teachers);
  EXPECT_EQ(sent.size(), 2u);
  ROLE_STEP(wait_scene(role, "materials-as-teacher", [&] {
    return settled(role, sent) && placements(cloud_of(role), sent) == teachers;
  }));
  ROLE_STEP(role.wait("windows-drawn", [&] { return windows_drawn(role, sent); }));
  role.mark("sent-ok");

  ROLE_STEP(role.wait("teacher-minimized", [&] { return role.marked("minimized"); }));
  const auto material = quro_core::kit::Uuid::parse(read_all(role.shared("minimized")));
  ROLE_DO(material.has_value());
  ROLE_STEP(wait_scene(role, "bar-shown", [&] { return minimized(role, *material) && role.shows(ElementId("minimized", 0)); }));
  {
    // Following, the row sits 38 px above the followed view's bottom.
    const auto& shown = role.board().model;
    const auto area = role.bounds_of("object-drop-target");
    const auto bar = role.bounds_of(ElementId("minimized", 0));
    const auto shot = frame(role);
    ROLE_DO(area.has_value() && bar.has_value() && shot.has_value() && shown.shared_view().has_value());
    const auto& view = *shown.shared_view();
    const float bottom = std::min(area->size.height, (view.position.y + view.size.y) * shown.zoom() + shown.pan().y);
    const float left = std::max(view.position.x * shown.zoom() + shown.pan().x, 0.0f);
    // The layout puts edges on whole pixels.
    EXPECT_NEAR(bar->top() - area->top(), bottom - 38, 0.5);
    EXPECT_NEAR(bar->left() - area->left(), left + 8, 0.5);
    EXPECT_EQ(rgb_at(*shot, {bar->left() + 4, bar->top() + 15}), windows::kPanel);
  }
  role.mark("minimized-ok");

  ROLE_STEP(role.wait("teacher-restored", [&] { return role.marked("restored"); }));
  ROLE_STEP(wait_scene(role, "bar-gone", [&] { return !minimized(role, *material) && !role.shows("minimized-bars"); }));
  ROLE_STEP(role.wait("window-back", [&] { return windows_drawn(role, {*material}); }));
  role.mark("restored-ok");

  // The notice of the granted rights, looked at as soon as it shows: it
  // goes again 4 s after it came.
  ROLE_STEP(role.wait("permission-notice", [&] {
    const auto& view = role.room()->record().classroom.read(role.app());
    if (!view.notices || view.notices->empty()) return false;
    const auto& first = view.notices->front();
    if (!first.granted || first.message != kOperationGranted) return false;
    const auto icon = role.bounds_of(ElementId("permit-icon", view.notice_generation * 4));
    const auto shot = frame(role);
    if (!icon || !shot) return false;
    EXPECT_EQ(view.notices->size(), 1u) << "one row: the operating right";
    EXPECT_FALSE(role.shows(ElementId("permit-icon", view.notice_generation * 4 + 1)));
    // The card left of the circle, inside its padding; the circle's top
    // middle, clear of the moving icon.
    expect_rgb_near(rgb_at(*shot, {icon->left() - 6, icon->center().y}), kNoticeCard, "the notice card");
    expect_rgb_near(rgb_at(*shot, {icon->center().x, icon->top() + 2}), blend(kGranted, kGrantedAlpha, kNoticeCard),
                "a granted row's circle");
    return true;
  }));
  role.mark("student-done");
}

TEST(BoardLayersTwoProcess, SentFilesBarsAndTheRightsNoticeOnBothBoards) {
  if (!class_roles::in_private_network()) QURO_CANNOT_RUN_HERE("runs only in the test's private network");
  class_roles::run_class("BoardLayersTwoProcess.*", "LAYERS", {teacher_script, student_script},
                         [](const std::filesystem::path&) {});
}

}  // namespace
