// "--product-ui-smoke": the product check, which drives the real product
// window against a real classroom service as a teacher would, and the steps
// it runs on the window. Every step acts and reads inside one update of the
// product window; a failed step is a sentence that ends the check.
//
// Sources: product_check/steps.cpp (the product steps and the settle test),
// product_check/home.cpp (the teacher home and the menus), product_check/
// free_board.cpp (the free board's steps and phase), product_check/driver.cpp
// (the order of it all).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "checks/harness/run.h"
#include "control/catalog.h"
#include "kit/local_zone.h"
#include "kit/result.h"
#include "toolkit/toolkit.h"
#include "workspace/product/home/home.h"
#include "workspace/product/page.h"
#include "workspace/product/product_root.h"
#include "workspace/product/schedule/schedule.h"

namespace workspace::product {

// Spawned once the product window shows its root; a failure ends the
// process with its sentence, a success once it is the last of `runs`.
toolkit::Task<void> smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root, toolkit::App& app,
                          checks::Runs runs = checks::Runs(1));

}  // namespace workspace::product

namespace workspace::product::product_check {

using quro_core::Result;

// The course and lesson the check makes, found by exact title, first match.
inline constexpr std::string_view kCourseTitle = "Vuna 界面测试 🪴";
inline constexpr std::string_view kLessonTitle = "真实课堂界面";
// What the input shows while "中文" is composed over "xy" of "前xy后".
inline constexpr std::string_view kCompositionStart = "前xy后";
inline constexpr std::string_view kComposition = "中文";
inline constexpr std::string_view kComposed = "前中文后";
// The name the preparation space's own check gives a material.
inline constexpr std::string_view kRenamedMaterial = "改名后的素材";
// The free board's course and lesson title, which no list may show.
inline constexpr std::string_view kFreeBoardTitle = "自由白板";
inline constexpr std::string_view kNextHeading = "下一堂课 · ";
inline constexpr std::uint64_t kLastProductStep = 22;

// --- The product steps (steps.cpp) -----------------------------------------------

// The action of product step `n` (0 to 22) on the root; its refusal is the
// sentence that ends the check. The caller notifies and draws.
[[nodiscard]] Result<void> run_product_step(ProductRoot& s, std::uint64_t n, ProductRoot::Context& cx);
// Step 2's composition on `input`: "前xy后", then "中文" composed over the
// "xy" and ended, then the course title set; the equality's sentence when
// the composed text or its selection is not what a composing keyboard
// leaves.
[[nodiscard]] Result<void> compose_course_title(const ProductRoot::Input& input, toolkit::App& app);
// The lesson time step 7 saves: the editor's, unless it starts within half
// an hour of `now`. The editor takes its hour when the window opens, so a
// window opened just before the hour would make a lesson that is already
// running when the home page is judged; the check then takes the editor's
// defaults as they stand half an hour on, the way a user picks a later hour.
schedule::Schedule check_lesson_time(const schedule::Schedule& editor, std::chrono::sys_seconds now,
                                     const quro_core::kit::LocalZone& zone);
// The body of the course POST: {"title", "teacherIds"} in this order.
nlohmann::ordered_json course_body(std::string title, std::string teacher);
// Whether the product has settled after a step: false while busy; the
// status line's error as "product UI effect failed: {}" once idle; then
// an open preparation space and an open class must be ready.
[[nodiscard]] Result<bool> product_settled(ProductRoot& s, ProductRoot::Context& cx);
// The open preparation space's state line; none without one.
std::optional<std::string> library_state(ProductRoot& s, ProductRoot::Context& cx);
// "product UI step {n} timeout: library None" or "… library Some(\"{line}\")".
std::string settle_timeout(std::uint64_t n, const std::optional<std::string>& library);

// --- The teacher home and the menus (home.cpp) -------------------------------------

// The home test after product step `n` (1: a new teacher's empty home;
// otherwise the lesson and course the steps made), on the home record, the
// recent materials being empty or not, in `zone`.
[[nodiscard]] Result<void> judge_home(const std::optional<home::Home>& home, bool no_recent, std::uint64_t n,
                                      const quro_core::kit::LocalZone& zone);
// Whether the newest recent material is `name` of the check course.
[[nodiscard]] Result<bool> recent_material_listed(const ProductRoot& s, std::string_view name);

// A page with the course filter menu and the schedule picker as they are shown.
struct MenuEntry {
  Page page;
  bool filter = false;
  std::optional<schedule::Open> picker;
};
// Shows the entry's page with its menus as given; notifies.
void show_menu(ProductRoot& s, const MenuEntry& entry, ProductRoot::Context& cx);
// Both menus closed: the filter menu, then the schedule picker.
bool menus_closed(const ProductRoot& s);
// The check course's id; none without a catalog or the course.
std::optional<std::string> check_course_id(const ProductRoot& s);

// --- The free board (free_board.cpp) -----------------------------------------------

// A free board has no call and sends nothing: a solo room, a media session
// with no call, its own event transport, no device check, no call picture.
bool free_board_quiet(const room::RoomView& room, const toolkit::App& app);
// Whether a course, and whether a lesson, of the catalog bears the free
// board's title, byte for byte.
std::pair<bool, bool> free_board_listed(const quro_core::control::Catalog& catalog);
// The file materials on the open class's board; none without a class.
std::optional<std::uint64_t> file_material_count(const ProductRoot& s, const toolkit::App& app);
// The free board's phase, after product step 6.
toolkit::Task<Result<void>> free_board_smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root,
                                             toolkit::App& app);

}  // namespace workspace::product::product_check
