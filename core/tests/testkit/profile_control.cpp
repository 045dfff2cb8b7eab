/*
 * Puts one student's JSON on the test service, addressed by tenant and student in the path;
 * ControlCall throws on failure.
 */
#include "testkit/profile_control.h"

namespace quro_test {

ProfileControl::ProfileControl(std::string base_url) : control_(std::move(base_url), "profile control") {}

void ProfileControl::give(std::string_view tenant, std::string_view student, const nlohmann::json& given) {
  control_("PUT", "_test/profiles/" + std::string(tenant) + "/students/" + std::string(student), &given);
}

}  // namespace quro_test
