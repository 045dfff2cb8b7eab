#include "checks/room/live_video_check.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "checks/harness/barrier.h"
#include "checks/harness/format.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "kit/json_access.h"
#include "scene/board/board.h"
#include "transport/trtc.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::room::live_video_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using quro_core::kit::json_access::member_or_null;
namespace model = quro_core::scene::model;
namespace stage = quro_core::scene::stage;
using BoardContext = toolkit::Context<scene::Board>;
using ClassroomContext = toolkit::Context<classroom::ClassroomView>;

constexpr std::string_view kSuccess =
    "CLASSROOM_LIVE_VIDEO_OK immediate_insert=true shared_transform=true student_readonly=true restored=true "
    "shared_texture=true delete_keeps_call=true capture=false";
constexpr model::Frame kMoved{{100, 120}, {400, 300}};

std::string frame_text(const model::Frame& frame) {
  return fmt::format("position ({}, {}) size ({}, {})", checks::number_text(frame.position.x),
                     checks::number_text(frame.position.y), checks::number_text(frame.size.x),
                     checks::number_text(frame.size.y));
}

std::string windows_text(const std::vector<stage::VideoWindow>& windows) {
  std::string text = "[";
  for (std::size_t index = 0; index < windows.size(); ++index) {
    const auto& shown = windows[index];
    if (index > 0) text += ", ";
    text += fmt::format("{} {}/{} {}", shown.id.to_string(), shown.source.session, shown.source.participant,
                        frame_text(shown.frame));
  }
  return text + "]";
}

bool same_windows(const std::vector<stage::VideoWindow>& a, const std::vector<stage::VideoWindow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t index = 0; index < a.size(); ++index) {
    if (a[index].id != b[index].id || a[index].source != b[index].source || a[index].frame != b[index].frame) {
      return false;
    }
  }
  return true;
}

std::vector<scene_replica::Window> projection_of(const RoomView& view, const toolkit::App& app) {
  return view.record().cloud.read(app).replica.projection();
}

Result<model::Uuid> first_item(const RoomView& view, const toolkit::App& app) {
  const auto projection = projection_of(view, app);
  if (projection.empty()) return quro_core::fail("the shared layout has no entry 0 (it has 0)");
  return projection.front().id;
}

toolkit::Entity<scene::Board> board_of(const RoomView& view, const toolkit::App& app) {
  return view.record().classroom.read(app).board;
}

Result<void> insert_twice(RoomView& view, std::size_t base, RoomView::Context& cx) {
  const auto& session = view.record().media.read(cx.app());
  std::optional<model::LiveSource> remote;
  for (const auto& source : session.sources()) {
    if (source.participant != session.user) {
      remote = source;
      break;
    }
  }
  if (!remote) return quro_core::fail("the student's camera is missing");
  view.record().classroom.update(cx.app(), [&](classroom::ClassroomView& screen, ClassroomContext& inner) {
    screen.insert_live(*remote, model::XY{40, 80}, inner);
    screen.insert_live(*remote, model::XY{430, 80}, inner);
  });
  const std::size_t length = projection_of(view, cx.app()).size();
  if (length != base + 2) {
    return quro_core::fail(
        checks::comparison_failure("==", "insert waited for server", std::to_string(length), std::to_string(base + 2)));
  }
  const std::size_t pictures = board_of(view, cx.app()).read(cx.app()).model.doc.windows.size();
  if (pictures != length) {
    return quro_core::fail(checks::comparison_failure("==", "", std::to_string(pictures), std::to_string(length)));
  }
  return quro_core::ok();
}

Result<void> move_first(RoomView& view, RoomView::Context& cx) {
  QURO_TRY(const model::Uuid first, first_item(view, cx.app()));
  return board_of(view, cx.app()).update(cx.app(), [&](scene::Board& shown, BoardContext& bcx) -> Result<void> {
    for (auto& picture : shown.model.doc.windows) {
      if (picture.id == first) {
        picture.frame = kMoved;
        shown.finish(bcx);
        return quro_core::ok();
      }
    }
    return quro_core::fail("the moved call picture is missing");
  });
}

