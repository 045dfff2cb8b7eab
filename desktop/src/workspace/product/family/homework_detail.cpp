// The detail of the selected homework: its header with the one button that
// opens the homework's web page, then what was handed in and how the
// teacher answered, or what is still to do with its materials.
#include <algorithm>

#include <fmt/format.h>

#include "kit/text.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/product/family/layout.h"
#include "workspace/product/family_study/about.h"
#include "workspace/product/family_study/lists.h"
#include "workspace/product/family_study/pieces.h"
#include "workspace/product/family_study/review.h"
#include "workspace/product/product_root.h"
#include "workspace/product/students/cells.h"

namespace workspace::product {
namespace {

using quro_core::control::study::Homework;
using quro_core::control::study::HomeworkStatus;
using quro_core::control::study::Kind;
using toolkit::px;
using toolkit::rems;

// Opens the homework's page of the web site inside the window.
std::function<void(ProductRoot&, ProductRoot::Context&)> open_homework(std::string id) {
  // The closure owns its copy of the id, so it stays valid after the homework it came from is
  // replaced. Each call copies the id again, which lets the same button be pressed more than once.
  return [id = std::move(id)](ProductRoot& root, ProductRoot::Context& cx) {
    root.open_study({quro_core::control::study::StudyPage::Kind::Homework, id}, cx);
  };
}

}  // namespace

// Makes one pressable tile: a picture area with a round icon above a caption. The caller decides
// what a press does; this method adds the `busy` check and the dimming, so callers need not repeat
// them.
toolkit::Div ProductRoot::homework_to_do(std::string id, ui::Icon icon, std::string title, std::string subtitle,
                                         Context& cx, std::function<void(ProductRoot&, Context&)> press) {
  auto made = ui::control(toolkit::ElementId(std::move(id)), toolkit::SharedString(), false, kAccentColor, cx,
                          [press = std::move(press)](ProductRoot& root, toolkit::Window&, Context& inner) {
                            // Read from the root at press time, so a tile built while idle still
                            // does nothing if work has started since.
                            if (root.busy) return;
                            press(root, inner);
                          });
  // The control is made with an empty label and filled here, so the whole tile is the pressable
  // surface rather than a button inside it.
  made.flex_col()
      .width(px(196))
      .gap(px(12))
      .padding(px(12))
      .rounded(px(8))
      .background(toolkit::rgb(family_study::kPale))
      .hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(0xEAF2F9)); })
      .child(toolkit::div()
                 .height(px(92))
                 .rounded(px(6))
                 .background(toolkit::rgb(0xE3ECF5))
                 .flex()
                 .items_center()
                 .justify_center()
                 .child(toolkit::div()
                            .size(px(40))
                            .rounded(px(9999))
                            .background(toolkit::rgb(0xFFFFFF))
                            .flex()
                            .items_center()
                            .justify_center()
                            .child(ui::icon(icon).size(px(16)).text_color(toolkit::rgb(kAccentColor)))))
      .child(family_study::caption(std::move(title), std::move(subtitle)));
  if (busy) made.opacity(0.45f).cursor_default();
  return made;
}

