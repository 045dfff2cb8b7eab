// Media grants against the local test service: a participant joins a class,
// asks for its grant through the scene access and the service's answer is
// bent one member at a time to see each rule refuse it with its message.
// The relay part of a real grant finally registers with the service's own
// UDP relay and carries an event between two participants.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <utility>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/media/grant.h"
#include "control/scene/access.h"
#include "kit/base64.h"
#include "kit/clock.h"
#include "kit/random.h"
#include "kit/rfc3339.h"
#include "kit/uuid.h"
#include "rtc_auth.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/media_control.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"
#include "transport/fake_relay.h"
#include "transport/relay.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::control::Client;
using quro_core::control::ClientOptions;
using quro_core::control::kBadAnswerFormat;
using quro_core::control::scene::Access;
using quro_core::kit::VirtualClock;
using quro_core::transport::Channel;
using quro_core::transport::ConnectionState;
using quro_core::transport::Order;
using quro_test::AnswerChange;
using quro_test::message_of;
namespace media = quro_core::control::media;
namespace relay = quro_core::transport::relay;

constexpr std::string_view kSucceeded = "(succeeded)";

std::string new_uuid() { return quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string(); }

// Standard Base64 of `count` zero bytes, optionally with the unused low bits
// of its last symbol set (a second spelling of the same bytes).
enum class TrailingBits { Zero, Set };
std::string zeros_base64(std::size_t count, TrailingBits bits = TrailingBits::Zero) {
  std::string text = quro_core::kit::base64_encode(std::string(count, '\0'));
  if (bits == TrailingBits::Set) text[text.find_last_not_of('=')] = 'B';
  return text;
}

class MediaGrantTest : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    environment_.unset(media::kRelayAddressVariable);
  }

  // A signed-in client on this test's virtual clock.
  Client student() {
    ClientOptions options;
    options.clock = &clock_;
    return signed_in(options);
  }

  // A new class session of a new tenant; its id.
  std::string new_class() {
    tenant_ = quro_test::new_tenant();
    return classroom_.create_session({.tenant = tenant_}).at("id").get<std::string>();
  }

  // `client` joins `session` anew (a new connection) and gets its access.
  Access access_for(Client& client, const std::string& session) {
    joined_ = quro_test::join_class(client, tenant_, session);
    // Asking for a grant never reaches the engine, so the handle of this
    // access leads nowhere.
    return Access{quro_core::realtime::Handle(nullptr), client.clone(), tenant_, joined_.session_id,
                  joined_.connection_id, joined_.lease_term};
  }

  // Asks once with the answers of `session` bent by `change`, from a fresh
  // connection: a new body, so an unsettled key of an earlier unreadable
  // answer is never reused.
  quro_core::Result<media::TimedGrant> ask(Client& client, const std::string& session,
                                           const AnswerChange& change) {
    media_.change_answers(session, change);
    Access access = access_for(client, session);
    return access.media_grant(joined_.plan, joined_.participant_id);
  }

  std::string expiring_in(std::chrono::nanoseconds left) const {
    return quro_core::kit::write_rfc3339_utc(clock_.wall() + left);
  }

  // Near the real time, so that the service's own "expiresAt" lies about
  // 300 s ahead of it.
  VirtualClock clock_{quro_core::kit::SleepMode::Advance,
                      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())};
  quro_test::ClassroomControl classroom_{service().url()};
  quro_test::MediaControl media_{service().url()};
  quro_test::ScopedEnvironment environment_;
  std::string tenant_;
  quro_test::JoinedParticipant joined_;
};

