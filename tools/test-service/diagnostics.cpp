/*
 * Accepts log uploads over HTTP, keeps them in memory and hands them back as JSON. The two routes
 * and the two snapshot callbacks share one mutex-guarded queue through a shared_ptr that each
 * lambda captures, so the queue lives as long as any of them does. An upload is parsed and decoded
 * before the lock is taken, and the lock then covers only the change to the queue. Snapshot rows
 * are keyed by position, which carries the order of arrival.
 */
#include "diagnostics.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "kit/json.h"
#include "request_checks.h"
#include "server.h"

namespace quro_test_service {
namespace {

struct Upload {
  std::string tenant;
  std::string name;
  std::string device;
  std::string data;  // Base64, as sent
};

// The uploads, shared by the routes that hold it. Each program sends its
// recent logs after every class, up to 8 MiB a file: the oldest uploads go
// once the kept ones add up to more than kMaxBytes.
struct Uploads {
  static constexpr std::size_t kMaxBytes = 32 * 1024 * 1024;
  std::mutex mutex;
  std::deque<Upload> list;
  std::size_t bytes = 0;

  void add(Upload upload) {
    // Only the Base64 text counts towards the limit, not the names. With three uploads of 10 MiB
    // kept and one of 11 MiB arriving, 30 + 11 is over 32, so the oldest goes; 20 + 11 = 31 then
    // fits. The test for an empty list ends the loop when a single upload is larger than the
    // limit, and that upload is still kept.
    while (!list.empty() && bytes + upload.data.size() > kMaxBytes) {
      bytes -= list.front().data.size();
      list.pop_front();
    }
    bytes += upload.data.size();
    list.push_back(std::move(upload));
  }
};

}  // namespace

void add_diagnostics_routes(Routes& routes) {
  auto uploads = std::make_shared<Uploads>();

  // The pattern checks the tenant's length and characters, not where its dashes stand. Base64
  // turns 8 MiB into about 10.7 MiB, so the body limit of 12 MiB leaves room for the JSON around
  // it.
  routes.add(Method::Post, "/v1/tenants/([0-9a-fA-F-]{36})/diagnostics",
             [uploads](Service&, const httplib::Request& request) {
               // The reader's own reason is English and about bytes; the
               // client shows the message.
               auto body = quro_core::kit::parse_strict(request.body);
               if (!body || !body->is_object()) return message_reply(400, kNotJson);
               auto name = quro_core::kit::get_string(*body, "name");
               auto device = quro_core::kit::get_string(*body, "device");
               auto data = quro_core::kit::get_string(*body, "data");
               if (!name || !device || !data) {
                 return message_reply(400, "上传日志需要文本形式的 name、device 和 data");
               }
               // Decoding serves only to check the data and to report its size; what is stored is
               // the text as it was sent.
               auto decoded = quro_core::kit::base64_decode(*data);
               if (!decoded) return message_reply(400, "日志内容 data 必须是标准 Base64 编码");
               {
                 std::lock_guard lock(uploads->mutex);
                 uploads->add(Upload{request.matches[1], *name, *device, *data});
               }
               return json_reply(201, nlohmann::ordered_json{{"name", *name}, {"bytes", decoded->size()}});
             },
             // A log file of up to 8 MiB, compressed, in Base64.
             RouteRules{.faults = FaultPolicy::Apply, .access = Access::Api, .body_limit = 12 * 1024 * 1024});

  routes.add(
      Method::Get, "/_test/diagnostics",
      [uploads](Service&, const httplib::Request&) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        std::lock_guard lock(uploads->mutex);
        for (const Upload& upload : uploads->list) {
          list.push_back({{"tenant", upload.tenant}, {"name", upload.name}, {"device", upload.device},
                          {"data", upload.data}});
        }
        return json_reply(200, nlohmann::ordered_json{{"uploads", std::move(list)}});
      },
      FaultPolicy::Exempt);
  // The uploaded diagnostics, in the order they came.
  routes.keep(KeptPart{
      .rows = [uploads](Service&, KeptSnapshot& into) {
        std::lock_guard lock(uploads->mutex);
        KeptRows& rows = into["diagnostics"];
        for (std::size_t index = 0; index < uploads->list.size(); ++index) {
          const Upload& upload = uploads->list[index];
          // Zero padding makes text order equal to numeric order: "10" sorts before "2", but
          // "0000000002" sorts before "0000000010".
          rows[fmt::format("{:010}", index)] =
              nlohmann::json{{"tenant", upload.tenant}, {"name", upload.name}, {"device", upload.device}, {"data", upload.data}}
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
      },
      .restore = [uploads](Service&, const KeptSnapshot& kept) {
        std::lock_guard lock(uploads->mutex);
        uploads->list.clear();
        for (const auto& [key, text] : kept_rows(kept, "diagnostics")) {
          const nlohmann::json row = nlohmann::json::parse(text);
          uploads->list.push_back(Upload{row.at("tenant").get<std::string>(), row.at("name").get<std::string>(),
                                         row.at("device").get<std::string>(), row.at("data").get<std::string>()});
        }
      },
  });
}

}  // namespace quro_test_service
