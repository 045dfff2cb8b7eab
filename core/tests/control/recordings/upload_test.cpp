// The final upload of class recordings, against the local test service:
// parts, resuming, plans the client must refuse, deletion after 30 days,
// listing, and the notes file under concurrent changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "control/client.h"
#include "control/http.h"
#include "control/recordings/fixture.h"
#include "control/recordings/upload.h"
#include "kit/clock.h"
#include "kit/crypto.h"
#include "testkit/environment.h"
#include "testkit/eventually.h"
#include "testkit/recordings_control.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace {

namespace recordings = quro_core::control::recordings;
using nlohmann::json;
using nlohmann::ordered_json;
using quro_test::message_of;

constexpr const char* kTenant = "0b6f6c1e-2f7a-4c1e-9d3a-5e8f7a6b4c21";
constexpr const char* kSession = "session-7";
constexpr const char* kRecordingId = "5f2b9c1e-8d4a-4e6b-a1c3-7e9f0d2b4a68";
constexpr std::uint64_t kPart = 65536;
const std::string kBadPlan(recordings::kBadPlan);

// ---- Without the service: part arithmetic, digests, notes members, links ------------------

TEST(RecordingParts, RangesAreCheckedBeforeTheyBecomeOffsets) {
  constexpr std::uint64_t kMax = recordings::kMaxPartBytes;
  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t number, part_bytes, total;
    bool valid;
    std::uint64_t offset, length;
  };
  const Case cases[] = {
      {1, kPart, 100000, true, 0, kPart},
      {2, kPart, 100000, true, kPart, 100000 - kPart},
      {3, kPart, 100000, true, 2 * kPart, 0},  // past the end: an empty part
      {1, kPart, 0, true, 0, 0},
      {1, kMax, kMax + 1, true, 0, kMax},
      {0, kPart, 100000, false, 0, 0},  // parts are numbered from 1
      {1, 0, 100000, false, 0, 0},
      {1, kMax + 1, 100000, false, 0, 0},  // above the cap
      {kHuge, 1, 100000, false, 0, 0},     // the offset leaves a file offset's range
      {(std::uint64_t{1} << 63) / kMax + 2, kMax, 100000, false, 0, 0},
  };
  for (const Case& c : cases) {
    auto range = recordings::part_range(c.number, c.part_bytes, c.total);
    SCOPED_TRACE(testing::Message() << c.number << " of " << c.part_bytes << " in " << c.total);
    ASSERT_EQ(range.has_value(), c.valid) << message_of(range);
    if (c.valid) {
      EXPECT_EQ(*range, (recordings::PartRange{c.offset, c.length}));
    } else {
      EXPECT_EQ(range.error(), kBadPlan);
    }
  }
}

TEST(RecordingParts, DigestHashesExactlyThePartsBytesFromTheFile) {
  quro_test::TempDir folder;
  const std::string bytes = quro_test::pattern_bytes(3 * kPart + 100, 1);
  const auto video = folder / "v.mp4";
  quro_test::write_file(video, bytes);
  EXPECT_EQ(recordings::digest(video, kPart, bytes.size(), 1), quro_core::kit::sha256_hex(bytes.substr(0, kPart)));
  EXPECT_EQ(recordings::digest(video, kPart, bytes.size(), 4), quro_core::kit::sha256_hex(bytes.substr(3 * kPart)));
  EXPECT_EQ(recordings::digest(video, kPart, bytes.size(), 5), std::nullopt);  // no bytes
  EXPECT_EQ(recordings::digest(video, kPart, bytes.size(), 0), std::nullopt);
  // A size larger than the file: the part cannot be read whole.
  EXPECT_EQ(recordings::digest(video, kPart, bytes.size() + kPart, 4), std::nullopt);
  EXPECT_EQ(recordings::digest(folder / "missing.mp4", kPart, bytes.size(), 1), std::nullopt);
}

TEST(RecordingParts, SentReadsOnlyNumberedStringMembers) {
  const auto notes = ordered_json::parse(
      R"({"parts":{"2":"aa","+3":"bb","0":"cc","-1":"dd","x":"ee","4":5,"18446744073709551616":"ff",)"
      R"("18446744073709551615":"gg"," 5":"hh"}})");
  const std::vector<recordings::SentPart> expected = {{2, "aa"}, {3, "bb"}, {18446744073709551615ull, "gg"}};
  EXPECT_EQ(recordings::sent(notes), expected);
  EXPECT_TRUE(recordings::sent(ordered_json::parse(R"({"parts":[1,2]})")).empty());
  EXPECT_TRUE(recordings::sent(ordered_json::parse(R"({})")).empty());
}

