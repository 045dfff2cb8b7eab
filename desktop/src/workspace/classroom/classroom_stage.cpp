// The stage windows (stage_windows.h) as the classroom draws and moves them, and live videos
// and preparation items brought onto the board. Nothing here writes the
// shared document: moves and resizes are board gestures, closing goes
// through the board, placing through the cloud scene.
#include <algorithm>
#include <cmath>

#include "native_services.h"
#include "scene/stage.h"
#include "scene/web/occluder.h"
#include "toolkit/deferred.h"
#include "toolkit/image_element.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/classroom/call_frame.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/cloud_scene/sending.h"

namespace workspace::classroom {
namespace windows {

// The one string that ties a stage window's parts together: both hover slots compare against it,
// the action bar uses it as its element id, and the kept picture's id is built from it. It comes
// from the window's own id rather than its place in the list, so reordering windows does not move
// a hover to another window.
std::string window_key(const quro_core::kit::Uuid& id) { return "window:" + id.to_string(); }

// Gives the action bar's top relative to the window, not the stage, because the bar is a child of
// the window's body. Below is tried first, then above, then inside along the bottom edge. With
// height 200 at y 100, a stage 400 high gives 197 (below), while one 320 high gives -43 (above).
// At y 10 with height 300 on that 320 stage neither side has room, so the result is 256. Outside
// the window the bar still overlaps its edge, by 3 or 1 points, so the pointer crosses no gap on
// its way there.
float bar_top(float y, float height, float stage_height) {
  constexpr float kBar = 44;
  if (stage_height >= y + height + kBar) return height - 3;
  if (y >= kBar) return -43;
  return height - kBar;
}

// Muted outranks lit: a muted participant keeps the muted colour and icon even when reported as
// speaking.
toolkit::Div name_tag(std::string name, bool muted, bool lit) {
  const std::uint32_t mark = muted ? 0xE5958D : lit ? 0x8FD0A8 : 0xDFE7EE;
  return toolkit::div()
      .flex_row()
      .items_center()
      .gap(toolkit::rems(0.25f))
      .padding_y(toolkit::px(2))
      .padding_x(toolkit::px(6))
      .rounded(toolkit::px(4))
      .background(toolkit::rgba(0x14202DA8))
      .child(ui::icon(muted ? ui::Icon::MicOff : ui::Icon::Mic).size(toolkit::px(12)).text_color(toolkit::rgb(mark)))
      .child(ui::text(toolkit::SharedString(std::move(name)), 0xF1F5FA, 11));
}

}  // namespace windows

toolkit::AnyElement LiveDrag::render(toolkit::Window&, toolkit::Context<LiveDrag>&) {
  return ui::badge("＋ 通话画面").rounded(toolkit::rems(0.75f)).shadow(toolkit::shadow_large());
}

std::vector<LivePicture> live_pictures(const scene::media::MediaSession& session) {
  std::vector<LivePicture> pictures;
  for (auto& source : session.sources()) {
    // The image is looked up before the source is moved into the entry, because the lookup reads
    // that source. A source with no picture still gets an entry.
    auto image = session.image(source);
    pictures.push_back({std::move(source), std::move(image)});
  }
  return pictures;
}

// Flattens the sendings into plain values for drawing. A missing progress becomes empty text and a
// missing transfer becomes 0 of 0 bytes, so a reader of the rows has no pointers to test.
std::vector<SendingRow> sending_rows(const std::vector<cloud_scene::Sending>& sending) {
  std::vector<SendingRow> rows;
  rows.reserve(sending.size());
  for (const auto& entry : sending) {
    rows.push_back({entry.id, entry.name, entry.progress ? entry.progress->get() : std::string(),
                    entry.transfer ? entry.transfer->bytes() : std::pair<std::uint64_t, std::uint64_t>{0, 0}, entry.error});
  }
  return rows;
}

namespace {

namespace model = quro_core::scene::model;

// Also demands a positive width and height, so a collapsed or inverted rectangle fails as well as
// a NaN or infinite one.
bool finite(const model::Frame& rect) {
  return std::isfinite(rect.position.x) && std::isfinite(rect.position.y) && std::isfinite(rect.size.x) && std::isfinite(rect.size.y) &&
         rect.size.x > 0 && rect.size.y > 0;
}

// The pointer in window points: the platform's answer, else the last the
// window saw.
toolkit::Point pointer_in(toolkit::Window& window) {
  if (auto native = native::pointer(window)) return {native->first, native->second};
  return window.pointer_position();
}

// Begins moving (no handle) or resizing window `id` at the press, unless
// it became locked since it was drawn.
void begin_window(toolkit::Entity<Board>& board, const model::Uuid& id, std::optional<model::ResizeHandle> handle,
                  toolkit::Point press, toolkit::App& app) {
  board.update(app, [&](Board& shown, toolkit::Context<Board>& inner) {
    if (shown.object_locked(id)) return;
    // Text still being edited is committed before the gesture starts, and only once the lock test
    // has passed, so a refused press leaves the edit alone.
    shown.commit_text(inner);
    // The press arrives in window points and the gesture wants points from the board's corner. A
    // press at (500, 300) on a board whose origin is (80, 60) is passed on as (420, 240).
    quro_core::scene::stage::begin_window(shown.model, id, handle, press.x - shown.bounds.origin.x,
                                           press.y - shown.bounds.origin.y);
    inner.notify();
  });
}

}  // namespace

// Builds the enter and leave handler shared by a stage window and its action bar. Each has its own
// slot but both store the same window key, and stage_windows treats the window as hovered while
// either slot holds it. That keeps the bar up when the pointer has left the window for the part of
// the bar outside it.
toolkit::Listener<bool> ClassroomView::hover_listener(std::string key, bool bar, Context& cx) {
  return cx.template listener<bool>([key = toolkit::SharedString(std::move(key)), bar](
                                        ClassroomView& view, const bool& entered, toolkit::Window&, Context& inner) {
    auto& slot = bar ? view.hover.bar : view.hover.window;
    if (entered) {
      slot = key;
    } else if (slot == key) {
      // A leave never clears the key another element has just taken.
      slot.reset();
    }
    inner.notify();
  });
}

// Here top and width are in the window's own coordinates, with top coming from bar_top. The height
// of 44 must stay equal to kBar there, or the bar would no longer fit the room that was tested for
// it. The occluder child is stretched over the whole bar.
toolkit::AnyElement ClassroomView::action_bar(const std::string& key, std::vector<toolkit::AnyElement> actions,
                                              const scene::web::Occluders& occluders, Context& cx, float top, float width) {
  auto bar = toolkit::div()
                 .id(toolkit::ElementId(key))
                 .flex_row()
                 .items_center()
                 .justify_center()
                 .gap(toolkit::rems(0.5f))
                 .absolute()
                 .left(toolkit::px(0))
                 .top(toolkit::px(top))
                 .width(toolkit::px(width))
                 .height(toolkit::px(44))
                 .rounded(toolkit::rems(0.375f))
                 .background(toolkit::rgba(0x1F2529F0))
                 .on_hover(hover_listener(key, true, cx))
                 .child(toolkit::div().absolute().inset(toolkit::px(0)).child(scene::web::occluder(occluders)));
  for (auto& action : actions) bar.child(std::move(action));
  return toolkit::deferred(std::move(bar)).priority(kActionBarLayer);
}

std::vector<toolkit::AnyElement> ClassroomView::stage_windows(const windows::Describer& describe, bool teacher,
                                                              float stage_height, const scene::web::Occluders& occluders,
                                                              Context& cx) {
  std::vector<toolkit::AnyElement> drawn;
  const auto& shown = board.read(cx.app());
  const auto& session = media.read(cx.app());
  const auto& list = shown.model.doc.windows;
  // Taken once before the loop, since each window without a picture searches this list.
  const std::vector<model::LiveSource> listed_sources = session.sources();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& window = list[i];
    const model::Frame rect = quro_core::scene::stage::window_rect(shown.model, window.frame);
    // A window that cannot be placed is not drawn: nothing goes on screen
    // at a non-finite or empty rectangle.
    if (!finite(rect)) continue;
    const std::string key = windows::window_key(window.id);
    const bool hovered = hover.window == toolkit::SharedString(key) || hover.bar == toolkit::SharedString(key);
    const bool locked = shown.object_locked(window.id);
    // Without a describer the window is still drawn, with a default description that has no tile,
    // and so no student actions and no call state.
    const auto desc = describe ? describe(window.source.participant) : windows::Description{};

    std::vector<toolkit::AnyElement> actions;
    // A lock removes the close button here, and further down the drag listener and the resize
    // handles. Student actions do not depend on it, so a teacher can still get an action bar on a
    // locked window.
    if (!locked) {
      actions.emplace_back(ui::icon_button("action-close", ui::Icon::Close, toolkit::SharedString(std::string("收回画面")), false,
                                           true, cx, [id = window.id](ClassroomView& view, toolkit::Window&, Context& inner) {
                                             view.board.update(inner.app(), [&](Board& b, toolkit::Context<Board>& in_board) {
                                               // The lock is tested again at the click, because the
                                               // window may have been locked after this button was
                                               // drawn.
                                               if (!b.object_locked(id)) b.remove_window(id, in_board);
                                             });
                                           }));
    }
    if (desc.tile && teacher && !desc.tile->is_teacher) {
      for (auto& action : student_actions(*desc.tile, cx)) actions.push_back(std::move(action));
    }

    auto body = toolkit::div()
                    .id(toolkit::ElementId("stage-video", i))
                    .absolute()
                    .left(toolkit::px(rect.position.x))
                    .top(toolkit::px(rect.position.y))
                    .width(toolkit::px(rect.size.x))
                    .height(toolkit::px(rect.size.y))
                    .rounded(toolkit::rems(0.375f))
                    .background(toolkit::rgb(0x101515))
                    .border()
                    .border_color(toolkit::rgb(0x424D59))
                    .on_hover(hover_listener(key, false, cx))
                    .child(toolkit::div().absolute().inset(toolkit::px(0)).child(scene::web::occluder(occluders)));
    const bool own = window.source.participant == session.user;
    // The user's own window never counts as departed, and neither does any window before the first
    // chrome has been set.
    const bool departed = !own && chrome && std::any_of(chrome->departed.begin(), chrome->departed.end(), [&](const std::string& user) {
      return same_media_user(user, window.source.participant);
    });
    // A departed participant's picture is withheld even if the session still holds one, so the
    // window shows the waiting text instead of a stale image.
    if (auto image = departed ? nullptr : session.image(window.source)) {
      // The image drawn here is the one at build time. The follow callback fetches the newest one
      // later, which lets new frames be repainted without building this view again.
      body.child(toolkit::img(image)
                     .size_full()
                     .rounded(toolkit::rems(0.375f))
                     .object_fit(toolkit::ObjectFit::Contain)
                     .keep_scaled(toolkit::ElementId(toolkit::SharedString("stage-picture:" + key)),
                                  session.image_version(window.source))
                     .follow(newest_picture(media, window.source)));
    } else {
      // Someone present whose media the call does not list: the window says
      // the call's state, as their tile would.
      const bool listed = std::any_of(listed_sources.begin(), listed_sources.end(), [&](const model::LiveSource& source) {
        return same_media_user(source.participant, window.source.participant);
      });
      // Call state is given only for another person who is present, has a tile and has no listed
      // source. Testing chrome last also guards the read of call_waiting on the next line. In the
      // other cases the state stays empty and the text rests on the remaining arguments.
      const bool awaited = !own && !departed && !listed && desc.tile.has_value() && chrome;
      const std::string call_state = awaited ? chrome->call_waiting : std::string();
      auto line = toolkit::div().absolute().inset(toolkit::px(0)).flex().items_center().justify_center().child(
          ui::text(toolkit::SharedString(window_waiting_text(own, departed, session.camera_watch.state(), call_state)), 0xAAB8C6, 12));
      // At most one of these two ids is set, since a departed participant is never awaited and so
      // has an empty call state.
      if (departed) line.id(toolkit::ElementId("stage-video-left", i));
      if (!call_state.empty()) line.id(toolkit::ElementId("stage-video-call-state", i));
      body.child(std::move(line));
    }
    // Who is speaking redraws the tag alone.
    body.child(toolkit::div()
                   .live_part(toolkit::ElementId("stage-voice", i), desc.lit ? 1 : 0)
                   .absolute()
                   .left(toolkit::px(8))
                   .bottom(toolkit::px(8))
                   .child(windows::name_tag(desc.name, desc.muted, desc.lit)));
    if (!locked) {
      body.cursor(toolkit::CursorStyle::OpenHand)
          .on_mouse_down(toolkit::MouseButton::Left,
                         cx.template listener<toolkit::MouseDownEvent>(
                             [id = window.id](ClassroomView& view, const toolkit::MouseDownEvent& event, toolkit::Window& in_window,
                                              Context& inner) {
                               // Focus goes to the board before the move begins, so that keys
                               // pressed afterwards reach it.
                               in_window.focus(view.board.read(inner.app()).focus);
                               begin_window(view.board, id, std::nullopt, event.position, inner.app());
                               inner.app().stop_propagation();
                             }));
      if (hovered) {
        // Each pair names a corner by sign: -1 is left or top, 1 is right or bottom. So {1, -1} is
        // the top right corner. It gets right and top borders, and as its signs differ, the cursor
        // for the up-right to down-left diagonal.
        const std::pair<std::int8_t, std::int8_t> corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& [dx, dy] : corners) {
          auto handle = toolkit::div().absolute().size(toolkit::px(16)).border_color(toolkit::rgb(0xF4F8FC));
          if (dx < 0) {
            handle.left(toolkit::px(0)).border_left(toolkit::px(2));
          } else {
            handle.right(toolkit::px(0)).border_right(toolkit::px(2));
          }
          if (dy < 0) {
            handle.top(toolkit::px(0)).border_top(toolkit::px(2));
          } else {
            handle.bottom(toolkit::px(0)).border_bottom(toolkit::px(2));
          }
          handle.cursor(dx == dy ? toolkit::CursorStyle::ResizeUpLeftDownRight : toolkit::CursorStyle::ResizeUpRightDownLeft)
              .on_mouse_down(toolkit::MouseButton::Left,
                             cx.template listener<toolkit::MouseDownEvent>(
                                 [id = window.id, corner = model::ResizeHandle{dx, dy}](
                                     ClassroomView& view, const toolkit::MouseDownEvent& event, toolkit::Window&, Context& inner) {
                                   begin_window(view.board, id, corner, event.position, inner.app());
                                   // The handle sits inside the window's body, which has a press
                                   // listener of its own. Without this stop the same press could
                                   // go on to that listener and begin a move in place of the
                                   // resize.
                                   inner.app().stop_propagation();
                                 }));
          body.child(std::move(handle));
        }
      }
    }
    // A locked window with no student actions leaves the list empty, and then no bare strip is
    // drawn.
    if (hovered && !actions.empty()) {
      body.child(action_bar(key, std::move(actions), occluders, cx, windows::bar_top(rect.position.y, rect.size.y, stage_height),
                            rect.size.x));
    }
    drawn.emplace_back(std::move(body));
  }
  return drawn;
}

