// The test control area: what tests use to set the service up and read it
// back, under the separate prefix "/_test/". No client of the real service
// ever calls these; they are open (no token), never logged and never
// touched by the fault switches. Bodies are JSON; a malformed one is refused
// with 400 {"message"}.
//
//   POST   /_test/reset            forget faults, the request log, list
//                                  scripts, records, stored idempotent
//                                  answers and every token; 204
//   POST   /_test/session          mint a signed-in user without a sign-in
//                                  flow. Body (all optional):
//                                    {"lifetime": s (3600; 0 or less is
//                                     already expired), "renewedLifetime": s
//                                     (3600), "refreshToken": bool (true),
//                                     "clientId": text (the configured one),
//                                     "subject": text (a new "user-N")}
//                                  200 {"accessToken","refreshToken" (or
//                                  null),"expiresIn","tokenEndpoint",
//                                  "issuer","clientId","subject"}
//   POST   /_test/faults           add a fault (see Fault in server.h):
//                                    {"pathPrefix": "/v1/x" (required),
//                                     "pathSuffix": "/stage" (and ends so),
//                                     "method": "POST", "times": n,
//                                     "delayMs": n, "status": n,
//                                     "held": bool (answer only once the
//                                       faults are cleared or reset),
//                                     "message": text  (body {"message"}),
//                                     "body": text     (exact body instead),
//                                     "fill": text, "fillCount": n,
//                                     "bodyEnd": text  (a large body made
//                                       here: body + fill n times + end),
//                                     "contentType": text,
//                                     "headers": {"Name": "value"}}
//                                  204
//   DELETE /_test/faults           remove every fault and let held
//                                  requests go on; 204
//   GET    /_test/requests         the request log, oldest first, optionally
//                                  only targets starting with ?prefix=...:
//                                  {"requests": [{"method","target",
//                                  "authorization","idempotencyKey",
//                                  "contentType","contentLength" (each text
//                                  or null),"body","bodyBytes",
//                                  "remotePort"}]}
//   DELETE /_test/requests         empty the log; 204
//   PUT    /_test/lists/{name}     script a paged list (see pages.h); 204
//   GET    /_test/example          a small HTML page titled "Example Domain",
//                                  a stand-in for the public example page
#pragma once

namespace quro_test_service {

class Routes;

void add_test_control_routes(Routes& routes);

}  // namespace quro_test_service
