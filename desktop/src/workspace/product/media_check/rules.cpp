/*
 * Judges a media check from samples handed in one by one; the caller passes the time and keeps the
 * Arrival or Rotation record between calls. observe folds a sample into Arrival, lets progress put
 * off a 45-second limit and reports success once the flow began ten seconds ago. rotated applies a
 * similar frame and audio test to a replacement room, whose time limit is judged apart in
 * rotation_late. The lookup helpers read the settings that choose what is checked.
 */
#include "workspace/product/media_check/rules.h"

#include <algorithm>

#include "kit/text.h"
#include "workspace/checks/wait.h"

namespace workspace::product::media_check {

// A value that is not valid UTF-8 fails with the same message as a missing one; an empty value
// passes.
quro_core::Result<std::string> required(const Lookup& lookup, std::string_view name) {
  auto value = lookup(name);
  if (!value || !quro_core::kit::is_valid_utf8(*value)) return quro_core::fail(std::string(name) + " is not set");
  return *value;
}

// Keeps the order of kChain. Presence alone selects a row, so a variable set to an empty text
// counts if the lookup returns it.
std::vector<Row> selected_rows(const Lookup& lookup) {
  std::vector<Row> rows;
  for (const Row& row : kChain) {
    if (lookup(row.variable)) rows.push_back(row);
  }
  return rows;
}

bool web_check(const Lookup& lookup) {
  return lookup("KELU_MEDIA_COURSEWARE").has_value() || lookup("KELU_MEDIA_RECORDING").has_value();
}

namespace {

// Whether `sample` went further toward the flow than any sample before it.
// Only bounded counts are steps: a phase that falls and climbs again, or
// frames past their count, never put the limit off.
bool stepped(Arrival& arrival, const room::MediaSmokeState& sample) {
  bool moved = false;
  if (sample.phase > arrival.best_phase) {
    arrival.best_phase = sample.phase;
    moved = true;
  }
  if (sample.remote_present && !arrival.peer_seen) {
    arrival.peer_seen = true;
    moved = true;
  }
  // observe wants a frame above first + 10, so climbs count until first + 11 is held: with a first
  // frame of 5, until 16. Before a first frame is known the target is 1.
  const std::uint64_t frames_wanted = arrival.first_frames ? *arrival.first_frames + 11 : 1;
  // Compared with the old maximum, so this must come before the line that raises it.
  if (sample.remote_frame > arrival.frames && arrival.frames < frames_wanted) moved = true;
  arrival.frames = std::max(arrival.frames, sample.remote_frame);
  if (sample.decoded_audio_frames > arrival.audio && arrival.audio < 16) moved = true;
  arrival.audio = std::max(arrival.audio, sample.decoded_audio_frames);
  return moved;
}

}  // namespace

ArrivalVerdict observe(Arrival& arrival, const room::MediaSmokeState& sample, quro_core::kit::MonotonicTime now) {
  const bool moved = stepped(arrival, sample);
  if (sample.remote_frame != 0 && !arrival.first_frames) arrival.first_frames = sample.remote_frame;
  if (moved) arrival.moved = now;
  if (sample.phase == 2 && sample.remote_present) {
    const std::uint64_t base = arrival.first_frames.value_or(sample.remote_frame);
    // Set once and not cleared: after first frame 5, a sample with frame 16 and 16 audio frames
    // starts the ten seconds, and a later dip in phase does not restart them.
    if (sample.decoded_audio_frames >= 16 && sample.remote_frame > base + 10 && !arrival.flowing_since) {
      arrival.flowing_since = now;
    }
  }
  // The flowing test comes first: when both limits fall on one probe, the
  // media that flowed for its ten seconds wins.
  if (arrival.flowing_since && checks::whole_seconds(now - *arrival.flowing_since) >= 10) return ArrivalVerdict::Arrived;
  // Runs from the start until a first step, then from the latest one: a step at 40 seconds moves
  // the limit to 85.
  if (checks::whole_seconds(now - arrival.moved.value_or(arrival.start)) >= 45) return ArrivalVerdict::TimedOut;
  return ArrivalVerdict::Waiting;
}

std::string not_arrived(const room::MediaSmokeState& sample) {
  return "classroom media did not arrive phase=" + std::to_string(sample.phase) +
         " frames=" + std::to_string(sample.remote_frame) + " audio=" + std::to_string(sample.decoded_audio_frames) +
         " peer=" + (sample.remote_present ? "true" : "false") + " notice=" + sample.notice;
}

bool rotated(Rotation& rotation, const RotationSample& sample) {
  const auto& media = sample.media;
  const bool new_room = sample.epoch != rotation.epoch_before && media.remote_present && media.phase == 2 &&
                        media.remote_frame != 0;
  if (!new_room) return false;
  // The first good sample of the new room only sets the baseline; from baseline 7, frame 18 is the
  // first that can pass.
  if (!rotation.frame_baseline) {
    rotation.frame_baseline = media.remote_frame;
    return false;
  }
  return media.decoded_audio_frames >= 16 && media.remote_frame > *rotation.frame_baseline + 10;
}

bool rotation_late(std::chrono::nanoseconds elapsed) { return checks::whole_seconds(elapsed) > 34; }

std::string rotation_failed(const RotationSample& sample) {
  return "replacement room failed epoch=" + sample.epoch + " phase=" + std::to_string(sample.media.phase) +
         " frames=" + std::to_string(sample.media.remote_frame) + " notice=" + sample.media.notice;
}

}  // namespace workspace::product::media_check
