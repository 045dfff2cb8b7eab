#include "testkit/classroom_control.h"

#include <stdexcept>

#include "kit/base64.h"
#include "kit/random.h"
#include "kit/uuid.h"

namespace quro_test {

using nlohmann::json;
using nlohmann::ordered_json;

int SessionRecord::leave_count(std::string_view connection) const {
  auto found = leaves.find(std::string(connection));
  return found == leaves.end() ? 0 : found->second.count;
}

ClassroomControl::ClassroomControl(std::string base_url)
    : control_(std::move(base_url), "classroom control") {}

ordered_json ClassroomControl::call(std::string_view method, std::string_view path, const json* body) {
  return control_(method, path, body);
}

void ClassroomControl::reset() { call("POST", "_test/classroom/reset", nullptr); }

std::string ClassroomControl::public_key() {
  auto key = quro_core::kit::base64_decode(call("GET", "_test/classroom/key", nullptr).at("publicKey").get<std::string>());
  if (!key) throw std::runtime_error("classroom control: the public key is no Base64");
  return *key;
}

ordered_json ClassroomControl::create_session(const SessionSetup& setup) {
  json body{{"tenant", setup.tenant}, {"maxParticipants", setup.max_participants}};
  if (setup.lesson) body["lessonId"] = *setup.lesson;
  if (setup.teacher) body["teacher"] = *setup.teacher;
  if (setup.media_epoch) body["mediaEpoch"] = *setup.media_epoch;
  if (setup.board) body["board"] = *setup.board;
  if (setup.courseware_package) body["coursewarePackage"] = *setup.courseware_package;
  if (setup.pdf_file) body["pdfFile"] = *setup.pdf_file;
  return call("POST", "_test/classroom/sessions", &body);
}

void ClassroomControl::set_access(std::string_view session, SessionAccess access) {
  const json body{{"allowed", access == SessionAccess::Allowed}};
  call("PUT", "_test/classroom/sessions/" + std::string(session) + "/access", &body);
}

SessionRecord ClassroomControl::read(std::string_view session) {
  ordered_json answer = call("GET", "_test/classroom/sessions/" + std::string(session), nullptr);
  SessionRecord record;
  record.session = answer.at("session");
  if (!answer.at("checkpoint").is_null()) record.checkpoint = answer.at("checkpoint");
  if (!answer.at("leaseTerm").is_null()) record.checkpoint_term = answer.at("leaseTerm").get<std::string>();
  record.highest_term = std::stoull(answer.at("highestTerm").get<std::string>());
  record.checkpoint_saves = answer.at("checkpointSaves").get<std::uint64_t>();
  for (const auto& [connection, left] : answer.at("leaves").items()) {
    record.leaves[connection] = SessionLeave{left.at("count").get<int>(), left.at("leaseTerm").get<std::string>()};
  }
  record.connections = answer.at("connections");
  record.participants = answer.at("participants");
  return record;
}

void ClassroomControl::set_role(std::string_view subject, std::string_view role) {
  const json body{{"role", std::string(role)}};
  call("PUT", "_test/classroom/roles/" + std::string(subject), &body);
}

void ClassroomControl::lose_next_create(int times) {
  const json body{{"times", times}};
  call("POST", "_test/classroom/lose-create", &body);
}

void ClassroomControl::fail_next_join(int status, SessionReplacement replacement, int times) {
  const json body{{"times", times}, {"status", status}, {"replaceSession", replacement == SessionReplacement::Replace}};
  call("POST", "_test/classroom/fail-join", &body);
}

std::string new_tenant() { return quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string(); }

std::string session_path(std::string_view tenant, std::string_view session) {
  return "v1/tenants/" + std::string(tenant) + "/sessions/" + std::string(session);
}

}  // namespace quro_test
