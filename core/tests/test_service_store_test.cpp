// The local test service's kept state (--state): every kind of state it
// holds comes back after the service was killed outright (no clean stop),
// from the one database and the files beside it; e-mail accounts have UUID
// ids; an accepted course invitation puts the student on the course's roll.
#include "testkit/test_service.h"

#include "testkit/environment.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kit/base64.h"
#include "kit/crypto.h"
#include "kit/uuid.h"

// Named apart: the tests are compiled in batches with the other service
// tests, whose helpers have the same names.
namespace kept_state_test {
namespace {

using nlohmann::json;
using quro_test::TestService;

// A default Answer, with status 0 and an empty body, stands for a request that got no reply. The
// checks here compare with real HTTP statuses, so 0 fails them as well.
struct Answer {
  int status = 0;
  std::string body;
  bool replayed = false;

  // Parsing never throws: a body that is not JSON gives a discarded value. contains() on that is
  // false, while value() throws, which gtest reports as a failure of the running test.
  json object() const { return json::parse(body, nullptr, false); }
};

// One exchange; API writes carry `key`, or a fresh idempotency key.
Answer exchange(int port, const std::string& method, const std::string& path, const std::string& body = {},
                const std::string& token = {}, std::string key = {}, const std::string& type = "application/json") {
  // One counter for the whole process, because the service keeps the keys of answered writes
  // across a restart. Were it to start again with each service, "store-test-1" could be answered
  // with an older write's result instead of making a new one.
  static std::atomic<int> keys{0};
  // A new client per call, so no connection outlives a kill and the port may differ from one call
  // to the next.
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  client.set_read_timeout(30);
  httplib::Request request;
  request.method = method;
  request.path = path;
  // A call without a body sends no Content-Type either. Calls through post() always have one,
  // since even an empty JSON object dumps to two characters.
  if (!body.empty()) {
    request.body = body;
    request.set_header("Content-Type", type);
  }
  if (!token.empty()) request.set_header("Authorization", "Bearer " + token);
  // Sign-in, test and storage paths go without a key, even if the caller passed one. Asset paths
  // begin with "/asset-api/" and so do get one, like the tenant and record paths.
  if ((method == "POST" || method == "PUT") && !path.starts_with("/v1/auth/") && !path.starts_with("/_test/") &&
      !path.starts_with("/storage/")) {
    if (key.empty()) key = "store-test-" + std::to_string(++keys);
    request.set_header("Idempotency-Key", key);
  }
  // The result is false when the exchange itself failed, as when the service is gone. A 4xx or 5xx
  // answer is still a result, and its status is left to the caller to judge.
  httplib::Result result = client.send(request);
  if (!result) {
    // ADD_FAILURE rather than a fatal macro: those return without a value and so compile only in
    // void functions. The caller goes on with the empty Answer.
    ADD_FAILURE() << method << " " << path << " got no answer";
    return {};
  }
  // A header that is absent reads as an empty string, so replayed stays false unless the service
  // says "true".
  return Answer{result->status, result->body, result->get_header_value("Idempotent-Replayed") == "true"};
}

// Leave `key` out for an ordinary write. Pass one only to repeat a write under the same key, as
// the replay kind does.
Answer post(int port, const std::string& path, const json& body, const std::string& token = {}, std::string key = {}) {
  return exchange(port, "POST", path, body.dump(), token, std::move(key));
}

Answer get(int port, const std::string& path, const std::string& token = {}) {
  return exchange(port, "GET", path, {}, token);
}

// An e-mail account signed in by code: its access and refresh tokens.
struct Account {
  std::string access;
  std::string refresh;
  // Read from the account page, as the sign-in answer is used for its tokens alone.
  std::string id;
};

// Two steps give the tokens: asking for a code returns a challenge, and the challenge goes back
// with the code, which is the same for all addresses here. The new access token then fetches the
// id. If verifying fails, the account answer has no "user" object and value() throws, so a broken
// sign-in ends the test here and not at some later check.
Account sign_in(int port, const std::string& address) {
  const json challenge = post(port, "/v1/auth/email/code", {{"email", address}}).object();
  const json tokens =
      post(port, "/v1/auth/email/verify", {{"email", address}, {"challenge", challenge.value("challenge", "")}, {"code", "246810"}})
          .object();
  Account account{tokens.value("accessToken", ""), tokens.value("refreshToken", ""), {}};
  account.id = get(port, "/v1/account", account.access).object()["user"].value("id", "");
  return account;
}

// Both runs of a test must start with the same path, or the second finds none of the first one's
// state.
std::vector<std::string> kept_service_flags(const std::filesystem::path& database) {
  return {"--method=email", "--development-only=false", "--state", database.string()};
}

// A kill -9: nothing of a clean stop runs.
void kill_outright(TestService& service) {
  // A failed ASSERT leaves only this function; the calling test carries on.
  ASSERT_EQ(::kill(service.pid(), SIGKILL), 0);
  // A process ended by a signal is reported as 128 plus the signal's number, here 128 + 9 = 137.
  // Any other number means that the service ended some other way than by this kill. Its end is
  // known by now, so the files can be read or opened by a second service.
  EXPECT_EQ(service.stop(), 128 + SIGKILL);
}

// What the kinds of state share: the teacher's account and studio, a course
// and a lesson, and whatever ids a kind's writing learns for its reading.
struct Classroom {
  // Must be set again after each restart and before any check, because the kinds send all their
  // requests to this port.
  int port = 0;
  // The tokens are issued before the kill and still used after it, so nearly all checks also
  // depend on the access token being kept.
  Account teacher;
  std::string tenant;
  std::string course;
  std::string lesson;
  // Kinds share this map: the recording reads the "session" that the class wrote. Asking for an id
  // that was not written yields an empty string and adds it to the map.
  std::map<std::string, std::string> ids;
  std::map<std::string, json> seen;  // what a kind read before the kill

