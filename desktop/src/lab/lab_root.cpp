/*
 * Assembles the lab: a host over the window, a studio that takes it over, and the studio's board,
 * which is focused and told to open the demonstration PDF. The media and board checks are then
 * started independently, so both can run over the same studio.
 */
#include "lab/lab_root.h"

#include "checks/harness/fixture.h"
#include "lab/board_check.h"
#include "lab/media_check.h"

namespace lab {

toolkit::Entity<Studio> make_lab(LabChecks checks, toolkit::Window& window, toolkit::App& app) {
  Host host = create_host(window);
  auto studio = app.new_entity<Studio>([&](Studio::Context& cx) { return Studio::create(std::move(host), cx); });
  const toolkit::Entity<Board> board = studio.read(app).board;
  window.focus(board.read(app).focus);
  board.update(app, [](Board& b, toolkit::Context<Board>& cx) { b.open_pdf(std::nullopt, cx); });
  const toolkit::AnyWindowHandle handle(window.id());
  if (checks.media) {
    // The embed script plays the harness's test video, which the studio
    // has preloaded from the same place: without it the check cannot run.
    if (!checks.rtc) (void)workspace::checks::fixture("video-test.mp4");
    // The task outlives this function, so it captures everything by value and the studio only
    // weakly.
    app.spawn([weak = studio.downgrade(), handle, rtc = checks.rtc](toolkit::App& cx) {
         return run_media_check(weak, handle, rtc, cx);
       })
        .detach();
  }
  if (checks.board) {
    app.spawn([weak = board.downgrade(), handle](toolkit::App& cx) { return run_board_check(weak, handle, cx); })
        .detach();
  } else {
    // Without the board check nothing else here sets the view, so it is fitted once.
    window.on_next_frame([weak = board.downgrade()](toolkit::Window&, toolkit::App& cx) {
      (void)weak.update(cx, [](Board& b, toolkit::Context<Board>& inner) { b.reset_view(inner); });
    });
  }
  return studio;
}

}  // namespace lab
