// The local test service's classroom area as the room connection and the
// realtime engine use it: sessions, joining, checkpoints and leaving.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "control/courseware/zip.h"
#include "control/materials/transfer.h"
#include "kit/base64.h"
#include "kit/crypto.h"
#include "kit/uuid.h"
#include "realtime/document/shape.h"
#include "realtime/proof.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/service_fixture.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using quro_core::control::Client;
using quro_test::ClassroomControl;
using quro_test::SessionAccess;
using quro_test::SessionReplacement;

// The exact error text for a checkpoint saved under a term below the highest one the session has
// seen. Tests compare the whole text, so a change of wording in the service has to be made here
// too.
constexpr std::string_view kStale = "已有更新的老师连接接管了课堂";
// The exact error text for creating a session in a lesson that already has a live one, whether it
// was there before or won a race.
constexpr std::string_view kTaken = "该课次已有进行中的课堂";

// A signed-in client together with the subject the service knows it by. Tests pass the subject to
// create_session, set_role or the course members to say what this client may do.
struct User {
  Client client;
  std::string subject;
};

class ClassroomServiceTest : public quro_test::ServiceFixture {
 protected:
  // The base fixture is set up first, then the classroom area is reset, so that roles, sessions
  // and prepared failures from an earlier test do not reach this one.
  void SetUp() override {
    ServiceFixture::SetUp();
    classroom.reset();
  }

  // Mints a new identity on each call and installs it in its own client, valid for one hour by
  // that client's clock. It throws on failure because gtest's ASSERT macros only work in functions
  // that return void.
  User user() {
    Client made = client();
    const quro_test::MintedSession minted = control().mint_session();
    auto installed = made.install(quro_test::session_from(minted, made.clock().wall() + std::chrono::hours(1)));
    if (!installed) throw std::runtime_error(installed.error());
    return User{std::move(made), minted.subject};
  }

  // Paths carry no leading slash, as the client takes them. The raw HTTP request and the request
  // log lookups further down put "/" in front themselves.
  std::string tenant_path(std::string_view suffix) const { return "v1/tenants/" + tenant + "/" + std::string(suffix); }
  std::string path_of(std::string_view session, std::string_view suffix = "") const {
    return quro_test::session_path(tenant, session) + std::string(suffix);
  }

  // The default of two participants is room for one teacher and one student. Tests that check the
  // returned policy pass another number, so that the value can be told from the default.
  static ordered_json create_body(std::string_view lesson, int max_participants = 2) {
    return ordered_json{{"lessonId", std::string(lesson)},
                        {"policy",
                         {{"maxParticipants", max_participants},
                          {"provider", "trtc"},
                          {"allowStudentBoard", false},
                          {"allowStudentScreen", false},
                          {"recordingDefault", false},
                          {"aiDefault", false},
                          {"consentPolicyVersion", "1"}}}};
  }

  static ordered_json join_body(std::string_view device = "device-1") {
    return ordered_json{{"deviceId", std::string(device)}, {"takeOver", false}};
  }

  // Term and sequence are both texts. The term decides whether the service takes the save, while
  // the sequence only marks the document, so a test can tell which save is the one stored.
  static ordered_json checkpoint_body(std::string_view term, std::string_view sequence) {
    return ordered_json{{"connectionId", "connection-1"},
                        {"leaseTerm", std::string(term)},
                        {"checkpoint", {{"room", "r"}, {"sequence", std::string(sequence)}}}};
  }

  // Creates the session through the test control, not through a client. Without a teacher the
  // session names nobody, which is enough for reading and checkpoints; tests that depend on the
  // teacher's role pass a subject.
  std::string new_session(std::optional<std::string> teacher = std::nullopt, int max_participants = 2) {
    return classroom.create_session({.tenant = tenant, .teacher = teacher, .max_participants = max_participants})
        .at("id")
        .get<std::string>();
  }

  ClassroomControl classroom{service().url()};
  // Each test gets its own tenant, so plain lesson names such as "lesson-1" can be used again
  // without meeting the active session of another test.
  std::string tenant = quro_test::new_tenant();
};

// The payload of a join answer once `verify` accepted its identity.
std::optional<ordered_json> verified(const json& answer) {
  // The answer goes through text to become ordered JSON, the type verify takes. The signed payload
  // is untouched by this, because it travels as one base64 text inside the answer.
  const ordered_json joined = ordered_json::parse(answer.dump());
  auto key = quro_core::kit::base64_decode(joined.at("publicKey").get<std::string>());
  if (!key) return std::nullopt;
  auto payload_bytes = quro_core::kit::base64_decode(joined.at("identity").at("payload").get<std::string>());
  if (!payload_bytes) return std::nullopt;
  const ordered_json payload = ordered_json::parse(*payload_bytes);
  // Session id and media epoch come from the snapshot, so the identity must fit the class it was
  // delivered with. The expected sender is read from the payload itself, so this call says nothing
  // about the sender; JoinAnswersAVerifiableIdentity compares it with the media binding.
  return quro_core::realtime::verify(joined.at("identity"), *key, payload.at("sender").get<std::string>(),
                                     joined.at("snapshot").at("session").at("id"),
                                     joined.at("snapshot").at("mediaPlan").at("mediaEpoch").get<std::string>(),
                                     std::chrono::system_clock::now());
}

// A board a test session may not start with.
struct SessionSetupCase {
  // Also decides which option the path fills: pdf_file for "pdf" and courseware_package for every
  // other value.
  std::string board;
  std::optional<std::string> path;  // the package folder, or the PDF file
};

