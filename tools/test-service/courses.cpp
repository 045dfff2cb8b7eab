#include "courses.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <span>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "catalog.h"
#include "email.h"
#include "menus.h"
#include "classroom_records.h"
#include "kit/rfc3339.h"
#include "kit/text.h"
#include "kit/email.h"
#include "request_checks.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr RouteRules kTeachingApi{.faults = FaultPolicy::Apply, .access = Access::Api};

struct KnownUser {
  std::string_view subject;
  std::string_view address;
};
constexpr KnownUser kKnownUsers[] = {
    {kDevelopmentTeacher, "teacher@quroclass.test"},
    {kDevelopmentStudent, "student@quroclass.test"},
    {"oidc-owner", "owner@quroclass.test"},
    {"oidc-student", "oidc-student@quroclass.test"},
};

Reply teaching_refusal(int status, std::string_view code, std::string_view message) {
  return json_reply(status, ordered_json{{"code", code}, {"message", message}});
}

bool text_member(const ordered_json& body, const char* key) {
  auto found = body.find(key);
  return found != body.end() && found->is_string();
}

bool all_text(const ordered_json& body, std::initializer_list<const char*> keys) {
  return std::ranges::all_of(keys, [&](const char* key) { return text_member(body, key); });
}

// The writer's refusal, or none for a teacher, owner or admin of the tenant.
std::optional<Reply> refuse_non_teacher(const CatalogState& catalog, std::string_view subject,
                                        std::string_view tenant) {
  auto role = member_role(catalog, subject, tenant);
  if (!role) return teaching_refusal(403, "FORBIDDEN", "你不是该机构的成员");
  if (*role != "teacher" && *role != "owner" && *role != "admin") {
    return teaching_refusal(403, "FORBIDDEN", "没有此操作权限");
  }
  return std::nullopt;
}

// The roles a writer may hand out by invitation: an invitation cannot make
// an owner or an admin of the studio.
constexpr std::string_view kInvitedRoles[] = {"teacher", "student"};

// A course has a handful of teachers; a list of thousands is a client's
// mistake or worse, and every page that shows the course walks it.
constexpr std::size_t kMostCourseTeachers = 20;

bool teaches_in(const CatalogState& catalog, std::string_view subject, std::string_view tenant) {
  auto role = member_role(catalog, subject, tenant);
  return role && (*role == "teacher" || *role == "owner" || *role == "admin");
}

// The refusal of a course's "teacherIds", or none: 1 to kMostCourseTeachers
// distinct ids, each of a user who teaches in the tenant.
std::optional<std::string> teacher_ids_fault(const CatalogState& catalog, std::string_view tenant, const ordered_json& ids) {
  if (ids.empty()) return "课程至少需要一位老师";
  if (ids.size() > kMostCourseTeachers) return fmt::format("一门课程最多 {} 位老师", kMostCourseTeachers);
  std::set<std::string_view> seen;
  for (const ordered_json& id : ids) {
    if (!id.is_string() || id.get_ref<const std::string&>().empty() || id.get_ref<const std::string&>().size() > 128) {
      return "老师编号无效";
    }
    const std::string& text = id.get_ref<const std::string&>();
    if (!seen.insert(text).second) return "老师不能重复";
    if (!teaches_in(catalog, text, tenant)) return "只能选择本机构的老师";
  }
  return std::nullopt;
}

enum class Record { Course, Lesson };

// The record with `id` in a tenant list of compact JSON texts, or none.
std::string* find_record(std::vector<std::string>& records, std::string_view id) {
  for (std::string& text : records) {
    json record = json::parse(text, nullptr, false);
    if (record.is_object() && record.value("id", std::string()) == id) return &text;
  }
  return nullptr;
}

// A title that shows nothing: empty, or only spaces (ASCII white space and
// the ideographic space a Chinese input method types).
bool blank(std::string_view text) {
  while (!text.empty()) {
    if (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')) {
      text.remove_prefix(1);
    } else if (text.starts_with("\u3000")) {
      text.remove_prefix(std::string_view("\u3000").size());
    } else {
      return false;
    }
  }
  return true;
}

// A title as stored: blanks at its ends would only show as a shifted name.
std::string stored_title(const ordered_json& title) {
  return std::string(quro_core::kit::trim_unicode_white_space(title.get<std::string>()));
}

std::string_view blank_title_message(Record kind) {
  return kind == Record::Course ? "课程名称不能为空" : "课次主题不能为空";
}

