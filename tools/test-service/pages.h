// Paged lists of the classroom API whose pages tests script: GET
// "v1/lists/{name}" answers the first page, and with the query parameter
// "cursor" the page stored under that cursor, exactly as the service would
// page a long list ({"items": [...], "nextCursor": text or null}). The
// service picks the page size; the client sends none. Needs a bearer token.
//
// Unknown list: 404 {"message"}; a cursor the list does not know: 400
// {"message"}.
//
// A script (set through the test control area, PUT "_test/lists/{name}") is
// a JSON object, one of:
//   {"first": page, "byCursor": {"cursor": page, ...}}
//       pages are any JSON values, sent as compact JSON; so a test can loop
//       cursors (A, B, A), use cursors with blanks, "&", "=" or "..", or
//       hand out items that are not records;
//   {"generated": {"pages": count or null, "itemsPerPage": count}}
//       page k (from 0) holds the items {"id": "item-k-i"} and the cursor
//       "p{k+1}" of the next page; with a count the last page has no
//       cursor, with null every page has a fresh one (a list without end).
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quro_test_service {

class Routes;

struct GeneratedPages {
  std::optional<long> pages;  // none: endless
  long items_per_page = 1;
};

struct ListScript {
  std::optional<std::string> first;             // compact JSON text
  std::map<std::string, std::string> by_cursor;  // cursor to compact JSON text
  std::optional<GeneratedPages> generated;
};

struct PagesState {
  std::map<std::string, ListScript> lists;
};

// Reads a script (see above); a failure names what is wrong with it.
std::optional<ListScript> read_list_script(const nlohmann::json& script, std::string& problem);

void add_pages_routes(Routes& routes);

}  // namespace quro_test_service