TEST(RecordingParts, PartAddressesMustBeHttpsOrLoopback) {
  struct Case {
    const char* url;
    const char* sent;  // the address given back to send to; null when refused
  };
  const Case cases[] = {
      {"https://storage.example.com/bucket/part-1", "https://storage.example.com/bucket/part-1"},
      // Signed links keep their query.
      {"https://storage.example.com/part?X-Signature=abc&expires=1",
       "https://storage.example.com/part?X-Signature=abc&expires=1"},
      {"http://127.0.0.1:9000/storage/part", "http://127.0.0.1:9000/storage/part"},
      {"http://localhost/part", "http://localhost/part"},
      {"http://[::1]:8080/part?sig=1", "http://[::1]:8080/part?sig=1"},
      // Given back as read: the host that was checked is the one in the text.
      {"http://127.0.0.1\\@evil.example/part", "http://127.0.0.1/@evil.example/part"},
      {" HTTPS://Storage.Example.COM:443/a/../part?s=a b\t", "https://storage.example.com/part?s=a%20b"},
      {"http://%31%32%37.0.0.1/part", "http://127.0.0.1/part"},
      {"http://storage.example.com/part", nullptr},
      {"http://192.168.1.20/part", nullptr},
      {"http://127.0.0.2/part", nullptr},
      {"http://evil.example\\@127.0.0.1/part", nullptr},
      {"http://127.0.0.1@evil.example/part", nullptr},
      {"http://[::1%25lo]/part", nullptr},
      {"ftp://127.0.0.1/part", nullptr},
      {"file:///etc/passwd", nullptr},
      {"https://user:secret@storage.example.com/part", nullptr},
      {"https://storage.example.com/part#fragment", nullptr},
      {"https://storage.example.com/part?sig=1#fragment", nullptr},
      {"/relative/part", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto checked = recordings::check_part_url(c.url);
    if (c.sent) {
      EXPECT_EQ(checked.value_or("refused: " + message_of(checked)), c.sent);
    } else {
      EXPECT_EQ(message_of(checked), kBadPlan);
    }
  }
}

TEST(RecordingParts, LinksSkipMalformedElementsAndRefuseUnusableOnes) {
  auto read = [](const char* text) { return recordings::read_links(json::parse(text)); };
  auto links = read(
      R"({"parts":[{"number":2,"url":"https://s.example/2"},{"number":-1,"url":"https://s.example/x"},)"
      R"({"number":1.5,"url":"https://s.example/y"},{"number":"3","url":"https://s.example/3"},)"
      R"({"url":"https://s.example/z"},{"number":4},{"number":5,"url":7},3,)"
      R"({"number":6,"url":"https://s.example/6"}]})");
  ASSERT_TRUE(links) << links.error();
  EXPECT_EQ(*links, (std::vector<recordings::PartLink>{{2, "https://s.example/2"}, {6, "https://s.example/6"}}));
  EXPECT_TRUE(read(R"({"parts":{}})")->empty());
  EXPECT_TRUE(read(R"({})")->empty());
  EXPECT_EQ(message_of(read(R"({"parts":[{"number":0,"url":"https://s.example/0"}]})")), kBadPlan);
  EXPECT_EQ(message_of(read(R"({"parts":[{"number":1,"url":"http://s.example/1"}]})")), kBadPlan);
}

// ---- The notes file ---------------------------------------------------------------

TEST(RecordingNotes, ConcurrentChangesKeepEveryMemberAndTheFileWhole) {
  quro_test::TempDir folder;
  const auto path = folder / "s" / "r.json";
  quro_test::write_file(path, R"({"server":"https://x.example/","kept":1})");
  constexpr int kEach = 150;
  std::atomic<bool> writing{true};
  std::atomic<int> torn_reads{0};
  auto writer = [&](const std::string& prefix) {
    for (int index = 0; index < kEach; ++index) {
      auto written = recordings::update_notes(path, [&](ordered_json& notes) -> quro_core::Result<void> {
        notes[prefix + std::to_string(index)] = index;
        return quro_core::ok();
      });
      ASSERT_TRUE(written) << written.error();
    }
  };
  {
    std::jthread reader([&] {
      while (writing) {
        if (!recordings::read_notes(path)) ++torn_reads;
      }
    });
    std::jthread first(writer, "a");
    std::jthread second(writer, "b");
    first.join();
    second.join();
    writing = false;
  }
  EXPECT_EQ(torn_reads, 0);  // a reader sees the old file or the new one
  auto notes = recordings::read_notes(path);
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->size(), 2u + 2 * kEach);  // neither writer lost the other's members
  EXPECT_EQ(notes->begin().key(), "server");  // member order is kept
  EXPECT_EQ(recordings::notes_locks_in_use(), 0u);
  // Only the notes file is left: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(RecordingNotes, FailedChangesAndUnreadableFilesLeaveTheFileAlone) {
  quro_test::TempDir folder;
  const auto path = folder / "s" / "r.json";
  quro_test::write_file(path, R"({"a":1})");
  auto refused = recordings::update_notes(path, [](ordered_json& notes) -> quro_core::Result<void> {
    notes["b"] = 2;
    return quro_core::fail("no");
  });
  EXPECT_EQ(message_of(refused), "no");
  EXPECT_EQ(quro_test::read_file(path), R"({"a":1})");
  for (const char* text : {"[1]", "{\"a\":1,\"a\":2}", "{", ""}) {
    quro_test::write_file(path, text);
    auto changed = recordings::update_notes(path, [](ordered_json&) { return quro_core::ok(); });
    EXPECT_EQ(message_of(changed), std::string(recordings::kNotesUnreadable)) << text;
    EXPECT_EQ(quro_test::read_file(path), text);
  }
}

TEST(RecordingNotes, NotesAreFoundOneFolderDownInPathOrder) {
  quro_test::TempDir folder;
  for (const char* name : {"b/2.json", "a/9.json", "a/1.json", "a/1.mp4", "a/x.JSON", "settings.json"}) {
    quro_test::write_file(folder / name, "{}");
  }
  std::filesystem::create_directories(folder / "c" / "d.json");  // a folder named like notes is collected
  const std::vector<std::filesystem::path> expected = {folder / "a/1.json", folder / "a/9.json", folder / "b/2.json",
                                                       folder / "c/d.json"};
  EXPECT_EQ(recordings::notes(folder.path()), expected);
  EXPECT_TRUE(recordings::notes(folder / "missing").empty());
}

// ---- Uploads against the test service ------------------------------------------------

struct Event {
  std::string name;
  ordered_json data;
};

class RecordingsUpload : public recordings_testing::RecordingsFixture {
 protected:
  void SetUp() override {
    RecordingsFixture::SetUp();
    recordings_control().set_part_bytes(kPart);
  }

  ordered_json notes(std::optional<std::string> id = kRecordingId) {
    return notes_of(kTenant, kSession, std::move(id));
  }

  std::filesystem::path write(const ordered_json& notes, std::string_view bytes, std::string_view stem = "r1") {
    return quro_test::write_recording(folder_.path(), kSession, stem, notes, bytes);
  }

  quro_core::Result<std::size_t> upload_all(recordings::SkipRecording skip = {}) {
    recordings::UploadOptions options;
    options.events = [this](std::string_view name, ordered_json data) {
      events_.push_back(Event{std::string(name), std::move(data)});
    };
    return recordings::upload_all(client(), folder_.path(), skip, options);
  }

  // The part numbers PUT to storage for `id`, in arrival order.
  std::vector<std::string> stored_puts(std::string_view id = kRecordingId) {
    std::vector<std::string> numbers;
    const std::string prefix = "/storage/recordings/" + std::string(id) + "/parts/";
    for (const auto& request : control().requests(prefix)) numbers.push_back(request.target.substr(prefix.size()));
    return numbers;
  }

  std::string recording_path() const {
    return std::string("/v1/tenants/") + kTenant + "/sessions/" + kSession + "/recordings";
  }

  // Answers the next create request with `body` (status 200).
  void script_create(const std::string& body) {
    control().add_fault(quro_test::Fault(recording_path()).method("POST").times(1).status(200).body(body));
  }

  std::vector<Event> events_;
};

TEST_F(RecordingsUpload, AWholeRecordingGoesUpInPartsAndResumesAfterAPartFails) {
  const std::string bytes = quro_test::pattern_bytes(5 * kPart + 1234, 7);
  ordered_json first_notes = notes();
  first_notes["extra"] = "kept";
  const auto video = write(first_notes, bytes);
  control().add_fault(quro_test::Fault(std::string("/storage/recordings/") + kRecordingId + "/parts/3")
                          .method("PUT")
                          .times(1)
                          .status(503));

  EXPECT_EQ(message_of(upload_all()), "录像上传失败（HTTP 503）");
  auto after_failure = quro_test::read_notes_file(video);
  EXPECT_FALSE(after_failure.contains("uploaded"));
  EXPECT_FALSE(recordings_control().recording(kRecordingId).at("complete").get<bool>());
  EXPECT_EQ(control().requests(recording_path() + "/" + kRecordingId + "/complete").size(), 0u);
  const std::size_t first_puts = stored_puts().size();

  auto count = upload_all();
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 1u);

  // The second run sent only what the service still lacked, part 3 among it.
  const std::vector<std::string> puts = stored_puts();
  const std::vector<std::string> resumed(puts.begin() + static_cast<std::ptrdiff_t>(first_puts), puts.end());
  EXPECT_NE(std::find(resumed.begin(), resumed.end(), "3"), resumed.end());
  EXPECT_EQ(puts.size(), 6u + 1u);  // six parts, part 3 twice

  const json stored = recordings_control().recording(kRecordingId);
  EXPECT_TRUE(stored.at("complete").get<bool>());
  EXPECT_EQ(stored.at("bytes"), bytes.size());
  ASSERT_EQ(stored.at("parts").size(), 6u);
  for (std::uint64_t number = 1; number <= 6; ++number) {
    EXPECT_EQ(stored.at("parts").at(std::to_string(number)).at("sha256"),
              quro_core::kit::sha256_hex(std::string_view(bytes).substr((number - 1) * kPart, kPart)))
        << number;
  }

  const ordered_json done = quro_test::read_notes_file(video);
  EXPECT_EQ(done.at("uploaded"), true);
  EXPECT_EQ(done.at("extra"), "kept");
  EXPECT_EQ(done.at("recordingId"), kRecordingId);
  EXPECT_TRUE(done.at("endedAt").is_string());  // taken from the video's time
  EXPECT_EQ(stored.at("endedAt"), done.at("endedAt"));

  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].name, "recording-upload-failed");
  EXPECT_EQ(events_[0].data, (ordered_json{{"error", "录像上传失败（HTTP 503）"}}));
  EXPECT_EQ(events_[1].name, "recording-uploaded");
  EXPECT_EQ(events_[1].data, (ordered_json{{"recordingId", kRecordingId}, {"bytes", bytes.size()}}));
  EXPECT_FALSE(recordings::uploading());
  EXPECT_EQ(recordings::pending(), std::nullopt);
}

TEST_F(RecordingsUpload, ANewRecordingGetsItsIdAndEndSavedBeforeTheServiceHearsOfIt) {
  const auto video = write(notes(std::nullopt), quro_test::pattern_bytes(kPart, 2));
  control().add_fault(quro_test::Fault(recording_path()).method("POST").times(1).status(503));
  EXPECT_FALSE(upload_all());
  const ordered_json saved = quro_test::read_notes_file(video);
  ASSERT_TRUE(saved.at("recordingId").is_string());
  const std::string id = saved.at("recordingId");
  ASSERT_TRUE(upload_all());
  EXPECT_EQ(quro_test::read_notes_file(video).at("recordingId"), id);  // reused, not made anew
  EXPECT_TRUE(recordings_control().recording(id).at("complete").get<bool>());
}

TEST_F(RecordingsUpload, PlansThatCannotBeSentFailTheRecordingBeforeAnyPut) {
  const std::string storage = service().url() + "storage/recordings/" + kRecordingId + "/parts/";
  const std::string link1 = R"({"number":1,"url":")" + storage + R"(1"})";
  const std::string cases[] = {
      R"({"ready":false,"partBytes":0,"parts":[)" + link1 + "]}",
      R"({"ready":false,"partBytes":-65536,"parts":[)" + link1 + "]}",
      R"({"ready":false,"partBytes":65536.5,"parts":[)" + link1 + "]}",
      R"({"ready":false,"partBytes":"65536","parts":[)" + link1 + "]}",
      R"({"ready":false,"parts":[)" + link1 + "]}",
      R"({"ready":false,"partBytes":67108865,"parts":[)" + link1 + "]}",  // above the 64 MiB cap
      R"({"ready":false,"partBytes":65536,"parts":[{"number":0,"url":")" + storage + R"(0"}]})",
      R"({"ready":false,"partBytes":65536,"parts":[)" + link1 +
          R"(,{"number":4611686018427387904,"url":")" + storage + R"(9"}]})",
      R"({"ready":false,"partBytes":65536,"parts":[{"number":1,"url":"http://storage.example.com/1"}]})",
      R"({"ready":false,"partBytes":65536,"parts":[{"number":1,"url":"http://127.0.0.2/1"}]})",
      R"({"ready":false,"partBytes":65536,"parts":[{"number":1,"url":"ftp://127.0.0.1/1"}]})",
  };
  const auto video = write(notes(), quro_test::pattern_bytes(2 * kPart, 3));
  for (const std::string& answer : cases) {
    SCOPED_TRACE(answer);
    script_create(answer);
    EXPECT_EQ(message_of(upload_all()), kBadPlan);
    EXPECT_FALSE(quro_test::read_notes_file(video).contains("uploaded"));
  }
  EXPECT_TRUE(stored_puts().empty());
  EXPECT_TRUE(control().requests(recording_path() + "/" + kRecordingId + "/complete").empty());
}

TEST_F(RecordingsUpload, APartAskedAgainMustGetItsOwnLink) {
  // Part 2 was sent during class with a digest its bytes no longer match, and
  // the service does not list it: the client asks for it again.
  ordered_json with_parts = notes();
  with_parts["live"] = true;
  with_parts["parts"] = ordered_json{{"2", std::string(64, '0')}};
  const auto video = write(with_parts, quro_test::pattern_bytes(3 * kPart, 4));
  const std::string parts_path = recording_path() + "/" + kRecordingId + "/parts";
  const std::string storage = service().url() + "storage/recordings/" + kRecordingId + "/parts/";
  struct Case {
    const char* what;
    std::string answer;
  };
  const Case cases[] = {
      {"no link at all", R"({"parts":[]})"},
      {"a link for another part", R"({"parts":[{"number":3,"url":")" + storage + R"(3"}]})"},
      {"a malformed link only", R"({"parts":[{"number":2}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script_create(R"({"ready":false,"partBytes":65536,"parts":[]})");
    control().add_fault(quro_test::Fault(parts_path).method("POST").times(1).status(200).body(c.answer));
    EXPECT_EQ(message_of(upload_all()), kBadPlan);
    EXPECT_FALSE(quro_test::read_notes_file(video).contains("uploaded"));
  }
  EXPECT_TRUE(stored_puts().empty());
  EXPECT_TRUE(control().requests(recording_path() + "/" + kRecordingId + "/complete").empty());
}

TEST_F(RecordingsUpload, PartsToAskAgainGoInRequestsOfAtMost64) {
  recordings_control().set_part_bytes(1024);
  ordered_json with_parts = notes();
  ordered_json parts = ordered_json::object();
  for (int number = 2; number <= 131; ++number) parts[std::to_string(number)] = "stale";
  with_parts["parts"] = parts;
  write(with_parts, quro_test::pattern_bytes(131 * 1024, 5));
  // The service knows the recording, and its create answer lists part 1
  // only: the 130 stale parts must be asked for again.
  ASSERT_TRUE(client().request<json>("POST", recording_path().substr(1),
                                     ordered_json{{"recordingId", kRecordingId}, {"bytes", 131 * 1024}}));
  script_create(R"({"ready":false,"partBytes":1024,"parts":[{"number":1,"url":")" + service().url() +
                "storage/recordings/" + kRecordingId + R"(/parts/1"}]})");
  auto count = upload_all();
  ASSERT_TRUE(count) << count.error();
  std::vector<std::size_t> sizes;
  for (const auto& request : control().requests(recording_path() + "/" + kRecordingId + "/parts")) {
    sizes.push_back(json::parse(request.body).at("numbers").size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{64, 64, 2}));
  EXPECT_EQ(stored_puts().size(), 131u);
  EXPECT_TRUE(recordings_control().recording(kRecordingId).at("complete").get<bool>());
}

TEST_F(RecordingsUpload, AReadyRecordingIsMarkedWithoutPartsOrCompletion) {
  const auto video = write(notes(), quro_test::pattern_bytes(kPart, 6));
  script_create(R"({"ready":true})");
  EXPECT_EQ(upload_all(), quro_core::Result<std::size_t>(1u));
  EXPECT_EQ(quro_test::read_notes_file(video).at("uploaded"), true);
  EXPECT_TRUE(stored_puts().empty());
  EXPECT_TRUE(control().requests(recording_path() + "/" + kRecordingId + "/complete").empty());
}

TEST_F(RecordingsUpload, OnlyOneUploadRunsAndItShowsItsProgress) {
  const std::string bytes = quro_test::pattern_bytes(2 * kPart, 8);
  write(notes(), bytes);
  // The service holds the parts until the test lets them go, so the first
  // upload is still at its first part while the test looks.
  control().add_fault(quro_test::Fault("/storage/recordings/").method("PUT").held());
  std::optional<quro_core::Result<std::size_t>> first;
  std::jthread running([&] { first = upload_all(); });
  // Minutes: only an upload that never starts reaches this.
  EXPECT_TRUE(quro_test::eventually([] { return recordings::pending().has_value(); }, std::chrono::minutes(5)));
  EXPECT_TRUE(recordings::uploading());
  EXPECT_EQ(recordings::pending(), (recordings::Progress{0, bytes.size()}));
  EXPECT_EQ(recordings::upload_all(client(), folder_.path(), {}), quro_core::Result<std::size_t>(0u));
  control().clear_faults();
  running.join();
  // One create and one completion: the second call sent nothing.
  EXPECT_EQ(control().requests(recording_path()).size(), 2u);
  EXPECT_EQ(stored_puts().size(), 2u);
  ASSERT_TRUE(first && *first) << message_of(first.value_or(quro_core::fail("none")));
  EXPECT_FALSE(recordings::uploading());
  EXPECT_EQ(recordings::pending(), std::nullopt);
}

TEST_F(RecordingsUpload, UploadedRecordingsGoThirtyDaysAfterTheirLastChange) {
  using std::chrono::seconds;
  struct Case {
    const char* what;
    std::optional<seconds> age;  // none: the video is missing
    bool same_server;
    bool deleted;
  };
  const Case cases[] = {
      {"exactly 30 days", seconds(2'592'000), true, false},
      {"a second more", seconds(2'592'001), true, true},
      {"a year", seconds(31'536'000), true, true},
      {"dated in the future", seconds(-60), true, false},
      {"video missing", std::nullopt, true, false},
      {"another service", seconds(31'536'000), false, false},
  };
  std::vector<std::filesystem::path> videos;
  int index = 0;
  for (const Case& c : cases) {
    ordered_json uploaded = notes();
    uploaded["uploaded"] = true;
    if (!c.same_server) uploaded["server"] = client().base_text() + "/";  // even a trailing "/" differs
    const auto video = write(uploaded, "video", fmt::format("r{}", index++));
    if (c.age) {
      quro_test::set_modified(video, clock_.wall() - *c.age);
    } else {
      std::filesystem::remove(video);
    }
    videos.push_back(video);
  }
  EXPECT_EQ(upload_all(), quro_core::Result<std::size_t>(0u));
  for (std::size_t at = 0; at < videos.size(); ++at) {
    SCOPED_TRACE(cases[at].what);
    std::filesystem::path notes_path = videos[at];
    notes_path.replace_extension("json");
    EXPECT_EQ(std::filesystem::exists(notes_path), !cases[at].deleted);
    if (cases[at].age) {
      EXPECT_EQ(std::filesystem::exists(videos[at]), !cases[at].deleted);
    }
  }
  EXPECT_TRUE(control().requests("/v1/").empty());  // nothing of this was the service's business
}

TEST_F(RecordingsUpload, SkippedForeignAndMissingRecordings) {
  ordered_json foreign = notes();
  foreign["server"] = "https://other.example/";
  write(foreign, "x", "foreign");
  const auto skipped = write(notes("6c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f"), "x", "skipped");
  const auto missing = write(notes("7d2e3f4a-5b6c-4d7e-8f9a-0b1c2d3e4f5a"), "x", "missing");
  std::filesystem::remove(missing);
  quro_test::write_file(folder_ / "s2" / "broken.json", "{not json");
  EXPECT_EQ(message_of(upload_all([&](const std::filesystem::path& video) { return video == skipped; })),
            std::string(recordings::kVideoMissing));
  EXPECT_TRUE(control().requests("/v1/").empty());
  EXPECT_FALSE(quro_test::read_notes_file(skipped).contains("endedAt"));
}

TEST_F(RecordingsUpload, ListAndLocalFindRecordings) {
  const auto video = write(notes(), quro_test::pattern_bytes(kPart, 9));
  ASSERT_TRUE(upload_all());
  recordings_control().set_lesson("lesson-1", {kSession});
  auto listed = recordings::list(client(), kTenant, "lesson-1");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().at("recordingId"), kRecordingId);
  EXPECT_TRUE(recordings::list(client(), kTenant, "lesson-2")->empty());
  EXPECT_EQ(message_of(recordings::list(client(), kTenant, "../x")), "请求路径无效");
  EXPECT_EQ(message_of(recordings::list(client(), "not-a-tenant", "lesson-1")), "机构编号无效");

  EXPECT_EQ(recordings::local(folder_.path(), kRecordingId), video);
  EXPECT_EQ(recordings::local(folder_.path(), "0b6f6c1e-0000-4c1e-9d3a-5e8f7a6b4c21"), std::nullopt);
  std::filesystem::remove(video);
  EXPECT_EQ(recordings::local(folder_.path(), kRecordingId), std::nullopt);
}

TEST_F(RecordingsUpload, TheListedLinkServesTheUploadedBytesOnceComplete) {
  const std::string bytes = quro_test::pattern_bytes(3 * kPart + 777, 11);
  write(notes(), bytes);
  recordings_control().set_lesson("lesson-1", {kSession});
  auto agent = quro_core::control::HttpAgent::create();
  quro_core::control::HttpRequest get{.method = "GET", .url = "", .headers = {}, .body = std::nullopt, .caps = {}};
  get.caps.success = bytes.size() + 1;

  // A part that fails leaves the recording incomplete: listed with its
  // link, which has nothing to serve yet.
  control().add_fault(quro_test::Fault(std::string("/storage/recordings/") + kRecordingId + "/parts/2")
                          .method("PUT")
                          .times(1)
                          .status(503));
  EXPECT_FALSE(upload_all());
  auto listed = recordings::list(client(), kTenant, "lesson-1");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  ASSERT_TRUE(listed->front().at("url").is_string());
  get.url = listed->front().at("url").get<std::string>();
  EXPECT_TRUE(get.url.starts_with(service().url())) << get.url;
  auto early = agent->send(get);
  ASSERT_TRUE(early) << early.error();
  EXPECT_EQ(early->status, 404);

  ASSERT_TRUE(upload_all());
  auto served = agent->send(get);
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served->status, 200);
  EXPECT_FALSE(served->over_cap);
  EXPECT_TRUE(served->body == bytes) << served->body.size() << " of " << bytes.size() << " bytes";

  // A part number whose offset no file can hold is refused, not written.
  quro_core::control::HttpRequest far{.method = "PUT",
                                      .url = service().url() + "storage/recordings/" + kRecordingId +
                                             "/parts/9223372036854775807",
                                      .headers = {},
                                      .body = std::string("x"),
                                      .caps = {}};
  auto refused = agent->send(far);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(refused->status, 400);

  recordings_control().reset();
  auto forgotten = agent->send(get);
  ASSERT_TRUE(forgotten) << forgotten.error();
  EXPECT_EQ(forgotten->status, 404);
}

TEST_F(RecordingsUpload, NotesThatCannotNameAPathFail) {
  struct Case {
    const char* tenant;
    const char* session;
    const char* id;
    const char* message;
  };
  const Case cases[] = {
      {"not-a-uuid", kSession, kRecordingId, "机构编号无效"},
      {kTenant, "a/b", kRecordingId, "无法读取录像记录"},
      {kTenant, "..", kRecordingId, "无法读取录像记录"},
      {kTenant, "", kRecordingId, "无法读取录像记录"},
      {kTenant, kSession, "../../x", "无法读取录像记录"},
  };
  for (const Case& c : cases) {
    ordered_json bad = notes();
    bad["tenantId"] = c.tenant;
    bad["classSessionId"] = c.session;
    bad["recordingId"] = c.id;
    const auto video = write(bad, "x", "bad");
    EXPECT_EQ(message_of(upload_all()), c.message) << c.session << " " << c.id;
    std::filesystem::remove(video);
    std::filesystem::path notes_path = video;
    std::filesystem::remove(notes_path.replace_extension("json"));
  }
  EXPECT_TRUE(control().requests("/v1/").empty());
}

}  // namespace