// The header is the same in both states except for its button. After it the card splits: handed-in
// homework shows the result from `homework_handed_in`, and homework still to do shows
// instructions, hint and materials. Both buttons open the same web page through `open_homework`.
toolkit::Div ProductRoot::homework_detail(const quro_core::control::study::Profile& profile, const Homework& homework,
                                          Context& cx) {
  const bool handed_in = !family_study::to_do(homework);
  toolkit::Div action;
  if (handed_in) {
    // Only the wording depends on the kind: interactive homework speaks of the exercise, and every
    // other kind of the video.
    action = button("family-homework-see", homework.kind == Kind::Interactive ? "看我做的练习" : "看我交的视频", false, cx,
                    open_homework(homework.id));
    action.height(px(36)).padding_x(px(16)).text_size(px(13)).background(toolkit::rgb(0xFFFFFF)).border_color(
        toolkit::rgb(0xDDE5EE));
  } else {
    // Homework that was begun but not handed in is still to do, so it gets "继续作业" instead of
    // "开始作业".
    action = button("family-homework-open", family_study::started(homework) ? "继续作业" : "开始作业", true, cx,
                    open_homework(homework.id));
    action.height(px(36)).padding_x(px(20)).text_size(px(14));
  }
  auto header = toolkit::div()
                    .flex_row()
                    .items_start()
                    .gap(px(16))
                    .child(toolkit::div()
                               .flex_col()
                               .flex_1()
                               .min_width(px(0))
                               .gap(px(4))
                               .child(ui::text(homework.title, family::kFamilyInk, 20).font_weight(toolkit::FontWeight::semibold()))
                               .child(ui::text(family_study::about(profile, homework, local_zone()), family::kFamilyMuted, 12)
                                          .id("family-homework-about")))
                    .child(std::move(action));
  auto detail = ui::card(toolkit::div()
                             .id("family-homework-detail")
                             .flex_col()
                             .flex_1()
                             .min_width(px(300))
                             .min_height(px(300))
                             .padding(px(20))
                             .gap(px(20)))
                    .child(std::move(header));
  // Returning here keeps the instructions and materials off homework that is already handed in.
  if (handed_in) {
    detail.child(homework_handed_in(homework));
    return detail;
  }

  auto body = toolkit::div().flex_col().gap(px(16));
  // Trimming serves only the test, so instructions made of blanks add no element. Text that has
  // content is shown as written, with its own leading and trailing space.
  if (!quro_core::kit::trim_unicode_white_space(homework.instructions).empty()) {
    body.child(ui::text(homework.instructions, family::kFamilyInk, 15).line_height(px(24)).id("family-homework-instructions"));
  }
  const auto hint = family_study::kind_hint(homework.kind);
  if (!hint.empty()) body.child(ui::text(std::string(hint), family::kFamilyMuted, 13).id("family-homework-hint"));
  // These are the same three conditions that add tiles in `homework_materials`. Keep them in step:
  // a new tile needs its condition here too, or it will not show when it is the only one; a looser
  // test would leave the heading over an empty row.
  if (homework.example || homework.kind == Kind::Interactive || !homework.chars.empty()) {
    body.child(homework_materials(homework, cx));
  }
  detail.child(std::move(body));
  return detail;
}

// Each tile has its own condition, so one homework can show several, and the row wraps when they
// do not fit. The method does not check for an empty result; `homework_detail` calls it only when
// at least one tile applies.
toolkit::Div ProductRoot::homework_materials(const Homework& homework, Context& cx) {
  auto tiles = toolkit::div().flex_row().flex_wrap().gap(px(12));
  if (homework.example) {
    // The example has no player of its own here: the tile shows the clip's length and opens the
    // same page as the header button.
    tiles.child(homework_to_do("family-homework-example", ui::Icon::Play, "老师示范",
                               family::dotted({"视频", family::clip(homework.example->duration_ms)}), cx,
                               open_homework(homework.id)));
  }
  if (homework.kind == Kind::Interactive) {
    // `homework.work` is dereferenced only when `started` is true, so `started` must keep implying
    // that there is work. Begun homework shows the steps answered, for example "已经做了 3 步".
    tiles.child(homework_to_do("family-homework-practice", ui::Icon::Spark, "互动练习",
                               family_study::started(homework) ? fmt::format("已经做了 {} 步", homework.work->answered)
                                                               : std::string("小兔子讲解"),
                               cx, open_homework(homework.id)));
  }
  if (!homework.chars.empty()) {
    const auto squares = family_study::plain_squares(homework.chars);
    // Unlike the two tiles above, this one is not a control: it has no press handler and does not
    // dim while busy. The count is the number of entries in `chars`.
    tiles.child(family_study::tile()
                    .id("family-homework-cards")
                    .min_width(px(220))
                    .gap(px(12))
                    .child(family_study::caption("生字卡", fmt::format("{} 个字，边看边读", homework.chars.size())))
                    .child(family_study::squares(squares, 0xFFFFFF, 40)));
  }
  return toolkit::div()
      .flex_col()
      .gap(px(8))
      .child(ui::text("作业材料", family::kFamilyMuted, 12))
      .child(std::move(tiles));
}

