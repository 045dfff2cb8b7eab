// The diagnostics log: records, file naming, mode and size cap, the bounded
// queue, the process's own log, the upload with its marker files and its
// 7-day rule, and the media status monitor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "kit/base64.h"
#include "kit/clock.h"
#include "kit/json.h"
#include "media_diagnostics.h"
#include "testkit/environment.h"
#include "testkit/service_fixture.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using quro_core::kit::VirtualClock;
using quro_core::kit::WallTime;
using quro_test::ScopedEnvironment;
using quro_test::TempDir;
namespace diagnostics = quro_core::media_diagnostics;
namespace fs = std::filesystem;

WallTime at(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} + hours(hour) +
         minutes(minute) + seconds(second);
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string gunzip(std::string_view bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "<inflateInit2 failed>";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  int status = Z_OK;
  while (status == Z_OK) {
    unsigned char chunk[16384];
    stream.next_out = chunk;
    stream.avail_out = sizeof(chunk);
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(chunk), sizeof(chunk) - stream.avail_out);
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END ? out : "<inflate failed>";
}

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sets the modification time of `file` to `when`, as a user's tools might.
void set_modified(const fs::path& file, WallTime when) {
  auto since = when.time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec times[2];
  times[0].tv_sec = seconds.count();
  times[0].tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// ---- Records and names --------------------------------------------------------

TEST(DiagnosticsRecord, HasItsMembersInOrderAndUtcTime) {
  ordered_json data = {{"b", 1}, {"a", "x"}};
  struct Case {
    WallTime when;
    const char* text;
  };
  const Case cases[] = {
      {at(2026, 12, 12, 3, 0, 0), "2026-12-12T03:00:00+00:00"},
      {at(2026, 12, 12, 3, 0, 0) + 120ms, "2026-12-12T03:00:00.120+00:00"},
      {at(2026, 12, 12, 3, 0, 0) + 1500us, "2026-12-12T03:00:00.001500+00:00"},
      {at(2026, 12, 12, 3, 0, 0) + 7ns, "2026-12-12T03:00:00.000000007+00:00"},
  };
  for (const Case& test : cases) {
    ordered_json record = diagnostics::make_record(test.when, "0.36.4", 4242, "app-start", data);
    EXPECT_EQ(record.dump(), std::string(R"({"at":")") + test.text +
                                 R"(","version":"0.36.4","pid":4242,"event":"app-start","data":{"b":1,"a":"x"}})");
  }
}

TEST(DiagnosticsFiles, NamesFollowTheStartTimeAndProcess) {
  EXPECT_EQ(diagnostics::log_file_name(at(2026, 12, 12, 3, 0, 0) + 999ms, 77), "media-20261212T030000Z-77.jsonl");
  EXPECT_EQ(diagnostics::log_file_name(at(2027, 1, 2, 23, 59, 58), 1), "media-20270102T235958Z-1.jsonl");
  EXPECT_EQ(diagnostics::marker_path("/logs/media-X.jsonl"), fs::path("/logs/media-X.sent"));
}

// ---- The queue ------------------------------------------------------------------

TEST(DiagnosticsQueue, DropsWhenFullAndDrainsAfterClosing) {
  diagnostics::RecordQueue queue(3);
  for (int index = 0; index < 3; ++index) EXPECT_EQ(queue.offer(index), diagnostics::Offer::Queued);
  EXPECT_EQ(queue.offer(3), diagnostics::Offer::Dropped);
  EXPECT_EQ(queue.take(), ordered_json(0));
  EXPECT_EQ(queue.offer(4), diagnostics::Offer::Queued);
  queue.close();
  EXPECT_EQ(queue.offer(5), diagnostics::Offer::Dropped);
  EXPECT_EQ(queue.take(), ordered_json(1));
  EXPECT_EQ(queue.take(), ordered_json(2));
  EXPECT_EQ(queue.take(), ordered_json(4));
  EXPECT_EQ(queue.take(), std::nullopt);
}

TEST(DiagnosticsQueue, ATakerWaitsForTheNextRecord) {
  diagnostics::RecordQueue queue(1);
  std::optional<ordered_json> taken;
  std::jthread taker([&] { taken = queue.take(); });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(queue.offer("late"), diagnostics::Offer::Queued);
  taker.join();
  EXPECT_EQ(taken, ordered_json("late"));
}

