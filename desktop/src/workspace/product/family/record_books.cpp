// The learning record's books tab: a card per book being studied with its
// lesson cells, and the books next and done beside them.
#include <fmt/format.h>

#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/product/family/layout.h"
#include "workspace/product/family_study/pieces.h"
#include "workspace/product/family_study/record.h"
#include "workspace/product/product_root.h"

namespace workspace::product {
namespace {

using toolkit::px;

// An empty string counts as missing, so callers may dereference the text after a true result.
// Unlike family::written, a text of white space alone still counts as filled here.
bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// Draws progress through a book in one of two forms, by the number of lessons. Up to 24 lessons
// become numbered squares, twelve to a row and so two rows at most; from 25 on a single progress
// bar takes their place. The two forms carry different ids.
toolkit::Div ProductRoot::lesson_marks(std::uint32_t done, std::uint32_t total) {
  if (total >= 25) return family_study::progress(done, total).id("record-marks-bar");
  auto grid = toolkit::div().id("record-marks").flex_col().gap(px(6));
  toolkit::Div row;
  for (std::uint32_t number = 1; number <= total; ++number) {
    // A new row starts at numbers 1, 13 and so on. At 13, (13 - 1) % 12 is 0, so the full row of 1
    // to 12 is handed to the grid before row is assigned afresh. At 1 there is no earlier row to
    // hand over.
    if ((number - 1) % 12 == 0) {
      if (number > 1) grid.child(std::move(row));
      row = toolkit::div().flex_row().gap(px(6));
    }
    // These starting colours are the look of a later lesson, which is why the Later case below
    // changes nothing. A new kind of cell would get this look too unless it sets its own colours.
    std::uint32_t fill = family_study::kPale;
    std::uint32_t edge = family_study::kPale;
    std::uint32_t ink = family::kFamilyMuted;
    switch (family_study::cell_of(number, done)) {
      case family_study::Cell::Done:
        fill = edge = kAccentColor;
        ink = 0xFFFFFF;
        break;
      case family_study::Cell::Next:
        fill = 0xFFFFFF;
        edge = kAccentColor;
        ink = 0x3E5E81;
        break;
      case family_study::Cell::Later: break;
    }
    row.child(toolkit::div()
                  .id("record-mark-" + std::to_string(number))
                  .flex_1()
                  .flex_basis(px(0))
                  .min_width(px(0))
                  .height(px(34))
                  .rounded(px(6))
                  .border(px(1.5f))
                  .border_color(toolkit::rgb(edge))
                  .background(toolkit::rgb(fill))
                  .flex()
                  .items_center()
                  .justify_center()
                  .child(ui::text(std::to_string(number), ink, 13)));
  }
  // The loop hands a row over when the next one begins, so the last row is still pending here.
  // With no lessons no row was begun, and the grid stays empty.
  if (total > 0) {
    // The last row keeps the twelve-column widths.
    for (std::uint32_t rest = total % 12 == 0 ? 0 : 12 - total % 12; rest > 0; --rest) {
      // A blank cell stretches like a numbered one but draws nothing. For 20 lessons, 20 % 12 is
      // 8, so four blanks follow number 20 and its row keeps the square widths of the row above;
      // for 12 or 24 none are needed.
      row.child(toolkit::div().flex_1().flex_basis(px(0)).min_width(px(0)));
    }
    grid.child(std::move(row));
  }
  return grid;
}

// Sorts the file's books into current, next and done, draws the current ones as large cards and
// the other two groups as one card each, then picks a layout by which groups have books. The
// caller supplies the text for a missing file or an empty book list. Each return path gives its
// outer element the id "record-books".
toolkit::Div ProductRoot::record_books(const quro_core::control::study::StudentFile* file, std::string empty,
                                       family::Wide wide) {
  if (file == nullptr || file->books.empty()) {
    return ui::card(toolkit::div().id("record-books").flex_col().padding(px(20)))
        .child(ui::text(std::move(empty), family::kFamilyMuted, 13).id("record-books-empty"));
  }
  // The three groups hold pointers to books, not the books themselves, and they are used up within
  // this call.
  const auto books = family_study::books_of(*file);

  auto current = toolkit::div().flex_col().gap(px(20));
  for (std::size_t index = 0; index < books.current.size(); ++index) {
    const auto& book = *books.current[index];
    auto card = ui::card(toolkit::div().id("record-current-" + std::to_string(index)).flex_col().gap(px(8)).padding(px(20)))
                    .child(ui::text("正在学习", family::kFamilyMuted, 12))
                    .child(ui::text(book.title, family::kFamilyInk, 20).font_weight(toolkit::FontWeight::semibold()));
    if (filled(book.detail)) card.child(ui::text(*book.detail, family::kFamilyMuted, 13));
    // A book whose lesson count is missing or zero shows neither the figure nor the marks, so "/ 0
    // 课" cannot appear and lesson_marks gets a total of at least one.
    if (book.lessons && *book.lessons != 0) {
      // Worked out once and used for both the large figure and the marks, so the two cannot
      // disagree.
      const std::uint32_t done = family_study::lessons_done(book);
      card.child(toolkit::div()
                     .flex_row()
                     .items_end()
                     .gap(px(4))
                     .child(ui::text(std::to_string(done), family::kFamilyInk, 26).font_weight(toolkit::FontWeight::semibold())
                                .id("record-done-" + std::to_string(index)))
                     .child(ui::text(fmt::format("/ {} 课", *book.lessons), family::kFamilyMuted, 14).margin_bottom(px(4))))
          .child(lesson_marks(done, *book.lessons));
    }
    if (filled(book.note)) card.child(ui::text(*book.note, family::kFamilyInk, 14));
    current.child(std::move(card));
  }

  // Receives at most two cards, next before done, and a group without books adds none. Whether it
  // stays empty decides the layout at the end.
  std::vector<toolkit::AnyElement> side;
  if (!books.next.empty()) {
    auto card = ui::card(toolkit::div().id("record-next").flex_col().gap(px(12)).padding(px(20)))
                    .child(ui::text("接下来", family::kFamilyMuted, 12));
    for (const auto* book : books.next) {
      // The text column may shrink to nothing in width, so a long title gives way to the fixed 40
      // px icon tile beside it.
      auto texts = toolkit::div()
                       .flex_col()
                       .gap(px(2))
                       .flex_1()
                       .min_width(px(0))
                       .child(ui::text(family::dotted({book->title, book->detail.value_or("")}), family::kFamilyInk, 14)
                                  .font_weight(toolkit::FontWeight::semibold()));
      if (filled(book->note)) texts.child(ui::text(*book->note, family::kFamilyMuted, 12));
      card.child(toolkit::div()
                     .flex_row()
                     .items_center()
                     .gap(px(12))
                     .child(toolkit::div()
                                .size(px(40))
                                .flex_shrink_0()
                                .rounded(px(10))
                                .background(toolkit::rgb(family_study::kSoftTile))
                                .flex()
                                .items_center()
                                .justify_center()
                                .child(ui::icon(ui::Icon::Book).size(px(18)).text_color(toolkit::rgb(kAccentColor))))
                     .child(std::move(texts)));
    }
    side.emplace_back(std::move(card));
  }
  if (!books.done.empty()) {
    auto card = ui::card(toolkit::div().id("record-done").flex_col().padding(px(20)))
                    .child(ui::text("已完成", family::kFamilyMuted, 12));
    for (std::size_t index = 0; index < books.done.size(); ++index) {
      const auto& book = *books.done[index];
      auto row = toolkit::div()
                     .flex_row()
                     .items_center()
                     .gap(px(8))
                     .padding_y(px(12))
                     .child(ui::text(family::dotted({book.title, book.detail.value_or("")}), family::kFamilyInk, 14)
                                .flex_1()
                                .min_width(px(0)))
                     .child(ui::icon(ui::Icon::Check).size(px(16)).flex_shrink_0().text_color(toolkit::rgb(kAccentColor)));
      // Separates the finished books with a line above each one but the first.
      if (index > 0) row.border_top(px(1)).border_color(toolkit::rgb(family::kFamilyRule));
      card.child(std::move(row));
    }
    side.emplace_back(std::move(card));
  }

  // Two columns are used when both sides have something to show, with the current books as the
  // main part. If one side is empty, the other is returned alone and no column is left blank.
  if (!books.current.empty() && !side.empty()) {
    return family::columns(wide, std::move(current), std::move(side), 340.0f).id("record-books");
  }
  if (!books.current.empty()) {
    current.id("record-books");
    return current;
  }
  // Reached when no book is current: the next and done cards are stacked in the order they were
  // added.
  auto stacked = toolkit::div().id("record-books").flex_col().gap(px(20));
  for (auto& element : side) stacked.child(std::move(element));
  return stacked;
}

}  // namespace workspace::product