TEST_F(ClassroomServiceTest, SessionReadsUntilAccessIsSwitchedOff) {
  User teacher = user();
  const std::string session = new_session();

  auto read = teacher.client.request<json>("GET", path_of(session));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->at("id"), session);
  EXPECT_EQ(read->at("status"), "live");
  EXPECT_EQ(read->at("policy").at("maxParticipants"), 2);

  // The same client read this session a moment ago, so the refusals that follow come from the
  // switch alone. It closes the checkpoint and the join as well as the session itself.
  classroom.set_access(session, SessionAccess::Revoked);
  EXPECT_EQ(teacher.client.request<json>("GET", path_of(session)).error(), "你的课程访问权限已被移除");
  EXPECT_FALSE(teacher.client.request<json>("GET", path_of(session, "/realtime/checkpoint")));
  EXPECT_FALSE(teacher.client.request<json>("POST", path_of(session, "/realtime/join"), join_body()));

  // Unknown sessions, and sessions of another tenant, do not exist.
  EXPECT_EQ(teacher.client.request<json>("GET", path_of("unknown")).error(), "课堂不存在");
  // The session exists and is revoked at this point, yet under another tenant's path the answer is
  // that it does not exist. The tenant is therefore matched before access is looked at.
  const std::string elsewhere = "v1/tenants/" + quro_test::new_tenant() + "/sessions/" + session;
  EXPECT_EQ(teacher.client.request<json>("GET", elsewhere).error(), "课堂不存在");
}

// Taking a student out of the course closes its classes to that student
// alone; putting it back opens them again.
TEST_F(ClassroomServiceTest, AStudentRemovedFromTheCourseLosesItsClassesAlone) {
  User teacher = user();
  User student = user();
  quro_test::CatalogControl catalog(service().url());
  // The lesson points to the course by courseId. The session created below names this lesson, and
  // that chain is what lets the course's member list decide who may enter the class.
  catalog.set_tenant(tenant, json::array({{{"id", "course-1"}}}),
                     json::array({{{"id", "lesson-1"}, {"courseId", "course-1"}}}));
  const std::string session = classroom.create_session({.tenant = tenant, .lesson = "lesson-1", .teacher = teacher.subject})
                                  .at("id")
                                  .get<std::string>();
  // Sends the whole member list each time, with the teacher active in both versions, so the
  // student's status is the only thing that changes between two calls.
  auto roll = [&](std::string_view status) {
    auto member = [](const std::string& user, std::string_view role, std::string_view state) {
      return json{{"enrollment", {{"userId", user}, {"role", role}, {"status", state}, {"version", "1"}}},
                  {"displayName", user},
                  {"accountAvailable", true}};
    };
    catalog.set_members(tenant, "course-1",
                        json::array({member(teacher.subject, "teacher", "active"),
                                     member(student.subject, "student", status)}));
  };
  // Tries the session, the checkpoint and the join, in that order, and returns which of them
  // succeeded. The join is a real one, so a call that succeeds also puts this person in the class.
  const auto reads = [&](User& who) {
    return std::vector<bool>{who.client.request<json>("GET", path_of(session)).has_value(),
                             who.client.request<json>("GET", path_of(session, "/realtime/checkpoint")).has_value(),
                             who.client.request<json>("POST", path_of(session, "/realtime/join"), join_body()).has_value()};
  };
  const std::vector<bool> all{true, true, true};
  const std::vector<bool> none{false, false, false};

  roll("removed");
  EXPECT_EQ(reads(student), none);
  EXPECT_EQ(student.client.request<json>("GET", path_of(session)).error(), "你的课程访问权限已被移除");
  EXPECT_EQ(reads(teacher), all) << "the removal is the student's alone";
  // Same session and same client as before: restoring the enrollment is enough, with no new
  // sign-in and no new class.
  roll("active");
  EXPECT_EQ(reads(student), all);
}