// ---- The writer -------------------------------------------------------------------

class DiagnosticsLogTest : public ::testing::Test {
 protected:
  diagnostics::LogSettings settings(fs::path folder) {
    diagnostics::LogSettings made;
    made.folder = std::move(folder);
    made.clock = &clock_;
    made.pid = 4242;
    made.version = [] { return std::string("9.9.9"); };
    made.announce = [this](std::string_view line) { announced_.emplace_back(line); };
    return made;
  }

  TempDir dir_;
  VirtualClock clock_{quro_core::kit::SleepMode::Advance, at(2026, 12, 12, 3, 0, 0)};
  std::vector<std::string> announced_;
};

TEST_F(DiagnosticsLogTest, WritesOneLinePerRecordInAPrivateFile) {
  fs::path folder = dir_ / "a" / "b" / "logs";
  auto log = diagnostics::Log::start(settings(folder));
  ASSERT_TRUE(log) << log.error();
  fs::path file = folder / "media-20261212T030000Z-4242.jsonl";
  EXPECT_EQ((*log)->file(), file);
  EXPECT_EQ(announced_, std::vector<std::string>{"Media diagnostics: " + file.string() + "\n"});
  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ((*log)->record("first", {{"n", 1}}), diagnostics::Offer::Queued);
  clock_.advance(250ms);
  EXPECT_EQ((*log)->record("second", "text with \xFF byte"), diagnostics::Offer::Queued);
  log->reset();  // the writer finishes what is queued

  std::vector<std::string> lines = lines_of(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            R"({"at":"2026-12-12T03:00:00+00:00","version":"9.9.9","pid":4242,"event":"first","data":{"n":1}})");
  EXPECT_EQ(lines[1], "{\"at\":\"2026-12-12T03:00:00.250+00:00\",\"version\":\"9.9.9\",\"pid\":4242,"
                      "\"event\":\"second\",\"data\":\"text with \xEF\xBF\xBD byte\"}");
}

TEST_F(DiagnosticsLogTest, NeverReusesAnExistingFile) {
  auto first = diagnostics::Log::start(settings(dir_.path()));
  ASSERT_TRUE(first);
  auto second = diagnostics::Log::start(settings(dir_.path()));
  EXPECT_FALSE(second);
  write_file(dir_ / "blocked", "a file where the folder should be");
  EXPECT_FALSE(diagnostics::Log::start(settings(dir_ / "blocked" / "logs")));
}

// Offers probes until the queue refuses them, which it does once the
// writer has ended.
bool writer_ends(diagnostics::Log& log) {
  auto end = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < end) {
    if (log.record("probe", nullptr) == diagnostics::Offer::Dropped) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST_F(DiagnosticsLogTest, StopsForGoodBeforePassingTheByteLimit) {
  // Every record below is exactly 100 bytes of text, 101 with its line feed.
  auto record_text = [](const std::string& filler) {
    return diagnostics::make_record(at(2026, 12, 12, 3, 0, 0), "9.9.9", 4242, "e", filler).dump();
  };
  const std::string filler(100 - record_text("").size(), 'f');
  ASSERT_EQ(record_text(filler).size(), 100u);

  struct Case {
    std::uint64_t limit;
    std::size_t lines;
  };
  // After two records 202 bytes are written; a third text of 100 fits only
  // when 302 does not exceed the limit (its line feed is not counted).
  for (Case test : {Case{301, 2}, Case{302, 3}}) {
    TempDir folder;
    auto limited = settings(folder.path());
    limited.byte_limit = test.limit;
    auto log = diagnostics::Log::start(std::move(limited));
    ASSERT_TRUE(log);
    for (int index = 0; index < 3; ++index) (*log)->record("e", filler);
    // A fourth one would pass the limit in both cases; a small one later
    // must not be written either: the writer has ended.
    (*log)->record("e", filler);
    EXPECT_TRUE(writer_ends(**log));
    fs::path file = (*log)->file();
    log->reset();
    EXPECT_EQ(lines_of(file).size(), test.lines) << "limit " << test.limit;
    EXPECT_EQ(fs::file_size(file), test.lines * 101);
  }
  EXPECT_EQ(diagnostics::LogSettings::kByteLimit, 8u * 1024 * 1024);
  EXPECT_EQ(diagnostics::LogSettings::kQueueCapacity, 128u);
}

// ---- The process's own log (each case in a fresh child process) ---------------

class DiagnosticsProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the start; it must use the folder
    // the parent chose, which it finds in the inherited environment.
    if (const char* chosen = std::getenv("QURO_TEST_DIAGNOSTICS_DIR")) {
      folder_ = chosen;
    } else {
      own_.emplace();
      folder_ = own_->path() / "Logs" / "Kelu Classroom";
      environment_.set("QURO_TEST_DIAGNOSTICS_DIR", folder_.string());
    }
  }

  std::optional<TempDir> own_;
  fs::path folder_;
  ScopedEnvironment environment_;
};

