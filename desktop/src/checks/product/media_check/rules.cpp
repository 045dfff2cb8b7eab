/*
 * Judges samples of a running call: whether media arrived, kept flowing, moved to a new room, or
 * reached the expected PDF and ink state, and words the failure when it did not. Nothing here
 * waits or reads a clock; the caller's polling loop takes the sample and passes the time in. What
 * must outlast one look sits in structs the caller owns (Arrival, Continuity, Rotation), so the
 * same object has to be handed back on each look, in time order. The PDF and ink tests keep no
 * state and compare one probe with fixed values or with an earlier probe. The settings at the top
 * come through the lookup that is passed in.
 */
#include "checks/product/media_check/rules.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "checks/harness/wait.h"
#include "kit/text.h"

namespace workspace::product::media_check {

// A value that is not valid UTF-8 fails with the same sentence as a missing one. An empty value
// passes, so a caller that needs text must test for it.
quro_core::Result<std::string> required(const Lookup& lookup, std::string_view name) {
  auto value = lookup(name);
  if (!value || !quro_core::kit::is_valid_utf8(*value)) return quro_core::fail(std::string(name) + " is not set");
  return *value;
}

// The rows come out in the order of kChain, whatever order the variables were set in. Being set is
// what counts: a variable set to an empty value still selects its row.
std::vector<std::string_view> selected_rows(const Lookup& lookup) {
  std::vector<std::string_view> rows;
  for (const std::string_view variable : kChain) {
    if (lookup(variable)) rows.push_back(variable);
  }
  return rows;
}

bool web_check(const Lookup& lookup) {
  return lookup("KELU_MEDIA_COURSEWARE").has_value() || lookup("KELU_MEDIA_RECORDING").has_value();
}

quro_core::Result<std::int64_t> arrival_limit(const Lookup& lookup) {
  const auto value = lookup("KELU_MEDIA_ARRIVAL_LIMIT");
  if (!value) return kArrivalLimitSeconds;
  std::int64_t seconds = 0;
  const auto* end = value->data() + value->size();
  const auto [at, problem] = std::from_chars(value->data(), end, seconds);
  // The whole text must be the number: "90" gives 90, while "90s" stops before the end and is
  // refused, as are "+90", "0" and a number too large for 64 bits.
  if (value->empty() || problem != std::errc() || at != end || seconds < 1) {
    return quro_core::fail("KELU_MEDIA_ARRIVAL_LIMIT is not a whole number of seconds: " + *value);
  }
  return seconds;
}

ArrivalVerdict observe(Arrival& arrival, const room::MediaSmokeState& sample, quro_core::kit::MonotonicTime now) {
  // The baseline is the first nonzero frame count seen, taken even before the phase and the peer
  // are right. With a baseline of 5, pictures count as flowing from frame 16 on.
  if (sample.remote_frame != 0 && !arrival.first_frames) arrival.first_frames = sample.remote_frame;
  if (sample.phase == 2 && sample.remote_present) {
    const std::uint64_t base = arrival.first_frames.value_or(sample.remote_frame);
    const bool pictures = sample.remote_frame > base + 10 || !sample.remote_pictures;
    // The start of the flow is set once and not cleared here, so the ten seconds run from the
    // first look at which sound and pictures were both there.
    if (sample.decoded_audio_frames >= 16 && pictures && !arrival.flowing_since) {
      arrival.flowing_since = now;
    }
  }
  // The flowing test comes first: when both limits fall on one probe, the
  // media that flowed for its ten seconds wins.
  if (arrival.flowing_since && checks::whole_seconds(now - *arrival.flowing_since) >= 10) return ArrivalVerdict::Arrived;
  if (checks::whole_seconds(now - arrival.start) >= arrival.limit_seconds) return ArrivalVerdict::TimedOut;
  return ArrivalVerdict::Waiting;
}

bool cut_told(room::NoticeKind notice) {
  return room::stall_notice(notice) || notice == room::NoticeKind::RouteChanged;
}

std::string not_arrived(const room::MediaSmokeState& sample) {
  return "classroom media did not arrive phase=" + std::to_string(sample.phase) +
         " frames=" + std::to_string(sample.remote_frame) + " audio=" + std::to_string(sample.decoded_audio_frames) +
         " peer=" + (sample.remote_present ? "true" : "false") + " notice=" + sample.notice;
}

namespace {

std::int64_t milliseconds(std::chrono::nanoseconds span) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

// One stream's sample: empty, or what broke.
std::string observe_stream(FlowStream& stream, std::uint64_t count, bool paused, quro_core::kit::MonotonicTime at,
                           std::string_view what) {
  if (paused) {
    stream.paused = true;
    stream.count = count;
    return {};
  }
  if (stream.paused) {
    // The first sample, or the end of a pause: the stream has the recovery
    // bound to come (back).
    stream.paused = false;
    // Growth is measured from the resume, not from before the pause; otherwise the length of the
    // pause itself would count as a stall.
    stream.count = count;
    stream.grew = at;
    stream.resumed = at;
    return {};
  }
  if (count < stream.count) {
    // The counter started again: the room was joined anew between two
    // looks, too quickly for a look to see the pause. The stream is judged
    // from here as after a pause; below its old count it is no stall.
    stream.count = count;
    stream.grew = at;
    stream.resumed = at;
    return {};
  }
  if (count > stream.count) {
    stream.count = count;
    stream.grew = at;
    // The first growth ends the recovery, and from the next look on the stricter gap limit
    // applies.
    stream.resumed.reset();
    return {};
  }
  // Reading grew relies on a stream starting out as paused: its first unpaused sample then sets
  // grew before this line can be reached.
  const auto still = at - *stream.grew;
  if (stream.resumed) {
    if (still > kRecoveryLimit) {
      return std::string(what) + " did not come back within " + std::to_string(kRecoveryLimit.count()) +
             " s: none since " + std::to_string(milliseconds(still)) + " ms (count " + std::to_string(count) + ")";
    }
    return {};
  }
  // The longest gap is noted at looks that find no growth, so it is as coarse as the polling:
  // growth at 0 ms, still at 100 and 200, growth at 300 records 200. Waits during a recovery are
  // left out.
  stream.longest = std::max(stream.longest, std::chrono::duration_cast<std::chrono::milliseconds>(still));
  if (still > kMediaGapLimit) {
    return std::string(what) + " stopped for " + std::to_string(milliseconds(still)) + " ms (limit " +
           std::to_string(kMediaGapLimit.count()) + " ms) at count " + std::to_string(count);
  }
  return {};
}

}  // namespace

void observe_flow(Continuity& continuity, const FlowSample& sample) {
  const auto& media = sample.media;
  continuity.cut = sample.cut;
  const bool away = sample.cut || media.phase != 2 || !media.remote_present;
  const bool video_paused = away || !sample.video_on;
  // Both values must be read before observe_stream runs, since it overwrites the count and the
  // pause state they describe.
  const std::uint64_t frames_before = continuity.video.count;
  const bool video_was_judged = !continuity.video.paused && !continuity.video.resumed;
  std::string broke = observe_stream(continuity.video, media.remote_frame, video_paused, sample.at, "the remote pictures");
  // The sound is looked at when the pictures held; a sample on which they broke leaves the audio
  // stream as it was.
  if (broke.empty()) {
    broke = observe_stream(continuity.audio, media.decoded_audio_frames, away || !sample.audio_on, sample.at,
                           "the remote sound");
  }
  // The picture: judged while pictures come outside a pause and its
  // recovery; the bar's place when it last moved, and since when.
  const bool pictures_come = video_was_judged && !continuity.video.paused && media.remote_frame > frames_before;
  // Clearing the time makes the next judged picture start a new span with its own bar place, so
  // time spent in a pause or a recovery is not held against the picture.
  if (video_paused || continuity.video.resumed) {
    continuity.bar_since.reset();
  } else if (pictures_come) {
    // The stored place changes when a move is accepted or a new span starts, so slow drift adds up
    // against it until it reaches kBarMoved. A picture without a bar never counts as moved.
    const bool moved = sample.bar && (!continuity.bar || std::abs(*sample.bar - *continuity.bar) >= kBarMoved);
    if (moved || !continuity.bar_since) {
      continuity.bar = sample.bar;
      continuity.bar_since = sample.at;
    } else if (broke.empty() && sample.at - *continuity.bar_since > kPictureStillLimit) {
      broke = "the remote picture did not change for " + std::to_string(milliseconds(sample.at - *continuity.bar_since)) +
              " ms while " + std::to_string(media.remote_frame) + " pictures came (" +
              (sample.bar ? "its bar stood at " + std::to_string(*sample.bar) + "/1000" : std::string("no bar in it")) +
              ")";
    }
  }
  // The first failure stays; later ones, often consequences of it, do not replace it.
  if (continuity.failure.empty() && !broke.empty()) continuity.failure = std::move(broke);
}

EndMark end_mark(const Continuity& continuity) { return EndMark{continuity.video.count, continuity.audio.count}; }

bool moved_since(const Continuity& continuity, const EndMark& mark) {
  // A stream paused for a planted cut has not moved: the end waits for it.
  if (continuity.cut) return false;
  const auto moved = [](const FlowStream& stream, std::uint64_t before) {
    // Outside a cut, a paused stream, such as one switched off, counts as moved, because it cannot
    // grow and would hold up the end.
    return stream.paused || stream.count > before;
  };
  return moved(continuity.video, mark.video) && moved(continuity.audio, mark.audio);
}

std::optional<int> bar_of(const toolkit::Raster& picture) {
  if (!picture.valid() || picture.width <= 0 || picture.height <= 0) return std::nullopt;
  // The bar is a warm yellow (red 245, green 210, blue 50) on an opaque
  // picture whose red is at most 90 elsewhere; the raster is BGRA.
  const int y = picture.height / 2;
  const std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.stride);
  int first = -1, last = -1;
  for (int x = 0; x < picture.width; ++x) {
    const std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 4;
    // The limits lie between the bar's colour and the rest, leaving room for shades changed by
    // scaling and video coding.
    if (pixel[2] > 180 && pixel[1] > 150 && pixel[0] < 130) {
      if (first < 0) first = x;
      last = x;
    }
  }
  if (first < 0) return std::nullopt;
  // The middle of the bar in thousandths of the width: (first + last) / 2 * 1000 / width. Columns
  // 300 to 339 in a picture 640 wide give 639 * 500 / 640 = 499.
  return static_cast<int>((static_cast<std::int64_t>(first + last) * 500) / picture.width);
}

