// The free board: a one-person class outside any course. It opens without a
// call and sends nothing, keeps what was sent to it when left as it is,
// is empty again after clearing, and no course or lesson list shows it.
#include <fmt/format.h>

#include "checks/harness/shot.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/product_check/walk.h"
#include "checks/product/smoke.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::product::product_check {
namespace {

// Takes one free board through send, keep, reopen, clear and reopen, and judges it by its number
// of file materials: 3 after sending, 3 after a plain leave, 0 after clearing. The state behind it
// all is the root's room, which open_board fills and leaving empties. Neither call waits for its
// effect, so each is followed by settle or closed before anything is read. The handle taken at the
// start serves only until the first leave; after that the board is looked up through the root
// again.
constexpr int kBoardSettleAttempts = 1200;
constexpr int kBoardCloseAttempts = 400;
// The scripted board steps that send the courseware fixture and then two
// pictures of one name: three file materials in all.
constexpr std::uint32_t kSentSteps[] = {60, 50};
constexpr std::uint64_t kSentFiles = 3;

// Settled: not busy, no error in the status line (the product's own words
// end the check), and an open class ready.
Result<bool> class_settled(ProductRoot& s, ProductRoot::Context& cx) {
  // Busy is tested first, so an error in the status line is judged only once the work has ended. A
  // root without a room counts as settled, which lets closed use the same test after the board has
  // gone.
  if (s.busy) return false;
  if (s.status_error) return quro_core::fail("free board: " + s.status);
  if (!s.room) return true;
  return s.room->update(cx.app(), [](room::RoomView& view, room::RoomView::Context& inner) { return view.smoke_ready(inner.app()); });
}

// The phase is taken by value so that its text lives in the coroutine's frame across the waits; it
// is needed only for a failure message.
toolkit::Task<Result<void>> settle(Walk& walk, std::string phase) {
  CHECK_TRY(const bool settled, co_await poll_root(walk, kBoardSettleAttempts, class_settled));
  if (!settled) co_return quro_core::fail(fmt::format("free board: {} timeout", phase));
  co_return quro_core::ok();
}

// Waiting for the room to go must come first: settle alone would also accept a board that is still
// open and ready. The two waits fail with different words, \"clearing did not close it\" or
// \"clearing timeout\".
toolkit::Task<Result<void>> closed(Walk& walk, std::string phase) {
  CHECK_TRY(const bool gone, co_await poll_root(walk, kBoardCloseAttempts, [](ProductRoot& s, ProductRoot::Context&) -> Result<bool> {
    return !s.room;
  }));
  if (!gone) co_return quro_core::fail(fmt::format("free board: {} did not close it", phase));
  co_return co_await settle(walk, std::move(phase));
}

// With clear false the board keeps its materials for the next opening, with true it is emptied.
// Success means only that the request was made, so callers wait with closed.
Result<void> leave_free_board(Walk& walk, bool clear) {
  return on_root(walk, [clear](ProductRoot& s, ProductRoot::Context& cx) -> Result<void> {
    if (!s.room) return quro_core::fail("the free board is missing");
    s.room->update(cx.app(), [clear](room::RoomView& view, room::RoomView::Context& inner) { view.leave_board(clear, inner); });
    return quro_core::ok();
  });
}

Result<void> open_board(Walk& walk) {
  return on_root(walk, [](ProductRoot& s, ProductRoot::Context& cx) { s.open_board(cx); });
}

Result<std::optional<std::uint64_t>> files_on_board(Walk& walk) {
  return on_root(walk, [](ProductRoot& s, ProductRoot::Context& cx) { return file_material_count(s, cx.app()); });
}

// An empty optional differs from every number, so a board that is not open fails even where 0
// files are wanted. The sentence states the rule that should hold, and a failure prints it as it
// stands.
Result<void> expect_files(const std::optional<std::uint64_t>& count, std::uint64_t wanted, std::string_view sentence) {
  if (count != wanted) return quro_core::fail(std::string(sentence));
  return quro_core::ok();
}

Result<bool> quiet(Walk& walk, const toolkit::Entity<room::RoomView>& board) {
  return on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) { return free_board_quiet(board.read(cx.app()), cx.app()); });
}

}  // namespace

// All of these must hold together: a solo state, media phase 0, an events object present, no
// device check and no live sources. It is asked before and after sending, which shows that sending
// files did not start a live source.
bool free_board_quiet(const room::RoomView& room, const toolkit::App& app) {
  if (!room.record().state.solo()) return false;
  if (room.record().media.read(app).phase() != 0) return false;
  if (room.record().events == nullptr) return false;
  if (room.record().device_check) return false;
  return room.record().cloud.read(app).live_sources.empty();
}