TEST_F(MediaGrantTest, AnHonestGrantIsAskedForTheBindingAndUsedForAtMostFiveMinutes) {
  Client client = student();
  const std::string session = new_class();
  Access access = access_for(client, session);
  control().clear_requests();
  const auto asked = clock_.now();

  auto timed = access.media_grant(joined_.plan, joined_.participant_id);
  ASSERT_TRUE(timed) << timed.error();

  const std::vector<ordered_json> issued = media_.issued(session);
  ASSERT_EQ(issued.size(), 1u);
  const media::Grant& grant = timed->grant;
  EXPECT_EQ(grant.class_session_id, session);
  EXPECT_EQ(grant.participant_id, joined_.participant_id);
  EXPECT_EQ(grant.media_epoch, joined_.plan.at("mediaEpoch"));
  EXPECT_EQ(grant.provider_room_id, joined_.plan.at("providerRoomId"));
  EXPECT_EQ(grant.vendor_user_id, issued[0].at("vendorUserId"));
  EXPECT_EQ(grant.token, issued[0].at("token"));
  EXPECT_EQ(grant.private_map_key, issued[0].at("privateMapKey"));
  EXPECT_EQ(grant.app_id, "1400000001");
  EXPECT_EQ(grant.room_protection, "advanced");
  // The service grants 300 s (a second more when its clock ticked over).
  EXPECT_EQ(timed->expires, asked + 300s);

  auto relay_grant = grant.relay_grant();
  ASSERT_TRUE(relay_grant && *relay_grant) << message_of(relay_grant);
  EXPECT_EQ((*relay_grant)->address.to_text(), issued[0].at("relay").at("address"));
  EXPECT_EQ((*relay_grant)->ticket.size(), 80u);

  // One POST with the plan's epoch and provider and this connection.
  auto requests = control().requests("/v1/tenants/");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/tenants/" + tenant_ + "/sessions/" + session + "/credentials");
  EXPECT_TRUE(requests[0].idempotency_key);
  EXPECT_EQ(requests[0].body, (ordered_json{{"mediaEpoch", joined_.plan.at("mediaEpoch")},
                                            {"provider", "trtc"},
                                            {"connectionId", joined_.connection_id},
                                            {"leaseTerm", joined_.lease_term}})
                                  .dump());
}

// The service's rotation moves a class to a new epoch and room: the old
// plan's grant is refused, and the plan of the next join is granted.
TEST_F(MediaGrantTest, ARotatedClassIsGrantedOnlyOnItsNewPlan) {
  Client client = student();
  const std::string session = new_class();
  Access first = access_for(client, session);
  const quro_test::JoinedParticipant before = joined_;
  ASSERT_TRUE(first.media_grant(before.plan, before.participant_id));

  std::set<std::string> rooms{before.plan.at("providerRoomId").get<std::string>()};
  std::string epoch = before.plan.at("mediaEpoch");
  for (int rotation = 1; rotation <= 2; ++rotation) {
    const ordered_json rotated = media_.rotate(session);
    EXPECT_EQ(rotated.at("mediaEpoch"), std::to_string(std::stoull(epoch) + 1));
    epoch = rotated.at("mediaEpoch");
    EXPECT_TRUE(rooms.insert(rotated.at("providerRoomId").get<std::string>()).second) << "a room used before";
    EXPECT_TRUE(quro_core::rtc_auth::valid_room(rotated.at("providerRoomId").get<std::string>()));
    EXPECT_TRUE(classroom_.read(session).connections.empty()) << "every client must join again";

    EXPECT_FALSE(first.media_grant(before.plan, before.participant_id)) << "granted on a rotated plan";
    Access again = access_for(client, session);
    EXPECT_EQ(joined_.plan.at("mediaEpoch"), epoch);
    EXPECT_EQ(joined_.plan.at("providerRoomId"), rotated.at("providerRoomId"));
    auto granted = again.media_grant(joined_.plan, joined_.participant_id);
    ASSERT_TRUE(granted) << granted.error();
    EXPECT_EQ(granted->grant.provider_room_id, rotated.at("providerRoomId"));
  }
  EXPECT_THROW(media_.rotate("no-such-session"), std::runtime_error);
}

// A test can shorten the grants that follow a participant's first: each
// later grant lasts the next listed lifetime, and the last one repeats.
TEST_F(MediaGrantTest, AParticipantsLaterGrantsLastTheListedLifetimesTheLastRepeating) {
  Client client = student();
  const std::string session = new_class();
  quro_test::AnswerChange change;
  change.lifetimes = {90s, 40s, 20s};
  media_.change_answers(session, change);
  const std::vector<std::chrono::seconds> wanted = {90s, 40s, 20s, 20s};
  std::vector<std::pair<std::chrono::system_clock::time_point, std::chrono::system_clock::time_point>> asked;
  std::string participant;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // A new connection each time, as a rejoin asks, so no answer is replayed.
    Access access = access_for(client, session);
    if (i > 0) {
      ASSERT_EQ(joined_.participant_id, participant);
    }
    participant = joined_.participant_id;
    const auto before = std::chrono::system_clock::now();
    auto timed = access.media_grant(joined_.plan, joined_.participant_id);
    ASSERT_TRUE(timed) << timed.error();
    asked.emplace_back(before, std::chrono::system_clock::now());
  }
  const std::vector<ordered_json> issued = media_.issued(session);
  ASSERT_EQ(issued.size(), wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    SCOPED_TRACE(i);
    auto expires = quro_core::kit::parse_rfc3339(issued[i].at("expiresAt").get<std::string>());
    ASSERT_TRUE(expires) << expires.error();
    // The service writes whole seconds of its own clock.
    EXPECT_GE(expires->instant, asked[i].first + wanted[i] - 1s);
    EXPECT_LE(expires->instant, asked[i].second + wanted[i] + 1s);
  }
}

