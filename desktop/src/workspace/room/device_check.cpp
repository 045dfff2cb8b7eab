/*
 * Turns one drawing's view of the class call into the words, tones and switches of the device
 * card, and keeps nothing between drawings. The call is first read out of the media session.
 * `check_lines` then sets the flags and the level, and hands the partly filled result to the
 * camera, microphone and network functions, which read those fields, so they must be set first.
 * Each of these functions tests its cases in order and the first match decides the line.
 */
#include "workspace/room/device_check.h"

#include <algorithm>

#include <fmt/format.h>

#include "scene/media/media_status.h"
#include "scene/stage.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/classroom/media_texts.h"

namespace workspace::room {
namespace {

constexpr std::uint64_t kLevelCap = 100;
// With the microphone on, level 5 still asks the user to speak and level 6 counts as heard.
constexpr std::uint64_t kHeardLevel = 6;
constexpr std::uint64_t kSlowRtt = 400;
constexpr std::uint64_t kLossyPercent = 15;
constexpr std::uint64_t kBarStep = 7;

// Outside the call nothing else is judged, since permission and device state mean little there.
// The teacher's ban comes before a device failure, as the user can do nothing about the device
// while banned.
LineStatus camera_line(const CheckInputs& inputs, const CheckLines& lines) {
  if (!lines.in_call) return {Tone::Waiting, lines.joining ? "等待音视频连接…" : "尚未连接"};
  if (!inputs.call.camera_allowed) return {Tone::Problem, "老师已禁止摄像头"};
  if (quro_core::scene::camera::failed(inputs.call.camera_state)) return {Tone::Problem, classroom::camera_status_text(inputs.call.camera_state)};
  if (lines.camera_on && inputs.preview) return {Tone::Fine, "画面正常"};
  // Switched on, but no picture has arrived yet.
  if (lines.camera_on) return {Tone::Waiting, "正在打开摄像头…"};
  return {Tone::Problem, "已关闭，进入后可在视频区开启"};
}

LineStatus microphone_line(const CheckInputs& inputs, const CheckLines& lines) {
  if (!lines.in_call) return {Tone::Waiting, "等待音视频连接…"};
  if (!inputs.call.mic_allowed) return {Tone::Problem, "老师已禁止开麦"};
  if (inputs.selection_missing) return {Tone::Problem, "所选麦克风未连接，请在下面重新选择"};
  // The level is that of this drawing, so the line goes back to this request when the user falls
  // silent.
  if (lines.mic_on && lines.level < kHeardLevel) return {Tone::Waiting, "说句话，看看音量条是否跳动"};
  if (lines.mic_on) return {Tone::Fine, "能听到你的声音"};
  return {Tone::Problem, "已静音"};
}

LineStatus network_line(const CheckInputs& inputs, const CheckLines& lines) {
  if (!inputs.connected) return {Tone::Problem, "课堂连接中断，正在恢复"};
  const std::uint64_t rtt = inputs.call.rtt;
  const std::uint64_t loss = inputs.call.down_loss;
  // A round trip of 0 counts as not measured, and the line then says only that the class is
  // connected.
  if (rtt != 0 && lines.in_call) {
    // Both limits are exclusive: 399 ms with 14% loss is fine, while 400 ms or 15% is a problem.
    return {rtt < kSlowRtt && loss < kLossyPercent ? Tone::Fine : Tone::Problem, fmt::format("延迟 {} ms · 丢包 {}%", rtt, loss)};
  }
  return {Tone::Fine, "课堂已连接"};
}

}  // namespace

std::uint32_t tone_colour(Tone tone) {
  switch (tone) {
    case Tone::Problem:
      return 0xE0ABA6;
    case Tone::Fine:
      return 0x8FD0A8;
    case Tone::Waiting:
      // Leaves the switch for the shared grey below, which also serves a value outside the enum.
      break;
  }
  return 0x6B7884;
}

CheckCall read_check_call(const scene::media::MediaSession& session, const std::string& tag) {
  CheckCall read;
  read.call = classroom::read_call(session, tag, {});
  read.selection_missing = scene::media::read_media_status(session.state).mic_selection_missing;
  // Unless this class's call is in the room under a known user, the preview stays empty and its
  // version 0, so another room's picture is not shown.
  if (read.call.ours && read.call.phase == 2 && !session.user.empty()) {
    const quro_core::scene::model::LiveSource own{session.room, session.user};
    read.preview = session.image(own);
    read.preview_version = session.image_version(own);
  }
  return read;
}

CheckLines check_lines(const CheckInputs& inputs) {
  const auto& call = inputs.call;
  CheckLines lines;
  lines.in_call = call.ours && call.phase == 2;
  // Joining covers the whole way to the call: the grant request, the wait to join again and the
  // connecting phase.
  lines.joining = !lines.in_call && (inputs.grant_pending || inputs.media_wanted || call.phase == 1);
  lines.header = lines.in_call ? "音视频已连接" : lines.joining ? "正在连接音视频…" : "音视频未连接";
  lines.mic_on = call.mic;
  lines.camera_on = call.camera;
  // Forced to 0 when muted or outside the call, so that the meter goes dark; a volume of 250
  // becomes 100.
  lines.level = lines.in_call && lines.mic_on ? std::min(call.mic_volume, kLevelCap) : 0;
  lines.camera = camera_line(inputs, lines);
  lines.microphone = microphone_line(inputs, lines);
  lines.speaker = inputs.speaker_tested ? LineStatus{Tone::Fine, "已播放测试音，听到即正常"}
                                        : LineStatus{Tone::Waiting, "点右侧按钮播放测试音"};
  lines.network = network_line(inputs, lines);
  // The switches follow the teacher's permission and not the present state, so a muted microphone
  // can be turned on again.
  lines.mic_switch = lines.in_call && call.mic_allowed;
  lines.camera_switch = lines.in_call && call.camera_allowed;
  return lines;
}

// Level 0 lights no bar, 7 lights one, 8 lights two, and from 92 on all 14 are lit.
std::size_t lit_bars(std::uint64_t level) {
  std::size_t lit = 0;
  while (lit < kMeterBars && level > kBarStep * lit) ++lit;
  return lit;
}

toolkit::Div device_row(ui::Icon icon, std::string_view title, std::string_view detail, const LineStatus& status) {
  auto heading = toolkit::div()
                     .flex_row()
                     .items_center()
                     .gap(toolkit::rems(0.5f))
                     .child(ui::text(toolkit::SharedString(std::string(title)), 0xE6EEF6, 12).flex_shrink_0());
  if (!detail.empty()) {
    // The title keeps its width; the zero minimum lets the detail shrink instead.
    heading.child(ui::text(toolkit::SharedString(classroom::shown_text(detail)), 0x8FA0B1, 11)
                      .min_width(toolkit::px(0))
                      .truncate());
  }
  auto state = toolkit::div()
                   .flex_row()
                   .items_center()
                   .gap(toolkit::rems(0.5f))
                   .child(toolkit::div()
                              .size(toolkit::px(7))
                              .flex_shrink_0()
                              .rounded(toolkit::px(3.5f))
                              .background(toolkit::rgb(tone_colour(status.tone))))
                   .child(ui::text(toolkit::SharedString(status.text), 0xC5D4E3, 11));
  return toolkit::div()
      .flex_row()
      .items_start()
      .gap(toolkit::rems(0.75f))
      .child(ui::icon(icon).size(toolkit::px(16)).text_color(toolkit::rgb(0xAFBFD0)).margin_top(toolkit::px(1)))
      .child(toolkit::div()
                 .flex_col()
                 .flex_grow(1)
                 .min_width(toolkit::px(0))
                 .gap(toolkit::px(2))
                 .child(std::move(heading))
                 .child(std::move(state)));
}

}  // namespace workspace::room