TEST_F(DiagnosticsProcessTest, FirstEventStartsTheLogAndAnnouncesIt) {
  environment_.set("KELU_LOG_DIR", folder_.string());
  EXPECT_EXIT(
      {
        diagnostics::event("app-start", {{"n", 1}});
        diagnostics::event("second", ordered_json::array({1, 2}));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "Media diagnostics: " + folder_.string() + "/media-[0-9]{8}T[0-9]{6}Z-[0-9]+\\.jsonl");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder_)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::string> lines = lines_of(files[0]);
  ASSERT_EQ(lines.size(), 2u);
  auto first = quro_core::kit::parse_strict_ordered(lines[0]);
  ASSERT_TRUE(first);
  std::vector<std::string> keys;
  for (const auto& [key, value] : first->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"at", "version", "pid", "event", "data"}));
  EXPECT_EQ((*first)["version"], "unknown");
  EXPECT_EQ((*first)["event"], "app-start");
  EXPECT_EQ((*first)["data"], (ordered_json{{"n", 1}}));
  // The name carries the writer's start time and the process id of the records.
  std::string name = files[0].filename().string();
  std::string pid = std::to_string((*first)["pid"].get<long>());
  EXPECT_THAT(name, ::testing::MatchesRegex("media-[0-9]{8}T[0-9]{6}Z-" + pid + "\\.jsonl"));
  EXPECT_EQ(name.substr(6, 4), (*first)["at"].get<std::string>().substr(0, 4));
  EXPECT_NE(lines[1].find(R"("event":"second","data":[1,2]})"), std::string::npos);
  struct stat info{};
  ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DiagnosticsProcessTest, WithoutALogFolderEventsVanishQuietly) {
  environment_.unset("KELU_LOG_DIR");
  environment_.unset("HOME");
  EXPECT_EXIT(
      {
        for (int index = 0; index < 500; ++index) diagnostics::event("lost", index);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("Media diagnostics")));
  EXPECT_FALSE(fs::exists(folder_));
}

// ---- Upload -------------------------------------------------------------------------

constexpr const char* kTenant = "6f1c2a5e-3b7d-4c8e-9f10-1a2b3c4d5e6f";

// An HTTP agent that answers every request itself and keeps them.
class RecordingAgent final : public quro_core::control::HttpAgent {
 public:
  quro_core::Result<quro_core::control::HttpAnswer> send(const quro_core::control::HttpRequest& request) override {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    quro_core::control::HttpAnswer answer;
    if (refuse_from && requests.size() >= *refuse_from) {
      answer.status = 503;
      answer.body = R"({"message":"维护中"})";
    } else {
      answer.status = 201;
      answer.body = R"({"ok":true})";
    }
    return answer;
  }

  std::mutex mutex;
  std::vector<quro_core::control::HttpRequest> requests;
  std::optional<std::size_t> refuse_from;  // 1-based index of the first refused request
};

class DiagnosticsUploadTest : public ::testing::Test {
 protected:
  void SetUp() override { environment_.set("KELU_LOG_DIR", dir_.path().string()); }

  enum class Session { signed_in, signed_out };

  quro_core::control::Client client(Session state = Session::signed_in) {
    quro_core::control::ClientOptions options;
    options.clock = &clock_;
    options.agent = agent_;
    options.login_folder = std::optional<fs::path>();
    auto made = quro_core::control::Client::create("http://127.0.0.1:9/", std::move(options));
    EXPECT_TRUE(made);
    if (state == Session::signed_out) return *made;
    quro_core::control::auth::Session session;
    session.access_token = "token";
    session.expires_at = clock_.wall() + 1h;
    EXPECT_TRUE(made->install(session));
    return *made;
  }

