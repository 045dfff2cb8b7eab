// The diagnostics upload: which log files go to the service, their marker
// files, the 7-day rule, and the service's own upload endpoint.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "control/diagnostics_upload.h"
#include "kit/base64.h"
#include "kit/clock.h"
#include "kit/json.h"
#include "media_diagnostics.h"
#include "testkit/compression.h"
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
using quro_test::gunzip;
namespace diagnostics = quro_core::media_diagnostics;
namespace fs = std::filesystem;

// Truncation lets a test call this again on an existing log or marker and replace its bytes. The
// stream closes when it leaves scope, so the new size is on disk before the next upload. Writing
// also moves the modification time to the real now, which is why tests on the virtual clock follow
// it with set_modified.
void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sets the modification time of `file` to `when`, as a user's tools might.
void set_modified(const fs::path& file, WallTime when) {
  // Splits the time into whole seconds and a nanosecond remainder, as timespec wants: 5.25 s
  // becomes 5 and 250000000. The cast rounds toward zero, so the remainder is non-negative for
  // times from the epoch on.
  auto since = when.time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec times[2];
  times[0].tv_sec = seconds.count();
  times[0].tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  times[1] = times[0];
  // ASSERT leaves this helper alone, not the test that called it, so a failure here is reported
  // and the test runs on.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// ---- Upload -------------------------------------------------------------------------

constexpr const char* kTenant = "6f1c2a5e-3b7d-4c8e-9f10-1a2b3c4d5e6f";

// An HTTP agent that answers every request itself and keeps them.
class RecordingAgent final : public quro_core::control::HttpAgent {
 public:
  // The request is stored before the refusal check, so requests.size() is already its own 1-based
  // index. With refuse_from at 2 the first request gets 201, the second 503, and so does each
  // later one until refuse_from is reset.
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
  // The tests read and clear this list without the mutex, after upload has returned.
  std::vector<quro_core::control::HttpRequest> requests;
  std::optional<std::size_t> refuse_from;  // 1-based index of the first refused request
};

// Runs the upload over real files in a temporary folder but without a network: KELU_LOG_DIR names
// the folder, the shared agent stands in for the service, and the virtual clock decides how old a
// file is. A test writes logs, uploads, then reads the agent's requests through uploaded() and the
// files left behind through marker().
class DiagnosticsUploadTest : public ::testing::Test {
 protected:
  void SetUp() override { environment_.set("KELU_LOG_DIR", dir_.path().string()); }

  enum class Session { SignedIn, SignedOut };

  quro_core::control::Client client(Session state = Session::SignedIn) {
    quro_core::control::ClientOptions options;
    options.clock = &clock_;
    // Clients made by one test share this agent, so their requests land in one list.
    options.agent = agent_;
    options.login_folder = std::optional<fs::path>();
    // The agent answers in place of a socket, so nothing has to listen here. The address text,
    // final slash included, is what this service's marker lines begin with.
    auto made = quro_core::control::Client::create("http://127.0.0.1:9/", std::move(options));
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(made);
    if (state == Session::SignedOut) return *made;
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
    // Age is measured on the virtual clock, not the real one. A negative age gives a file from the
    // future: -1h sets it one hour after the clock.
    set_modified(file, clock_.wall() - age);
    return file;
  }

  // The names of the uploaded files, and checks on every upload body.
  std::vector<std::string> uploaded() {
    std::vector<std::string> names;
    for (const auto& request : agent_->requests) {
      EXPECT_EQ(request.method, "POST");
      EXPECT_EQ(request.url, std::string("http://127.0.0.1:9/v1/tenants/") + kTenant + "/diagnostics");
      // A request without a body becomes empty text, which fails to parse and is reported below
      // instead of being dereferenced.
      auto body = quro_core::kit::parse_strict_ordered(request.body.value_or(""));
      if (!body) {
        ADD_FAILURE() << "unreadable body";
        continue;
      }
      // The ordered parser keeps the keys as they were sent, so this comparison pins their order
      // as well as their names.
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
        // Kept across calls and keyed by name, so a file uploaded again replaces its earlier
        // content.
        contents_[name] = gunzip(*compressed);
      }
      names.push_back(name);
    }
    return names;
  }

  std::string marker(const std::string& log_name) {
    // The placeholder tells a missing marker file from an empty one.
    return quro_test::read_file(diagnostics::marker_path(dir_ / log_name)).value_or("<none>");
  }

  TempDir dir_;
  ScopedEnvironment environment_;
  VirtualClock clock_;
  std::shared_ptr<RecordingAgent> agent_ = std::make_shared<RecordingAgent>();
  std::map<std::string, std::string> contents_;
};

