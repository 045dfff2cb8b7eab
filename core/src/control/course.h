// The service's course and scheduled-lesson records, as read from its JSON
// answers by the shared record rules (control/fields.h): every member is
// required, every member is a text (a course's teachers a list of texts),
// texts are kept exactly as they came (ids are not parsed, "startsAt" and
// "endsAt" stay RFC 3339 text, the empty text is a value), and a record may
// also come as an array of its values in member order. The client never
// writes these records; a change sends a body of its own with the record's
// "version" back as "expectedVersion". Copies share nothing.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "kit/result.h"

namespace quro_core::control {

// A course of a tenant: "id", "title", "teacherIds", "status", "version".
struct Course {
  std::string id;
  std::string title;
  std::vector<std::string> teacher_ids;  // in the service's order; may be empty
  std::string status;                    // the pages compare with "active"
  std::string version;                   // an opaque revision text

  static Result<Course> from_json(const nlohmann::json& value);
  friend bool operator==(const Course&, const Course&) = default;
};

// A scheduled lesson: "id", "courseId", "title", "startsAt", "endsAt",
// "timeZone" (an IANA name), "status", "version".
struct Lesson {
  std::string id;
  std::string course_id;
  std::string title;
  std::string starts_at;  // RFC 3339 text with its offset, not parsed here
  std::string ends_at;
  std::string time_zone;
  std::string status;     // the pages compare with "scheduled" and "cancelled"
  std::string version;

  static Result<Lesson> from_json(const nlohmann::json& value);
  friend bool operator==(const Lesson&, const Lesson&) = default;
};

}  // namespace quro_core::control