TEST_F(ClassroomServiceTest, CheckpointIsStoredWithItsTerm) {
  User teacher = user();
  const std::string session = new_session();
  const std::string path = path_of(session, "/realtime/checkpoint");

  // A session that was never saved answers successfully with both members null, so a client can
  // tell "nothing stored yet" from a failed read.
  auto empty = teacher.client.request<json>("GET", path);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, (json{{"checkpoint", nullptr}, {"leaseTerm", nullptr}}));

  // "zeta" stands before "alpha" and "b" before "a" on purpose. Storage that sorted its members
  // would change this order, and the comparison of the dumped text below would notice.
  const ordered_json document{{"room", session}, {"sequence", "5"}, {"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1}}}};
  auto saved = teacher.client.request<json>(
      "PUT", path, ordered_json{{"connectionId", "c-1"}, {"leaseTerm", "3"}, {"checkpoint", document}});
  ASSERT_TRUE(saved) << saved.error();

  auto loaded = teacher.client.request<json>("GET", path);
  ASSERT_TRUE(loaded) << loaded.error();
  // Plain json keeps its members sorted, so this compares content only. The order is checked on
  // the stored record, which is kept as ordered JSON.
  EXPECT_EQ(loaded->at("checkpoint"), json::parse(document.dump()));
  EXPECT_EQ(loaded->at("leaseTerm"), "3");
  const quro_test::SessionRecord record = classroom.read(session);
  EXPECT_EQ(record.checkpoint->dump(), document.dump());  // member order kept
  EXPECT_EQ(record.checkpoint_term, "3");
  EXPECT_EQ(record.checkpoint_saves, 1u);
}

// The body is read as a stream; what is stored and refused is what a tree
// of the body gives: its checkpoint as compact JSON in the order sent, the
// last of a repeated member, an ended class ended.
TEST_F(ClassroomServiceTest, CheckpointBodyReadsAsATreeWould) {
  // One body sent as raw bytes and what must come of it. A null stored text means the save is
  // refused and the session keeps no checkpoint at all.
  struct Row {
    const char* name;
    std::string body;
    int status;
    const char* stored;  // the checkpoint's compact text after the save, when saved
    bool ended = false;
  };
  // Leaves the object open after the comma, so each row that uses it must supply the rest, closing
  // brace included. The "cut short" row leaves the end off deliberately.
  const std::string head = R"({"connectionId":"c-1","leaseTerm":"3",)";
  // A repeated member keeps its first place but takes its last value, so {"a":1,"b":2,"a":{"c":3}}
  // is stored as {"a":{"c":3},"b":2}. That holds for "checkpoint" itself too: an object followed
  // by a text is refused. Only the status of the checkpoint's own "session" ends the class, not
  // one nested deeper. In the UTF-8 row, byte C3 opens a two-byte character and 28 cannot continue
  // it.
  const Row rows[] = {
      {"white space and escapes",
       "{ \"connectionId\" : \"c-1\", \"leaseTerm\":\"3\", \"checkpoint\" : { \"b\" : [ 1, -2, 2.5e0 , true, null, { } , [ ] ], "
       "\"a\": \"\\u00e9\\n\\\"x\\u0001\" } }",
       200, R"({"b":[1,-2,2.5,true,null,{},[]],"a":"é\n\"x\u0001"})"},
      {"member repeated in the checkpoint", head + R"("checkpoint":{"a":1,"b":2,"a":{"c":3}}})", 200, R"({"a":{"c":3},"b":2})"},
      {"checkpoint repeated", head + R"("checkpoint":{"a":1},"checkpoint":{"b":2}})", 200, R"({"b":2})"},
      {"checkpoint then a text", head + R"("checkpoint":{"a":1},"checkpoint":"x"})", 400, nullptr},
      {"ended", head + R"("checkpoint":{"session":{"id":"s","status":"ended"},"x":{"status":"ended"}}})", 200,
       R"({"session":{"id":"s","status":"ended"},"x":{"status":"ended"}})", true},
      {"ended deeper only", head + R"("checkpoint":{"x":{"session":{"status":"ended"}},"session":{"status":"live"}}})", 200,
       R"({"x":{"session":{"status":"ended"}},"session":{"status":"live"}})"},
      {"checkpoint an array", head + R"("checkpoint":[{"a":1}]})", 400, nullptr},
      {"no checkpoint", R"({"connectionId":"c-1","leaseTerm":"3"})", 400, nullptr},
      {"term not a text", R"({"connectionId":"c-1","leaseTerm":3,"checkpoint":{}})", 400, nullptr},
      {"connection empty", R"({"connectionId":"","leaseTerm":"3","checkpoint":{}})", 400, nullptr},
      {"not an object", R"([{"connectionId":"c-1","leaseTerm":"3","checkpoint":{}}])", 400, nullptr},
      {"text after the object", head + R"("checkpoint":{}} x)", 400, nullptr},
      {"cut short", head + R"("checkpoint":{"a":[1,2)", 400, nullptr},
      {"bad UTF-8", head + "\"checkpoint\":{\"a\":\"\xC3\x28\"}}", 400, nullptr},
  };
  const quro_test::MintedSession minted = control().mint_session();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs its own session, because a stored checkpoint or an ended class would
    // otherwise carry over into the next row's checks.
    const std::string session = new_session(minted.subject);
    // A plain HTTP client sends the text exactly as written. The core's client takes a JSON value,
    // so white space, repeated members, bad bytes and a cut end could not get through it.
    httplib::Client http("127.0.0.1", service().port());
    const httplib::Headers headers{{"Authorization", "Bearer " + minted.access_token},
                                   {"Idempotency-Key", quro_test::new_tenant()}};
    const auto answer = http.Put("/" + path_of(session, "/realtime/checkpoint"), headers, row.body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, row.status) << answer->body;
    const quro_test::SessionRecord record = classroom.read(session);
    // A refused body must leave no trace, even when the reader had already passed a complete
    // checkpoint before it met the error, as in "text after the object".
    if (row.stored == nullptr) {
      EXPECT_FALSE(record.checkpoint);
      continue;
    }
    ASSERT_TRUE(record.checkpoint);
    EXPECT_EQ(record.checkpoint->dump(), row.stored);
    // Compared for every saved row, so it also proves that the rows without an ended session leave
    // the class as it was.
    EXPECT_EQ(record.session.at("status") == "ended", row.ended);
  }
}

