#include "demo.h"

#include <nlohmann/json.hpp>

#include "demo_study.h"
#include "menus.h"
#include "mp4_duration.h"
#include "kit/rfc3339.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

std::string at(std::chrono::system_clock::time_point moment) {
  return quro_core::kit::write_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(moment));
}

ordered_json course(const char* id, const char* title, const char* status) {
  return ordered_json{{"id", id},         {"title", title}, {"teacherIds", ordered_json::array({kDemoTeacher})},
                      {"status", status}, {"version", "1"}};
}

ordered_json lesson(const char* id, const char* course_id, const char* title, std::chrono::system_clock::time_point start,
                    std::chrono::minutes length, const char* status, std::string_view zone) {
  return ordered_json{{"id", id},
                      {"courseId", course_id},
                      {"title", title},
                      {"startsAt", at(start)},
                      {"endsAt", at(start + length)},
                      {"timeZone", zone},
                      {"status", status},
                      {"version", "1"}};
}

// An asset record with its current version.
std::string asset(const char* id, const char* name, const char* kind, std::string created) {
  return ordered_json{{"id", id},
                      {"name", name},
                      {"kind", kind},
                      {"createdAt", std::move(created)},
                      {"revision", "1"},
                      {"currentVersionId", std::string(id).replace(24, 1, "9")}}
      .dump();
}

// The sidebar's items, as the menu area builds them.
constexpr auto item = native_item;

}  // namespace

