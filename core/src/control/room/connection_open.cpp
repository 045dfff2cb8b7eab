// Opening a room connection: find or create the lesson's class session, join
// it (once more when the session was replaced meanwhile), load its
// checkpoint and start the engine.
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "control/room/connection.h"
#include "realtime/document/number.h"

namespace quro_core::control::room {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A member of an object; null when the value is no object or has no such
// member, since the service's answers may leave optional members out.
template <class Json>
Json member_or_null(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? Json(nullptr) : *found;
}

ordered_json create_body(std::string_view lesson, Seats seats) {
  ordered_json policy = ordered_json::object();
  policy["maxParticipants"] = seats == Seats::Solo ? 1 : 2;
  policy["provider"] = "trtc";
  policy["allowStudentBoard"] = false;
  policy["allowStudentScreen"] = false;
  policy["recordingDefault"] = false;
  policy["aiDefault"] = false;
  policy["consentPolicyVersion"] = "1";
  ordered_json body = ordered_json::object();
  body["lessonId"] = lesson;
  body["policy"] = std::move(policy);
  return body;
}

ordered_json join_body(std::string_view device, OtherDevice other_device) {
  ordered_json body = ordered_json::object();
  body["deviceId"] = device;
  body["takeOver"] = other_device == OtherDevice::TakeOver;
  return body;
}

struct Checkpoint {
  ordered_json document;
  std::optional<std::uint64_t> term;
};

// The service exchanges of one `open`, in the order they are used.
struct Opening {
  Client& client;
  const std::string& tenant_path;
  const std::string& lesson;
  Absent absent;
  Seats seats;
  const std::string& device;
  OtherDevice other_device;

  // The active-session answer: {"session": object or null}.
  Result<json> active() {
    QURO_TRY(json answer,
             client.request<json>("GET", tenant_path + "lessons/" + lesson + "/active-session"));
    if (!answer.is_object()) return fail(std::string(kBadAnswerFormat));
    return answer;
  }

  // The answer's session, or a new one when there is none and a teacher
  // opens. Two teachers may race to create it: the one whose create fails
  // looks again and takes the session the other made.
  Result<json> find_or_create(const json& answer) {
    json session = member_or_null(answer, "session");
    if (!session.is_null()) return session;
    if (absent == Absent::WaitForTeacher) return fail(std::string(kNotOpenedYet));
    Result<json> created =
        client.request<json>("POST", tenant_path + "sessions", create_body(lesson, seats));
    if (created) return created;
    QURO_TRY(json again, active());
    json found = member_or_null(again, "session");
    if (!found.is_null()) return found;
    return created;
  }

  // The session's service path; its id must be text.
  Result<std::string> session_path(const json& session) const {
    const json id = member_or_null(session, "id");
    if (!id.is_string()) return fail(std::string(kInvalidSessionId));
    return tenant_path + "sessions/" + id.get<std::string>();
  }

  // Kept in the order the service sent it: the room document is built from
  // it and compared as text between clients.
  Result<ordered_json> join(const std::string& path) {
    return client.request<ordered_json>("POST", path + "/realtime/join",
                                        join_body(device, other_device));
  }

  // The checkpoint document (null when the service has none) and the lease
  // term it was saved under, when the answer carries one as decimal text:
  // the service may answer with the "checkpoint" alone.
  Result<Checkpoint> checkpoint(const std::string& path) {
    QURO_TRY(ordered_json answer,
             client.request<ordered_json>("GET", path + "/realtime/checkpoint"));
    if (!answer.is_object()) return fail(std::string(kBadAnswerFormat));
    Checkpoint found{member_or_null(answer, "checkpoint"), std::nullopt};
    if (const ordered_json term = member_or_null(answer, "leaseTerm"); term.is_string()) {
      found.term = realtime::parse_decimal(term.get<std::string>());
    }
    return found;
  }
};

}  // namespace

Result<Connection> Connection::open(Client client, std::string tenant, std::string lesson,
                                    Absent absent, std::string device, Seats seats,
                                    OtherDevice other_device, realtime::StartOptions engine) {
  QURO_TRY(const std::string tenant_path, client.tenant_path(tenant, ""));
  Opening opening{client, tenant_path, lesson, absent, seats, device, other_device};

  QURO_TRY(const json first, opening.active());
  QURO_TRY(json session, opening.find_or_create(first));
  QURO_TRY(std::string path, opening.session_path(session));
  Result<ordered_json> joined = opening.join(path);
  if (!joined) {
    // A join refused while the lesson's active session is still the same
    // one is final; when the session was replaced meanwhile, the new one is
    // joined once, and that is the last try.
    QURO_TRY(const json again, opening.active());
    if (member_or_null(member_or_null(again, "session"), "id") == member_or_null(session, "id"))
      return fail(std::move(joined).error());
    QURO_TRY(session, opening.find_or_create(again));
    QURO_TRY(path, opening.session_path(session));
    joined = opening.join(path);
    if (!joined) return fail(std::move(joined).error());
  }

  QURO_TRY(Checkpoint checkpoint, opening.checkpoint(path));
  engine.checkpoint_term = checkpoint.term;
  QURO_TRY(std::unique_ptr<realtime::Bridge> bridge,
           realtime::start(client.clone(), tenant, path, std::move(*joined),
                           std::move(checkpoint.document), std::move(engine)));
  return Connection(std::move(client), std::move(tenant), std::move(bridge));
}

Result<Connection> Connection::enter(Client client, std::string tenant, std::string lesson,
                                     Absent absent, std::string device,
                                     realtime::StartOptions engine) {
  return open(std::move(client), std::move(tenant), std::move(lesson), absent, std::move(device),
              Seats::Tutoring, OtherDevice::Keep, std::move(engine));
}

Result<Connection::FreeBoard> Connection::free_board(Client client, std::string tenant,
                                                     std::string device,
                                                     realtime::StartOptions engine) {
  QURO_TRY(Lesson lesson, client.free_board(tenant));
  std::string lesson_id = lesson.id;
  QURO_TRY(Connection connection,
           open(std::move(client), std::move(tenant), std::move(lesson_id), Absent::Create,
                std::move(device), Seats::Solo, OtherDevice::Keep, std::move(engine)));
  return FreeBoard{std::move(connection), std::move(lesson)};
}

}  // namespace quro_core::control::room
