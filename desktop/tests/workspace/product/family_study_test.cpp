// The homework page's and learning record's pure rules: which list a
// homework is in and what its row and detail say, the review a homework
// shows, the books by state and their lesson cells, the class status, and
// the personal page's rows and service host.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "workspace/product/family/particulars.h"
#include "workspace/product/family_study/about.h"
#include "workspace/product/family_study/lists.h"
#include "workspace/product/family_study/record.h"
#include "workspace/product/family_study/review.h"

namespace family_study_test {

namespace family = workspace::product::family;
namespace study = workspace::product::family_study;
using namespace std::chrono;
using quro_core::control::study::Homework;
using quro_core::control::study::HomeworkStatus;
using quro_core::control::study::Kind;
using quro_core::control::study::Profile;

// Makes no check that the date exists: a year_month_day can hold 30 February, so callers pass real
// dates only.
year_month_day ymd(int y, unsigned m, unsigned d) { return year(y) / month(m) / day(d); }

// 2027-01-15 08:00 UTC, 16:00 in UTC+8.
constexpr std::int64_t kNowMs = 1'800'000'000'000;
// The zone has a fixed offset, so adding this moves the local date by exactly one day: 16:00 on 15
// January becomes 16:00 on the 16th.
constexpr std::int64_t kDayMs = 86'400'000;
// A fixed offset keeps the expected dates independent of the machine's own zone and of daylight
// saving.
const quro_core::kit::LocalZone kZone = quro_core::kit::LocalZone::fixed(hours(8));

// The title is built from made.id, not id, because id has already been moved from by then.
Homework homework(std::string id, HomeworkStatus status, Kind kind = Kind::Read) {
  Homework made;
  made.id = std::move(id);
  made.title = "作业 " + made.id;
  made.status = status;
  made.kind = kind;
  return made;
}

// Passing nullopt gives a hand-in that exists but has no time, which is a different case from a
// homework with no hand-in at all.
quro_core::control::study::Submission handed(std::optional<std::int64_t> at) {
  quro_core::control::study::Submission made;
  made.source = "upload";
  made.submitted_at = at;
  return made;
}

// Each profile holds just the course c1 and the lesson l1. An item naming one of these ids can be
// resolved to a title; another id, such as "gone" below, cannot.
Profile profile_of(std::vector<Homework> list) {
  Profile made;
  made.student = {"s1", "小明"};
  made.courses.push_back({"c1", "阅读", {}});
  quro_core::control::study::HeldClass held;
  held.lesson_id = "l1";
  held.title = "第 1 课";
  made.lessons.push_back(held);
  made.homework = std::move(list);
  return made;
}

TEST(FamilyStudy, ListsSplitByStatusInProfileOrderAndPickFallsBackToTheFirst) {
  // This item and "idle" are both Open and Interactive and differ only in the work count, 3
  // against 0. That count alone has to turn the state word from "待完成" into "做到一半".
  auto started = homework("half", HomeworkStatus::Open, Kind::Interactive);
  started.work = quro_core::control::study::Work{std::nullopt, 3, std::nullopt};
  auto idle = homework("idle", HomeworkStatus::Open, Kind::Interactive);
  idle.work = quro_core::control::study::Work{std::nullopt, 0, std::nullopt};
  // The statuses are interleaved on purpose. Returned and Open items are to do (back, half, idle),
  // Submitted and Reviewed ones are done (sent, seen), and each list keeps the order given here.
  const Profile profile = profile_of({homework("sent", HomeworkStatus::Submitted), homework("back", HomeworkStatus::Returned),
                                      started, homework("seen", HomeworkStatus::Reviewed), idle});
  const auto todo = study::shown(profile, false);
  const auto done = study::shown(profile, true);
  ASSERT_EQ(todo.size(), 3u);
  EXPECT_EQ(todo[0]->id, "back");
  EXPECT_EQ(todo[1]->id, "half");
  EXPECT_EQ(todo[2]->id, "idle");
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0]->id, "sent");
  EXPECT_EQ(study::to_do_count(&profile), 3u);
  // A null profile is a valid argument and counts as nothing to do.
  EXPECT_EQ(study::to_do_count(nullptr), 0u);

  // A selection that moved to the other list falls back to the first.
  EXPECT_EQ(study::pick(todo, std::string("half"))->id, "half");
  // "sent" is in the profile but not in the list passed in, so pick has to search that list alone.
  EXPECT_EQ(study::pick(todo, std::string("sent"))->id, "back");
  EXPECT_EQ(study::pick(todo, std::nullopt)->id, "back");
  // With an empty list there is no first item to fall back to, so the result is null and callers
  // have to check for it.
  EXPECT_EQ(study::pick({}, std::string("half")), nullptr);

  // The indexes follow the order given to profile_of: 0 sent, 1 back, 2 half, 3 seen, 4 idle.
  // Reordering that list means reordering these words.
  const std::pair<const Homework*, const char*> words[] = {
      {&profile.homework[0], "等老师看"}, {&profile.homework[1], "请再交一次"}, {&profile.homework[2], "做到一半"},
      {&profile.homework[3], "已点评"},   {&profile.homework[4], "待完成"}};
  for (const auto& [item, word] : words) EXPECT_EQ(study::state_word(*item), word) << item->id;
  EXPECT_EQ(study::kind_hint(Kind::Interactive), "");
  EXPECT_EQ(study::kind_hint(Kind::Write), "写好以后录下来交给老师");
}