struct AnswerCase {
  const char* name;
  ordered_json set;  // JSON pointer → value
  std::vector<std::string> remove;
  std::string_view expected;  // kSucceeded or the message
};

TEST_F(MediaGrantTest, EveryMemberOfTheAnswerIsCheckedAgainstTheClassAndThePlan) {
  const std::string mismatch(media::kMismatch);
  const AnswerCase cases[] = {
      {"honest", ordered_json::object(), {}, kSucceeded},
      {"provider in capitals", {{"/provider", "TRTC"}}, {}, mismatch},
      {"another class session", {{"/classSessionId", new_uuid()}}, {}, mismatch},
      {"another participant", {{"/participantId", new_uuid()}}, {}, mismatch},
      {"another media epoch", {{"/mediaEpoch", "1"}}, {}, mismatch},
      {"another user id", {{"/vendorUserId", "someone_else"}}, {}, mismatch},
      {"another room", {{"/providerRoomId", "another_room"}}, {}, mismatch},
      {"app id 0", {{"/appId", "0"}}, {}, mismatch},
      {"app id past 32 bits", {{"/appId", "4294967296"}}, {}, mismatch},
      {"app id empty", {{"/appId", ""}}, {}, mismatch},
      {"app id only a sign", {{"/appId", "+"}}, {}, mismatch},
      {"app id negative", {{"/appId", "-1"}}, {}, mismatch},
      {"app id with a blank before", {{"/appId", " 1"}}, {}, mismatch},
      {"app id with a blank after", {{"/appId", "1 "}}, {}, mismatch},
      {"app id with an exponent", {{"/appId", "1e3"}}, {}, mismatch},
      {"app id 1", {{"/appId", "1"}}, {}, kSucceeded},
      {"app id with a plus", {{"/appId", "+1400000001"}}, {}, kSucceeded},
      {"app id at the top", {{"/appId", "4294967295"}}, {}, kSucceeded},
      {"app id with leading zeros", {{"/appId", "0004294967295"}}, {}, kSucceeded},
      {"token empty", {{"/token", ""}}, {}, mismatch},
      {"token of 8192 bytes", {{"/token", std::string(8192, 't')}}, {}, kSucceeded},
      {"token of 8193 bytes", {{"/token", std::string(8193, 't')}}, {}, mismatch},
      {"room key empty", {{"/privateMapKey", ""}}, {}, mismatch},
      {"room key of 8192 bytes", {{"/privateMapKey", std::string(8192, 'k')}}, {}, kSucceeded},
      {"room key of 8193 bytes", {{"/privateMapKey", std::string(8193, 'k')}}, {}, mismatch},
      {"room protection is not examined", {{"/roomProtection", "none"}}, {}, kSucceeded},
      {"unknown members are ignored", {{"/extra", {1, 2}}}, {}, kSucceeded},
      {"relay null", {{"/relay", nullptr}}, {}, kSucceeded},
      {"relay absent", ordered_json::object(), {"/relay"}, kSucceeded},
      // Unreadable answers: the pipeline's decoding message.
      {"token missing", ordered_json::object(), {"/token"}, kBadAnswerFormat},
      {"room protection missing", ordered_json::object(), {"/roomProtection"}, kBadAnswerFormat},
      {"app id as a number", {{"/appId", 1400000001}}, {}, kBadAnswerFormat},
      {"expiry as a number", {{"/expiresAt", 300}}, {}, kBadAnswerFormat},
      {"relay without a key", ordered_json::object(), {"/relay/key"}, kBadAnswerFormat},
      {"relay as a text", {{"/relay", "127.0.0.1:9"}}, {}, kBadAnswerFormat},
      {"relay address as a number", {{"/relay/address", 9}}, {}, kBadAnswerFormat},
      {"media server named", {{"/mediaServer", "http://127.0.0.2:8088/janus"}}, {}, kSucceeded},
      {"media server null", {{"/mediaServer", nullptr}}, {}, kSucceeded},
      {"media server as a number", {{"/mediaServer", 8088}}, {}, kBadAnswerFormat},
  };
  Client client = student();
  const std::string session = new_class();
  for (const AnswerCase& test : cases) {
    SCOPED_TRACE(test.name);
    auto timed = ask(client, session, {test.set, test.remove});
    EXPECT_EQ(message_of(timed), test.expected);
    if (timed && (test.remove == std::vector<std::string>{"/relay"} || test.set.contains("/relay"))) {
      auto relay_grant = timed->grant.relay_grant();
      ASSERT_TRUE(relay_grant);
      EXPECT_EQ(*relay_grant, std::nullopt);
    }
  }
}

