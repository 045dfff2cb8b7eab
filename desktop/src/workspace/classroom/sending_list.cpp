// The sending list at the bottom of the board: one card per transfer of the
// cloud scene, with its bar while it runs and a close button once it failed.
// The background job writes the byte counters and the step text while this
// reads them, so each is read once per drawing.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "scene/web/occluder.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/classroom/sending_cards.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::classroom {
namespace sending {

// Testing `sent >= total` first also catches a total of 0, so the division never has a zero
// divisor. A counter that runs past its total still gives 1, and 512 of 2048 gives 0.25. The
// quotient is taken in double, as large byte counts don't fit a float exactly.
float fraction(std::uint64_t sent, std::uint64_t total) {
  if (sent >= total) return total > 0 ? 1.0f : 0.0f;
  return static_cast<float>(static_cast<double>(sent) / static_cast<double>(total));
}

// Adding 1023 before the integer division rounds up, so 1 byte reads "1 KB" and 1025 bytes read "2
// KB". The sum can't overflow, as this branch only sees counts below 1 MiB. 1572864 bytes take the
// other branch and read "1.5 MB".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKb = 1024;
  constexpr std::uint64_t kMb = 1024 * 1024;
  if (bytes < kMb) return fmt::format("{} KB", (bytes + kKb - 1) / kKb);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / static_cast<double>(kMb));
}

// A transfer with no known bytes, 0 of 0, falls into the first branch and shows its step text.
// 524288 of 2097152 bytes gives "已上传 25% · 512 KB / 2.0 MB".
std::string detail(std::uint64_t sent, std::uint64_t total, const std::string& stage) {
  if (sent >= total) return stage;
  return fmt::format("已上传 {:.0f}% · {} / {}", static_cast<double>(fraction(sent, total)) * 100.0, size_text(sent),
                     size_text(total));
}

// A board 1000 px wide gives 350. At 310 px centring would give 5, so the edge distance of 8 wins,
// as it does for a width of 0, where centring would be negative.
float stack_left(float width) { return std::max((width - kCardWidth) * 0.5f, kEdge); }

}  // namespace sending

namespace {

// This one goes to `toolkit::rgba`, hence eight digits; the three text colours below have six.
constexpr std::uint32_t kCard = 0x1B2633F0;
constexpr std::uint32_t kHeader = 0xE6EEF6;
constexpr std::uint32_t kDetail = 0xA7BAC8;
constexpr std::uint32_t kError = 0xE0AAA6;

}  // namespace

std::optional<toolkit::Div> ClassroomView::sending_list(const scene::web::Occluders& occluders, Context& cx) {
  if (!cloud) return std::nullopt;
  const auto& entries = cloud->read(cx.app()).sending;
  if (entries.empty()) return std::nullopt;
  const float width = board.read(cx.app()).bounds.size.width;
  auto stack = toolkit::div()
                   .id("sending-list")
                   .absolute()
                   .bottom(toolkit::rems(0.75f))
                   .left(toolkit::px(sending::stack_left(width)))
                   .width(toolkit::px(sending::kCardWidth))
                   .flex_col()
                   .gap(toolkit::rems(0.5f))
                   .child(scene::web::occluder(occluders));
  for (const auto& entry : entries) {
    // The error alone decides how the card looks: when it is set the card gets a close button and
    // the error text, and neither the transfer nor the progress is read.
    const bool failed = entry.error.has_value();
    // The name may shrink below its natural width and is then cut off, while the close button does
    // not shrink, so a long file name can't push the button out of the card.
    auto header = toolkit::div()
                      .flex_row()
                      .items_center()
                      .gap(toolkit::rems(0.5f))
                      .child(ui::text(toolkit::SharedString(fmt::format("{} {}", failed ? "发送失败" : "正在发送", entry.name)),
                                      kHeader, 12)
                                 .flex_1()
                                 .min_width(toolkit::px(0))
                                 .truncate());
    if (failed) {
      // The press comes after this drawing, when the list may have changed, so the handler keeps
      // its own copy of the id rather than the `entry` reference.
      const quro_core::kit::Uuid id = entry.id;
      header.child(ui::dark_button(toolkit::ElementId("dismiss-send-" + id.to_string()), toolkit::SharedString(std::string("关闭")),
                                   false, cx, [id](ClassroomView& view, toolkit::Window&, Context& inner) {
                                     // Tested again at press time, because the check at the top of
                                     // the method only covers the drawing.
                                     if (view.cloud) {
                                       view.cloud->update(inner.app(), [&](cloud_scene::CloudScene& scene, auto& in_scene) {
                                         scene.dismiss_sending(id, in_scene);
                                       });
                                     }
                                     inner.notify();
                                   })
                       .flex_shrink_0());
    }
    auto card = toolkit::div()
                    .flex_col()
                    .gap(toolkit::rems(0.5f))
                    .padding(toolkit::rems(0.75f))
                    .rounded(toolkit::rems(0.5f))
                    .background(toolkit::rgba(kCard))
                    .shadow(toolkit::shadow_large())
                    .child(std::move(header));
    if (failed) {
      card.child(ui::text(toolkit::SharedString(*entry.error), kError, 11));
    } else {
      // One pair feeds both the bar and the line under it, so the two agree even if the job counts
      // on in between.
      const auto [sent, total] = entry.transfer->bytes();
      card.child(progress_bar(sending::fraction(sent, total)))
          .child(ui::text(toolkit::SharedString(sending::detail(sent, total, entry.progress->get())), kDetail, 11));
    }
    stack.child(std::move(card));
  }
  return stack;
}

}  // namespace workspace::classroom
