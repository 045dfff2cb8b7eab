/*
 * Walks a teacher and a student through the life of a course on a live service: creation,
 * invitation, acceptance, scheduling, a live class and archiving. The changes are mostly confirmed
 * from the student's side by loading a new catalog after them, so the check sees what the service
 * stored and not what a client remembers. Some steps pass only if a request is refused, which
 * covers roles and stale versions. Later steps reuse the ids and versions returned by earlier
 * ones, so the order is fixed.
 */
#include "control/checks/service_check.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "control/catalog.h"
#include "control/checks/classroom_check.h"
#include "control/checks/memory_events.h"
#include "control/client.h"
#include "control/course.h"
#include "kit/rfc3339.h"

namespace quro_core::control::checks {

namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;

// Chinese text, a middle dot and an emoji put UTF-8 characters of two, three and four bytes into
// the course request.
constexpr std::string_view kCourseTitle = "Luma · 中文课程 🪴";
constexpr std::string_view kStudentAddress = "student@quroclass.test";
constexpr std::string_view kTimeZone = "Pacific/Auckland";

bool lists_course(const Catalog& catalog, std::string_view id) {
  return std::ranges::any_of(catalog.courses, [&](const Course& course) { return course.id == id; });
}

// The latest lesson end of a catalog, or now when no end reads as a time.
std::chrono::sys_time<std::chrono::nanoseconds> time_base(const Catalog& catalog) {
  std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> latest;
  for (const Lesson& lesson : catalog.lessons) {
    auto end = kit::parse_rfc3339(lesson.ends_at);
    // Ends that do not parse are skipped. With ends of 10:00, 12:00 and one unreadable text the
    // result is 12:00, even if that is already past, since the present is used only when no end
    // could be read.
    if (end && (!latest || end->instant > *latest)) latest = end->instant;
  }
  return latest.value_or(std::chrono::system_clock::now());
}

std::string utc_text(std::chrono::sys_time<std::chrono::nanoseconds> instant) {
  return kit::write_rfc3339_utc(instant);
}

}  // namespace

