// The live upload during class: call quality, pacing on a virtual clock,
// which part is due, the recording id across failed announcements, and the
// final upload's recheck of what was sent live.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/client.h"
#include "control/recordings/fixture.h"
#include "control/recordings/live.h"
#include "control/recordings/upload.h"
#include "kit/clock.h"
#include "kit/crypto.h"
#include "testkit/environment.h"
#include "testkit/recordings_control.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace {

namespace recordings = quro_core::control::recordings;
using nlohmann::json;
using nlohmann::ordered_json;
using quro_test::message_of;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kLiveTenant = "0b6f6c1e-2f7a-4c1e-9d3a-5e8f7a6b4c21";
constexpr const char* kLiveSession = "live-session";
constexpr const char* kLiveRecordingId = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d";
constexpr std::uint64_t kLivePart = recordings::kLivePartBytes;
// A part counts as settled only when the file reaches at least this far past the part's end.
constexpr std::uint64_t kTail = recordings::kUnsettledTail;

// ---- Call quality ---------------------------------------------------------------------

TEST(CallQuality, HasRoomOnlyWithAGoodOrStaleSample) {
  struct Case {
    const char* what;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> sample;  // round trip, loss
    milliseconds age;
    bool spare;
  };
  const Case cases[] = {
      {"no sample", std::nullopt, milliseconds(0), true},
      {"good figures", std::pair{299, 2}, milliseconds(0), true},
      {"round trip at the limit", std::pair{300, 0}, milliseconds(0), false},
      {"loss at the limit", std::pair{0, 3}, milliseconds(0), false},
      {"bad figures, exactly 10 s old", std::pair{900, 50}, milliseconds(10'000), false},
      {"bad figures, 10.5 s old", std::pair{900, 50}, milliseconds(10'500), true},
  };
  for (const Case& c : cases) {
    quro_core::kit::VirtualClock clock;
    recordings::CallQuality quality;
    // Stored before the clock advances, so the sample is exactly `age` old when asked about.
    if (c.sample) quality.store(c.sample->first, c.sample->second, clock.now());
    clock.advance(c.age);
    EXPECT_EQ(quality.spare(clock.now()), c.spare) << c.what;
  }
}

// ---- Pacing -------------------------------------------------------------------------------

struct PacedRun {
  std::vector<std::size_t> chunks;
  std::chrono::nanoseconds elapsed{0};
  bool over_rate = false;  // some chunk went out before it was due
};

// Reads a whole `Paced` of `size` bytes in 64 KiB requests.
PacedRun drain(std::uint64_t size, quro_core::kit::VirtualClock& clock, const recordings::CallQuality& quality,
               const recordings::KeepGoing& keep_going) {
  const std::string bytes = quro_test::pattern_bytes(size, 11);
  recordings::Paced paced(bytes, clock, quality, keep_going);
  paced.start();
  const auto start = clock.now();
  PacedRun run;
  // Larger than a paced chunk, so the chunk sizes recorded are the ones `Paced` chooses and not a
  // limit of the buffer.
  std::string buffer(65536, '\0');
  std::string copied;
  for (;;) {
    // Taken before the read, because a chunk is due by the bytes that went out ahead of it, not by
    // its own. The first is therefore due at once.
    const std::uint64_t before = paced.position();
    const std::size_t count = paced.read(buffer);
    // A read of zero bytes is the end of the data, not a pause; waiting happens inside `read`.
    if (count == 0) break;
    // Bytes handed out before this chunk must be due by now.
    const auto due = std::chrono::nanoseconds(before * 1'000'000'000ull / recordings::kPacedBytesPerSecond);
    // Once the recording has stopped, chunks may go out early, so they are not held against the
    // rate.
    if (keep_going() && clock.now() - start < due) run.over_rate = true;
    run.chunks.push_back(count);
    copied.append(buffer.data(), count);
  }
  run.elapsed = clock.now() - start;
  EXPECT_EQ(copied, bytes);
  return run;
}

TEST(Paced, HandsOutSmallChunksAtTheCappedAverageRate) {
  quro_core::kit::VirtualClock clock;
  recordings::CallQuality quality;
  const PacedRun run = drain(2 * recordings::kPacedBytesPerSecond, clock, quality, [] { return true; });
  // Two seconds' worth of bytes at ten chunks a second makes 20 full chunks with no remainder.
  EXPECT_EQ(run.chunks, std::vector<std::size_t>(20, recordings::kPacedChunkBytes));
  EXPECT_FALSE(run.over_rate);
  // The last chunk is due 19 chunks after the start: 1.9 s.
  EXPECT_EQ(run.elapsed, milliseconds(1900));
}

TEST(Paced, WaitsForTheCallWithoutCountingTheWaitAgainstTheRate) {
  quro_core::kit::VirtualClock clock;
  recordings::CallQuality quality;
  quality.store(400, 0, clock.now());  // no room until the sample is over 10 s old
  const PacedRun run = drain(2 * recordings::kPacedBytesPerSecond, clock, quality, [] { return true; });
  // This cannot reveal a burst after the wait, because `due` is measured from before it and has
  // long passed. The elapsed time can: if the wait counted, the 20 chunks would go out at once and
  // the total would be 10.5 s. The 21st wait is needed because the sample still counts at exactly
  // 10 s.
  EXPECT_FALSE(run.over_rate);
  EXPECT_EQ(run.elapsed, milliseconds(10'500 + 1900));  // 21 waits of 500 ms, then the same pacing
}

TEST(Paced, GoesUnpacedOnceTheRecordingStops) {
  quro_core::kit::VirtualClock clock;
  recordings::CallQuality quality;
  // With the recording stopped from the start, nothing waits and the clock does not move.
  EXPECT_EQ(drain(2 * recordings::kPacedBytesPerSecond, clock, quality, [] { return false; }).elapsed,
            milliseconds(0));
  // The call has no room; the recording stops 1 s into the wait for it.
  quality.store(400, 0, clock.now());
  const auto start = clock.now();
  const PacedRun run =
      drain(2 * recordings::kPacedBytesPerSecond, clock, quality, [&] { return clock.now() - start < seconds(1); });
  // Two waits of 500 ms bring the clock to 1 s, where `keep_going` turns false.
  EXPECT_EQ(run.elapsed, milliseconds(1000));  // the wait ends early, and the rest goes out at once
  // Stopping lifts the waits but leaves the chunk size as it was.
  EXPECT_EQ(run.chunks.size(), 20u);
}

// ---- Passes against the test service -----------------------------------------------------

struct LiveEvent {
  std::string name;
  ordered_json data;
};

// Time here is the base fixture's virtual clock, shared by the client and the pacing, so a minute
// of upload passes without real waiting. `video_bytes_` mirrors the file last written, and the
// expected digests are computed from it.
class LiveUpload : public recordings_testing::RecordingsFixture {
 protected:
  void SetUp() override {
    RecordingsFixture::SetUp();
  }

  // Pass `std::nullopt` for a recording that has no id yet.
  ordered_json notes(std::optional<std::string> id = kLiveRecordingId) {
    return notes_of(kLiveTenant, kLiveSession, std::move(id));
  }

  // A video of `size` bytes: a pattern that differs in every part.
  std::filesystem::path write(const ordered_json& notes, std::uint64_t size) {
    video_bytes_ = quro_test::pattern_bytes(size, 21);
    return quro_test::write_recording(folder_.path(), kLiveSession, "live", notes, video_bytes_);
  }

  // The options point at `quality_` and capture the fixture, so they must not outlive the test. No
  // sample is stored in `quality_`, so the call always has room in these tests.
  recordings::LiveOptions options() {
    recordings::LiveOptions options;
    options.quality = &quality_;
    options.events = [this](std::string_view name, ordered_json data) {
      events_.push_back(LiveEvent{std::string(name), std::move(data)});
    };
    return options;
  }

  // Runs a single pass whose recording never stops, so its outcome can be checked directly.
  quro_core::Result<recordings::PassOutcome> pass(const std::filesystem::path& video) {
    return recordings::live_pass(client(), video, [] { return true; }, options());
  }

  std::string part_digest(std::uint64_t number) const {
    // Parts are numbered from 1: part 2 starts at byte `kLivePart`. A number of 0 would wrap
    // around, and a last part that is not full is cut at the end of the bytes.
    return quro_core::kit::sha256_hex(std::string_view(video_bytes_).substr((number - 1) * kLivePart, kLivePart));
  }

  std::string recording_path() const {
    return std::string("/v1/tenants/") + kLiveTenant + "/sessions/" + kLiveSession + "/recordings";
  }

  // Gives the part numbers in the order of the requests, as text. A part sent twice is listed
  // twice, which the final upload's test relies on.
  std::vector<std::string> stored_puts(std::string_view id = kLiveRecordingId) {
    std::vector<std::string> numbers;
    const std::string prefix = "/storage/recordings/" + std::string(id) + "/parts/";
    for (const auto& request : control().requests(prefix)) numbers.push_back(request.target.substr(prefix.size()));
    return numbers;
  }

  recordings::CallQuality quality_;
  std::vector<LiveEvent> events_;
  std::string video_bytes_;
};

TEST_F(LiveUpload, AStoppedRecordingReturnsAtOnce) {
  const auto video = write(notes(), 3 * kLivePart);
  const auto start = clock_.now();
  recordings::upload_live(client(), video, [] { return false; }, options());
  // A wait would have moved the virtual clock, so this shows that there was none, not even the one
  // before the first pass.
  EXPECT_EQ(clock_.now(), start);
  EXPECT_TRUE(control().requests("/v1/").empty());
}

TEST_F(LiveUpload, SendsThePartOnceTwoWholePartsHaveSettledPacedOnTheClock) {
  // The smallest size at which part 2 is due.
  const auto video = write(notes(), 2 * kLivePart + kTail);
  const auto start = clock_.now();
  // The recording goes on for 120 s of virtual time: enough for the start, the part's paced upload
  // and some passes after it.
  recordings::upload_live(client(), video, [&] { return clock_.now() - start < seconds(120); }, options());

  const json stored = recordings_control().recording(kLiveRecordingId);
  EXPECT_TRUE(stored.at("live").get<bool>());
  // Part 1 is not sent live although it has settled too; it is left to the final upload.
  ASSERT_EQ(stored.at("parts").size(), 1u);
  EXPECT_EQ(stored.at("parts").at("2").at("sha256"), part_digest(2));
  EXPECT_EQ(stored.at("parts").at("2").at("bytes"), kLivePart);
  const ordered_json saved = quro_test::read_notes_file(video);
  EXPECT_EQ(saved.at("live"), true);
  // The notes keep each sent part's digest under its number as text. Later passes use this to find
  // the next gap, and the final upload to tell whether the bytes have changed.
  EXPECT_EQ(saved.at("parts"), (ordered_json{{"2", part_digest(2)}}));
  // The part took its 51.2 s at most 163840 bytes per second; the passes
  // after it found nothing due and sent nothing.
  EXPECT_EQ(stored_puts(), std::vector<std::string>{"2"});
  const auto put = control().requests("/storage/");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put.front().content_length, std::to_string(kLivePart));
  EXPECT_EQ(put.front().authorization, std::nullopt);  // nothing of the service's requests goes to storage
  // The first pass comes at 2 s. The part is 512 chunks, and the last is due after 511 of them, a
  // tenth of a second short of the full 51.2 s.
  EXPECT_GE(clock_.now() - start, seconds(2) + milliseconds(51'100));
  EXPECT_TRUE(events_.empty());
  const auto create = control().requests(recording_path());
  ASSERT_FALSE(create.empty());
  EXPECT_EQ(json::parse(create.front().body),
            (json{{"recordingId", kLiveRecordingId}, {"live", true}, {"startedAt", "2026-12-12T03:00:00+00:00"}}));
}

TEST_F(LiveUpload, PartsBecomeDueAsTheFileGrowsLowestGapFirst) {
  struct Case {
    const char* what;
    std::uint64_t size;
    ordered_json parts;  // already sent
    std::optional<std::uint64_t> due;
  };
  // As long as a SHA-256 in hex but the digest of nothing here. A live pass takes a listed part as
  // sent without comparing its digest.
  const std::string any(64, 'a');
  // A pass sends the lowest missing part from 2 up, and just that one: with 2 and 4 sent it is 3,
  // although 5 is due as well. One byte less than the tail requires and part 2 has to wait.
  const Case cases[] = {
      {"one byte short of two settled parts", 2 * kLivePart + kTail - 1, ordered_json::object(), std::nullopt},
      {"two settled parts", 2 * kLivePart + kTail, ordered_json::object(), 2},
      {"three settled parts, 2 sent", 3 * kLivePart + kTail, ordered_json{{"2", any}}, 3},
      {"five settled parts, 2 and 4 sent", 5 * kLivePart + kTail, ordered_json{{"2", any}, {"4", any}}, 3},
      {"five settled parts, 2 to 4 sent", 5 * kLivePart + kTail, ordered_json{{"2", any}, {"3", any}, {"4", any}}, 5},
      {"all sent", 3 * kLivePart + kTail, ordered_json{{"2", any}, {"3", any}}, std::nullopt},
  };
  // The service knows the recording; the notes say it is live.
  ASSERT_TRUE(client().request<json>("POST", recording_path().substr(1),
                                     ordered_json{{"recordingId", kLiveRecordingId}, {"live", true}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    control().clear_requests();
    ordered_json live = notes();
    live["live"] = true;
    live["parts"] = c.parts;
    // Writes the notes afresh under the same name, so a part sent in one case is not listed in the
    // next.
    const auto video = quro_test::write_recording(folder_.path(), kLiveSession, "live", live, "");
    std::filesystem::resize_file(video, c.size);  // sparse: only the size matters here
    auto outcome = pass(video);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, c.due ? recordings::PassOutcome::Sent : recordings::PassOutcome::NothingDue);
    EXPECT_EQ(stored_puts(), c.due ? std::vector<std::string>{std::to_string(*c.due)} : std::vector<std::string>{});
    if (c.due) {
      // The part just sent must join the ones already listed.
      EXPECT_TRUE(quro_test::read_notes_file(video).at("parts").contains(std::to_string(*c.due)));
    }
  }
}

TEST_F(LiveUpload, ALinkForAnotherPartIsRefused) {
  const auto video = write(notes(), 2 * kLivePart + kTail);
  const std::string storage = service().url() + "storage/recordings/" + kLiveRecordingId + "/parts/";
  // Asked for part 2, the service first answers with a link for part 3 in the right storage, then
  // with the right number on another host. The number and the place must both fit, or the whole
  // plan is refused. Each fault applies once, so it spoils one pass.
  control().add_fault(quro_test::Fault(recording_path() + "/" + kLiveRecordingId + "/parts")
                          .method("POST")
                          .times(1)
                          .status(200)
                          .body(R"({"parts":[{"number":3,"url":")" + storage + R"(3"}]})"));
  EXPECT_EQ(message_of(pass(video)), std::string(recordings::kBadPlan));
  control().add_fault(quro_test::Fault(recording_path() + "/" + kLiveRecordingId + "/parts")
                          .method("POST")
                          .times(1)
                          .status(200)
                          .body(R"({"parts":[{"number":2,"url":"http://storage.example.com/2"}]})"));
  EXPECT_EQ(message_of(pass(video)), std::string(recordings::kBadPlan));
  EXPECT_TRUE(stored_puts().empty());
  // `at` throws without a `parts` entry, so this also requires the announcement to have written
  // one, even though no part went out.
  EXPECT_FALSE(quro_test::read_notes_file(video).at("parts").contains("2"));
  // With the right link the same part goes out.
  EXPECT_EQ(pass(video), quro_core::Result<recordings::PassOutcome>(recordings::PassOutcome::Sent));
}

TEST_F(LiveUpload, TheRecordingIdIsSavedFirstAndReusedAcrossFailedPasses) {
  // One part's length is too short for any live part to be due, so the passes have nothing to do
  // but announce the recording.
  const auto video = write(notes(std::nullopt), kLivePart);
  control().add_fault(quro_test::Fault(recording_path()).method("POST").times(2).status(503));
  const auto start = clock_.now();
  recordings::upload_live(client(), video, [&] { return clock_.now() - start < seconds(100); }, options());

  const auto creates = control().requests(recording_path());
  ASSERT_EQ(creates.size(), 3u);  // at 2 s, 32 s and 64 s: nothing in the 30 s after a failure
  const ordered_json saved = quro_test::read_notes_file(video);
  ASSERT_TRUE(saved.at("recordingId").is_string());
  // The id is written to the notes before the first announcement. If it were made anew per
  // attempt, an announcement that arrived but seemed to fail would leave a second recording
  // behind.
  for (const auto& create : creates) EXPECT_EQ(json::parse(create.body).at("recordingId"), saved.at("recordingId"));
  EXPECT_EQ(saved.at("live"), true);
  // One event for each of the two failed passes, and none for the third, which succeeds.
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].name, "recording-live-upload-failed");
}

TEST_F(LiveUpload, AnnouncementWithAnotherPartSizeFailsThePass) {
  const auto video = write(notes(std::nullopt), kLivePart);
  // The answer names parts of 4 MiB, half of `kLivePart`. Part numbers would then stand for
  // different bytes on each side, so the pass must fail.
  control().add_fault(
      quro_test::Fault(recording_path()).method("POST").times(1).status(200).body(R"({"partBytes":4194304})"));
  EXPECT_EQ(message_of(pass(video)), std::string(recordings::kBadPlan));
  const ordered_json saved = quro_test::read_notes_file(video);
  // The id survives the failure, but `live` is not set, so the next pass announces the recording
  // again under the same id.
  EXPECT_TRUE(saved.at("recordingId").is_string());
  EXPECT_FALSE(saved.contains("live"));
  // A recording already live is not announced again.
  ASSERT_TRUE(pass(video));
  // Cleared after the pass that announced successfully, so that the last pass alone is checked.
  control().clear_requests();
  ASSERT_TRUE(pass(video));
  EXPECT_TRUE(control().requests(recording_path()).empty());
}

TEST_F(LiveUpload, TheFinalUploadResendsOnlyLivePartsWhoseBytesChanged) {
  const auto video = write(notes(), 3 * kLivePart + kTail);
  // A pass sends one part at most, so two are needed for parts 2 and 3.
  ASSERT_TRUE(pass(video));
  ASSERT_TRUE(pass(video));
  ASSERT_EQ(stored_puts(), (std::vector<std::string>{"2", "3"}));

  // Part 3's bytes change after it was sent (the file was rewritten there).
  std::string changed = video_bytes_;
  // This offset lies in part 3, which starts at `2 * kLivePart`. XOR with a nonzero value is
  // certain to change the byte, and the file keeps its length, so only the digest can show the
  // difference.
  changed[2 * kLivePart + 10] ^= 0x5a;
  quro_test::write_file(video, changed);
  // Keeps the mirror in step with the file, so that `part_digest(3)` below is the digest of the
  // new bytes.
  video_bytes_ = changed;

  recordings::UploadOptions upload;
  upload.events = [](std::string_view, ordered_json) {};
  auto count = recordings::upload_all(client(), folder_.path(), {}, upload);
  ASSERT_TRUE(count) << count.error();
  // Counts recordings, not parts: the folder holds one.
  EXPECT_EQ(*count, 1u);
  const std::vector<std::string> puts = stored_puts();
  EXPECT_EQ(std::count(puts.begin(), puts.end(), "2"), 1);  // unchanged: not sent again
  // Once live and once more by the final upload, whose digest of the file no longer matched the
  // one in the notes.
  EXPECT_EQ(std::count(puts.begin(), puts.end(), "3"), 2);
  const json stored = recordings_control().recording(kLiveRecordingId);
  EXPECT_TRUE(stored.at("complete").get<bool>());
  EXPECT_EQ(stored.at("parts").at("3").at("sha256"), part_digest(3));
  EXPECT_EQ(quro_test::read_notes_file(video).at("uploaded"), true);
}

}  // namespace
