/*
 * Obtains the credentials for one participant's call and decides how long they may be used.
 * request_grant finds the participant's binding in the media plan, posts the request, compares the
 * decoded Grant with plan and binding, tries out its relay part and then fixes a local expiry. Two
 * clocks take part: the wall clock measures what is left until the service's expiry, the monotonic
 * clock carries the resulting deadline. The accessors on Grant work on the stored texts and
 * environment variables each time they are called, so they keep no derived state. same_route uses
 * the same binding lookup to tell whether a newer plan still leads to the same call.
 */
#include "control/media/grant.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "kit/base64.h"
#include "kit/json.h"
#include "kit/json_access.h"
#include "kit/rfc3339.h"
#include "kit/url.h"
#include "rtc_auth.h"
#include "transport/socket_address.h"

namespace quro_core::control::media {
namespace {

using kit::json_access::member_or_null;
using nlohmann::ordered_json;
using transport::SocketAddress;
using transport::relay::RelayGrant;
using transport::relay::RelayKey;

// The first binding of "bindings" whose "participantId" is the text
// `participant_id`; bindings that are no array count as empty.
const ordered_json* own_binding(const ordered_json& plan, std::string_view participant_id) {
  // The returned pointer refers into `plan`, so it is good only while the plan lives and is not
  // modified. When an id occurs twice, the earlier binding wins.
  const ordered_json& bindings = member_or_null(plan, "bindings");
  if (!bindings.is_array()) return nullptr;
  for (const ordered_json& binding : bindings) {
    const ordered_json& id = member_or_null(binding, "participantId");
    if (id.is_string() && id.get_ref<const std::string&>() == participant_id) return &binding;
  }
  return nullptr;
}

// The number of an application id: a decimal number from 1 to 4294967295
// with an optional leading "+", and nothing else (no blanks, no other sign);
// 0 for any other text.
std::uint32_t app_id_number(std::string_view text) {
  // Only one sign is removed: "+7" gives 7, while "++7" stops at the second plus and gives 0. An
  // empty text or a lone "+" never enters the loop and also gives 0.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after every digit keeps the value within 32 bits before the next multiplication, so
    // the 64-bit sum cannot wrap however long the text is. "4294967295" passes; "4294967296" ends
    // here with 0.
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

bool valid_app_id(std::string_view text) { return app_id_number(text) != 0; }

// An http or https address with a host and nothing that would carry
// credentials or change the requests made against it.
bool usable_media_server(std::string_view text) {
  Result<kit::Url> url = kit::parse(text);
  return url && (url->scheme == "http" || url->scheme == "https") && url->host && !url->host->empty() &&
         url->username.empty() && url->password.empty() && !url->query && !url->fragment;
}

bool valid_call_key(std::string_view text) { return !text.empty() && text.size() <= kLongestCallKey; }

// Step by step, the rules that tie the grant to this class, this participant
// and this plan; any failure is the one mismatch message.
bool matches(const Grant& grant, const GrantRequest& request, const ordered_json& plan,
             const ordered_json& binding, std::string_view participant_id) {
  // The epoch and the room are compared with the plan, the user id with the participant's own
  // binding, and the session with the request. The relay part and the expiry are not looked at
  // here; request_grant checks them afterwards, with messages of their own.
  return grant.provider == "trtc" && grant.class_session_id == request.session_id &&
         grant.participant_id == participant_id &&
         kit::json_access::text_member_is(plan, "mediaEpoch", grant.media_epoch) &&
         kit::json_access::text_member_is(binding, "vendorUserId", grant.vendor_user_id) &&
         kit::json_access::text_member_is(plan, "providerRoomId", grant.provider_room_id) &&
         rtc_auth::valid_room(grant.provider_room_id) && rtc_auth::valid_room(grant.vendor_user_id) &&
         valid_app_id(grant.app_id) && valid_call_key(grant.token) &&
         valid_call_key(grant.private_map_key);
}

}  // namespace

Result<RelayFields> RelayFields::from_json(const nlohmann::json& value) {
  RelayFields fields;
  QURO_TRY(fields.address, kit::get_string(value, "address"));
  QURO_TRY(fields.ticket, kit::get_string(value, "ticket"));
  QURO_TRY(fields.key, kit::get_string(value, "key"));
  return fields;
}

Result<Grant> Grant::from_json(const nlohmann::json& value) {
  Grant grant;
  QURO_TRY(grant.provider, kit::get_string(value, "provider"));
  QURO_TRY(grant.class_session_id, kit::get_string(value, "classSessionId"));
  QURO_TRY(grant.participant_id, kit::get_string(value, "participantId"));
  QURO_TRY(grant.media_epoch, kit::get_string(value, "mediaEpoch"));
  QURO_TRY(grant.app_id, kit::get_string(value, "appId"));
  QURO_TRY(grant.vendor_user_id, kit::get_string(value, "vendorUserId"));
  QURO_TRY(grant.provider_room_id, kit::get_string(value, "providerRoomId"));
  QURO_TRY(grant.token, kit::get_string(value, "token"));
  QURO_TRY(grant.private_map_key, kit::get_string(value, "privateMapKey"));
  QURO_TRY(grant.expires_at, kit::get_string(value, "expiresAt"));
  QURO_TRY(grant.room_protection, kit::get_string(value, "roomProtection"));
  QURO_TRY(const nlohmann::json* relay, kit::get_optional_object(value, "relay"));
  if (relay) {
    // A relay object that lacks one of its texts fails the whole grant instead of being treated as
    // no relay.
    QURO_TRY(RelayFields fields, RelayFields::from_json(*relay));
    grant.relay = std::move(fields);
  }
  QURO_TRY(std::optional<std::string> media_server, kit::get_optional_string(value, "mediaServer"));
  grant.media_server = std::move(media_server).value_or(std::string());
  return grant;
}

std::string Grant::media_server_address() const {
  // A variable that is set but empty counts as unset and falls through to the grant's own server.
  if (const char* override_text = std::getenv(kMediaServerVariable); override_text && *override_text) {
    return override_text;
  }
  return usable_media_server(media_server) ? media_server : std::string();
}

rtc_auth::Credentials Grant::credentials() const {
  return rtc_auth::Credentials{.user_id = vendor_user_id,
                               .user_sig = token,
                               .private_map_key = private_map_key,
                               .sdk_app_id = app_id_number(app_id),
                               .media_server = media_server_address()};
}

// There are three outcomes: success holding nothing when the grant has no relay part, success
// holding the decoded credentials, or a failure with a message.
Result<std::optional<RelayGrant>> Grant::relay_grant() const {
  if (!relay) return std::optional<RelayGrant>();
  Result<SocketAddress> address = SocketAddress::parse(relay->address);
  if (!address) return fail(std::string(kBadRelayAddress));
  // The override is read only once the grant's own address was good, so a
  // broken grant never passes because of a local setting.
  if (const char* override_text = std::getenv(kRelayAddressVariable)) {
    if (Result<SocketAddress> replacement = SocketAddress::parse(override_text)) address = *replacement;
  }
  Result<std::string> ticket = kit::base64_decode(relay->ticket);
  if (!ticket) return fail(std::string(kBadRelayTicket));
  Result<std::string> key = kit::base64_decode(relay->key);
  if (!key) return fail(std::string(kBadRelayTicket));
  RelayGrant grant;
  // The bounds apply to the decoded bytes: the shortest ticket of 74 bytes arrives as 100 Base64
  // characters, the longest of 512 as 684. The key length must match exactly because the copy
  // below writes into storage of fixed size.
  if (ticket->size() < kShortestTicket || ticket->size() > kLongestTicket ||
      key->size() != grant.key.size()) {
    return fail(std::string(kBadRelayTicket));
  }
  grant.address = *address;
  grant.ticket = std::move(*ticket);
  std::copy(key->begin(), key->end(), grant.key.begin());
  return std::optional<RelayGrant>(std::move(grant));
}

Result<TimedGrant> request_grant(Client& client, const GrantRequest& request, const ordered_json& plan,
                                 std::string_view participant_id) {
  const ordered_json* binding = own_binding(plan, participant_id);
  if (!binding) return fail(std::string(kNotReady));
  // Taken before the request goes out, so the time spent waiting for the answer counts against the
  // grant.
  const kit::MonotonicTime asked = client.clock().now();
  QURO_TRY(std::string path, client.tenant_path(request.tenant, "sessions/" + request.session_id + "/credentials"));
  ordered_json body = ordered_json::object();
  body["mediaEpoch"] = member_or_null(plan, "mediaEpoch");
  body["provider"] = member_or_null(plan, "provider");
  body["connectionId"] = request.connection_id;
  body["leaseTerm"] = request.lease_term;
  QURO_TRY(Grant grant, client.request<Grant>("POST", path, std::move(body)));

  if (!matches(grant, request, plan, *binding, participant_id)) return fail(std::string(kMismatch));
  // Only the check matters here; the caller derives the relay grant again
  // when it builds a transport.
  QURO_TRY_VOID(grant.relay_grant());

  Result<kit::OffsetDateTime> expires_at = kit::parse_rfc3339(grant.expires_at);
  if (!expires_at) return fail(std::string(kBadExpiry));
  // Whole seconds, cut toward zero: 14.9 s left counts as 14.
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(expires_at->instant - client.clock().wall());
  // A grant that ran out a minute ago gives -60 here and is refused by the lower bound, so expired
  // grants need no separate test.
  if (left < kLeastLeft || left > kMostLeft) return fail(std::string(kExpired));
  // With 308 s left the deadline is 300 s after asking; with 40 s left it is 40 s after asking.
  // Because `left` was measured only when the answer was in, an exchange of 2 s makes the local
  // deadline fall 2 s before the service's own.
  return TimedGrant{std::move(grant), asked + std::min(left, kLongestUse)};
}

bool same_route(const ordered_json& current, const ordered_json& next, std::string_view participant_id) {
  // Values are compared as JSON, not as text, so a key missing on one side and null on the other
  // does not count as a change.
  for (std::string_view key : {"mediaEpoch", "provider", "providerRoomId", "status"}) {
    if (!kit::json_equal(member_or_null(current, key), member_or_null(next, key))) return false;
  }
  const ordered_json* mine_now = own_binding(current, participant_id);
  const ordered_json* mine_next = own_binding(next, participant_id);
  // Without a binding now, the route is unchanged only if the next plan has none either; gaining
  // or losing one is a change. Past these two checks both pointers can be dereferenced.
  if (!mine_now) return mine_next == nullptr;
  if (!mine_next) return false;
  return kit::json_equal(member_or_null(*mine_now, "vendorUserId"), member_or_null(*mine_next, "vendorUserId"));
}

}  // namespace quro_core::control::media
