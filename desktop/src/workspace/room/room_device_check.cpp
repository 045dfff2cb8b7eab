// The pre-class device check card and its device pickers, rebuilt on every
// frame from the media session's latest state: nothing here keeps a copy
// of it, so every line follows the session's polls by itself.
//
// The card's switches act on the state they showed when the card was
// drawn, as the classroom's own do; the media session holds the rules of
// the room and of the teacher's rights, the card only asks.
//
// An open device list closes on any press outside it and stops that press
// there, before any control under the pointer sees it: a press on another
// picker or on "enter-classroom" only closes the list, so one press never
// does two things. It holds the keyboard as a menu does: the focus comes in
// on the device in use, Down and Up walk the devices, Enter or Space picks
// one, Escape closes the list alone, and either way the focus goes back to
// the picker's button.
#include "scene/board/board.h"
#include "toolkit/div.h"
#include "toolkit/image_element.h"
#include "toolkit/window.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/classroom/media_texts.h"
#include "workspace/room/device_check.h"
#include "workspace/room/room_view.h"

namespace workspace::room {
namespace {

using scene::media::Device;

// Stored in `device_menu`, which otherwise holds a `Device` as its number; a kind numbered 255
// would read as no list open.
constexpr std::uint8_t kNoPicker = 255;
// With rows 28 px high and 2 px apart, four rows take 4 × 28 + 3 × 2 = 118 px before the padding
// and five take 148 px, so a list of about five devices or more scrolls.
constexpr float kListHeight = 150;
constexpr std::uint32_t kNameText = 0xDAE0DF;
constexpr std::uint32_t kPlainName = 0x8FA0B1;
constexpr std::uint32_t kChangeText = 0x9FB3C6;
constexpr std::uint32_t kEntryText = 0xC5D4E3;
constexpr std::uint32_t kListGround = 0x1F252B;
constexpr std::uint32_t kCardGround = 0x2A3038;
constexpr std::uint32_t kCardBorder = 0x424D59;
constexpr std::uint32_t kHint = 0xA7BAC8;
constexpr std::uint32_t kLitBar = 0x86B6DC;
constexpr std::uint32_t kDarkBar = 0x41494B;
constexpr std::uint32_t kAccent = 0x4D7396;
constexpr std::uint32_t kAccentText = 0xF2F7FC;

// `device_menu` and the `open` argument hold this number, so both sides of a comparison with them
// must go through the same cast.
std::uint8_t picker_of(Device kind) { return static_cast<std::uint8_t>(kind); }

// Draws every bar in each state, only the colour differing, so the meter keeps its width as the
// level moves. The 28 px on the left match the picker's, which puts the bars in line with the
// button below them.
toolkit::Div level_meter(std::uint64_t level) {
  const std::size_t lit = lit_bars(level);
  auto meter = toolkit::div().flex_row().items_center().padding_left(toolkit::px(28)).gap(toolkit::px(2));
  for (std::size_t bar = 0; bar < kMeterBars; ++bar) {
    meter.child(toolkit::div()
                    .width(toolkit::px(7))
                    .height(toolkit::px(10))
                    .flex_shrink_0()
                    .rounded(toolkit::px(1))
                    .background(toolkit::rgb(bar < lit ? kLitBar : kDarkBar)));
  }
  return meter;
}

// Everything the card says follows its lines: a new level redraws the card
// alone (a live part) under a new version of them.
std::uint64_t lines_version(const CheckLines& lines) {
  // The texts are joined with line breaks between them, so that words moving from the end of one
  // line to the start of the next still give another version. A field added to `CheckLines` and
  // drawn by the card has to be added here too, or a change in it alone leaves the version as it
  // was.
  std::string said = lines.header;
  for (const LineStatus* line : {&lines.camera, &lines.microphone, &lines.speaker, &lines.network}) {
    said += '\n';
    // The tone counts besides the text: a line can keep its words and change only its tone.
    said += std::to_string(static_cast<int>(line->tone));
    said += line->text;
  }
  // The lit bars go in, not the raw level: two levels that light the same number of bars look
  // alike and must not cost a redraw.
  said += '\n' + std::to_string(lit_bars(lines.level));
  // One digit per flag in this fixed order: in a call, not joining, both devices on and both
  // switches offered reads "101111".
  for (const bool flag : {lines.in_call, lines.joining, lines.mic_on, lines.camera_on, lines.mic_switch, lines.camera_switch}) {
    said += flag ? '1' : '0';
  }
  // The hash is good only for comparing within one run of the program; `std::hash` promises no
  // equal value in another, so it must not be stored.
  return std::hash<std::string>{}(said);
}

using Switch = void (scene::media::MediaSession::*)(bool, scene::media::MediaSession::Context&);

// "check-mic" or "check-camera": asks for the opposite of what the card
// showed, so two presses before the next poll ask for the same thing.
toolkit::Div switch_button(const char* id, bool on, std::string_view word, Switch set, RoomView::Context& cx) {
  // The label names what a press will do, not the present state: a microphone that is on reads
  // "关闭麦克风". `set` is a pointer to a session method, which lets one helper serve both switches.
  return ui::dark_button(toolkit::ElementId(std::string(id)), toolkit::SharedString((on ? "关闭" : "开启") + std::string(word)), false, cx,
                         [on, set](RoomView& view, toolkit::Window&, RoomView::Context& inner) {
                           view.record().media.update(inner.app(), [&](scene::media::MediaSession& session, scene::media::MediaSession::Context& media_cx) {
                             (session.*set)(!on, media_cx);
                           });
                         })
      .flex_shrink_0();
}

// Holds a device's line and its picker 0.25 rem apart, closer than the 0.75 rem between the
// groups, so each picker reads as part of the line above it.
toolkit::Div group(toolkit::Div first) { return toolkit::div().flex_col().gap(toolkit::rems(0.25f)).child(std::move(first)); }

}  // namespace

// `open` is the kind whose list is open, 255 for none.
toolkit::Div RoomView::device_picker(std::uint8_t open, Device kind, const scene::media::MediaSession& session, Context& cx) {
  // Options and name are read anew from the session on each call. With no options there is nothing
  // to pick, so the name stands as plain text without a button, and no list is drawn even when
  // `open` names this kind.
  const auto options = session.device_options(kind);
  const std::string name = classroom::shown_text(session.device_name(kind));
  auto column = toolkit::div().flex_col().padding_left(toolkit::px(28)).gap(toolkit::rems(0.25f));
  if (options.empty()) {
    column.child(ui::text(toolkit::SharedString(name), kPlainName, 11).min_width(toolkit::px(0)).truncate());
    return column;
  }
  // The kind in three forms: its number is compared with `open`, the list's id names the list, and
  // the same id after "pick-" names the button, which keeps the two elements apart.
  const std::uint8_t which = picker_of(kind);
  const char* list_id = classroom::device_list_id(kind);
  column.child(ui::dark_button(toolkit::ElementId(std::string("pick-") + list_id), toolkit::SharedString(), open == which, cx,
                               [which](RoomView& view, toolkit::Window&, Context&) {
                                 // One field serves the three pickers, so at most one list is
                                 // open: the button writes its own kind over whatever was there,
                                 // or `kNoPicker` when its own list is the open one.
                                 view.device_menu = view.device_menu == which ? kNoPicker : which;
                               })
                   .width_full()
                   .height(toolkit::px(26))
                   .padding_x(toolkit::rems(0.5f))
                   .padding_y(toolkit::px(0))
                   .flex_row()
                   .items_center()
                   .gap(toolkit::rems(0.5f))
                   .border(toolkit::px(1))
                   .border_color(toolkit::rgb(kCardBorder))
                   .child(ui::text(toolkit::SharedString(name), kNameText, 11).flex_grow(1).min_width(toolkit::px(0)).truncate())
                   .child(ui::text(toolkit::SharedString(std::string("更换 ▾")), kChangeText, 11).flex_shrink_0()));
  if (open != which) return column;

  auto list = toolkit::div()
                  .id(toolkit::ElementId(std::string(list_id)))
                  .flex_col()
                  .gap(toolkit::px(2))
                  .padding(toolkit::rems(0.25f))
                  .rounded(toolkit::rems(0.375f))
                  .background(toolkit::rgb(kListGround))
                  .max_height(toolkit::px(kListHeight))
                  .overflow_y_scroll()
                  .modal()
                  .walk_by_arrows()
                  .on_key_down(cx.listener<toolkit::KeyDownEvent>(
                      [](RoomView& view, const toolkit::KeyDownEvent& event, toolkit::Window&, Context& inner) {
                        // Other keys are left to go on, since the arrows, Enter and Space have
                        // their own work in the list.
                        if (event.keystroke.key != "escape") return;
                        view.device_menu = kNoPicker;
                        // Without this the same Escape would go on to handlers outside the list
                        // and could close more than the list.
                        inner.app().stop_propagation();
                        inner.notify();
                      }))
                  .on_mouse_down_out(cx.listener<toolkit::MouseDownEvent>(
                      [](RoomView& view, const toolkit::MouseDownEvent&, toolkit::Window&, Context& inner) {
                        view.device_menu = kNoPicker;
                        // Without this a press on the list's own button would first set
                        // `device_menu` to `kNoPicker` here, and the button's toggle would then
                        // open the list again.
                        inner.app().stop_propagation();
                        inner.notify();
                      }));
  for (std::size_t n = 0; n < options.size(); ++n) {
    // The element is named by the list's id and the row's place in it, while the press selects by
    // the device's own id, copied when the row was drawn. If the devices change order before the
    // press is handled, the device shown on the row is still the one asked for.
    auto entry = ui::dark_button(toolkit::ElementId(toolkit::SharedString(std::string(list_id)), n), toolkit::SharedString(),
                               options[n].selected, cx,
                               [kind, id = options[n].id](RoomView& view, toolkit::Window&, Context& inner) {
                                 view.media.update(inner.app(), [&](scene::media::MediaSession& media_session, auto& media_cx) {
                                   media_session.select(kind, id, media_cx);
                                 });
                                 // The list closes on any pick, the device already in use
                                 // included.
                                 view.device_menu = kNoPicker;
                               })
                   .flex_shrink_0()
                   .width_full()
                   .height(toolkit::px(28))
                   .padding_x(toolkit::rems(0.5f))
                   .flex_row()
                   .items_center()
                   .child(ui::text(toolkit::SharedString(classroom::device_row_text(options[n])), kEntryText, 11)
                              .min_width(toolkit::px(0))
                              .truncate());
    // The device in use is where the keyboard comes into the list.
    if (options[n].selected) entry.default_control();
    // The row is complete only here: the default control has to be set before the entry is moved
    // into the list.
    list.child(std::move(entry));
  }
  column.child(std::move(list));
  return column;
}

// Turns the session into the card in two steps: `read_check_call` takes what matters of the call,
// then `check_lines` makes the texts, tones and switches out of that and the view's own flags. The
// elements below draw mostly from `lines`, so a change of wording belongs there; the pickers alone
// read the session again for their devices.
toolkit::Div RoomView::device_check_view(Context& cx) {
  const auto& session = media.read(cx.app());
  CheckCall read = read_check_call(session, tag);
  // Only the picture and the call are moved out of `read`; `selection_missing` and
  // `preview_version` are still read from it further down.
  const scene::media::Image preview = std::move(read.preview);
  CheckInputs inputs;
  inputs.call = std::move(read.call);
  inputs.selection_missing = read.selection_missing;
  // The lines need to know only whether there is a picture; the picture itself goes straight to
  // the box.
  inputs.preview = preview != nullptr;
  inputs.grant_pending = grant_pending;
  inputs.media_wanted = media_wanted;
  inputs.connected = state.connected();
  inputs.speaker_tested = speaker_tested;
  const CheckLines lines = check_lines(inputs);

  auto header = toolkit::div()
                    .flex_row()
                    .items_center()
                    .child(ui::text(toolkit::SharedString(std::string(kCheckTitle)), 0xE6EEF6, 16))
                    .child(toolkit::div().flex_grow(1))
                    .child(ui::text(toolkit::SharedString(lines.header), kHint, 11));

  // 288 × 162 is 16:9. The picture covers the box and the overflow is cut: a 4:3 picture is scaled
  // to 288 × 216 and loses 54 px of its height.
  auto box = toolkit::div()
                 .id("check-preview")
                 .flex_shrink_0()
                 .width(toolkit::px(288))
                 .height(toolkit::px(162))
                 .rounded(toolkit::rems(0.375f))
                 .overflow_hidden()
                 .background(toolkit::rgb(kListGround))
                 .flex_col()
                 .items_center()
                 .justify_center();
  if (preview) {
    box.child(toolkit::img(preview)
                  .size_full()
                  .object_fit(toolkit::ObjectFit::Cover)
                  .keep_scaled(toolkit::ElementId("check-preview-picture"), read.preview_version));
  } else {
    // With no picture the box repeats the camera line's text, so the reason stands where the
    // picture is looked for. The gap is set only here, as the picture has no neighbour to be kept
    // from.
    box.gap(toolkit::rems(0.5f))
        .child(ui::icon(ui::Icon::Camera).size(toolkit::px(24)).text_color(toolkit::rgb(0x7F90A1)))
        .child(ui::text(toolkit::SharedString(lines.camera.text), 0x98A9B9, 11));
  }

  const std::uint8_t open = device_menu;
  // The test button shares the row with the speaker's line, so the speaker's picker follows as a
  // separate child of the column instead of sitting in a `group`.
  auto speaker = toolkit::div()
                     .flex_row()
                     .items_start()
                     .gap(toolkit::rems(0.5f))
                     .child(device_row(ui::Icon::Volume, "扬声器", "电脑音量需打开", lines.speaker).flex_grow(1).min_width(toolkit::px(0)))
                     .child(ui::dark_button("speaker-test", toolkit::SharedString(std::string("播放测试音")), speaker_tested, cx,
                                            [](RoomView& view, toolkit::Window&, Context& inner) {
                                              view.media.update(inner.app(), [](scene::media::MediaSession& media_session, auto&) {
                                                media_session.test_speaker();
                                              });
                                              // Records that the button was pressed, not that a
                                              // sound was heard: it is set whatever `test_speaker`
                                              // did. The next frame passes it to `check_lines` and
                                              // shows the button as selected.
                                              view.speaker_tested = true;
                                            })
                                .height(toolkit::px(24))
                                .flex_shrink_0());
  // A basis and a minimum width of zero give the column just what the preview leaves, and make
  // long device names truncate instead of widening the card. At 16 px to the rem that is about 600
  // − 40 − 288 − 16 = 256 px.
  auto right = toolkit::div()
                   .flex_col()
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(toolkit::px(0))
                   .min_width(toolkit::px(0))
                   .gap(toolkit::rems(0.75f))
                   .child(group(device_row(ui::Icon::Camera, "摄像头", "", lines.camera))
                              .child(device_picker(open, Device::Camera, session, cx)))
                   .child(group(device_row(ui::Icon::Mic, "麦克风", "", lines.microphone))
                              .child(level_meter(lines.level))
                              .child(device_picker(open, Device::Microphone, session, cx)))
                   .child(std::move(speaker))
                   .child(device_picker(open, Device::Speaker, session, cx))
                   .child(device_row(ui::Icon::Network, "网络", "", lines.network));

  // A notice about the call takes the place of the standing hint while it has text.
  auto footer = toolkit::div()
                    .flex_row()
                    .items_center()
                    .gap(toolkit::rems(0.5f))
                    .child(ui::text(toolkit::SharedString(media_notice.text().empty() ? std::string(kCheckHint) : media_notice.text()), kHint, 11)
                               .flex_grow(1)
                               .min_width(toolkit::px(0)));
  // `mic_switch` decides whether the button is there at all, `mic_on` what it says and asks for;
  // the camera's pair below works the same way.
  if (lines.mic_switch) footer.child(switch_button("check-mic", lines.mic_on, "麦克风", &scene::media::MediaSession::set_microphone, cx));
  if (lines.camera_switch) footer.child(switch_button("check-camera", lines.camera_on, "摄像头", &scene::media::MediaSession::set_camera, cx));
  // A press only hides the card and moves the focus; it leaves the call and the devices as they
  // are. As the default control it is the card's counterpart of the selected row in an open list.
  footer.child(ui::dark_button("enter-classroom", toolkit::SharedString(std::string("进入课堂")), false, cx,
                               [](RoomView& view, toolkit::Window& window, Context& inner) {
                                 view.device_check = false;
                                 // The class starts with the board's keys, as after a tool.
                                 window.focus(view.classroom.read(inner.app()).board.read(inner.app()).focus);
                               })
                   .flex_shrink_0()
                   .height(toolkit::px(30))
                   .padding_x(toolkit::rems(1))
                   .background(toolkit::rgb(kAccent))
                   .text_color(toolkit::rgb(kAccentText))
                   .text_size(toolkit::px(12))
                   .default_control());

  // The version is taken from the same `lines` the children were built from, so it always
  // describes what this frame draws.
  return toolkit::div()
      .id("check-card")
      .live_part(toolkit::ElementId("check-card-lines"), lines_version(lines))
      .flex_col()
      .width(toolkit::px(600))
      .padding(toolkit::rems(1.25f))
      .gap(toolkit::rems(1))
      .rounded(toolkit::rems(0.5f))
      .background(toolkit::rgb(kCardGround))
      .border(toolkit::px(1))
      .border_color(toolkit::rgb(kCardBorder))
      .shadow(toolkit::shadow_large())
      .child(std::move(header))
      .child(toolkit::div()
                 .flex_row()
                 .items_start()
                 .gap(toolkit::rems(1))
                 .child(std::move(box))
                 .child(std::move(right)))
      .child(std::move(footer));
}

// Puts sample devices straight into the session's status and opens the microphone list, so the
// pickers can be shown without the hardware. Turning it off erases the six entries rather than
// restoring what they held before.
void RoomView::smoke_device_lists(bool on, Context& cx) {
  // These must stay the same keys as those written below, or turning the samples off leaves some
  // of them behind.
  static constexpr const char* kKeys[] = {"cameraDevices", "cameraSelectedId", "micDevices",
                                          "micSelectedId", "speakerDevices",   "speakerSelectedId"};
  media.update(cx.app(), [on](scene::media::MediaSession& session, scene::media::MediaSession::Context& media_cx) {
    auto& status = session.state;
    // A null status is made an object first, since the next test would otherwise pass over it. A
    // status of any other kind is left alone: indexing it by a key would throw.
    if (on && status.is_null()) status = nlohmann::json::object();
    if (on && status.is_object()) {
      const auto device = [](const char* id, const char* name) { return nlohmann::json{{"id", id}, {"name", name}}; };
      status["cameraDevices"] = nlohmann::json::array({device("facetime", "FaceTime 高清摄像头（内建）"), device("ugreen", "UGREEN Camera 2K")});
      // Each selected id names the first device of its list, leaving the second as a row that is
      // not in use. The microphones and speakers share the ids "built-in" and "headset", which
      // works because a pick passes the kind along with the id.
      status["cameraSelectedId"] = "facetime";
      status["micDevices"] = nlohmann::json::array({device("built-in", "MacBook Pro 麦克风"), device("headset", "USB 耳机麦克风")});
      status["micSelectedId"] = "built-in";
      status["speakerDevices"] = nlohmann::json::array({device("built-in", "MacBook Pro 扬声器"), device("headset", "USB 耳机")});
      status["speakerSelectedId"] = "built-in";
    } else if (status.is_object()) {
      // Erasing a key that is not there does nothing, so turning the samples off twice, or without
      // having turned them on, is harmless.
      for (const char* key : kKeys) status.erase(key);
    }
    // The status was changed directly, not through one of the session's own methods, so its
    // observers have to be told here.
    media_cx.notify();
  });
  // Turning the samples off closes whichever list is open, not just the microphone's.
  device_menu = on ? picker_of(Device::Microphone) : kNoPicker;
  cx.notify();
}

}  // namespace workspace::room