void seed_demo(State& state, std::chrono::system_clock::time_point now, const DemoFiles& files, std::string_view zone) {
  using std::chrono::minutes;
  state.identity.fixed_subjects = {{"teacher", kDemoTeacher}, {"student", kDemoStudent}};

  CatalogUser teacher;
  teacher.display_name = "王老师";
  teacher.memberships.push_back({kDemoStudio, "teacher"});
  teacher.invitations.push_back(CatalogInvitation{"00000000-0000-4000-8000-00000000e002", kDemoOtherStudio, "周末书法课",
                                                  "李老师", "teacher", at(now + std::chrono::hours(24 * 7)), ""});
  CatalogUser student;
  student.display_name = "小明";
  student.memberships.push_back({kDemoStudio, "student"});
  student.invitations.push_back(CatalogInvitation{"00000000-0000-4000-8000-00000000e001", kDemoOtherStudio, "周末书法课",
                                                  "李老师", "student", at(now + std::chrono::hours(24 * 7)), ""});
  state.catalog.users[kDemoTeacher] = std::move(teacher);
  state.catalog.users[kDemoStudent] = std::move(student);

  const char* reading = "00000000-0000-4000-8000-00000000c001";
  const char* writing = "00000000-0000-4000-8000-00000000c002";
  const char* archived = "00000000-0000-4000-8000-00000000c003";
  const char* calligraphy = "00000000-0000-4000-8000-00000000c004";
  CatalogTenant studio;
  for (const auto& entry : {course(reading, "小明的中文阅读", "active"), course(writing, "汉字书写", "active"),
                            course(archived, "去年的拼音课", "archived")}) {
    studio.courses.push_back(entry.dump());
  }
  for (const auto& entry : {lesson("00000000-0000-4000-8000-00000000b001", reading, "第 3 课 · 春天", now - minutes(10), minutes(45),
                                   "scheduled", zone),
                            lesson("00000000-0000-4000-8000-00000000b002", writing, "偏旁部首", now - minutes(120), minutes(45),
                                   "cancelled", zone),
                            lesson("00000000-0000-4000-8000-00000000b003", reading, "第 4 课 · 夏天", now + minutes(120),
                                   minutes(45), "scheduled", zone),
                            lesson("00000000-0000-4000-8000-00000000b004", writing, "独体字", now + minutes(24 * 60 + 60),
                                   minutes(40), "scheduled", zone)}) {
    studio.lessons.push_back(entry.dump());
  }
  // The reading course's plan also holds two held lessons, with one and two
  // recordings, and a cancelled one; the running lesson has none yet.
  const char* held_once = "00000000-0000-4000-8000-00000000b006";
  const char* held_twice = "00000000-0000-4000-8000-00000000b007";
  for (const auto& entry : {lesson(held_once, reading, "第 1 课 · 你好", now - minutes(2 * 24 * 60), minutes(45), "scheduled", zone),
                            lesson(held_twice, reading, "第 2 课 · 数字", now - minutes(24 * 60), minutes(45), "scheduled", zone),
                            lesson("00000000-0000-4000-8000-00000000b008", reading, "第 5 课 · 秋天", now + minutes(2 * 24 * 60),
                                   minutes(45), "cancelled", zone),
                            // Next month's lessons, for the student's timetable.
                            lesson("00000000-0000-4000-8000-00000000b009", reading, "第 6 课 · 冬天", now + minutes(30 * 24 * 60),
                                   minutes(45), "scheduled", zone),
                            lesson("00000000-0000-4000-8000-00000000b00a", writing, "合体字", now + minutes(33 * 24 * 60),
                                   minutes(40), "scheduled", zone)}) {
    studio.lessons.push_back(entry.dump());
  }
  auto recording = [&](const char* id, std::chrono::system_clock::time_point start, std::chrono::minutes length) {
    return ordered_json{{"recordingId", id},
                        {"url", std::string("demo/recordings/") + id + ".mp4"},
                        {"startedAt", at(start)},
                        {"endedAt", at(start + length)}}
        .dump();
  };
  state.demo_recordings[held_once] = {recording("00000000-0000-4000-8000-00000000f201", now - minutes(2 * 24 * 60), minutes(44))};
  state.demo_recordings[held_twice] = {
      recording("00000000-0000-4000-8000-00000000f202", now - minutes(24 * 60), minutes(20)),
      recording("00000000-0000-4000-8000-00000000f203", now - minutes(24 * 60 - 22), minutes(23))};
  state.catalog.tenants[kDemoStudio] = std::move(studio);
  // The reading course's members: the teacher, four students of the roster
  // (demo_study.h), a removed student who can come back and one whose
  // account is gone; the roster's fifth, Tom, is on last year's course.
  auto member = [](const char* user, const char* name, const char* role, const char* status, bool available) {
    return ordered_json{{"enrollment", {{"userId", user}, {"role", role}, {"status", status}, {"version", "1"}}},
                        {"displayName", name},
                        {"accountAvailable", available}}
        .dump();
  };
  state.enrollments.courses[std::string(kDemoStudio) + "/" + reading] = CourseRoll{
      {member(kDemoTeacher, "王老师", "teacher", "active", true), member(kDemoStudent, "小明", "student", "active", true),
       member("00000000-0000-4000-8000-00000000d003", "小红", "student", "active", true),
       member("00000000-0000-4000-8000-00000000d004", "李雷", "student", "active", true),
       member("00000000-0000-4000-8000-00000000d005", "Lily", "student", "active", true),
       member("00000000-0000-4000-8000-00000000d007", "小刚", "student", "removed", true),
       member("00000000-0000-4000-8000-00000000d008", "小丽", "student", "removed", false)},
      50};
  // The student is on the writing course too, whose lessons their timetable
  // and record hold (demo_study.h); last year's course, which has no
  // lessons, is Tom's alone.
  state.enrollments.courses[std::string(kDemoStudio) + "/" + writing] =
      CourseRoll{{member(kDemoTeacher, "王老师", "teacher", "active", true), member(kDemoStudent, "小明", "student", "active", true)},
                 50};
  state.enrollments.courses[std::string(kDemoStudio) + "/" + archived] =
      CourseRoll{{member(kDemoTeacher, "王老师", "teacher", "active", true),
                  member("00000000-0000-4000-8000-00000000d006", "Tom", "student", "active", true)},
                 50};
  // The studio the teacher's invitation leads to.
  CatalogTenant other;
  other.courses.push_back(course(calligraphy, "周末书法", "active").dump());
  other.lessons.push_back(
      lesson("00000000-0000-4000-8000-00000000b005", calligraphy, "握笔与坐姿", now + minutes(3 * 24 * 60), minutes(60), "scheduled", zone)
          .dump());
  state.catalog.tenants[kDemoOtherStudio] = std::move(other);

  // The reading course is prepared and has materials; the writing course has
  // neither, so entering its lesson offers to prepare it first. Each has a
  // stored original the viewer and the board open, under the manifest its
  // preparation item names.
  MaterialSeed materials{kDemoStudio, reading, {}, {}, {}, {}};
  auto original = [&](const char* id, const char* name, const char* kind, std::chrono::hours age, std::string bytes) {
    SeedOriginal seeded;
    seeded.record = asset(id, name, kind, at(now - age));
    seeded.manifest_id = std::string(id).replace(24, 1, "8");
    if (!bytes.empty()) seeded.rendition_id = std::string(id).replace(24, 1, "7");
    seeded.bytes = std::move(bytes);
    return seeded;
  };
  SeedOriginal poem = original("00000000-0000-4000-8000-00000000f001", "春天的诗.pdf", "pdf", std::chrono::hours(3), files.pdf);
  poem.page_ids = {"00000000-0000-4000-8000-00000000f601", "00000000-0000-4000-8000-00000000f602"};
  materials.originals.push_back(std::move(poem));
  SeedOriginal sounds = original("00000000-0000-4000-8000-00000000f002", "春天的声音", "video", std::chrono::hours(26), files.video);
  sounds.duration_ms = mp4_duration_ms(files.video);
  materials.originals.push_back(std::move(sounds));
  // The picture-book site is a page the demo ships: a link to a site on the
  // internet never opens inside the private network `scripts/run` gives
  // the programs.
  materials.originals.push_back(
      original("00000000-0000-4000-8000-00000000f003", "中文绘本网站", "web_package", std::chrono::hours(50), files.picture_book));
  // The library shows every kind the program opens, and a presentation
  // whose conversion finishes once the list has shown it being converted.
  SeedOriginal slides =
      original("00000000-0000-4000-8000-00000000f004", "春天的课件.pptx", "presentation", std::chrono::hours(74), files.presentation);
  slides.version_kind = "web_package";
  materials.originals.push_back(std::move(slides));
  materials.originals.push_back(
      original("00000000-0000-4000-8000-00000000f005", "花园互动课件", "web_package", std::chrono::hours(98), files.courseware));
  materials.originals.push_back(original("00000000-0000-4000-8000-00000000f006", "桃花.jpg", "image", std::chrono::hours(122), files.picture));
  SeedOriginal summer = original("00000000-0000-4000-8000-00000000f008", "第 4 课 · 夏天.pptx", "presentation", std::chrono::hours(0),
                                 files.presentation);
  summer.record = asset("00000000-0000-4000-8000-00000000f008", "第 4 课 · 夏天.pptx", "presentation", at(now - std::chrono::minutes(5)));
  summer.version_kind = "web_package";
  summer.converting_reads = 1;
  materials.originals.push_back(std::move(summer));
  // Whole records, so that the preparation space opens them; the list
  // counts their items.
  const auto stages = ordered_json::array({{{"kind", "warmup"}, {"minutes", 5}},
                                           {{"kind", "review"}, {"minutes", 5}},
                                           {{"kind", "teach"}, {"minutes", 25}},
                                           {{"kind", "wrapup"}, {"minutes", 5}}});
  auto prepared_item = [](const char* id, const char* label, const char* asset_id, const char* stage) {
    return ordered_json{{"id", id},
                        {"label", label},
                        {"source", {{"kind", "asset_version"},
                                    {"assetId", asset_id},
                                    {"assetVersionId", std::string(asset_id).replace(24, 1, "9")},
                                    {"manifestId", std::string(asset_id).replace(24, 1, "8")}}},
                        {"stage", stage}};
  };
  materials.preparations.push_back(
      ordered_json{{"id", "00000000-0000-4000-8000-00000000f101"},
                   {"title", "第 3 课 · 春天"},
                   {"revision", "1"},
                   {"stages", stages},
                   {"items", ordered_json::array({prepared_item("00000000-0000-4000-8000-00000000f201", "春天的声音", "00000000-0000-4000-8000-00000000f002", "warmup"),
                                                  prepared_item("00000000-0000-4000-8000-00000000f202", "春天的诗.pdf", "00000000-0000-4000-8000-00000000f001", "teach"),
                                                  prepared_item("00000000-0000-4000-8000-00000000f203", "中文绘本网站", "00000000-0000-4000-8000-00000000f003", "wrapup")})}}
          .dump());
  materials.preparations.push_back(ordered_json{{"id", "00000000-0000-4000-8000-00000000f102"},
                                                {"title", "第 4 课 · 夏天"},
                                                {"revision", "1"},
                                                {"stages", stages},
                                                {"items", ordered_json::array()}}
                                       .dump());
  state.material_seeds.push_back(std::move(materials));

  ordered_json items = ordered_json::array({
      item("lessons", "课程", "calendar", "main", "lessons"),
      item("home", "首页", "home", "main", "home"),
      item("courses", "我的课程", "people", "main", "courses"),
      item("schedule", "课程表", "calendar", "main", "schedule"),
      item("homework", "作业", "homework", "main", "homework"),
      item("students", "我的学生", "student", "main", "students"),
      item("freeboard", "自由白板", "screen", "main", "freeboard"),
      item("quick-class", "快速上课", "camera", "more", "quick-class"),
      item("materials", "素材库", "folder", "more", "materials"),
      item("account", "账号设置", "settings", "more", "account"),
      item("record", "学习档案", "chart", "more", "record"),
  });
  items.push_back(ordered_json{{"id", "report"},
                               {"title", {{"zh", "学习报告"}}},
                               {"icon", "link"},
                               {"section", "more"},
                               {"target", {{"kind", "web"}, {"url", "/site/report/{studentId}"}}}});
  state.demo_video = std::make_shared<const std::string>(files.video);
  seed_demo_study(state, now);
  state.menus.documents[kDemoStudio] = ordered_json{{"role", "teacher"}, {"version", 2}, {"items", std::move(items)}}.dump();
  // A student of the studio gets a student's usual pages, as the built-in
  // student menu has them: the teacher's pages (home, courses, materials,
  // the class report) hold nothing of a student's own.
  state.menus.documents[std::string(kDemoStudio) + "@student"] =
      ordered_json{{"role", "student"}, {"version", 2}, {"items", student_items()}}.dump();
  // The second studio offers each role its usual pages, so that whoever
  // accepts its invitation keeps their courses and the account page, from
  // which they switch back to the first studio.
  set_studio_menus(state.menus, std::string(kDemoOtherStudio));
}

}  // namespace quro_test_service