// The media server of a grant reaches the host's credentials only as an
// http or https address, and the local setting wins over it.
TEST(MediaGrantServer, OnlyAnAddressOfTheWebReachesTheCredentials) {
  quro_test::ScopedEnvironment environment;
  environment.unset(media::kMediaServerVariable);
  const nlohmann::json honest = {{"provider", "trtc"}, {"classSessionId", "s"}, {"participantId", "p"},
                                 {"mediaEpoch", "1"}, {"appId", "+1400000001"}, {"vendorUserId", "u_1"},
                                 {"providerRoomId", "r_1"}, {"token", "sig"}, {"privateMapKey", "key"},
                                 {"expiresAt", "2030-01-01T00:00:00Z"}, {"roomProtection", "advanced"}};
  struct Case {
    const char* name;
    nlohmann::json server;  // null: left out
    std::string expected;
  };
  const Case cases[] = {
      {"absent", nullptr, ""},
      {"http", "http://127.0.0.2:8088/janus", "http://127.0.0.2:8088/janus"},
      {"https", "https://media.example.com/janus", "https://media.example.com/janus"},
      {"empty", "", ""},
      {"no address", "janus", ""},
      {"another scheme", "file:///tmp/janus", ""},
      {"a user inside", "http://user:secret@127.0.0.2:8088/janus", ""},
      {"a query", "http://127.0.0.2:8088/janus?x=1", ""},
      {"a fragment", "http://127.0.0.2:8088/janus#x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json answer = honest;
    if (!c.server.is_null()) answer["mediaServer"] = c.server;
    auto grant = media::Grant::from_json(answer);
    ASSERT_TRUE(grant) << grant.error();
    const quro_core::rtc_auth::Credentials credentials = grant->credentials();
    EXPECT_EQ(credentials.media_server, c.expected);
    EXPECT_EQ(credentials.user_id, "u_1");
    EXPECT_EQ(credentials.user_sig, "sig");
    EXPECT_EQ(credentials.private_map_key, "key");
    EXPECT_EQ(credentials.sdk_app_id, 1400000001u);
  }
  nlohmann::json answer = honest;
  answer["mediaServer"] = "http://127.0.0.2:8088/janus";
  environment.set(media::kMediaServerVariable, "http://127.0.0.3:9/janus");
  EXPECT_EQ(media::Grant::from_json(answer)->media_server_address(), "http://127.0.0.3:9/janus");
  environment.set(media::kMediaServerVariable, "");
  EXPECT_EQ(media::Grant::from_json(answer)->media_server_address(), "http://127.0.0.2:8088/janus");
}

TEST_F(MediaGrantTest, AnAnswerNamingAMemberTwiceIsUnreadable) {
  Client client = student();
  const std::string session = new_class();
  Access access = access_for(client, session);
  // The honest answer with "provider" written once more, after the rest.
  const ordered_json honest = [&] {
    auto timed = access.media_grant(joined_.plan, joined_.participant_id);
    EXPECT_TRUE(timed) << message_of(timed);
    return media_.issued(session).back();
  }();
  std::string twice = honest.dump();
  twice.insert(twice.size() - 1, ",\"provider\":\"trtc\"");
  control().add_fault(quro_test::Fault("/v1/tenants/" + tenant_ + "/sessions/" + session + "/credentials")
                          .times(1)
                          .status(200)
                          .body(twice)
                          .content_type("application/json"));
  Access again = access_for(client, session);
  EXPECT_EQ(message_of(again.media_grant(joined_.plan, joined_.participant_id)), kBadAnswerFormat);
}

struct ExpiryCase {
  const char* name;
  std::optional<std::chrono::nanoseconds> left;  // "expiresAt" this far ahead; none: `text`
  const char* text;
  std::string_view expected;
  std::chrono::seconds use{0};  // the local expiry after the asking, on success
};

TEST_F(MediaGrantTest, TheServiceExpiryIsBoundedAndShortenedToFiveMinutes) {
  const std::string expired(media::kExpired);
  const std::string bad(media::kBadExpiry);
  const ExpiryCase cases[] = {
      {"14 s ahead", 14s, nullptr, expired},
      {"just under 15 s ahead", 15s - 1ns, nullptr, expired},
      {"15 s ahead", 15s, nullptr, kSucceeded, 15s},
      {"15.9 s ahead counts as 15", 15900ms, nullptr, kSucceeded, 15s},
      {"200 s ahead", 200s, nullptr, kSucceeded, 200s},
      {"300 s ahead", 300s, nullptr, kSucceeded, 300s},
      {"310 s ahead is used for 300", 310s, nullptr, kSucceeded, 300s},
      {"310.9 s ahead counts as 310", 310900ms, nullptr, kSucceeded, 300s},
      {"311 s ahead", 311s, nullptr, expired},
      {"now", 0s, nullptr, expired},
      {"in the past", -30s, nullptr, expired},
      {"a day ahead", 24h, nullptr, expired},
      {"without an offset", std::nullopt, "2030-01-15T08:00:00", bad},
      {"a blank for the T", std::nullopt, "2030-01-15 08:00:00Z", bad},
      {"not a time", std::nullopt, "soon", bad},
      {"empty", std::nullopt, "", bad},
  };
  Client client = student();
  const std::string session = new_class();
  for (const ExpiryCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string expires_at = test.left ? expiring_in(*test.left) : test.text;
    const auto asked = clock_.now();
    auto timed = ask(client, session, {{{"/expiresAt", expires_at}}, {}});
    EXPECT_EQ(message_of(timed), test.expected);
    if (timed) {
      EXPECT_EQ(timed->expires, asked + test.use);
    }
  }
  // An offset other than UTC counts by the instant it names.
  const std::string east = *quro_core::kit::write_rfc3339({clock_.wall() + 100s, 8 * 60});
  const auto asked = clock_.now();
  auto timed = ask(client, session, {{{"/expiresAt", east}}, {}});
  ASSERT_TRUE(timed) << timed.error();
  EXPECT_EQ(timed->expires, asked + 100s);
}

struct PlanCase {
  const char* name;
  // Changes the plan that was joined; may also change the answer.
  std::function<void(ordered_json& plan, std::string& participant)> bend_plan;
  ordered_json set;
  std::string_view expected;
  bool asks;  // whether a request goes out at all
};

TEST_F(MediaGrantTest, ThePlanDecidesWhatTheGrantMustMatch) {
  const std::string mismatch(media::kMismatch);
  const std::string not_ready(media::kNotReady);
  const PlanCase cases[] = {
      {"unchanged", [](ordered_json&, std::string&) {}, ordered_json::object(), kSucceeded, true},
      {"another participant asks", [](ordered_json&, std::string& participant) { participant = new_uuid(); },
       ordered_json::object(), not_ready, false},
      {"no bindings", [](ordered_json& plan, std::string&) { plan.erase("bindings"); }, ordered_json::object(),
       not_ready, false},
      {"bindings as an object",
       [](ordered_json& plan, std::string&) { plan["bindings"] = plan["bindings"][0]; }, ordered_json::object(),
       not_ready, false},
      {"participant id as a number in the binding",
       [](ordered_json& plan, std::string&) { plan["bindings"][0]["participantId"] = 7; },
       ordered_json::object(), not_ready, false},
      {"epoch as a number with the same digits",
       [](ordered_json& plan, std::string&) { plan["mediaEpoch"] = 7; }, {{"/mediaEpoch", "7"}}, mismatch, true},
      {"epoch missing", [](ordered_json& plan, std::string&) { plan.erase("mediaEpoch"); },
       ordered_json::object(), mismatch, true},
      {"user id without a text in the binding",
       [](ordered_json& plan, std::string&) { plan["bindings"][0].erase("vendorUserId"); },
       ordered_json::object(), mismatch, true},
      {"room missing", [](ordered_json& plan, std::string&) { plan.erase("providerRoomId"); },
       ordered_json::object(), mismatch, true},
      {"same user id, breaking the room-name rule",
       [](ordered_json& plan, std::string&) { plan["bindings"][0]["vendorUserId"] = "user.1"; },
       {{"/vendorUserId", "user.1"}}, mismatch, true},
      {"same user id of 33 characters",
       [](ordered_json& plan, std::string&) { plan["bindings"][0]["vendorUserId"] = std::string(33, 'u'); },
       {{"/vendorUserId", std::string(33, 'u')}}, mismatch, true},
      {"same user id of 32 characters",
       [](ordered_json& plan, std::string&) {
         plan["bindings"][0]["vendorUserId"] = "Aa0-_" + std::string(27, 'u');
       },
       {{"/vendorUserId", "Aa0-_" + std::string(27, 'u')}}, kSucceeded, true},
      {"same room, breaking the room-name rule",
       [](ordered_json& plan, std::string&) { plan["providerRoomId"] = "room 1"; },
       {{"/providerRoomId", "room 1"}}, mismatch, true},
      {"same room of one character", [](ordered_json& plan, std::string&) { plan["providerRoomId"] = "r"; },
       {{"/providerRoomId", "r"}}, kSucceeded, true},
  };
  Client client = student();
  const std::string session = new_class();
  for (const PlanCase& test : cases) {
    SCOPED_TRACE(test.name);
    media_.change_answers(session, {test.set, {}});
    Access access = access_for(client, session);
    ordered_json plan = joined_.plan;
    std::string participant = joined_.participant_id;
    test.bend_plan(plan, participant);
    control().clear_requests();
    EXPECT_EQ(message_of(access.media_grant(plan, participant)), test.expected);
    EXPECT_EQ(control().requests("/v1/tenants/").size(), test.asks ? 1u : 0u);
  }
}

TEST_F(MediaGrantTest, AMissingEpochAndProviderAreSentAsNull) {
  Client client = student();
  const std::string session = new_class();
  Access access = access_for(client, session);
  ordered_json plan = joined_.plan;
  plan.erase("mediaEpoch");
  plan.erase("provider");
  control().clear_requests();
  EXPECT_EQ(message_of(access.media_grant(plan, joined_.participant_id)), media::kMismatch);
  auto requests = control().requests("/v1/tenants/");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, (ordered_json{{"mediaEpoch", nullptr},
                                            {"provider", nullptr},
                                            {"connectionId", joined_.connection_id},
                                            {"leaseTerm", joined_.lease_term}})
                                  .dump());
}