TEST(FamilyStudy, ThreeHundredHomeworkSplitInOnePassKeepingOrder) {
  std::vector<Homework> many;
  for (int index = 0; index < 300; ++index) {
    // Multiples of three from 0 to 297 are Reviewed, which makes 100 done and 200 to do. The
    // second done item is therefore "3", and the last to do is "299", since 299 leaves a remainder
    // of 2.
    many.push_back(homework(std::to_string(index), index % 3 == 0 ? HomeworkStatus::Reviewed : HomeworkStatus::Open));
  }
  const Profile profile = profile_of(std::move(many));
  const auto todo = study::shown(profile, false);
  const auto done = study::shown(profile, true);
  EXPECT_EQ(todo.size(), 200u);
  EXPECT_EQ(done.size(), 100u);
  EXPECT_EQ(done[1]->id, "3");
  EXPECT_EQ(todo.back()->id, "299");
}

TEST(FamilyStudy, AboutAndRowLineJoinOnlyTheirPresentParts) {
  struct Case {
    const char* name;
    Homework item;
    const char* about;
    const char* row;
  };
  // Has every part at once. The row line is expected to leave out the course and the teacher,
  // which only the longer text carries.
  auto returned = homework("r", HomeworkStatus::Returned);
  returned.course_id = "c1";
  returned.lesson_id = "l1";
  returned.created_by.display_name = "王";
  returned.due_at = kNowMs + kDayMs;  // 1月16日 in UTC+8
  // There is no hand-in here, so the time in the practice work has to supply the "交" date.
  auto interactive = homework("i", HomeworkStatus::Submitted, Kind::Interactive);
  interactive.created_by.display_name = "王老师";
  interactive.work = quro_core::control::study::Work{kNowMs, 3, std::nullopt};
  auto sent = homework("s", HomeworkStatus::Reviewed);
  // No lesson has this id, so the lesson part must vanish together with its separator instead of
  // showing the raw id.
  sent.lesson_id = "gone";
  sent.latest = handed(kNowMs - kDayMs);
  sent.work = quro_core::control::study::Work{kNowMs, 1, std::nullopt};  // the hand-in wins
  auto undated = homework("u", HomeworkStatus::Submitted);
  // A hand-in without a time must give no date text at all, not a date made from zero.
  undated.latest = handed(std::nullopt);
  auto far = homework("f", HomeworkStatus::Open);
  // This many milliseconds lies far past the last year a chrono calendar date can hold, so the due
  // part has to be dropped rather than wrapped round to a wrong date.
  far.due_at = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {"returned", returned, "阅读 · 第 1 课 · 王 老师布置 · 1月16日前完成", "第 1 课 · 1月16日前"},
      {"interactive", interactive, "互动作业 · 王老师布置 · 1月15日交", "1月15日交"},
      {"submitted", sent, "1月14日交", "1月14日交"},
      {"no time", undated, "", ""},
      {"out of range", far, "", ""},
  };
  for (const auto& c : cases) {
    // The profile has no homework: the item is passed separately, and the profile is needed only
    // to look up course and lesson titles.
    const Profile profile = profile_of({});
    EXPECT_EQ(study::about(profile, c.item, kZone), c.about) << c.name;
    EXPECT_EQ(study::row_line(profile, c.item, kZone), c.row) << c.name;
  }
  // An empty name stays empty, so no lone "老师" appears; a name already ending in it is not given a
  // second one.
  EXPECT_EQ(study::creator(""), "");
  EXPECT_EQ(study::creator("李老师"), "李老师");
  EXPECT_EQ(study::creator("Anna"), "Anna 老师");
}

