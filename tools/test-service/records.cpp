/*
 * Implements a small in-memory JSON record store and its POST, GET and PUT routes. The handlers
 * read or change the store inside `service.locked`, so a lookup and the write that depends on it
 * form one step. Record data is kept as text and parsed again for each answer. The map finds a
 * record by id, while a separate list keeps the creation order that a listing follows, so a new id
 * has to enter both.
 */
#include "records.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

// The optional group is non-capturing, so in the routes that append "/([^/]+)" the id is still
// `matches[1]`.
constexpr const char* kPrefix = "/(?:asset-api/)?v1/records";

// The parse can throw on malformed text, but `data` is written here only from `dump()` of an
// accepted object.
ordered_json record_json(const std::string& id, const StoredRecord& record) {
  return ordered_json{{"id", id}, {"revision", record.revision}, {"data", ordered_json::parse(record.data)}};
}

// The request body as a JSON object, or the 400 answer.
std::optional<ordered_json> object_body(const httplib::Request& request, Reply& refusal) {
  // With exceptions turned off, malformed text gives a discarded value, which takes the same 400
  // path as an array or a number.
  ordered_json body = ordered_json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    refusal = message_reply(400, "请求内容必须是 JSON 对象");
    return std::nullopt;
  }
  return body;
}

Reply create(RecordsState& state, const httplib::Request& request) {
  Reply refusal;
  auto body = object_body(request, refusal);
  if (!body) return refusal;
  const std::string id = "rec-" + std::to_string(++state.created);
  StoredRecord& record = state.records[id];
  record = StoredRecord{1, body->dump()};
  state.order.push_back(id);
  return json_reply(201, record_json(id, record));
}

Reply replace(RecordsState& state, const std::string& id, const httplib::Request& request) {
  Reply refusal;
  auto body = object_body(request, refusal);
  if (!body) return refusal;
  auto found = state.records.find(id);
  if (found == state.records.end()) {
    StoredRecord& record = state.records[id];
    record = StoredRecord{1, body->dump()};
    state.order.push_back(id);
    return json_reply(201, record_json(id, record));
  }
  // The check is optional: without an integer "revision" the write goes through unconditionally.
  // With revision 3 stored, a body holding 3 is accepted and stored as revision 4, while one
  // holding 2 gets the 409 and changes nothing.
  auto expected = body->find("revision");
  if (expected != body->end() && expected->is_number_integer() &&
      expected->get<std::int64_t>() != static_cast<std::int64_t>(found->second.revision)) {
    return message_reply(409, "记录已被其他人修改，请刷新后重试");
  }
  found->second = StoredRecord{found->second.revision + 1, body->dump()};
  return json_reply(200, record_json(id, found->second));
}

}  // namespace

void add_records_routes(Routes& routes) {
  const RouteRules api{.faults = FaultPolicy::Apply, .access = Access::Api, .changes = Kept::Records};
  routes.add(
      Method::Post, kPrefix,
      [](Service& service, const httplib::Request& request) {
        return service.locked([&](State& state) { return create(state.records, request); });
      },
      api);
  routes.add(
      Method::Get, kPrefix,
      [](Service& service, const httplib::Request&) {
        return service.locked([&](State& state) {
          ordered_json items = ordered_json::array();
          for (const std::string& id : state.records.order) items.push_back(record_json(id, state.records.records[id]));
          return json_reply(200, ordered_json{{"items", std::move(items)}});
        });
      },
      api);
  routes.add(
      Method::Get, std::string(kPrefix) + "/([^/]+)",
      [](Service& service, const httplib::Request& request) {
        const std::string id = request.matches[1];
        return service.locked([&](State& state) {
          auto found = state.records.records.find(id);
          if (found == state.records.records.end()) return message_reply(404, "记录不存在");
          return json_reply(200, record_json(id, found->second));
        });
      },
      api);
  routes.add(
      Method::Put, std::string(kPrefix) + "/([^/]+)",
      [](Service& service, const httplib::Request& request) {
        const std::string id = request.matches[1];
        return service.locked([&](State& state) { return replace(state.records, id, request); });
      },
      api);
}

}  // namespace quro_test_service
