// The hooks of the built-in checks. Ordinary use never calls them; a hook
// that cannot do its step fails the running check through `smoke_failure`,
// or, where the check set none, ends the process with its sentence and
// status 1 as a check's own stop would.
#include <cmath>

#include "control/checks/memory_events.h"
#include "fatal.h"
#include "kit/json_access.h"
#include "scene/media/media_status.h"
#include "workspace/room/board_points.h"
#include "workspace/room/room_view.h"

namespace workspace::room {
namespace {

using nlohmann::ordered_json;
using quro_core::kit::json_access::member_or_null;

}  // namespace

// With a handler set this returns to its caller, so a hook that has more to do must return by
// itself right after the call. Only without a handler does the process end here.
void RoomView::fail_check(std::string message) const {
  if (smoke_failure) {
    smoke_failure(std::move(message));
    return;
  }
  end_with_line(message, 1);
}

// Makes a failure callback for the cloud scene to keep. It copies `smoke_failure` instead of
// capturing the view, so it holds no pointer back to the room. A handler set later is not seen by
// a callback made earlier, which is why `smoke_ready` and `smoke_step` install a new one on each
// call.
std::function<void(std::string)> RoomView::cloud_stop() const {
  return [failure = smoke_failure](std::string message) {
    if (failure) {
      failure(std::move(message));
      return;
    }
    end_with_line(message, 1);
  };
}

// Finds the first participant in list order who is both a student and present, and returns a copy,
// so the answer stays usable when `state` is replaced by a later tick. A room without a
// participants array gives nothing, the same as a room with no such student.
std::optional<ordered_json> RoomView::present_student() const {
  const auto& all = member_or_null(state.room, "participants");
  if (!all.is_array()) return std::nullopt;
  for (const auto& entry : all) {
    if (member_or_null(entry, "role") == "student" && member_or_null(entry, "status") == "present") return entry;
  }
  return std::nullopt;
}

// Joins two views through an in-memory event transport. Once `events` is set, `class_events` hands
// it to the pump and `preview_session` takes it ahead of the media session's own, so the live
// followers run without a call. Both updates are nested because each view must be writable while
// the pair is made.
void RoomView::smoke_pair(const toolkit::Entity<RoomView>& first, const toolkit::Entity<RoomView>& second,
                          toolkit::App& app) {
  first.update(app, [&](RoomView& one, Context&) {
    second.update(app, [&](RoomView& other, Context&) {
      auto pair = quro_core::control::checks::memory_pair(*one.connection, *other.connection);
      // A failed pair is reported through the first view, and neither view's `events` has been
      // touched by then.
      if (!pair) {
        one.fail_check(pair.error());
        return;
      }
      one.events = std::make_shared<quro_core::control::checks::MemoryEvents>(std::move(pair->first));
      other.events = std::make_shared<quro_core::control::checks::MemoryEvents>(std::move(pair->second));
    });
  });
}

// Counts everyone whose status is present, whatever their role. The count stays 0 while the room
// has no participants array.
QuickFacts RoomView::smoke_quick() const {
  QuickFacts facts{class_link, 0, state.ended(), state.role()};
  const auto& all = member_or_null(state.room, "participants");
  if (all.is_array()) {
    for (const auto& entry : all) {
      if (member_or_null(entry, "status") == "present") facts.present += 1;
    }
  }
  return facts;
}

// False means either "not yet" or "failed": an error in the view or in the state fails the check
// first, while a scene that is still settling just answers false, so a caller can ask again.
bool RoomView::smoke_ready(toolkit::App& app) {
  if (!error.empty()) {
    fail_check("room UI: " + error);
    return false;
  }
  if (!state.error.empty()) {
    fail_check("room control: " + state.error);
    return false;
  }
  auto settled = cloud.update(app, [&](cloud_scene::CloudScene& scene, auto&) {
    // Installed before the scene is asked, so that a failure inside its own `smoke_ready` reaches
    // the current check.
    scene.check_stop = cloud_stop();
    return scene.smoke_ready(app) ? std::optional(scene.revision) : std::nullopt;
  });
  if (!settled) return false;
  const auto revision = cloud_scene::scene_revision(state.scene);
  // The scene must have settled on the very revision the state holds. Settled at 7 while the state
  // is already at 8 is not ready, and neither is a state whose revision cannot be read.
  return revision && *revision == *settled;
}

void RoomView::smoke_end(Context& cx) { end_class(cx); }

// Steps 27, 62 and 101 to 104 act on the room view itself; every other number goes on to the cloud
// scene.
void RoomView::smoke_step(std::uint32_t step, Context& cx) {
  switch (step) {
    case 27:
    case 62: {
      auto student = present_student();
      if (!student) {
        fail_check("a present student");
        return;
      }
      set_permission(member_or_null(*student, "id"), "operation", true, cx);
      return;
    }
    case 101:
      panel = panel == Panel::Members ? Panel::None : Panel::Members;
      cx.notify();
      return;
    case 102:
    case 103:
      panel = panel == Panel::Chat ? Panel::None : Panel::Chat;
      // Closing the chat also clears the remaining reveal passes, so none are left over for the
      // next opening.
      chat_to_newest = panel == Panel::Chat ? kChatRevealPasses : 0;
      cx.notify();
      // Step 103 expects the chat to be open already, so that the toggle closes it. From no panel
      // or from the members panel the same toggle opens the chat, and the check fails.
      if (step == 103 && panel != Panel::None) fail_check("side panel still open");
      return;
    case 104:
      classroom.update(cx.app(), [](classroom::ClassroomView& screen, classroom::ClassroomView::Context& inner) {
        // Only the import menu toggles shut. If a different menu is open, it is replaced by the
        // import menu.
        screen.menu = screen.menu == classroom::kImportMenu ? std::nullopt : std::optional<std::uint8_t>(classroom::kImportMenu);
        inner.notify();
      });
      return;
    default:
      cloud.update(cx.app(), [&](cloud_scene::CloudScene& scene, auto& inner) {
        scene.check_stop = cloud_stop();
        scene.smoke_step(step, inner);
      });
  }
}

void RoomView::smoke_reward(Context& cx) {
  auto student = present_student();
  // The id has to be a string here because `get<std::string>` throws on any other type; the
  // permission hooks pass the JSON value on as it is.
  if (!student || !member_or_null(*student, "id").is_string()) {
    fail_check("a present student");
    return;
  }
  reward(member_or_null(*student, "id").get<std::string>(), cx);
}

void RoomView::smoke_grant_ink(bool on, Context& cx) {
  auto student = present_student();
  if (!student) {
    fail_check("a present student");
    return;
  }
  set_permission(member_or_null(*student, "id"), "board", on, cx);
}

std::uint64_t RoomView::smoke_stars() const { return total_stars(stars()); }

bool RoomView::smoke_menu_open(const toolkit::App& app) const { return classroom.read(app).menu.has_value(); }

// Sets the flag rather than toggling it, so a repeated call leaves the strip expanded.
void RoomView::smoke_expand_strip(Context& cx) {
  classroom.update(cx.app(), [](classroom::ClassroomView& screen, classroom::ClassroomView::Context& inner) {
    screen.strip_expanded = true;
    inner.notify();
  });
}

MediaSmokeState RoomView::media_smoke_state(const toolkit::App& app) const {
  const scene::media::MediaStatus status = scene::media::media_status(media.read(app));
  return MediaSmokeState{.phase = status.phase,
                         .remote_frame = status.remote_picture,
                         .decoded_audio_frames = status.decoded_sound,
                         .remote_present = status.remote_present,
                         .notice = media_notice.text(),
                         .notice_kind = media_notice.kind(),
                         .remote_pictures = status.remote_pictures.value_or(true)};
}


// --- the board hooks --------------------------------------------------------

namespace {

using BoardContext = toolkit::Context<scene::Board>;
namespace model = quro_core::scene::model;

// The pointer leads into the document's object list and holds only while that list is unchanged.
// Null when the board has no PDF.
const model::BoardObject* hook_first_pdf(const scene::Board& shown) {
  for (const auto& object : shown.model.doc.objects) {
    if (std::holds_alternative<model::Pdf>(object.content)) return &object;
  }
  return nullptr;
}

constexpr std::string_view kNoPdfObject = "PDF object is missing";

}  // namespace

std::uint32_t RoomView::smoke_set_tool(std::uint8_t tool, Context& cx) {
  auto board = classroom.read(cx.app()).board;
  std::uint32_t color = 0;
  board.update(cx.app(), [&](scene::Board& shown, BoardContext& bcx) {
    shown.model.set_tool(static_cast<quro_core::model::Tool>(tool));
    // Read after the tool is set, so the colour is the one in force with the new tool. The mask
    // keeps the low 24 bits: 0xFF112233 becomes 0x112233.
    color = shown.model.pen_color() & 0xFFFFFFu;
    bcx.notify();
  });
  return color;
}

std::unordered_map<quro_core::kit::Uuid, scene::video::State, quro_core::scene::model::UuidHash> RoomView::smoke_video_states(
    const toolkit::App& app) const {
  return classroom.read(app).board.read(app).shared_video_states();
}

// Turns fractions of the first courseware's frame into a point offset by the board's bounds. For a
// frame at (100, 50) sized 400 by 300, fractions 0.5 and 0.25 give the board point (300, 125),
// which then goes through `view_point` and has the bounds' origin added.
std::optional<quro_core::model::XY> RoomView::smoke_courseware_at(float fx, float fy, const toolkit::App& app) const {
  const auto& shown = classroom.read(app).board.read(app);
  for (const auto& object : shown.model.doc.objects) {
    auto web = shown.webs.find(object.id);
    if (web == shown.webs.end() || !web->second.courseware()) continue;
    const auto frame = shown.model.doc.frame(object).value_or(object.frame);
    const model::XY view =
        view_point(shown, {frame.position.x + fx * frame.size.x, frame.position.y + fy * frame.size.y});
    return quro_core::model::XY{shown.bounds.origin.x + view.x, shown.bounds.origin.y + view.y};
  }
  return std::nullopt;
}

// With no courseware in the cloud scene this does nothing and does not fail the check.
void RoomView::smoke_show_courseware(Context& cx) {
  const auto decks = cloud.read(cx.app()).smoke_courseware();
  if (decks.empty()) return;
  auto board = classroom.read(cx.app()).board;
  board.update(cx.app(), [&](scene::Board& shown, BoardContext& bcx) {
    shown.model.set_target(decks.front().material);
    shown.model.set_tool(quro_core::model::Tool::Select);
    bcx.notify();
  });
  classroom.update(cx.app(), [](classroom::ClassroomView& screen, classroom::ClassroomView::Context& inner) {
    screen.menu.reset();
    inner.notify();
  });
}

// Not a passive read: it runs `smoke_ready`, which can itself fail the check.
std::string RoomView::smoke_courseware_debug(toolkit::App& app) {
  const bool ready = smoke_ready(app);
  return std::string("ready=") + (ready ? "true" : "false") + " " + cloud.read(app).smoke_courseware_debug();
}

// Draws one stroke over many calls: step 0 picks the pen and begins, steps 1 to 50 extend it, and
// 51 or more finishes it. Step 0 must come first, as later steps only add motion.
void RoomView::smoke_live_ink(std::uint64_t step, Context& cx) {
  auto board = classroom.read(cx.app()).board;
  board.update(cx.app(), [&](scene::Board& shown, BoardContext& bcx) {
    if (step >= 51) {
      shown.finish(bcx);
      return;
    }
    model::XY origin{60, 60};
    // Starting 40 right of and 30 below the PDF's corner puts the stroke's start over the page;
    // without a PDF it starts at (60, 60).
    if (const auto* pdf = hook_first_pdf(shown)) origin = {pdf->frame.position.x + 40, pdf->frame.position.y + 30};
    if (step == 0) {
      shown.model.set_tool(quro_core::model::Tool::Pen);
      const model::XY at = view_point(shown, origin);
      shown.model.begin(at.x, at.y);
    } else {
      const float n = static_cast<float>(step);
      // A sine wave moving 3 units right per step with a height of 20. From (60, 60), step 10
      // lands at x 90 and y about 72.
      const model::XY at = view_point(shown, {origin.x + 3 * n, origin.y + 20 * std::sin(0.25f * n)});
      shown.model.motion(at.x, at.y);
      // As a motion of the pointer redraws it (`Board::drag_continue`).
      if (shown.stroke_grew(std::nullopt, bcx)) return;
    }
    bcx.notify();
  });
}

// `poll_ink` counts a run even when it finds no live board, so this number rises then too.
std::uint64_t RoomView::smoke_follower_runs() const { return ink_live.ticks; }

// Action 0 turns a page forward, 1 turns back, 2 drags from near the far corner, and any other
// value removes the PDF.
void RoomView::smoke_live_pdf_action(std::uint8_t action, Context& cx) {
  auto board = classroom.read(cx.app()).board;
  bool found = false;
  board.update(cx.app(), [&](scene::Board& shown, BoardContext& bcx) {
    const auto* pdf = hook_first_pdf(shown);
    if (pdf == nullptr) return;
    found = true;
    // The id and frame are copied first, because the calls below change the document that `pdf`
    // points into.
    const auto id = pdf->id;
    const model::Frame frame = pdf->frame;
    shown.model.set_target(id);
    switch (action) {
      case 0:
      case 1:
        shown.page(id, action == 0 ? 1 : -1, bcx);
        return;
      case 2: {
        shown.model.set_tool(quro_core::model::Tool::Select);
        // The press lies 10 units inside the far corner and the release 70 right and 15 below it.
        // With that corner at (500, 400), the drag runs from (490, 390) to (570, 415).
        const model::XY press = view_point(shown, {frame.far().x - 10, frame.far().y - 10});
        const model::XY to = view_point(shown, {frame.far().x + 70, frame.far().y + 15});
        shown.model.begin(press.x, press.y);
        shown.model.motion(to.x, to.y);
        shown.finish(bcx);
        return;
      }
      default:
        shown.remove(bcx);
    }
  });
  if (!found) fail_check(std::string(kNoPdfObject));
}

// Every ink object must be attached to page index 0. The first that is not fails the check, and
// the counts returned then cover only the objects before it.
LivePdfCounts RoomView::smoke_live_pdf_counts(const toolkit::App& app) const {
  const auto& shown = classroom.read(app).board.read(app);
  LivePdfCounts counts;
  counts.gesture = !std::holds_alternative<model::gesture::Idle>(shown.model.gesture());
  for (const auto& object : shown.model.doc.objects) {
    if (!std::holds_alternative<model::Ink>(object.content)) continue;
    const auto& attached = object.attachment;
    if (!attached || attached->kind != model::AttachmentKind::Page || attached->page != 0) {
      fail_check("ink escaped original PDF page");
      return counts;
    }
    counts.inks += 1;
    if (shown.model.doc.frame(object)) counts.framed += 1;
  }
  return counts;
}

void RoomView::smoke_pdf_scroll(Context& cx) {
  auto board = classroom.read(cx.app()).board;
  bool found = false;
  board.update(cx.app(), [&](scene::Board& shown, BoardContext& bcx) {
    const auto* pdf = hook_first_pdf(shown);
    if (pdf == nullptr) return;
    found = true;
    (void)shown.read_pdf(pdf->id, std::nullopt, 0, -4, bcx);
  });
  if (!found) fail_check(std::string(kNoPdfObject));
}

void RoomView::smoke_pen_at(scene::PointerOverride pointer, Context& cx) {
  auto board = classroom.read(cx.app()).board;
  board.update(cx.app(), [&](scene::Board& shown, BoardContext& bcx) {
    shown.pointer_override = pointer;
    bcx.notify();
  });
}

void RoomView::smoke_switch_stage(quro_core::control::materials::LessonStage stage, Context& cx) {
  cloud.update(cx.app(), [&](cloud_scene::CloudScene& scene, auto& inner) { scene.switch_stage(stage, inner); });
}

// Replaces the cloud scene with a new one over the same board. The order matters: the board's
// shared content is cleared and `checking` is read from the old scene before it is replaced, then
// the new scene is filled and handed to the classroom view, which would otherwise stay attached to
// the old one.
void RoomView::smoke_rebuild_cloud(Context& cx) {
  const auto board = classroom.read(cx.app()).board;
  board.update(cx.app(), [](scene::Board& shown, BoardContext& bcx) { shown.apply_shared({}, false, {}, bcx); });
  const bool checking = cloud.read(cx.app()).checking;
  cloud = cx.new_entity<cloud_scene::CloudScene>([&](toolkit::Context<cloud_scene::CloudScene>& inner) {
    auto made = cloud_scene::CloudScene::create(board, std::string(), inner);
    made.checking = checking;
    return made;
  });
  // Takes the connection's current state, since the view's own `state` changes only on a state
  // tick and may be behind.
  update_cloud(connection->state(), cx);
  classroom.update(cx.app(), [&](classroom::ClassroomView& screen, toolkit::Context<classroom::ClassroomView>& inner) {
    screen.attach_cloud(cloud, inner);
  });
}

// Forgets which view was sent and that one was restored, then polls at once instead of waiting for
// the next pump tick. Without a live board the poll does nothing, and the cleared marks wait for a
// later one.
void RoomView::smoke_follow_view_again(Context& cx) {
  board_view.sent_view.reset();
  board_view.view_restored = false;
  poll_board_view(cx);
}

}  // namespace workspace::room