// A class saves its board to one target every few seconds: the log keeps
// the large bodies of the newest eight requests to a target, as many of
// them as add up to 128 KiB, and of older ones their size; small bodies and
// other targets stay as they were.
TEST_F(ClassroomServiceTest, RequestLogKeepsOnlyTheNewestLargeBodiesOfATarget) {
  User teacher = user();
  const std::string board = new_session();
  const std::string other = new_session();
  control().clear_requests();
  // All saves use term "1", which stays acceptable because an equal term is not stale. The padding
  // sets the size of the body, and the sequence tells afterwards which request a logged body
  // belongs to. The ASSERT leaves only this lambda, not the test.
  const auto save = [&](const std::string& session, std::size_t padding, int sequence) {
    ordered_json body = checkpoint_body("1", std::to_string(sequence));
    body["checkpoint"]["padding"] = std::string(padding, 'x');
    ASSERT_TRUE(teacher.client.request<json>("PUT", path_of(session, "/realtime/checkpoint"), body));
  };
  // Saved before all the others, so it would be the first body dropped if the limit were counted
  // over all targets together.
  save(other, 8000, 0);
  // Sequences 1, 2 and 4 to 12 are large, eleven in all. The newest eight of them are 5 to 12, at
  // indexes 4 to 11, so indexes 0, 1 and 3 lose their bodies. Eight bodies of a little over 8,000
  // bytes stay well below 128 KiB, so here the count decides and not the size.
  for (int sequence = 1; sequence <= 12; ++sequence) save(board, sequence == 3 ? 10 : 8000, sequence);

  const auto saves = control().requests("/" + path_of(board, "/realtime/checkpoint"));
  ASSERT_EQ(saves.size(), 12u);
  for (std::size_t index = 0; index < saves.size(); ++index) {
    SCOPED_TRACE(index);
    // The third is small; of the eleven large ones the newest eight keep theirs.
    const bool kept = index == 2 || index >= 4;
    // Dropping a body empties the text but keeps the entry and its body_bytes, so the number and
    // size of requests can still be checked.
    EXPECT_EQ(saves[index].body.empty(), !kept);
    EXPECT_GT(saves[index].body_bytes, index == 2 ? 10u : 8000u);
    if (kept) {
      EXPECT_EQ(saves[index].body.size(), saves[index].body_bytes);
      EXPECT_EQ(json::parse(saves[index].body).at("checkpoint").at("sequence"), std::to_string(index + 1));
    }
  }
  const auto others = control().requests("/" + path_of(other, "/realtime/checkpoint"));
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].body.size(), others[0].body_bytes);

  // Boards of 40,000 bytes: three fit in 128 KiB, a fourth would not.
  const std::string grown = new_session();
  // Three bodies come to about 120,000 bytes and a fourth would make about 160,000, over the
  // 131,072 of 128 KiB. Sequences 4 to 6 keep theirs, at indexes 3 to 5, long before the limit of
  // eight is reached.
  for (int sequence = 1; sequence <= 6; ++sequence) save(grown, 40'000, sequence);
  const auto large = control().requests("/" + path_of(grown, "/realtime/checkpoint"));
  ASSERT_EQ(large.size(), 6u);
  for (std::size_t index = 0; index < large.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(large[index].body.empty(), index < 3);
    EXPECT_GT(large[index].body_bytes, 40'000u);
  }
  EXPECT_EQ(json::parse(large.back().body).at("checkpoint").at("sequence"), "6");
  // The other targets' bodies are still whole.
  EXPECT_EQ(control().requests("/" + path_of(other, "/realtime/checkpoint"))[0].body.size(), others[0].body_bytes);
  EXPECT_FALSE(control().requests("/" + path_of(board, "/realtime/checkpoint")).back().body.empty());
}

TEST_F(ClassroomServiceTest, CheckpointBelowTheHighestTermIsStale) {
  struct Step {
    const char* term;
    bool saved;
  };
  // Each step saves sequence i; a refused one leaves the previous in place.
  const Step steps[] = {{"3", true}, {"2", false}, {"3", true}, {"10", true}, {"9", false}, {"0", false}, {"11", true}};
  User teacher = user();
  const std::string session = new_session();
  const std::string path = path_of(session, "/realtime/checkpoint");
  // The sequence that should be in place after each step: 1, 1, 3, 4, 4, 4, 7. The steps around
  // "10" show that terms are compared as numbers, because as texts "10" would sort before "3" and
  // "9" after "10".
  std::string stored_sequence;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const std::string sequence = std::to_string(i + 1);
    auto answer = teacher.client.request<json>("PUT", path, checkpoint_body(steps[i].term, sequence));
    if (steps[i].saved) {
      ASSERT_TRUE(answer) << "step " << i << ": " << answer.error();
      stored_sequence = sequence;
    } else {
      ASSERT_FALSE(answer) << "step " << i;
      EXPECT_EQ(answer.error(), kStale) << "step " << i;
    }
    // Read back after refused steps too, since a save that answers with an error but still
    // overwrites the board would pass the check on the answer alone.
    EXPECT_EQ(classroom.read(session).checkpoint->at("sequence"), stored_sequence) << "step " << i;
  }
  EXPECT_EQ(classroom.read(session).highest_term, 11u);
}

