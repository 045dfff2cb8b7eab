// The media credentials area: what a participant of a class session gets to
// join the session's live call, with a relay ticket that the service's own
// UDP relay (relay.h) knows, so that a relay transport built from the grant
// really connects.
//
//   POST v1/tenants/{t}/sessions/{s}/credentials      (API route: bearer
//        token and idempotency key, see server.h)
//        body {"mediaEpoch", "provider", "connectionId", "leaseTerm"}
//        200 {"provider", "classSessionId", "participantId", "mediaEpoch",
//             "appId", "vendorUserId", "providerRoomId", "token",
//             "privateMapKey", "expiresAt" (now + lifetime, RFC 3339),
//             "roomProtection": "advanced",
//             "relay": {"address", "ticket", "key"} (Base64)}
//        for the participant that the connection id belongs to, read from
//        the classroom area's session (classroom.h) and its media plan; the
//        relay ticket is issued for the participant's "vendorUserId" in the
//        session, so deliveries name that sender. Refusals, each
//        {"code", "message"}:
//          400 INVALID         body not an object, "connectionId" or
//                              "leaseTerm" not text
//          404 NOT_FOUND       no such session in this tenant
//          403 FORBIDDEN       access switched off by a test, or the
//                              connection id is not one of the caller's in
//                              this session
//          409 MEDIA_EPOCH_CHANGED  "mediaEpoch" is a text other than the
//                              plan's (a number or null is let through: the
//                              client is the one to refuse what it cannot
//                              match)
//
// Test control (open, exempt from faults):
//   PUT    /_test/media/sessions/{s}/answer   change every later answer for
//          that session: {"set": {JSON pointer: value, ...}, "remove":
//          [JSON pointer, ...], "lifetimeSeconds": n (300) or [n, ...]
//          (the n-th grant to a participant, the last repeating)}, applied set
//          first ("/relay/ticket", "/appId", ...); {} restores the honest
//          answer; 204
//   GET    /_test/media/sessions/{s}/issued   the grants answered so far,
//          oldest first: {"grants": [answer, ...]}
//   POST   /_test/media/sessions/{s}/dismiss   destroy the session's room
//          on the media server, so everyone in it hears "destroyed": 204
//          (also when no such room is held any more: nothing changes); 404
//          {"message"} for an unknown session or without a media server,
//          502 when the media server refuses
//   POST   /_test/media/sessions/{s}/rotate   a new "mediaEpoch" and a new
//          room for the session's media, and its realtime connections
//          dropped so that its clients join again and read the new plan:
//          200 {"mediaEpoch", "providerRoomId"}; 404 {"message"} for an
//          unknown session
//   DELETE /_test/media                forget every change and grant; 204
//   POST   /_test/media-server/grant   {"room": text}: a participant's way
//          into that room of the service's media server: 200
//          {"mediaServer", "token", "privateMapKey"}; 404 without a media
//          server, 502 when it refuses. With "sdkAppId" (1 to 4294967295)
//          and "userId" (1 to 32 letters, digits, "-" or "_") the token is
//          a UserSig of version "2.0" for that pair, valid for 3600 s, that
//          the program's development credentials take as TRTC_USER_SIG;
//          one of them alone or either invalid is 400
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quro_test_service {

class MediaServer;
class Relay;
class Routes;

// How a test bends the answers of one session.
struct MediaAnswerChange {
  std::string set = "{}";           // compact JSON object text: pointer → value
  std::vector<std::string> remove;  // JSON pointers
  // The n-th grant to one participant lasts the n-th lifetime, the last one
  // repeating, so a test can shorten the grants that follow the join's.
  std::vector<std::int64_t> lifetimes{300};
};

struct MediaState {
  std::map<std::string, MediaAnswerChange> changes;          // by session id
  std::map<std::string, std::vector<std::string>> issued;    // compact answers by session id
  // The service's Janus, when it runs one (media_server.h). Grants then name
  // it ("mediaServer") and carry its tokens as "token" and "privateMapKey".
  std::shared_ptr<MediaServer> server;
};

// Adds the credentials route and its test control. `relay` issues the
// tickets; without one (it could not start) grants carry no relay part.
void add_media_routes(Routes& routes, std::shared_ptr<Relay> relay);

}  // namespace quro_test_service
