#include "workspace/classroom/classroom_view.h"

#include <algorithm>
#include <utility>

#include "native_services.h"
#include "scene/web/occluder.h"
#include "toolkit/div.h"
#include "toolkit/image_element.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::classroom {
namespace {

// Redraws the view on every event of type E from `emitter`, for as long as both live.
template <class E, class T>
void redraw_on(const toolkit::Entity<T>& emitter, ClassroomView::Context& cx) {
  cx.template subscribe<E>(emitter, [](ClassroomView&, toolkit::Entity<T>, const E&, ClassroomView::Context& inner) {
      inner.notify();
    }).detach();
}

// A flag of the media state; anything but true counts as false.
bool state_flag(const nlohmann::json& state, const char* key) {
  if (!state.is_object()) return false;
  const auto found = state.find(key);
  return found != state.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

ClassroomView ClassroomView::create(std::string title, toolkit::Entity<scene::media::MediaSession> media, Context& cx) {
  auto board = cx.new_entity<Board>([](toolkit::Context<Board>& inner) { return Board::create(inner); });
  // Live-video windows on the board show the newest frames: the board
  // repaints on each frame change for as long as both live.
  board.update(cx.app(), [&](Board&, toolkit::Context<Board>& inner) {
    inner.subscribe<scene::media::FramesChanged>(media, [](Board& shown, toolkit::Entity<scene::media::MediaSession>,
                                                           const scene::media::FramesChanged&,
                                                           toolkit::Context<Board>& repaint) { shown.frames_changed(repaint); })
        .detach();
  });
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
  redraw_on<scene::media::FramesChanged>(media, cx);
  ClassroomView view;
  view.title = std::move(title);
  view.media = media;
  view.board = std::move(board);
  view.web_input = cx.new_entity<input::TextInput>([](input::TextInput::Context& inner) {
    return input::TextInput::create("", toolkit::SharedString(std::string("https://…")), inner);
  });
  view.sound = native::play_sound;
  return view;
}

void ClassroomView::attach_cloud(toolkit::Entity<cloud_scene::CloudScene> scene, Context& cx) {
  cx.observe(scene, [](ClassroomView&, toolkit::Entity<cloud_scene::CloudScene>, Context& inner) { inner.notify(); }).detach();
  cloud = std::move(scene);
  cx.notify();
}

void ClassroomView::set_session(SessionChrome next, Context& cx) {
  if (chrome && *chrome == next) return;
  const Instant now = cx.app().clock().now();
  if (last_stars && next.stars > *last_stars) {
    star_flash = now;
    if (sound) sound(false);
    cx.spawn([](toolkit::WeakEntity<ClassroomView> self, toolkit::App& app) -> toolkit::Task<void> {
        co_await app.timer(kStarFlash);
        (void)self.update(app, [](ClassroomView& view, Context& inner) {
          if (!view.star_flash || inner.app().clock().now() - *view.star_flash < kStarFlash) return;
          view.star_flash.reset();
          inner.notify();
        });
      }).detach();
  }
  last_stars = next.stars;

  const Permissions now_held = permissions_of(next);
  if (next.is_teacher) {
    last_permissions.reset();
  } else if (!last_permissions) {
    last_permissions = now_held;
  } else {
    auto shown = permission_notices(*last_permissions, now_held);
    if (!shown.empty()) {
      const std::uint64_t generation = ++notice_generation;
      notices = std::move(shown);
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

void ClassroomView::key_down(const toolkit::KeyDownEvent& event, toolkit::Window&, Context& cx) {
  if (event.keystroke.key != "escape") return;
  const bool was_open = menu.has_value();
  menu.reset();
  if (!was_open) return;
  cx.notify();
  cx.app().stop_propagation();
}

bool ClassroomView::media_ours(const toolkit::App& app) const {
  const auto& owner = media.read(app).owner;
  return owner.value_or(std::string()) == room_tag.value_or(std::string());
}

float ClassroomView::strip_width(const toolkit::App& app) const {
  const auto& session = media.read(app);
  const bool in_call = session.phase() > 0;
  if (!(chrome && chrome->shared) && !in_call) return 0;
  if (strip_expanded) return kStripWidth;
  if (!media_ours(app)) return kStripWidth;
  const auto sources = session.sources();
  if (sources.empty()) return kStripWidth;
  const auto& windows = board.read(app).model.doc.windows;
  const bool all_placed = std::all_of(sources.begin(), sources.end(), [&](const auto& source) {
    return std::any_of(windows.begin(), windows.end(), [&](const auto& window) { return window.source == source; });
  });
  return all_placed ? 0 : kStripWidth;
}

void ClassroomView::adjust_for_frame(Context& cx) {
  const float inset = strip_width(cx.app());
  // Written only on change, so that drawing the view does not redraw the
  // board on every frame. A NaN inset is unequal to anything and replaced.
  if (board.read(cx.app()).left_inset != inset) {
    board.update(cx.app(), [inset](Board& shown, toolkit::Context<Board>& inner) {
      shown.left_inset = inset;
      inner.notify();
    });
  }
  const bool picker_open = media.read(cx.app()).picker.has_value();
  if (menu == kScreenPickerMenu && !picker_open) {
    menu.reset();
  } else if (menu != kScreenPickerMenu && picker_open) {
    media.update(cx.app(), [](scene::media::MediaSession& session, scene::media::MediaSession::Context& inner) {
      session.close_picker(inner);
    });
  }
  const auto tool = board.read(cx.app()).model.tool();
  if ((menu == kPenMenu && tool != scene::Tool::Pen) || (menu == kSizeMenu && tool != scene::Tool::Eraser)) menu.reset();
}

// The least drawing (debt until the classroom's own rendering arrives):
// the top bar, the tool row, the notices, the camera column and the board
// with the open menu over it.
toolkit::AnyElement ClassroomView::render(toolkit::Window&, Context& cx) {
  adjust_for_frame(cx);
  auto emit_button = [&](std::string id, std::string label, ClassroomEvent event) {
    return ui::dark_button(toolkit::ElementId(std::move(id)), toolkit::SharedString(std::move(label)), false, cx,
                           [event](ClassroomView&, toolkit::Window&, Context& inner) { inner.emit(event); });
  };
  // Every floating or bordering part marks its area for the board's native
  // web pages (see scene/web/occluder.h).
  const scene::web::Occluders occluders = board.read(cx.app()).occluders;
  auto bar = toolkit::div()
                 .id("classroom-bar")
                 .flex_row()
                 .gap(toolkit::rems(0.5f))
                 .child(scene::web::occluder(occluders))
                 .child(emit_button("back", "离开", event::Leave{}));
  if (chrome && chrome->hand_raised) {
    // The flag drawn is the one sent against: the room's, never a guess.
    const bool raised = *chrome->hand_raised;
    bar.child(ui::dark_button("hand", toolkit::SharedString(std::string(raised ? "放下手" : "举手")), raised, cx,
                              [raised](ClassroomView&, toolkit::Window&, Context& inner) {
                                inner.emit(ClassroomEvent{event::Hand{!raised}});
                              }));
  }
  bar.child(emit_button("members", "成员", event::Members{}))
      .child(emit_button("messages", "消息", event::Messages{}))
      .child(emit_button("end-session", "结束课堂", event::EndClass{}))
      .child(emit_button("classroom-call", "重新加入通话", event::RetryCall{}))
      .child(ui::dark_button("toggle-video-strip",
                             toolkit::SharedString(std::string(strip_expanded ? "收起已放入的画面 ▴" : "展开视频区 ▾")), false, cx,
                             [](ClassroomView& view, toolkit::Window&, Context&) { view.strip_expanded = !view.strip_expanded; }))
      .child(ui::dark_button("add-material", "添加", menu == kImportMenu, cx,
                             [](ClassroomView& view, toolkit::Window&, Context& inner) { view.toggle_menu(kImportMenu, inner); }));
  if (star_flash) bar.child(ui::text("★ +1", 0xF2C94C, 14).id("star-flash"));
  if (chrome) {
    if (auto bars = network_bars(network_level(media.read(cx.app()).state))) bar.child(std::move(*bars));
  }

  auto tools = toolkit::div()
                   .id("board-tools")
                   .flex_row()
                   .gap(toolkit::rems(0.25f))
                   .child(scene::web::occluder(occluders))
                   .child(tool("select", ui::Icon::Pointer, "选择 / 移动 · V", scene::Tool::Select, cx))
                   .child(tool("box-select", ui::Icon::SelectBox, "框选 · M", scene::Tool::BoxSelect, cx))
                   .child(tool("pen", ui::Icon::Pen, "画笔 · P", scene::Tool::Pen, cx))
                   .child(box_pen(cx))
                   .child(tool("eraser", ui::Icon::Eraser, "橡皮擦 · E", scene::Tool::Eraser, cx))
                   .child(tool("text", ui::Icon::Text, "文字 · T", scene::Tool::Text, cx));
  if (!board.read(cx.app()).model.shared_view()) tools.child(tool("pan", ui::Icon::Hand, "漫游 · H", scene::Tool::Pan, cx));

  const bool teacher_live = chrome && chrome->is_teacher && chrome->live;
  auto strip = toolkit::div().id("video-strip").flex_row().gap(toolkit::rems(0.5f));
  strip.child(scene::web::occluder(occluders));
  const auto& session = media.read(cx.app());
  if (media_ours(cx.app())) {
    for (const auto& source : session.sources()) {
      auto tile = toolkit::div()
                      .id(toolkit::ElementId("tile-" + source.participant))
                      .relative_position()
                      .width(toolkit::px(320))
                      .height(toolkit::px(180))
                      .background(toolkit::rgb(0x111418));
      if (auto image = session.image(source)) tile.child(toolkit::img(image).size_full());
      // A tile is dragged onto the board, or placed there by its button.
      tile.on_hover(hover_listener("tile:" + source.participant, false, cx))
          .cursor_pointer()
          .on_drag(LiveDrag{source}, [](const LiveDrag& drag, toolkit::Point, toolkit::Window&, toolkit::App& app) {
            return app.make_entity<LiveDrag>(drag);
          });
      const auto& placed = board.read(cx.app()).model.doc.windows;
      if (std::none_of(placed.begin(), placed.end(), [&](const auto& window) { return window.source == source; })) {
        tile.child(toolkit::div().absolute().top(toolkit::px(4)).right(toolkit::px(4)).child(ui::icon_button(
            "action-place", ui::Icon::Expand, toolkit::SharedString(std::string("放到白板")), false, true, cx,
            [source](ClassroomView& view, toolkit::Window&, Context& inner) { view.insert_live(source, std::nullopt, inner); })));
      }
      const Tile* shown = nullptr;
      if (chrome) {
        for (const auto& candidate : chrome->tiles) {
          if (candidate.media_user == source.participant) shown = &candidate;
        }
      }
      if (teacher_live && shown != nullptr && !shown->is_teacher && source.participant != session.user) {
        auto actions = toolkit::div().absolute().left(toolkit::px(4)).bottom(toolkit::px(4)).flex_row().gap(toolkit::px(2));
        for (auto& action : student_actions(*shown, cx)) actions.child(std::move(action));
        tile.child(std::move(actions));
      }
      strip.child(std::move(tile));
    }
  }

  // The stage windows lie over the board, in the drop target that takes
  // camera tiles and preparation items.
  auto target = toolkit::div()
                    .id("object-drop-target")
                    .relative_position()
                    .size_full()
                    .child(board)
                    .on_drop<LiveDrag>(cx.template listener<LiveDrag>(
                        [](ClassroomView& view, const LiveDrag& drag, toolkit::Window& window, Context& inner) {
                          view.drop_live(drag, window, inner);
                        }))
                    .on_drop<cloud_scene::MaterialDrag>(cx.template listener<cloud_scene::MaterialDrag>(
                        [](ClassroomView& view, const cloud_scene::MaterialDrag& drag, toolkit::Window& window, Context& inner) {
                          view.drop_material(drag, window, inner);
                        }));
  const std::string own_user = session.user;
  const bool local_mic = state_flag(session.state, "mic");
  const bool remote_audio = state_flag(session.state, "remoteAudio");
  const bool local_voice = session.local_voice;
  const bool remote_voice = session.remote_voice;
  auto describe = [&](const std::string& user) {
    windows::Description desc;
    const bool own = user == own_user;
    if (chrome) {
      for (const auto& candidate : chrome->tiles) {
        if (candidate.media_user == user) {
          desc.tile = candidate;
          break;
        }
      }
    }
    desc.name = desc.tile ? desc.tile->label : own ? "我" : "对方";
    desc.muted = (desc.tile && !desc.tile->can_audio) || (own ? !local_mic : !remote_audio);
    desc.lit = own ? local_voice : remote_voice;
    return desc;
  };
  const float stage_height = board.read(cx.app()).bounds.size.height;
  for (auto& window : stage_windows(describe, teacher_live, stage_height, occluders, cx)) target.child(std::move(window));
  if (menu) target.child(menu_panel(*menu, occluders, cx));
  auto area = toolkit::div()
                  .id("classroom-board")
                  .flex_1()
                  .min_height(toolkit::px(0))
                  .width_full()
                  .child(std::move(target));

  auto root = toolkit::div()
                  .id("classroom")
                  .flex_1()
                  .min_height(toolkit::px(0))
                  .width_full()
                  .flex_col()
                  .gap(toolkit::rems(0.5f))
                  .on_key_down(cx.template listener<toolkit::KeyDownEvent>(
                      [](ClassroomView& view, const toolkit::KeyDownEvent& event, toolkit::Window& window, Context& inner) {
                        view.key_down(event, window, inner);
                      }))
                  .child(ui::text(title, 0xFFFFFF, 18))
                  .child(std::move(bar));
  if (notices) {
    auto lines = toolkit::div().id("permission-notices").flex_col().gap(toolkit::rems(0.25f));
    for (const auto& notice : *notices) {
      lines.child(toolkit::div()
                      .flex_row()
                      .items_center()
                      .gap(toolkit::rems(0.25f))
                      .child(ui::icon(notice.icon).size(toolkit::px(14)).text_color(toolkit::rgb(0xE6EEF6)))
                      .child(ui::text(notice.message, 0xE6EEF6, 13)));
    }
    root.child(std::move(lines));
  }
  // Without the right to operate there is nothing to choose a tool for.
  if (!chrome || chrome->can_operate) root.child(std::move(tools));
  root.child(std::move(strip)).child(std::move(area));
  return root;
}

toolkit::Div ClassroomView::menu_panel(std::uint8_t open, const scene::web::Occluders& occluders, Context& cx) {
  auto panel = toolkit::div()
                   .id("classroom-menu")
                   .absolute()
                   .top(toolkit::px(8))
                   .left(toolkit::px(8))
                   .flex_col()
                   .gap(toolkit::rems(0.5f))
                   .padding(toolkit::rems(0.75f))
                   .rounded(toolkit::rems(0.5f))
                   .background(toolkit::rgb(0x30383E))
                   .border()
                   .border_color(toolkit::rgb(0x424D59))
                   .child(scene::web::occluder(occluders));
  if (open == kPenMenu || open == kSizeMenu) {
    // These close on their own outside presses and let the press through.
    panel.on_mouse_down_out(cx.template listener<toolkit::MouseDownEvent>(
        [open](ClassroomView& view, const toolkit::MouseDownEvent&, toolkit::Window&, Context& inner) {
          if (view.menu != open) return;
          view.menu.reset();
          inner.notify();
        }));
  } else {
    panel.on_mouse_down_out(cx.template listener<toolkit::MouseDownEvent>(
        [](ClassroomView& view, const toolkit::MouseDownEvent& event, toolkit::Window& window, Context& inner) {
          view.dismiss_menu(event, window, inner);
        }));
  }
  if (open == kPenMenu) {
    const bool highlighter = (board.read(cx.app()).model.pen_color() & 0xFF000000u) != 0;
    panel.child(ui::dark_button("pen-mode", toolkit::SharedString(std::string(highlighter ? "荧光笔" : "画笔")), highlighter, cx,
                                [highlighter](ClassroomView& view, toolkit::Window&, Context& inner) {
                                  view.set_highlighter(!highlighter, inner);
                                }));
  } else if (open == kWebAddressMenu) {
    panel.width(toolkit::px(360)).child(toolkit::AnyElement(web_input));
    if (!web_error.empty()) panel.child(ui::text(web_error, 0xE0ABA6, 12).id("web-error"));
    panel.child(ui::dark_button("web-open", "打开", false, cx,
                                [](ClassroomView& view, toolkit::Window& window, Context& inner) { view.open_web(window, inner); }));
  } else if (open == kImportMenu) {
    panel.child(ui::dark_button("pdf", "PDF 文档", false, cx,
                                [](ClassroomView& view, toolkit::Window& window, Context& inner) {
                                  view.pick("发送 PDF", false, window, inner);
                                }))
        .child(ui::dark_button("courseware-folder", "网页课件（文件夹）", false, cx,
                               [](ClassroomView& view, toolkit::Window& window, Context& inner) {
                                 view.pick("发送课件文件夹", true, window, inner);
                               }))
        .child(ui::dark_button("web-link", "网页链接", false, cx, [](ClassroomView& view, toolkit::Window&, Context&) {
          view.web_error.clear();
          view.menu = kWebAddressMenu;
        }));
  }
  return panel;
}

}  // namespace workspace::classroom