Result<void> student_tries(RoomView& view, std::size_t base, RoomView::Context& cx) {
  QURO_TRY(const model::Uuid first, first_item(view, cx.app()));
  const auto board = board_of(view, cx.app());
  QURO_TRY_VOID(board.update(cx.app(), [&](scene::Board& shown, BoardContext& bcx) -> Result<void> {
    const std::vector<stage::VideoWindow> before = shown.model.doc.windows;
    if (before.empty()) return quro_core::fail("the call pictures have no entry 0 (it has 0)");
    const model::Frame r = stage::window_rect(shown.model, before.front().frame);
    const bool locked = shown.object_locked(first);
    if (!locked) {
      shown.commit_text(bcx);
      stage::begin_window(shown.model, first, std::nullopt, r.position.x + 20, r.position.y + 20);
      bcx.notify();
    }
    shown.model.motion(r.position.x + 120, r.position.y + 60);
    shown.finish(bcx);
    if (!locked) shown.remove_window(first, bcx);
    if (!same_windows(shown.model.doc.windows, before)) {
      return quro_core::fail(checks::comparison_failure("==", "a student changed the teacher's picture",
                                                        windows_text(shown.model.doc.windows), windows_text(before)));
    }
    return quro_core::ok();
  }));
  const auto sources = view.record().media.read(cx.app()).sources();
  if (sources.empty()) return quro_core::fail("the live sources have no entry 0 (it has 0)");
  view.record().classroom.update(cx.app(), [&](classroom::ClassroomView& screen, ClassroomContext& inner) {
    screen.insert_live(sources.front(), std::nullopt, inner);
  });
  const std::size_t length = projection_of(view, cx.app()).size();
  if (length != base + 2) {
    return quro_core::fail(checks::comparison_failure("==", "student inserted shared view", std::to_string(length),
                                                      std::to_string(base + 2)));
  }
  return quro_core::ok();
}

Result<void> remove_first(RoomView& view, RoomView::Context& cx) {
  QURO_TRY(const model::Uuid first, first_item(view, cx.app()));
  // The board's window removal leaves a window locked for this user alone.
  board_of(view, cx.app()).update(cx.app(), [&](scene::Board& shown, BoardContext& bcx) { shown.remove_window(first, bcx); });
  return quro_core::ok();
}

Result<void> act(RoomView& view, unsigned step, bool teacher, std::size_t base, RoomView::Context& cx) {
  switch (step) {
    case 0:
      return teacher ? insert_twice(view, base, cx) : quro_core::ok();
    case 2:
      return teacher ? move_first(view, cx) : quro_core::ok();
    case 3:
      return teacher ? quro_core::ok() : student_tries(view, base, cx);
    case 4:
    case 6:
      return teacher ? remove_first(view, cx) : quro_core::ok();
    case 5:
      view.smoke_rebuild_cloud(cx);
      return quro_core::ok();
    default:
      return quro_core::ok();
  }
}

Result<std::optional<std::string>> layout(RoomView& view, std::size_t expected, unsigned step, RoomView::Context& cx) {
  toolkit::App& app = cx.app();
  if (!view.smoke_ready(app)) return std::optional<std::string>();
  const auto projection = projection_of(view, app);
  if (projection.size() != expected) return std::optional<std::string>();
  if ((step == 2 || step == 3) && !moved_into_place(projection)) return std::optional<std::string>();
  const auto& session = view.record().media.read(app);
  const std::uint64_t phase = quro_core::transport::trtc::phase_of(session.state).value_or(0);
  if (phase != 2) {
    return quro_core::fail(checks::comparison_failure("==", "layout operation stopped RTC", std::to_string(phase), "2"));
  }
  std::vector<std::pair<model::LiveSource, scene::media::Image>> shown;
  for (const auto& picture : board_of(view, app).read(app).model.doc.windows) {
    if (auto image = session.image(picture.source)) shown.emplace_back(picture.source, std::move(image));
  }
  if (shown.size() != projection.size()) return std::optional<std::string>();
  QURO_TRY_VOID(shared_pictures(shown));
  return std::optional<std::string>(checks::display_list_text(projection));
}

// The highest frame number of a remote camera the media session holds.
std::uint64_t frame_counter(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room) {
  return checks::root_step(app, window, room,
                           [](RoomView& view, RoomView::Context& cx) { return view.media_smoke_state(cx.app()).remote_frame; });
}

Result<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return quro_core::fail(path.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return quro_core::fail(path.string() + ": cannot be read");
  return text.str();
}

}  // namespace

bool arranged(const Counts& counts) { return counts && counts->second >= 2 && counts->first == counts->second; }

std::size_t expected_length(std::size_t base, unsigned step) {
  if (step <= 3) return base + 2;
  if (step <= 5) return base + 1;
  return base;
}

bool moved_into_place(const std::vector<scene_replica::Window>& projection) {
  for (const auto& item : projection) {
    const auto& placed = item.placement;
    if (placed.x == kMoved.position.x && placed.y == kMoved.position.y && placed.width == kMoved.size.x &&
        placed.height == kMoved.size.y) {
      return true;
    }
  }
  return false;
}

