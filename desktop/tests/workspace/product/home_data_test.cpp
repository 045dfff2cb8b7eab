// The home page's data over a small catalog in a fixed zone (UTC+8) at a
// fixed moment: Wednesday 13 January 2027, 10:00 local.
#include "workspace/product/home/home.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "control/catalog.h"
#include "workspace/product/course_look.h"
#include "workspace/product/home/lesson_index.h"

namespace {

using namespace std::chrono_literals;
using quro_core::control::Catalog;
using quro_core::control::Course;
using quro_core::control::Lesson;
namespace home = workspace::product::home;

// With a fixed offset the weekday and clock texts below come out the same on every machine.
const auto kZone = quro_core::kit::LocalZone::fixed(8h);
// 2027-01-13T10:00:00+08:00.
const auto kNow = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::sys_days(std::chrono::year(2027) / 1 / 13) + 2h);

// A local time of the week of kNow as RFC 3339: day of January, "HH:MM".
std::string at(int day, std::string_view clock) {
  // The clock must already be two digits each side, since only the day is padded: at(13, "09:30")
  // gives "2027-01-13T09:30:00+08:00". Month, seconds and offset are fixed, so a time with other
  // seconds has to be written out in full.
  return "2027-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T" + std::string(clock) + ":00+08:00";
}

// The title is made before id is moved into the result; the other way round it would read a
// moved-from string. The times are plain text, which lets cases pass unreadable ones such as
// "soon".
Lesson lesson(std::string id, std::string course, std::string starts, std::string ends, std::string status = "scheduled") {
  std::string title = "课 " + id;
  return Lesson{std::move(id), std::move(course), std::move(title), std::move(starts), std::move(ends), "Asia/Shanghai",
                std::move(status), "1"};
}

// Here id is copied, because the same initialiser uses it again for the title. The default teacher
// "me" is the user that catalog() signs in, so a course counts as taught by the user unless a case
// says otherwise.
Course course(std::string id, std::string status = "active", std::vector<std::string> teachers = {"me"}) {
  return Course{id, "课程 " + id, std::move(teachers), std::move(status), "1"};
}

Catalog catalog(std::vector<Course> courses, std::vector<Lesson> lessons) {
  Catalog made;
  // This id has to match the default teacher in course(), or the teaching flags and the course
  // cards expected below would change.
  made.account.user = {"me", "王老师"};
  made.tenant = "t";
  made.courses = std::move(courses);
  made.lessons = std::move(lessons);
  return made;
}

// Keeps the order and dereferences every entry, so the list must hold no null pointers.
std::vector<std::string> ids(const std::vector<const Lesson*>& lessons) {
  std::vector<std::string> out;
  for (const auto* one : lessons) out.push_back(one->id);
  return out;
}

TEST(HomeData, UpcomingKeepsScheduledLessonsStillRunningInStartOrder) {
  // The end time decides: "ends-now" finishes at 10:00 exactly and is already out, and "no-end" is
  // out because its end cannot be read. "no-start" has a readable future end, so it stays and
  // sorts first. "later" and "also-later" start together and keep catalog order, although the
  // second one ends sooner.
  const Catalog data = catalog({course("a")}, {
                                                 lesson("later", "a", at(14, "09:00"), at(14, "10:00")),
                                                 lesson("ended", "a", at(13, "08:00"), at(13, "09:59")),
                                                 lesson("ends-now", "a", at(13, "09:00"), at(13, "10:00")),
                                                 lesson("running", "a", at(13, "09:30"), at(13, "10:10")),
                                                 lesson("cancelled", "a", at(13, "11:00"), at(13, "12:00"), "cancelled"),
                                                 lesson("no-end", "a", at(13, "11:00"), "soon"),
                                                 lesson("no-start", "a", "tomorrow", at(20, "10:00")),
                                                 lesson("also-later", "a", at(14, "09:00"), at(14, "09:30")),
                                             });
  EXPECT_EQ(ids(home::upcoming(data, kNow)), (std::vector<std::string>{"no-start", "running", "later", "also-later"}));
}

