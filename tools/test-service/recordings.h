// The class recordings area: what the classroom service and its storage do
// with the recordings a teacher's client uploads. API routes need a bearer
// token and, for POST, an idempotency key (see server.h); "{rec}" below is
// "/v1/tenants/{tenant}/sessions/{session}/recordings".
//
//   POST {rec}                  {"recordingId", "live": true, "startedAt"}
//                               announces a live recording: 200
//                               {"recordingId", "partBytes": 8388608}.
//                               {"recordingId", "bytes", "startedAt",
//                               "endedAt"} announces the finished one: 200
//                               {"ready": true, "partBytes", "parts": []} when
//                               it is complete, else {"ready": false,
//                               "partBytes", "parts": [{"number", "url"}]}
//                               with one link per part not yet stored.
//   POST {rec}/{id}/parts       {"numbers": [n, ...]}: 200 {"parts": [links]}
//                               for every number from 1; 404 for an unknown
//                               recording.
//   POST {rec}/{id}/complete    {"bytes", "endedAt"}: 200 {"recordingId",
//                               "complete": true} when every part is stored
//                               with its right length, else 409 {"message"}.
//   GET  /v1/tenants/{tenant}/lessons/{lesson}/recordings
//                               200 {"recordings": [{"recordingId",
//                               "classSessionId", "bytes", "live",
//                               "complete", "url"}]} of the class sessions
//                               the test gave the lesson, in announcement
//                               order; "url" is the recording's link below.
//   PUT  /storage/recordings/{id}/parts/{n}
//                               a part link (open: storage checks no token):
//                               stores the body, its length and SHA-256; 200
//                               {}, 404 for an unknown recording, 400 for a
//                               body longer than a part (or, once the size
//                               is known, not exactly the part's length).
//   GET  /storage/recordings/{id}.mp4
//                               a recording's link (open): 200 with the
//                               uploaded bytes once the recording is
//                               complete, else 404.
//
// Stored bytes live in one temporary folder of the service, made with the
// first part and removed on reset and when the service stops.
//
// Part links point at this service's own loopback address. The fault
// switches of server.h apply to every route here, so a test makes a part PUT
// fail once (path prefix "/storage/recordings/{id}/parts/3", method "PUT",
// times 1, a status) or slow (a delay), or answers a create or parts request
// with a canned body (status 200 and a body).
//
// Test control (open, never logged, no faults):
//   POST /_test/recordings/reset      forgets every recording and setting; 204
//   PUT  /_test/recordings/settings   {"partBytes": n (the final upload's
//                                     part size, 8388608 at first; 1 to
//                                     64 MiB), "lessons": {"lesson id":
//                                     ["class session id", ...]}}; 204
//   GET  /_test/recordings            {"recordings": [{"recordingId",
//                                     "tenantId", "classSessionId", "bytes"
//                                     (or null), "partBytes", "live",
//                                     "complete", "startedAt", "endedAt",
//                                     "parts": {"n": {"bytes", "sha256"}}}]}
//
// Other areas read the recordings through the store the routes share: the
// student profiles list each class's recordings (`class_recordings`).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quro_test_service {

class Routes;
struct RecordingsStore;

// One recording as the areas that show recordings see it.
struct SessionRecording {
  std::string id;
  std::string session;     // the class session it belongs to
  std::string started_at;  // compact JSON as announced ("null" when never given)
  std::string ended_at;
  bool complete = false;   // every part stored and the upload finished
};

// Adds the routes; returns the store they share.
std::shared_ptr<RecordingsStore> add_recordings_routes(Routes& routes);

// The recordings of a tenant's class sessions, in announcement order.
std::vector<SessionRecording> class_recordings(RecordingsStore& store, std::string_view tenant);

}  // namespace quro_test_service
