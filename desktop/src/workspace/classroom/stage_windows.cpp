/*
 * Works out the parts of the camera windows on the board and gathers two lists for a drawing. The
 * window helpers depend on their arguments alone. `live_pictures` and `sending_rows` return rows
 * by value, so the drawing works from one reading of the media session and of the transfers.
 */
#include "workspace/classroom/stage_windows.h"

#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/cloud_scene/sending.h"

namespace workspace::classroom {
namespace windows {

std::string window_key(const quro_core::kit::Uuid& id) { return "window:" + id.to_string(); }

// On a stage 600 high, a window at 100 of height 200 gets 197, just below it with 3 px of overlap.
// At 400 with height 180 there is no room below, so -43 puts the bar above, overlapping by 1 px.
// At 20 with height 560 neither fits and 516 keeps it inside.
float bar_top(float y, float height, float stage_height) {
  constexpr float kBar = 44;
  if (stage_height >= y + height + kBar) return height - 3;
  if (y >= kBar) return -43;
  return height - kBar;
}

toolkit::Div name_tag(std::string name, bool muted, bool lit) {
  // Muted wins over lit.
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
    // The image must be fetched before `source` is moved into the row.
    auto image = session.image(source);
    pictures.push_back({std::move(source), std::move(image)});
  }
  return pictures;
}

std::vector<SendingRow> sending_rows(const std::vector<cloud_scene::Sending>& sending) {
  std::vector<SendingRow> rows;
  rows.reserve(sending.size());
  for (const auto& entry : sending) {
    // A missing progress gives an empty status and a missing transfer gives 0 of 0.
    rows.push_back({entry.id, entry.name, entry.progress ? entry.progress->get() : std::string(),
                    entry.transfer ? entry.transfer->bytes() : std::pair<std::uint64_t, std::uint64_t>{0, 0}, entry.error});
  }
  return rows;
}

}  // namespace workspace::classroom