TEST(HomeData, ALessonStaysTheOneToEnterWhileItsClassRuns) {
  // kNow is Wednesday 10:00; "live" is what the service last said of the
  // lesson's class.
  struct Case {
    const char* name;
    Lesson lesson;
    bool live;
    const char* heading;  // of the next lesson; none: not offered at all
  };
  // The same lesson with and without a running class. A running class keeps a lesson past its end,
  // but does not change the heading of one yet to start and does not bring back a cancelled one.
  const Case cases[] = {
      {"before its start", lesson("x", "a", at(13, "11:00"), at(13, "11:45")), false, "下一堂课 · 周三 11:00"},
      {"opened before its start", lesson("x", "a", at(13, "11:00"), at(13, "11:45")), true, "下一堂课 · 周三 11:00"},
      {"within its time, no class yet", lesson("x", "a", at(13, "09:30"), at(13, "10:15")), false, "正在上课 · 09:30 开始"},
      {"within its time, in class", lesson("x", "a", at(13, "09:30"), at(13, "10:15")), true, "正在上课 · 09:30 开始"},
      {"past its end, still in class", lesson("x", "a", at(13, "08:00"), at(13, "08:45")), true, "正在上课 · 08:00 开始"},
      {"past its end, class over", lesson("x", "a", at(13, "08:00"), at(13, "08:45")), false, nullptr},
      {"cancelled within its time", lesson("x", "a", at(13, "09:30"), at(13, "10:15"), "cancelled"), true, nullptr},
      {"cancelled past its end", lesson("x", "a", at(13, "08:00"), at(13, "08:45"), "cancelled"), true, nullptr},
  };
  // The span made in the loop only points into this vector, so the vector has to outlive every
  // pass.
  const std::vector<std::string> running{"x"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra lesson on the 14th means there is always something to lead with. A case that drops
    // "x" can then be told apart from a page with no lesson at all.
    const Catalog data = catalog({course("a")}, {c.lesson, lesson("later", "a", at(14, "09:00"), at(14, "09:45"))});
    // Both branches are spelled as spans because the conditional needs one common type; the empty
    // span stands for no class running.
    const std::span<const std::string> live = c.live ? std::span<const std::string>(running) : std::span<const std::string>();
    const auto made = home::build(data, kNow, kZone, live);
    ASSERT_TRUE(made.next.has_value());
    // upcoming gets the same running classes as build. Given different ones, the two could rightly
    // disagree about "x".
    const auto coming = ids(home::upcoming(data, kNow, live));
    if (c.heading == nullptr) {
      EXPECT_EQ(made.next->lesson.id, "later");
      EXPECT_EQ(coming, (std::vector<std::string>{"later"}));
      continue;
    }
    EXPECT_EQ(made.next->lesson.id, "x");
    EXPECT_EQ(made.next->heading, c.heading);
    // Every case runs for 45 minutes by its timetable, and a class that has run over still shows
    // that length, not the time since it began.
    EXPECT_EQ(made.next->minutes, 45);
    EXPECT_EQ(coming, (std::vector<std::string>{"x", "later"}));
    // The course card leads with it too, and the week lists it.
    EXPECT_EQ(made.cards.front().start, "周三 " + c.lesson.starts_at.substr(11, 5));
    // front() on an empty vector is undefined, so the test has to stop here if the week came out
    // empty.
    ASSERT_FALSE(made.week.empty());
    EXPECT_EQ(made.week.front().id, "x");
  }
}

TEST(HomeData, TheServiceIsAskedAboutLessonsBegunAndNotLongOver) {
  // Four hours before kNow is 06:00.
  const Catalog data = catalog(
      {course("a")}, {
                         lesson("ahead", "a", at(13, "10:01"), at(13, "11:00")),
                         lesson("running", "a", at(13, "09:30"), at(13, "10:15")),
                         lesson("starts-now", "a", at(13, "10:00"), at(13, "10:45")),
                         lesson("just-over", "a", at(13, "08:00"), at(13, "08:45")),
                         lesson("over-at-six", "a", at(13, "05:00"), at(13, "06:00")),
                         lesson("over-after-six", "a", at(13, "05:00"), at(13, "06:01")),
                         lesson("yesterday", "a", at(12, "09:00"), at(12, "09:45")),
                         lesson("cancelled", "a", at(13, "09:30"), at(13, "10:15"), "cancelled"),
                         lesson("no-start", "a", "today", at(13, "10:15")),
                         lesson("no-end", "a", at(13, "09:30"), "soon"),
                     });
  // A lesson qualifies when it is scheduled, both its times can be read, it has begun by 10:00 and
  // it ended after 06:00. Both limits are tested: "starts-now" is in, "over-at-six" is out and
  // "over-after-six" is in. The order is latest start first: 10:00, 09:30, 08:00, 05:00.
  EXPECT_EQ(home::live_candidates(data, kNow),
            (std::vector<std::string>{"starts-now", "running", "just-over", "over-after-six"}));

  // A studio full of lessons under way: the latest to begin are asked about.
  std::vector<Lesson> many;
  std::vector<std::string> latest;
  // Twice as many lessons as may be asked about, starting two minutes apart from 09:10. The last
  // minute is 8 + 4 * kLiveLooks, which must stay below 60, so kLiveLooks can be at most 12 before
  // these times stop being valid.
  for (std::size_t index = 0; index < 2 * home::kLiveLooks; ++index) {
    const std::string minute = std::to_string(10 + 2 * index);
    many.push_back(lesson("m" + minute, "a", at(13, "09:" + minute), at(13, "10:30")));
    // Only the later half is expected. Inserting at the front turns the rising start times into
    // the latest-first order that live_candidates returns.
    if (index >= home::kLiveLooks) latest.insert(latest.begin(), "m" + minute);
  }
  EXPECT_EQ(home::live_candidates(catalog({course("a")}, many), kNow), latest);
}