  // The suffix has no leading slash: "courses" gives "/v1/tenants/<tenant>/courses".
  std::string tenant_path(const std::string& suffix) const { return "/v1/tenants/" + tenant + "/" + suffix; }
  std::string asset_path(const std::string& suffix) const { return "/asset-api/v1/tenants/" + tenant + "/" + suffix; }
};

// One kind of state: written (and read once) before the kill, read back
// after it.
struct Kind {
  // Shown through SCOPED_TRACE with any failure inside the kind, which is how a failing line
  // shared by many kinds is told apart.
  const char* name;
  // An ASSERT in here returns from this function alone, so the test still goes on to the other
  // kinds after a failed write.
  std::function<void(Classroom&)> write;
  // Runs once per classroom. The sign-in check spends the refresh token, so a second pass over the
  // same room would be refused.
  std::function<void(Classroom&)> check;
};

// An uploaded file through the whole upload flow, read until it is ready.
std::string upload_file(Classroom& room, const std::string& kind, const std::string& name, const std::string& bytes) {
  // The asset comes first because the upload is opened against its id. The bytes then go to the
  // upload, and the asset is what later reads ask for.
  const json asset = post(room.port, room.asset_path("assets"), {{"courseId", room.course}, {"name", name}, {"kind", kind}},
                          room.teacher.access)
                         .object();
  // The hash and the size describe the same bytes that part 1 sends below, so the three must
  // change together. The size travels as decimal text, as the revisions do.
  const std::string sha = quro_core::kit::sha256_hex(bytes);
  const json upload = post(room.port, room.asset_path("uploads"),
                           {{"assetId", asset.value("id", "")},
                            {"fileName", name},
                            {"bytes", std::to_string(bytes.size())},
                            {"declaredMime", "application/octet-stream"},
                            {"sha256", sha}},
                           room.teacher.access)
                          .object();
  const std::string id = upload.value("id", "");
  // The whole file is one part. The storage path takes neither a token nor an idempotency key,
  // only the upload's id in the path.
  EXPECT_EQ(exchange(room.port, "PUT", "/storage/assets/uploads/" + id + "/parts/1", bytes, {}, {},
                     "application/octet-stream")
                .status,
            200);
  EXPECT_EQ(post(room.port, room.asset_path("uploads/" + id + "/complete"), {{"expectedRevision", "1"}, {"parts", json::array()}},
                 room.teacher.access)
                .status,
            200);
  // Each read moves it on: sealing, then ready.
  std::string state;
  // Two reads are enough, one for each step, and the third is to spare. The bound makes an upload
  // that never gets ready fail at the check below instead of looping for ever.
  for (int read = 0; read < 3 && state != "ready"; ++read) {
    state = get(room.port, room.asset_path("uploads/" + id), room.teacher.access).object().value("state", "");
  }
  EXPECT_EQ(state, "ready");
  // The asset's id, not the upload's, since original_of() starts from the asset.
  return asset.value("id", "");
}

// The bytes of an asset's original, through a read grant as a client reads it.
std::string original_of(const Classroom& room, const std::string& asset_id) {
  // Follows the chain a client has to follow: the asset names its current version, the version's
  // manifest names the renditions, and a grant for the first rendition gives the URL of the bytes.
  const json asset = get(room.port, room.asset_path("assets/" + asset_id), room.teacher.access).object();
  const json manifest = get(room.port,
                            room.asset_path("assets/" + asset_id + "/versions/" + asset.value("currentVersionId", "") + "/manifest"),
                            room.teacher.access)
                            .object();
  // The reason is returned in place of the bytes, so the caller's comparison fails and prints what
  // the service answered. The same goes for a missing grant below.
  if (!manifest.contains("renditions")) return "no manifest: " + manifest.dump();
  const json grant = post(room.port, room.asset_path("read-grants"),
                          {{"manifestId", manifest["manifestId"]},
                           {"renditionIds", json::array({manifest["renditions"][0]["id"]})},
                           {"context", {{"kind", "course"}, {"courseId", room.course}}}},
                          room.teacher.access)
                         .object();
  if (!grant.contains("items")) return "no grant: " + grant.dump();
  // The grant's URL is cut down to its path from "/storage/" on, and the request goes to
  // room.port. No token is sent with it; the URL from the grant is enough.
  const std::string url = grant["items"][0]["url"];
  return get(room.port, url.substr(url.find("/storage/"))).body;
}

// The order of the list counts: the recording needs the session made by the class before it. One
// test reads everything back only after all the writes, so a new kind that adds a course, lesson
// or asset would upset the whole-list comparisons of earlier kinds there, though not in the test
// that checks each kind straight after its write.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> list{
      {"sign-ins: the access token, a refresh and a password",
       [](Classroom& room) {
         // The teacher signed in by code and has no password until now. The check can thus try
         // three separate things: the old access token, the refresh token and the password.
         EXPECT_EQ(post(room.port, "/v1/auth/email/password/set", {{"password", "一个够长的密码abc"}}, room.teacher.access).status, 200);
       },
       [](Classroom& room) {
         EXPECT_EQ(get(room.port, "/v1/account", room.teacher.access).status, 200);
         // This spends the refresh token. The old access token stays good afterwards, and the
         // checks of the later kinds rely on that.
         EXPECT_EQ(post(room.port, "/v1/auth/email/refresh", {{"refreshToken", room.teacher.refresh}}).status, 200);
         EXPECT_EQ(post(room.port, "/v1/auth/email/password", {{"email", "teacher@example.test"}, {"password", "一个够长的密码abc"}}).status,
                   200);
       }},
      {"the studio, its course and lesson",
       [](Classroom& room) {
         // Nothing is written here, as open_studio() already made the course and the lesson. This
         // only records how they read before the kill.
         room.seen["courses"] = get(room.port, room.tenant_path("courses"), room.teacher.access).object();
         room.seen["lessons"] = get(room.port, room.tenant_path("lessons"), room.teacher.access).object();
         room.seen["account"] = get(room.port, "/v1/account", room.teacher.access).object();
       },
       [](Classroom& room) {
         // The whole answers are compared, so a lost field, a changed version or another order of
         // the items fails as well as a missing item.
         EXPECT_EQ(get(room.port, room.tenant_path("courses"), room.teacher.access).object(), room.seen["courses"]);
         EXPECT_EQ(get(room.port, room.tenant_path("lessons"), room.teacher.access).object(), room.seen["lessons"]);
         EXPECT_EQ(get(room.port, "/v1/account", room.teacher.access).object(), room.seen["account"]);
       }},
      {"an invitation and the roll",
       [](Classroom& room) {
         ASSERT_EQ(post(room.port, room.tenant_path("invitations"),
                        {{"email", "invited@example.test"}, {"role", "student"}, {"courseId", room.course}}, room.teacher.access)
                       .status,
                   201);
         // Nobody has accepted the invitation yet, so this is the roll without the invited
         // student. It must read the same after the restart.
         room.seen["roll"] = get(room.port, room.tenant_path("courses/" + room.course + "/enrollments"), room.teacher.access).object();
       },
       [](Classroom& room) {
         // The invited address signs in for the first time here, after the kill. What has to
         // survive is therefore an invitation to an address that had no sign-in yet.
         const Account invited = sign_in(room.port, "invited@example.test");
         const json account = get(room.port, "/v1/account", invited.access).object();
         // Fatal, because the next line reads the first invitation.
         ASSERT_EQ(account["invitations"].size(), 1u) << account;
         EXPECT_EQ(account["invitations"][0]["tenantId"], room.tenant);
         EXPECT_EQ(get(room.port, room.tenant_path("courses/" + room.course + "/enrollments"), room.teacher.access).object(),
                   room.seen["roll"]);
       }},
      {"an uploaded file with its bytes",
       [](Classroom& room) { room.ids["upload"] = upload_file(room, "document", "notes.txt", "kept bytes \x01\x02"); },
       [](Classroom& room) { EXPECT_EQ(original_of(room, room.ids["upload"]), "kept bytes \x01\x02"); }},
      {"a web link material",
       [](Classroom& room) {
         room.ids["link"] = post(room.port, room.asset_path("web-links"),
                                 {{"courseId", room.course}, {"name", "词典"}, {"url", "https://example.test/dict"}}, room.teacher.access)
                                .object()
                                .value("id", "");
         // The list of the whole course is kept, not the link alone, so the link is also checked
         // in its place among the course's other materials.
         room.seen["assets"] = get(room.port, room.asset_path("assets?courseId=" + room.course), room.teacher.access).object();
       },
       [](Classroom& room) {
         EXPECT_EQ(get(room.port, room.asset_path("assets?courseId=" + room.course), room.teacher.access).object(),
                   room.seen["assets"]);
       }},
      {"a lesson plan, saved and published",
       [](Classroom& room) {
         const json made =
             post(room.port, room.asset_path("preparations"), {{"courseId", room.course}, {"title", "第一课"}}, room.teacher.access).object();
         room.ids["plan"] = made.value("id", "");
         // One item, placed in the "teach" stage. The stages themselves are sent back as the
         // service made them.
         const json item{{"id", "item-1"}, {"label", "生字卡"}, {"stage", "teach"}, {"minutes", 5}, {"note", "先读"}};
         // A new plan is at revision 1 and this save takes it to 2, which is the revision that
         // publishing names below. Another save in between would need both numbers moved on.
         ASSERT_EQ(post(room.port, room.asset_path("preparations/" + room.ids["plan"] + "/save"),
                        {{"expectedRevision", "1"}, {"title", "第一课 改"}, {"stages", made["stages"]}, {"items", json::array({item})}},
                        room.teacher.access)
                       .status,
                   200);
         room.ids["snapshot"] = post(room.port, room.asset_path("preparations/" + room.ids["plan"] + "/publish"),
                                     {{"expectedRevision", "2"}}, room.teacher.access)
                                    .object()
                                    .value("id", "");
         // Read after publishing, so the kept plan includes whatever publishing changed in it.
         room.seen["plan"] = get(room.port, room.asset_path("preparations/" + room.ids["plan"]), room.teacher.access).object();
         room.seen["plans"] = get(room.port, room.asset_path("preparations?courseId=" + room.course), room.teacher.access).object();
         // The published snapshot has an id and a path of its own, apart from the plan, and is
         // compared on its own.
         room.seen["snapshot"] =
             get(room.port, room.asset_path("preparation-snapshots/" + room.ids["snapshot"]), room.teacher.access).object();
       },
       [](Classroom& room) {
         EXPECT_EQ(get(room.port, room.asset_path("preparations/" + room.ids["plan"]), room.teacher.access).object(), room.seen["plan"]);
         EXPECT_EQ(get(room.port, room.asset_path("preparations?courseId=" + room.course), room.teacher.access).object(),
                   room.seen["plans"]);
         EXPECT_EQ(get(room.port, room.asset_path("preparation-snapshots/" + room.ids["snapshot"]), room.teacher.access).object(),
                   room.seen["snapshot"]);
       }},
      {"a class with its checkpoint and stage",
       [](Classroom& room) {
         // The session belongs to the lesson from open_studio(), which lets the check find it
         // again through the lesson.
         const json session = post(room.port, room.tenant_path("sessions"), {{"lessonId", room.lesson}, {"policy", json::object()}},
                                   room.teacher.access)
                                  .object();
         room.ids["session"] = session.value("id", "");
         // Joining comes before the checkpoint: the write below names lease term "1", the first
         // term of this new session.
         const json joined = post(room.port, room.tenant_path("sessions/" + room.ids["session"] + "/realtime/join"),
                                  {{"deviceId", "device-1"}, {"takeOver", true}}, room.teacher.access)
                                 .object();
         ASSERT_TRUE(joined.contains("identity")) << joined;
         // json::array marks the list of strokes as a list. With bare braces nlohmann decides by
         // the content whether it sees an object or an array, and a list of one object is easy to
         // get wrong.
         const json board{{"session", {{"status", "live"}}}, {"strokes", json::array({{{"id", "s1"}, {"points", {1, 2, 3}}}})}};
         // Through exchange() with a body dumped by hand, because post() sends only POST and the
         // checkpoint is a PUT.
         ASSERT_EQ(exchange(room.port, "PUT", room.tenant_path("sessions/" + room.ids["session"] + "/realtime/checkpoint"),
                            json{{"connectionId", "c-1"}, {"leaseTerm", "1"}, {"checkpoint", board}}.dump(), room.teacher.access)
                       .status,
                   200);
         ASSERT_EQ(post(room.port, room.tenant_path("sessions/" + room.ids["session"] + "/stage"), {{"stage", "teach"}},
                        room.teacher.access)
                       .status,
                   200);
         room.seen["checkpoint"] =
             get(room.port, room.tenant_path("sessions/" + room.ids["session"] + "/realtime/checkpoint"), room.teacher.access).object();
         room.seen["stage"] = get(room.port, room.tenant_path("sessions/" + room.ids["session"] + "/stage"), room.teacher.access).object();
       },
       [](Classroom& room) {
         // Found by the lesson and not by the session's id, so this fails if the session is kept
         // but no longer counts as the lesson's active one.
         EXPECT_EQ(get(room.port, room.tenant_path("lessons/" + room.lesson + "/active-session"), room.teacher.access)
                       .object()["session"]
                       .value("id", ""),
                   room.ids["session"]);
         EXPECT_EQ(get(room.port, room.tenant_path("sessions/" + room.ids["session"] + "/realtime/checkpoint"), room.teacher.access).object(),
                   room.seen["checkpoint"]);
         // Only the stage and its start are compared; other fields of the answer may differ
         // between the two reads.
         json stage = get(room.port, room.tenant_path("sessions/" + room.ids["session"] + "/stage"), room.teacher.access).object();
         EXPECT_EQ(stage.value("stage", ""), "teach");
         // The two defaults differ on purpose of the comparison: if startedAt were missing both
         // times, "" against "x" would still fail.
         EXPECT_EQ(stage.value("startedAt", ""), room.seen["stage"].value("startedAt", "x"));
       }},
      {"a recording with its bytes",
       [](Classroom& room) {
         // The client chooses a recording's id. It is fixed here and appears in the create call,
         // the storage path and the path of the finished video.
         const std::string id = "0b0e1c6a-6d7e-4a39-9b61-2f5d0c6e9a11";
         room.ids["recording"] = id;
         // Needs the session id from the class kind, so this kind has to stay after it in the
         // list.
         const std::string recordings = room.tenant_path("sessions/" + room.ids["session"] + "/recordings");
         // 9 is the length of the body "recording" sent below; the complete call repeats it.
         // Change the body and both numbers change.
         ASSERT_EQ(post(room.port, recordings, {{"recordingId", id}, {"live", false}, {"bytes", 9}, {"startedAt", 1}, {"endedAt", 2}},
                        room.teacher.access)
                       .status,
                   200);
         ASSERT_EQ(exchange(room.port, "PUT", "/storage/recordings/" + id + "/parts/1", "recording", {}, {}, "video/mp4").status, 200);
         ASSERT_EQ(post(room.port, recordings + "/" + id + "/complete", {{"bytes", 9}, {"endedAt", 2}}, room.teacher.access).status, 200);
       },
       [](Classroom& room) {
         // Read without a token, straight from storage under the recording's id. Status and body
         // are both checked, so a kept row whose bytes were lost does not pass.
         const Answer video = get(room.port, "/storage/recordings/" + room.ids["recording"] + ".mp4");
         EXPECT_EQ(video.status, 200);
         EXPECT_EQ(video.body, "recording");
       }},
      {"homework given to a student",
       [](Classroom& room) {
         // The test route sets the profile without a token. The teacher's own id serves as the
         // student's, which saves a second sign-in.
         ASSERT_EQ(exchange(room.port, "PUT", "/_test/profiles/" + room.tenant + "/students/" + room.teacher.id,
                            json{{"homework", json::array({{{"kind", "read"}, {"title", "读课文"}, {"status", "reviewed"}}})}}.dump())
                       .status,
                   204);
         room.seen["profile"] =
             get(room.port, room.tenant_path("study/students/" + room.teacher.id + "?since=0"), room.teacher.access).object();
         // Makes sure that there is something to lose: without it, a profile that never took the
         // homework would compare equal to itself after the restart.
         ASSERT_EQ(room.seen["profile"]["homework"].size(), 1u) << room.seen["profile"];
       },
       [](Classroom& room) {
         const json profile =
             get(room.port, room.tenant_path("study/students/" + room.teacher.id + "?since=0"), room.teacher.access).object();
         // Only the homework and the stars are compared, not the whole profile.
         EXPECT_EQ(profile["homework"], room.seen["profile"]["homework"]);
         EXPECT_EQ(profile["stars"], room.seen["profile"]["stars"]);
       }},
      {"a literacy test with its marks",
       [](Classroom& room) {
         // The teacher stands in for the student here too. The test's id is needed only for the
         // marks below and is not kept in the room.
         const json test = post(room.port, room.tenant_path("literacy/students/" + room.teacher.id + "/tests"),
                                {{"startedAt", 5}, {"shuffled", false}, {"source", "bank"}}, room.teacher.access)
                               .object();
         ASSERT_EQ(post(room.port, room.tenant_path("literacy/tests/" + test.value("id", "") + "/marks"),
                        {{"marks", json::array({{{"seq", 1}, {"hanzi", "人"}, {"correct", true}, {"ms", 800}, {"attempt", 1},
                                                 {"flipped", false}, {"at", 6}}})}},
                        room.teacher.access)
                       .status,
                   200);
         // The test route gives the tenant's literacy state as a whole, so the test and its marks
         // are compared together.
         room.seen["literacy"] = get(room.port, "/_test/literacy/" + room.tenant).object();
       },
       [](Classroom& room) { EXPECT_EQ(get(room.port, "/_test/literacy/" + room.tenant).object(), room.seen["literacy"]); }},
      {"an answered write, replayed under its key",
       [](Classroom& room) {
         // A fixed key instead of a generated one, because the check has to send the very same key
         // again.
         const Answer made = post(room.port, "/v1/records", {{"once", true}}, room.teacher.access, "record-once");
         ASSERT_EQ(made.status, 201);
         room.seen["once"] = made.object();
       },
       [](Classroom& room) {
         // Path, body, account and key are all those of the first write. With a fresh key this
         // would be a new record, and the answer would not be marked as replayed.
         const Answer again = post(room.port, "/v1/records", {{"once", true}}, room.teacher.access, "record-once");
         EXPECT_TRUE(again.replayed) << "a repeat after the restart must not make a second record";
         EXPECT_EQ(again.object(), room.seen["once"]);
       }},
      {"a record of the record store",
       [](Classroom& room) {
         // Written under a generated key, so unlike the kind above this one is about the record
         // itself, read back by its id.
         room.ids["record"] = post(room.port, "/v1/records", {{"note", "留下"}}, room.teacher.access).object().value("id", "");
       },
       [](Classroom& room) {
         const json record = get(room.port, "/v1/records/" + room.ids["record"], room.teacher.access).object();
         EXPECT_EQ(record["data"], json({{"note", "留下"}})) << record;
       }},
      {"uploaded diagnostics",
       [](Classroom& room) {
         // The log's bytes travel inside JSON and are therefore base64 text.
         ASSERT_EQ(post(room.port, room.tenant_path("diagnostics"),
                        {{"name", "log.txt"}, {"device", "d1"}, {"data", quro_core::kit::base64_encode("日志")}}, room.teacher.access)
                       .status,
                   201);
         room.seen["diagnostics"] = get(room.port, "/_test/diagnostics").object();
       },
       [](Classroom& room) { EXPECT_EQ(get(room.port, "/_test/diagnostics").object(), room.seen["diagnostics"]); }},
  };
  return list;
}