// The match is by title alone, so any course or lesson that bears the free board's title counts as
// listed.
std::pair<bool, bool> free_board_listed(const quro_core::control::Catalog& catalog) {
  bool course = false;
  bool lesson = false;
  for (const auto& entry : catalog.courses) course = course || entry.title == kFreeBoardTitle;
  for (const auto& entry : catalog.lessons) lesson = lesson || entry.title == kFreeBoardTitle;
  return {course, lesson};
}

// No open room gives an empty optional, while an open board without files gives 0; callers rely on
// that difference.
std::optional<std::uint64_t> file_material_count(const ProductRoot& s, const toolkit::App& app) {
  if (!s.room) return std::nullopt;
  return s.room->read(app).record().cloud.read(app).smoke_files().materials;
}

// Expects the free board to be open already and ends with none open.
toolkit::Task<Result<void>> free_board_smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root,
                                             toolkit::App& app) {
  Walk walk{window, std::move(root), app};
  CHECK_TRY(const std::optional<toolkit::Entity<room::RoomView>> opened,
            on_root(walk, [](ProductRoot& s, ProductRoot::Context&) { return s.room; }));
  if (!opened) co_return quro_core::fail("the free board opens as a classroom");
  const toolkit::Entity<room::RoomView> board = *opened;
  CHECK_TRY(const bool quiet_at_first, quiet(walk, board));
  if (!quiet_at_first) co_return quro_core::fail("a free board has no call and sends nothing");

  for (const std::uint32_t step : kSentSteps) {
    CHECK_TRY_VOID(on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
      board.update(cx.app(), [step](room::RoomView& view, room::RoomView::Context& inner) { view.smoke_step(step, inner); });
    }));
    // Each send has to settle before the next begins; otherwise the second step would meet a busy
    // board and the count below could be read too early.
    CHECK_AWAIT(settle(walk, "sending"));
  }
  CHECK_TRY(const std::optional<std::uint64_t> sent, files_on_board(walk));
  CHECK_TRY_VOID(expect_files(sent, kSentFiles, "what was sent is on the free board"));
  CHECK_TRY(const bool quiet_after, quiet(walk, board));
  if (!quiet_after) co_return quro_core::fail("a free board put a call picture up");

  // The picture shows the leave prompt over what was sent.
  if (const std::optional<std::string> folder = checks::shot_folder()) {
    // This only puts the prompt up and nothing answers it. The leave below calls leave_board
    // directly, so it works the same in runs that take no picture.
    CHECK_TRY_VOID(on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
      board.update(cx.app(), [](room::RoomView& view, room::RoomView::Context& inner) { view.request_leave(inner); });
    }));
    co_await frames(walk, 12);
    (void)checks::shot(app, window, *folder + "/free-board.png", false);
  }

  CHECK_TRY_VOID(leave_free_board(walk, false));
  CHECK_AWAIT(closed(walk, "leaving as it is"));
  CHECK_TRY(const auto listed, on_root(walk, [](ProductRoot& s, ProductRoot::Context&) -> Result<std::pair<bool, bool>> {
    if (!s.catalog) return quro_core::fail("the catalog is missing");
    return free_board_listed(*s.catalog);
  }));
  if (listed.first || listed.second) co_return quro_core::fail("no list shows the free board's course or lesson");

  CHECK_TRY_VOID(open_board(walk));
  CHECK_AWAIT(settle(walk, "reopening"));
  CHECK_TRY(const std::optional<std::uint64_t> kept, files_on_board(walk));
  // The same count of 3 after closing and reopening is the proof that a plain leave kept the
  // materials.
  CHECK_TRY_VOID(expect_files(kept, kSentFiles, "a free board left as it is opens as it was"));

  CHECK_TRY_VOID(leave_free_board(walk, true));
  CHECK_AWAIT(closed(walk, "clearing"));
  CHECK_TRY_VOID(open_board(walk));
  CHECK_AWAIT(settle(walk, "reopening cleared"));
  CHECK_TRY(const std::optional<std::uint64_t> cleared, files_on_board(walk));
  CHECK_TRY_VOID(expect_files(cleared, 0, "a cleared free board opens empty"));
  // The board is already empty; this leave is there so that the root has no room when the next
  // check begins.
  CHECK_TRY_VOID(leave_free_board(walk, true));
  CHECK_AWAIT(closed(walk, "clearing again"));
  checks::say("FREE_BOARD_OK solo=true hidden=true send=true keep=true clear=true");
  co_return quro_core::ok();
}

}  // namespace workspace::product::product_check
