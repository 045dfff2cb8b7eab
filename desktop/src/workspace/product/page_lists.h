// The long lists of the product pages beside the roster's table: a studio
// may hold hundreds of courses and a course hundreds of lessons, its roster hundreds of students
// needing attention and a student hundreds of held classes and homework, so each of these lists builds only the rows near the view and
// keeps its rows' heights here between frames.
#pragma once

#include <memory>

#include "toolkit/div.h"
#include "toolkit/long_list.h"

namespace workspace::product {

// How far past the view the pages' lists build rows, in px; the tabs of a
// student's page, whose rows are built anew at each switch, build less.
constexpr float kPageListMargin = 400;
constexpr float kTabListMargin = 120;

struct PageLists {
  // The course page's lesson blocks, 1.25 rem apart.
  std::shared_ptr<toolkit::LongList> lessons = std::make_shared<toolkit::LongList>(113, kPageListMargin, 20);
  // The roster page's side column: the students needing attention.
  std::shared_ptr<toolkit::LongList> attention = std::make_shared<toolkit::LongList>(103, kPageListMargin);
  // A student's page seen by a teacher: the held classes of the lessons tab
  // and the entries of the homework tab. A tab's rows are all built anew at
  // each switch to it, so these build less past the view: rows beyond it
  // cost the switch without being seen, and a scroll plans its rows from
  // the offset it reached before its frame is drawn.
  std::shared_ptr<toolkit::LongList> held = std::make_shared<toolkit::LongList>(51, kTabListMargin);
  std::shared_ptr<toolkit::LongList> homework = std::make_shared<toolkit::LongList>(59, kTabListMargin);
  // The student's own course page: the month titles and the held classes.
  std::shared_ptr<toolkit::LongList> family_held = std::make_shared<toolkit::LongList>(63, kPageListMargin);
  // The student's own homework page: the rows of its list, 4 px apart.
  std::shared_ptr<toolkit::LongList> family_homework = std::make_shared<toolkit::LongList>(59, kPageListMargin, 4);
  // The course list: rows of course cards (292 px high), 1.25 rem apart.
  std::shared_ptr<toolkit::LongList> course_cards = std::make_shared<toolkit::LongList>(292, kPageListMargin, 20);
};

}  // namespace workspace::product