TEST_F(MediaGrantTest, TheServiceAndTheClientSpeakForThemselves) {
  Client client = student();
  const std::string session = new_class();
  Access access = access_for(client, session);

  Access unknown_session = access;
  unknown_session.session_id = new_uuid();
  EXPECT_EQ(message_of(unknown_session.media_grant(joined_.plan, joined_.participant_id)), "课堂不存在");

  Access no_tenant = access;
  no_tenant.tenant = "not-a-tenant";
  EXPECT_EQ(message_of(no_tenant.media_grant(joined_.plan, joined_.participant_id)), "机构编号无效");

  ordered_json stale = joined_.plan;
  stale["mediaEpoch"] = "an older epoch";
  EXPECT_EQ(message_of(access.media_grant(stale, joined_.participant_id)), "媒体会话已变更，请刷新课堂");

  // Another user may not ask for this participant's connection.
  Client stranger = student();
  Access borrowed = access;
  borrowed.client = stranger.clone();
  EXPECT_EQ(message_of(borrowed.media_grant(joined_.plan, joined_.participant_id)), "连接不属于当前用户");

  classroom_.set_access(session, quro_test::SessionAccess::Revoked);
  EXPECT_EQ(message_of(access.media_grant(joined_.plan, joined_.participant_id)), "无权进入此课堂");
}

