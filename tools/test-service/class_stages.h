// The lesson stage of each live class session.
//
//   GET  v1/tenants/{t}/sessions/{s}/stage
//        200 {"stage","startedAt","serverNow"}; a session starts in "warmup"
//        at its creation
//   POST v1/tenants/{t}/sessions/{s}/stage  {"stage": "warmup", "review",
//        "teach" or "wrapup"}  200 the same record; switching to the stage
//        it is in keeps its start, any other starts now. The session's
//        teacher only (403), 422 for another text
//
// Both need a bearer token (POST an idempotency key) and a session of that
// tenant (404 {"code":"NOT_FOUND"}); only the session's teacher and joined
// participants may read it (403).
#pragma once

namespace quro_test_service {

class Routes;

void add_class_stage_routes(Routes& routes);

}  // namespace quro_test_service
