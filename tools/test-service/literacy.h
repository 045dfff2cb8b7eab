// The literacy area: tests of a student's character knowledge and their
// marks, uploaded after a class. Bearer token only: clients send these
// writes without an "Idempotency-Key" (see server.h); members of the tenant
// only (403 otherwise).
//
//   POST v1/tenants/{t}/literacy/students/{s}/tests
//        {"startedAt": integer, "shuffled": bool, "source": text}
//        201 {"id","studentId","startedAt"}; 422 {"message"} for another body
//   POST v1/tenants/{t}/literacy/tests/{id}/marks
//        {"marks": [at most 500 of {"seq" (1 or more),"hanzi","correct","ms",
//        "attempt","flipped","at"}]}  200 {"stored": marks the test now
//        holds}; a mark's "seq" names it, so posting it again replaces it;
//        404 for a test unknown in the tenant, 422 for another body
//
// Test control (open, never logged or faulted):
//   GET  /_test/literacy/{t}  {"tests": [{"id","student","startedAt",
//        "shuffled","source","marks": [in "seq" order],"posts": [the size
//        of each accepted marks post]}]} in creation order
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quro_test_service {

class Routes;

struct LiteracyTestRecord {
  std::string id;
  std::string tenant;
  std::string student;
  std::int64_t started_at = 0;
  bool shuffled = false;
  std::string source;
  std::map<std::int64_t, std::string> marks;  // by seq: compact JSON
  std::vector<std::size_t> posts;
};

struct LiteracyState {
  std::vector<LiteracyTestRecord> tests;  // in creation order
};

void add_literacy_routes(Routes& routes);

}  // namespace quro_test_service
