#include "pdf_views.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "catalog.h"
#include "classroom_records.h"
#include "kit/rfc3339.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

constexpr RouteRules kViewApi{.faults = FaultPolicy::Apply, .access = Access::Api};
constexpr RouteRules kViewControl{.faults = FaultPolicy::Exempt, .access = Access::Open};
constexpr std::chrono::seconds kViewLease{30};

struct ViewPerson {
  std::string id;
  std::string version = "1";
  std::string connection_id;  // empty until the first join
  std::string lease_term;
};

struct ViewController {
  std::string participant_id;
  std::string participant_version;
  std::string connection_id;
  std::string lease_term;
  std::chrono::system_clock::time_point expires;
};

struct ViewRoom {
  std::string tenant;
  std::string instance;
  std::string asset_version;
  std::vector<std::string> pages;
  std::map<std::string, ViewPerson> people;  // by subject
  std::uint64_t lease_terms = 0;
  std::uint64_t revision = 0;
  std::uint64_t epoch = 0;
  std::uint64_t sequence = 0;
  ordered_json anchor;
  std::optional<ViewController> controller;
};

struct ViewBook {
  std::mutex mutex;
  std::map<std::string, ViewRoom> rooms;  // by room id
};

std::string view_time(std::chrono::system_clock::time_point at) {
  return quro_core::kit::write_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(at));
}