TEST(HomeData, TheNextLessonItsHeadingAndLength) {
  struct Case {
    const char* name;
    Lesson lesson;
    std::string heading;
    std::int64_t minutes;
  };
  // A lesson that starts at this very moment already counts as running. Sunday 23:59 is still this
  // week and is named by weekday, while Monday 00:00, a minute later, is named by date. The Sunday
  // lesson lasts 44 minutes 59 seconds, which must be cut to 44, not rounded to 45. An unreadable
  // start is shown as written, with a length of 0.
  const Case cases[] = {
      {"running", lesson("r", "a", at(13, "09:30"), at(13, "10:10")), "正在上课 · 09:30 开始", 40},
      {"starting now", lesson("n", "a", at(13, "10:00"), at(13, "10:45")), "正在上课 · 10:00 开始", 45},
      {"this week", lesson("w", "a", at(17, "23:59"), "2027-01-18T00:43:59+08:00"), "下一堂课 · 周日 23:59", 44},
      {"next week", lesson("m", "a", at(18, "00:00"), at(18, "00:45")), "下一堂课 · 1 月 18 日 00:00", 45},
      {"unreadable start", lesson("u", "a", "明天上午", at(18, "00:45")), "下一堂课 · 明天上午", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The catalog is a temporary that is gone before the checks run, so the result has to own what
    // it shows and not point back into the catalog.
    const auto made = home::build(catalog({course("a")}, {c.lesson}), kNow, kZone);
    ASSERT_TRUE(made.next.has_value());
    EXPECT_EQ(made.next->heading, c.heading);
    EXPECT_EQ(made.next->minutes, c.minutes);
    EXPECT_EQ(made.next->course_title, "课程 a");
    EXPECT_TRUE(made.next->teaching);
  }
  // A lesson of a course the catalog lacks still leads, untitled and not taught.
  const auto orphan = home::build(catalog({}, {lesson("o", "gone", at(14, "09:00"), at(14, "10:00"))}), kNow, kZone);
  ASSERT_TRUE(orphan.next.has_value());
  EXPECT_EQ(orphan.next->course_title, "");
  EXPECT_FALSE(orphan.next->teaching);
  // With no lessons there is no next lesson, even though the catalog has a course.
  EXPECT_FALSE(home::build(catalog({course("a")}, {}), kNow, kZone).next.has_value());
}

TEST(HomeData, TheWeekEndsOnSundayNightAndHoldsFive) {
  // Both end on the 20th and so are still to come. The second has no readable start, so it cannot
  // be placed in a week and must not appear in the list.
  std::vector<Lesson> lessons{
      lesson("since-monday", "a", at(11, "09:00"), at(20, "09:00")),  // began before today, still running
      lesson("unreadable", "a", "someday", at(20, "09:00")),
  };
  // Together with "since-monday" these four already fill the five places, so "sunday-late" is cut
  // by the cap, not by its date.
  for (int day = 14; day <= 17; ++day) lessons.push_back(lesson("d" + std::to_string(day), "a", at(day, "09:00"), at(day, "10:00")));
  lessons.push_back(lesson("sunday-late", "a", at(17, "23:59"), at(18, "00:30")));
  lessons.push_back(lesson("monday", "a", at(18, "00:00"), at(18, "00:45")));
  const auto made = home::build(catalog({course("a")}, lessons), kNow, kZone);
  EXPECT_EQ(made.monday, std::chrono::year(2027) / 1 / 11);
  std::vector<std::string> week;
  for (const auto& one : made.week) week.push_back(one.id);
  EXPECT_EQ(week, (std::vector<std::string>{"since-monday", "d14", "d15", "d16", "d17"}));

  // Without the cap the Sunday-night lesson belongs, next Monday's does not.
  lessons.erase(lessons.begin() + 2, lessons.begin() + 5);
  // The erase took out d14 to d16, leaving room under the cap. "sunday-late" now shows: it ends on
  // Monday, but its start is what places it in the week.
  const auto fewer = home::build(catalog({course("a")}, lessons), kNow, kZone);
  // The vector is reused, so the earlier ids have to go before new ones are appended.
  week.clear();
  for (const auto& one : fewer.week) week.push_back(one.id);
  EXPECT_EQ(week, (std::vector<std::string>{"since-monday", "d17", "sunday-late"}));

  // On a Sunday the week still starts on that week's Monday.
  const auto sunday = kNow + std::chrono::days(4);
  // Four days on is Sunday the 17th at 10:00. monday() is given whole seconds, hence the floor
  // from the nanoseconds of kNow.
  EXPECT_EQ(home::monday(std::chrono::floor<std::chrono::seconds>(sunday), kZone), std::chrono::year(2027) / 1 / 11);
}

TEST(HomeData, CardsShowActiveCoursesByTheirNearestLessonThenCatalogOrder) {
  // "old" has the earliest lesson still to come, but it is archived and gets no card. "third"
  // leads with the 14th, "first" follows with the 15th, and "second" comes next by catalog order,
  // having no lesson. "fourth" would be equally entitled, but the cards stop at three.
  const Catalog data = catalog(
      {course("first"), course("second"), course("third"), course("fourth"), course("old", "archived"),
       course("other", "active", {"someone"})},
      {lesson("f", "first", at(15, "09:00"), at(15, "10:00")), lesson("t", "third", at(14, "09:00"), at(14, "10:00")),
       lesson("o", "old", at(13, "11:00"), at(13, "12:00")),
       lesson("past", "first", at(12, "09:00"), at(12, "10:00")),
       lesson("gone", "first", at(16, "09:00"), at(16, "10:00"), "cancelled")});
  const auto made = home::build(data, kNow, kZone);
  ASSERT_EQ(made.cards.size(), 3u);
  EXPECT_EQ(made.cards[0].course.id, "third");
  EXPECT_EQ(made.cards[1].course.id, "first");
  EXPECT_EQ(made.cards[2].course.id, "second");
  EXPECT_EQ(made.cards[0].start, "周四 09:00");
  EXPECT_EQ(made.cards[1].scheduled, 2u);  // the past lesson counts, the cancelled one does not
  // A course with nothing to come still has a card, only without a start time.
  EXPECT_FALSE(made.cards[2].start.has_value());
  EXPECT_TRUE(made.cards[0].teaching);
}

// The pages pick the lessons to come and the home record from an index kept
// between draws: over catalogs made at random (courses sharing an id,
// archived ones, lessons of no course, unreadable and past times, other
// statuses, classes still running), it picks what the catalog itself gives.
TEST(HomeData, TheKeptLessonIndexPicksWhatTheCatalogGives) {
  // Listing "scheduled" three times makes it three in five, so most catalogs have some lessons to
  // come and the comparison is seldom between empty lists.
  const char* statuses[] = {"scheduled", "scheduled", "scheduled", "cancelled", "ended"};
  // Fixed seeds let a failure be repeated, and the trace names the seed. Some draws are made
  // inside the arguments of one call, whose order is up to the compiler, so a seed stands for the
  // same catalog only under the same compiler.
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Gives 0 up to below - 1; below must be positive, as a remainder by zero is undefined.
    auto pick = [&](int below) { return static_cast<int>(random() % static_cast<std::uint32_t>(below)); };
    std::vector<Course> courses;
    const int course_count = pick(7);
    for (int number = 0; number < course_count; ++number) {
      // Up to six courses draw from the five ids c0 to c4, so shared ids are common and six
      // courses are sure to have one.
      courses.push_back(course("c" + std::to_string(pick(5)), pick(4) == 0 ? "archived" : "active",
                               pick(3) == 0 ? std::vector<std::string>{"someone"} : std::vector<std::string>{"me"}));
    }
    std::vector<Lesson> lessons;
    std::vector<std::string> running;
    const int lesson_count = pick(30);
    for (int number = 0; number < lesson_count; ++number) {
      // One time in ten is unreadable; the rest fall on quarter hours from the 11th to the 20th,
      // on both sides of kNow. Start and end are drawn separately, so a lesson may also end before
      // it starts.
      auto time = [&] {
        if (pick(10) == 0) return std::string("soon");
        return at(11 + pick(10), fmt::format("{:02}:{:02}", pick(24), pick(4) * 15));
      };
      const std::string starts = time();
      const std::string ends = time();
      // Course ids go up to c5 here, one more than any course has, which yields lessons without a
      // course.
      lessons.push_back(lesson("l" + std::to_string(number), "c" + std::to_string(pick(6)), starts, ends, statuses[pick(5)]));
      // A lesson is marked as running whatever its status or times, so cancelled and long past
      // ones are covered too.
      if (pick(6) == 0) running.push_back(lessons.back().id);
    }
    const Catalog data = catalog(courses, lessons);
    const auto index = home::index_lessons(data);
    const auto coming = home::coming(index, kNow, running);
    const auto plain = home::upcoming(data, kNow, running);
    // The lists hold pointers, so this compares addresses: both ways must give the very same
    // Lesson objects in the same order, not just equal ones.
    ASSERT_EQ(coming.lessons, plain);
    for (std::size_t at = 0; at < data.courses.size(); ++at) {
      // The expected answer is the first lesson to come with the course's id. next_of takes the
      // course's position instead, so two courses sharing an id must both get that lesson.
      auto first = std::ranges::find(plain, data.courses[at].id, &Lesson::course_id);
      EXPECT_EQ(coming.next_of(index, at), first == plain.end() ? nullptr : *first) << at;
    }

    // The running classes are not passed again, because coming was already picked with them. The
    // index and coming both have to be made from this same data.
    const auto kept = home::build(data, index, coming, kNow, kZone);
    const auto made = home::build(data, kNow, kZone, running);
    // Once this holds, checking made.next alone is enough before both are dereferenced.
    ASSERT_EQ(kept.next.has_value(), made.next.has_value());
    if (made.next) {
      EXPECT_EQ(kept.next->lesson, made.next->lesson);
      EXPECT_EQ(kept.next->heading, made.next->heading);
      EXPECT_EQ(kept.next->course_title, made.next->course_title);
      EXPECT_EQ(kept.next->minutes, made.next->minutes);
      EXPECT_EQ(kept.next->teaching, made.next->teaching);
    }
    EXPECT_EQ(kept.week, made.week);
    EXPECT_EQ(kept.monday, made.monday);
    // The loop below indexes both lists by one counter, so unequal sizes have to stop the test
    // first.
    ASSERT_EQ(kept.cards.size(), made.cards.size());
    for (std::size_t at = 0; at < made.cards.size(); ++at) {
      EXPECT_EQ(kept.cards[at].course, made.cards[at].course) << at;
      EXPECT_EQ(kept.cards[at].start, made.cards[at].start) << at;
      EXPECT_EQ(kept.cards[at].scheduled, made.cards[at].scheduled) << at;
      EXPECT_EQ(kept.cards[at].teaching, made.cards[at].teaching) << at;
    }
  }
}