TEST(FamilyStudy, TheReviewComesFromTheHandInElseThePractice) {
  quro_core::control::study::Review graded;
  graded.stars = 4;
  graded.comment = " \n\t";
  graded.reviewer.display_name = "";
  graded.reviewed_at = kNowMs;
  // One right and one wrong mark: both have to reach the view, whatever their result.
  graded.marks = {{"大", true}, {"小", false}};
  auto marked = homework("m", HomeworkStatus::Reviewed);
  marked.latest = handed(kNowMs);
  marked.latest->review = graded;
  // A practice review does not count when there is a hand-in.
  marked.work = quro_core::control::study::Work{kNowMs, 2, quro_core::control::study::WorkReview{1, "好", {"李"}, kNowMs}};
  auto view = study::review(marked);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->stars, 4);
  EXPECT_FALSE(view->comment.has_value());   // only blanks
  EXPECT_FALSE(view->reviewer.has_value());  // an empty name
  EXPECT_EQ(view->marks.size(), 2u);

  // The hand-in is still there but no longer has a review. The practice review must stay hidden,
  // because the presence of the hand-in decides, not the presence of its review.
  marked.latest->review.reset();
  EXPECT_FALSE(study::review(marked).has_value());

  // Only with the hand-in gone does the practice review show. It brings one star and no marks.
  marked.latest.reset();
  view = study::review(marked);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->stars, 1);
  EXPECT_EQ(view->comment, std::optional<std::string>("好"));
  EXPECT_EQ(view->reviewer, std::optional<std::string>("李"));
  EXPECT_TRUE(view->marks.empty());

  EXPECT_FALSE(study::review(homework("plain", HomeworkStatus::Open)).has_value());
}

TEST(FamilyStudy, BooksByExactStateAndTheirLessonCells) {
  quro_core::control::study::StudentFile file;
  auto book = [](std::string title, std::string state, std::optional<std::uint32_t> lessons, std::optional<std::uint32_t> done) {
    quro_core::control::study::Book made;
    made.title = std::move(title);
    made.state = std::move(state);
    made.lessons = lessons;
    made.lessons_done = done;
    return made;
  };
  // States are matched exactly, so "Current" with a capital and "paused" land in none of the three
  // lists. That leaves b, f and g as current, in file order.
  file.books = {book("a", "done", {}, {}),        book("b", "current", 12, 15), book("c", "Current", {}, {}),
                book("d", "next", {}, {}),        book("e", "paused", {}, {}),  book("f", "current", 8, std::nullopt),
                book("g", "current", std::nullopt, 3)};
  const auto books = study::books_of(file);
  ASSERT_EQ(books.current.size(), 3u);
  EXPECT_EQ(books.current[0]->title, "b");
  EXPECT_EQ(books.current[1]->title, "f");
  ASSERT_EQ(books.next.size(), 1u);
  ASSERT_EQ(books.done.size(), 1u);
  EXPECT_EQ(study::lessons_done(*books.current[0]), 12u);  // 15 of 12: all 12
  EXPECT_EQ(study::lessons_done(*books.current[1]), 0u);   // none said
  EXPECT_EQ(study::lessons_done(*books.current[2]), 0u);   // no count at all

  // The arguments are the lesson's number, counted from 1, and the lessons done. With 3 done,
  // lesson 3 is Done, 4 is Next and 5 is Later; with none done, lesson 1 is Next.
  EXPECT_EQ(study::cell_of(3, 3), study::Cell::Done);
  EXPECT_EQ(study::cell_of(4, 3), study::Cell::Next);
  EXPECT_EQ(study::cell_of(5, 3), study::Cell::Later);
  EXPECT_EQ(study::cell_of(1, 0), study::Cell::Next);

  EXPECT_EQ(study::status_pill("paused").word, "暂停");
  EXPECT_EQ(study::status_pill("ended").tone, workspace::product::students::Tone::Quiet);
  // An empty status reads as a student still attending.
  EXPECT_EQ(study::status_pill("").word, "在读");
  EXPECT_EQ(study::kind_label("start"), "开课沟通");
  // Kinds are case-sensitive too, and one that is not recognised gets the general follow-up label.
  EXPECT_EQ(study::kind_label("Start"), "阶段跟进");
}