// A teacher signed in by e-mail with a studio, a course and a lesson: what
// every kind's write builds on.
void open_studio(Classroom& room, int port) {
  // Each step uses what the one before it gave: the port for the sign-in, the token for the
  // studio, the studio's id for the paths, the course's id for the lesson. The order can't change.
  room.port = port;
  room.teacher = sign_in(room.port, "teacher@example.test");
  room.tenant = post(room.port, "/v1/account/bootstrap", {{"name", "留存工作室"}, {"homeRegion", "cn"}}, room.teacher.access)
                    .object()
                    .value("id", "");
  room.course = post(room.port, room.tenant_path("courses"), {{"title", "阅读"}, {"teacherIds", json::array({room.teacher.id})}},
                     room.teacher.access)
                    .object()
                    .value("id", "");
  // The times are in UTC: 08:00 to 08:45, which is 16:00 to 16:45 in the lesson's own zone.
  room.lesson = post(room.port, room.tenant_path("lessons"),
                     {{"courseId", room.course},
                      {"title", "第一课"},
                      {"startsAt", "2030-01-01T08:00:00Z"},
                      {"endsAt", "2030-01-01T08:45:00Z"},
                      {"timeZone", "Asia/Shanghai"}},
                     room.teacher.access)
                    .object()
                    .value("id", "");
}