bool rotated(Rotation& rotation, const RotationSample& sample) {
  const auto& media = sample.media;
  const bool new_room = sample.epoch != rotation.epoch_before && media.remote_present && media.phase == 2 &&
                        media.remote_frame != 0;
  if (!new_room) return false;
  // The first look at the new room just takes the baseline, so frames counted before it prove
  // nothing. With a baseline of 3, frame 14 is the first that passes.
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

bool pdf_round_ready(int round, const PdfProbe& probe, bool teacher, std::chrono::nanoseconds since_start) {
  // The state left from round 1 can already meet the test below, so round 2 gives the operation
  // sent at its start two seconds to show its effect.
  if (round == 2 && checks::whole_seconds(since_start) < 2) return false;
  // Both sides use this test: the teacher has to lead and the student has to not lead.
  return probe.live.control_epoch == 1 && probe.live.leading == teacher && probe.live.shows_committed;
}

std::string pdf_not_leading(int round, const PdfProbe& probe, std::string_view debug) {
  return fmt::format("the teacher does not lead the PDF (round {}, epoch {}): {}", round, probe.live.control_epoch, debug);
}

std::string pdf_not_handed_off(std::string_view sentence, std::uint64_t start_sequence, const PdfProbe& probe,
                               std::string_view debug) {
  return fmt::format(
      "{} (from sequence {}: epoch {}, sequence {}, leading={}, preview={}, committed={}, previews={}): {}", sentence,
      start_sequence, probe.live.control_epoch, probe.live.sequence, probe.live.leading, probe.live.shows_preview,
      probe.live.shows_committed, probe.previews, debug);
}

bool pdf_preview_seen(const PdfProbe& probe, const PdfProbe& before) {
  // The preview count must have grown since the scrolling began, so an older preview does not
  // pass. An equal sequence is enough here, as the preview is to be seen before the commit.
  return probe.live.shows_preview && probe.previews > before.previews && probe.live.sequence >= before.live.sequence;
}

bool pdf_handed_off(const PdfProbe& probe, std::uint64_t start_sequence, bool teacher) {
  // Unlike the preview test, the sequence must have risen past the start: a committed view from
  // before the scrolling is no handoff.
  return probe.live.sequence > start_sequence && !probe.live.shows_preview && probe.live.shows_committed &&
         probe.live.leading == teacher;
}

// The counters must exceed this value: one is enough on a slow host, four are needed elsewhere.
std::uint64_t ink_threshold(bool slow_host) { return slow_host ? 0 : 3; }

bool painted_before_release(const InkCounters& step, std::uint64_t threshold) {
  // Nothing durable may exist yet, or the ink seen could have come from the stored stroke and not
  // from the live preview.
  return step.durable == 0 && step.preview != 0 && step.painted > threshold && step.received > threshold;
}

// Each counter peaks on its own, so the result may join values from different looks and need not
// be a state that ever existed.
InkCounters peak_of(const InkCounters& a, const InkCounters& b) {
  return {std::max(a.received, b.received), std::max(a.preview, b.preview), std::max(a.painted, b.painted),
          std::max(a.durable, b.durable)};
}

std::string counters_text(const InkCounters& counters) {
  return fmt::format("({}, {}, {}, {})", counters.received, counters.preview, counters.painted, counters.durable);
}

std::string ink_not_painted(const InkCounters& last, const InkCounters& peak, std::int64_t loop_ms,
                            std::uint64_t polls) {
  return fmt::format(
      "RTC ink not painted before mouse-up/persistence: last(received,preview,painted,durable)={} peak={} loop_ms={} "
      "polls={}",
      counters_text(last), counters_text(peak), loop_ms, polls);
}

bool ink_settled(const InkCounters& counters) { return counters.preview == 0 && counters.durable == 2; }

bool ink_pdf_hidden(const InkPdfSample& sample) {
  // The four inks must still be there while none is framed: hidden, not deleted.
  return sample.counts.inks == 4 && !sample.counts.gesture && sample.counts.framed == 0 && sample.first_pdf_page == 1 &&
         sample.previews == 0 && sample.ready;
}

bool ink_pdf_restored(const InkPdfSample& sample) {
  return !sample.counts.gesture && sample.counts.inks == 4 && sample.counts.framed == 4 && sample.ready;
}

bool ink_pdf_row_done(const InkPdfSample& sample, const InkPdfRow& row, bool teacher) {
  // The counts may already match before the student's right to write is gone, so in the "revoked"
  // row the student's side waits for that as well.
  if (!teacher && row.label == "revoked" && sample.can_write_board) return false;
  return !sample.counts.gesture && sample.counts.inks == row.expected && sample.counts.framed == row.expected &&
         sample.previews == 0 && sample.ready;
}

}  // namespace workspace::product::media_check
