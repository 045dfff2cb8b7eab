#include "media_diagnostics.h"

namespace quro_core::media_diagnostics {

// Debt: the writer thread and its log files arrive with the diagnostics
// work; until then events are dropped, as they are when the log is off.
void event(std::string_view name, nlohmann::ordered_json data) {
  (void)name;
  (void)data;
}

}  // namespace quro_core::media_diagnostics
