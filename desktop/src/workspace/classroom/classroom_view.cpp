/*
 * Builds the classroom view and keeps its state in step with the board, the media session, the
 * cloud scene and the session chrome. Events from these entities arrive through subscriptions set
 * up in create and attach_cloud, and most end in a redraw, while new video frames take a cheaper
 * path that repaints pictures only. set_session compares each new chrome with the remembered stars
 * and permissions to start flashes and notices, whose timers later clear them. adjust_for_frame
 * then settles the strip width and closes menus that no longer apply, and returns the call state
 * it worked from.
 */
#include "workspace/classroom/classroom_view.h"

#include <algorithm>
#include <utility>

#include "native_services.h"
#include "scene/web/occluder.h"
#include "toolkit/div.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/classroom/notice_motion.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::classroom {

// An image with zero width or height counts as no picture. Callers also rely on a true result
// before they read through remote_screen.
bool shows_screen_picture(const scene::media::MediaSession& session) {
  const auto& screen = session.remote_screen;
  return screen && screen->image && screen->image->width > 0 && screen->image->height > 0;
}

// The callback holds the session weakly, so a kept picture does not keep the session alive; once
// it is gone the result is empty. Image and version come from the same read, so they belong
// together.
std::function<toolkit::LivePicture(toolkit::App&)> newest_picture(const toolkit::Entity<scene::media::MediaSession>& media,
                                                                 quro_core::scene::model::LiveSource source) {
  return [weak = media.downgrade(), source = std::move(source)](toolkit::App& app) -> toolkit::LivePicture {
    auto session = weak.upgrade();
    if (!session) return {};
    const auto& read = session->read(app);
    return {read.image(source), read.image_version(source)};
  };
}

std::function<toolkit::LivePicture(toolkit::App&)> newest_screen_picture(const toolkit::Entity<scene::media::MediaSession>& media) {
  return [weak = media.downgrade()](toolkit::App& app) -> toolkit::LivePicture {
    auto session = weak.upgrade();
    if (!session) return {};
    const auto& read = session->read(app);
    if (!shows_screen_picture(read)) return {};
    // Reading through remote_screen is sound only after the test above. The screen's sequence
    // serves as the picture's version.
    return {read.remote_screen->image, read.remote_screen->sequence};
  };
}

namespace {

// Redraws the view on every event of type E from `emitter`, for as long as both live.
template <class E, class T>
void redraw_on(const toolkit::Entity<T>& emitter, ClassroomView::Context& cx) {
  cx.template subscribe<E>(emitter, [](ClassroomView&, toolkit::Entity<T>, const E&, ClassroomView::Context& inner) {
      inner.notify();
    }).detach();
}

}  // namespace

ClassroomView ClassroomView::create(std::string title, toolkit::Entity<scene::media::MediaSession> media, Context& cx) {
  // The board paints nothing of the call's pictures: the pictures over it
  // are this view's.
  auto board = cx.new_entity<Board>([](toolkit::Context<Board>& inner) { return Board::create(inner); });
  redraw_on<scene::Changed>(board, cx);
  redraw_on<scene::Resized>(board, cx);
  redraw_on<scene::VideoProgress>(board, cx);
  // Pointer activity inside a web page on the board never reaches the
  // view's own listeners: it closes the open menu as a press would.
  cx.template subscribe<scene::web::WebPointer>(
        board, [](ClassroomView& view, toolkit::Entity<Board>, const scene::web::WebPointer&, Context& inner) {
          if (!view.menu) return;
          view.menu.reset();
          inner.notify();
        })
      .detach();
  redraw_on<scene::media::SessionChanged>(media, cx);
  // New frames change only the pictures the view shows through kept
  // pictures: the window repaints those alone, without building the view
  // again while the same sources (and the shared screen) have pictures; a
  // picture that came or went builds it.
  cx.template subscribe<scene::media::FramesChanged>(
        media, [](ClassroomView& view, toolkit::Entity<scene::media::MediaSession> session, const scene::media::FramesChanged&,
                  Context& inner) {
          const auto& read = session.read(inner.app());
          std::vector<std::pair<std::string, bool>> pictured;
          // Records whether each source has a picture, not which one. If A has one and B has none,
          // the list is (A, true), (B, false). Another frame from A leaves it equal, while B's
          // first frame makes it differ and the view is built again. A changed order of sources
          // counts as a difference too.
          for (const auto& source : read.sources()) pictured.emplace_back(source.participant, read.image(source) != nullptr);
          const bool screen = shows_screen_picture(read);
          const bool kept = screen == view.screen_pictured && pictured == view.pictured;
          view.pictured = std::move(pictured);
          view.screen_pictured = screen;
          if (kept) {
            inner.notify_pictures();
          } else {
            inner.notify_live();
          }
        })
      .detach();
  ClassroomView view;
  view.title = std::move(title);
  view.media = media;
  view.board = std::move(board);
  view.web_input = cx.new_entity<input::TextInput>([](input::TextInput::Context& inner) {
    return input::TextInput::create("", toolkit::SharedString(std::string("https://…")), inner);
  });
  view.sound = native::play_sound;
  view.clipboard = native::clipboard;
  return view;
}

