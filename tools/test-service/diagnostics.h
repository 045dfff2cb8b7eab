// The diagnostics upload area: POST "v1/tenants/{tenant}/diagnostics" (an
// API route: bearer token and idempotency key, see server.h) with
// {"name": text, "device": text, "data": standard Base64 of a gzip file}.
// Answers 201 {"name", "bytes": size of the decoded data} and keeps every
// upload in memory; a body of another shape, or data that is not Base64,
// gets 400. GET /_test/diagnostics answers {"uploads": [{"tenant", "name",
// "device", "data"}]} in arrival order, "data" as it was sent, so tests can
// read back exactly what a client uploaded.
#pragma once

namespace quro_test_service {

class Routes;

void add_diagnostics_routes(Routes& routes);

}  // namespace quro_test_service