struct RelayCase {
  const char* name;
  ordered_json set;  // members of "relay"
  std::string_view expected;
  std::size_t ticket_bytes = 0;  // on success
};

TEST_F(MediaGrantTest, TheRelayPartMustNameAnAddressAndCarryATicketAndKey) {
  const std::string ticket(media::kBadRelayTicket);
  const std::string address(media::kBadRelayAddress);
  const RelayCase cases[] = {
      {"ticket of 73 bytes", {{"/relay/ticket", zeros_base64(73)}}, ticket},
      {"ticket of 74 bytes", {{"/relay/ticket", zeros_base64(74)}}, kSucceeded, 74},
      {"ticket of 512 bytes", {{"/relay/ticket", zeros_base64(512)}}, kSucceeded, 512},
      {"ticket of 513 bytes", {{"/relay/ticket", zeros_base64(513)}}, ticket},
      {"ticket not Base64", {{"/relay/ticket", "!!!!" + zeros_base64(96)}}, ticket},
      {"ticket in the URL alphabet", {{"/relay/ticket", "-_" + zeros_base64(96).substr(2)}}, ticket},
      {"ticket without its padding", {{"/relay/ticket", zeros_base64(74).substr(0, 99)}}, ticket},
      {"ticket with trailing bits set", {{"/relay/ticket", zeros_base64(74, TrailingBits::Set)}}, ticket},
      {"key of 31 bytes", {{"/relay/key", zeros_base64(31)}}, ticket},
      {"key of 33 bytes", {{"/relay/key", zeros_base64(33)}}, ticket},
      {"key not Base64", {{"/relay/key", "key"}}, ticket},
      {"key with trailing bits set", {{"/relay/key", zeros_base64(32, TrailingBits::Set)}}, ticket},
      {"key of 32 zero bytes", {{"/relay/key", zeros_base64(32)}}, kSucceeded, 80},
      {"address with a host name", {{"/relay/address", "relay.example.com:9000"}}, address},
      {"address without a port", {{"/relay/address", "127.0.0.1"}}, address},
      {"address with a port too large", {{"/relay/address", "127.0.0.1:65536"}}, address},
      {"address of IPv6 without brackets", {{"/relay/address", "::1:9000"}}, address},
      {"address before the ticket", {{"/relay/address", "nowhere"}, {"/relay/ticket", "!"}}, address},
      {"address of IPv6", {{"/relay/address", "[::1]:9000"}}, kSucceeded, 80},
  };
  Client client = student();
  const std::string session = new_class();
  for (const RelayCase& test : cases) {
    SCOPED_TRACE(test.name);
    auto timed = ask(client, session, {test.set, {}});
    EXPECT_EQ(message_of(timed), test.expected);
    if (!timed) continue;
    auto relay_grant = timed->grant.relay_grant();
    ASSERT_TRUE(relay_grant && *relay_grant) << message_of(relay_grant);
    const ordered_json sent = media_.issued(session).back().at("relay");
    EXPECT_EQ((*relay_grant)->address.to_text(), sent.at("address"));
    EXPECT_EQ((*relay_grant)->ticket, *quro_core::kit::base64_decode(sent.at("ticket").get<std::string>()));
    EXPECT_EQ((*relay_grant)->ticket.size(), test.ticket_bytes);
    EXPECT_EQ(quro_core::kit::base64_encode((*relay_grant)->key), sent.at("key"));
  }
}