void ClassroomView::attach_cloud(toolkit::Entity<cloud_scene::CloudScene> scene, Context& cx) {
  // The observer is registered before the handle is moved into the member, since the move gives
  // the local one away.
  cx.observe(scene, [](ClassroomView&, toolkit::Entity<cloud_scene::CloudScene>, Context& inner) { inner.notify(); }).detach();
  cloud = std::move(scene);
  cx.notify();
}

// Everything that compares old with new runs before next is moved into chrome at the end. An
// unchanged chrome returns at once, so repeated updates cause no redraw, sound or notice.
void ClassroomView::set_session(SessionChrome next, Context& cx) {
  if (chrome && *chrome == next) return;
  const Instant now = cx.app().clock().now();
  // The first chrome only sets the baseline: joining with 5 stars is silent, going from 5 to 7
  // flashes and sounds once, and falling to 6 just lowers the baseline.
  if (last_stars && next.stars > *last_stars) {
    star_flash = now;
    if (sound) sound(false);
    cx.spawn([](toolkit::WeakEntity<ClassroomView> self, toolkit::App& app) -> toolkit::Task<void> {
        co_await app.timer(kStarFlash);
        (void)self.update(app, [](ClassroomView& view, Context& inner) {
          // A further award moves star_flash forward, so the earlier timer finds too little time
          // passed and leaves the flash to the later one.
          if (!view.star_flash || inner.app().clock().now() - *view.star_flash < kStarFlash) return;
          view.star_flash.reset();
          inner.notify();
        });
      }).detach();
  }
  last_stars = next.stars;

  const Permissions now_held = permissions_of(next);
  if (next.is_teacher) {
    // Forgetting the teacher's baseline means that if this user later becomes a student, the first
    // permissions are recorded without a notice.
    last_permissions.reset();
  } else if (!last_permissions) {
    last_permissions = now_held;
  } else {
    auto shown = permission_notices(*last_permissions, now_held);
    if (!shown.empty()) {
      // Each new list of notices gets its own number. The two tasks below carry it, so those of a
      // replaced list stop or do nothing instead of clearing the newer one.
      const std::uint64_t generation = ++notice_generation;
      notices = std::move(shown);
      notices_at = now;
      // The icons move for their first 1.1 s: a frame about every 16 ms
      // until then, for this list only.
      cx.spawn([generation](toolkit::WeakEntity<ClassroomView> self, toolkit::App& app) -> toolkit::Task<void> {
          for (;;) {
            co_await app.timer(std::chrono::milliseconds(16));
            // Stays false if the view is gone, the list was replaced or the notices were cleared,
            // and the loop then ends.
            bool going = false;
            (void)self.update(app, [&](ClassroomView& view, Context& inner) {
              if (view.notice_generation != generation || !view.notices) return;
              going = inner.app().clock().now() - view.notices_at < kPermitMotion;
              inner.notify();
            });
            if (!going) co_return;
          }
        }).detach();
      cx.spawn([generation](toolkit::WeakEntity<ClassroomView> self, toolkit::App& app) -> toolkit::Task<void> {
          co_await app.timer(kNoticeTime);
          (void)self.update(app, [generation](ClassroomView& view, Context& inner) {
            if (view.notice_generation != generation) return;
            view.notices.reset();
            inner.notify();
          });
        }).detach();
    }
    last_permissions = now_held;
  }

  board.update(cx.app(), [&](Board& shown, toolkit::Context<Board>& inner) { shown.set_tools(next.can_operate, inner); });
  chrome = std::move(next);
  cx.notify();
}

