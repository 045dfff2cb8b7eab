/*
 * Answers reads of a student's study profile and lets tests supply the parts no other area of the
 * service holds: homework, stars, literacy and file. A PUT on the control route checks and builds
 * those parts and replaces the student's entry in a store with its own mutex. A GET copies that
 * entry, then gathers courses and held classes from the service state under the service lock, and
 * last joins in the class recordings with that lock released. A profile scripted in the study
 * state is sent verbatim in place of all this. The store also goes into snapshots and comes back
 * from them, so given data outlasts a restore.
 */
#include "profiles.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "kit/random.h"
#include "kit/rfc3339.h"
#include "kit/uuid.h"
#include "recordings.h"
#include "server.h"

namespace quro_test_service {

// What tests gave each student ("tenant/student"), kept apart from the
// service state so that building an answer never holds the service lock
// longer than reading the other areas takes.
struct ProfilesStore {
  // One student's given data, kept as JSON text. answer_profile parses homework, literacy and file
  // with the throwing parser, so whatever is stored here must be valid JSON. The default "null"
  // makes a part the test left out appear as JSON null.
  struct Student {
    std::vector<std::string> homework;  // compact JSON, built when given
    std::int64_t stars = 0;             // of the reviewed homework
    std::string literacy = "null";      // compact JSON as given
    std::string file = "null";
  };
  // Guards `students`. Both request handlers take it only outside the service lock, so neither
  // holds the two together.
  std::mutex mutex;
  std::map<std::string, Student> students;
};

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr RouteRules kProfileApi{.faults = FaultPolicy::Apply, .access = Access::Api};
constexpr RouteRules kProfileControl{.faults = FaultPolicy::Exempt, .access = Access::Open};

constexpr std::string_view kProfileKinds[] = {"read", "write", "speak", "free", "interactive"};
// built_homework counts every status but "open" as handed in, and both "reviewed" and "returned"
// as reviewed. A status added here falls under the first rule at once but needs its own decision
// for the second.
constexpr std::string_view kProfileStatuses[] = {"open", "submitted", "reviewed", "returned"};
// 15 s, reported as the length of each handed-in assignment that is not interactive.
constexpr std::int64_t kHandedInDurationMs = 15'000;

// The key has the same form in the store and in the study state's scripted profiles. The route
// patterns allow no slash inside either part, so two different pairs cannot give one key.
std::string profile_key(std::string_view tenant, std::string_view student) {
  return std::string(tenant) + "/" + std::string(student);
}

// Wall-clock time rather than a steady clock, because the value goes into answers as milliseconds
// since 1970.
std::int64_t profile_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A time as the other areas keep it (milliseconds, or RFC 3339 text) in
// milliseconds since 1970; none for anything else.
std::optional<std::int64_t> profile_time_ms(const json& value) {
  // An integer is taken to be milliseconds already and passes through unchanged. Text such as
  // "1970-01-01T00:00:02Z" becomes 2000, and anything finer than a millisecond is cut off.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_string()) return std::nullopt;
  auto parsed = quro_core::kit::parse_rfc3339(value.get_ref<const std::string&>());
  if (!parsed) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(parsed->instant.time_since_epoch()).count();
}

// The parameter is required: a missing or empty one is invalid. from_chars stops at the first
// character that does not fit, so the check on `end` turns down "12a", and the error code catches
// text with no number and values beyond 64 bits. A leading minus is accepted, a leading plus is
// not.
bool profile_since_valid(const httplib::Request& request) {
  if (!request.has_param("since")) return false;
  const std::string text = request.get_param_value("since");
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The form in which a teacher, the giver of homework and the student all appear in a profile. The
// name is looked up on each call, so the caller must hold the service lock while it passes the
// catalog.
ordered_json profile_person(const CatalogState& catalog, const std::string& subject) {
  return ordered_json{{"userId", subject}, {"displayName", user_display_name(catalog, subject)}};
}

// ---- Building a profile ------------------------------------------------------

struct HeldBasis {
  ordered_json record;  // every member but "recordings"
  // Kept beside the record so that recordings can be matched and classes sorted without reading
  // the values back out of JSON.
  std::string session;
  std::int64_t started_at = 0;
};

// What the service state says about the student, read under its lock.
struct ProfileBasis {
  std::optional<Reply> answer;  // a refusal or a scripted profile
  // Decides between a profile and a 404. It is set only when no `answer` was, so `answer` has to
  // be looked at first.
  bool known = false;
  std::string base_url;
  ordered_json student;
  ordered_json courses = ordered_json::array();
  std::vector<HeldBasis> held;
};

// Whether the course's roll lists the student as an active student.
bool profile_enrolled(const EnrollmentsState& enrollments, const std::string& tenant, const std::string& course,
                      const std::string& student) {
  // A course without a roll has no active students, so it is left out of the profile.
  auto roll = enrollments.courses.find(tenant + "/" + course);
  if (roll == enrollments.courses.end()) return false;
  for (const std::string& text : roll->second.members) {
    // Parsing with exceptions off turns unreadable text into a discarded value, which is not an
    // object, so the next line passes over it and the rest of the roll still counts.
    const json row = json::parse(text, nullptr, false);
    if (!row.is_object()) continue;
    auto enrollment = row.find("enrollment");
    if (enrollment == row.end() || !enrollment->is_object()) continue;
    // A missing member reads as null, which equals no string, so an incomplete row simply does not
    // match. All three must hold: a teacher's row or a student no longer active does not enrol
    // anyone.
    if (enrollment->value("userId", json()) == student && enrollment->value("role", json()) == "student" &&
        enrollment->value("status", json()) == "active") {
      return true;
    }
  }
  return false;
}

// The student's courses in catalog order; their ids go into `ids`. Items a
// test made unreadable on purpose are passed over.
ordered_json profile_courses(const State& state, const std::string& tenant, const std::string& student,
                             std::set<std::string>& ids) {
  ordered_json courses = ordered_json::array();
  auto data = state.catalog.tenants.find(tenant);
  if (data == state.catalog.tenants.end()) return courses;
  for (const std::string& text : data->second.courses) {
    const json course = json::parse(text, nullptr, false);
    // The id must be a string before it is read below, since converting any other JSON type to a
    // string throws.
    if (!course.is_object() || !course.contains("id") || !course["id"].is_string()) continue;
    const std::string id = course["id"];
    if (!profile_enrolled(state.enrollments, tenant, id, student)) continue;
    ordered_json teachers = ordered_json::array();
    if (auto given = course.find("teacherIds"); given != course.end() && given->is_array()) {
      for (const json& teacher : *given) {
        if (teacher.is_string()) teachers.push_back(profile_person(state.catalog, teacher.get<std::string>()));
      }
    }
    // A title that is missing or not text becomes "", so one odd course does not spoil the whole
    // answer.
    const json title = course.value("title", json(""));
    courses.push_back(ordered_json{{"id", id}, {"title", title.is_string() ? title : json("")}, {"teachers", teachers}});
    // profile_held uses this set to find classes of the student's courses, so it holds just the
    // courses listed in the answer.
    ids.insert(id);
  }
  return courses;
}

// The course and title of a lesson: the classroom's own lessons first, then
// the tenant's catalog lessons.
std::pair<std::string, std::string> profile_lesson(const State& state, const std::string& tenant,
                                                   const std::string& lesson) {
  // The tenant is compared too: a classroom lesson with this id in another tenant is passed over,
  // and the search goes on in the catalog.
  if (auto own = state.classroom.lessons.find(lesson);
      own != state.classroom.lessons.end() && own->second.tenant == tenant) {
    return {own->second.course_id, own->second.title};
  }
  if (auto data = state.catalog.tenants.find(tenant); data != state.catalog.tenants.end()) {
    for (const std::string& text : data->second.lessons) {
      const json item = json::parse(text, nullptr, false);
      // The object check has to come first, because value() throws on anything that is not an
      // object.
      if (!item.is_object() || item.value("id", json()) != lesson) continue;
      const json course = item.value("courseId", json(""));
      const json title = item.value("title", json(""));
      return {course.is_string() ? course.get<std::string>() : "", title.is_string() ? title.get<std::string>() : ""};
    }
  }
  // An unknown lesson is no error. Its class can still be listed if the student took part, with an
  // empty title and no course.
  return {"", ""};
}

// A class belongs to the student's profile if they took part in it or if its lesson is in one of
// their courses. One they missed is therefore listed with `attended` false, and one they joined
// from outside their courses is listed too.
std::vector<HeldBasis> profile_held(const State& state, const std::string& tenant, const std::string& student,
                                    const std::set<std::string>& courses) {
  std::vector<HeldBasis> held;
  for (const auto& [id, session] : state.classroom.sessions) {
    if (session.tenant != tenant) continue;
    const bool attended = std::ranges::any_of(
        session.participants, [&](const ClassroomParticipant& participant) { return participant.subject == student; });
    auto [course, title] = profile_lesson(state, tenant, session.lesson_id);
    if (!attended && !courses.contains(course)) continue;
    // A creation time that cannot be read counts as 0, which puts the class after those with a
    // later start instead of dropping it.
    const std::int64_t started = profile_time_ms(json(session.created_at)).value_or(0);
    ordered_json record{{"lessonId", session.lesson_id}};
    // A class of no course is sent without the key, as the service leaves
    // out what it does not know.
    if (!course.empty()) record["courseId"] = course;
    record["title"] = title;
    record["sessionId"] = id;
    record["startedAt"] = started;
    record["endedAt"] = nullptr;
    record["attended"] = attended;
    held.push_back(HeldBasis{std::move(record), id, started});
  }
  // Newest first; classes started in the same second keep the order of
  // their ids, so answers do not change between reads.
  std::ranges::stable_sort(held, [](const HeldBasis& a, const HeldBasis& b) { return a.started_at > b.started_at; });
  return held;
}

// Runs inside service.locked and copies out all that the answer needs, so nothing refers to the
// state afterwards. The order of the checks matters: an outsider is refused first, then a student
// asking for someone else, and only then is a scripted profile handed out, so scripting does not
// get round the access rules.
ProfileBasis profile_basis(State& state, const httplib::Request& request, const std::string& tenant,
                           const std::string& student, bool given_by_test) {
  ProfileBasis basis;
  const std::string subject = request_subject(state, request);
  if (auto refused = refuse_outsider(state.catalog, subject, tenant)) {
    basis.answer = *refused;
    return basis;
  }
  // Only the caller's role in this tenant counts. Members with another role may read any student's
  // profile here.
  if (member_role(state.catalog, subject, tenant) == "student" && subject != student) {
    basis.answer = json_reply(403, ordered_json{{"code", "FORBIDDEN"}, {"message", "只能查看自己的学习档案"}});
    return basis;
  }
  if (auto scripted = state.study.profiles.find(profile_key(tenant, student)); scripted != state.study.profiles.end()) {
    basis.answer = Reply{.status = 200,
                         .content_type = "application/json; charset=utf-8",
                         .body = scripted->second,
                         .headers = {}};
    return basis;
  }
  std::set<std::string> course_ids;
  basis.base_url = state.base_url;
  basis.student = profile_person(state.catalog, student);
  basis.courses = profile_courses(state, tenant, student, course_ids);
  basis.held = profile_held(state, tenant, student, course_ids);
  // Any one sign is enough. A student with no role in the tenant and no course is still known
  // after attending one class, or once a test has given them data; with none of these the read
  // ends in a 404.
  basis.known = given_by_test || member_role(state.catalog, student, tenant).has_value() || !course_ids.empty() ||
                !basis.held.empty();
  return basis;
}

// Picks one session's recordings out of the tenant's list, in the order of that list. `base_url`
// is joined directly to "storage/", so it must end with a slash.
ordered_json profile_recordings(const std::vector<SessionRecording>& recordings, const std::string& session,
                                const std::string& base_url) {
  ordered_json list = ordered_json::array();
  for (const SessionRecording& recording : recordings) {
    if (recording.session != session) continue;
    // The times are stored as JSON text, so they are parsed before conversion. "null" and
    // unreadable text both come out as no time.
    const auto started = profile_time_ms(json::parse(recording.started_at, nullptr, false));
    const auto ended = profile_time_ms(json::parse(recording.ended_at, nullptr, false));
    // A recording still being made has no span yet.
    if (!started || !ended) continue;
    list.push_back(ordered_json{
        {"recordingId", recording.id},
        {"startedAt", *started},
        {"endedAt", *ended},
        {"url", recording.complete ? ordered_json(base_url + "storage/recordings/" + recording.id) : ordered_json()}});
  }
  return list;
}

// Takes the locks one after the other, never nested: the store's for a copy, then the service's
// for the basis. The copy is used to the end, so a PUT that arrives meanwhile affects only later
// reads.
Reply answer_profile(Service& service, ProfilesStore& store, RecordingsStore& recordings,
                   const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  const std::string student = request.matches[2];
  if (!profile_since_valid(request)) return message_reply(400, "since 必须是毫秒数");
  std::optional<ProfilesStore::Student> given;
  {
    std::lock_guard guard(store.mutex);
    if (auto found = store.students.find(profile_key(tenant, student)); found != store.students.end()) {
      // Copied whole, because the entry may be replaced as soon as the mutex is released.
      given = found->second;
    }
  }
  ProfileBasis basis = service.locked(
      [&](State& state) { return profile_basis(state, request, tenant, student, given.has_value()); });
  // Refusals and scripted profiles leave here, before `known` is looked at, since it is still
  // false for them.
  if (basis.answer) return std::move(*basis.answer);
  if (!basis.known) return message_reply(404, "学生不存在");

  const std::vector<SessionRecording> recorded = class_recordings(recordings, tenant);
  ordered_json lessons = ordered_json::array();
  for (HeldBasis& held : basis.held) {
    held.record["recordings"] = profile_recordings(recorded, held.session, basis.base_url);
    lessons.push_back(std::move(held.record));
  }
  ordered_json homework = ordered_json::array();
  std::int64_t stars = 0;
  // A default-made value is JSON null, so a student given nothing gets the same null literacy and
  // file as one whose script left them out.
  ordered_json literacy;
  ordered_json file;
  if (given) {
    for (const std::string& text : given->homework) homework.push_back(ordered_json::parse(text));
    stars = given->stars;
    literacy = ordered_json::parse(given->literacy);
    file = ordered_json::parse(given->file);
  }
  return json_reply(200, ordered_json{{"student", std::move(basis.student)},
                                      {"courses", std::move(basis.courses)},
                                      {"lessons", std::move(lessons)},
                                      {"homework", std::move(homework)},
                                      {"stars", stars},
                                      {"literacy", std::move(literacy)},
                                      {"file", std::move(file)}});
}

// ---- Homework a test gives ---------------------------------------------------

// One assignment as a test describes it, checked.
struct GivenHomework {
  std::string id;
  std::optional<std::string> course_id;
  std::optional<std::string> lesson_id;
  std::string kind = "read";
  std::string title;
  std::string instructions;
  std::vector<std::string> chars;
  std::optional<std::int64_t> due_at;
  std::string status;
  std::optional<std::string> teacher;
  std::optional<std::int64_t> example_ms;
  std::int64_t stars = 0;
  std::optional<std::string> comment;
  std::set<std::string> wrong;
};

// Reads an optional member: missing or null passes and leaves `out` alone, a wrong type fails.
// Anything but a string is checked as an integer, so 3.0 is refused where 3 is accepted, and a
// `Value` of another kind would need its own branch.
template <class Value>
bool profile_member(const json& body, const char* name, std::optional<Value>& out) {
  auto found = body.find(name);
  if (found == body.end() || found->is_null()) return true;
  if constexpr (std::is_same_v<Value, std::string>) {
    if (!found->is_string()) return false;
  } else {
    if (!found->is_number_integer()) return false;
  }
  out = found->get<Value>();
  return true;
}

// Stricter than profile_member: a missing list passes, but null fails. On failure `out` may
// already hold the items before the bad one, so the caller must throw it away.
bool profile_texts(const json& body, const char* name, std::vector<std::string>& out) {
  auto found = body.find(name);
  if (found == body.end()) return true;
  if (!found->is_array()) return false;
  for (const json& item : *found) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

bool profile_one_of(std::string_view text, std::span<const std::string_view> allowed) {
  return std::ranges::find(allowed, text) != allowed.end();
}

// None means that some member has the wrong type or a value outside its range; the caller then
// refuses the whole script. Only `title` and `status` are required.
std::optional<GivenHomework> given_homework(const json& body) {
  if (!body.is_object()) return std::nullopt;
  GivenHomework given;
  // Read into optionals first, so that a member left out can be told from one given and the
  // defaults apply only to the former.
  std::optional<std::string> id, kind, title, instructions, status;
  std::optional<std::int64_t> stars;
  std::vector<std::string> wrong;
  if (!profile_member(body, "id", id) || !profile_member(body, "courseId", given.course_id) ||
      !profile_member(body, "lessonId", given.lesson_id) || !profile_member(body, "kind", kind) ||
      !profile_member(body, "title", title) || !profile_member(body, "instructions", instructions) ||
      !profile_texts(body, "chars", given.chars) || !profile_member(body, "dueAt", given.due_at) ||
      !profile_member(body, "status", status) || !profile_member(body, "teacher", given.teacher) ||
      !profile_member(body, "exampleMs", given.example_ms) || !profile_member(body, "stars", stars) ||
      !profile_member(body, "comment", given.comment) || !profile_texts(body, "wrong", wrong)) {
    return std::nullopt;
  }
  if (!title || !status || !profile_one_of(*status, kProfileStatuses)) return std::nullopt;
  if (kind && !profile_one_of(*kind, kProfileKinds)) return std::nullopt;
  // Without an id each PUT makes a new random one, so a test that needs the same id after giving
  // the data again must name it.
  given.id = id ? *id : quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string();
  if (kind) given.kind = *kind;
  given.title = *title;
  given.instructions = instructions.value_or("");
  given.status = *status;
  // "reviewed" without stars gets 3, while "returned" and the others get 0. A number the test
  // gives wins in either case.
  given.stars = stars.value_or(given.status == "reviewed" ? 3 : 0);
  if (given.stars < 0 || given.stars > 255) return std::nullopt;
  given.wrong.insert(wrong.begin(), wrong.end());
  return given;
}

// The assignment as the profile carries it; `teacher` is its giver as a
// person, or none.
ordered_json built_homework(const GivenHomework& given, const std::optional<ordered_json>& teacher,
                            std::int64_t now) {
  // For example, "submitted" is handed in but not reviewed, so it gets a submission without a
  // review, while "returned" gets both.
  const bool handed_in = given.status != "open";
  const bool reviewed = given.status == "reviewed" || given.status == "returned";
  const bool interactive = given.kind == "interactive";
  ordered_json reviewer = ordered_json::object();
  if (teacher) reviewer["displayName"] = (*teacher)["displayName"];
  // Built in every case but used only when `reviewed` holds. Both forms share it: interactive work
  // carries it as it is, a submission with notes and marks added.
  ordered_json review{{"stars", given.stars},
                      {"comment", given.comment ? ordered_json(*given.comment) : ordered_json()},
                      {"reviewer", reviewer},
                      {"reviewedAt", now}};

  ordered_json homework{{"id", given.id},
                        {"courseId", given.course_id ? ordered_json(*given.course_id) : ordered_json()},
                        {"lessonId", given.lesson_id ? ordered_json(*given.lesson_id) : ordered_json()},
                        {"kind", given.kind},
                        {"title", given.title},
                        {"instructions", given.instructions},
                        {"chars", given.chars},
                        {"dueAt", given.due_at ? ordered_json(*given.due_at) : ordered_json()},
                        {"createdAt", now}};
  // With no giver the key is left out altogether, unlike `courseId` or `dueAt`, which are sent as
  // null.
  if (teacher) homework["createdBy"] = *teacher;
  homework["status"] = given.status;
  // Stays null for open homework and for the interactive kind, whose result goes into `work`
  // instead.
  ordered_json latest;
  if (handed_in && !interactive) {
    latest = ordered_json{{"source", "homework/" + given.id + "/submission.mp4"},
                          {"durationMs", kHandedInDurationMs},
                          {"submittedAt", now}};
    if (reviewed) {
      ordered_json marks = ordered_json::array();
      for (const std::string& hanzi : given.chars) {
        // With chars 你 and 好 and 好 in `wrong`, the marks are true and then false. An entry in
        // `wrong` that is not among the chars has no effect.
        marks.push_back(ordered_json{{"hanzi", hanzi}, {"correct", !given.wrong.contains(hanzi)}});
      }
      ordered_json full = review;
      full["notes"] = given.comment ? ordered_json::array({*given.comment}) : ordered_json::array();
      full["marks"] = std::move(marks);
      latest["review"] = std::move(full);
    }
  }
  homework["latest"] = std::move(latest);
  homework["example"] = given.example_ms ? ordered_json{{"durationMs", *given.example_ms}} : ordered_json();
  homework["package"] = nullptr;
  ordered_json work;
  if (interactive) {
    // Handing in counts as answering every character: three chars give 3, and open work gives 0.
    work = ordered_json{{"finishedAt", handed_in ? ordered_json(now) : ordered_json()},
                        {"answered", handed_in ? given.chars.size() : 0},
                        {"review", reviewed ? review : ordered_json()}};
  }
  homework["work"] = std::move(work);
  return homework;
}

// All or nothing: every assignment is checked and built before the store is touched, so a refused
// script leaves the earlier data in place. An accepted one replaces the student's entry whole, so
// {} clears what was given before.
Reply give_student(Service& service, ProfilesStore& store, const httplib::Request& request) {
  const json body = json::parse(request.body, nullptr, false);
  const auto refuse = [] {
    return message_reply(400, "a profile script is {\"homework\": [assignments], \"literacy\", \"file\"}");
  };
  if (!body.is_object()) return refuse();
  std::vector<GivenHomework> assignments;
  if (auto list = body.find("homework"); list != body.end()) {
    if (!list->is_array()) return refuse();
    for (const json& item : *list) {
      auto given = given_homework(item);
      if (!given) return refuse();
      assignments.push_back(std::move(*given));
    }
  }
  // Givers are named as the catalog names them now.
  std::vector<std::optional<ordered_json>> teachers = service.locked([&](State& state) {
    std::vector<std::optional<ordered_json>> people;
    // One entry goes in for each assignment, even an empty one when it has no giver, because the
    // loop below pairs the two lists by index.
    for (const GivenHomework& given : assignments) {
      people.push_back(given.teacher ? std::optional(profile_person(state.catalog, *given.teacher)) : std::nullopt);
    }
    return people;
  });
  ProfilesStore::Student student;
  // Read once, so the creation, hand-in and review times within one script are all equal.
  const std::int64_t now = profile_now_ms();
  for (std::size_t index = 0; index < assignments.size(); ++index) {
    student.homework.push_back(built_homework(assignments[index], teachers[index], now).dump());
    // Only "reviewed" counts towards the total. Homework reviewed with 3 stars and homework
    // returned with 2 give a total of 3, though the returned one still shows its 2 in its review.
    if (assignments[index].status == "reviewed") student.stars += assignments[index].stars;
  }
  // `body` is a plain json value, which sorts its keys, so members of these objects come back in
  // alphabetical order rather than as the test wrote them.
  if (auto literacy = body.find("literacy"); literacy != body.end()) student.literacy = literacy->dump();
  if (auto file = body.find("file"); file != body.end()) student.file = file->dump();
  std::lock_guard guard(store.mutex);
  store.students[profile_key(request.matches[1].str(), request.matches[2].str())] = std::move(student);
  return empty_reply(204);
}

}  // namespace

// The handlers and the kept part each hold a share of the one store made here, so it lives as long
// as any of them and they all see the same students.
void add_profile_routes(Routes& routes, std::shared_ptr<RecordingsStore> recordings) {
  auto store = std::make_shared<ProfilesStore>();
  routes.add(
      Method::Get, "/v1/tenants/([^/]+)/study/students/([^/]+)",
      [store, recordings](Service& service, const httplib::Request& request) {
        return answer_profile(service, *store, *recordings, request);
      },
      kProfileApi);
  routes.add(
      Method::Put, "/_test/profiles/([^/]+)/students/([^/]+)",
      [store](Service& service, const httplib::Request& request) { return give_student(service, *store, request); },
      kProfileControl);
  // The homework, stars, literacy and file each student was given.
  routes.keep(KeptPart{
      .rows = [store](Service&, KeptSnapshot& into) {
        std::lock_guard guard(store->mutex);
        KeptRows& rows = into["profiles.students"];
        for (const auto& [key, student] : store->students) {
          // The texts go in as JSON strings, not as nested objects, so a restore gets back exactly
          // what was stored. Invalid UTF-8 is replaced instead of making dump throw.
          rows[key] = json{{"homework", student.homework},
                           {"stars", student.stars},
                           {"literacy", student.literacy},
                           {"file", student.file}}
                          .dump(-1, ' ', false, json::error_handler_t::replace);
        }
      },
      .restore = [store](Service&, const KeptSnapshot& kept) {
        std::lock_guard guard(store->mutex);
        // Cleared first, so students given data after the snapshot was taken do not survive the
        // restore.
        store->students.clear();
        for (const auto& [key, text] : kept_rows(kept, "profiles.students")) {
          const json row = json::parse(text);
          // The values are matched to the members by position, so their order here must follow the
          // order in which Student declares them.
          store->students[key] = ProfilesStore::Student{row.at("homework").get<std::vector<std::string>>(),
                                                        row.at("stars").get<std::int64_t>(),
                                                        row.at("literacy").get<std::string>(),
                                                        row.at("file").get<std::string>()};
        }
      },
  });
}

}  // namespace quro_test_service