// A new title's refusal: blank, or holding what would not show as stored.
std::optional<std::string> title_fault(const ordered_json& title, Record kind) {
  if (blank(title.get_ref<const std::string&>())) return std::string(blank_title_message(kind));
  return shown_text_fault(stored_title(title), kind == Record::Course ? "课程名称" : "课次主题");
}

std::string next_version(const ordered_json& record) {
  const std::string current = record.value("version", std::string("1"));
  std::uint64_t value = 0;
  for (char digit : current) value = value * 10 + static_cast<std::uint64_t>(digit - '0');
  return std::to_string(value + 1);
}

Reply bootstrap(State& state, const httplib::Request& request) {
  auto body = request_object(request);
  if (!body || !all_text(*body, {"name", "homeRegion"})) return message_reply(400, "创建机构需要 name 和 homeRegion");
  if (auto fault = shown_text_fault((*body)["name"].get<std::string>(), "机构名称")) return message_reply(400, *fault);
  const std::string tenant = classroom_id();
  CatalogUser& user = state.catalog.users[request_subject(state, request)];
  user.memberships.push_back(CatalogMembership{tenant, "owner"});
  state.catalog.tenants[tenant];
  // A new studio offers its owner the pages its home page points to.
  set_studio_menus(state.menus, tenant);
  return json_reply(201, ordered_json{{"id", tenant}, {"name", (*body)["name"]}, {"homeRegion", (*body)["homeRegion"]}});
}

Reply create_course(State& state, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  if (auto refused = refuse_non_teacher(state.catalog, request_subject(state, request), tenant)) return *refused;
  auto body = request_object(request);
  if (!body || !text_member(*body, "title") || !body->contains("teacherIds") || !(*body)["teacherIds"].is_array()) {
    return message_reply(400, "创建课程需要 title 和 teacherIds");
  }
  if (auto fault = title_fault((*body)["title"], Record::Course)) return message_reply(400, *fault);
  if (auto fault = teacher_ids_fault(state.catalog, tenant, (*body)["teacherIds"])) return message_reply(400, *fault);
  ordered_json course{{"id", classroom_id()},
                      {"title", stored_title((*body)["title"])},
                      {"teacherIds", (*body)["teacherIds"]},
                      {"status", "active"},
                      {"version", "1"}};
  state.catalog.tenants[tenant].courses.push_back(course.dump());
  return json_reply(201, course);
}

// What a writer sets of a course or a lesson; the rest of the record (its
// id, version, a lesson's course) is the service's.
constexpr std::string_view kCourseSettable[] = {"title", "teacherIds", "status", "expectedVersion"};
constexpr std::string_view kLessonSettable[] = {"title", "startsAt", "endsAt", "timeZone", "status", "expectedVersion"};
constexpr std::string_view kCourseStatuses[] = {"active", "archived"};
constexpr std::string_view kLessonStatuses[] = {"scheduled", "cancelled"};

std::string_view record_name(Record kind) { return kind == Record::Course ? "课程" : "课次"; }

std::span<const std::string_view> settable_members(Record kind) {
  if (kind == Record::Course) return kCourseSettable;
  return kLessonSettable;
}

// The refusal of a member a writer may not set: one the record has is
// refused unless the body keeps its stored value (a client that sends the
// record back as it read it); one it does not have is refused outright,
// rather than becoming part of the record.
std::optional<std::string> unsettable_fault(const ordered_json& body, const ordered_json& record, Record kind) {
  const std::span<const std::string_view> settable = settable_members(kind);
  for (const auto& [key, value] : body.items()) {
    if (std::ranges::find(settable, key) != settable.end()) continue;
    auto stored = record.find(key);
    if (stored != record.end() && *stored == value) continue;
    if (stored != record.end()) return fmt::format("{}的“{}”由服务设定，不能修改", record_name(kind), key);
    // A name is told back only when it is short and plain: a hostile key
    // of control characters or a megabyte stays out of the message.
    const bool plain = !key.empty() && key.size() <= 40 &&
                       std::ranges::all_of(key, [](char c) { return c > ' ' && c < 0x7f && c != '"'; });
    if (!plain) return fmt::format("更新内容包含{}没有的项，不能写入", record_name(kind));
    return fmt::format("{}没有“{}”这一项，不能写入", record_name(kind), key);
  }
  return std::nullopt;
}

