// The learning record's characters tab: how many characters were tested
// and are known securely, the characters to review with the practice that
// opens inside the window, and the history of literacy tests.
#include <fmt/format.h>

#include "control/study/links.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/product/family/layout.h"
#include "workspace/product/family_study/about.h"
#include "workspace/product/family_study/pieces.h"
#include "workspace/product/product_root.h"

namespace workspace::product {
namespace {

using toolkit::px;

// One card with a label and a count. The zero flex basis makes cards in the same row share its
// width equally, whatever the length of their numbers.
toolkit::Div figure(std::string id, const char* label, std::uint32_t number) {
  return ui::card(toolkit::div().id(std::move(id)).flex_col().flex_1().flex_basis(px(0)).min_width(px(0)).gap(px(2)).padding(px(20)))
      .child(ui::text(std::string(label), family::kFamilyMuted, 12))
      .child(toolkit::div()
                 .flex_row()
                 .items_end()
                 .gap(px(4))
                 .child(ui::text(std::to_string(number), family::kFamilyInk, 26).font_weight(toolkit::FontWeight::semibold()))
                 .child(ui::text("字", family::kFamilyInk, 13).margin_bottom(px(5))));
}

}  // namespace

// The card of characters to review, with the button that opens practice for them. record_chars
// adds it when the review list has entries, so no text for an empty list is needed here.
toolkit::Div ProductRoot::review_panel(bool busy_now, const quro_core::control::study::Profile& profile,
                                       const quro_core::control::study::LiteracyDetail& literacy, Context& cx) {
  // The click handler keeps its own copies of the student id and the bank id, because it runs
  // after this call has returned and must not hold on to the profile passed in.
  auto practise = ui::control(
      toolkit::ElementId("family-practise"), toolkit::SharedString(), true, kAccentColor, cx,
      [student = profile.student.user_id, bank = literacy.summary.bank_id](ProductRoot& root, toolkit::Window&, Context& inner) {
        // Busy is read again at the click, from the root as it is then. The busy_now flag used for
        // drawing is from the last render and may be out of date.
        if (root.busy) return;
        // A literacy record without a bank id asks for the student's practice alone.
        root.open_site(quro_core::control::study::learn_link(quro_core::control::study::website(), student,
                                                             bank.empty() ? std::nullopt : std::optional<std::string_view>(bank)),
                       std::nullopt, inner);
      });
  practise.flex_row()
      .items_center()
      .gap(px(8))
      .height(px(36))
      .padding_x(px(18))
      .child(ui::icon(ui::Icon::Pen).size(px(15)).text_color(toolkit::rgb(0xFFFFFF)))
      .child(ui::text("练一练", 0xFFFFFF, 14));
  // This changes the look alone: the button is dimmed and loses its pointer cursor, while the
  // check inside the handler is what stops the click.
  if (busy_now) practise.opacity(0.45f).cursor_default();
  const auto squares = family_study::plain_squares(literacy.review);
  return ui::card(toolkit::div().id("record-review").flex_col().gap(px(16)).padding(px(20)))
      .child(toolkit::div()
                 .flex_row()
                 .items_start()
                 .gap(px(16))
                 .child(toolkit::div()
                            .flex_col()
                            .gap(px(4))
                            .flex_1()
                            .min_width(px(0))
                            .child(ui::text("需要复习", family::kFamilyInk, 16).font_weight(toolkit::FontWeight::semibold()))
                            .child(ui::text("上次测试没认出来的字，和记得还不牢的字。", family::kFamilyMuted, 12)))
                 .child(std::move(practise)))
      .child(family_study::squares(squares, family_study::kPale, 52));
}

// Builds the tab in two parts: the figures and the review card form the main column, and the test
// history goes beside them. All of it comes from the profile's literacy record.
toolkit::Div ProductRoot::record_chars(bool busy_now, const quro_core::control::study::Profile* profile,
                                       std::string empty, family::Wide wide, Context& cx) {
  // A missing profile and a profile without a literacy record end in the same card, so the
  // caller's text has to tell them apart where that matters. Past this point the record can be
  // dereferenced.
  if (profile == nullptr || !profile->literacy) {
    return ui::card(toolkit::div().id("record-chars").flex_col().padding(px(20)))
        .child(ui::text(std::move(empty), family::kFamilyMuted, 13).id("record-chars-empty"));
  }
  const auto& literacy = *profile->literacy;
  auto main = toolkit::div()
                  .flex_col()
                  .gap(px(20))
                  .child(toolkit::div()
                             .flex_row()
                             .gap(px(20))
                             .child(figure("record-tested", "已测", literacy.summary.tested))
                             .child(figure("record-stable", "认得稳", literacy.summary.counts.stable)));
  // With nothing to review the whole card is left out, and the practice button goes with it.
  if (!literacy.review.empty()) main.child(review_panel(busy_now, *profile, literacy, cx));

  // The bottom padding is 8 px against 20 px at the top because the rows below bring 12 px of
  // their own, which makes 20 px under the last one.
  auto history = ui::card(toolkit::div().id("record-tests").flex_col().padding_top(px(20)).padding_x(px(20)).padding_bottom(px(8)))
                     .child(family::head("测试记录", std::nullopt));
  // A literacy record may exist without tests. The card and its heading stay, and the loop below
  // then adds no rows.
  if (literacy.tests.empty()) {
    history.child(ui::text("还没有测试记录。", family::kFamilyMuted, 13).margin_y(px(12)).id("record-tests-empty"));
  }
  // Fetched once, so all the test days are worked out in the same zone.
  const auto zone = local_zone();
  for (std::size_t index = 0; index < literacy.tests.size(); ++index) {
    const auto& test = literacy.tests[index];
    // If no day can be made from the test's time, the day line is left blank and the row still
    // shows how many characters were tested and how many were right.
    auto row = toolkit::div()
                   .id("record-test-" + std::to_string(index))
                   .flex_row()
                   .items_center()
                   .padding_y(px(12))
                   .child(toolkit::div()
                              .flex_col()
                              .gap(px(2))
                              .flex_1()
                              .min_width(px(0))
                              .child(ui::text(family_study::day_of(test.at, zone).value_or(""), family::kFamilyInk, 14))
                              .child(ui::text(fmt::format("测了 {} 字", test.tested), family::kFamilyMuted, 12)))
                   .child(ui::text(fmt::format("认对 {}", test.right), 0x3E5E81, 14).font_weight(toolkit::FontWeight::semibold()));
    if (index > 0) row.border_top(px(1)).border_color(toolkit::rgb(family::kFamilyRule));
    history.child(std::move(row));
  }
  std::vector<toolkit::AnyElement> side;
  side.emplace_back(std::move(history));
  return family::columns(wide, std::move(main), std::move(side), 340.0f).id("record-chars");
}

}  // namespace workspace::product
