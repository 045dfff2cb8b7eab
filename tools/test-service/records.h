// A plain record store under the classroom API, for round trips of writes
// and reads through the request pipeline. Served under "v1/records" and, the
// same store, "asset-api/v1/records"; all routes need a bearer token, writes
// an idempotency key (see server.h).
//
//   POST records        body: a JSON object; 201 {"id","revision":1,"data"}
//   GET  records        200 {"items":[record, ...]} in creation order
//   GET  records/{id}   200 record, or 404 {"message"}
//   PUT  records/{id}   body: a JSON object that replaces the data; when it
//                       holds an integer "revision" that is not the current
//                       one: 409 {"message"}. 200 with the revision raised by
//                       one, or 201 when the id was new.
// A body that is not a JSON object is refused with 400 {"message"}.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quro_test_service {

class Routes;

struct StoredRecord {
  std::uint64_t revision = 0;
  std::string data;  // compact JSON object text
};

struct RecordsState {
  std::map<std::string, StoredRecord> records;
  std::vector<std::string> order;  // ids in creation order
  std::uint64_t created = 0;
};

void add_records_routes(Routes& routes);

}  // namespace quro_test_service