TEST_F(ClassroomServiceTest, TeacherJoinMakesOlderTermsStale) {
  User teacher = user();
  // Created through the client's own route, so the caller is the session's teacher and its joins
  // are teacher joins, which are the ones that raise the term.
  ASSERT_TRUE(teacher.client.request<json>("POST", tenant_path("sessions"), create_body("lesson-1")));
  auto active = teacher.client.request<json>("GET", tenant_path("lessons/lesson-1/active-session"));
  ASSERT_TRUE(active);
  const std::string session = active->at("session").at("id").get<std::string>();

  // Two joins by one teacher from devices "a" and "b" get terms 1 and 2. The second device takes
  // the class over simply by joining later, with takeOver false in both bodies.
  auto first = teacher.client.request<json>("POST", path_of(session, "/realtime/join"), join_body("a"));
  auto second = teacher.client.request<json>("POST", path_of(session, "/realtime/join"), join_body("b"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(verified(*first)->at("connection").at("leaseTerm"), "1");
  EXPECT_EQ(verified(*second)->at("connection").at("leaseTerm"), "2");

  const std::string path = path_of(session, "/realtime/checkpoint");
  // Nothing has been saved yet, so it is the second join that makes term 1 stale, not an earlier
  // checkpoint with a higher term.
  EXPECT_EQ(teacher.client.request<json>("PUT", path, checkpoint_body("1", "1")).error(), kStale);
  EXPECT_TRUE(teacher.client.request<json>("PUT", path, checkpoint_body("2", "1")));
}

TEST_F(ClassroomServiceTest, MalformedBodiesAreRefused) {
  struct Case {
    const char* name;
    const char* suffix;
    const char* body;
  };
  // Each body is well-formed JSON with something wrong in its shape or values. The term
  // 18446744073709551616 is 2 to the power of 64, one more than an unsigned 64-bit number can
  // hold.
  const Case cases[] = {
      {"checkpoint: array", "/realtime/checkpoint", R"([])"},
      {"checkpoint: no connection", "/realtime/checkpoint", R"({"leaseTerm":"1","checkpoint":{}})"},
      {"checkpoint: empty connection", "/realtime/checkpoint", R"({"connectionId":"","leaseTerm":"1","checkpoint":{}})"},
      {"checkpoint: numeric term", "/realtime/checkpoint", R"({"connectionId":"c","leaseTerm":1,"checkpoint":{}})"},
      {"checkpoint: empty term", "/realtime/checkpoint", R"({"connectionId":"c","leaseTerm":"","checkpoint":{}})"},
      {"checkpoint: signed term", "/realtime/checkpoint", R"({"connectionId":"c","leaseTerm":"+1","checkpoint":{}})"},
      {"checkpoint: negative term", "/realtime/checkpoint", R"({"connectionId":"c","leaseTerm":"-1","checkpoint":{}})"},
      {"checkpoint: term with letters", "/realtime/checkpoint",
       R"({"connectionId":"c","leaseTerm":"1a","checkpoint":{}})"},
      {"checkpoint: term over 64 bits", "/realtime/checkpoint",
       R"({"connectionId":"c","leaseTerm":"18446744073709551616","checkpoint":{}})"},
      {"checkpoint: missing document", "/realtime/checkpoint", R"({"connectionId":"c","leaseTerm":"1"})"},
      {"checkpoint: null document", "/realtime/checkpoint",
       R"({"connectionId":"c","leaseTerm":"1","checkpoint":null})"},
      {"checkpoint: array document", "/realtime/checkpoint", R"({"connectionId":"c","leaseTerm":"1","checkpoint":[]})"},
      {"leave: no connection", "/realtime/leave", R"({"leaseTerm":"1"})"},
      {"leave: numeric term", "/realtime/leave", R"({"connectionId":"c","leaseTerm":1})"},
      {"join: no device", "/realtime/join", R"({"takeOver":false})"},
      {"join: take-over not boolean", "/realtime/join", R"({"deviceId":"d","takeOver":"no"})"},
  };
  User teacher = user();
  // The sender is the session's own teacher, so a refusal comes from the body and not from who
  // sent it.
  const std::string session = new_session(teacher.subject);
  for (const Case& c : cases) {
    const std::string suffix = c.suffix;
    // Only the checkpoint route takes PUT; join and leave take POST. A case for a further route
    // needs its method chosen here, or it could be refused for the wrong method and pass without
    // testing its body.
    const char* method = suffix == "/realtime/checkpoint" ? "PUT" : "POST";
    auto answer = teacher.client.request<json>(method, path_of(session, suffix), ordered_json::parse(c.body));
    EXPECT_FALSE(answer) << c.name;
  }
  // Refused requests must not take effect in part: no save counted, no leave noted and nobody
  // added to the class.
  const quro_test::SessionRecord record = classroom.read(session);
  EXPECT_EQ(record.checkpoint_saves, 0u);
  EXPECT_TRUE(record.leaves.empty());
  EXPECT_TRUE(record.participants.empty());
  // The largest 64-bit term is still a number.
  EXPECT_TRUE(teacher.client.request<json>("PUT", path_of(session, "/realtime/checkpoint"),
                                           checkpoint_body("18446744073709551615", "1")));
}

TEST_F(ClassroomServiceTest, LeavesAreCountedPerConnection) {
  User teacher = user();
  const std::string session = new_session();
  const std::string path = path_of(session, "/realtime/leave");
  const ordered_json first{{"connectionId", "c-1"}, {"leaseTerm", "4"}};
  // Nobody has joined here, so leaves are counted for whatever connection id the body names.
  // Sending the same leave twice counts twice, which lets a test notice a client that says goodbye
  // more than once.
  ASSERT_TRUE(teacher.client.request<json>("POST", path, first));
  ASSERT_TRUE(teacher.client.request<json>("POST", path, first));
  // A client that lost the class still says goodbye.
  classroom.set_access(session, SessionAccess::Revoked);
  ASSERT_TRUE(teacher.client.request<json>("POST", path, ordered_json{{"connectionId", "c-2"}, {"leaseTerm", "5"}}));

  const quro_test::SessionRecord record = classroom.read(session);
  EXPECT_EQ(record.leave_count("c-1"), 2);
  EXPECT_EQ(record.leave_count("c-2"), 1);
  // A connection that never left counts as 0, so a test can ask about it without first checking
  // whether there is an entry.
  EXPECT_EQ(record.leave_count("c-3"), 0);
  EXPECT_EQ(record.leaves.at("c-2").lease_term, "5");
  EXPECT_FALSE(teacher.client.request<json>("POST", path_of("unknown", "/realtime/leave"), first));
}

TEST_F(ClassroomServiceTest, LessonGetsOneActiveSession) {
  User teacher = user();
  const std::string active_path = tenant_path("lessons/lesson-7/active-session");
  // A lesson without a class is an ordinary answer with a null session, not an error, so a client
  // can go on to create one.
  auto none = teacher.client.request<json>("GET", active_path);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, (json{{"session", nullptr}}));

  // One participant instead of the default two, so the policy returned below must be the one sent.
  auto created = teacher.client.request<json>("POST", tenant_path("sessions"), create_body("lesson-7", 1));
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->at("lessonId"), "lesson-7");
  EXPECT_EQ(created->at("status"), "live");
  // The expected policy goes through text to become plain json, the type of the answer. The
  // comparison is then by content, whatever the order of the members.
  EXPECT_EQ(created->at("policy"), json::parse(create_body("lesson-7", 1).at("policy").dump()));
  EXPECT_TRUE(quro_core::kit::Uuid::parse(created->at("id").get<std::string>()));

  auto active = teacher.client.request<json>("GET", active_path);
  ASSERT_TRUE(active);
  EXPECT_EQ(active->at("session"), *created);

  // A second create of the same lesson loses; another lesson or tenant is free.
  EXPECT_EQ(teacher.client.request<json>("POST", tenant_path("sessions"), create_body("lesson-7", 2)).error(), kTaken);
  EXPECT_TRUE(teacher.client.request<json>("POST", tenant_path("sessions"), create_body("lesson-8")));
  const std::string other = "v1/tenants/" + quro_test::new_tenant() + "/sessions";
  // The lesson has the same name as the one just refused, so it is the tenant and the lesson
  // together that may hold one active session.
  EXPECT_TRUE(teacher.client.request<json>("POST", other, create_body("lesson-7")));

  // No lesson id, no policy, a lesson id that is a number, and a policy that is an array. Both
  // members are required, and each with its own type.
  for (const char* body : {R"({"policy":{}})", R"({"lessonId":"x"})", R"({"lessonId":7,"policy":{}})",
                           R"({"lessonId":"x","policy":[]})"}) {
    EXPECT_FALSE(teacher.client.request<json>("POST", tenant_path("sessions"), ordered_json::parse(body))) << body;
  }
}