TEST(TestServiceStore, EveryKindOfStateOutlivesAKill) {
  // Declared before the services and so destroyed after them: the folder stays until the last
  // service using it is gone.
  quro_test::TempDir folder;
  const std::filesystem::path database = folder / "state.sqlite";
  // Outside the inner block, as it carries the tokens, ids and earlier answers from the first
  // service to the second.
  Classroom room;
  {
    TestService first(kept_service_flags(database));
    open_studio(room, first.port());
    // The lesson comes last in the chain of open_studio(), so this one check also catches a studio
    // or course that was not made.
    ASSERT_FALSE(room.lesson.empty());
    for (const Kind& kind : kinds()) {
      SCOPED_TRACE(kind.name);
      kind.write(room);
    }
    // One kill after all the writes, so the second service has to bring everything back in a
    // single start.
    kill_outright(first);
  }
  // The database is the user's alone, and so are the files beside it.
  EXPECT_EQ(quro_test::mode_of(database), 0600u);
  std::filesystem::path files = database;
  // += adds to the file name, giving "state.sqlite.files" beside the database; / would give a path
  // below it.
  files += ".files";
  EXPECT_EQ(quro_test::mode_of(files), 0700u);
  // The iterator throws if the directory does not exist, so a service that wrote no files at all
  // fails here too. Of the entries below it, only regular files have their mode checked.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(files)) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(quro_test::mode_of(entry.path()), 0600u) << entry.path();
    }
  }

  TestService second(kept_service_flags(database));
  // The second service's port replaces the first one's before any check sends a request.
  room.port = second.port();
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    kind.check(room);
  }
}

