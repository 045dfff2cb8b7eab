/*
 * Answers a participant's request for call credentials and lets tests change, list and disturb
 * those answers. The credentials route copies what it needs out of the shared State under the
 * service lock and builds the answer outside it, adding a relay ticket and, when a media server
 * runs, that server's tokens. A test's stored change is applied last, and the finished text is
 * recorded both for the listing route and for choosing the participant's next lifetime. Handlers
 * that need the media server copy its shared pointer under the lock and call it after release,
 * because grants and dismissals wait on HTTP.
 */
#include "kit/result.h"
#include "media.h"
#include "media_server.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "classroom.h"
#include "classroom_records.h"
#include "identity.h"
#include "kit/base64.h"
#include "kit/hex.h"
#include "kit/json.h"
#include "kit/random.h"
#include "kit/rfc3339.h"
#include "kit/user_sig.h"
#include "relay.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;
using Pointer = ordered_json::json_pointer;

// An application id of the form the call's SDK hands out.
constexpr const char* kAppId = "1400000001";
// Covers only the UserSig made by mint_user_sig; the "expiresAt" of a credentials answer comes
// from the session's lifetimes instead.
constexpr std::uint64_t kUserSigSeconds = 3600;

// The fault switches act on the credentials route, while the control routes below are exempt, so a
// test can still steer the service while faults are on.
const RouteRules kApi{.faults = FaultPolicy::Apply, .access = Access::Api};

Reply media_refusal(int status, std::string_view code, std::string_view message) {
  return json_reply(status, ordered_json{{"code", code}, {"message", message}});
}

// The body as a JSON object, or none.
std::optional<ordered_json> object_body(const httplib::Request& request) {
  quro_core::Result<ordered_json> body = quro_core::kit::parse_strict_ordered(request.body);
  // An array, number or null that parses is turned away too, so callers can use find on the result
  // without checking its type first.
  if (!body || !body->is_object()) return std::nullopt;
  return std::move(*body);
}