// A grant with a relay part, for the checks that need no service.
media::Grant grant_with_relay(std::string address) {
  media::Grant grant;
  grant.relay = media::RelayFields{std::move(address), zeros_base64(80), zeros_base64(32)};
  return grant;
}

TEST_F(MediaGrantTest, TheRelayAddressCanBeReplacedFromTheEnvironment) {
  struct OverrideCase {
    const char* name;
    std::optional<std::string> variable;
    std::string granted;
    std::string expected;  // the relay address, or the message
  };
  const OverrideCase cases[] = {
      {"not set", std::nullopt, "127.0.0.1:9000", "127.0.0.1:9000"},
      {"set to an address", "127.0.0.2:4000", "127.0.0.1:9000", "127.0.0.2:4000"},
      {"set to an IPv6 address", "[::1]:4000", "127.0.0.1:9000", "[::1]:4000"},
      {"set to a host name", "localhost:4000", "127.0.0.1:9000", "127.0.0.1:9000"},
      {"set empty", "", "127.0.0.1:9000", "127.0.0.1:9000"},
      {"set, but the grant's own address is bad", "127.0.0.2:4000", "relay.example.com:9000",
       std::string(media::kBadRelayAddress)},
  };
  for (const OverrideCase& test : cases) {
    SCOPED_TRACE(test.name);
    quro_test::ScopedEnvironment environment;
    if (test.variable) {
      environment.set(media::kRelayAddressVariable, *test.variable);
    } else {
      environment.unset(media::kRelayAddressVariable);
    }
    auto relay_grant = grant_with_relay(test.granted).relay_grant();
    EXPECT_EQ(relay_grant ? (*relay_grant)->address.to_text() : relay_grant.error(), test.expected);
  }
}