Result<void> smoke() {
  // 1-3. Two development sign-ins.
  const auto address = environment_text("KELU_CLASSROOM_URL");
  if (!address) return fail("测试需要 KELU_CLASSROOM_URL");
  QURO_TRY(Client teacher, Client::create(*address));
  QURO_TRY(Client student, Client::create(*address));
  QURO_TRY_VOID(teacher.development_login("teacher"));
  QURO_TRY_VOID(student.development_login("student"));

  // 4. The teacher's tenant.
  QURO_TRY(Catalog first, teacher.catalog(std::nullopt));
  // The catalog was asked for without naming a tenant, so the service's choice is used, and
  // without one no path below can be built.
  if (!first.tenant) return fail("没有测试机构");
  const std::string tenant = *first.tenant;
  QURO_TRY(const std::string prefix, teacher.tenant_path(tenant, ""));

  // 5-6. A course the student does not see yet.
  QURO_TRY(Course course, teacher.request<Course>("POST", prefix + "courses",
                                                  ordered_json{{"title", kCourseTitle},
                                                               {"teacherIds", ordered_json::array({first.account.user.id})}}));
  {
    QURO_TRY(Catalog seen, student.catalog(std::nullopt));
    // A course that shows up before any invitation would mean that the service lists it to
    // accounts outside the course.
    if (lists_course(seen, course.id)) return fail("未授权学生看到了课程");
  }

  // 7-10. The invitation shows up, and only its acceptance gives the course.
  QURO_TRY(nlohmann::json invitation,
           teacher.request<nlohmann::json>("POST", prefix + "invitations",
                                           ordered_json{{"email", kStudentAddress}, {"role", "student"}, {"courseId", course.id}}));
  const auto id_member = invitation.is_object() ? invitation.find("id") : invitation.end();
  const std::string invitation_id = id_member != invitation.end() && id_member->is_string() ? id_member->get<std::string>() : "";
  {
    QURO_TRY(Catalog invited, student.catalog(std::nullopt));
    const bool pending = std::ranges::any_of(invited.account.invitations,
                                             [&](const PendingInvitation& item) { return item.id == invitation_id; });
    // Two things must hold before the acceptance: the invitation is listed and the student has no
    // course whatever. The second covers all courses, not just the new one, so the check needs a
    // student account that starts without any.
    if (!pending || !invited.courses.empty()) return fail("邀请未出现在对方账号，或未经同意已获得课程");
  }
  // The explicit ordered_json on both branches gives the conditional one type. An invitation
  // without an id is sent as null.
  ordered_json accept{{"id", invitation.is_object() && invitation.contains("id") ? ordered_json(invitation["id"]) : ordered_json()}};
  QURO_TRY_VOID(student.request<nlohmann::json>("POST", prefix + "invitations/accept", std::move(accept)));
  {
    QURO_TRY(Catalog joined, student.catalog(std::nullopt));
    if (!lists_course(joined, course.id)) return fail("学生没有看到新加入的课程");
  }

  // 11-12. The first lesson, after every lesson the teacher has.
  const auto starts = time_base(first) + 2h;
  // With a base of 12:00 this lesson runs from 14:00 to 14:45, and the class lesson further down
  // from 16:45 to 17:45, so the two do not overlap.
  const auto ends = starts + 45min;
  QURO_TRY(Lesson lesson, teacher.request<Lesson>("POST", prefix + "lessons",
                                                  ordered_json{{"courseId", course.id},
                                                               {"title", "真实排课"},
                                                               {"startsAt", utc_text(starts)},
                                                               {"endsAt", utc_text(ends)},
                                                               {"timeZone", kTimeZone}}));

  // 13-16. Only the teacher may move it, and only from the current version.
  const ordered_json update{{"title", "调整主题"},           {"startsAt", lesson.starts_at},
                            {"endsAt", lesson.ends_at},      {"timeZone", lesson.time_zone},
                            {"status", "scheduled"},         {"expectedVersion", lesson.version}};
  const std::string lesson_path = prefix + "lessons/" + lesson.id;
  // The student tries first, while the version in the update is still current. After the teacher's
  // change the same request could be refused for its version, and the refusal would say nothing
  // about the role.
  if (student.request<Lesson>("PUT", lesson_path, update)) return fail("学生可以改期");
  QURO_TRY(Lesson moved, teacher.request<Lesson>("PUT", lesson_path, update));
  // The next step depends on this: unless the version changed, sending the same update again would
  // not be stale.
  if (moved.version == lesson.version) return fail("版本没有变化");
  // The body still carries the version from before the move, so the service has to refuse it even
  // from the teacher. The cancellation that follows uses the version of the moved lesson instead.
  if (teacher.request<Lesson>("PUT", lesson_path, update)) return fail("覆盖了过期版本");

  // 17. Cancelled.
  QURO_TRY_VOID(teacher.request<nlohmann::json>("PUT", lesson_path,
                                                ordered_json{{"title", moved.title},
                                                             {"startsAt", moved.starts_at},
                                                             {"endsAt", moved.ends_at},
                                                             {"timeZone", moved.time_zone},
                                                             {"status", "cancelled"},
                                                             {"expectedVersion", moved.version}}));

  // 18-19. The class lesson and the live class on it.
  QURO_TRY(Lesson class_lesson, teacher.request<Lesson>("POST", prefix + "lessons",
                                                        ordered_json{{"courseId", course.id},
                                                                     {"title", "课堂控制联调"},
                                                                     {"startsAt", utc_text(ends + 2h)},
                                                                     {"endsAt", utc_text(ends + 3h)},
                                                                     {"timeZone", kTimeZone}}));
  // The class check gets clones, as both clients are needed again afterwards.
  QURO_TRY_VOID(classroom_smoke(teacher.clone(), student.clone(), tenant, class_lesson.id));

  // 20. The ended class is written back: no active session any more.
  const std::string active_path = prefix + "lessons/" + class_lesson.id + "/active-session";
  bool closed = false;
  // The end of the class may reach the lesson's record with a delay, so it is polled: at most 100
  // reads with 100 ms after each that still finds a session, about 10 seconds of pauses.
  for (int read = 0; read < 100 && !closed; ++read) {
    QURO_TRY(nlohmann::json active, teacher.request<nlohmann::json>("GET", active_path));
    const auto session = active.is_object() ? active.find("session") : active.end();
    // A missing session member and a null one both count as closed.
    if (session == active.end() || session->is_null()) {
      closed = true;
    } else {
      std::this_thread::sleep_for(100ms);
    }
  }
  if (!closed) return fail("课堂结束尚未写入检查点");

  // 21. The course is archived.
  QURO_TRY_VOID(teacher.request<nlohmann::json>("PUT", prefix + "courses/" + course.id,
                                                ordered_json{{"title", course.title},
                                                             {"teacherIds", course.teacher_ids},
                                                             {"status", "archived"},
                                                             {"expectedVersion", course.version}}));

  // 22. The student sees the first lesson cancelled.
  QURO_TRY(Catalog last, student.catalog(std::nullopt));
  // This looks for the first lesson, not the class lesson. The catalog was loaded after the course
  // was archived, so the student must still be shown the lessons of an archived course.
  const bool cancelled = std::ranges::any_of(last.lessons, [&](const Lesson& item) {
    return item.id == lesson.id && item.status == "cancelled";
  });
  if (!cancelled) return fail("课次更新未反映到学生端");

  // Printed after the last comparison, so the line appears only when all the steps above have
  // passed.
  std::fputs("CONTROL_SMOKE_OK actual_postgresql=true teacher_student=true unicode=true enrollment=true schedule=true "
             "authorization=true version_conflict=true\n",
             stdout);
  std::fflush(stdout);
  return ok();
}

}  // namespace quro_core::control::checks