void ClassroomView::board_takes_keys(ClassroomView& view, const toolkit::ClickEvent&, toolkit::Window& window, Context& cx) {
  window.focus(view.board.read(cx.app()).focus);
}

void ClassroomView::toggle_menu(std::uint8_t which, Context& cx) {
  if (menu == which) {
    menu.reset();
  } else {
    menu = which;
  }
  cx.notify();
}

void ClassroomView::dismiss_menu(const toolkit::MouseDownEvent&, toolkit::Window&, Context& cx) {
  menu.reset();
  cx.app().stop_propagation();
  cx.notify();
}

// Escape is consumed only when it closed a menu. Otherwise it travels on to whoever else handles
// it.
void ClassroomView::key_down(const toolkit::KeyDownEvent& event, toolkit::Window&, Context& cx) {
  if (event.keystroke.key != "escape") return;
  const bool was_open = menu.has_value();
  menu.reset();
  if (!was_open) return;
  cx.notify();
  cx.app().stop_propagation();
}

bool ClassroomView::media_ours(const toolkit::App& app) const {
  // A session that serves no room is nobody's, not even a class without a tag.
  const auto& owner = media.read(app).owner;
  // With no room tag the owner must be present and hold an empty string; a missing owner never
  // matches.
  return owner && *owner == room_tag.value_or(std::string());
}

CallFrame ClassroomView::call_frame(const toolkit::App& app) const {
  return read_call(media.read(app), room_tag, board.read(app).model.doc.windows,
                   chrome ? chrome->departed : std::vector<std::string>());
}

// The strip folds to 0 when everything is placed and the user has not expanded it. Otherwise a
// shared screen keeps it at kStripWidth even in phase 0, while without sharing phase 0 gives 0.
float ClassroomView::strip_width(const CallFrame& call) const {
  const bool all_aside = call.all_placed() && !strip_expanded;
  if (chrome && chrome->shared) return all_aside ? 0 : kStripWidth;
  return call.phase != 0 && !all_aside ? kStripWidth : 0;
}

CallFrame ClassroomView::adjust_for_frame(Context& cx) {
  CallFrame call = call_frame(cx.app());
  const float inset = strip_width(call);
  // Written only on change, so that drawing the view does not redraw the
  // board on every frame. A NaN inset is unequal to anything and replaced.
  if (board.read(cx.app()).left_inset != inset) {
    board.update(cx.app(), [inset](Board& shown, toolkit::Context<Board>& inner) {
      shown.left_inset = inset;
      inner.notify();
    });
  }
  // The picker and its menu must be open together. If the session has closed the picker, the menu
  // goes; if the user has left the menu, the session is told to close the picker.
  const bool picker_open = media.read(cx.app()).picker.has_value();
  if (menu == kScreenPickerMenu && !picker_open) {
    menu.reset();
  } else if (menu != kScreenPickerMenu && picker_open) {
    media.update(cx.app(), [](scene::media::MediaSession& session, scene::media::MediaSession::Context& inner) {
      session.close_picker(inner);
    });
  }
  const auto tool = board.read(cx.app()).model.tool();
  // The pen and size menus belong to the tool in hand, so a tool changed by other means closes
  // them here.
  if ((menu == kPenMenu && tool != scene::Tool::Pen) || (menu == kSizeMenu && tool != scene::Tool::Eraser)) menu.reset();
  // A student whose sync problems are resolved loses the tray without a word.
  if (menu == kDrawerMenu && !tray_allowed(cx.app())) menu.reset();
  return call;
}

}  // namespace workspace::classroom