// Each request's commit turns only the kinds it may have changed into
// rows: a kill right after each kind's last write (or read that moves it
// on, as an upload read until it is ready) still loses nothing of it.
TEST(TestServiceStore, EachKindOutlivesAKillRightAfterItsOwnWrite) {
  quro_test::TempDir folder;
  const std::filesystem::path database = folder / "state.sqlite";
  Classroom room;
  // Held by pointer because the service is replaced in each round of the loop.
  auto service = std::make_unique<TestService>(kept_service_flags(database));
  open_studio(room, service->port());
  ASSERT_FALSE(room.lesson.empty());
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    kind.write(room);
    kill_outright(*service);
    // The old object goes before the new one is made. Assigning directly would construct the new
    // service while the old object still existed.
    service.reset();
    service = std::make_unique<TestService>(kept_service_flags(database));
    room.port = service->port();
    // The service that passed this check also takes the next kind's write. Later kinds thus work
    // on state that was already reloaded several times: with thirteen kinds there are fourteen
    // starts.
    kind.check(room);
  }
}

TEST(TestServiceStore, EmailAccountsHaveUuidIdsThatLastAcrossSignIns) {
  quro_test::TempDir folder;
  TestService service(kept_service_flags(folder / "state.sqlite"));
  const Account first = sign_in(service.port(), "uuid@example.test");
  const Account other = sign_in(service.port(), "other@example.test");
  for (const Account& account : {first, other}) {
    // Parsing alone may not settle the spelling, so the parsed value is also turned back into text
    // and must equal the id exactly.
    auto parsed = quro_core::kit::Uuid::parse(account.id);
    ASSERT_TRUE(parsed.has_value()) << account.id;
    EXPECT_EQ(parsed->to_string(), account.id) << "the hyphenated lower-case form";
  }
  EXPECT_NE(first.id, other.id);
  EXPECT_EQ(sign_in(service.port(), "uuid@example.test").id, first.id) << "the same address is the same account";
  // The renewed access token must lead to the same account, not only be accepted.
  const json renewed = post(service.port(), "/v1/auth/email/refresh", {{"refreshToken", first.refresh}}).object();
  EXPECT_EQ(get(service.port(), "/v1/account", renewed.value("accessToken", "")).object()["user"]["id"], first.id);
  // The display name is the part of the address before the "@". The first access token still works
  // here, after another sign-in and a refresh.
  EXPECT_EQ(get(service.port(), "/v1/account", first.access).object()["user"]["displayName"], "uuid");
}

