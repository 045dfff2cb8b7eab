#include "control/account.h"

#include "kit/json.h"

namespace quro_core::control {

Result<Account> Account::from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail("account is not an object");
  Account account;
  for (const char* key : {"user", "memberships", "invitations"}) {
    auto found = value.find(key);
    if (found == value.end()) return fail(std::string("member \"") + key + "\" is missing");
  }
  account.user = value.at("user");
  account.memberships = value.at("memberships");
  account.invitations = value.at("invitations");
  return account;
}

Result<Lesson> Lesson::from_json(const nlohmann::json& value) {
  Lesson lesson;
  QURO_TRY(lesson.id, kit::get_string(value, "id"));
  QURO_TRY(lesson.course_id, kit::get_string(value, "courseId"));
  QURO_TRY(lesson.title, kit::get_string(value, "title"));
  QURO_TRY(lesson.starts_at, kit::get_string(value, "startsAt"));
  QURO_TRY(lesson.ends_at, kit::get_string(value, "endsAt"));
  QURO_TRY(lesson.time_zone, kit::get_string(value, "timeZone"));
  QURO_TRY(lesson.status, kit::get_string(value, "status"));
  QURO_TRY(lesson.version, kit::get_string(value, "version"));
  return lesson;
}

}  // namespace quro_core::control
