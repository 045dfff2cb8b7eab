// The rules of the two-process media check that decide on what it read:
// which rows of its chain the environment selects, when live media counts as
// flowing, and when a rotated room counts as the new one. Plain functions
// over samples, so they are tried on canned ones.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/harness/environment.h"
#include "kit/clock.h"
#include "kit/result.h"
#include "toolkit/raster.h"
#include "workspace/cloud_scene/smoke.h"
#include "workspace/room/room_view.h"

namespace workspace::product::media_check {

using checks::Lookup;
using checks::process_environment;

// A required variable's text; "{NAME} is not set" when it is missing or not
// UTF-8.
[[nodiscard]] quro_core::Result<std::string> required(const Lookup& lookup, std::string_view name);

// The chain's rows, in their order, each selected by the presence of its
// variable (an empty value too).
inline constexpr std::array<std::string_view, 18> kChain{
    "KELU_MEDIA_HOLD",       "KELU_MEDIA_MICROPHONES", "KELU_MEDIA_SERVER_FAULT", "KELU_MEDIA_CHAT",
    "KELU_MEDIA_RENEWAL",    "KELU_MEDIA_PERMISSION",  "KELU_MEDIA_BOARD_VIEW",   "KELU_MEDIA_SCREEN_SHARE",
    "KELU_MEDIA_RECORDING",  "KELU_MEDIA_TEXT_LIVE",   "KELU_MEDIA_PEN",          "KELU_MEDIA_RAISE",
    "KELU_MEDIA_COURSEWARE", "KELU_MEDIA_LIVE_VIDEO",  "KELU_MEDIA_PDF_VIEW",     "KELU_MEDIA_SOAK",
    "KELU_MEDIA_INK_CUT",    "KELU_MEDIA_INK_TEST",
};
// The rows the environment selects, in chain order.
std::vector<std::string_view> selected_rows(const Lookup& lookup);
// Whether the web views of the class open with the native checker on.
bool web_check(const Lookup& lookup);

// Media arrival: live media flows when the peer is present in the media
// room, at least 16 audio frames were decoded and more than 10 frames came
// after the first non-zero count (the frames only while the peer's pictures
// are not announced off: a peer without a camera sends none); then it must
// keep 10 whole seconds. The
// whole wait ends `limit_seconds` whole seconds after the arrival start
// (45 unless `KELU_MEDIA_ARRIVAL_LIMIT` gives another), however the media
// came along meanwhile.
inline constexpr std::int64_t kArrivalLimitSeconds = 45;
struct Arrival {
  explicit Arrival(quro_core::kit::MonotonicTime at, std::int64_t limit = kArrivalLimitSeconds)
      : start(at), limit_seconds(limit) {}
  quro_core::kit::MonotonicTime start;
  std::int64_t limit_seconds;
  std::optional<std::uint64_t> first_frames;
  std::optional<quro_core::kit::MonotonicTime> flowing_since;
};
// The arrival limit `KELU_MEDIA_ARRIVAL_LIMIT` sets: a whole number of
// seconds from 1 on; 45 when it is not set.
quro_core::Result<std::int64_t> arrival_limit(const Lookup& lookup);
enum class ArrivalVerdict { Waiting, Arrived, TimedOut };
// A cut during the call's set-up is over: the peer's media, never seen
// yet, counts as stalled once its feed is late (room::kFeedWithin) or
// brought nothing (room::kStartWithin) and the call joins again; that join
// and the first frames fit in what is left of this.
inline constexpr std::chrono::seconds kSetupCutBackLimit{30};
// While a cut during the set-up lasts, each side says so in words: the
// peer's feed missing is told room::kFeedWithin after the peer's entry,
// which comes before the cut, and a media server heard of nothing about as
// long after its last answer; the rest is the state tick's step on a
// loaded machine. The row's cut lasts this long, and the notice must come
// before the link is back.
inline constexpr std::chrono::seconds kSetupCutToldLimit{10};
// Whether the call's line tells that the media is cut: a stall's own
// notice, or the call's own word that it connects again.
[[nodiscard]] bool cut_told(room::NoticeKind notice);
ArrivalVerdict observe(Arrival& arrival, const room::MediaSmokeState& sample, quro_core::kit::MonotonicTime now);
// "classroom media did not arrive phase=… frames=… audio=… peer=… notice=…".
std::string not_arrived(const room::MediaSmokeState& sample);

// Continuity: from the arrival to the end, the peer's pictures and sound
// keep arriving and its picture keeps changing. A stream is judged only
// while it is to flow: this side in the room, the peer present, the stream
// not announced off (a camera or microphone switched off, a right taken
// away) and no cut the row planted. Outside such a pause neither count may
// stand still for longer than `kMediaGapLimit`; after one the stream has
// `kRecoveryLimit` to come back. The synthetic picture's bar (its frame
// counter) must move within `kPictureStillLimit` while pictures come.
//
// The bounds: pictures come 15 a second and sound 50 a second, looked at
// every 250 ms, so a flowing stream stands still for a look or two; the
// longest stand-still of each row is printed at its end
// ("CLASSROOM_MEDIA_CONTINUITY"). The synthetic camera and tone are made on
// the sending program's UI thread, so a stand-still there is one of the
// peer's media: rows held under scripts/stress (a CPU hog on every core,
// the sanitizer build) stood still for up to 5.1 s. The limit is twice
// that, yet below the 15 s freeze that must fail. A cut of the link leaves
// the media to the product's recovery, which has half a minute from the
// link's return.
inline constexpr std::chrono::milliseconds kMediaGapLimit{10000};
inline constexpr std::chrono::milliseconds kPictureStillLimit{10000};
inline constexpr std::chrono::seconds kRecoveryLimit{30};
// The bar's place must move by this many thousandths of the picture's
// width to count as moved (a decoded picture's edges blur by a pixel or two).
inline constexpr int kBarMoved = 6;

// One look at the peer's media.
struct FlowSample {
  quro_core::kit::MonotonicTime at;
  room::MediaSmokeState media;
  bool video_on = true;  // the peer's pictures are not announced off
  bool audio_on = true;  // nor its sound
  bool cut = false;      // the row's planted cut holds the link
  std::optional<int> bar;  // the bar's centre in thousandths of the width; none when no bar is seen
};
struct FlowStream {
  std::uint64_t count = 0;
  std::optional<quro_core::kit::MonotonicTime> grew;  // last growth (or the end of a pause)
  std::optional<quro_core::kit::MonotonicTime> resumed;  // set from a pause's end until it grows
  bool paused = true;
  std::chrono::milliseconds longest{0};  // the longest stand-still judged
};
struct Continuity {
  FlowStream video, audio;
  std::optional<int> bar;
  std::optional<quro_core::kit::MonotonicTime> bar_since;
  std::string failure;  // the first break, once seen
  bool cut = false;     // the last look fell inside the row's planted cut
};
// Takes one sample; the first break it sees stays in `failure`.
void observe_flow(Continuity& continuity, const FlowSample& sample);
// The end of a row is judged as well: a row that ends inside a freeze
// shorter than the limit says nothing of the class after it. From the mark
// on, each stream still judged must grow once more before the row ends,
// while the limits above go on applying.
struct EndMark {
  std::uint64_t video = 0, audio = 0;
};
[[nodiscard]] EndMark end_mark(const Continuity& continuity);
[[nodiscard]] bool moved_since(const Continuity& continuity, const EndMark& mark);
// The bar's centre in a picture of the synthetic camera: the run of bar
// pixels across the middle row, in thousandths of the width.
std::optional<int> bar_of(const toolkit::Raster& picture);

// Room rotation: the new room shows a media epoch other than the one before
// the rotation, with the peer present in the media room and frames coming;
// the first such sample sets the frame baseline, then frames must grow by
// more than 10 with at least 16 audio frames, within 35 whole seconds.
struct RotationSample {
  std::string epoch;
  room::MediaSmokeState media;
};
struct Rotation {
  std::string epoch_before;
  std::optional<std::uint64_t> frame_baseline;
};
// True once the new room carries the peer's pictures and sound.
bool rotated(Rotation& rotation, const RotationSample& sample);
// Whether `elapsed` is past the rotation's limit (more than 34 whole seconds).
bool rotation_late(std::chrono::nanoseconds elapsed);
std::string rotation_failed(const RotationSample& sample);

// The shared PDF view: the cloud scene's view of the shared PDF and how
// many live view records the room took.
struct PdfProbe {
  cloud_scene::smoke::PdfLive live;
  std::uint64_t previews = 0;
};
// A round of the PDF view (1: the student only follows; 2: it may write on
// the board) is ready when the view's control epoch is 1, this participant
// leads exactly when it teaches and the board shows the committed anchor;
// the second round also needs 2 whole seconds since its start, so the
// authorized student keeps following that long.
bool pdf_round_ready(int round, const PdfProbe& probe, bool teacher, std::chrono::nanoseconds since_start);
// "the teacher does not lead the PDF (round {}, epoch {}): {debug}".
std::string pdf_not_leading(int round, const PdfProbe& probe, std::string_view debug);
// The student saw a live preview of the teacher's view: one shown on its
// board, from a record that came since the round began (`before`). The
// committed view may have moved meanwhile: a teacher whose scroll steps come
// slower than its commit delay commits between them, and its next step is
// live again until the next commit.
bool pdf_preview_seen(const PdfProbe& probe, const PdfProbe& before);
// The preview gave way to the committed view: the view moved on, no
// preview is shown, the committed anchor is, and the teacher still leads.
bool pdf_handed_off(const PdfProbe& probe, std::uint64_t start_sequence, bool teacher);
// The hand-off's failure `sentence` with the view as the last probe saw it
// and the scene's reading state `debug`.
std::string pdf_not_handed_off(std::string_view sentence, std::uint64_t start_sequence, const PdfProbe& probe,
                               std::string_view debug);

// Live ink: what the board shows of the peer's stroke, in this order:
// remote live ink records accepted, remote live strokes shown as previews,
// paints of remote previews, ink objects in the document.
struct InkCounters {
  std::uint64_t received = 0;
  std::uint64_t preview = 0;
  std::uint64_t painted = 0;
  std::uint64_t durable = 0;
  bool operator==(const InkCounters&) const = default;
};
// How many records and paints must come before a preview counts: 3, none
// on a slow host.
std::uint64_t ink_threshold(bool slow_host);
// Whether one stroke step saw the peer's live stroke painted while nothing
// was saved yet.
bool painted_before_release(const InkCounters& step, std::uint64_t threshold);
// Each counter the larger of the two.
InkCounters peak_of(const InkCounters& a, const InkCounters& b);
// "(received, preview, painted, durable)".
std::string counters_text(const InkCounters& counters);
// "RTC ink not painted before mouse-up/persistence: …".
std::string ink_not_painted(const InkCounters& last, const InkCounters& peak, std::int64_t loop_ms,
                            std::uint64_t polls);
// Both strokes saved and no preview left: exactly two ink objects.
bool ink_settled(const InkCounters& counters);

// Ink on the shared PDF while the teacher turns, moves and removes it.
struct InkPdfSample {
  room::LivePdfCounts counts;
  std::uint64_t previews = 0;  // peers' live strokes shown
  bool ready = false;          // the room settled
  std::optional<std::uint64_t> first_pdf_page;  // none without a shared PDF
  bool can_write_board = false;
};
// After the turn forward: the two open strokes closed and kept with the
// first two, four in all, none shown on page index 1, no preview left.
bool ink_pdf_hidden(const InkPdfSample& sample);
// After the turn back: the four strokes shown again.
bool ink_pdf_restored(const InkPdfSample& sample);
// A row of the student's stroke cut short, and the ink objects left after
// it: moving the PDF keeps the stroke, removing it or the student's right
// leaves none.
struct InkPdfRow {
  std::string_view label;
  std::uint64_t expected = 0;
};
inline constexpr std::array<InkPdfRow, 3> kInkPdfRows{{{"moved", 5}, {"deleted", 0}, {"revoked", 0}}};
// The row settled: nothing open, the expected strokes all shown, no
// preview, the room settled; the student of the "revoked" row also without
// its board right.
bool ink_pdf_row_done(const InkPdfSample& sample, const InkPdfRow& row, bool teacher);

}  // namespace workspace::product::media_check
