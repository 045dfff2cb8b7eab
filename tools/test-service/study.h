// The study area: a tenant's study roster, read since a time in
// milliseconds. API route (bearer token; see server.h), for members of the
// tenant only (403 otherwise).
//
//   GET  v1/tenants/{t}/study/students?since={ms}  the roster the test set
//        ({"week","students"}, any JSON) with "since" first, the query's
//        value as the service states it; when none was set, the active
//        students of the tenant's course rolls with their courses (no
//        classes, homework or stars counted); 400 for a "since" that is no
//        decimal integer
//
// One student's profile is the profile area's (profiles.h), which serves
// the document a test scripted here in place of the one it builds.
//
// Test control (open, never logged or faulted):
//   PUT  /_test/study/{t}/roster        {"week": ..., "students": [...]}
//        (any JSON members, served as given); 204
//   PUT  /_test/study/{t}/students/{s}  a profile document (any JSON),
//        served as given; 204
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