// Both hover slots are cleared first, so no window keeps its bar or handles from before the
// insertion. Without a cloud scene nothing is placed, yet the view is still redrawn. An empty
// point is passed on as it is, leaving the position to the scene.
void ClassroomView::insert_live(model::LiveSource source, std::optional<model::XY> point, Context& cx) {
  hover.window.reset();
  hover.bar.reset();
  if (cloud) {
    cloud->update(cx.app(), [&](cloud_scene::CloudScene& scene, cloud_scene::CloudScene::Context& inner) {
      scene.insert_live(source, point, inner);
    });
  }
  cx.notify();
}

// The point handed on is measured from the board's corner without undoing pan or zoom, unlike in
// drop_material. Stage windows and board items are placed in different coordinates, so the two
// must not be merged.
void ClassroomView::drop_live(const LiveDrag& drag, toolkit::Window& window, Context& cx) {
  const auto origin = board.read(cx.app()).bounds.origin;
  const auto at = pointer_in(window);
  std::optional<model::XY> point;
  if (std::isfinite(at.x) && std::isfinite(at.y)) point = model::XY{at.x - origin.x, at.y - origin.y};
  insert_live(drag.source, point, cx);
}

// Turns the pointer into board coordinates by taking off the board's origin and pan, then dividing
// by the zoom. With the pointer at (500, 300), origin (80, 60), pan (20, 40) and zoom 2, the item
// lands at (200, 100).
void ClassroomView::drop_material(const cloud_scene::MaterialDrag& drag, toolkit::Window& window, Context& cx) {
  if (!cloud) return;
  const auto& shown = board.read(cx.app());
  const auto at = pointer_in(window);
  const float zoom = shown.model.zoom();
  const auto pan = shown.model.pan();
  const float x = (at.x - shown.bounds.origin.x - pan.x) / zoom;
  const float y = (at.y - shown.bounds.origin.y - pan.y) / zoom;
  std::optional<model::XY> point;
  // A zoom of zero or an unusable pointer position shows up here as an infinite or NaN coordinate.
  // The item is then still inserted, but without a point.
  if (std::isfinite(x) && std::isfinite(y)) point = model::XY{x, y};
  cloud->update(cx.app(), [&](cloud_scene::CloudScene& scene, cloud_scene::CloudScene::Context& inner) {
    scene.insert(drag.proposal, point, inner);
  });
}

}  // namespace workspace::classroom
