/*
 * Builds the styled elements that the student pages are put together from, each returned by value
 * so that the caller can go on adding a width, text or children. Colours and letters come from
 * tone_colors, avatar_color and avatar_letter, and no state is kept between calls. Table cells and
 * the parts of the literacy bar share one layout rule: a basis of 0 with a growth weight, so
 * widths follow the weights and not the content.
 */
#include "workspace/product/students/cells.h"

#include <string>
#include <utility>

#include "widgets/helpers.h"
#include "widgets/palette.h"
#include "workspace/product/students/lists.h"

namespace workspace::product::students {

using toolkit::px;
using toolkit::rems;

toolkit::Div avatar(std::string_view key, std::string_view name, float size) {
  // The letter grows only above each bound: sizes 30, 40 and 41 give letters of 13, 15 and 24.
  const float letter = size > 40 ? 24 : (size > 30 ? 15 : 13);
  return toolkit::div()
      .size(px(size))
      .flex_shrink_0()
      .rounded(px(9999))
      .background(toolkit::rgb(avatar_color(key)))
      .flex()
      .items_center()
      .justify_center()
      .child(ui::text(avatar_letter(name), 0xFFFFFF, letter).font_weight(toolkit::FontWeight::semibold()));
}

toolkit::Div cell(float weight) { return toolkit::div().flex_grow(weight).flex_basis(px(0)).min_width(px(0)); }

void header_cells(toolkit::Div& row, std::span<const Column> columns) {
  for (const auto& column : columns) row.child(cell(column.weight).child(ui::text(std::string(column.title), ui::palette::kSecondaryText, 12)));
}

toolkit::Div failure_box(const std::string& message, toolkit::Div retry) {
  return toolkit::div()
      .flex_row()
      .items_center()
      .gap(rems(0.75f))
      .padding(rems(0.75f))
      .rounded(rems(0.375f))
      .background(toolkit::rgb(0xFBECEA))
      .child(ui::text("读不到：" + message, 0xB74444, 12).flex_1().min_width(px(0)))
      .child(std::move(retry));
}

toolkit::Div pill(Tone tone) {
  const auto colors = tone_colors(tone);
  return toolkit::div()
      .flex_row()
      .height(px(22))
      .padding_x(rems(0.5f))
      .padding_y(px(0))
      .gap(rems(0.25f))
      .items_center()
      .flex_shrink_0()
      .rounded(px(9999))
      .background(toolkit::rgb(colors.background))
      .text_color(toolkit::rgb(colors.text))
      .text_size(px(12))
      .whitespace_nowrap();
}

toolkit::Div literacy_bar(const quro_core::control::study::Counts& counts, float height) {
  auto bar = toolkit::div()
                 .flex_row()
                 .height(px(height))
                 .rounded(px(height / 2))
                 .overflow_hidden()
                 .background(toolkit::rgb(kBarGround))
                 .items_center();
  // The raw count is the growth weight, so no total is needed: 30 stable, 10 new and 60 untested
  // take 30%, 10% and 60% of the width, and a count of 0 takes none. Parts stand in the order of
  // the calls below.
  auto segment = [&](std::uint64_t count, std::optional<std::uint32_t> color) {
    auto part = toolkit::div().flex_grow(static_cast<float>(count)).flex_basis(px(0)).min_width(px(0)).height(toolkit::relative(1));
    if (color) part.background(toolkit::rgb(*color));
    bar.child(std::move(part));
  };
  segment(counts.stable, kStableColor);
  segment(counts.fresh, kNewColor);
  segment(counts.due, kDueColor);
  // Widened to 64 bits before the addition, so the sum cannot wrap at 32 bits.
  segment(std::uint64_t{counts.failed} + counts.lost, kNotLearnedColor);
  segment(counts.untested, std::nullopt);
  return bar;
}

toolkit::Div swatch(std::uint32_t color) {
  return toolkit::div().size(px(10)).flex_shrink_0().rounded(px(3)).background(toolkit::rgb(color));
}

}  // namespace workspace::product::students
