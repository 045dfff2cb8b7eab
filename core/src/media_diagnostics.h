// Diagnostics events: named, structured records written as JSON lines by a
// background writer. Recording never fails and never blocks its caller; an
// event is dropped when the log is off or its queue or file is full.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace quro_core::media_diagnostics {

// Records one event: `name` in kebab-case ("app-start"), `data` a JSON
// object whose member order is kept.
void event(std::string_view name, nlohmann::ordered_json data);

}  // namespace quro_core::media_diagnostics