TEST(TestServiceStore, AnAcceptedCourseInvitationPutsTheStudentOnTheRoll) {
  quro_test::TempDir folder;
  TestService service(kept_service_flags(folder / "state.sqlite"));
  const int port = service.port();
  const Account teacher = sign_in(port, "owner@example.test");
  const std::string tenant =
      post(port, "/v1/account/bootstrap", {{"name", "工作室"}, {"homeRegion", "cn"}}, teacher.access).object().value("id", "");
  // Ends in a slash, so the paths below add their suffix without one.
  const std::string base = "/v1/tenants/" + tenant + "/";
  const std::string course =
      post(port, base + "courses", {{"title", "口语"}, {"teacherIds", json::array({teacher.id})}}, teacher.access).object().value("id", "");
  // Invited before the student ever signed in: the invitation waits on the
  // account the address gets.
  const json invitation =
      post(port, base + "invitations", {{"email", "pupil@example.test"}, {"role", "student"}, {"courseId", course}}, teacher.access)
          .object();
  const Account student = sign_in(port, "pupil@example.test");
  // Accepted with the student's token; the teacher who sent the invitation takes no part in this
  // step.
  ASSERT_EQ(post(port, base + "invitations/accept", {{"id", invitation.value("id", "")}}, student.access).status, 200);

  const json roll = get(port, base + "courses/" + course + "/enrollments", teacher.access).object();
  ASSERT_EQ(roll["items"].size(), 1u) << roll;
  // The whole enrollment is compared, so an added field fails too. The version is text, "1", not a
  // number.
  EXPECT_EQ(roll["items"][0]["enrollment"],
            json({{"userId", student.id}, {"role", "student"}, {"status", "active"}, {"version", "1"}}));
  EXPECT_EQ(roll["items"][0]["displayName"], "pupil");
  EXPECT_EQ(roll["items"][0]["accountAvailable"], true);

  // The teacher's students list them; the student's own page shows the course.
  const json roster = get(port, base + "study/students?since=0", teacher.access).object();
  ASSERT_EQ(roster["students"].size(), 1u) << roster;
  EXPECT_EQ(roster["students"][0]["userId"], student.id);
  EXPECT_EQ(roster["students"][0]["courses"][0]["id"], course);
  EXPECT_EQ(roster["students"][0]["courses"][0]["teachers"][0]["userId"], teacher.id);
  // With the student's own token, where the roll and the roster above were read with the
  // teacher's.
  const Answer profile = get(port, base + "study/students/" + student.id + "?since=0", student.access);
  ASSERT_EQ(profile.status, 200) << profile.body;
  ASSERT_EQ(profile.object()["courses"].size(), 1u) << profile.body;
  EXPECT_EQ(profile.object()["courses"][0]["id"], course);

  // Accepted again (a second invitation) it stays one row.
  const json again =
      post(port, base + "invitations", {{"email", "pupil@example.test"}, {"role", "student"}, {"courseId", course}}, teacher.access)
          .object();
  // The second acceptance must succeed, not be refused; the next line then shows that it added no
  // row.
  ASSERT_EQ(post(port, base + "invitations/accept", {{"id", again.value("id", "")}}, student.access).status, 200);
  EXPECT_EQ(get(port, base + "courses/" + course + "/enrollments", teacher.access).object()["items"].size(), 1u);
}

// Every byte the database keeps, its write-ahead log included.
std::string database_bytes(const std::filesystem::path& database) {
  std::string bytes;
  // The database itself and the two side files SQLite may keep next to it. After a kill the latest
  // rows can still be in the -wal file alone, so reading only the first would miss them.
  for (const char* suffix : {"", "-wal", "-journal"}) {
    std::filesystem::path file = database;
    file += suffix;
    // Which side files exist depends on the journal mode and on how the service ended, so a
    // missing one is simply passed over.
    if (std::filesystem::exists(file)) bytes += quro_test::read_file(file).value_or("");
  }
  return bytes;
}

