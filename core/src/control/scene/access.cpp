#include "control/scene/access.h"

namespace quro_core::control::scene {

Result<media::TimedGrant> Access::media_grant(const nlohmann::ordered_json& plan,
                                              std::string_view participant_id) const {
  // A clone shares the session and key table, so the access stays const.
  Client requester = client.clone();
  return media::request_grant(requester, {tenant, session_id, connection_id, lease_term}, plan,
                              participant_id);
}

}  // namespace quro_core::control::scene
