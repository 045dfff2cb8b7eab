#include "testkit/assets_control.h"

namespace quro_test {

using nlohmann::json;

AssetsControl::AssetsControl(std::string base_url) : control_(std::move(base_url), "assets control") {}

void AssetsControl::reset() { control_("POST", "_test/assets/reset"); }

void AssetsControl::script(const json& script) { control_("PUT", "_test/assets/script", &script); }

void AssetsControl::seed(std::string_view tenant, std::string_view course, const nlohmann::ordered_json& assets,
                         const nlohmann::ordered_json& preparations) {
  const nlohmann::ordered_json body{{"assets", assets}, {"preparations", preparations}};
  control_.send_ordered("PUT", "_test/assets/" + std::string(tenant) + "/courses/" + std::string(course), body);
}

nlohmann::ordered_json AssetsControl::state(std::string_view tenant) {
  return control_("GET", "_test/assets/" + std::string(tenant));
}

}  // namespace quro_test
