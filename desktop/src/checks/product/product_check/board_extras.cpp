// The room board checks a numbered phase runs once both sides agree on it,
// and the summary lines printed after the last phase. The checks take both
// rooms of this process and show each in the product window as they read
// it.
#include "checks/harness/wait.h"
#include "checks/product/product_check/class_check.h"
#include "checks/room/ink_history_check.h"
#include "checks/room/layout_check.h"
#include "checks/room/material_permission_check.h"
#include "checks/room/minimize_check.h"
#include "checks/room/paste_check.h"

namespace workspace::product::product_check {
toolkit::Task<Result<void>> phase_extras(ClassPair& pair, const BoardPlan& plan, std::uint64_t phase) {
  Walk& walk = *pair.walk;
  const Room& teacher = pair.live.teacher;
  const Room& student = pair.student;
  if (phase == 52) CHECK_AWAIT(room::paste_check::run(walk.app, walk.window, teacher, student, room_show(walk)));
  if (phase == 8) CHECK_AWAIT(room::layout_check::front(walk.app, walk.window, teacher, student));
  if (phase == 2) CHECK_AWAIT(room::layout_check::run(walk.app, walk.window, teacher, student));
  if (phase == 3 && !checks::process_environment()("KELU_WEB_SCENE_TEST")) {
    // The permission check reads the student's side in the window and the
    // minimise check acts on the teacher's: each is shown first, whatever
    // the phase's own polls left in the window.
    CHECK_TRY_VOID(show_room(walk, student));
    CHECK_AWAIT(room::material_permission_check::run(walk.app, walk.window, teacher, student));
    CHECK_TRY_VOID(show_room(walk, teacher));
    CHECK_AWAIT(room::minimize_check::run(walk.app, walk.window, teacher, student, room_show(walk)));
  }
  if (plan.presentation && phase == 66) {
    CHECK_AWAIT(room::minimize_check::run(walk.app, walk.window, teacher, student, room_show(walk)));
  }
  if (phase == 1) {
    CHECK_TRY_VOID(on_room(walk, student, [](room::RoomView& view, room::RoomView::Context& cx) { view.smoke_step(6, cx); }));
  }
  if (phase == 10) {
    CHECK_AWAIT(room::ink_history_check::run(walk.app, walk.window, teacher, student, room_show(walk)));
    CHECK_AWAIT(student_ink(pair));
  }
  co_return quro_core::ok();
}

std::vector<std::string_view> summary_lines(const checks::Lookup& lookup) {
  const BoardPlan plan = board_plan(lookup);
  std::vector<std::string_view> lines;
  if (lookup("KELU_PDF_SCENE_TEST")) {
    lines.emplace_back(
        "PDF_BOARD_UI_OK upload=true native_render=true local_page_immediate=true teacher_student_page_sync=true "
        "independent_instances=true restored_page=true local_reading=true detached_teacher_updates=true "
        "return_follow=true");
  }
  if (lookup("KELU_VIDEO_SCENE_TEST")) {
    lines.emplace_back(
        "VIDEO_BOARD_UI_OK upload=true preview=true native_frames=true play=true seek=true pause=true "
        "shared_clock=true annotations=true restore=true release=true");
  }
  if (plan.presentation) {
    lines.emplace_back(
        "PPTX_BOARD_UI_OK pptx_upload=true server_conversion=true offline_package=true teacher_pages=true "
        "student_follow=true rejoin_restore=true");
  } else if (plan.courseware) {
    lines.emplace_back(
        "COURSEWARE_BOARD_UI_OK package_upload=true offline_package=true teacher_commit=true student_follow=true "
        "grant=true student_commit=true take_back=true rejoin_restore=true");
  }
  if (lookup("KELU_WEB_SCENE_TEST")) {
    lines.emplace_back(
        "WEB_BOARD_UI_OK saved_link=true preparation=true native_snapshot=true isolated_interaction=true "
        "restored_reference=true released=true");
  }
  lines.emplace_back(
      "CLOUD_BOARD_UI_OK teacher_student=true image_hydration=true immediate_drag=true resize=true remove=true "
      "tombstone_undo=true texture_release=true");
  return lines;
}

}  // namespace workspace::product::product_check
