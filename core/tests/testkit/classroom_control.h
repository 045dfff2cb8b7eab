// Setting up and reading back the local test service's classroom area from
// a test, over its "/_test/classroom/..." routes: class sessions made as the
// service's own data, access switched off, stored checkpoints with their
// lease terms, leaves counted per connection, a session create that loses a
// race and joins that fail. See tools/test-service/classroom.h and
// classroom_control.cpp for what each call does on the service.
//
// Calls use their own HTTP agent, never a client's. A control call that
// fails throws std::runtime_error (test code only: gtest reports it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/http.h"
#include "testkit/control_call.h"

namespace quro_test {

enum class SessionAccess { Allowed, Revoked };
enum class SessionReplacement { Keep, Replace };

struct SessionSetup {
  std::string tenant{};                  // required: a hyphenated UUID
  std::optional<std::string> lesson{};   // a new lesson id when none
  std::optional<std::string> teacher{};  // the subject of its teacher; none: nobody
  int max_participants = 2;
  std::optional<std::string> media_epoch{};  // a random one when none
  // "call" (none: the same), "pictures", "courseware" with the folder of
  // its package, or "pdf" with its file.
  std::optional<std::string> board{};
  std::optional<std::string> courseware_package{};
  std::optional<std::string> pdf_file{};
};

struct SessionLeave {
  int count = 0;
  std::string lease_term;  // of the latest leave
};

// What the service holds for one session.
struct SessionRecord {
  nlohmann::ordered_json session;                  // as GET of the session answers
  std::optional<nlohmann::ordered_json> checkpoint;
  std::optional<std::string> checkpoint_term;      // the stored checkpoint's lease term
  std::uint64_t highest_term = 0;                  // issued by joins or seen in checkpoints
  std::uint64_t checkpoint_saves = 0;              // accepted checkpoint PUTs
  std::map<std::string, SessionLeave> leaves;      // by connection id
  nlohmann::ordered_json connections;              // {id: {"participantId","leaseTerm","deviceId"}}
  nlohmann::ordered_json participants;             // records, each with its "subject"

  // Leaves sent for `connection` (0 when none).
  int leave_count(std::string_view connection) const;
};

class ClassroomControl {
 public:
  // `base_url` is the service's address ("http://127.0.0.1:PORT/").
  explicit ClassroomControl(std::string base_url);

  // Forgets sessions, lessons, roles and switches; the signing key stays.
  void reset();
  // The raw 32-byte Ed25519 key that signs every joined identity.
  std::string public_key();
  // A new live session, the lesson's active one; its session object.
  nlohmann::ordered_json create_session(const SessionSetup& setup);
  void set_access(std::string_view session, SessionAccess access);
  SessionRecord read(std::string_view session);
  // "teacher" or "student" for a signed-in user in every session.
  void set_role(std::string_view subject, std::string_view role);
  // The next `times` session creates find the lesson's session already made
  // by the same user's other device, and are refused with 409.
  void lose_next_create(int times = 1);
  // The next `times` joins are refused with `status`; with `replace` the
  // lesson gets a new active session first.
  void fail_next_join(int status = 409, SessionReplacement replacement = SessionReplacement::Keep, int times = 1);

 private:
  nlohmann::ordered_json call(std::string_view method, std::string_view path, const nlohmann::json* body);

  ControlCall control_;
};

// A fresh random tenant id (hyphenated UUID); every tenant exists.
std::string new_tenant();

// "v1/tenants/{tenant}/sessions/{session}", as a client names it.
std::string session_path(std::string_view tenant, std::string_view session);

}  // namespace quro_test