TEST(FamilyParticulars, RowsFollowTheFileAndTheDay) {
  EXPECT_EQ(family::file_date("2015-03-05"), std::optional(ymd(2015, 3, 5)));
  // Both the shape and the calendar count: "2015-02-30" is well formed but no such day exists,
  // while "2015-003-05" names a real day in the wrong shape.
  for (const char* bad : {"2015-02-30", "2015-13-01", "", "2015-03", "15-03-05", "2015-03-05x", "2015/03/05", "2015-003-05"}) {
    EXPECT_FALSE(family::file_date(bad).has_value()) << bad;
  }

  using Rows = std::vector<std::pair<std::string, std::string>>;
  // Without a file the name is still shown, and it is the only row.
  EXPECT_EQ(family::particulars("小明", nullptr, ymd(2025, 3, 5)), (Rows{{"中文名", "小明"}}));

  quro_core::control::study::StudentFile file;
  // Blanks decide only whether a row appears. " Tom " is shown with its spaces as stored, while
  // the country of two spaces gets no row.
  file.english_name = " Tom ";
  file.birth_date = "2015-03-05";
  file.country = "  ";
  file.interests = {"画画", "足球"};
  EXPECT_EQ(family::particulars("小明", &file, ymd(2025, 3, 4)),
            (Rows{{"中文名", "小明"}, {"英文名", " Tom "}, {"出生日期", "2015年3月5日"}, {"年龄", "9 岁"}, {"兴趣爱好", "画画、足球"}}));
  // Row 3 is the age, after the two names and the birth date. The age goes from 9 to 10 on the
  // birthday itself, not the day after.
  EXPECT_EQ(family::particulars("小明", &file, ymd(2025, 3, 5))[3], (std::pair<std::string, std::string>{"年龄", "10 岁"}));

  // A future birth date keeps its date but has no age; a bad one neither.
  file.english_name = "\t";
  file.country = "中国";
  file.interests.clear();
  file.birth_date = "2030-01-01";
  EXPECT_EQ(family::particulars("小明", &file, ymd(2025, 3, 5)),
            (Rows{{"中文名", "小明"}, {"出生日期", "2030年1月1日"}, {"所在国家", "中国"}}));
  // An unreadable date takes both its own row and the age row away; the other rows stay.
  for (const char* bad : {"2015-02-30", "2015-13-01", ""}) {
    file.birth_date = bad;
    EXPECT_EQ(family::particulars("小明", &file, ymd(2025, 3, 5)), (Rows{{"中文名", "小明"}, {"所在国家", "中国"}})) << bad;
  }

  // Scheme, port and path are all dropped, leaving the bare host.
  EXPECT_EQ(family::service_host("https://class.example:8443/api/v1/"), "class.example");
  EXPECT_EQ(family::service_host("http://127.0.0.1:4000/"), "127.0.0.1");
  EXPECT_EQ(family::service_host("not a url"), "");
  // This has a scheme but no host, so the result is empty as it is for text that is no address.
  EXPECT_EQ(family::service_host("mailto:someone"), "");
}

}  // namespace family_study_test