// Tests whether the text is a well-formed JSON pointer. The constructor throws when the leading
// slash is missing or a "~" escape is wrong, and none lets change_answer reply 400.
std::optional<Pointer> pointer(const std::string& text) {
  try {
    return Pointer(text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Applies a test's change to an answer; false when a pointer does not fit
// the answer's shape (the test asked for something impossible).
bool apply_change(ordered_json& answer, const MediaAnswerChange& change) {
  try {
    const ordered_json set = ordered_json::parse(change.set);
    // Setting comes before removing, so a path named in both ends up absent. Operator [] with a
    // pointer creates missing members on the way: setting "/extra/a" to 1 adds "extra" with {"a":
    // 1}.
    for (const auto& [where, value] : set.items()) answer[Pointer(where)] = value;
    for (const std::string& where : change.remove) {
      Pointer path(where);
      // A missing parent makes at throw, and so does erasing by name from something that is no
      // object, such as "/relay/ticket" while "relay" is null. Removing a missing key from an
      // existing object does nothing.
      answer.at(path.parent_pointer()).erase(path.back());
    }
    return true;
  } catch (const nlohmann::json::exception&) {
    // Members set before the throw stay changed, so the caller must discard the answer on false,
    // as grant does.
    return false;
  }
}

// The text member `key` of `object`, or none.
std::optional<std::string> text_member(const ordered_json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string expiry_after(std::int64_t seconds) {
  // The fraction of the current second is dropped. A zero or negative lifetime gives a time that
  // is not in the future, which is how a test gets a grant that has already expired.
  auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  return quro_core::kit::write_rfc3339_utc(now + std::chrono::seconds(seconds));
}

// Whom a media server grant's UserSig is made for.
struct SigSubject {
  std::uint32_t sdk_app_id = 0;
  std::string user_id;
};

// The body's "sdkAppId" (1 to 4294967295) and "userId" (a valid user id):
// none when neither is there, the pair when both are, else why not.
quro_core::Result<std::optional<SigSubject>> sig_subject(const ordered_json& body) {
  auto app = body.find("sdkAppId");
  auto user = body.find("userId");
  // A successful result that holds none means that no UserSig was asked for; callers must keep it
  // apart from a failure.
  if (app == body.end() && user == body.end()) return std::nullopt;
  if (app == body.end() || user == body.end()) return quro_core::fail("sdkAppId and userId go together");
  // The type is checked first, so a negative or fractional number never reaches get. The range is
  // compared in 64 bits before narrowing: 4294967296 is refused here, where a plain cast to 32
  // bits would make it 0.
  if (!app->is_number_unsigned() || app->get<std::uint64_t>() < 1 ||
      app->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return quro_core::fail("sdkAppId must be an integer from 1 to 4294967295");
  }
  if (!user->is_string() || !quro_core::kit::valid_user_sig_name(user->get<std::string>())) {
    return quro_core::fail("userId must be 1 to 32 letters, digits, \"-\" or \"_\"");
  }
  return SigSubject{static_cast<std::uint32_t>(app->get<std::uint64_t>()), user->get<std::string>()};
}

// A UserSig for `subject` under a secret nobody keeps, valid for an hour
// from now: the program's credential check takes it as a genuine one.
quro_core::Result<std::string> mint_user_sig(const SigSubject& subject) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const std::string secret = quro_core::kit::hex_encode(quro_core::kit::system_random().bytes(32));
  return quro_core::kit::make_user_sig(subject.sdk_app_id, subject.user_id, secret,
                                       static_cast<std::uint64_t>(now.count()), kUserSigSeconds);
}

// What the answer is made from, copied out of the state under its lock.
struct Grantee {
  std::string participant_id;
  std::string vendor_user_id;
  ordered_json plan;
  MediaAnswerChange change;
  bool teacher = false;
};

// The grantee of `connection_id` in the session, or the refusal.
quro_core::Result<Grantee, Reply> find_grantee(State& state, const httplib::Request& request,
                                           const std::string& connection_id) {
  const std::string tenant = request.matches[1];
  auto session = state.classroom.sessions.find(request.matches[2]);
  // A session of another tenant gets the same 404 as an unknown id, so the reply does not reveal
  // that it exists elsewhere.
  if (session == state.classroom.sessions.end() || session->second.tenant != tenant) {
    return std::unexpected(media_refusal(404, "NOT_FOUND", "课堂不存在"));
  }
  if (session->second.forbidden) return std::unexpected(media_refusal(403, "FORBIDDEN", "无权进入此课堂"));
  auto connection = session->second.connections.find(connection_id);
  const std::optional<std::string> authorization =
      request.has_header("Authorization") ? std::optional(request.get_header_value("Authorization")) : std::nullopt;
  auto subject = check_bearer(state.identity, authorization);
  const auto& participants = session->second.participants;
  // An unknown connection id is carried on as participants.end() instead of being refused at once,
  // so that it, a failed bearer check and another user's connection all end in the same 403.
  auto participant = connection == session->second.connections.end()
                         ? participants.end()
                         : std::find_if(participants.begin(), participants.end(),
                                        [&](const ClassroomParticipant& each) {
                                          return each.id == connection->second.participant_id;
                                        });
  if (participant == participants.end() || !subject || participant->subject != *subject) {
    return std::unexpected(media_refusal(403, "FORBIDDEN", "连接不属于当前用户"));
  }
  // Everything is returned by copy, since the caller goes on after the lock is released, when
  // another request may rotate the plan or replace the change. A session without a stored change
  // gets the defaults: nothing set, nothing removed, 300 seconds.
  auto change = state.media.changes.find(session->first);
  return Grantee{participant->id, participant->vendor_user_id, media_plan_json(session->second),
                 change == state.media.changes.end() ? MediaAnswerChange{} : change->second,
                 participant->role == "teacher"};
}

// The 400, 404, 403 and 409 refusals all come before a relay ticket is issued and before anything
// is recorded, so a request refused that way adds nothing to the issued list and does not use up
// one of the participant's lifetimes.
Reply grant(Service& service, const httplib::Request& request, Relay* relay) {
  const std::string session_id = request.matches[2];
  std::optional<ordered_json> body = object_body(request);
  if (!body) return media_refusal(400, "INVALID", "请求内容必须是 JSON 对象");
  std::optional<std::string> connection_id = text_member(*body, "connectionId");
  if (!connection_id || !text_member(*body, "leaseTerm")) {
    return media_refusal(400, "INVALID", "connectionId 与 leaseTerm 必须是文本");
  }
  quro_core::Result<Grantee, Reply> grantee =
      service.locked([&](State& state) { return find_grantee(state, request, *connection_id); });
  if (!grantee) return grantee.error();
  const ordered_json& plan = grantee->plan;
  auto asked_epoch = body->find("mediaEpoch");
  // A missing "mediaEpoch" passes like a number or null does; the answer then carries the plan's
  // own epoch for the client to compare.
  if (asked_epoch != body->end() && asked_epoch->is_string() && *asked_epoch != plan["mediaEpoch"]) {
    return media_refusal(409, "MEDIA_EPOCH_CHANGED", "媒体会话已变更，请刷新课堂");
  }

  ordered_json relay_part;  // null without a relay
  if (relay) {
    RelayTicket ticket = relay->issue(session_id, grantee->vendor_user_id, grantee->teacher);
    relay_part = ordered_json{
        {"address", relay->address()},
        {"ticket", quro_core::kit::base64_encode(ticket.ticket)},
        {"key", quro_core::kit::base64_encode(std::span<const std::uint8_t>(ticket.key))},
    };
  }
  // One random value goes into both "token" and "privateMapKey", so the two share a suffix. A
  // grant from a running media server overwrites both.
  const std::string secret = quro_core::kit::hex_encode(quro_core::kit::system_random().bytes(16));
  // Counts this participant's earlier grants in the session, so each participant walks through the
  // lifetimes separately. The issued list is the only counter: emptying it starts the count again,
  // while storing a new answer change does not.
  const std::size_t earlier = service.locked([&](State& state) {
    std::size_t count = 0;
    for (const std::string& text : state.media.issued[session_id]) {
      if (ordered_json::parse(text).value("participantId", "") == grantee->participant_id) ++count;
    }
    return count;
  });
  const std::vector<std::int64_t>& lifetimes = grantee->change.lifetimes;
  // With lifetimes [300, 5] the first grant (earlier = 0) lasts 300 s, the second 5 s, and the
  // third takes index min(2, 1) = 1, so 5 s again. The subtraction needs a non-empty list, which
  // the default and change_answer both provide.
  const std::int64_t lifetime = lifetimes[std::min(earlier, lifetimes.size() - 1)];
  ordered_json answer{
      {"provider", plan["provider"]},
      {"classSessionId", session_id},
      {"participantId", grantee->participant_id},
      {"mediaEpoch", plan["mediaEpoch"]},
      {"appId", kAppId},
      {"vendorUserId", grantee->vendor_user_id},
      {"providerRoomId", plan["providerRoomId"]},
      {"token", "sig-" + secret},
      {"privateMapKey", "pmk-" + secret},
      {"expiresAt", expiry_after(lifetime)},
      {"roomProtection", "advanced"},
      {"relay", std::move(relay_part)},
  };
  // The copied pointer keeps the server object alive while the requests below run without the
  // lock.
  auto media_server = service.locked([](State& state) { return state.media.server; });
  if (media_server) {
    auto granted = media_server->grant(plan["providerRoomId"].is_string() ? plan["providerRoomId"].get<std::string>() : "");
    // If the media server refuses, the answer still goes out, with the tokens made above and
    // without a "mediaServer" member.
    if (granted) {
      answer["token"] = granted->token;
      answer["privateMapKey"] = granted->private_map_key;
      answer["mediaServer"] = granted->server;
    }
  }
  // Runs once every member is filled in, so a test can override the media server's tokens and
  // address as well.
  if (!apply_change(answer, grantee->change)) {
    return media_refusal(500, "TEST_CHANGE", "测试改写不适用于此应答");
  }
  // Stored after the change was applied, so the issued route shows what the client really
  // received, and answers that failed with 500 are not listed.
  service.locked([&](State& state) { state.media.issued[session_id].push_back(answer.dump()); });
  return json_reply(200, answer);
}

// Builds the whole change before storing it, so a refused body leaves the previous one in force.
// The stored change is replaced, not merged: a member left out returns to its default. The session
// id is not looked up, so a change can be stored before its session exists.
Reply change_answer(Service& service, const httplib::Request& request) {
  std::optional<ordered_json> body = object_body(request);
  if (!body) return message_reply(400, "body must be a JSON object");
  MediaAnswerChange change;
  if (auto set = body->find("set"); set != body->end()) {
    if (!set->is_object()) return message_reply(400, "set must be an object of JSON pointers");
    for (const auto& [where, value] : set->items()) {
      // Checking the form here gives the test a 400 at once. Whether the pointer fits the answer
      // shows only when apply_change runs during a grant.
      if (!pointer(where)) return message_reply(400, "not a JSON pointer: " + where);
    }
    change.set = set->dump();
  }
  if (auto remove = body->find("remove"); remove != body->end()) {
    if (!remove->is_array()) return message_reply(400, "remove must be an array of JSON pointers");
    for (const ordered_json& where : *remove) {
      // An empty pointer is well formed but names the whole answer, which has no parent to be
      // erased from, so it needs its own check.
      if (!where.is_string() || where.get<std::string>().empty() || !pointer(where.get<std::string>())) {
        return message_reply(400, "remove must name members by non-empty JSON pointers");
      }
      change.remove.push_back(where.get<std::string>());
    }
  }
  if (auto lifetime = body->find("lifetimeSeconds"); lifetime != body->end()) {
    // A single number becomes an array of one, so 60 and [60] take the same path from here on.
    const ordered_json each = lifetime->is_array() ? *lifetime : ordered_json::array({*lifetime});
    const auto whole = [](const ordered_json& n) { return n.is_number_integer(); };
    if (each.empty() || !std::all_of(each.begin(), each.end(), whole)) {
      return message_reply(400, "lifetimeSeconds must be an integer or a non-empty array of integers");
    }
    // The default 300 has to go first, or it would stay as the lifetime of the first grant.
    change.lifetimes.clear();
    for (const ordered_json& n : each) change.lifetimes.push_back(n.get<std::int64_t>());
  }
  service.locked([&](State& state) { state.media.changes[request.matches[1]] = std::move(change); });
  return empty_reply(204);
}

// Everyone in the session's media room hears it go; a second dismissal
// finds no room and changes nothing.
Reply dismiss_room(Service& service, const httplib::Request& request) {
  std::optional<ordered_json> plan = service.locked([&](State& state) -> std::optional<ordered_json> {
    auto session = state.classroom.sessions.find(request.matches[1]);
    if (session == state.classroom.sessions.end()) return std::nullopt;
    return media_plan_json(session->second);
  });
  if (!plan) return message_reply(404, "no such session");
  auto media_server = service.locked([](State& state) { return state.media.server; });
  if (!media_server) return message_reply(404, "no media server runs");
  const ordered_json& room = (*plan)["providerRoomId"];
  // dismiss also succeeds for a room it does not hold, so the 502 below means that the server is
  // down or refused the request.
  auto dismissed = media_server->dismiss(room.is_string() ? room.get<std::string>() : std::string());
  if (!dismissed) return message_reply(502, dismissed.error());
  return empty_reply(204);
}

Reply rotate_room(Service& service, const httplib::Request& request) {
  std::optional<ordered_json> plan = service.locked([&](State& state) -> std::optional<ordered_json> {
    auto session = state.classroom.sessions.find(request.matches[1]);
    if (session == state.classroom.sessions.end()) return std::nullopt;
    // Rotating and reading happen under one lock, so the reply carries the values of this rotation
    // and not of a concurrent one. Once the epoch has changed, a credentials request that still
    // names the old one gets 409.
    rotate_media(session->second);
    return media_plan_json(session->second);
  });
  if (!plan) return message_reply(404, "no such session");
  return json_reply(200, ordered_json{{"mediaEpoch", (*plan)["mediaEpoch"]},
                                      {"providerRoomId", (*plan)["providerRoomId"]}});
}

// Copies the stored texts under the lock and parses them outside it. An unknown session gives an
// empty list, just like one without grants, and not a 404.
Reply issued(Service& service, const httplib::Request& request) {
  std::vector<std::string> grants = service.locked([&](State& state) {
    auto found = state.media.issued.find(request.matches[1]);
    return found == state.media.issued.end() ? std::vector<std::string>() : found->second;
  });
  ordered_json list = ordered_json::array();
  for (const std::string& text : grants) list.push_back(ordered_json::parse(text));
  return json_reply(200, ordered_json{{"grants", std::move(list)}});
}

}  // namespace

// Handlers depend on the group order in their patterns: the credentials route captures the tenant
// first and the session second, while the test routes capture the session first. The lambda's copy
// of the shared pointer keeps the relay alive as long as the route; it may be null, and grant then
// leaves "relay" null.
void add_media_routes(Routes& routes, std::shared_ptr<Relay> relay) {
  routes.add(
      Method::Post, "/v1/tenants/([0-9a-fA-F-]{36})/sessions/([^/]+)/credentials",
      [relay](Service& service, const httplib::Request& request) {
        return grant(service, request, relay.get());
      },
      kApi);
  routes.add(Method::Put, "/_test/media/sessions/([^/]+)/answer", change_answer, FaultPolicy::Exempt);
  routes.add(
      Method::Post, "/_test/media-server/grant",
      [](Service& service, const httplib::Request& request) {
        std::optional<ordered_json> body = object_body(request);
        if (!body || !body->contains("room") || !(*body)["room"].is_string()) {
          return message_reply(400, "body must be {\"room\": text}");
        }
        // Comes before the server lookup, so a bad pair is a 400 even when no media server runs.
        auto subject = sig_subject(*body);
        if (!subject) return message_reply(400, subject.error());
        auto media_server = service.locked([](State& state) { return state.media.server; });
        if (!media_server) return message_reply(404, "no media server runs");
        std::optional<std::string> token;
        // Without a subject, token stays unset and the media server makes one itself.
        if (*subject) {
          auto user_sig = mint_user_sig(**subject);
          if (!user_sig) return message_reply(500, user_sig.error());
          token = std::move(*user_sig);
        }
        auto granted = media_server->grant((*body)["room"].get<std::string>(), std::move(token));
        if (!granted) return message_reply(502, granted.error());
        return json_reply(200, ordered_json{{"mediaServer", granted->server},
                                            {"token", granted->token},
                                            {"privateMapKey", granted->private_map_key}});
      },
      FaultPolicy::Exempt);
  // {"fault": "stop" or "kill", "seconds": 1 to 600}: the media server out
  // of order for that long (media_server.h).
  routes.add(
      Method::Post, "/_test/media-server/fault",
      [](Service& service, const httplib::Request& request) {
        const std::optional<ordered_json> body = object_body(request);
        const ordered_json none;
        // The fallback is JSON null, so an unreadable body and a missing member both fail the type
        // checks below and end in the same 400.
        const ordered_json& fault = body ? body->value("fault", none) : none;
        const ordered_json& seconds = body ? body->value("seconds", none) : none;
        // Types are tested before values, because get would throw on a text. Of the edge values, 0
        // and 601 are refused while 1 and 600 pass.
        if (!fault.is_string() || (fault != "stop" && fault != "kill") || !seconds.is_number_unsigned() ||
            seconds.get<std::uint64_t>() < 1 || seconds.get<std::uint64_t>() > 600) {
          return message_reply(400, "body must be {\"fault\": \"stop\" or \"kill\", \"seconds\": 1 to 600}");
        }
        auto media_server = service.locked([](State& state) { return state.media.server; });
        if (!media_server) return message_reply(404, "no media server runs");
        auto failed = media_server->fail_for(fault == "stop" ? MediaServerFault::Stop : MediaServerFault::Kill,
                                             std::chrono::seconds(seconds.get<std::uint64_t>()));
        if (!failed) return message_reply(409, failed.error());
        return empty_reply(204);
      },
      FaultPolicy::Exempt);
  routes.add(Method::Get, "/_test/media/sessions/([^/]+)/issued", issued, FaultPolicy::Exempt);
  routes.add(Method::Post, "/_test/media/sessions/([^/]+)/dismiss", dismiss_room, FaultPolicy::Exempt);
  routes.add(Method::Post, "/_test/media/sessions/([^/]+)/rotate", rotate_room, FaultPolicy::Exempt);
  routes.add(
      Method::Delete, "/_test/media",
      [](Service& service, const httplib::Request&) {
        service.locked([](State& state) { state.media = {}; });
        return empty_reply(204);
      },
      FaultPolicy::Exempt);
}

}  // namespace quro_test_service
