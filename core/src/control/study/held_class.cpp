/*
 * Decodes held classes and their recordings from the profile's JSON. Both readers first match the
 * value against a key list, then fill the record member by member; the first member that fails
 * ends the read with its error, and the partly filled record is discarded.
 */
#include "control/study/held_class.h"

#include "control/fields.h"

namespace quro_core::control::study {

Result<Recording> Recording::from_json(const nlohmann::json& value) {
  // The array form carries no names, so this order is part of the format and must not be
  // rearranged.
  static constexpr std::string_view kKeys[] = {"recordingId", "startedAt", "endedAt", "url"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Recording recording;
  QURO_TRY(recording.recording_id, fields.text("recordingId"));
  QURO_TRY(recording.started_at, fields.int64("startedAt"));
  QURO_TRY(recording.ended_at, fields.int64("endedAt"));
  QURO_TRY(recording.url, fields.optional_text("url"));
  return recording;
}

Result<HeldClass> HeldClass::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"lessonId",  "courseId", "title",    "sessionId",
                                               "startedAt", "endedAt",  "attended", "recordings"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  HeldClass held;
  QURO_TRY(held.lesson_id, fields.text("lessonId"));
  QURO_TRY(held.course_id, fields.text_or("courseId", ""));
  QURO_TRY(held.title, fields.text("title"));
  QURO_TRY(held.session_id, fields.text("sessionId"));
  QURO_TRY(held.started_at, fields.int64("startedAt"));
  // Stays without a value while the end is unknown, so callers must test it before working out a
  // duration; a recording's end, by contrast, is required.
  QURO_TRY(held.ended_at, fields.optional_int64("endedAt"));
  QURO_TRY(held.attended, fields.flag("attended"));
  QURO_TRY(held.recordings, fields.records<Recording>("recordings"));
  return held;
}

}  // namespace quro_core::control::study
