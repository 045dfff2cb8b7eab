// The own call's controls in the top bar (microphone with its level,
// camera, the two device menu buttons, screen sharing, the camera retry)
// and the device menus they open.
//
// A switch acts on the state it showed when it was drawn, so two presses
// before the next poll ask for the same thing. The media session holds the
// rules of the room and of the teacher's rights; these controls only ask.
#include <algorithm>
#include <cstdint>

#include "scene/media/media_status.h"
#include "scene/web/occluder.h"
#include "toolkit/div.h"
#include "toolkit/followed_canvas.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/classroom/menu_panel.h"
#include "workspace/classroom/media_texts.h"

namespace workspace::classroom {
namespace {

constexpr std::uint32_t kDeviceOff = 0xE5958D;
constexpr std::uint32_t kMenuHeading = 0x98A9B9;
constexpr std::uint32_t kMissingDevice = 0xAD6547;
constexpr std::uint32_t kLitDot = 0x86B6DC;
constexpr std::uint32_t kDimDot = 0x41494B;
// Opacity of a button whose action isn't available to the participant now. It is only dimmed: its
// handler and its tooltip stay.
constexpr float kWithheld = 0.45f;
// At 16 px to the rem, five rows of 32 px with four gaps of 4 px take 176 px, so a sixth device
// makes the list scroll.
constexpr float kDeviceListHeight = 180;

using scene::media::Device;

// The five dots over the microphone button's bottom edge. Each dot reads
// the level when it paints: a level that moved alone repaints the dots
// that changed, without the window's views being built again (the level
// moves several times a second while someone speaks).
toolkit::Div level_meter(toolkit::Entity<scene::media::MediaSession> media) {
  // Placed absolutely against the "mic-cluster" element, so it takes no room in the bar and the
  // button doesn't move when the meter comes or goes. Five dots of 3 px and four gaps make it 19
  // px wide.
  auto meter = toolkit::div()
                   .id("mic-level")
                   .absolute()
                   .left(toolkit::px(7))
                   .bottom(toolkit::px(1))
                   .flex_row()
                   .gap(toolkit::px(1));
  for (std::size_t i = 0; i < 5; ++i) {
    // Gives the one value the dot's painting depends on, 0 or 1. It captures the session's handle,
    // not a level, so each call reads the current status.
    auto lit = [media, i](toolkit::App& app) -> std::uint64_t {
      const auto status = scene::media::media_status(media.read(app));
      // The level is capped at 100 before it is turned into a count of dots. With a count of 3,
      // dots 0, 1 and 2 are lit and 3 and 4 are dim.
      return lit_dots(std::min<std::uint64_t>(status.mic_volume, 100)) > i ? 1 : 0;
    };
    meter.child(toolkit::div()
                    .id(toolkit::ElementId(toolkit::SharedString(std::string("mic-level-dot")), i))
                    .size(toolkit::px(3))
                    .child(toolkit::followed_canvas(
                               toolkit::ElementId(toolkit::SharedString(std::string("mic-level-lit")), i), std::move(lit),
                               [](toolkit::Bounds bounds, std::uint64_t on, toolkit::Painter& painter) {
                                 const toolkit::Corners<float> radii{1, 1, 1, 1};
                                 painter.paint_quad(toolkit::PaintQuad{bounds, radii, toolkit::rgb(on != 0 ? kLitDot : kDimDot),
                                                                       {}, toolkit::transparent_black()});
                               })
                               .size_full()));
  }
  return meter;
}

// `which` is the menu's number, handed to `toggle_menu`; `selected` marks the arrow whose menu was
// open at this drawing.
toolkit::Div arrow_button(const char* id, bool selected, std::uint8_t which, ClassroomView::Context& cx) {
  return ui::dark_button(toolkit::ElementId(std::string(id)), toolkit::SharedString(std::string("⌄")), selected, cx,
                         [which](ClassroomView& view, toolkit::Window&, ClassroomView::Context& inner) {
                           view.toggle_menu(which, inner);
                         })
      .flex_shrink_0()
      .width(toolkit::px(22))
      .padding_x(toolkit::px(0))
      .justify_center();
}

}  // namespace

// Appends to the bar, from left to right, the camera retry if offered, the group and a divider.
// When the call shows no media it adds nothing at all, so no stray divider is left behind.
void ClassroomView::media_group(toolkit::Div& bar, const CallFrame& call, Context& cx) {
  if (!call.media_shown()) return;
  const bool mic_on = call.mic;
  // Only a device that is off gets a tint; one that is on keeps the button's ordinary colour.
  auto mic = ui::tinted_button("mic", mic_on ? ui::Icon::Mic : ui::Icon::MicOff,
                               toolkit::SharedString(mic_tooltip(call.mic_allowed, mic_on)), false, true,
                               mic_on ? std::nullopt : std::optional<std::uint32_t>(kDeviceOff), cx,
                               [mic_on](ClassroomView& view, toolkit::Window&, Context& inner) {
                                 view.switch_microphone(mic_on, inner);
                               });
  if (!call.mic_allowed) mic.opacity(kWithheld);
  // The relative position makes this element the anchor for the meter. The button goes in first so
  // that the dots are painted over it.
  auto cluster = toolkit::div().id("mic-cluster").relative_position().flex_shrink_0().child(std::move(mic));
  // The meter is given the session itself and not `call`, whose values are those of this drawing.
  if (meter_shown(call)) cluster.child(level_meter(media));

  const bool camera_on = call.camera;
  auto camera = ui::tinted_button("camera", camera_on ? ui::Icon::Camera : ui::Icon::CameraOff,
                                  toolkit::SharedString(camera_tooltip(call.camera_allowed, camera_on)), false, true,
                                  camera_on ? std::nullopt : std::optional<std::uint32_t>(kDeviceOff), cx,
                                  [camera_on](ClassroomView& view, toolkit::Window&, Context& inner) {
                                    view.switch_camera(camera_on, inner);
                                  });
  if (!call.camera_allowed) camera.opacity(kWithheld);

  // The retry stands left of the group: it comes and goes with the
  // camera's state, and right of the camera it would slide the camera
  // button away between one press and the next.
  if (retry_offered(call)) {
    bar.child(ui::dark_button("retry-camera", toolkit::SharedString(std::string("重试摄像头")), false, cx,
                              [](ClassroomView& view, toolkit::Window&, Context& inner) {
                                view.media.update(inner.app(), [](scene::media::MediaSession& session,
                                                                  scene::media::MediaSession::Context& media_cx) {
                                  session.retry_camera(media_cx);
                                });
                                inner.notify();
                              })
                  .flex_shrink_0());
  }
  // Each arrow stands directly right of its device's button. `menu` is optional, and an empty one
  // equals neither number, so with no menu open neither arrow is marked.
  auto group = toolkit::div()
                   .id("media-group")
                   .flex_row()
                   .flex_shrink_0()
                   .items_center()
                   .gap(toolkit::rems(0.25f))
                   .child(std::move(cluster))
                   .child(arrow_button("microphone-devices", menu == kMicrophoneMenu, kMicrophoneMenu, cx))
                   .child(std::move(camera).flex_shrink_0())
                   .child(arrow_button("camera-devices", menu == kCameraMenu, kCameraMenu, cx));
  // Without the right to share there is no button at all, whereas a withheld microphone or camera
  // stays in place, dimmed.
  if (call.screen_allowed) {
    const bool sharing = call.sharing;
    const bool remote = call.remote_screen.has_value();
    auto share = ui::tinted_button("share-screen", ui::Icon::Screen, toolkit::SharedString(share_tooltip(sharing, remote)), sharing,
                                   true, std::nullopt, cx,
                                   [sharing, remote](ClassroomView& view, toolkit::Window&, Context& inner) {
                                     view.switch_share(sharing, remote, inner);
                                   })
                     .flex_shrink_0();
    // Dimmed only while someone else shares and we don't, which is the case where `switch_share`
    // does nothing but redraw. While we share, the button stays bright because it can still stop
    // the sharing.
    if (remote && !sharing) share.opacity(kWithheld);
    group.child(std::move(share));
  }
  bar.child(std::move(group));
  bar.child(ui::divider(true));
}

// `on` is the state the button showed, not the one wanted: a button drawn as on passes true, and
// the session is asked for false.
void ClassroomView::switch_microphone(bool on, Context& cx) {
  media.update(cx.app(), [on](scene::media::MediaSession& session, scene::media::MediaSession::Context& inner) {
    session.set_microphone(!on, inner);
  });
  cx.notify();
}

// As with the microphone, `on` is the state shown and the session is asked for its opposite.
void ClassroomView::switch_camera(bool on, Context& cx) {
  media.update(cx.app(), [on](scene::media::MediaSession& session, scene::media::MediaSession::Context& inner) {
    session.set_camera(!on, inner);
  });
  cx.notify();
}

// Our own sharing is tested first, so it can be stopped even if a remote screen is present as
// well. With neither, the picker opens; with only a remote screen, nothing is asked of the
// session.
void ClassroomView::switch_share(bool sharing, bool remote_screen, Context& cx) {
  if (sharing) {
    media.update(cx.app(), [](scene::media::MediaSession& session, scene::media::MediaSession::Context& inner) {
      session.stop_screen(inner);
    });
  } else if (!remote_screen) {
    open_screen_picker(cx);
  }
  cx.notify();
}

// The session decides whether there is a picker, and the view's menu follows it.
void ClassroomView::open_screen_picker(Context& cx) {
  media.update(cx.app(), [](scene::media::MediaSession& session, scene::media::MediaSession::Context& inner) {
    session.open_picker(inner);
  });
  // Has to be read after the update, since `open_picker` may leave the session without a picker.
  // In that case the menu is cleared, which also closes a device menu that was open, and no empty
  // picker is shown.
  if (media.read(cx.app()).picker) {
    menu = kScreenPickerMenu;
  } else {
    menu.reset();
  }
  cx.notify();
}

// `id` is taken by value, so it stays valid while the session changes its state. The menu closes
// whatever comes of the selection.
void ClassroomView::choose_device(Device kind, std::string id, Context& cx) {
  media.update(cx.app(), [&](scene::media::MediaSession& session, scene::media::MediaSession::Context& inner) {
    session.select(kind, id, inner);
  });
  menu.reset();
  cx.notify();
}

// Builds the panel for the camera menu or the microphone menu, the latter with a speaker section
// too. It is worked out anew on every drawing, so a change in the devices shows while the menu is
// open.
std::optional<toolkit::Div> ClassroomView::device_menu(std::uint8_t open, const CallFrame& call,
                                                       const scene::web::Occluders& occluders, Context& cx) {
  // Any other menu number, a call that isn't ours or another phase gives no panel. `menu` itself
  // isn't cleared here, so the panel can come back once the call qualifies again.
  if ((open != kCameraMenu && open != kMicrophoneMenu) || !call.ours || call.phase != 2) return std::nullopt;
  const bool sound = open == kMicrophoneMenu;
  // A menu holds the keyboard: the focus comes in on the device in use,
  // Down and Up walk the rows, Escape (the view's) closes it, and the focus
  // goes back to the arrow that opened it.
  auto panel = menu_panel("device-menu", Anchor{44, 16, Side::Right}, 280.0f, occluders, cx)
                   .modal()
                   .walk_by_arrows()
                   .gap(toolkit::rems(0.5f))
                   .padding(toolkit::rems(0.75f))
                   .child(toolkit::div()
                              .flex_row()
                              .items_center()
                              .justify_between()
                              .child(ui::text(toolkit::SharedString(std::string(sound ? "选择麦克风和扬声器" : "选择摄像头")), 0xDAE0DF, 13))
                              .child(ui::tinted_button("close-camera-menu", ui::Icon::Close, toolkit::SharedString(std::string("关闭")),
                                                       false, true, std::nullopt, cx,
                                                       [](ClassroomView& view, toolkit::Window&, Context& inner) {
                                                         view.menu.reset();
                                                         inner.notify();
                                                       })));

  // A reference into the session, used only during this drawing; the row actions below copy what
  // they need from it.
  const auto& session = media.read(cx.app());
  const scene::media::MediaStatus status = scene::media::read_media_status(session.state);
  // The order matters: the first kind's selected row is the one that takes the focus.
  const std::vector<Device> kinds = sound ? std::vector<Device>{Device::Microphone, Device::Speaker} : std::vector<Device>{Device::Camera};
  for (const Device kind : kinds) {
    const std::string word = device_word(kind);
    auto section = toolkit::div().flex_col().gap(toolkit::rems(0.25f));
    // The microphone menu needs headings to tell its two lists apart; with the camera alone the
    // panel's title is enough.
    if (sound) section.child(ui::text(toolkit::SharedString(word), kMenuHeading, 11));
    // A missing selection is reported for the camera and the microphone only; for the speaker this
    // is false.
    const bool missing = kind == Device::Camera       ? status.camera_selection_missing
                         : kind == Device::Microphone ? status.mic_selection_missing
                                                      : false;
    // Independent of the list below: the chosen device may be unplugged while others are there to
    // pick, and then the notice stands above them.
    if (missing) section.child(ui::text(toolkit::SharedString("所选" + word + "未连接"), kMissingDevice, 11));
    const auto options = session.device_options(kind);
    if (options.empty()) {
      section.child(ui::text(toolkit::SharedString("未检测到" + word + "，请检查连接和系统权限"), kMenuHeading, 11));
    } else {
      // Names the scrolling list by itself and, together with the row number, each row in it. It
      // differs by kind so that microphone and speaker rows don't share ids.
      const char* list_id = device_list_id(kind);
      auto list = toolkit::div()
                      .id(toolkit::ElementId(std::string(list_id)))
                      .flex_col()
                      .gap(toolkit::rems(0.25f))
                      .max_height(toolkit::px(kDeviceListHeight))
                      .overflow_y_scroll();
      for (std::size_t n = 0; n < options.size(); ++n) {
        // The action keeps the device's own id and not `n`, because the list may have changed by
        // the time of the press and `n` could then mean another device. The row mustn't shrink, or
        // a long list would be squeezed into the height limit instead of scrolling.
        auto row = ui::dark_button(toolkit::ElementId(toolkit::SharedString(std::string(list_id)), n),
                                   toolkit::SharedString(device_row_text(options[n])), options[n].selected, cx,
                                   [kind, id = options[n].id](ClassroomView& view, toolkit::Window&, Context& inner) {
                                     view.choose_device(kind, id, inner);
                                   })
                       .flex_shrink_0()
                       .width_full()
                       .height(toolkit::px(32))
                       .padding_x(toolkit::rems(0.5f))
                       .justify_start()
                       .text_size(toolkit::px(12))
                       .text_color(toolkit::rgb(0xC5D4E3))
                       .truncate();
        // The menu's first kind (the microphone, the camera) leads the keys in.
        if (options[n].selected && kind == kinds.front()) row.default_control();
        list.child(std::move(row));
      }
      section.child(std::move(list));
    }
    panel.child(std::move(section));
  }
  // Holds for both menus: `choose_device` only calls `select` and leaves `set_microphone` and
  // `set_camera` alone.
  panel.child(ui::text("切换设备不会改变当前静音状态", kMenuHeading, 10));
  return panel;
}

}  // namespace workspace::classroom