// The refusal of a status outside the record's own set, unless the body
// keeps the stored one.
std::optional<std::string> status_fault(const ordered_json& status, const ordered_json& record, Record kind) {
  if (status == record.value("status", ordered_json())) return std::nullopt;
  const std::span<const std::string_view> allowed =
      kind == Record::Course ? std::span<const std::string_view>(kCourseStatuses) : std::span<const std::string_view>(kLessonStatuses);
  if (std::ranges::find(allowed, status.get_ref<const std::string&>()) != allowed.end()) return std::nullopt;
  return std::string(kind == Record::Course ? "课程状态只能是进行中（active）或已归档（archived）"
                                            : "课次状态只能是已排课（scheduled）或已取消（cancelled）");
}

// A PUT of a course or a lesson: the members a writer sets replace the
// stored ones under the expected version.
Reply change_record(State& state, const httplib::Request& request, Record kind) {
  const std::string tenant = request.matches[1];
  if (auto refused = refuse_non_teacher(state.catalog, request_subject(state, request), tenant)) return *refused;
  auto body = request_object(request);
  const bool shaped = body && text_member(*body, "expectedVersion") && text_member(*body, "status") &&
                      (kind == Record::Course ? text_member(*body, "title") && body->contains("teacherIds") &&
                                                    (*body)["teacherIds"].is_array()
                                              : all_text(*body, {"title", "startsAt", "endsAt", "timeZone"}));
  if (!shaped) return message_reply(400, "更新内容无效");
  CatalogTenant& lists = state.catalog.tenants[tenant];
  std::string* stored = find_record(kind == Record::Course ? lists.courses : lists.lessons, request.matches[2].str());
  if (stored == nullptr) return teaching_refusal(404, "NOT_FOUND", kind == Record::Course ? "课程不存在" : "课次不存在");
  ordered_json record = ordered_json::parse(*stored);
  if (auto fault = unsettable_fault(*body, record, kind)) return message_reply(400, *fault);
  if (auto fault = status_fault((*body)["status"], record, kind)) return message_reply(400, *fault);
  // A record that already has a blank title (from before this rule) can
  // still be cancelled or archived under it; no write makes a new one.
  const std::string title = (*body)["title"].get<std::string>();
  if (record.value("title", std::string()) != title) {
    if (auto fault = title_fault((*body)["title"], kind)) return message_reply(400, *fault);
  }
  // So are the teachers and the time zone it was stored with.
  if (kind == Record::Course && (*body)["teacherIds"] != record.value("teacherIds", ordered_json::array())) {
    if (auto fault = teacher_ids_fault(state.catalog, tenant, (*body)["teacherIds"])) return message_reply(400, *fault);
  }
  if (kind == Record::Lesson && (*body)["timeZone"] != record.value("timeZone", std::string())) {
    if (auto fault = time_zone_fault((*body)["timeZone"].get<std::string>())) return message_reply(400, *fault);
  }
  // As with titles, a lesson stored with such times before this rule can
  // still be cancelled under them.
  if (kind == Record::Lesson && ((*body)["startsAt"] != record.value("startsAt", std::string()) ||
                                 (*body)["endsAt"] != record.value("endsAt", std::string()))) {
    if (auto fault = lesson_times_fault((*body)["startsAt"].get<std::string>(), (*body)["endsAt"].get<std::string>())) {
      return message_reply(400, *fault);
    }
  }
  if ((*body)["expectedVersion"] != record.value("version", std::string("1"))) {
    return teaching_refusal(409, "CONFLICT", "内容已被修改，请刷新后重试");
  }
  for (const std::string_view key : settable_members(kind)) {
    auto value = body->find(key);
    if (key == "expectedVersion" || value == body->end()) continue;
    record[std::string(key)] = key == "title" && !blank(title) ? ordered_json(stored_title(*value)) : *value;
  }
  record["version"] = next_version(record);
  *stored = record.dump();
  return json_reply(200, record);
}

