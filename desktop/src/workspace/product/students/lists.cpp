/*
 * Derives what the roster page shows from the list of students, without changing that list. The
 * table path folds the names, sorts positions instead of students, then filters in that order, so
 * folding and sorting can be done once and reused while the filter, course or search text changes.
 * The other functions walk the students in roster order to gather figures, reasons, chips or
 * names. Row results point into the caller's vector, so they hold only while that vector stays
 * unchanged.
 */
#include "workspace/product/students/lists.h"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "kit/text.h"
#include "workspace/product/students/time.h"

namespace workspace::product::students {
namespace {

constexpr std::int64_t kWeekMs = 604'800'000;
// The lowest due count that earns a place on the attention list: 12 does, 11 does not.
constexpr std::uint32_t kDueCharacters = 12;

// Adds up to a ceiling. The room left is tested before adding, because an unsigned sum would wrap
// to a small number: 3 added to the maximum less 1 gives the maximum, not 1.
std::uint32_t add(std::uint32_t sum, std::uint32_t value) {
  return value > std::numeric_limits<std::uint32_t>::max() - sum ? std::numeric_limits<std::uint32_t>::max() : sum + value;
}

}  // namespace

ToneColors tone_colors(Tone tone) {
  switch (tone) {
    case Tone::Info: return {0x3E5E81, 0xEAF2F9};
    case Tone::Good: return {0x21794A, 0xE6F4EC};
    case Tone::Alert: return {0xA63C3C, 0xFBECEA};
    case Tone::Quiet: return {0x5D6B7C, 0xEEF2F6};
  }
  // Reached only by a value outside the listed cases, which takes the Quiet colours.
  return {0x5D6B7C, 0xEEF2F6};
}

WeekBounds week_bounds(std::int64_t since, const quro_core::kit::LocalZone& zone) {
  const auto day = day_of(since, zone);
  if (!day) {
    // Tested before adding, since signed overflow is undefined; a start too close to the maximum
    // ends at the maximum.
    const std::int64_t end = since > std::numeric_limits<std::int64_t>::max() - kWeekMs ? std::numeric_limits<std::int64_t>::max()
                                                                                         : since + kWeekMs;
    return {since, end};
  }
  // Counts calendar days, not hours, so a week with a clock change still ends at a local midnight
  // although it lasts 167 or 169 hours. Going through sys_days carries over month ends: 29 January
  // becomes 5 February in any year.
  const auto next = std::chrono::year_month_day(std::chrono::sys_days(*day) + std::chrono::days(7));
  return {since, midnight(next, zone).time_since_epoch().count() * 1000};
}

// Blank input gives an empty needle, which rows_in takes as no search.
std::string search_needle(std::string_view typed) { return quro_core::kit::lower_case(quro_core::kit::trim_unicode_white_space(typed)); }

bool matches(Filter filter, const RosterStudent& student, WeekBounds week) {
  switch (filter) {
    case Filter::All: return true;
    case Filter::ToReview: return student.homework.to_review != 0;
    case Filter::NotHandedIn: return student.homework.open != 0;
    case Filter::ThisWeek:
      // Each side checks one bound: the last class against the start, the next lesson against the
      // end. The end is exclusive, so a lesson starting exactly at week.end does not pass on that
      // ground.
      return (student.last_class && student.last_class->started_at >= week.start) ||
             (student.next_lesson && student.next_lesson->starts_at < week.end);
  }
  return false;
}

bool in_course(const RosterStudent& student, const std::optional<std::string>& course) {
  if (!course) return true;
  return std::ranges::any_of(student.courses, [&](const auto& entry) { return entry.id == *course; });
}

// Entry i belongs to students[i]; rows_in relies on this pairing.
std::vector<std::string> folded_names(const std::vector<RosterStudent>& students) {
  std::vector<std::string> folded;
  folded.reserve(students.size());
  for (const auto& student : students) folded.push_back(quro_core::kit::lower_case(student.display_name));
  return folded;
}

// Returns a permutation of positions, so several orders can exist for one roster without copying
// students. Names decide first, or the lesson start does with names breaking ties; the user id
// settles equal names.
std::vector<std::size_t> sort_order(const std::vector<RosterStudent>& students, Sort sort) {
  std::vector<std::size_t> order(students.size());
  for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned: code point order for UTF-8.
  if (sort == Sort::Name) {
    std::ranges::stable_sort(order, [&](std::size_t left, std::size_t right) {
      const RosterStudent& a = students[left];
      const RosterStudent& b = students[right];
      return std::tie(a.display_name, a.user_id) < std::tie(b.display_name, b.user_id);
    });
  } else {
    // A student with no next lesson gets the largest start and so sorts after those who have one.
    auto start = [](const RosterStudent& s) {
      return s.next_lesson ? s.next_lesson->starts_at : std::numeric_limits<std::int64_t>::max();
    };
    std::ranges::stable_sort(order, [&](std::size_t left, std::size_t right) {
      const RosterStudent& a = students[left];
      const RosterStudent& b = students[right];
      // Named locals are needed here: std::tie takes references to lvalues and would not accept
      // the returned temporaries.
      const std::int64_t first = start(a);
      const std::int64_t second = start(b);
      return std::tie(first, a.display_name, a.user_id) < std::tie(second, b.display_name, b.user_id);
    });
  }
  return order;
}

// The folded names and the order must come from this same students vector. Both use roster
// positions: with an order of {2, 0, 1}, the first student tested is students[2] and the name
// searched is folded[2], not folded[0].
std::vector<const RosterStudent*> rows_in(const std::vector<RosterStudent>& students, std::span<const std::string> folded,
                                          std::span<const std::size_t> order, const std::optional<std::string>& course,
                                          Filter filter, WeekBounds week, std::string_view needle) {
  // A stable sort of the kept students is the sorted roster with the others
  // left out, so the order is taken as it was sorted beforehand.
  std::vector<const RosterStudent*> kept;
  for (const std::size_t index : order) {
    const RosterStudent& student = students[index];
    if (!in_course(student, course) || !matches(filter, student, week)) continue;
    // A byte search is enough, because in valid UTF-8 a needle of whole characters can match only
    // at character boundaries.
    if (!needle.empty() && folded[index].find(needle) == std::string::npos) continue;
    kept.push_back(&student);
  }
  return kept;
}

// Folds and sorts anew at each call; the overload taking a RosterIndex reuses that work.
std::vector<const RosterStudent*> rows(const std::vector<RosterStudent>& students,
                                       const std::optional<std::string>& course, Filter filter, WeekBounds week,
                                       std::string_view needle, Sort sort) {
  return rows_in(students, folded_names(students), sort_order(students, sort), course, filter, week, needle);
}

std::vector<std::pair<std::string, std::string>> courses(const std::vector<RosterStudent>& students) {
  std::vector<std::pair<std::string, std::string>> list;
  for (const auto& student : students) {
    for (const auto& course : student.courses) {
      // Only the id decides whether a course is new, so a later student's differing title for the
      // same id is ignored.
      if (std::ranges::none_of(list, [&](const auto& entry) { return entry.first == course.id; })) {
        list.emplace_back(course.id, course.title);
      }
    }
  }
  std::ranges::stable_sort(list, [](const auto& a, const auto& b) {
    return std::tie(a.second, a.first) < std::tie(b.second, b.first);
  });
  return list;
}

// One pass gathers all the totals, each held at the 32-bit maximum by add. A student without
// literacy data still counts towards the homework figures.
Overview overview(const std::vector<RosterStudent>& students) {
  Overview figures;
  for (const auto& student : students) {
    const auto& homework = student.homework;
    if (homework.to_review != 0) figures.waiting.emplace_back(student.display_name, homework.to_review);
    figures.to_review = add(figures.to_review, homework.to_review);
    figures.given = add(figures.given, homework.given_since);
    figures.handed_in = add(figures.handed_in, homework.given_since_handed_in);
    figures.overdue = add(figures.overdue, homework.overdue);
    if (student.literacy) {
      // Only gains are summed: changes of 5 and -3 give 5, not 2. The check also keeps a negative
      // value out of the unsigned cast.
      if (student.literacy->stable_gained_since > 0) {
        figures.stable_gained = add(figures.stable_gained, static_cast<std::uint32_t>(student.literacy->stable_gained_since));
      }
      figures.tests = add(figures.tests, student.literacy->tests_since);
      if (student.literacy->tests_since != 0) figures.tested_students = add(figures.tested_students, 1);
    }
  }
  // Largest count first, equal counts in roster order; review_line depends on this when it names
  // the first three.
  std::ranges::stable_sort(figures.waiting, [](const auto& a, const auto& b) { return a.second > b.second; });
  return figures;
}

// Compared before subtracting, since the unsigned difference would wrap: 3 given and 5 handed in
// yield 0.
std::uint32_t not_handed_in(const Overview& figures) {
  return figures.given > figures.handed_in ? figures.given - figures.handed_in : 0;
}

std::string review_line(const Overview& figures) {
  std::string line;
  for (std::size_t index = 0; index < figures.waiting.size() && index < 3; ++index) {
    if (index > 0) line += " · ";
    line += fmt::format("{} {} 份", figures.waiting[index].first, figures.waiting[index].second);
  }
  if (figures.waiting.size() > 3) line += " 等";
  return line;
}

// Tests each student against five rules, numbered 0 to 4 by urgency of place in the list. The
// first rule that holds fixes both the entry's rank and its action; later ones add only their
// text. With 2 overdue pieces and no next lesson, an entry has two reasons, rank 1 and the Overdue
// action.
std::vector<Attention> attention(const std::vector<RosterStudent>& students, std::string_view user,
                                 const quro_core::kit::LocalZone& zone) {
  std::vector<std::pair<int, Attention>> keyed;
  for (const auto& student : students) {
    Attention entry{student.user_id, student.display_name, {}, {}};
    // -1 means no rule has held yet; a student left at -1 is not listed.
    int first = -1;
    auto reason = [&](int rule, std::string text, Act act) {
      if (first < 0) {
        first = rule;
        entry.act = std::move(act);
      }
      entry.reasons.push_back(std::move(text));
    };
    const auto& homework = student.homework;
    if (homework.to_review > 0) reason(0, fmt::format("交了 {} 份作业，等你批改", homework.to_review), Act{Act::Review, {}});
    if (homework.overdue > 0) reason(1, fmt::format("{} 份作业过了截止还没交", homework.overdue), Act{Act::Overdue, {}});
    if (student.last_class && !student.last_class->attended) {
      reason(2, fmt::format("{} 那节课缺课", date(student.last_class->started_at, zone)), Act{Act::Missed, {}});
    }
    if (student.literacy && student.literacy->counts.due >= kDueCharacters) {
      reason(3, fmt::format("有 {} 个字该复习了", student.literacy->counts.due), Act{Act::Characters, {}});
    }
    if (!student.next_lesson && !student.courses.empty()) {
      // Prefers a course this user teaches and falls back to the student's first. The check above
      // for an empty course list is what makes front() valid.
      auto taught = std::ranges::find_if(student.courses, [&](const auto& course) { return course.taught_by(user); });
      const auto& course = taught != student.courses.end() ? *taught : student.courses.front();
      reason(4, "还没有排下一节课", Act{Act::Schedule, course.id});
    }
    if (first >= 0) keyed.emplace_back(first, std::move(entry));
  }
  std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Attention> list;
  list.reserve(keyed.size());
  for (auto& [rule, entry] : keyed) list.push_back(std::move(entry));
  return list;
}

std::vector<std::pair<std::string, Tone>> homework_chips(const RosterStudent& student) {
  const auto& homework = student.homework;
  std::vector<std::pair<std::string, Tone>> chips;
  if (homework.to_review > 0) chips.emplace_back(fmt::format("待批改 {}", homework.to_review), Tone::Info);
  if (homework.overdue > 0) chips.emplace_back(fmt::format("逾期 {}", homework.overdue), Tone::Alert);
  // Overdue pieces are taken out of the open ones so that they are not shown twice: 5 open with 2
  // overdue gives 逾期 2 and 没交 3. The comparison also prevents an unsigned wrap.
  if (homework.open > homework.overdue) chips.emplace_back(fmt::format("没交 {}", homework.open - homework.overdue), Tone::Alert);
  if (chips.empty()) {
    // With nothing to review, overdue or open, the week's given count tells finished work from no
    // work set.
    if (homework.given_since > 0) {
      chips.emplace_back("都交了", Tone::Good);
    } else {
      chips.emplace_back("本周未布置", Tone::Quiet);
    }
  }
  return chips;
}

std::string lesson_students(const std::vector<RosterStudent>& students, std::string_view course) {
  std::vector<const std::string*> names;
  for (const auto& student : students) {
    if (std::ranges::any_of(student.courses, [&](const auto& entry) { return entry.id == course; })) {
      names.push_back(&student.display_name);
    }
  }
  // Four or more names are shortened, so five students read as the first two names and 等 5 人.
  if (names.size() > 3) return fmt::format("{}、{} 等 {} 人", *names[0], *names[1], names.size());
  std::string text;
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (index > 0) text += "、";
    text += *names[index];
  }
  return text;
}

std::uint32_t avatar_color(std::string_view key) {
  static constexpr std::array<std::uint32_t, 6> kPalette = {0x5468C4, 0xC24E68, 0x2F75A3, 0x6A5FC8, 0xC4623A, 0x2A6E6C};
  std::uint64_t hash = 0;
  // Bytes are read as unsigned, so non-ASCII keys hash alike whether char is signed or not, and
  // overflow wraps harmlessly. For "ab", 97 * 31 + 98 = 3105, and 3105 modulo 6 is 3, the fourth
  // colour.
  for (unsigned char byte : key) hash = hash * 31 + byte;
  return kPalette[hash % kPalette.size()];
}

std::string avatar_letter(std::string_view name) {
  const std::string_view trimmed = quro_core::kit::trim_unicode_white_space(name);
  if (trimmed.empty()) return "学";
  // Cuts by the length of the UTF-8 sequence, so a three-byte Chinese character stays whole.
  return std::string(trimmed.substr(0, quro_core::kit::utf8_sequence_length(trimmed, 0)));
}

}  // namespace workspace::product::students
