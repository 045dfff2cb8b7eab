// The words of the teacher's page of one student, as pure functions: the
// homework states and buttons, the summary line's chips, a class's length
// and homework, the start of a catalog lesson, the header's info line.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "workspace/product/student/student.h"

// Named rather than anonymous: the unity build shares one anonymous
// namespace among the test files of a batch.
namespace student_words_test {

// One-letter values are assigned as std::string: GCC 12 takes the
// assignment of a one-letter literal for an overlapping copy
// (-Wrestrict) in an optimised build.
using namespace std::string_literals;

using namespace std::chrono_literals;
using quro_core::control::study::HeldClass;
using quro_core::control::study::Homework;
using quro_core::control::study::HomeworkStatus;
using quro_core::control::study::Kind;
using quro_core::control::study::Profile;
using workspace::product::students::Tone;
namespace student = workspace::product::student;

// The two ends of a 64-bit count, used as times so that plain subtraction or date formatting would
// overflow or leave the calendar's range.
constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
// 2027-01-15 08:00 UTC, 16:00 in the zone of UTC+8 used here.
constexpr std::int64_t kNowMs = 1'800'000'000'000;

// A fixed offset instead of the machine's own zone, so the expected texts hold wherever the test
// runs: kNowMs reads as "01-15 16:00".
quro_core::kit::LocalZone zone() { return quro_core::kit::LocalZone::fixed(std::chrono::hours(8)); }

// The argument counts whole seconds, hence the factor of 1000.
std::int64_t ms_of(std::chrono::sys_seconds moment) { return moment.time_since_epoch().count() * 1000; }

// Fills in what the tests share. The class, characters, submission and interactive work keep their
// defaults until a test sets them, so a piece in the summary line can be traced to the field that
// caused it.
Homework homework(Kind kind, HomeworkStatus status, std::optional<std::int64_t> due = std::nullopt) {
  Homework made;
  made.id = "h"s;
  made.title = "作业";
  made.kind = kind;
  made.status = status;
  made.due_at = due;
  return made;
}

TEST(StudentWords, StateButtonAndToneFollowStatusKindAndDueTime) {
  struct Case {
    HomeworkStatus status;
    Kind kind;
    std::optional<std::int64_t> due;
    std::string_view word;
    Tone tone;
    std::string_view button;
  };
  // The due time matters for open homework alone and must lie strictly before now: kNowMs - 1 is
  // overdue, kNowMs itself is not yet. Some handed-in, reviewed and returned rows carry a past due
  // time to show that it no longer counts. Speak and Free get the word 点评, the other kinds 批改.
  const std::vector<Case> cases = {
      {HomeworkStatus::Open, Kind::Read, kNowMs - 1, "逾期", Tone::Alert, "查看"},
      {HomeworkStatus::Open, Kind::Speak, kNowMs - 1, "逾期", Tone::Alert, "查看"},
      {HomeworkStatus::Open, Kind::Write, kNowMs, "没交", Tone::Quiet, "查看"},
      {HomeworkStatus::Open, Kind::Free, kNowMs + 60'000, "没交", Tone::Quiet, "查看"},
      {HomeworkStatus::Open, Kind::Interactive, std::nullopt, "没交", Tone::Quiet, "查看"},
      {HomeworkStatus::Submitted, Kind::Write, kNowMs - 1, "待批改", Tone::Info, "批改"},
      {HomeworkStatus::Submitted, Kind::Interactive, std::nullopt, "待批改", Tone::Info, "批改"},
      {HomeworkStatus::Submitted, Kind::Speak, std::nullopt, "待点评", Tone::Info, "点评"},
      {HomeworkStatus::Submitted, Kind::Free, kNowMs - 1, "待点评", Tone::Info, "点评"},
      {HomeworkStatus::Reviewed, Kind::Read, kNowMs - 1, "已批改", Tone::Good, "查看"},
      {HomeworkStatus::Reviewed, Kind::Free, std::nullopt, "已点评", Tone::Good, "查看"},
      {HomeworkStatus::Returned, Kind::Speak, kNowMs - 1, "要重交", Tone::Quiet, "查看"},
      {HomeworkStatus::Returned, Kind::Read, std::nullopt, "要重交", Tone::Quiet, "查看"},
  };
  for (const auto& c : cases) {
    const auto made = homework(c.kind, c.status, c.due);
    const auto shown = student::state(made, kNowMs);
    EXPECT_EQ(shown.word, c.word) << c.word;
    EXPECT_EQ(shown.tone, c.tone) << c.word;
    // The label is asked for without a time, so an overdue homework keeps the same button as one
    // still running.
    EXPECT_EQ(student::action_label(made), c.button) << c.word;
  }
}

TEST(StudentWords, SummaryLineChips) {
  using quro_core::control::study::Mark;
  using quro_core::control::study::Review;
  using quro_core::control::study::Submission;
  using quro_core::control::study::Work;
  using quro_core::control::study::WorkReview;
  // This is 10:00 on 9 March in the test's zone; a due time shows its date alone, "03-09".
  const std::int64_t march9 = ms_of(std::chrono::sys_days{2027y / 3 / 9} + 2h);

  // The two empty values are the time handed in and the review. Without a time the "交" piece is
  // left out, so these lines hold just kind, length and source.
  auto video = [](Kind kind, std::int64_t length, std::string source) {
    auto made = homework(kind, HomeworkStatus::Submitted);
    made.latest = Submission{std::move(source), length, std::nullopt, std::nullopt};
    return made;
  };
  // Several values here must stay out of the line once the work is reviewed: the due date, the
  // character count and the video's length and source. A comment of blanks counts as none. The
  // marks are counted against themselves, not against chars: two right out of three give "认对 2 /
  // 3" although chars holds two.
  auto reviewed = homework(Kind::Read, HomeworkStatus::Reviewed, march9);
  reviewed.chars = {"大", "小"};
  Review marked;
  marked.stars = 2;
  marked.comment = " \n\t";
  marked.marks = {Mark{"大", true}, Mark{"小", false}, Mark{"人", true}};
  reviewed.latest = Submission{"cards", 9000, kNowMs, marked};
  auto noted = homework(Kind::Speak, HomeworkStatus::Reviewed);
  Review words;
  words.notes = 2;
  words.comment = "读得好";
  noted.latest = Submission{"live", 1000, std::nullopt, words};

  // Zero steps leave no piece while the homework is open, but read "0 步" once it is handed in, as
  // sent_steps shows. started is a copy, so raising its count leaves open_steps at zero.
  auto open_steps = homework(Kind::Interactive, HomeworkStatus::Open);
  open_steps.work = Work{std::nullopt, 0, std::nullopt};
  auto started = open_steps;
  started.work->answered = 3;
  auto sent_steps = homework(Kind::Interactive, HomeworkStatus::Submitted);
  sent_steps.work = Work{kNowMs, 0, std::nullopt};
  // With a work review, neither the time handed in nor the 7 steps reach the line. The stars are
  // drawn one by one without a cap, even at 255.
  auto starred = homework(Kind::Interactive, HomeworkStatus::Reviewed);
  starred.work = Work{kNowMs, 7, WorkReview{255, std::string("好"), {}, 0}};
  auto plain_review = homework(Kind::Interactive, HomeworkStatus::Reviewed);
  plain_review.work = Work{kNowMs, 7, WorkReview{0, std::string("  "), {}, 0}};
  // Reviewed by status but without a work review: the line falls back on the step count instead of
  // staying empty.
  auto unreviewed_work = homework(Kind::Interactive, HomeworkStatus::Reviewed);
  unreviewed_work.work = Work{std::nullopt, 4, std::nullopt};

  auto twelve = homework(Kind::Read, HomeworkStatus::Open, march9);
  twelve.chars = std::vector<std::string>(12, "字");
  auto speaking_chars = homework(Kind::Speak, HomeworkStatus::Open);
  speaking_chars.chars = {"大"};
  // A time that cannot be formatted gives an empty text while the words around it stay, so the
  // expected lines keep the space after "截止" and the one before "交".
  auto far_due = homework(Kind::Write, HomeworkStatus::Open, kMost);
  auto far_sent = video(Kind::Free, 0, "album");
  far_sent.latest->submitted_at = kLeast;

  struct Case {
    const char* name;
    Homework made;
    std::string line;
  };
  // Lengths are in milliseconds: 65'000 is 65 s, hence 1:05. Seconds keep two digits, and a
  // negative length reads as 0:00. An empty source reads the same as "camera".
  const std::vector<Case> cases = {
      {"65 s", video(Kind::Speak, 65'000, "cards"), "口语 · 视频 1:05 · 跟着字卡录"},
      {"5 s", video(Kind::Free, 5'000, "album"), "视频 · 视频 0:05 · 从相册上传"},
      {"10 min", video(Kind::Free, 600'000, "camera"), "视频 · 视频 10:00 · 现场录"},
      {"negative", video(Kind::Read, -5'000, ""), "读字 · 视频 0:00 · 现场录"},
      {"reviewed marks", reviewed, "读字 · 01-15 16:00 交 · 认对 2 / 3 · ★★"},
      {"notes and comment", noted, "口语 · 留言 2 条 · 有评语"},
      {"open 0 steps", open_steps, "互动"},
      {"open 3 steps", started, "互动 · 做了 3 步"},
      {"submitted 0 steps", sent_steps, "互动 · 01-15 16:00 交 · 0 步"},
      {"255 stars", starred, "互动 · " + [] { std::string s; for (int i = 0; i < 255; ++i) s += "★"; return s; }() + " · 有评语"},
      {"no stars, blank comment", plain_review, "互动"},
      {"reviewed without a work review", unreviewed_work, "互动 · 做了 4 步"},
      {"12 characters", twelve, "读字 · 截止 03-09 · 12 个字"},
      {"speaking keeps no count", speaking_chars, "口语"},
      {"due out of range", far_due, "写字 · 截止 "},
      {"handed in out of range", far_sent, "视频 ·  交 · 视频 0:00 · 从相册上传"},
  };
  for (const auto& c : cases) EXPECT_EQ(student::homework_meta(c.made, zone()), c.line) << c.name;
}

TEST(StudentWords, ClassLengthSaturatesAndNeverDropsBelowAMinute) {
  struct Case {
    std::int64_t started;
    std::int64_t ended;
    std::int64_t minutes;
  };
  // Minutes are rounded down, with 1 as the floor: 119'000 / 60'000 gives 1, 120'000 gives 2, and
  // an end before the start gives 1. From kLeast to 0 is one more than a 64-bit count can hold, so
  // the difference stops at kMost; in the other direction, 1 to kLeast must not wrap round into a
  // huge positive length.
  const std::vector<Case> cases = {
      {0, 30'000, 1},
      {0, 119'000, 1},
      {0, 120'000, 2},
      {kNowMs, kNowMs + 2'700'000, 45},
      {kNowMs, kNowMs - 600'000, 1},
      {kNowMs, kNowMs, 1},
      {kLeast, kMost, kMost / 60000},
      {kLeast, 0, kMost / 60000},
      {kMost, kLeast, 1},
      {1, kLeast, 1},
      {-1, kMost, kMost / 60000},
  };
  for (const auto& c : cases) EXPECT_EQ(student::class_minutes(c.started, c.ended), c.minutes) << c.started << " " << c.ended;

  HeldClass held;
  held.started_at = kLeast;
  // A class without an end has no length to show, so the dash comes before any arithmetic on the
  // start.
  EXPECT_EQ(student::length_text(held), "—");
  held.ended_at = kMost;
  EXPECT_EQ(student::length_text(held), std::to_string(kMost / 60000) + " 分钟");
  held.started_at = 0;
  held.ended_at = 120'000;
  EXPECT_EQ(student::length_text(held), "2 分钟");
}

TEST(StudentWords, ClassHomeworkListsOnlyThatClassesHomeworkInOrder) {
  auto first = homework(Kind::Read, HomeworkStatus::Open, kNowMs - 1);
  first.title = "读一读";
  first.lesson_id = "l1";
  auto loose = homework(Kind::Write, HomeworkStatus::Open);
  loose.title = "没有课";
  auto other = homework(Kind::Write, HomeworkStatus::Open);
  other.lesson_id = "l2";
  auto second = homework(Kind::Speak, HomeworkStatus::Submitted);
  second.title = "说一说";
  second.lesson_id = "l1";
  const std::vector<Homework> list = {first, loose, other, second};
  // The same list is read at two moments: the first homework is due at kNowMs - 1, so it is
  // overdue at kNowMs and merely not handed in one millisecond earlier.
  EXPECT_EQ(student::lesson_homework(list, "l1", kNowMs), "读一读 · 逾期；说一说 · 待点评");
  EXPECT_EQ(student::lesson_homework(list, "l1", kNowMs - 1), "读一读 · 没交；说一说 · 待点评");
  EXPECT_EQ(student::lesson_homework(list, "l3", kNowMs), "没有布置");
  // A homework without a class is never listed, not even under an empty id.
  EXPECT_EQ(student::lesson_homework(list, "", kNowMs), "没有布置");
}

TEST(StudentWords, LessonStartsReadAsEpochMilliseconds) {
  EXPECT_EQ(student::lesson_ms("2025-03-01T09:30:00+08:00"), ms_of(std::chrono::sys_days{2025y / 3 / 1} + 1h + 30min));
  EXPECT_EQ(student::lesson_ms("1970-01-01T00:00:00.0019Z"), 1);
  // Half a millisecond before the epoch gives -1, not 0: fractions round down, not towards zero.
  // Above the epoch, 1.9 ms gives 1.
  EXPECT_EQ(student::lesson_ms("1969-12-31T23:59:59.9995Z"), -1);
  // A time without a zone is refused rather than read as local, and a leading space is not
  // skipped.
  for (const char* bad : {"2025-03-01T09:30:00", "soon", "", " 2025-03-01T09:30:00Z"}) {
    EXPECT_EQ(student::lesson_ms(bad), std::nullopt) << bad;
  }
}

TEST(StudentWords, InfoLineAndAttendance) {
  using quro_core::control::study::Person;
  using quro_core::control::study::StudyCourse;
  Profile profile;
  EXPECT_EQ(student::info_line(profile, std::nullopt), "还没有加入课程");
  EXPECT_EQ(student::info_line(profile, "明天 09:00"), "还没有加入课程；下次上课 明天 09:00");
  // The second course has a teacher with an empty name, which must leave no "老师" behind; the third
  // joins two names with "、".
  profile.courses = {StudyCourse{"a", "阅读", {}}, StudyCourse{"b", "书写", {Person{"t1", ""}}},
                     StudyCourse{"c", "口语", {Person{"t1", "王"}, Person{"t2", "李"}}}};
  EXPECT_EQ(student::info_line(profile, std::nullopt), "阅读；书写；口语 · 王、李 老师");

  EXPECT_EQ(student::attendance(profile), "上了 0 节课");
  // The five new lessons start as not attended, so marking three leaves two missed; with none
  // missed the "缺" piece is dropped.
  profile.lessons.resize(5);
  for (std::size_t i = 0; i < 3; ++i) profile.lessons[i].attended = true;
  EXPECT_EQ(student::attendance(profile), "上了 3 节课 · 缺 2 节");
  for (auto& held : profile.lessons) held.attended = true;
  EXPECT_EQ(student::attendance(profile), "上了 5 节课");
}

}  // namespace student_words_test
