/*
 * Looks up each lesson's active session in turn and gathers the ids whose answer holds a live one.
 * One blocking GET goes out per usable id, and ids gathered before a failure are dropped with it.
 */
#include "control/running_classes.h"

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "control/decode.h"
#include "control/path_segment.h"

namespace quro_core::control {

Result<std::vector<std::string>> running_classes(Client& client, std::string_view tenant,
                                                 std::span<const std::string> lessons) {
  // Built once ahead of the loop, so an error from it is returned even when `lessons` is empty.
  QURO_TRY(const std::string prefix, client.tenant_path(tenant, ""));
  std::vector<std::string> running;
  for (const std::string& lesson : lessons) {
    const std::optional<std::string> segment = path_segment(lesson);
    if (!segment) continue;
    QURO_TRY(const nlohmann::json answer,
             client.request<nlohmann::json>("GET", prefix + "lessons/" + *segment + "/active-session"));
    if (!answer.is_object()) return fail(std::string(kBadAnswerFormat));
    const auto session = answer.find("session");
    if (session == answer.end() || session->is_null()) continue;
    if (!session->is_object()) return fail(std::string(kBadAnswerFormat));
    // The service may still name a session it has just closed.
    const auto status = session->find("status");
    // Only the exact string "ended" rules a session out; a status that is missing or not a string
    // still counts as running.
    if (status != session->end() && status->is_string() && status->get<std::string>() == "ended") continue;
    running.push_back(lesson);
  }
  return running;
}

}  // namespace quro_core::control