TEST(HomeData, TheGreetingFollowsTheTimeOfDay) {
  // Each change is tested from both sides: morning begins at 05:00, afternoon at 12:00 and evening
  // at 18:00, with the named minute already in the new part. Evening runs on past midnight until
  // 04:59.
  const std::pair<const char*, const char*> cases[] = {
      {"04:59", "晚上好"}, {"05:00", "上午好"}, {"11:59", "上午好"}, {"12:00", "下午好"}, {"17:59", "下午好"}, {"18:00", "晚上好"}, {"00:00", "晚上好"},
  };
  for (const auto& [clock, expected] : cases) {
    const auto local = home::local(at(13, clock), kZone);
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(home::greeting(*local), expected) << clock;
  }
  // Text that is not a full timestamp yields no local time, so callers have to check before asking
  // for a greeting.
  EXPECT_FALSE(home::local("13 January", kZone).has_value());
}

TEST(CourseLook, ColoursFollowTheIdAndTheStatusAndTheInitialSkipsBlanks) {
  using workspace::product::course_colors;
  using workspace::product::course_initial;
  // An id with no characters still has to get a colour.
  Course empty_id{"", "", {}, "active", "1"};
  EXPECT_EQ(course_colors(empty_id).cover_start, 0xF5A3C0u);
  // "a" is 97: 97 mod 6 is 1.
  EXPECT_EQ(course_colors(Course{"a", "", {}, "active", "1"}).tile, 0xD9607Au);
  EXPECT_EQ(course_colors(Course{"a", "", {}, "Active", "1"}).cover_end, 0xB7C0CCu);
  // The ideographic space U+3000 takes several bytes in UTF-8, and so does "中", so blanks are
  // skipped and the initial is taken by character, not by byte. A title that is empty or only
  // blank gives "课", and letters keep their case.
  const std::pair<const char*, const char*> initials[] = {
      {"  abc", "a"}, {"\u3000中文", "中"}, {"", "课"}, {" \t ", "课"}, {"Zoo", "Z"},
  };
  for (const auto& [title, initial] : initials) EXPECT_EQ(course_initial(title), initial) << title;
}

}  // namespace
