/*
 * Reads and sets a live class's stage through the service and works out when that stage began on
 * the local monotonic clock. Both requests use the same tenant path and yield the same record,
 * decoded from either JSON form. Decoding checks only that the two times are strings; they are
 * parsed later, in `since`, which falls back to the given moment when they are of no use.
 */
#include "control/scene/class_stage.h"

#include <nlohmann/json.hpp>

#include "control/scene/access.h"
#include "kit/json.h"
#include "kit/rfc3339.h"

namespace quro_core::control::scene {
namespace {

Result<std::string> stage_time(const nlohmann::ordered_json& value, std::string_view name) {
  if (!value.is_string()) return fail("invalid type for member \"" + std::string(name) + "\": expected a string");
  return value.get<std::string>();
}

}  // namespace

kit::MonotonicTime ClassStage::since(kit::MonotonicTime now) const {
  const auto started = kit::parse_rfc3339(started_at);
  const auto service_now = kit::parse_rfc3339(server_now);
  if (!started || !service_now || service_now->instant < started->instant) return now;
  // Whole seconds first: the two instants may lie further apart than 64-bit
  // nanoseconds reach, and the clock may not reach back that far.
  const auto whole = std::chrono::floor<std::chrono::seconds>(service_now->instant) -
                     std::chrono::floor<std::chrono::seconds>(started->instant);
  const auto reach = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch());
  // Must come before the cast to the clock's finer unit, since it bounds the age by the clock's
  // own reading. With `now` at 5.7 s past its epoch, ages of 5 s or more give `now` and a whole
  // part of 4 s goes on.
  if (whole >= reach) return now;
  const auto elapsed = std::chrono::duration_cast<kit::MonotonicTime::duration>(
      (service_now->instant - std::chrono::floor<std::chrono::seconds>(service_now->instant)) -
      (started->instant - std::chrono::floor<std::chrono::seconds>(started->instant)) + whole);
  if (elapsed > now.time_since_epoch()) return now;
  return now - elapsed;
}

kit::MonotonicTime ClassStage::since() const { return since(kit::system_clock().now()); }

Result<ClassStage> read_class_stage(std::string_view bytes) {
  // The strict reader refuses a member given twice and anything after the value.
  auto value = kit::parse_strict_ordered(bytes);
  if (!value) return fail(value.error());
  return ClassStage::from_ordered_json(*value);
}

Result<ClassStage> ClassStage::from_ordered_json(const nlohmann::ordered_json& read) {
  const nlohmann::ordered_json* value = &read;
  // These point into `read` instead of copying from it, and null marks an absent member. A member
  // present as JSON null is not absent: it passes the missing-field tests and is left to the type
  // checks below.
  const nlohmann::ordered_json *stage = nullptr, *started = nullptr, *server = nullptr;
  if (value->is_array()) {
    // Array values are taken by position alone, so the length must be exact; neither two nor four
    // values are accepted.
    if (value->size() != 3) return fail("invalid length " + std::to_string(value->size()) + ", expected 3 values");
    stage = &(*value)[0];
    started = &(*value)[1];
    server = &(*value)[2];
  } else if (value->is_object()) {
    const auto member = [&](const char* name) -> const nlohmann::ordered_json* {
      const auto found = value->find(name);
      return found == value->end() ? nullptr : &*found;
    };
    stage = member("stage");
    started = member("startedAt");
    server = member("serverNow");
    if (stage == nullptr) return fail("missing field `stage`");
    if (started == nullptr) return fail("missing field `startedAt`");
    if (server == nullptr) return fail("missing field `serverNow`");
  } else {
    return fail("invalid type: expected an object or an array");
  }
  ClassStage record;
  QURO_TRY(record.stage, materials::read_lesson_stage(*stage));
  QURO_TRY(record.started_at, stage_time(*started, "startedAt"));
  QURO_TRY(record.server_now, stage_time(*server, "serverNow"));
  return record;
}

Result<ClassStage> Access::stage() const {
  QURO_TRY(const std::string path, client.tenant_path(tenant, "sessions/" + session_id + "/stage"));
  Client requester = client.clone();
  return requester.request<ClassStage>("GET", path);
}

// The answer to the POST is itself a full record, so the caller gets the new stage with its times
// without a second request.
Result<ClassStage> Access::set_stage(materials::LessonStage stage) const {
  QURO_TRY(const std::string path, client.tenant_path(tenant, "sessions/" + session_id + "/stage"));
  Client requester = client.clone();
  return requester.request<ClassStage>(
      "POST", path, nlohmann::ordered_json{{"stage", std::string(materials::lesson_stage_text(stage))}});
}

}  // namespace quro_core::control::scene