Reply invite(State& state, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  const std::string inviter = request_subject(state, request);
  if (auto refused = refuse_non_teacher(state.catalog, inviter, tenant)) return *refused;
  auto body = request_object(request);
  if (!body || !all_text(*body, {"email", "role"}) || (body->contains("courseId") && !all_text(*body, {"courseId"}))) {
    return message_reply(400, "邀请需要 email 和 role");
  }
  const std::string role = (*body)["role"].get<std::string>();
  if (std::ranges::find(kInvitedRoles, role) == std::end(kInvitedRoles)) {
    return message_reply(400, "邀请的身份只能是老师（teacher）或学生（student）");
  }
  // The rule the client's invite boxes follow.
  if (!quro_core::kit::valid_invitation_address((*body)["email"].get<std::string>())) {
    return message_reply(400, "请输入有效的邮箱地址，例如 name@example.com");
  }
  // Without "courseId" the invitation is into the studio alone.
  std::string course_id;
  std::string title = "工作室";
  if (body->contains("courseId")) {
    course_id = (*body)["courseId"].get<std::string>();
    std::string* course = find_record(state.catalog.tenants[tenant].courses, course_id);
    if (course == nullptr) return teaching_refusal(404, "NOT_FOUND", "课程不存在");
    title = json::parse(*course).value("title", std::string());
  }
  const auto expires = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) +
                       std::chrono::hours(24 * 7);
  CatalogInvitation invitation{
      .id = classroom_id(),
      .tenant_id = tenant,
      .title = std::move(title),
      .inviter_name = user_display_name(state.catalog, inviter),
      .role = role,
      .expires_at = quro_core::kit::write_rfc3339_utc(expires),
      .course_id = course_id,
  };
  state.catalog.users[address_subject(state, (*body)["email"].get<std::string>())].invitations.push_back(invitation);
  return json_reply(201, ordered_json{{"id", invitation.id},
                                      {"tenantId", tenant},
                                      {"courseId", course_id},
                                      {"email", (*body)["email"]},
                                      {"role", invitation.role}});
}

Reply create_lesson(State& state, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  if (auto refused = refuse_non_teacher(state.catalog, request_subject(state, request), tenant)) return *refused;
  auto body = request_object(request);
  if (!body || !all_text(*body, {"courseId", "title", "startsAt", "endsAt", "timeZone"})) {
    return message_reply(400, "创建课次需要 courseId、title、startsAt、endsAt 和 timeZone");
  }
  if (auto fault = lesson_times_fault((*body)["startsAt"].get<std::string>(), (*body)["endsAt"].get<std::string>())) {
    return message_reply(400, *fault);
  }
  if (auto fault = time_zone_fault((*body)["timeZone"].get<std::string>())) return message_reply(400, *fault);
  if (auto fault = title_fault((*body)["title"], Record::Lesson)) return message_reply(400, *fault);
  CatalogTenant& lists = state.catalog.tenants[tenant];
  if (find_record(lists.courses, (*body)["courseId"].get<std::string>()) == nullptr) {
    return teaching_refusal(404, "NOT_FOUND", "课程不存在");
  }
  ordered_json lesson{{"id", classroom_id()},          {"courseId", (*body)["courseId"]},
                      {"title", stored_title((*body)["title"])}, {"startsAt", (*body)["startsAt"]},
                      {"endsAt", (*body)["endsAt"]},   {"timeZone", (*body)["timeZone"]},
                      {"status", "scheduled"},         {"version", "1"}};
  lists.lessons.push_back(lesson.dump());
  return json_reply(201, lesson);
}

}  // namespace

std::string address_subject(State& state, std::string_view email) {
  for (const KnownUser& user : kKnownUsers) {
    if (user.address == email) return std::string(user.subject);
  }
  return email_subject(state, email);
}

void seat_development_teacher(CatalogState& catalog) {
  // A record a test wrote before the first sign-in (a teacher with no studio)
  // is left as it is.
  const auto [found, created] = catalog.users.try_emplace(std::string(kDevelopmentTeacher));
  if (!created) return;
  CatalogUser& teacher = found->second;
  teacher.memberships.push_back(CatalogMembership{std::string(kDevelopmentTenant), "teacher"});
  teacher.display_name = "开发老师";
  catalog.tenants[std::string(kDevelopmentTenant)];
}

void add_course_routes(Routes& routes) {
  auto locked = [](auto handler) {
    return [handler](Service& service, const httplib::Request& request) {
      return service.locked([&](State& state) { return handler(state, request); });
    };
  };
  const std::string tenant = "/v1/tenants/([^/]+)";
  routes.add(Method::Post, "/v1/account/bootstrap", locked(bootstrap), kTeachingApi);
  routes.add(Method::Post, tenant + "/courses", locked(create_course), kTeachingApi);
  routes.add(Method::Put, tenant + "/courses/([^/]+)",
             locked([](State& state, const httplib::Request& request) {
               return change_record(state, request, Record::Course);
             }),
             kTeachingApi);
  routes.add(Method::Post, tenant + "/invitations", locked(invite), kTeachingApi);
  routes.add(Method::Post, tenant + "/lessons", locked(create_lesson), kTeachingApi);
  routes.add(Method::Put, tenant + "/lessons/([^/]+)",
             locked([](State& state, const httplib::Request& request) {
               return change_record(state, request, Record::Lesson);
             }),
             kTeachingApi);
}

}  // namespace quro_test_service