TEST_F(ClassroomServiceTest, CreateThatLosesTheRaceFindsTheOtherSession) {
  User teacher = user();
  // Prepares the next create to lose: it is refused as taken although the lesson had no session,
  // and a rival session is there afterwards. This gives the outcome of a race without needing two
  // clients at the right moment.
  classroom.lose_next_create();
  EXPECT_EQ(teacher.client.request<json>("POST", tenant_path("sessions"), create_body("lesson-1")).error(), kTaken);

  // This is the way a client recovers from a lost create: it asks for the lesson's active session
  // and joins that one.
  auto active = teacher.client.request<json>("GET", tenant_path("lessons/lesson-1/active-session"));
  ASSERT_TRUE(active);
  ASSERT_TRUE(active->at("session").is_object());
  const std::string session = active->at("session").at("id").get<std::string>();
  // The rival was the same teacher's other device: joining still teaches.
  auto joined = teacher.client.request<json>("POST", path_of(session, "/realtime/join"), join_body());
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(verified(*joined)->at("participant").at("role"), "teacher");
  // Only one create lost.
  EXPECT_TRUE(teacher.client.request<json>("POST", tenant_path("sessions"), create_body("lesson-2")));
}

TEST_F(ClassroomServiceTest, JoinAnswersAVerifiableIdentity) {
  User teacher = user();
  User student = user();
  // Naming the teacher's subject here is what makes that client a teacher when it joins; the
  // second user, named nowhere, becomes a student.
  const std::string session = new_session(teacher.subject);

  auto joined = teacher.client.request<json>("POST", path_of(session, "/realtime/join"), join_body());
  ASSERT_TRUE(joined) << joined.error();
  const std::optional<ordered_json> payload = verified(*joined);
  ASSERT_TRUE(payload);
  // The check in verified uses the key that came with the answer. Comparing it with the control's
  // key shows that it really is the one this service signs with.
  EXPECT_EQ(quro_core::kit::base64_decode(joined->at("publicKey").get<std::string>()).value(), classroom.public_key());
  EXPECT_EQ(payload->at("room"), session);
  EXPECT_EQ(payload->at("participant").at("role"), "teacher");
  EXPECT_EQ(payload->at("connection").at("leaseTerm"), "1");
  // Taken after the join was answered, so an identity that lasted exactly four hours could already
  // miss the lower bound by a second. The lifetime has to be somewhat longer than the bound.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  // The identity outlasts a long class: a client keeps its join's identity
  // for the whole class, and its peers drop everything it sends once it lapses.
  EXPECT_GE(payload->at("expires").get<std::int64_t>(), now + 4 * 3600);
  EXPECT_LE(payload->at("expires").get<std::int64_t>(), now + 24 * 3600);

  const json& snapshot = joined->at("snapshot");
  EXPECT_EQ(snapshot.at("session").at("id"), session);
  ASSERT_EQ(snapshot.at("participants").size(), 1u);
  EXPECT_EQ(snapshot.at("participants")[0], json::parse(payload->at("participant").dump()));
  EXPECT_EQ(snapshot.at("mediaPlan").at("bindings")[0].at("participantId"), payload->at("participant").at("id"));
  // The sender in the signed payload is the user id the media plan gives this participant. This is
  // the link that verified leaves open, and it is how a peer can match a message to a person in
  // the class.
  EXPECT_EQ(snapshot.at("mediaPlan").at("bindings")[0].at("vendorUserId"), payload->at("sender"));

  // A student joins with the current term, and stays a student on rejoining.
  auto student_join = student.client.request<json>("POST", path_of(session, "/realtime/join"), join_body("s"));
  ASSERT_TRUE(student_join) << student_join.error();
  const std::optional<ordered_json> student_payload = verified(*student_join);
  ASSERT_TRUE(student_payload);
  EXPECT_EQ(student_payload->at("participant").at("role"), "student");
  // Still term 1: a student's join takes the current term and does not raise it, so a student
  // coming in never makes the teacher's saves stale.
  EXPECT_EQ(student_payload->at("connection").at("leaseTerm"), "1");
  EXPECT_NE(student_payload->at("sender"), payload->at("sender"));
  EXPECT_EQ(student_join->at("snapshot").at("participants").size(), 2u);
  EXPECT_EQ(student_join->at("snapshot").at("mediaPlan").at("bindings").size(), 2u);
  // An ordinary class lists everyone in it "present", as a quick class
  // does: the clients take only present participants as senders and
  // writers, so two real clients would otherwise drop each other's previews.
  EXPECT_EQ(payload->at("participant").at("status"), "present");
  EXPECT_EQ(student_payload->at("participant").at("status"), "present");
  for (const json& listed : student_join->at("snapshot").at("participants")) {
    EXPECT_EQ(listed.at("status"), "present") << listed.dump();
  }

  // A tampered payload no longer verifies.
  json tampered = *joined;
  // The added space leaves the payload valid JSON with the same fields, so the lookups in verified
  // still work and only the signature over the exact bytes can refuse it.
  tampered["identity"]["payload"] = quro_core::kit::base64_encode(
      quro_core::kit::base64_decode(tampered["identity"]["payload"].get<std::string>()).value() + " ");
  EXPECT_FALSE(verified(tampered));

  // The class holds two: a third person is turned away.
  User third = user();
  EXPECT_EQ(third.client.request<json>("POST", path_of(session, "/realtime/join"), join_body()).error(), "课堂人数已满");

  const quro_test::SessionRecord record = classroom.read(session);
  // Two and not three: the person turned away left no connection behind.
  EXPECT_EQ(record.connections.size(), 2u);
  EXPECT_EQ(record.highest_term, 1u);

  // Joining again keeps the student's record, still present.
  auto student_again = student.client.request<json>("POST", path_of(session, "/realtime/join"), join_body("s2"));
  ASSERT_TRUE(student_again) << student_again.error();
  // The class is full by now, but the student is already one of the two and gets back in from
  // another device. The whole participant entry is compared, so its id and role must not change
  // either.
  EXPECT_EQ(verified(*student_again)->at("participant"), student_payload->at("participant"));
}

