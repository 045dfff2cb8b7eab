// A student's study profile: everything the student pages show about one
// student, read in one piece from the classroom service.
//
//   Client::study_profile(tenant, student, since)
//       GET "v1/tenants/{t}/study/students/{s}?since={since}" through the
//       request pipeline (bearer token, no idempotency key, no retry), read
//       as one `Profile`. The student id must be a UUID in any of its four
//       text forms ("学生编号无效" otherwise, checked first) and goes into the
//       path exactly as written; the tenant must be a hyphenated UUID
//       ("机构编号无效"). `since` (ms since 1970) is sent in decimal,
//       unchanged. Blocks; never call it on the UI thread.
//
// The document is read by the shared record rules (control/fields.h). Any
// failure anywhere in it (a missing, repeated or mistyped key in the
// profile or in any record inside it) fails the whole profile with
// "服务返回的数据格式不正确"; nothing partly read is returned.
//
// The profile may also arrive as an array of its values in declared order:
// the first six must be there, the file may be left out.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "control/study/held_class.h"
#include "control/study/homework.h"
#include "control/study/literacy_detail.h"
#include "control/study/roster.h"
#include "control/study/student_file.h"
#include "kit/result.h"

namespace quro_core::control::study {

// "student", "courses", "lessons" (held classes, newest first as the
// service lists them), "homework", "stars" (any i64, negative included),
// "literacy"?, "file"?.
struct Profile {
  Person student;
  std::vector<StudyCourse> courses;
  std::vector<HeldClass> lessons;
  std::vector<Homework> homework;
  std::int64_t stars = 0;
  std::optional<LiteracyDetail> literacy;
  std::optional<StudentFile> file;

  static Result<Profile> from_json(const nlohmann::json& value);
  friend bool operator==(const Profile&, const Profile&) = default;
};

}  // namespace quro_core::control::study