TEST_F(MediaGrantTest, TheRelayGrantFromTheServiceCarriesEventsBetweenParticipants) {
  const std::string session = new_class();
  Client first = student();
  Client second = student();
  Access first_access = access_for(first, session);
  const std::string first_participant = joined_.participant_id;
  Access second_access = access_for(second, session);
  // The plan as it stands after both joined.
  const ordered_json plan = joined_.plan;

  // A relay transport from the participant's grant, once registered.
  auto connect = [&](const Access& access, const std::string& participant) {
    auto timed = access.media_grant(plan, participant);
    if (!timed) throw std::runtime_error("no grant: " + timed.error());
    auto relay_grant = timed->grant.relay_grant();
    if (!relay_grant || !*relay_grant) throw std::runtime_error("no relay grant: " + message_of(relay_grant));
    auto events = relay::RelayEvents::create(**relay_grant, clock_);
    if (!events) throw std::runtime_error("no relay transport: " + events.error());
    EXPECT_TRUE(quro_test::eventually([&] { return (*events)->state() == ConnectionState::Connected; }));
    return std::pair(*events, timed->grant.vendor_user_id);
  };
  auto [first_events, first_user] = connect(first_access, first_participant);
  auto [second_events, second_user] = connect(second_access, joined_.participant_id);
  ASSERT_NE(first_user, second_user);

  ASSERT_TRUE(first_events->send(Channel::Frames, Order::Ordered, "hello class"));
  std::optional<quro_core::transport::EventMessage> message;
  ASSERT_TRUE(quro_test::eventually(
      [&] { return (message = second_events->receive(Channel::Frames)).has_value(); }));
  EXPECT_EQ(message->sender, first_user);
  EXPECT_EQ(message->payload, "hello class");
}

struct RouteCase {
  const char* name;
  ordered_json current;
  ordered_json next;
  bool same;
};

TEST(MediaRouteTest, OnlyTheSharedMembersAndTheOwnBindingDecide) {
  const ordered_json me{{"participantId", "me"}, {"vendorUserId", "u_me"}};
  const ordered_json other{{"participantId", "other"}, {"vendorUserId", "u_other"}};
  const ordered_json plan{{"mediaEpoch", "5"},
                          {"provider", "trtc"},
                          {"providerRoomId", "room"},
                          {"status", "active"},
                          {"bindings", ordered_json::array({other, me})}};
  auto with = [&](const std::string& key, ordered_json value) {
    ordered_json changed = plan;
    changed[key] = std::move(value);
    return changed;
  };
  // The plan with exactly these two bindings.
  auto bound = [&](const ordered_json& first, const ordered_json& second) {
    return with("bindings", ordered_json::array({first, second}));
  };
  auto without = [&](const std::string& key) {
    ordered_json changed = plan;
    changed.erase(key);
    return changed;
  };
  ordered_json reordered = ordered_json::object();
  for (const char* key : {"bindings", "status", "providerRoomId", "provider", "mediaEpoch"}) {
    reordered[key] = plan[key];
  }
  const ordered_json publish_changed{{"participantId", "me"}, {"vendorUserId", "u_me"}, {"publishVideo", false}};
  const RouteCase cases[] = {
      {"the same plan", plan, plan, true},
      {"members in another order", plan, reordered, true},
      {"another participant's binding changed", plan,
       bound({{"participantId", "other"}, {"vendorUserId", "u_new"}}, me), true},
      {"another participant left", plan, with("bindings", ordered_json::array({me})), true},
      {"own binding moved and its flags changed", plan, bound(publish_changed, other), true},
      {"own user id changed", plan,
       bound(other, {{"participantId", "me"}, {"vendorUserId", "u_me2"}}), false},
      {"own user id now a number", plan, bound(other, {{"participantId", "me"}, {"vendorUserId", 1}}), false},
      {"own binding removed", plan, with("bindings", ordered_json::array({other})), false},
      {"bindings no longer an array", plan, with("bindings", me), false},
      {"epoch changed", plan, with("mediaEpoch", "6"), false},
      {"epoch became a number", plan, with("mediaEpoch", 5), false},
      {"provider changed", plan, with("provider", "other"), false},
      {"room changed", plan, with("providerRoomId", "room2"), false},
      {"status changed", plan, with("status", "ended"), false},
      {"status dropped", plan, without("status"), false},
      {"status null and missing alike", with("status", nullptr), without("status"), true},
      {"no own binding in either", with("bindings", ordered_json::array({other})),
       with("bindings", ordered_json::array()), true},
      {"no own binding before, one now", with("bindings", ordered_json::array({other})), plan, false},
      {"no plans at all", nullptr, nullptr, true},
      {"a plan appears", nullptr, plan, false},
  };
  for (const RouteCase& test : cases) {
    EXPECT_EQ(media::same_route(test.current, test.next, "me"), test.same) << test.name;
  }
}

}  // namespace
