// The service client on loopback: requests per second of `Client::request`
// (an authorised GET of one record) against the local test service, with
// every benchmark thread on its own clone so that they share the agent's
// kept-alive connections; and the cost of decoding a 1 MiB answer.
//
// The service runs as a child process for the whole run: it is started on
// first use, told to stop when its standard input closes, and reaped at
// exit.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "control/client.h"
#include "control/decode.h"
#include "control/http.h"
#include "testkit/test_service.h"

namespace {

using quro_core::control::Client;
using quro_core::control::HttpAnswer;

// One control call to the service; throws on anything but 2xx.
nlohmann::json control(const std::string& url, const std::string& method, const std::string& path,
                       const nlohmann::json& body) {
  static auto agent = quro_core::control::HttpAgent::create();
  quro_core::control::HttpRequest request;
  request.method = method;
  request.url = url + path;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body.dump();
  auto answer = agent->send(request);
  if (!answer || answer->status < 200 || answer->status > 299) throw std::runtime_error("control " + path);
  return answer->body.empty() ? nlohmann::json() : nlohmann::json::parse(answer->body);
}

// A signed-in client of a service started once for the whole run.
Client& signed_in_client() {
  static quro_test::TestService service;
  static Client client = [] {
    quro_core::control::ClientOptions options;
    options.login_folder = std::optional<std::filesystem::path>();
    auto made = Client::create(service.url(), options);
    if (!made) throw std::runtime_error(made.error());
    const nlohmann::json minted = control(service.url(), "POST", "_test/session", {{"lifetime", 86400}});
    quro_core::control::auth::Session session;
    session.access_token = minted.at("accessToken");
    session.expires_at = made->clock().wall() + std::chrono::hours(24);
    if (!made->install(session)) throw std::runtime_error("install");
    auto record = made->request<nlohmann::json>("PUT", "v1/records/bench",
                                                nlohmann::ordered_json{{"title", "基准记录"}, {"n", 1}});
    if (!record) throw std::runtime_error(record.error());
    return std::move(*made);
  }();
  return client;
}

void BM_ClientRequestGet(benchmark::State& state) {
  Client client = signed_in_client().clone();
  std::size_t failures = 0;
  for (auto _ : state) {
    auto record = client.request<nlohmann::json>("GET", "v1/records/bench");
    failures += record ? 0 : 1;
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_ClientRequestGet)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// A list answer of about 1 MiB: lesson-like records with ids, Chinese
// titles, numbers, flags and a nested array.
std::string one_mebibyte_answer() {
  std::mt19937_64 random(7);
  nlohmann::json items = nlohmann::json::array();
  std::string text;
  for (int n = 0;; ++n) {
    items.push_back({{"id", fmt::format("{:016x}-{:08x}", random(), n)},
                     {"title", fmt::format("第{}课：函数与极限（{}）", n, random() % 1000)},
                     {"position", n},
                     {"durationSeconds", 2400 + static_cast<int>(random() % 1200)},
                     {"published", n % 3 != 0},
                     {"tags", {"数学", "高一", fmt::format("单元{}", n % 12)}}});
    if (n % 256 == 0 && nlohmann::json{{"items", items}}.dump().size() >= 1024 * 1024) break;
  }
  return nlohmann::json{{"items", items}, {"nextCursor", nullptr}}.dump();
}

void BM_DecodeOneMebibyte(benchmark::State& state) {
  HttpAnswer answer;
  answer.status = 200;
  answer.body = one_mebibyte_answer();
  for (auto _ : state) {
    auto decoded = quro_core::control::decode<nlohmann::json>(answer);
    if (!decoded) state.SkipWithError(decoded.error().c_str());
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.body.size()));
  state.counters["answer_bytes"] = static_cast<double>(answer.body.size());
}
BENCHMARK(BM_DecodeOneMebibyte)->Unit(benchmark::kMillisecond);

}  // namespace