Result<void> shared_pictures(const std::vector<std::pair<model::LiveSource, scene::media::Image>>& shown) {
  for (std::size_t a = 0; a < shown.size(); ++a) {
    for (std::size_t b = a + 1; b < shown.size(); ++b) {
      if (shown[a].first == shown[b].first && shown[a].second != shown[b].second) {
        return quro_core::fail("duplicate views copied the texture");
      }
    }
  }
  return quro_core::ok();
}

toolkit::Task<Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<RoomView> room) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  const bool teacher = barrier.role == checks::Role::Teacher;
  const std::string own(barrier.own());
  const std::string peer(barrier.peer());

  const std::uint64_t start_frames = frame_counter(app, window, room);
  const auto start = app.clock().now();

  std::size_t base = 0;
  for (;;) {
    co_await app.timer(100ms);
    if (!checks::frame(app, window)) co_return quro_core::fail("window not found");
    const Counts counts = checks::root_step(app, window, room, [](RoomView& view, RoomView::Context& cx) -> Counts {
      if (!view.smoke_ready(cx.app())) return std::nullopt;
      return std::pair{projection_of(view, cx.app()).size(), view.record().cloud.read(cx.app()).live_sources.size()};
    });
    if (arranged(counts)) {
      base = counts->first;
      break;
    }
    if (checks::whole_seconds(app.clock().now() - start) > 14) {
      co_return quro_core::fail(fmt::format(
          "the call pictures were not put on the board: {}",
          counts ? fmt::format("Some(({}, {}))", counts->first, counts->second) : std::string("None")));
    }
  }

  CHECK_TRY_VOID(barrier.mark("live-arranged-" + own, "ok"));
  CHECK_AWAIT(checks::until(
      app, 50ms, 15, [&barrier, peer]() -> Result<bool> { return barrier.exists("live-arranged-" + peer); },
      "peer did not see the pictures arranged", true));

  if (teacher) {
    CHECK_TRY_VOID(checks::root_step(app, window, room, [](RoomView& view, RoomView::Context& cx) -> Result<void> {
      const auto& shown = board_of(view, cx.app()).read(cx.app());
      const std::string& me = view.record().media.read(cx.app()).user;
      for (const auto& picture : shown.model.doc.windows) {
        if (picture.source.participant != me) continue;
        const model::Frame slot = stage::slot(shown.model, 0);
        if (std::abs(picture.frame.position.x - slot.position.x) < 0.5f &&
            std::abs(picture.frame.position.y - slot.position.y) < 0.5f &&
            std::abs(picture.frame.size.x - slot.size.x) < 0.5f) {
          return quro_core::ok();
        }
        return quro_core::fail(fmt::format("the teacher's picture is not first on the right: {} vs {}",
                                           frame_text(picture.frame), frame_text(slot)));
      }
      return quro_core::fail("the teacher's own picture");
    }));
  }

  for (unsigned step = 0; step <= 6; ++step) {
    CHECK_TRY_VOID(checks::root_step(app, window, room, [&](RoomView& view, RoomView::Context& cx) {
      return act(view, step, teacher, base, cx);
    }));
    const std::size_t expected = expected_length(base, step);
    const auto step_start = app.clock().now();
    std::string text;
    for (;;) {
      co_await app.timer(50ms);
      if (!checks::frame(app, window)) co_return quro_core::fail("window not found");
      CHECK_TRY(const std::optional<std::string> seen,
                checks::root_step(app, window, room, [&](RoomView& view, RoomView::Context& cx) {
                  return layout(view, expected, step, cx);
                }));
      if (seen) {
        text = *seen;
        break;
      }
      if (checks::whole_seconds(app.clock().now() - step_start) >= 15) {
        co_return quro_core::fail(fmt::format("live video layout did not converge at step {}", step));
      }
    }
    CHECK_TRY_VOID(barrier.data(fmt::format("live-{}-{}", step, own), text));
    const std::string peer_file = fmt::format("live-{}-{}", step, peer);
    CHECK_AWAIT(checks::until(
        app, 50ms, 15, [&barrier, peer_file]() -> Result<bool> { return barrier.exists(peer_file); },
        fmt::format("peer did not finish live step {}", step), true));
    CHECK_TRY(const std::string peer_text, read_text(barrier.path(peer_file)));
    if (peer_text != text) {
      co_return quro_core::fail(checks::comparison_failure("==", "different shared layouts", text, peer_text));
    }
  }

  CHECK_AWAIT(checks::until(
      app, 100ms, 10,
      [&app, window, room, start_frames]() -> Result<bool> { return frame_counter(app, window, room) > start_frames; },
      "removing views stopped media frames", true));
  checks::say(kSuccess);
  co_return quro_core::ok();
}

}  // namespace workspace::room::live_video_check
