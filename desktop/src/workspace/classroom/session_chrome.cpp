/*
 * Derives small visible pieces from plain session and media values: notices from two snapshots of
 * a student's rights, a quality level from the media state, and the elements that draw such
 * values. `permissions_of` takes a snapshot out of a chrome and `permission_notices` compares two
 * of them, so the caller has to hold on to the earlier one. `network_level` gives the kind of
 * level `network_bars` accepts, where 0 means no element. Apart from a constant table of notices,
 * nothing is kept between calls.
 */
#include "workspace/classroom/session_chrome.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "scene/media/media_status.h"
#include "widgets/section.h"
#include "workspace/classroom/call_frame.h"

namespace workspace::classroom {
namespace {

struct RightNotices {
  Notice granted;
  Notice withdrawn;
};

// The rows must stay in the order operation, audio, video, screen, because `permission_notices`
// picks them by the index of the right. The table is built once, on the first call.
const std::array<RightNotices, 4>& notice_table() {
  static const std::array<RightNotices, 4> table{{
      {{ui::Icon::Pen, "老师已授权你操作，可以写字、点课件了", true}, {ui::Icon::Lock, "老师已收回操作授权", false}},
      {{ui::Icon::Mic, "老师允许你开麦了", true}, {ui::Icon::MicOff, "老师已关闭你的麦克风", false}},
      {{ui::Icon::Camera, "老师允许你开摄像头了", true}, {ui::Icon::CameraOff, "老师已关闭你的摄像头", false}},
      {{ui::Icon::Screen, "老师允许你共享屏幕了", true}, {ui::Icon::Screen, "老师已收回屏幕共享", false}},
  }};
  return table;
}

}  // namespace

Permissions permissions_of(const SessionChrome& chrome) {
  // The fields are filled by position and all are bool, so a swapped pair would still compile and
  // report the wrong right.
  return {chrome.can_operate, chrome.can_audio, chrome.can_video, chrome.can_share_screen};
}

std::vector<Notice> permission_notices(const Permissions& before, const Permissions& after) {
  // Each pair holds the earlier value first and the later one second. If only audio goes from
  // false to true, index 1 alone differs and the result is the single granted notice of the
  // table's second row.
  const std::array<std::pair<bool, bool>, 4> rights{{{before.operation, after.operation},
                                                     {before.audio, after.audio},
                                                     {before.video, after.video},
                                                     {before.screen, after.screen}}};
  std::vector<Notice> notices;
  for (std::size_t i = 0; i < rights.size(); ++i) {
    if (rights[i].first == rights[i].second) continue;
    notices.push_back(rights[i].second ? notice_table()[i].granted : notice_table()[i].withdrawn);
  }
  return notices;
}

std::uint8_t network_level(const nlohmann::json& media_state) {
  const scene::media::MediaStatus status = scene::media::read_media_status(media_state);
  return network_quality(status.phase, status.rtt, status.down_loss);
}

std::optional<toolkit::Div> network_bars(std::uint8_t level) {
  if (level == 0) return std::nullopt;
  // The colour depends on the level as a whole, so all lit bars share it. A level above 3 is
  // treated like 3.
  const std::uint32_t lit = level >= 3 ? 0x9EC694 : level == 2 ? 0xE5CB72 : 0xE0ABA6;
  auto pill = toolkit::div()
                  .flex_row()
                  .items_end()
                  .height(toolkit::px(18))
                  .padding_y(toolkit::px(3))
                  .padding_x(toolkit::px(4))
                  .gap(toolkit::px(1.5f))
                  .rounded(toolkit::px(4))
                  .background(toolkit::rgba(0x14202DC0));
  for (int i = 0; i < 3; ++i) {
    // The bars are 5, 8.5 and 12 px high, the last being the pill's 18 px less 3 px of padding at
    // top and bottom. Level 2 lights indices 0 and 1 and leaves the tallest grey.
    pill.child(toolkit::div()
                   .width(toolkit::px(3))
                   .height(toolkit::px(5.0f + 3.5f * static_cast<float>(i)))
                   .rounded(toolkit::px(1))
                   .background(toolkit::rgb(i < level ? lit : 0x55606A)));
  }
  return pill;
}

toolkit::Div tile_badge(ui::Icon icon, std::uint32_t colour) {
  return toolkit::div()
      .flex()
      .items_center()
      .justify_center()
      .size(toolkit::px(18))
      .rounded(toolkit::px(4))
      .background(toolkit::rgba(0x14202DC0))
      .child(ui::icon(icon).size(toolkit::px(12)).text_color(toolkit::rgb(colour)));
}

toolkit::Div progress_bar(float fraction) {
  // Not-a-number is caught before the clamp: its comparisons are all false, so `std::clamp` would
  // hand it on as the width.
  const float shown = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  return toolkit::div()
      .width_full()
      .height(toolkit::px(4))
      .rounded(toolkit::px(9999))
      .background(toolkit::rgb(0x3A4652))
      .child(toolkit::div()
                 .height_full()
                 .width(toolkit::relative(shown))
                 .rounded(toolkit::px(9999))
                 .background(toolkit::rgb(0x86B6DC)));
}

}  // namespace workspace::classroom
