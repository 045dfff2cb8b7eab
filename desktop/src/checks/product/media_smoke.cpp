// The media check's driver: its start, the chain of phases the environment
// selects, and its end.
#include "checks/product/media_smoke.h"

#include "checks/harness/barrier.h"
#include "checks/harness/run.h"
#include "checks/harness/wait.h"
#include "checks/product/media_check/chat.h"
#include "checks/product/media_check/hold.h"
#include "checks/product/media_check/microphones.h"
#include "checks/product/media_check/server_fault.h"
#include "checks/product/media_check/check.h"
#include "checks/product/media_check/ink_cut.h"
#include "checks/product/media_check/live_ink.h"
#include "checks/product/media_check/pdf_view.h"
#include "checks/product/media_check/soak.h"
#include "checks/room/board_view_check.h"
#include "checks/room/courseware_live_check.h"
#include "checks/room/live_video_check.h"
#include "checks/room/media_permission_check.h"
#include "checks/room/media_renewal_check.h"
#include "checks/room/pen_live_check.h"
#include "checks/room/raise_check.h"
#include "checks/room/recording_check.h"
#include "checks/room/screen_share_check.h"
#include "checks/room/text_live_check.h"
#include "scene/web/view.h"

namespace workspace::product {
namespace {

using quro_core::Result;

// The phase of a built row, in the class window of the check's room.
toolkit::Task<Result<void>> run_row(media_check::Check& check, std::string_view variable) {
  const toolkit::AnyWindowHandle window = check.window();
  const toolkit::Entity<room::RoomView> room = *check.room;
  if (variable == "KELU_MEDIA_HOLD") return media_check::hold(check);
  if (variable == "KELU_MEDIA_MICROPHONES") return media_check::microphones(check);
  if (variable == "KELU_MEDIA_SERVER_FAULT") return media_check::server_fault(check);
  if (variable == "KELU_MEDIA_CHAT") return media_check::chat(check);
  if (variable == "KELU_MEDIA_RENEWAL") return room::media_renewal_check::run(check.app, window, room);
  if (variable == "KELU_MEDIA_PERMISSION") return room::media_permission_check::run(check.app, window, room);
  if (variable == "KELU_MEDIA_BOARD_VIEW") return room::board_view_check::run(check.app, window, room);
  if (variable == "KELU_MEDIA_SCREEN_SHARE") return room::screen_share_check::run(check.app, window, room);
  if (variable == "KELU_MEDIA_RECORDING") return room::recording_check::run(check.app, window, room);
  if (variable == "KELU_MEDIA_TEXT_LIVE") return room::text_live_check::run(check.app, window, room);
  if (variable == "KELU_MEDIA_PEN") return room::pen_live_check::run(check.app, window, room);
  if (variable == "KELU_MEDIA_RAISE") return room::raise_check::run(check.app, window, room);
  if (variable == "KELU_MEDIA_COURSEWARE") return room::courseware_live_check::run(check.app, window, room);
  if (variable == "KELU_MEDIA_LIVE_VIDEO") return room::live_video_check::run(check.app, window, room);
  if (variable == "KELU_MEDIA_PDF_VIEW") return media_check::pdf_view(check);
  if (variable == "KELU_MEDIA_SOAK") return media_check::soak(check);
  if (variable == "KELU_MEDIA_INK_CUT") return media_check::ink_cut(check);
  // The chain's last row, "KELU_MEDIA_INK_TEST".
  return media_check::live_ink(check);
}

toolkit::Task<Result<void>> media_check_task(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root,
                                             toolkit::App& app) {
  media_check::Check check{app, window, std::move(root), media_check::process_environment(), checks::Role::Student,
                           std::nullopt, std::nullopt, false, nullptr, nullptr};
  check.auto_join_ready = check.lookup("KELU_MEDIA_AUTO_JOIN_READY");
  if (media_check::web_check(check.lookup)) scene::web::CHECK = true;
  CHECK_TRY(const std::string role, media_check::required(check.lookup, "KELU_MEDIA_ROLE"));
  check.role = checks::role_of(role);
  // Markers never go away, so a marker of an earlier run would pass a step
  // that never happened: a folder holding this role's files is refused;
  // but for a process the driver started again in the same lesson
  // ("KELU_MEDIA_LESSON_REJOIN"), whose first life left them.
  if (const auto barrier = checks::Barrier::from_environment(); barrier && !check.lookup("KELU_MEDIA_LESSON_REJOIN")) {
    CHECK_TRY_VOID(barrier->refuse_stale());
  }

  CHECK_AWAIT(media_check::arrive(check));
  for (const std::string_view row : media_check::selected_rows(check.lookup)) {
    CHECK_AWAIT(run_row(check, row));
    CHECK_TRY_VOID(check.media_flowed());
  }
  CHECK_AWAIT(media_check::finish(check));
  co_return quro_core::ok();
}

}  // namespace

toolkit::Task<void> media_smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root, toolkit::App& app,
                                checks::Runs runs) {
  auto check = checks::run(app, media_check_task(window, std::move(root), app), std::move(runs));
  co_await std::move(check);
}

}  // namespace workspace::product