TEST(TestServiceStore, KeepsNoSecretInTheClear) {
  quro_test::TempDir folder;
  const std::filesystem::path database = folder / "state.sqlite";
  const std::string password = "一个够长的密码secret-xyz";
  // Used by position further down: 0 the password, 1 the answered challenge, 2 the unanswered one,
  // 3 and 4 the access and refresh tokens of the code sign-in, 5 and 6 those of the password
  // sign-in. A secret added in between shifts the later uses.
  std::vector<std::string> secrets{password};
  {
    TestService first(kept_service_flags(database));
    const int port = first.port();
    const json challenge = post(port, "/v1/auth/email/code", {{"email", "secret@example.test"}}).object();
    const std::string mailed = challenge.value("challenge", "");
    secrets.push_back(mailed);
    // A challenge not yet answered is kept as well.
    secrets.push_back(post(port, "/v1/auth/email/code", {{"email", "later@example.test"}}).object().value("challenge", ""));
    const json tokens =
        post(port, "/v1/auth/email/verify", {{"email", "secret@example.test"}, {"challenge", mailed}, {"code", "246810"}}).object();
    const std::string access = tokens.value("accessToken", "");
    ASSERT_EQ(post(port, "/v1/auth/email/password/set", {{"password", password}}, access).status, 200);
    const json signed_in = post(port, "/v1/auth/email/password", {{"email", "secret@example.test"}, {"password", password}}).object();
    // Without this a refused password sign-in would put empty strings among the secrets.
    ASSERT_TRUE(signed_in.contains("accessToken")) << signed_in;
    for (const json& issued : {tokens, signed_in}) {
      secrets.push_back(issued.value("accessToken", ""));
      secrets.push_back(issued.value("refreshToken", ""));
    }
    // Killed before the bytes are read, so no clean close tidies the log away first and the search
    // sees what a crash leaves behind.
    kill_outright(first);
  }
  const std::string kept = database_bytes(database);
  // Nothing is found in an empty text, so without this a wrong path would let the search below
  // pass.
  ASSERT_FALSE(kept.empty());
  for (const std::string& secret : secrets) {
    // Guards the search: a token that was missing is an empty string, which find() meets at
    // position 0, and a very short one could turn up by chance. The password is 31 bytes long,
    // seven characters of three bytes and ten of one.
    ASSERT_GE(secret.size(), 16u);
    EXPECT_EQ(kept.find(secret), std::string::npos) << "kept in the clear: " << secret;
  }

  // What is kept still recognises them, and only them.
  TestService second(kept_service_flags(database));
  const int port = second.port();
  EXPECT_EQ(get(port, "/v1/account", secrets[3]).status, 200) << "the access token of the code sign-in";
  // One character more and the token is refused, so the kept form is matched in full and not by
  // its beginning.
  EXPECT_EQ(get(port, "/v1/account", secrets[3] + "x").status, 401);
  EXPECT_EQ(post(port, "/v1/auth/email/password", {{"email", "secret@example.test"}, {"password", password}}).status, 200);
  struct Refused {
    const char* what;
    const char* email;
    std::string password;
  };
  // All three get the same 401. The last one pairs an address that has only a pending challenge
  // with the password of the other account.
  for (const Refused& refused : {Refused{"a wrong password", "secret@example.test", password + "!"},
                                 Refused{"an empty password", "secret@example.test", ""},
                                 Refused{"an address without a password", "later@example.test", password}}) {
    EXPECT_EQ(post(port, "/v1/auth/email/password", {{"email", refused.email}, {"password", refused.password}}).status, 401)
        << refused.what;
  }
  // The order matters: the first use must succeed after the restart, and only then can the second
  // show that the use was recorded.
  EXPECT_EQ(post(port, "/v1/auth/email/refresh", {{"refreshToken", secrets[4]}}).status, 200);
  EXPECT_EQ(post(port, "/v1/auth/email/refresh", {{"refreshToken", secrets[4]}}).status, 401) << "a refresh token is good once";
  // The challenge was issued before the kill and is answered after it. The refused password
  // sign-in on the same address just above has not used it up.
  const json later =
      post(port, "/v1/auth/email/verify", {{"email", "later@example.test"}, {"challenge", secrets[2]}, {"code", "246810"}}).object();
  EXPECT_TRUE(later.contains("accessToken")) << "the kept challenge: " << later;
}

// The test's own handle on a state database.
class Database {
 public:
  explicit Database(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &database_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
  }
  // No copies: two objects with one handle would close it twice.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() { sqlite3_close(database_); }

  // Takes several statements in one text, separated by semicolons, and stops at the first that
  // fails.
  void run(const std::string& text) {
    char* error = nullptr;
    if (sqlite3_exec(database_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) ADD_FAILURE() << text << ": " << error;
    // SQLite allocates the message and the caller frees it. On success the pointer is still null,
    // and freeing null does nothing.
    sqlite3_free(error);
  }
  // The rows of a query, each as its columns' texts.
  std::vector<std::vector<std::string>> rows(const std::string& text) {
    std::vector<std::vector<std::string>> all;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database_, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << text << ": " << sqlite3_errmsg(database_);
      return all;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // Copied at once, because SQLite's pointer holds only until the next step. A NULL column
        // becomes an empty string, so the two can't be told apart here.
        row.emplace_back(bytes == nullptr ? "" : bytes);
      }
      all.push_back(std::move(row));
    }
    // Must come before the handle is closed: sqlite3_close refuses to close while a statement is
    // still open.
    sqlite3_finalize(statement);
    return all;
  }

 private:
  sqlite3* database_ = nullptr;
};

