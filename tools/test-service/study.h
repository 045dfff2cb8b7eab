// The study area: a tenant's study roster and one student's profile, both
// read since a time in milliseconds. API routes (bearer token; see
// server.h), for members of the tenant only (403 otherwise).
//
//   GET  v1/tenants/{t}/study/students?since={ms}  the roster the test set
//        ({"week","students"}, any JSON) with "since" first, the query's
//        value as the service states it; an empty roster when none was set;
//        400 for a "since" that is no decimal integer
//   GET  v1/tenants/{t}/study/students/{s}?since={ms}  the profile the test
//        set for the student (any JSON, served as given); 404 when none
//
// Test control (open, never logged or faulted):
//   PUT  /_test/study/{t}/roster        {"week": ..., "students": [...]}
//        (any JSON members, served as given); 204
//   PUT  /_test/study/{t}/students/{s}  the profile document; 204
#pragma once

#include <map>
#include <string>

namespace quro_test_service {

class Routes;

struct StudyState {
  std::map<std::string, std::string> rosters;   // by tenant: compact JSON object
  std::map<std::string, std::string> profiles;  // by "tenant/student": compact JSON
};

void add_study_routes(Routes& routes);

}  // namespace quro_test_service