std::string view_text(const ordered_json& body, const char* key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

ordered_json view_json(const std::string& room_id, const ViewRoom& room) {
  ordered_json view{{"instanceId", room.instance},
                    {"assetVersionId", room.asset_version},
                    {"classSessionId", room_id},
                    {"revision", std::to_string(room.revision)},
                    {"controlEpoch", std::to_string(room.epoch)},
                    {"sequence", std::to_string(room.sequence)},
                    {"anchor", room.anchor}};
  if (room.controller) {
    view["controller"] = ordered_json{{"participantId", room.controller->participant_id},
                                      {"participantVersion", room.controller->participant_version},
                                      {"connectionId", room.controller->connection_id},
                                      {"leaseTerm", room.controller->lease_term},
                                      {"expiresAt", view_time(room.controller->expires)}};
  }
  return view;
}

Reply view_refusal(int status, std::string_view message) {
  return classroom_refusal(status, status == 403 ? "FORBIDDEN" : status == 404 ? "NOT_FOUND" : "CONFLICT", message);
}

bool number_within(const ordered_json& value, double low, double high) {
  if (!value.is_number()) return false;
  const double number = value.get<double>();
  return std::isfinite(number) && number >= low && number <= high;
}

bool point_within(const ordered_json& point, double low, double high) {
  return point.is_object() && point.contains("x") && point.contains("y") && number_within(point["x"], low, high) &&
         number_within(point["y"], low, high);
}

// Who the request comes from and whether the user teaches in the tenant.
struct ViewCaller {
  std::string subject;
  bool teacher = false;
};

ViewCaller view_caller(Service& service, const httplib::Request& request) {
  return service.locked([&](State& state) {
    ViewCaller caller;
    caller.subject = request_subject(state, request);
    caller.teacher = member_role(state.catalog, caller.subject, request.matches[1].str()) == "teacher";
    return caller;
  });
}

std::optional<std::uint64_t> view_counter(const std::string& text) {
  if (text.empty() || text.size() > 19 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoull(text);
}

}  // namespace

void add_pdf_view_routes(Routes& routes) {
  auto book = std::make_shared<ViewBook>();

  routes.add(Method::Post, "/_test/pdf-views",
             [book](Service&, const httplib::Request& request) {
               auto body = request_object(request);
               if (!body) return message_reply(400, "the view is a JSON object");
               ViewRoom room;
               room.tenant = view_text(*body, "tenant");
               room.instance = view_text(*body, "instance");
               room.asset_version = view_text(*body, "assetVersionId");
               if (room.asset_version.empty()) room.asset_version = classroom_id();
               if (auto pages = body->find("pages"); pages != body->end() && pages->is_array()) {
                 for (const ordered_json& page : *pages) {
                   if (page.is_string()) room.pages.push_back(page.get<std::string>());
                 }
               }
               if (room.pages.empty()) room.pages = {classroom_id(), classroom_id()};
               room.anchor = ordered_json{{"pageId", room.pages.front()},
                                          {"point", {{"x", 0.5}, {"y", 0.5}}},
                                          {"viewport", {{"x", 0.5}, {"y", 0.5}}},
                                          {"zoom", 1}};
               const std::string id = view_text(*body, "room");
               if (room.tenant.empty() || room.instance.empty() || id.empty()) {
                 return message_reply(400, "\"tenant\", \"room\" and \"instance\" are texts");
               }
               ordered_json pages = room.pages;
               std::lock_guard guard(book->mutex);
               book->rooms[id] = std::move(room);
               return json_reply(200, ordered_json{{"pages", std::move(pages)}});
             },
             kViewControl);

  routes.add(Method::Post, "/v1/tenants/([^/]+)/sessions/([^/]+)/join",
             [book](Service& service, const httplib::Request& request) {
               const ViewCaller caller = view_caller(service, request);
               std::lock_guard guard(book->mutex);
               auto found = book->rooms.find(request.matches[2]);
               if (found == book->rooms.end() || found->second.tenant != request.matches[1].str()) {
                 return view_refusal(404, "课堂不存在");
               }
               ViewRoom& room = found->second;
               ViewPerson& person = room.people[caller.subject];
               if (person.id.empty()) person.id = classroom_id();
               person.connection_id = classroom_id();
               person.lease_term = std::to_string(++room.lease_terms);
               return json_reply(200, ordered_json{{"participant", {{"id", person.id}, {"version", person.version}}},
                                                   {"connection", {{"id", person.connection_id},
                                                                   {"leaseTerm", person.lease_term}}}});
             },
             kViewApi);

  const std::string view = "/asset-api/v1/tenants/([^/]+)/classrooms/([^/]+)/materials/([^/]+)/view";
  // The room and view of a request, the caller and the caller's person, or
  // the refusal.
  struct Reached {
    ViewRoom* room = nullptr;
    ViewPerson* person = nullptr;
    ViewCaller caller;
  };
  const auto reach = [book](Service& service, const httplib::Request& request,
                            Reached& reached) -> std::optional<Reply> {
    reached.caller = view_caller(service, request);
    auto found = book->rooms.find(request.matches[2]);
    if (found == book->rooms.end() || found->second.tenant != request.matches[1].str() ||
        found->second.instance != request.matches[3].str()) {
      return view_refusal(404, "PDF 不存在");
    }
    reached.room = &found->second;
    auto person = found->second.people.find(reached.caller.subject);
    if (person == found->second.people.end()) return view_refusal(403, "请先加入课堂");
    reached.person = &person->second;
    return std::nullopt;
  };
  // A write must come from the caller's current connection.
  const auto current = [](const Reached& reached, const ordered_json& body) {
    return view_text(body, "connectionId") == reached.person->connection_id &&
           view_text(body, "leaseTerm") == reached.person->lease_term;
  };
  const auto holds_lease = [](const Reached& reached, const ordered_json& body) {
    const auto& controller = reached.room->controller;
    return controller && controller->participant_id == reached.person->id &&
           controller->participant_version == reached.person->version &&
           controller->connection_id == reached.person->connection_id &&
           controller->lease_term == reached.person->lease_term &&
           view_text(body, "controlEpoch") == std::to_string(reached.room->epoch) &&
           std::chrono::system_clock::now() < controller->expires;
  };

  routes.add(Method::Get, view,
             [book, reach](Service& service, const httplib::Request& request) {
               std::lock_guard guard(book->mutex);
               Reached reached;
               if (auto refused = reach(service, request, reached)) return *refused;
               return json_reply(200, view_json(request.matches[2], *reached.room));
             },
             kViewApi);

  routes.add(Method::Post, view + "/control",
             [book, reach, current](Service& service, const httplib::Request& request) {
               std::lock_guard guard(book->mutex);
               Reached reached;
               if (auto refused = reach(service, request, reached)) return *refused;
               auto body = request_object(request);
               if (!body) return view_refusal(400, "请求格式不正确");
               if (!current(reached, *body)) return view_refusal(409, "连接已失效");
               if (!reached.caller.teacher) return view_refusal(403, "只有老师可以转交阅读控制");
               ViewRoom& room = *reached.room;
               if (view_text(*body, "expectedControlEpoch") != std::to_string(room.epoch)) {
                 return view_refusal(409, "阅读控制权已变化");
               }
               std::optional<ViewController> next;
               if (body->contains("ownerParticipantId")) {
                 const std::string owner = view_text(*body, "ownerParticipantId");
                 auto person = std::ranges::find_if(room.people, [&](const auto& entry) { return entry.second.id == owner; });
                 if (person == room.people.end()) return view_refusal(404, "控制者不存在");
                 if (person->second.connection_id.empty()) return view_refusal(409, "控制者尚未连接");
                 next = ViewController{person->second.id, person->second.version, person->second.connection_id,
                                       person->second.lease_term, std::chrono::system_clock::now() + kViewLease};
               }
               ++room.epoch;
               room.sequence = 0;
               room.controller = std::move(next);
               ++room.revision;
               return json_reply(200, view_json(request.matches[2], room));
             },
             kViewApi);

  routes.add(Method::Post, view,
             [book, reach, current, holds_lease](Service& service, const httplib::Request& request) {
               std::lock_guard guard(book->mutex);
               Reached reached;
               if (auto refused = reach(service, request, reached)) return *refused;
               auto body = request_object(request);
               if (!body) return view_refusal(400, "请求格式不正确");
               if (!current(reached, *body)) return view_refusal(409, "连接已失效");
               if (!holds_lease(reached, *body)) return view_refusal(409, "阅读控制权已失效");
               ViewRoom& room = *reached.room;
               const ordered_json anchor = body->value("anchor", ordered_json());
               if (!anchor.is_object() || !anchor.contains("pageId") || !anchor["pageId"].is_string() ||
                   !anchor.contains("point") || !anchor.contains("viewport") || !anchor.contains("zoom")) {
                 return view_refusal(422, "阅读位置无效");
               }
               if (!point_within(anchor["point"], 0, 1) || !point_within(anchor["viewport"], -128, 129) ||
                   !number_within(anchor["zoom"], 0.5, 8)) {
                 return view_refusal(422, "PDF 视野锚点超出范围");
               }
               if (std::ranges::find(room.pages, anchor["pageId"].get<std::string>()) == room.pages.end()) {
                 return view_refusal(422, "页面不属于此 PDF");
               }
               const auto sequence = view_counter(view_text(*body, "sequence"));
               if (!sequence) return view_refusal(422, "阅读序号无效");
               // The same step again (a retry after a lost answer) is
               // answered with the view as it stands.
               if (*sequence == room.sequence && anchor == room.anchor) {
                 return json_reply(200, view_json(request.matches[2], room));
               }
               if (*sequence <= room.sequence) return view_refusal(409, "阅读序号过期");
               room.sequence = *sequence;
               room.anchor = anchor;
               ++room.revision;
               return json_reply(200, view_json(request.matches[2], room));
             },
             kViewApi);

  routes.add(Method::Post, view + "/renew",
             [book, reach, current, holds_lease](Service& service, const httplib::Request& request) {
               std::lock_guard guard(book->mutex);
               Reached reached;
               if (auto refused = reach(service, request, reached)) return *refused;
               auto body = request_object(request);
               if (!body) return view_refusal(400, "请求格式不正确");
               if (!current(reached, *body)) return view_refusal(409, "连接已失效");
               if (!holds_lease(reached, *body)) return view_refusal(409, "阅读控制权已失效");
               reached.room->controller->expires = std::chrono::system_clock::now() + kViewLease;
               ++reached.room->revision;
               return json_reply(200, view_json(request.matches[2], *reached.room));
             },
             kViewApi);
}

}  // namespace quro_test_service