  // A log file modified `age` before the clock's wall time.
  fs::path log_file(const std::string& name, const std::string& content, std::chrono::seconds age = 1h) {
    fs::path file = dir_ / name;
    write_file(file, content);
    set_modified(file, clock_.wall() - age);
    return file;
  }

  // The names of the uploaded files, and checks on every upload body.
  std::vector<std::string> uploaded() {
    std::vector<std::string> names;
    for (const auto& request : agent_->requests) {
      EXPECT_EQ(request.method, "POST");
      EXPECT_EQ(request.url, std::string("http://127.0.0.1:9/v1/tenants/") + kTenant + "/diagnostics");
      auto body = quro_core::kit::parse_strict_ordered(request.body.value_or(""));
      if (!body) {
        ADD_FAILURE() << "unreadable body";
        continue;
      }
      std::vector<std::string> keys;
      for (const auto& [key, value] : body->items()) keys.push_back(key);
      EXPECT_EQ(keys, (std::vector<std::string>{"name", "device", "data"}));
      EXPECT_EQ((*body)["device"], "device-7");
      std::string name = (*body)["name"];
      auto compressed = quro_core::kit::base64_decode((*body)["data"].get<std::string>());
      EXPECT_TRUE(compressed);
      if (compressed) {
        // A plain gzip header: no name, no time.
        EXPECT_EQ(compressed->substr(0, 8), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));
        contents_[name] = gunzip(*compressed);
      }
      names.push_back(name);
    }
    return names;
  }

  std::string marker(const std::string& log_name) {
    return quro_test::read_file(diagnostics::marker_path(dir_ / log_name)).value_or("<none>");
  }

  TempDir dir_;
  ScopedEnvironment environment_;
  VirtualClock clock_;
  std::shared_ptr<RecordingAgent> agent_ = std::make_shared<RecordingAgent>();
  std::map<std::string, std::string> contents_;
};

