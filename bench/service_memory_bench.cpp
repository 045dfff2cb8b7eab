// The local test service's memory per stroke of a class, as `scripts/run`
// starts it (the demo, state kept in a database): a teacher joined to a
// class whose board holds the demo PDF draws a stroke of 6 points, commits
// it into the room document as the teacher's core does (the stroke's record,
// its points and the operation's receipt), saves the whole document as the
// room's checkpoint, as the client's checkpoint thread does with a stroke
// every few seconds, and reads the session twice between strokes (its
// access checks). Counters:
//   kib_per_stroke  growth of the service's resident memory per stroke,
//                   over the strokes after the first 100 (warm-up);
//   kib_per_stroke_first  the same over the first 100 strokes, where a
//                   class's first quarter of an hour is (its board small);
//   rss_mib_join, rss_mib_start, rss_mib_end  its resident memory at the
//                   teacher's join, after 100 strokes and after the last;
//   rss_mib_hour    after 360 strokes: an hour's class, a stroke every 10 s;
//   checkpoint_kib  the last checkpoint's size.
// With QURO_BENCH_SERVICE_BEFORE naming another service binary (one built
// from an earlier tree, same build type), the row "Before" measures it too.
// QURO_BENCH_SERVICE_WRAPPER names a program the service is started under
// (given the service's command line; it must keep the service's process id,
// as one that ends in `exec "$@"` does), to run it under a heap profiler.
#include <benchmark/benchmark.h>

#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/base64.h"
#include "kit/random.h"
#include "kit/rfc3339.h"
#include "kit/uuid.h"
#include "realtime/document/document.h"
#include "realtime/document/receipts.h"
#include "testkit/classroom_control.h"
#include "testkit/test_service.h"

namespace {

using nlohmann::ordered_json;

constexpr int kWarmUpStrokes = 100;
constexpr int kMeasuredStrokes = 600;
constexpr int kHourStrokes = 360;

std::string new_id() { return quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string(); }

// "VmRSS" of a process in KiB, from /proc.
double rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6));
  }
  return 0;
}

class Teacher {
 public:
  Teacher(int port, std::string tenant, std::string session) : client_("127.0.0.1", port), tenant_(std::move(tenant)) {
    client_.set_read_timeout(60);
    path_ = quro_test::session_path(tenant_, session);
    path_.insert(path_.begin(), '/');
    const auto minted = client_.Post("/_test/session", ordered_json{{"subject", "bench-teacher"}}.dump(), "application/json");
    if (!minted || minted->status != 200) throw std::runtime_error("no session for the teacher");
    token_ = ordered_json::parse(minted->body)["accessToken"].get<std::string>();
    const ordered_json joined = call("POST", path_ + "/realtime/join", ordered_json{{"deviceId", new_id()}, {"takeOver", false}});
    const auto payload = quro_core::kit::base64_decode(joined["identity"]["payload"].get<std::string>());
    if (!payload) throw std::runtime_error("the join's identity does not read");
    const ordered_json identity = ordered_json::parse(*payload);
    connection_ = identity["connection"]["id"].get<std::string>();
    term_ = identity["connection"]["leaseTerm"].get<std::string>();
    participant_ = identity["participant"]["id"].get<std::string>();
    connections_ = ordered_json{{participant_, {{"id", connection_}, {"leaseTerm", term_}}}};
    // The engine starts from the service's checkpoint (the board), with the
    // class's people as the join's snapshot lists them.
    document_ = call("GET", path_ + "/realtime/checkpoint", nullptr)["checkpoint"];
    if (!document_.is_object()) document_ = quro_core::realtime::document::Document::create(joined["snapshot"]);
    document_["participants"] = joined["snapshot"]["participants"];
  }

  const ordered_json& document() const { return document_; }