// An SQL text literal: the text goes between single quotes and each quote inside is doubled, so
// it's becomes 'it''s'. The JSON rows below go into the statements this way.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// A file of the format before, which held a tenant's courses and lessons in
// the tenant's one row: the service takes it, writes each course and lesson
// as a row of its own, and from then on a course's change rewrites that
// course's row alone.
TEST(TestServiceStore, TakesTheOlderFormatAndWritesOnlyTheChangedCourse) {
  quro_test::TempDir folder;
  const std::filesystem::path file = folder / "state.sqlite";
  const std::string tenant = "00000000-0000-4000-8000-0000000000a1";
  const std::string teacher = "kept-teacher";
  // This title alone is 100,000 characters, which is why the failure message below prints only the
  // first 300 of the list.
  const json first{{"id", "c1"}, {"title", std::string(100'000, 'x')}, {"teacherIds", {teacher}}, {"status", "active"}, {"version", "1"}};
  const json second{{"id", "c2"}, {"title", "口语"}, {"teacherIds", {teacher}}, {"status", "active"}, {"version", "1"}};
  const json lesson{{"id", "l1"}, {"courseId", "c2"}, {"title", "第一课"}, {"startsAt", "2030-01-01T01:00:00Z"},
                    {"endsAt", "2030-01-01T02:00:00Z"}, {"timeZone", "UTC"}, {"status", "scheduled"}, {"version", "1"}};
  {
    // The inner block closes this handle before the service opens the file.
    Database made(file);
    // Format 3 is what makes the service treat the file as the older one; it is 4 once the service
    // has taken it over.
    made.run("CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
             "CREATE TABLE kept(kind TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (kind, key)) WITHOUT ROWID;"
             "INSERT INTO meta VALUES('format', '3'), ('port', '0');");
    // The owner membership is what lets this teacher's token read and change the tenant's courses
    // below.
    const json user{{"display_name", "老师"}, {"memberships", {{{"tenant_id", tenant}, {"role", "owner"}}}}, {"invitations", json::array()}};
    // In the older row each course and lesson is itself a JSON text inside the tenant's JSON,
    // hence the dump() of parts that are dumped again with the whole.
    const json old_tenant{{"courses", {first.dump(), second.dump()}}, {"lessons", {lesson.dump()}}, {"page_size", 50}};
    made.run("INSERT INTO kept VALUES('catalog.users', " + quoted(teacher) + ", " + quoted(user.dump()) + "), ('catalog.tenants', " +
             quoted(tenant) + ", " + quoted(old_tenant.dump()) + ");");
  }
  const std::string courses = "/v1/tenants/" + tenant + "/courses";
  // A session for the kept account through the test route, as this account has no e-mail sign-in.
  // Each call asks the running service for a new token.
  auto token_of = [&](int port) {
    return json::parse(exchange(port, "POST", "/_test/session", json{{"subject", teacher}}.dump()).body).value("accessToken", "");
  };
  {
    TestService service(kept_service_flags(file));
    const json listed = get(service.port(), courses, token_of(service.port())).object();
    // Same content and same order as in the old row, c1 before c2.
    ASSERT_EQ(listed["items"], json::array({first, second})) << listed.dump().substr(0, 300);
    EXPECT_EQ(get(service.port(), "/v1/tenants/" + tenant + "/lessons", token_of(service.port())).object()["items"],
              json::array({lesson}));
    // A clean stop here, unlike the kills above, so the test's own handle opens a database that no
    // process is using.
    ASSERT_EQ(service.stop(), 0);
  }
  {
    Database kept(file);
    EXPECT_EQ(kept.rows("SELECT value FROM meta WHERE name = 'format'"), (std::vector<std::vector<std::string>>{{"4"}}));
    // A course's key is the tenant's id and the course's place as ten digits: c1 is at 0000000000
    // and c2 at 0000000001.
    EXPECT_EQ(kept.rows("SELECT key FROM kept WHERE kind = 'catalog.courses'"),
              (std::vector<std::vector<std::string>>{{tenant + "/0000000000"}, {tenant + "/0000000001"}}));
    const auto tenant_row = kept.rows("SELECT value FROM kept WHERE kind = 'catalog.tenants'");
    ASSERT_EQ(tenant_row.size(), 1u);
    // The courses must have moved out of the tenant's row, not been copied, or a change to one
    // would still touch that row.
    EXPECT_FALSE(json::parse(tenant_row[0][0]).contains("courses")) << tenant_row[0][0];
    // Every row the service writes from now on, in a table of the test's.
    kept.run("CREATE TABLE written(kind TEXT, key TEXT);"
             "CREATE TRIGGER kept_inserted AFTER INSERT ON kept BEGIN INSERT INTO written VALUES(new.kind, new.key); END;"
             "CREATE TRIGGER kept_updated AFTER UPDATE ON kept BEGIN INSERT INTO written VALUES(new.kind, new.key); END;");
  }
  {
    TestService service(kept_service_flags(file));
    // The change is to c2, whose version is still "1" after the move to the new format.
    const json change{{"title", "口语二"}, {"teacherIds", {teacher}}, {"status", "active"}, {"expectedVersion", "1"}};
    const Answer changed = exchange(service.port(), "PUT", courses + "/c2", change.dump(), token_of(service.port()));
    ASSERT_EQ(changed.status, 200) << changed.body;
    ASSERT_EQ(service.stop(), 0);
  }
  Database kept(file);
  // Exactly one row: c2, at place 1, written once over the service's whole run, its start and stop
  // included. Neither c1 nor the tenant's row may appear. Kinds outside "catalog." are left out,
  // as the new session may write rows of its own.
  EXPECT_EQ(kept.rows("SELECT kind, key FROM written WHERE kind LIKE 'catalog.%'"),
            (std::vector<std::vector<std::string>>{{"catalog.courses", tenant + "/0000000001"}}));
}

TEST(TestServiceStore, RefusesToStartOnAFileThatIsNoStateDatabase) {
  quro_test::TempDir folder;
  const std::filesystem::path file = folder / "state.json";
  const std::string text = R"({"format":1,"port":1})";
  // The stream is a temporary, so the text is flushed and the file closed before the service
  // starts.
  std::ofstream(file) << text;
  // Stays as it is if the constructor doesn't throw; the check below then fails and prints
  // "started".
  std::string failure = "started";
  try {
    TestService service(kept_service_flags(file));
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }
  EXPECT_NE(failure.find("exited with status 1"), std::string::npos) << failure;
  // The file stays as it was for the user to look at.
  EXPECT_EQ(quro_test::read_file(file), text);
}

}  // namespace
}  // namespace kept_state_test