TEST_F(DiagnosticsUploadTest, SendsRecentNonEmptyLogFilesOncePerAddressAndSize) {
  log_file("a.jsonl", "{\"a\":1}\n");
  log_file("b.jsonl", "");
  log_file("c.jsonl", "{\"c\":1}\n", 8 * 24h);
  log_file("d.txt", "not a log");
  log_file("e.jsonl", "{\"e\":1}\n", 7 * 24h);   // exactly seven days: still recent
  log_file("f.jsonl", "{\"f\":1}\n", -1h);       // from the future: recent
  log_file("g.JSONL", "{\"g\":1}\n");
  auto service = client();
  diagnostics::upload(service, kTenant, "device-7");
  EXPECT_EQ(uploaded(), (std::vector<std::string>{"a.jsonl", "e.jsonl", "f.jsonl"}));
  EXPECT_EQ(contents_["a.jsonl"], "{\"a\":1}\n");
  EXPECT_EQ(marker("a.jsonl"), "http://127.0.0.1:9/ 8");
  EXPECT_EQ(marker("b.jsonl"), "<none>");
  struct stat info{};
  ASSERT_EQ(::stat(diagnostics::marker_path(dir_ / "a.jsonl").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Nothing changed: nothing goes.
  agent_->requests.clear();
  diagnostics::upload(service, kTenant, "device-7");
  EXPECT_TRUE(agent_->requests.empty());
}

TEST_F(DiagnosticsUploadTest, AGrownFileGoesAgainAndOnlyThisAddressLineChanges) {
  fs::path a = log_file("a.jsonl", "{\"a\":1}\n");
  write_file(diagnostics::marker_path(a), "https://other.example/ 8\r\nhttp://127.0.0.1:9/ 3\nhttp://127.0.0.1:9/x 8");
  auto service = client();
  diagnostics::upload(service, kTenant, "device-7");
  EXPECT_EQ(uploaded(), std::vector<std::string>{"a.jsonl"});
  EXPECT_EQ(marker("a.jsonl"), "https://other.example/ 8\nhttp://127.0.0.1:9/x 8\nhttp://127.0.0.1:9/ 8");

  write_file(a, "{\"a\":1}\n{\"a\":2}\n");
  set_modified(a, clock_.wall());
  agent_->requests.clear();
  diagnostics::upload(service, kTenant, "device-7");
  EXPECT_EQ(uploaded(), std::vector<std::string>{"a.jsonl"});
  EXPECT_EQ(marker("a.jsonl"), "https://other.example/ 8\nhttp://127.0.0.1:9/x 8\nhttp://127.0.0.1:9/ 16");
}

TEST_F(DiagnosticsUploadTest, ALineEndedByCarriageReturnStillMatches) {
  fs::path a = log_file("a.jsonl", "{\"a\":1}\n");
  write_file(diagnostics::marker_path(a), "http://127.0.0.1:9/ 8\r\nhttps://other.example/ 1\r\n");
  auto service = client();
  diagnostics::upload(service, kTenant, "device-7");
  EXPECT_TRUE(agent_->requests.empty());
}

TEST_F(DiagnosticsUploadTest, ARefusalStopsTheUploadAndKeepsEveryMarker) {
  log_file("a.jsonl", "{\"a\":1}\n");
  log_file("b.jsonl", "{\"b\":1}\n");
  log_file("c.jsonl", "{\"c\":1}\n");
  agent_->refuse_from = 2;
  auto service = client();
  diagnostics::upload(service, kTenant, "device-7");
  EXPECT_EQ(uploaded(), (std::vector<std::string>{"a.jsonl", "b.jsonl"}));
  EXPECT_EQ(marker("a.jsonl"), "http://127.0.0.1:9/ 8");
  EXPECT_EQ(marker("b.jsonl"), "<none>");
  EXPECT_EQ(marker("c.jsonl"), "<none>");

  // The next upload tries the refused file again.
  agent_->refuse_from.reset();
  agent_->requests.clear();
  diagnostics::upload(service, kTenant, "device-7");
  EXPECT_EQ(uploaded(), (std::vector<std::string>{"b.jsonl", "c.jsonl"}));
}

TEST_F(DiagnosticsUploadTest, NothingGoesWithoutFolderTenantOrSession) {
  log_file("a.jsonl", "{\"a\":1}\n");
  auto service = client();
  diagnostics::upload(service, "not-a-uuid", "device-7");
  EXPECT_TRUE(agent_->requests.empty());
  {
    ScopedEnvironment no_folder;
    no_folder.unset("KELU_LOG_DIR");
    no_folder.unset("HOME");
    diagnostics::upload(service, kTenant, "device-7");
    EXPECT_TRUE(agent_->requests.empty());
  }
  auto signed_out = client(Session::signed_out);
  diagnostics::upload(signed_out, kTenant, "device-7");
  EXPECT_TRUE(agent_->requests.empty());
  EXPECT_EQ(marker("a.jsonl"), "<none>");
}

TEST(DiagnosticsGzip, RoundTripsAndWritesAPlainHeader) {
  std::string text;
  for (int index = 0; index < 2000; ++index) text += "{\"event\":\"media-frames\",\"n\":" + std::to_string(index) + "}\n";
  auto compressed = diagnostics::gzip(text);
  ASSERT_TRUE(compressed);
  EXPECT_LT(compressed->size(), text.size() / 4);
  EXPECT_EQ(gunzip(*compressed), text);
  EXPECT_EQ(static_cast<unsigned char>((*compressed)[3]), 0u);  // no name, comment or extra
  EXPECT_EQ(gunzip(*diagnostics::gzip("")), "");
}

// Against the test service's upload endpoint, with a real session.
class DiagnosticsServiceTest : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    environment_.set("KELU_LOG_DIR", dir_.path().string());
  }
  TempDir dir_;
  ScopedEnvironment environment_;
};

