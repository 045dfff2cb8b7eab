// The list of service areas. A new area gets its own source file with an
// `add_<area>_routes(Routes&)` function and one line in areas.cpp.
#pragma once

#include <string>

namespace quro_test_service {

class Routes;

// Adds the routes of every area, the health probe included; the event relay
// listens on `listen` (an IPv4 address).
void add_all_areas(Routes& routes, const std::string& listen);

}  // namespace quro_test_service