// Builds from the top down and stops when there is nothing more to show: the state row is always
// there, while the comment and the marked characters need a review and are independent of each
// other.
toolkit::Div ProductRoot::homework_handed_in(const Homework& homework) {
  const auto review = family_study::review(homework);
  auto body = toolkit::div().flex_col().gap(px(16));
  auto state = toolkit::div().flex_row().items_center().gap(px(8));
  if (review) {
    state.child(family_study::stars(review->stars, 22))
        .child(ui::text(fmt::format("得到 {} 颗星", review->stars), family::kFamilyMuted, 13).id("family-homework-stars"));
  }
  // The pill follows the homework's status, while the stars follow the review, so each is decided
  // separately.
  const bool reviewed = homework.status == HomeworkStatus::Reviewed;
  state.child(students::pill(reviewed ? students::Tone::Good : students::Tone::Info)
                  .text_size(px(12))
                  .id("family-homework-state")
                  .child(toolkit::AnyElement(toolkit::SharedString(reviewed ? "已点评" : "已交 · 等老师看"))));
  body.child(std::move(state));
  if (!review) return body;

  if (review->comment) {
    // A review without a reviewer is signed with the general word "老师", which also supplies the
    // letter in the round badge.
    const std::string name = review->reviewer ? family::teacher(*review->reviewer) : std::string("老师");
    // Cuts by the length of the first UTF-8 sequence, not by one byte. "老师" is six bytes long, and
    // the first three make "老"; a single byte would be broken text.
    std::string first = name.substr(0, quro_core::kit::utf8_sequence_length(name, 0));
    std::string when;
    // A time of zero or less counts as not set. The date also stays empty when `day_of` cannot
    // give one, and the comment is shown all the same.
    if (review->reviewed_at > 0) {
      if (auto day = family_study::day_of(review->reviewed_at, local_zone())) when = *day;
    }
    body.child(toolkit::div()
                   .id("family-homework-comment")
                   .flex_row()
                   .items_start()
                   .gap(px(12))
                   .child(toolkit::div()
                              .size(px(32))
                              .flex_shrink_0()
                              .rounded(px(9999))
                              .background(toolkit::rgb(0xEAF2F9))
                              .flex()
                              .items_center()
                              .justify_center()
                              .child(ui::text(std::move(first), 0x3E5E81, 13).font_weight(toolkit::FontWeight::semibold())))
                   .child(toolkit::div()
                              .flex_col()
                              .flex_1()
                              .min_width(px(0))
                              .gap(px(4))
                              .child(ui::text(family::dotted({name, when}), family::kFamilyMuted, 12))
                              .child(ui::text(*review->comment, family::kFamilyInk, 14).line_height(px(23)))));
  }
  if (!review->marks.empty()) {
    // Counts only the marks that are correct, while the squares below are made from all of them:
    // five marks with three correct read "认对 3 个" over the squares for five. `self_start` keeps
    // the tile at its own width instead of stretching across the column.
    const auto right = std::ranges::count_if(review->marks, [](const auto& mark) { return mark.correct; });
    const auto squares = family_study::mark_squares(review->marks);
    body.child(family_study::tile()
                   .id("family-homework-marks")
                   .min_width(px(220))
                   .self_start()
                   .gap(px(12))
                   .child(ui::text(fmt::format("老师标出的字 · 认对 {} 个", right), family::kFamilyMuted, 12))
                   .child(family_study::squares(squares, 0xFFFFFF, 40)));
  }
  return body;
}

}  // namespace workspace::product