TEST_F(DiagnosticsUploadTest, SendsRecentNonEmptyLogFilesOncePerAddressAndSize) {
  // This line is 8 bytes long, newline included; the marker expected below ends in that size. The
  // other files vary in size, age or extension to show what is left out.
  log_file("a.jsonl", "{\"a\":1}\n");
  log_file("b.jsonl", "");
  log_file("c.jsonl", "{\"c\":1}\n", 8 * 24h);
  log_file("d.txt", "not a log");
  log_file("e.jsonl", "{\"e\":1}\n", 7 * 24h);   // exactly seven days: still recent
  log_file("f.jsonl", "{\"f\":1}\n", -1h);       // from the future: recent
  // The extension is matched with its case, so this one stays behind.
  log_file("g.JSONL", "{\"g\":1}\n");
  auto service = client();
  EXPECT_TRUE(diagnostics::upload(service, kTenant, "device-7"));
  EXPECT_EQ(uploaded(), (std::vector<std::string>{"a.jsonl", "e.jsonl", "f.jsonl"}));
  EXPECT_EQ(contents_["a.jsonl"], "{\"a\":1}\n");
  EXPECT_EQ(marker("a.jsonl"), "http://127.0.0.1:9/ 8");
  EXPECT_EQ(marker("b.jsonl"), "<none>");
  // The mask keeps the permission bits: the marker is readable and writable by its owner alone.
  struct stat info{};
  ASSERT_EQ(::stat(diagnostics::marker_path(dir_ / "a.jsonl").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Nothing changed: nothing goes.
  agent_->requests.clear();
  // The marker already holds this address with size 8, so the file is skipped, and a run with
  // nothing to send still succeeds.
  EXPECT_TRUE(diagnostics::upload(service, kTenant, "device-7"));
  EXPECT_TRUE(agent_->requests.empty());
}

TEST_F(DiagnosticsUploadTest, AGrownFileGoesAgainAndOnlyThisAddressLineChanges) {
  fs::path a = log_file("a.jsonl", "{\"a\":1}\n");
  // Three near misses: another address with the right size, this address with an old size (3, not
  // 8), and a longer address that starts like this one. Matching by prefix would take the last
  // line for ours and skip the upload.
  write_file(diagnostics::marker_path(a), "https://other.example/ 8\r\nhttp://127.0.0.1:9/ 3\nhttp://127.0.0.1:9/x 8");
  auto service = client();
  EXPECT_TRUE(diagnostics::upload(service, kTenant, "device-7"));
  EXPECT_EQ(uploaded(), std::vector<std::string>{"a.jsonl"});
  // The old line of this address is removed and the new one goes to the end; the others keep their
  // order, and the carriage return is gone.
  EXPECT_EQ(marker("a.jsonl"), "https://other.example/ 8\nhttp://127.0.0.1:9/x 8\nhttp://127.0.0.1:9/ 8");

  write_file(a, "{\"a\":1}\n{\"a\":2}\n");
  // The rewrite stamped the file with real time, so it is put back on the virtual clock to count
  // as recent. Its size is now 16, which no longer matches the marker's 8.
  set_modified(a, clock_.wall());
  agent_->requests.clear();
  EXPECT_TRUE(diagnostics::upload(service, kTenant, "device-7"));
  EXPECT_EQ(uploaded(), std::vector<std::string>{"a.jsonl"});
  EXPECT_EQ(marker("a.jsonl"), "https://other.example/ 8\nhttp://127.0.0.1:9/x 8\nhttp://127.0.0.1:9/ 16");
}

TEST_F(DiagnosticsUploadTest, ALineEndedByCarriageReturnStillMatches) {
  fs::path a = log_file("a.jsonl", "{\"a\":1}\n");
  // If the carriage return stayed part of the line, the size would read as "8\r" and the file
  // would go again.
  write_file(diagnostics::marker_path(a), "http://127.0.0.1:9/ 8\r\nhttps://other.example/ 1\r\n");
  auto service = client();
  EXPECT_TRUE(diagnostics::upload(service, kTenant, "device-7"));
  EXPECT_TRUE(agent_->requests.empty());
}

TEST_F(DiagnosticsUploadTest, ARefusalStopsTheUploadAndKeepsEveryMarker) {
  log_file("a.jsonl", "{\"a\":1}\n");
  log_file("b.jsonl", "{\"b\":1}\n");
  log_file("c.jsonl", "{\"c\":1}\n");
  // The first file is accepted, the second refused, and the third is not tried.
  agent_->refuse_from = 2;
  auto service = client();
  const auto refused = diagnostics::upload(service, kTenant, "device-7");
  ASSERT_FALSE(refused) << "a refused file is no success";
  EXPECT_NE(refused.error().find("维护中"), std::string::npos) << refused.error();
  EXPECT_EQ(uploaded(), (std::vector<std::string>{"a.jsonl", "b.jsonl"}));
  EXPECT_EQ(marker("a.jsonl"), "http://127.0.0.1:9/ 8");
  EXPECT_EQ(marker("b.jsonl"), "<none>");
  EXPECT_EQ(marker("c.jsonl"), "<none>");

  // The next upload tries the refused file again.
  agent_->refuse_from.reset();
  agent_->requests.clear();
  EXPECT_TRUE(diagnostics::upload(service, kTenant, "device-7"));
  // The marker written for a.jsonl before the refusal keeps it from going twice.
  EXPECT_EQ(uploaded(), (std::vector<std::string>{"b.jsonl", "c.jsonl"}));
}

TEST_F(DiagnosticsUploadTest, NothingGoesWithoutFolderTenantOrSessionAndOnlyTheFolderIsNoFailure) {
  log_file("a.jsonl", "{\"a\":1}\n");
  auto service = client();
  EXPECT_FALSE(diagnostics::upload(service, "not-a-uuid", "device-7"));
  EXPECT_TRUE(agent_->requests.empty());
  {
    // The changes must end with this block. Without a folder upload answers true, so the false
    // expected from the signed-out client further down depends on KELU_LOG_DIR being set again.
    ScopedEnvironment no_folder;
    no_folder.unset("KELU_LOG_DIR");
    no_folder.unset("HOME");
    EXPECT_TRUE(diagnostics::upload(service, kTenant, "device-7")) << "nothing needed sending";
    EXPECT_TRUE(agent_->requests.empty());
  }
  auto signed_out = client(Session::SignedOut);
  EXPECT_FALSE(diagnostics::upload(signed_out, kTenant, "device-7"));
  EXPECT_TRUE(agent_->requests.empty());
  EXPECT_EQ(marker("a.jsonl"), "<none>");
}

// Against the test service's upload endpoint, with a real session.
class DiagnosticsServiceTest : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    // The override replaces the base SetUp, so it has to be called by hand.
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
  EXPECT_TRUE(diagnostics::upload(service, kTenant, "mac-mini"));

  // Asks the service directly what it stored, past the client under test.
  httplib::Client http("127.0.0.1", quro_test::ServiceFixture::service().port());
  auto answer = http.Get("/_test/diagnostics");
  ASSERT_TRUE(answer);
  json uploads = json::parse(answer->body)["uploads"];
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["tenant"], kTenant);
  EXPECT_EQ(uploads[0]["name"], "media-20261212T030000Z-1.jsonl");
  EXPECT_EQ(uploads[0]["device"], "mac-mini");
  EXPECT_EQ(gunzip(*quro_core::kit::base64_decode(uploads[0]["data"].get<std::string>())), content);
  // The marker takes the log's name with .sent for .jsonl, and records the uncompressed size: 22 +
  // 24 = 46 bytes here.
  EXPECT_EQ(quro_test::read_file(dir_ / "media-20261212T030000Z-1.sent"),
            service.base_text() + " " + std::to_string(content.size()));

  // A refusing service leaves the marker of a new file alone.
  write_file(dir_ / "media-20261212T040000Z-2.jsonl", content);
  // The first log already has its marker, so the single fault meets the new file's request and is
  // used up when the upload is repeated.
  control().add_fault(quro_test::Fault("/v1/tenants").status(500).times(1));
  EXPECT_FALSE(diagnostics::upload(service, kTenant, "mac-mini"));
  EXPECT_FALSE(fs::exists(dir_ / "media-20261212T040000Z-2.sent"));
  EXPECT_TRUE(diagnostics::upload(service, kTenant, "mac-mini"));
  EXPECT_TRUE(fs::exists(dir_ / "media-20261212T040000Z-2.sent"));
}

}  // namespace
