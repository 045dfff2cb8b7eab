// Media grants: the credentials with which one participant joins the class's
// live audio and video call, asked of the classroom service for the
// participant's binding in the class's media plan.
//
// The service's answer is checked field by field against the plan and the
// class session before anything trusts it, and is given a local expiry on
// the monotonic clock: at most 300 s after the moment it was asked for, even
// when the service grants up to 310 s, so that a clock jump on either side
// cannot stretch a grant. A grant with fewer than 15 s left, or more than
// 310 s, is refused. The optional relay part turns into the credentials of
// the relay event path; the optional media server names the call's server
// for the media host.
//
// Asking blocks for one service request (run it on a background task, never
// on the UI thread); reading the relay part and comparing plans are pure.
// Nothing is retried here. Every failure is a finished message for the user;
// the client's own messages (tenant path, request pipeline, decoding) pass
// through unchanged.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kit/clock.h"
#include "kit/result.h"
#include "rtc_auth.h"
#include "transport/relay_grant.h"

namespace quro_core::control {
class Client;
}

namespace quro_core::control::media {

inline constexpr std::string_view kNotReady = "音视频连接尚未准备好，请重试";
inline constexpr std::string_view kMismatch = "媒体凭证与当前课堂不一致";
inline constexpr std::string_view kBadExpiry = "媒体凭证期限无效";
inline constexpr std::string_view kExpired = "媒体凭证已过期或期限异常";
inline constexpr std::string_view kBadRelayAddress = "事件中转地址无效";
inline constexpr std::string_view kBadRelayTicket = "事件中转票据无效";

// When set to an IP socket address, replaces the relay address of every
// grant (for pointing a client at a relay of its own); ignored otherwise.
inline constexpr const char* kRelayAddressVariable = "KELU_RELAY_ADDRESS";
// When set and not empty, replaces the media server of every grant.
inline constexpr const char* kMediaServerVariable = "KELU_MEDIA_SERVER";

// How long a grant may be used, counted from the moment it was asked for.
inline constexpr std::chrono::seconds kLongestUse{300};
// Bounds of the time a grant may have left when it arrives.
inline constexpr std::chrono::seconds kLeastLeft{15};
inline constexpr std::chrono::seconds kMostLeft{310};
// Byte bounds of the relay ticket and the exact key length.
inline constexpr std::size_t kShortestTicket = 74;
inline constexpr std::size_t kLongestTicket = 512;
// Longest call signature and room permission key, in bytes.
inline constexpr std::size_t kLongestCallKey = 8192;

// The relay part of a grant, as the service wrote it; all three required.
struct RelayFields {
  std::string address;  // "a.b.c.d:port" or "[v6]:port"
  std::string ticket;   // standard Base64 (padded, zero trailing bits)
  std::string key;      // standard Base64 of 32 bytes

  static Result<RelayFields> from_json(const nlohmann::json& value);
};

// The service's answer. Every member is a required text except "relay"
// (an object, null or absent; null and absent both mean no relay) and
// "mediaServer" (a text, null or absent); other members are ignored. The
// texts are kept as sent; `request_grant` checks them.
struct Grant {
  std::string provider;           // "trtc"
  std::string class_session_id;   // "classSessionId"
  std::string participant_id;     // "participantId"
  std::string media_epoch;        // "mediaEpoch"
  std::string app_id;             // "appId", decimal 1 to 4294967295
  std::string vendor_user_id;     // "vendorUserId", the participant's id in the call
  std::string provider_room_id;   // "providerRoomId", the call's room
  std::string token;              // the participant's signature for the call
  std::string private_map_key;    // the room permission key
  std::string expires_at;         // RFC 3339
  std::string room_protection;    // passed on to the class view unexamined
  std::optional<RelayFields> relay;
  std::string media_server;       // "mediaServer", empty when absent or null

  static Result<Grant> from_json(const nlohmann::json& value);

  // The media server the host should join through: KELU_MEDIA_SERVER when
  // set and not empty, else the grant's own when it is an http or https
  // address without user, query or fragment; empty when neither (the host
  // then keeps its own setting). A server that is no such address only
  // costs the call its media, never the class its events.
  std::string media_server_address() const;

  // The credentials the media host joins with: the SDK application id,
  // "vendorUserId" as user id, "token" as signature, the room key and the
  // media server address. Only for a grant `request_grant` accepted (its
  // application id is then a valid number).
  rtc_auth::Credentials credentials() const;

  // The relay credentials of this grant; none when it has no relay part.
  // The relay address comes from KELU_RELAY_ADDRESS when that variable holds
  // a socket address, but only after the grant's own address was read.
  Result<std::optional<transport::relay::RelayGrant>> relay_grant() const;
};

// A checked grant and the monotonic instant after which it must not be used.
struct TimedGrant {
  Grant grant;
  kit::MonotonicTime expires;
};

// Who asks: the class session and the realtime connection the grant is for.
struct GrantRequest {
  std::string tenant;          // tenant id (a hyphenated UUID)
  std::string session_id;      // the class session id
  std::string connection_id;   // the room state's connection id
  std::string lease_term;      // the room state's lease term text
};

// POSTs "v1/tenants/{tenant}/sessions/{session}/credentials" with the plan's
// "mediaEpoch" and "provider" (null when missing), the connection id and
// the lease term, checks the answer against `plan` ("mediaPlan" of the room
// state) and `participant_id`, and fixes the local expiry on the client's
// clock. Fails with kNotReady when the plan has no binding for the
// participant (nothing is sent then).
Result<TimedGrant> request_grant(Client& client, const GrantRequest& request,
                                 const nlohmann::ordered_json& plan, std::string_view participant_id);

// Whether `next` still describes the media route of `current` for this
// participant: the same "mediaEpoch", "provider", "providerRoomId" and
// "status" (missing counts as null), and the same own "vendorUserId" (or no
// own binding in either). Other participants' bindings do not matter.
bool same_route(const nlohmann::ordered_json& current, const nlohmann::ordered_json& next,
                std::string_view participant_id);

}  // namespace quro_core::control::media