TEST_F(ClassroomServiceTest, ATestSessionMayStartInAGivenMediaEpoch) {
  User teacher = user();
  const std::string session = classroom.create_session({.tenant = tenant, .teacher = teacher.subject, .media_epoch = "1"})
                                  .at("id")
                                  .get<std::string>();
  auto joined = teacher.client.request<json>("POST", path_of(session, "/realtime/join"), join_body());
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(joined->at("snapshot").at("mediaPlan").at("mediaEpoch"), "1");
  // The epoch in the snapshot is the one passed to verify, so this also shows that the identity
  // was signed for epoch "1" and not for the service's default.
  ASSERT_TRUE(verified(*joined));

  // Without one the epoch is the service's own, never the one a check asks for.
  const std::string other = new_session(teacher.subject);
  auto other_join = teacher.client.request<json>("POST", path_of(other, "/realtime/join"), join_body());
  ASSERT_TRUE(other_join) << other_join.error();
  EXPECT_NE(other_join->at("snapshot").at("mediaPlan").at("mediaEpoch"), "1");

  // Letters, signs and a number too large for 64 bits: the largest that fits is
  // 18446744073709551615. The control reports a refused setup by throwing, so a wrong value cannot
  // pass unnoticed.
  for (const char* epoch : {"1a", "-1", "+1", "99999999999999999999"}) {
    EXPECT_THROW(classroom.create_session({.tenant = tenant, .teacher = teacher.subject, .media_epoch = epoch}),
                 std::runtime_error)
        << epoch;
  }
}

// A test session's board: the checkpoint the room starts from shows the
// materials, and each reads through the realtime material route with the
// original the class downloads, as a room reads a board material.
TEST_F(ClassroomServiceTest, ATestSessionMayStartWithABoard) {
  // A minimal courseware package: a start page at the top and one script in a subfolder, so that
  // packing has to keep a relative path.
  quro_test::TempDir package;
  std::filesystem::create_directories(package / "js");
  std::ofstream(package / "index.html") << "<!doctype html><script src=\"js/page.js\"></script>";
  std::ofstream(package / "js" / "page.js") << "window.quro && window.quro.connect({});";
  struct Case {
    const char* board;
    std::vector<std::string> kinds;
  };
  // The kinds are listed from the bottom of the board to the top, since each index is compared
  // with the material's zIndex. "call" starts without any material and therefore without a
  // checkpoint.
  const Case cases[] = {
      {"call", {}}, {"pictures", {"image", "image"}}, {"courseware", {"web_package"}}, {"pdf", {"pdf"}}};
  const std::string pdf_file = QURO_SOURCE_ROOT "/desktop/src/pdf/demo.pdf";
  for (const Case& one : cases) {
    SCOPED_TRACE(one.board);
    User teacher = user();
    // The package and the PDF are passed for every board, also for those that use neither, so the
    // board's name alone decides what is shown.
    const ordered_json made = classroom.create_session({.tenant = tenant,
                                                        .teacher = teacher.subject,
                                                        .board = one.board,
                                                        .courseware_package = package.path().string(),
                                                        .pdf_file = pdf_file});
    const std::string session = made.at("id").get<std::string>();
    auto joined = teacher.client.request<json>("POST", path_of(session, "/realtime/join"), join_body());
    ASSERT_TRUE(joined) << joined.error();
    auto saved = teacher.client.request<ordered_json>("GET", path_of(session, "/realtime/checkpoint"));
    ASSERT_TRUE(saved) << saved.error();
    const ordered_json& checkpoint = saved->at("checkpoint");
    if (one.kinds.empty()) {
      EXPECT_TRUE(checkpoint.is_null()) << checkpoint.dump();
      continue;
    }
    // The checkpoint must pass the engine's own document check for this session id, otherwise a
    // room could not start from it.
    ASSERT_TRUE(quro_core::realtime::valid_document(checkpoint, ordered_json(session))) << checkpoint.dump();
    const ordered_json& materials = checkpoint.at("scene").at("materials");
    ASSERT_EQ(materials.size(), one.kinds.size()) << checkpoint.dump();
    // Collects the digest of each original. Equal files would fall together in the set, so its
    // size matches the number of materials only when all of them differ.
    std::set<std::string> digests;
    for (std::size_t index = 0; index < materials.size(); ++index) {
      const ordered_json& material = materials[index];
      EXPECT_EQ(material.at("manifest").at("kind"), one.kinds[index]);
      EXPECT_EQ(material.at("placement").at("zIndex"), static_cast<int>(index));
      EXPECT_EQ(material.at("classSessionId"), session);
      // The material route finds a file by the preparation snapshot and the item it came from,
      // both of which the board's material carries. The same pair is used again for the download
      // below.
      const ordered_json source{{"preparationSnapshotId", material.at("sourcePreparationSnapshotId")},
                                {"itemId", material.at("sourceItemId")}};
      auto shared = teacher.client.request<ordered_json>("POST", path_of(session, "/realtime/material"), source);
      ASSERT_TRUE(shared) << shared.error();
      EXPECT_EQ(shared->at("manifest"), material.at("manifest"));
      // The client checks the original's length and digest against the manifest.
      quro_core::control::materials::Transfer transfer;
      auto bytes = teacher.client.read_material_original(
          tenant, material.at("manifest"),
          ordered_json{{"kind", "realtime"}, {"path", path_of(session, "/realtime/material")}, {"source", source}},
          transfer);
      ASSERT_TRUE(bytes) << bytes.error();
      digests.insert(quro_core::kit::sha256_hex(*bytes));
      if (one.kinds[index] == "image") {
        // The eight bytes every PNG file begins with, so the answer holds a real picture and not
        // merely bytes that fit the manifest.
        EXPECT_TRUE(bytes->starts_with("\x89PNG\r\n\x1a\n"));
        continue;
      }
      if (one.kinds[index] == "pdf") {
        // The demo has four pages; the board opens the first.
        EXPECT_TRUE(bytes->starts_with("%PDF"));
        const ordered_json& pages = material.at("manifest").at("pages");
        ASSERT_EQ(pages.size(), 4u);
        EXPECT_EQ(material.at("pageId"), pages[0].at("pageId"));
        continue;
      }
      // The package comes back as a zip whose entries are named relative to the chosen folder.
      // There are exactly two, so the folder "js" gets no entry of its own.
      auto files = quro_core::control::package::entries(*bytes);
      ASSERT_TRUE(files) << files.error();
      ASSERT_EQ(files->size(), 2u);
      EXPECT_EQ((*files)[0].name, "index.html");
      EXPECT_EQ((*files)[1].name, "js/page.js");
      EXPECT_EQ((*files)[1].bytes, "window.quro && window.quro.connect({});");
    }
    // The two pictures differ, so that either window shows which is on top.
    EXPECT_EQ(digests.size(), materials.size());
  }

  // An unknown board, then a missing path, a folder without index.html at its top and a folder
  // that does not exist, then the same for the PDF with a file that is no PDF. All are refused
  // when the session is created, not when somebody joins.
  for (const SessionSetupCase& bad : {SessionSetupCase{"chalk", package.path().string()},
                                      SessionSetupCase{"courseware", std::nullopt},
                                      SessionSetupCase{"courseware", (package / "js").string()},
                                      SessionSetupCase{"courseware", (package / "missing").string()},
                                      SessionSetupCase{"pdf", std::nullopt},
                                      SessionSetupCase{"pdf", (package / "index.html").string()},
                                      SessionSetupCase{"pdf", (package / "missing.pdf").string()}}) {
    EXPECT_THROW(classroom.create_session({.tenant = tenant,
                                           .board = bad.board,
                                           .courseware_package = bad.board == "pdf" ? std::nullopt : bad.path,
                                           .pdf_file = bad.board == "pdf" ? bad.path : std::nullopt}),
                 std::runtime_error)
        << bad.board << " " << bad.path.value_or("none");
  }
}