TEST_F(DiagnosticsServiceTest, TheServiceReceivesTheCompressedFile) {
  std::string content = "{\"event\":\"app-start\"}\n{\"event\":\"event-paths\"}\n";
  write_file(dir_ / "media-20261212T030000Z-1.jsonl", content);
  auto service = signed_in();
  diagnostics::upload(service, kTenant, "mac-mini");

  httplib::Client http("127.0.0.1", quro_test::ServiceFixture::service().port());
  auto answer = http.Get("/_test/diagnostics");
  ASSERT_TRUE(answer);
  json uploads = json::parse(answer->body)["uploads"];
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["tenant"], kTenant);
  EXPECT_EQ(uploads[0]["name"], "media-20261212T030000Z-1.jsonl");
  EXPECT_EQ(uploads[0]["device"], "mac-mini");
  EXPECT_EQ(gunzip(*quro_core::kit::base64_decode(uploads[0]["data"].get<std::string>())), content);
  EXPECT_EQ(quro_test::read_file(dir_ / "media-20261212T030000Z-1.sent"),
            service.base_text() + " " + std::to_string(content.size()));

  // A refusing service leaves the marker of a new file alone.
  write_file(dir_ / "media-20261212T040000Z-2.jsonl", content);
  control().add_fault(quro_test::Fault("/v1/tenants").status(500).times(1));
  diagnostics::upload(service, kTenant, "mac-mini");
  EXPECT_FALSE(fs::exists(dir_ / "media-20261212T040000Z-2.sent"));
  diagnostics::upload(service, kTenant, "mac-mini");
  EXPECT_TRUE(fs::exists(dir_ / "media-20261212T040000Z-2.sent"));
}

// ---- Monitor --------------------------------------------------------------------------

class MonitorTest : public ::testing::Test {
 protected:
  diagnostics::Monitor make() {
    diagnostics::MonitorOptions options;
    options.clock = &clock_;
    options.sink = [this](std::string_view name, ordered_json data) {
      events_.emplace_back(std::string(name), std::move(data));
    };
    return diagnostics::Monitor(std::move(options));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, data] : events_) out.push_back(name);
    return out;
  }

  VirtualClock clock_;
  std::vector<std::pair<std::string, ordered_json>> events_;
};

TEST_F(MonitorTest, RecordsStateChangesWithFramesAndFramesEveryFiveSecondsInTheRoom) {
  diagnostics::Monitor monitor = make();
  json status = {{"phase", 1}, {"mic", true}, {"localFrames", 10}, {"rtt", 40}, {"unlisted", 1}};
  monitor.observe(status, 3);
  ASSERT_EQ(names(), (std::vector<std::string>{"media-state", "media-frames"}));
  EXPECT_EQ(events_[0].second.dump(), R"({"phase":1,"mic":true})");
  EXPECT_EQ(events_[1].second.dump(), R"({"localFrames":10,"rtt":40,"uiFrames":3})");

  events_.clear();
  clock_.advance(10s);
  status["localFrames"] = 99;  // frame members alone are no state change
  monitor.observe(status, 4);
  EXPECT_TRUE(events_.empty());  // phase 1: no periodic frames

  status["phase"] = 2;
  monitor.observe(status, 5);  // a state change: both at once
  EXPECT_EQ(names(), (std::vector<std::string>{"media-state", "media-frames"}));
  events_.clear();
  clock_.advance(4999ms);
  monitor.observe(status, 6);
  EXPECT_TRUE(events_.empty());
  clock_.advance(1ms);
  monitor.observe(status, 7);
  ASSERT_EQ(names(), std::vector<std::string>{"media-frames"});
  EXPECT_EQ(events_[0].second["uiFrames"], 7);

  events_.clear();
  status["phase"] = 2.0;  // no longer the integer 2: a change of state
  monitor.observe(status, 8);
  EXPECT_EQ(names(), (std::vector<std::string>{"media-state", "media-frames"}));
  events_.clear();
  clock_.advance(6s);
  monitor.observe(status, 9);
  EXPECT_TRUE(events_.empty());
}

TEST_F(MonitorTest, SelectsListedMembersInListOrder) {
  diagnostics::Monitor monitor = make();
  json status = json::parse(R"({"windowOccluded":false,"sdk":"trtc","phase":2,"error":null,
                                "rxFps":15.5,"txVideo":1,"renderFormat":"bgra"})");
  monitor.observe(status, 0);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].second.dump(), R"({"phase":2,"sdk":"trtc","error":null,"windowOccluded":false})");
  EXPECT_EQ(events_[1].second.dump(), R"({"renderFormat":"bgra","txVideo":1,"rxFps":15.5,"uiFrames":0})");
  // A status that is no object selects nothing; that is a change too.
  events_.clear();
  monitor.observe(json(nullptr), 1);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].second.dump(), "{}");
}

}  // namespace
