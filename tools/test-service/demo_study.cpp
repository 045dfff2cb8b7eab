/*
 * Builds the demo studio's study data as JSON and stores it, as dumped text, in the maps of
 * state.study. demo_homework makes one base list; homework_of cuts it down for a student, and
 * homework_counts turns such a list into the roster's figures. seed_demo_study writes the roster
 * and seed_demo_profile a profile for each of the same five students, so the homework on both
 * sides has one source and agrees when both get the same `now`. The course, lesson and student ids
 * are repeated as literals in several functions and have to be changed together.
 */
#include "demo_study.h"

#include <nlohmann/json.hpp>

#include <string_view>

#include "demo.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

// Whole milliseconds since the clock's epoch; a finer remainder is cut off, so 1.2349 s gives
// 1234.
std::int64_t ms(std::chrono::system_clock::time_point moment) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

// Homework in every state: two to do (one sent back), an interactive
// practice half done, one handed in and waiting, one reviewed with marks and
// a comment, and a practice reviewed with stars only.
ordered_json demo_homework(std::chrono::system_clock::time_point now, const char* reading, const char* writing) {
  using std::chrono::days;
  using std::chrono::hours;
  const ordered_json teacher{{"userId", kDemoTeacher}, {"displayName", "王老师"}};
  // Fills the fields that the six homeworks share: due in two days, given yesterday by 王老师. What
  // differs by state (`example`, `work`, `latest`) is added afterwards on the returned object, and
  // a shared field may be overwritten there, as `again` does with `createdBy`.
  auto item = [&](const char* id, const char* course, const char* lesson, const char* kind, const char* title,
                  const char* instructions, ordered_json chars, const char* status) {
    return ordered_json{{"id", id},
                        {"courseId", course},
                        {"lessonId", lesson},
                        {"kind", kind},
                        {"title", title},
                        {"instructions", instructions},
                        {"chars", std::move(chars)},
                        {"dueAt", ms(now + days(2))},
                        {"createdAt", ms(now - days(1))},
                        {"createdBy", teacher},
                        {"status", status}};
  };
  ordered_json list = ordered_json::array();
  auto read = item("00000000-0000-4000-8000-00000000e001", reading, "00000000-0000-4000-8000-00000000b007", "read",
                   "读一读：数字歌", "把数字歌读三遍，读给家里人听，再录下来。", ordered_json::array({"一", "二", "三", "十"}),
                   "open");
  // demo_homework_text looks just for the presence of this key, not at its duration.
  read["example"] = {{"durationMs", 95'000}};
  list.push_back(std::move(read));
  auto again = item("00000000-0000-4000-8000-00000000e002", writing, "00000000-0000-4000-8000-00000000b011", "write",
                    "写一写：笔画", "每个字写两遍，注意横平竖直。", ordered_json::array({"人", "口", "大"}), "returned");
  again["createdBy"] = {{"userId", kDemoTeacher}, {"displayName", "王"}};
  list.push_back(std::move(again));
  auto practice = item("00000000-0000-4000-8000-00000000e003", reading, "00000000-0000-4000-8000-00000000b006",
                       "interactive", "互动练习：你好", "", ordered_json::array(), "open");
  // Three answers and no `finishedAt` leave the practice under way, unlike the finished one at the
  // end of the list.
  practice["work"] = {{"answered", 3}};
  list.push_back(std::move(practice));
  auto waiting = item("00000000-0000-4000-8000-00000000e004", reading, "00000000-0000-4000-8000-00000000b007", "speak",
                      "说一说：我的家", "", ordered_json::array(), "submitted");
  waiting["latest"] = {{"source", "upload"}, {"durationMs", 48'000}, {"submittedAt", ms(now - hours(20))}};
  list.push_back(std::move(waiting));
  auto reviewed = item("00000000-0000-4000-8000-00000000e005", reading, "00000000-0000-4000-8000-00000000b006", "read",
                       "读一读：你好", "", ordered_json::array({"你", "好", "我", "们"}), "reviewed");
  // The review sits inside the submission it judges. One of the four marks is false, 们, the
  // character the comment asks to practise, so the two have to change together.
  reviewed["latest"] = {
      {"source", "upload"},
      {"durationMs", 62'000},
      {"submittedAt", ms(now - days(2))},
      {"review",
       {{"stars", 2},
        {"comment", "读得很清楚，“们”字再多练几遍。"},
        {"reviewer", {{"displayName", "王老师"}}},
        {"reviewedAt", ms(now - days(1))},
        {"notes", ordered_json::array()},
        {"marks", ordered_json::array({{{"hanzi", "你"}, {"correct", true}},
                                       {{"hanzi", "好"}, {"correct", true}},
                                       {{"hanzi", "我"}, {"correct", true}},
                                       {{"hanzi", "们"}, {"correct", false}}})}}}};
  list.push_back(std::move(reviewed));
  auto played = item("00000000-0000-4000-8000-00000000e006", writing, "00000000-0000-4000-8000-00000000b012",
                     "interactive", "互动练习：笔画", "", ordered_json::array(), "reviewed");
  // An interactive practice has no `latest`; its result and its review are kept under `work`, and
  // this review gives stars without marks or a comment.
  played["work"] = {{"answered", 8},
                    {"finishedAt", ms(now - days(6))},
                    {"review", {{"stars", 3}, {"reviewer", {{"displayName", "王老师"}}}, {"reviewedAt", ms(now - days(5))}}}};
  list.push_back(std::move(played));
  return list;
}

// The homework each demo student's own page lists, which the roster
// counts: 小明 has every kind; 小红 one overdue, one open and a free video
// handed in; 李雷 one reviewed; Lily two reviewed; Tom one open.
ordered_json homework_of(std::string_view student, std::chrono::system_clock::time_point now, const char* reading,
                         const char* writing) {
  using std::chrono::days;
  ordered_json all = demo_homework(now, reading, writing);
  if (student == kDemoStudent) return all;
  // Copies the named homeworks in the order of `ids`, not of the list; an unknown id adds nothing.
  // `some` starts as an array, so that an empty choice is dumped as [] and not as null.
  auto pick = [&](std::initializer_list<const char*> ids) {
    ordered_json some = ordered_json::array();
    for (const char* id : ids) {
      for (const ordered_json& homework : all) {
        if (homework.value("id", std::string()) == id) some.push_back(homework);
      }
    }
    return some;
  };
  if (student == "00000000-0000-4000-8000-00000000d003") {
    ordered_json some = pick({"00000000-0000-4000-8000-00000000e001", "00000000-0000-4000-8000-00000000e003"});
    // Index 0 is the homework ending in e001, since pick keeps the order asked for. A due time of
    // a day ago makes this open homework the one that homework_counts reports as overdue.
    some[0]["dueAt"] = ms(now - days(1));
    // This homework is not in the base list, so demo_homework_text does not find it. It has no
    // `dueAt`, and as a submitted one it would not be counted as overdue in any case.
    some.push_back(ordered_json{{"id", "00000000-0000-4000-8000-00000000e103"},
                                {"courseId", reading},
                                {"lessonId", "00000000-0000-4000-8000-00000000b007"},
                                {"kind", "free"},
                                {"title", "拍一拍：我的一天"},
                                {"instructions", ""},
                                {"chars", ordered_json::array()},
                                {"createdAt", ms(now - days(1))},
                                {"createdBy", {{"userId", kDemoTeacher}, {"displayName", "王老师"}}},
                                {"status", "submitted"},
                                {"latest", {{"source", "album"}, {"durationMs", 65'000}, {"submittedAt", ms(now - days(1))}}}});
    return some;
  }
  if (student == "00000000-0000-4000-8000-00000000d004") return pick({"00000000-0000-4000-8000-00000000e005"});
  if (student == "00000000-0000-4000-8000-00000000d005") {
    return pick({"00000000-0000-4000-8000-00000000e005", "00000000-0000-4000-8000-00000000e006"});
  }
  return pick({"00000000-0000-4000-8000-00000000e003"});
}

// The roster's homework figures of a list: handed in and waiting, not yet
// handed in (sent back included), and of those past their due time.
ordered_json homework_counts(const ordered_json& list, std::chrono::system_clock::time_point now, int given,
                             int given_handed_in) {
  // For 小红 the homework ending in e001 is open and was due yesterday, e003 is open and due in two
  // days, and e103 is submitted, which gives toReview 1, open 2, overdue 1. Reviewed homework
  // enters none of the three counts, so Lily gets zeros.
  int to_review = 0, open = 0, overdue = 0;
  for (const ordered_json& homework : list) {
    const std::string status = homework.value("status", std::string());
    if (status == "submitted") ++to_review;
    if (status == "open" || status == "returned") {
      ++open;
      // Without a due time the default is `now` itself, which is not less than `now`, so such
      // homework is never overdue.
      if (homework.value("dueAt", ms(now)) < ms(now)) ++overdue;
    }
  }
  // The last two figures come from the caller and are not derived from the list.
  return ordered_json{{"toReview", to_review}, {"open", open}, {"overdue", overdue}, {"givenSince", given},
                      {"givenSinceHandedIn", given_handed_in}};
}

// The character record: a bank, characters to review and two tests.
ordered_json demo_literacy(std::chrono::system_clock::time_point now) {
  using std::chrono::days;
  // The figures are tied together: 120 + 20 + 8 + 5 is the 153 tested, which with 147 untested
  // makes the size of 300, and the two tests cover 40 + 113 = 153. seed_demo_study repeats the
  // counts for 小明's roster row, so a change here belongs there too.
  return ordered_json{
      {"bankId", "demo-bank"},
      {"bankTitle", "常用字 300"},
      {"size", 300},
      {"tested", 153},
      {"counts", {{"stable", 120}, {"new", 20}, {"due", 8}, {"failed", 5}, {"lost", 0}, {"untested", 147}}},
      {"stableGainedSince", 6},
      {"testsSince", 2},
      {"medianRightMs", 1800},
      {"chars", ordered_json::array()},
      {"review", ordered_json::array({"们", "话", "家", "看", "鱼", "飞"})},
      {"tests", ordered_json::array({{{"testId", "demo-test-2"}, {"at", ms(now - days(3))}, {"tested", 40}, {"right", 34}},
                                     {{"testId", "demo-test-1"}, {"at", ms(now - days(17))}, {"tested", 113}, {"right", 92}}})}};
}

// The teacher-kept file with every part the record and personal pages show.
ordered_json demo_file() {
  // The package keeps used + left = lessons, here 4 + 20 = 24, and the current book has 7 lessons
  // done with lesson 8 as its detail. seed_demo_profile edits the package for 李雷 and has to keep
  // that sum.
  return ordered_json{
      {"englishName", "Tommy"},
      {"birthDate", "2017-05-20"},
      {"country", "新加坡"},
      {"interests", ordered_json::array({"画画", "踢足球"})},
      {"status", "active"},
      {"startedOn", "2025-09-01"},
      {"entryLevel", "会说简单的日常用语，认识 30 个左右的汉字。"},
      {"plan",
       {{"confirmedOn", "2026-11-20"},
        {"goal", "这一期认读常用字 200 个，能自己读短小的绘本。"},
        {"needs", ordered_json::array({"多开口说中文", "每周有书写练习"})}}},
      {"timeline", ordered_json::array({{{"when", "2025-09-01"}, {"kind", "start"}, {"title", "开课沟通"},
                                         {"detail", "了解孩子的中文基础和家里的语言环境。"}},
                                        {{"when", "2026-11-20"}, {"kind", "review"}, {"title", "期中跟进"},
                                         {"detail", "认字进步明显，书写还要加强。"}}})},
      {"books", ordered_json::array({{{"title", "轻松学中文 第一册"}, {"state", "current"}, {"lessons", 12}, {"lessonsDone", 7},
                                      {"detail", "第 8 课 · 我的家"}, {"note", "每节课后读一遍课文。"}},
                                     {{"title", "轻松学中文 第二册"}, {"state", "next"}, {"detail", "下学期开始"},
                                      {"note", "先把第一册学完"}},
                                     {{"title", "拼音入门"}, {"state", "done"}, {"detail", "2026 年春季"}}})},
      {"package", {{"lessons", 24}, {"from", "2026-09-01"}, {"used", 4}, {"left", 20}}}};
}

}  // namespace

void seed_demo_study(State& state, std::chrono::system_clock::time_point now) {
  using std::chrono::hours;
  const ordered_json reading{{"id", "00000000-0000-4000-8000-00000000c001"},
                             {"title", "小明的中文阅读"},
                             {"teachers", ordered_json::array({{{"userId", kDemoTeacher}, {"displayName", "王老师"}}})}};
  const ordered_json next{{"lessonId", "00000000-0000-4000-8000-00000000b003"}, {"title", "第 4 课 · 夏天"},
                          {"startsAt", ms(now + hours(2))}};
  // Last year's course, which has no lessons.
  const ordered_json pinyin{{"id", "00000000-0000-4000-8000-00000000c003"},
                            {"title", "去年的拼音课"},
                            {"teachers", ordered_json::array({{{"userId", kDemoTeacher}, {"displayName", "王老师"}}})}};
  const char* reading_id = "00000000-0000-4000-8000-00000000c001";
  const char* writing_id = "00000000-0000-4000-8000-00000000c002";
  // The counts come from the same homework that the student's profile stores, so these figures
  // follow a change to the homework without an edit here; `given` and `handed_in` do not and are
  // set by hand.
  auto counts = [&](const char* id, int given, int handed_in) {
    return homework_counts(homework_of(id, now, reading_id, writing_id), now, given, handed_in);
  };
  // `tested` is summed, while `untested` is passed in and has to fill up to the fixed size of 300:
  // for Lily 60 + 10 + 12 + 3 = 85 tested and 215 untested.
  auto literacy = [](int stable, int fresh, int due, int failed, int untested, int gained, int tests) {
    return ordered_json{{"bankId", "demo-bank"},
                        {"bankTitle", "常用字 300"},
                        {"size", 300},
                        {"tested", stable + fresh + due + failed},
                        {"counts", {{"stable", stable}, {"new", fresh}, {"due", due}, {"failed", failed}, {"lost", 0}, {"untested", untested}}},
                        {"stableGainedSince", gained},
                        {"testsSince", tests}};
  };
  // The part common to the rows. `lastClass` and `literacy` are set afterwards on the rows that
  // have them, and are absent from the others rather than null.
  auto student = [&](const char* id, const char* name, ordered_json homework, int stars) {
    return ordered_json{{"userId", id}, {"displayName", name}, {"courses", ordered_json::array({reading})},
                        {"nextLesson", next}, {"homework", std::move(homework)}, {"stars", stars}};
  };
  ordered_json students = ordered_json::array();
  // Homework to review.
  auto ming = student(kDemoStudent, "小明", counts(kDemoStudent, 2, 2), 12);
  ming["lastClass"] = {{"startedAt", ms(now - hours(24))}, {"attended", true}};
  ming["literacy"] = literacy(120, 20, 8, 5, 147, 6, 2);
  students.push_back(std::move(ming));
  // Overdue homework.
  auto hong = student("00000000-0000-4000-8000-00000000d003", "小红", counts("00000000-0000-4000-8000-00000000d003", 2, 0), 5);
  hong["lastClass"] = {{"startedAt", ms(now - hours(24))}, {"attended", true}};
  students.push_back(std::move(hong));
  // A missed class.
  auto lei = student("00000000-0000-4000-8000-00000000d004", "李雷", counts("00000000-0000-4000-8000-00000000d004", 1, 1), 3);
  // With the same `now` this is the start of the lesson ending in b006, which seed_demo_profile
  // marks as missed in this student's profile.
  lei["lastClass"] = {{"startedAt", ms(now - hours(48))}, {"attended", false}};
  students.push_back(std::move(lei));
  // Twelve characters due.
  auto lily = student("00000000-0000-4000-8000-00000000d005", "Lily", counts("00000000-0000-4000-8000-00000000d005", 0, 0), 8);
  lily["literacy"] = literacy(60, 10, 12, 3, 215, 0, 1);
  students.push_back(std::move(lily));
  // No next lesson: Tom is on last year's course alone, so no lesson of
  // today's (the reading course's) names him either.
  auto tom = student("00000000-0000-4000-8000-00000000d006", "Tom", counts("00000000-0000-4000-8000-00000000d006", 1, 0), 0);
  tom.erase("nextLesson");
  tom["courses"] = ordered_json::array({pinyin});
  students.push_back(std::move(tom));
  // The week's figures are fixed numbers, not sums over the rows. A roster stored earlier for the
  // studio is replaced.
  state.study.rosters[kDemoStudio] =
      ordered_json{{"week", {{"classes", 2}, {"attended", 7}, {"missed", 1}}}, {"students", std::move(students)}}.dump();
}

void seed_demo_profile(State& state, std::chrono::system_clock::time_point now) {
  using std::chrono::days;
  using std::chrono::minutes;
  const char* reading = "00000000-0000-4000-8000-00000000c001";
  const char* writing = "00000000-0000-4000-8000-00000000c002";
  const ordered_json teachers = ordered_json::array({{{"userId", kDemoTeacher}, {"displayName", "王老师"}}});
  // The id serves as the file name too, and the path is joined to base_url without a slash between
  // them, so base_url has to end in one.
  auto recording = [&](const char* id, std::chrono::system_clock::time_point start, minutes length) {
    return ordered_json{{"recordingId", id},
                        {"startedAt", ms(start)},
                        {"endedAt", ms(start + length)},
                        {"url", state.base_url + "demo/recordings/" + id + ".mp4"}};
  };
  // Each class runs 45 minutes, which its recordings have to fit into. `lesson` and `session` are
  // neighbouring strings of one type, so swapping them would still compile.
  auto held = [&](const char* lesson, const char* session, const char* course, const char* title,
                  std::chrono::system_clock::time_point start, bool attended, ordered_json recordings) {
    return ordered_json{{"lessonId", lesson},   {"courseId", course},       {"title", title},
                        {"sessionId", session}, {"startedAt", ms(start)},   {"endedAt", ms(start + minutes(45))},
                        {"attended", attended}, {"recordings", std::move(recordings)}};
  };
  const auto yesterday = now - days(1);
  const auto before = now - days(2);
  const auto writing_day = now - days(5);
  const auto last_month = now - days(35);
  const auto writing_last_month = now - days(33);
  // Newest first: 1, 2, 5, 33 and 35 days ago. Yesterday's two recordings run from minute 0 to 20
  // and from 22 to 45, the end of the class. The missed writing class has an empty list of
  // recordings, and the other writing class an empty title.
  ordered_json lessons = ordered_json::array({
      held("00000000-0000-4000-8000-00000000b007", "00000000-0000-4000-8000-00000000f102", reading, "第 2 课 · 数字",
           yesterday, true,
           ordered_json::array({recording("00000000-0000-4000-8000-00000000f202", yesterday, minutes(20)),
                                recording("00000000-0000-4000-8000-00000000f203", yesterday + minutes(22), minutes(23))})),
      held("00000000-0000-4000-8000-00000000b006", "00000000-0000-4000-8000-00000000f101", reading, "第 1 课 · 你好",
           before, true, ordered_json::array({recording("00000000-0000-4000-8000-00000000f201", before, minutes(44))})),
      held("00000000-0000-4000-8000-00000000b011", "00000000-0000-4000-8000-00000000f103", writing, "", writing_day, true,
           ordered_json::array({recording("00000000-0000-4000-8000-00000000f204", writing_day, minutes(38))})),
      held("00000000-0000-4000-8000-00000000b012", "00000000-0000-4000-8000-00000000f104", writing, "笔画", writing_last_month,
           false, ordered_json::array()),
      held("00000000-0000-4000-8000-00000000b013", "00000000-0000-4000-8000-00000000f105", reading, "拼音复习", last_month,
           true, ordered_json::array({recording("00000000-0000-4000-8000-00000000f205", last_month, minutes(15)),
                                      recording("00000000-0000-4000-8000-00000000f206", last_month + minutes(16), minutes(25))})),
  });
  // 小明's profile is also the template for the four others below, so a part added here reaches them
  // too unless the loop replaces or erases it.
  const ordered_json profile{
      {"student", {{"userId", kDemoStudent}, {"displayName", "小明"}}},
      {"courses", ordered_json::array({{{"id", reading}, {"title", "小明的中文阅读"}, {"teachers", teachers}},
                                       {{"id", writing}, {"title", "汉字书写"}, {"teachers", teachers}}})},
      {"lessons", std::move(lessons)},
      {"homework", demo_homework(now, reading, writing)},
      {"stars", 12},
      {"literacy", demo_literacy(now)},
      {"file", demo_file()}};
  // One key holds studio and student, joined by "/"; the std::string comes first because two C
  // strings cannot be added.
  state.study.profiles[std::string(kDemoStudio) + "/" + kDemoStudent] = profile.dump();

  // The roster's other students see the same classes from the teacher's
  // side, with the homework the roster counts for them. As on the roster,
  // only Lily has a character bank; Tom has no file yet either.
  struct Other {
    const char* id;
    const char* name;
    // The two flags say whether the part stays in this student's copy of the profile; false erases
    // it.
    bool literacy;
    bool file;
  };
  const Other others[] = {{"00000000-0000-4000-8000-00000000d003", "小红", false, true},
                          {"00000000-0000-4000-8000-00000000d004", "李雷", false, true},
                          {"00000000-0000-4000-8000-00000000d005", "Lily", true, true},
                          {"00000000-0000-4000-8000-00000000d006", "Tom", false, false}};
  for (const Other& other : others) {
    // A deep copy, so that edits for one student do not reach the next.
    ordered_json copy = profile;
    copy["student"] = {{"userId", other.id}, {"displayName", other.name}};
    copy["homework"] = homework_of(other.id, now, reading, writing);
    // 李雷 missed the class two days ago, as the roster says.
    if (std::string_view(other.id) == "00000000-0000-4000-8000-00000000d004") {
      for (ordered_json& lesson : copy["lessons"]) {
        if (lesson.value("lessonId", std::string()) == "00000000-0000-4000-8000-00000000b006") lesson["attended"] = false;
      }
      // One lesson fewer is used because of the missed class, and 3 + 21 still makes 24. This has
      // to come before a file is erased below, since operator[] on an erased key would create it
      // anew.
      copy["file"]["package"]["used"] = 3;
      copy["file"]["package"]["left"] = 21;
    }
    if (!other.literacy) copy.erase("literacy");
    if (!other.file) copy.erase("file");
    state.study.profiles[std::string(kDemoStudio) + "/" + other.id] = copy.dump();
  }
}

std::optional<DemoHomeworkText> demo_homework_text(std::string_view id) {
  // The three fields returned depend on neither the time nor the course ids, so the arguments here
  // do not matter. An id outside the six of the base list gives nullopt, the free video of 小红
  // included.
  for (const ordered_json& homework : demo_homework(std::chrono::system_clock::now(), "", "")) {
    if (homework.value("id", std::string()) != id) continue;
    return DemoHomeworkText{homework.value("title", std::string()), homework.value("instructions", std::string()),
                            homework.contains("example")};
  }
  return std::nullopt;
}

}  // namespace quro_test_service