TEST_F(ClassroomServiceTest, RoleGivenByTheTestWins) {
  User teacher = user();
  User helper = user();
  // The roles are set the wrong way round on purpose: create_session below names teacher.subject
  // as the teacher, so without these two lines both of the role checks would come out reversed.
  classroom.set_role(helper.subject, "teacher");
  classroom.set_role(teacher.subject, "student");
  const std::string session = new_session(teacher.subject);
  auto helper_join = helper.client.request<json>("POST", path_of(session, "/realtime/join"), join_body());
  auto teacher_join = teacher.client.request<json>("POST", path_of(session, "/realtime/join"), join_body());
  ASSERT_TRUE(helper_join && teacher_join);
  EXPECT_EQ(verified(*helper_join)->at("participant").at("role"), "teacher");
  EXPECT_EQ(verified(*teacher_join)->at("participant").at("role"), "student");
}

TEST_F(ClassroomServiceTest, FailingJoinMayReplaceTheSession) {
  User teacher = user();
  const std::string lesson = "lesson-3";
  // The lesson is named here because the test later asks for that lesson's active session to find
  // the replacement.
  const std::string session =
      classroom.create_session({.tenant = tenant, .lesson = lesson, .teacher = teacher.subject}).at("id");
  const std::string active_path = tenant_path("lessons/" + lesson + "/active-session");

  // Prepares one join to fail with 409 while the session stays active. The failure is used up by
  // that join, so the next one succeeds in the same class.
  classroom.fail_next_join(409, SessionReplacement::Keep);
  EXPECT_FALSE(teacher.client.request<json>("POST", path_of(session, "/realtime/join"), join_body()));
  EXPECT_EQ(teacher.client.request<json>("GET", active_path)->at("session").at("id"), session);
  EXPECT_TRUE(teacher.client.request<json>("POST", path_of(session, "/realtime/join"), join_body("again")));

  // With Replace the failed join also ends this session and puts a new one in its place for the
  // same lesson. A client that only tried the old id again would be told that the class is over.
  classroom.fail_next_join(503, SessionReplacement::Replace);
  EXPECT_FALSE(teacher.client.request<json>("POST", path_of(session, "/realtime/join"), join_body("third")));
  auto replaced = teacher.client.request<json>("GET", active_path);
  ASSERT_TRUE(replaced);
  const std::string fresh = replaced->at("session").at("id").get<std::string>();
  EXPECT_NE(fresh, session);
  EXPECT_EQ(classroom.read(session).session.at("status"), "ended");
  EXPECT_EQ(teacher.client.request<json>("POST", path_of(session, "/realtime/join"), join_body("4")).error(),
            "课堂已结束");
  auto joined = teacher.client.request<json>("POST", path_of(fresh, "/realtime/join"), join_body("5"));
  ASSERT_TRUE(joined) << joined.error();
  // The replacement keeps the original's teacher, so the same person teaches on without being
  // named again.
  EXPECT_EQ(verified(*joined)->at("participant").at("role"), "teacher");
}

// A teacher's free board is one lesson: asking again gives it back, so a
// board left as it is opens as it was; another teacher has one of their own.
TEST_F(ClassroomServiceTest, FreeBoardMakesALessonOncePerTeacher) {
  User teacher = user();
  auto lesson = teacher.client.request<json>("POST", tenant_path("free-board"), ordered_json::object());
  ASSERT_TRUE(lesson) << lesson.error();
  // All eight members must be there as texts, the version and the times included. The contains
  // test comes first because at would throw on a missing member and end the test without naming
  // the key.
  for (const char* key : {"id", "courseId", "title", "startsAt", "endsAt", "timeZone", "status", "version"}) {
    EXPECT_TRUE(lesson->contains(key) && lesson->at(key).is_string()) << key;
  }
  auto again = teacher.client.request<json>("POST", tenant_path("free-board"), ordered_json::object());
  ASSERT_TRUE(again);
  // The whole lesson is compared and not only its id, so asking again must not change its version
  // or times either.
  EXPECT_EQ(*again, *lesson);
  User other = user();
  auto theirs = other.client.request<json>("POST", tenant_path("free-board"), ordered_json::object());
  ASSERT_TRUE(theirs);
  // The other user asks in the same tenant, so the board belongs to the teacher and is not shared
  // across the tenant.
  EXPECT_NE(theirs->at("id"), lesson->at("id"));
}

}  // namespace
