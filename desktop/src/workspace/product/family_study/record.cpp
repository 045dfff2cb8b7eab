/*
 * Turns the file's state strings and counts into what the record's tabs show. Strings are compared
 * exactly, and the two label functions have a fallback for unknown values, while `books_of` leaves
 * such books out.
 */
#include "workspace/product/family_study/record.h"

#include <algorithm>

namespace workspace::product::family_study {

Books books_of(const quro_core::control::study::StudentFile& file) {
  Books books;
  for (const auto& book : file.books) {
    if (book.state == "current") {
      // Points into `file.books`, so the result must not outlive the file or a change to that
      // vector.
      books.current.push_back(&book);
    } else if (book.state == "next") {
      books.next.push_back(&book);
    } else if (book.state == "done") {
      books.done.push_back(&book);
    }
  }
  return books;
}

std::uint32_t lessons_done(const quro_core::control::study::Book& book) {
  if (!book.lessons || !book.lessons_done) return 0;
  return std::min(*book.lessons_done, *book.lessons);
}

Cell cell_of(std::uint32_t number, std::uint32_t done) {
  if (number <= done) return Cell::Done;
  // `number` is above `done` here, so the unsigned difference cannot wrap. With 3 done, cells 1 to
  // 3 are Done, 4 is Next and 5 onwards Later.
  if (number - done == 1) return Cell::Next;
  return Cell::Later;
}

StatusPill status_pill(std::string_view status) {
  if (status == "paused") return {"暂停", students::Tone::Info};
  if (status == "ended") return {"已结课", students::Tone::Quiet};
  return {"在读", students::Tone::Good};
}

std::string_view kind_label(std::string_view kind) { return kind == "start" ? "开课沟通" : "阶段跟进"; }

}  // namespace workspace::product::family_study