  // One stroke of 6 points, as the board writes it and the teacher's core
  // commits it, and the checkpoint saved.
  void stroke(int index) {
    ordered_json points = ordered_json::array();
    for (int point = 0; point < 6; ++point) {
      points.push_back(ordered_json{{"x", 100.5 + index % 500 + point * 3.25}, {"y", 200.25 + point * 1.5}});
    }
    const ordered_json body{{"id", new_id()},
                            {"placement", {{"x", 100 + index % 500}, {"y", 200}, {"width", 20}, {"height", 10}, {"zIndex", index + 1}}},
                            {"size", {{"x", 20}, {"y", 10}}},
                            {"width", 3},
                            {"color", 0xFF1F6FEBu},
                            {"points", std::move(points)}};
    using quro_core::realtime::document::Document;
    const std::string at = quro_core::kit::write_rfc3339_utc(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()),
        quro_core::kit::FractionDigits::GroupsOfThree);
    auto reply = Document::apply(document_, participant_, "ink", body, at, connections_);
    if (!reply) throw std::runtime_error("the stroke does not commit: " + reply.error());
    quro_core::realtime::receipt(document_, new_id(), *reply);
    call("PUT", path_ + "/realtime/checkpoint",
         ordered_json{{"connectionId", connection_}, {"leaseTerm", term_}, {"checkpoint", document_}});
    call("GET", path_, nullptr);
    call("GET", path_, nullptr);
  }

 private:
  ordered_json call(const std::string& method, const std::string& path, const ordered_json& body) {
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.headers = {{"Authorization", "Bearer " + token_}};
    if (method != "GET") {
      request.set_header("Idempotency-Key", new_id());
      request.set_header("Content-Type", "application/json");
      request.body = body.dump();
    }
    const auto result = client_.send(request);
    if (!result || result->status >= 300) throw std::runtime_error(method + " " + path + " failed");
    return ordered_json::parse(result->body);
  }

  httplib::Client client_;
  std::string tenant_;
  std::string path_;
  std::string token_;
  std::string connection_;
  std::string term_;
  std::string participant_;
  ordered_json connections_;
  ordered_json document_;
};

std::vector<std::string> wrapper() {
  const char* program = std::getenv("QURO_BENCH_SERVICE_WRAPPER");
  if (program == nullptr || *program == '\0') return {};
  return {program};
}

void strokes(benchmark::State& state, const std::filesystem::path& binary) {
  for (auto _ : state) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("quro-service-memory-" + new_id());
    std::filesystem::create_directories(folder);
    {
      quro_test::TestService service(quro_test::TestService::Options{
          .arguments = {"--demo", "--state", (folder / "state.sqlite").string()}, .binary = binary, .wrapper = wrapper()});
      quro_test::ClassroomControl control(service.url());
      const std::string tenant = quro_test::new_tenant();
      const ordered_json session = control.create_session(quro_test::SessionSetup{
          .tenant = tenant, .teacher = "bench-teacher", .board = "pdf", .pdf_file = QURO_BENCH_PDF});
      Teacher teacher(service.port(), tenant, session["id"].get<std::string>());
      const double joined = rss_kib(service.pid());
      int index = 0;
      for (; index < kWarmUpStrokes; ++index) teacher.stroke(index);
      const double start = rss_kib(service.pid());
      double hour = 0;
      for (; index < kWarmUpStrokes + kMeasuredStrokes; ++index) {
        teacher.stroke(index);
        if (index + 1 == kHourStrokes) hour = rss_kib(service.pid());
      }
      const double end = rss_kib(service.pid());
      state.counters["kib_per_stroke"] = (end - start) / kMeasuredStrokes;
      state.counters["kib_per_stroke_first"] = (start - joined) / kWarmUpStrokes;
      state.counters["rss_mib_join"] = joined / 1024;
      state.counters["rss_mib_hour"] = hour / 1024;
      state.counters["rss_mib_start"] = start / 1024;
      state.counters["rss_mib_end"] = end / 1024;
      state.counters["checkpoint_kib"] = static_cast<double>(teacher.document().dump().size()) / 1024;
      service.stop();
    }
    std::filesystem::remove_all(folder);
  }
}

void Now(benchmark::State& state) { strokes(state, {}); }
BENCHMARK(Now)->Iterations(1)->Unit(benchmark::kSecond);

void Before(benchmark::State& state) {
  const char* before = std::getenv("QURO_BENCH_SERVICE_BEFORE");
  if (before == nullptr || *before == '\0') {
    state.SkipWithError("QURO_BENCH_SERVICE_BEFORE names no service binary");
    for (auto _ : state) {
    }
    return;
  }
  strokes(state, before);
}
BENCHMARK(Before)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
