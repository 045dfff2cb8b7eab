// The room state's queries: in class, ended, solo, role and what this
// client may publish.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "control/room/state.h"

namespace {

using nlohmann::ordered_json;
using quro_core::control::room::PublishPermissions;
using quro_core::control::room::State;

State with_session(ordered_json session) {
  State state;
  state.room = {{"session", std::move(session)}};
  return state;
}

struct ClassCase {
  const char* name;
  ordered_json room;
  bool ending;
  bool in_class;
  bool ended;
  bool solo;
};

TEST(RoomState, SessionQueries) {
  const ClassCase cases[] = {
      {"live", {{"session", {{"status", "live"}}}}, false, true, false, false},
      {"ending", {{"session", {{"status", "ending"}}}}, false, false, false, false},
      {"ended, handshake under way", {{"session", {{"status", "ended"}}}}, true, false, false, false},
      {"ended", {{"session", {{"status", "ended"}}}}, false, false, true, false},
      {"status no text", {{"session", {{"status", 3}}}}, false, true, false, false},
      {"no session", ordered_json::object(), false, true, false, false},
      {"solo", {{"session", {{"policy", {{"maxParticipants", 1}}}}}}, false, true, false, true},
      {"tutoring", {{"session", {{"policy", {{"maxParticipants", 2}}}}}}, false, true, false, false},
      {"fraction", {{"session", {{"policy", {{"maxParticipants", 1.0}}}}}}, false, true, false, false},
      {"text", {{"session", {{"policy", {{"maxParticipants", "1"}}}}}}, false, true, false, false},
      {"read from the wire", ordered_json::parse(R"({"session":{"policy":{"maxParticipants":1}}})"), false, true,
       false, true},
      {"minus one", {{"session", {{"policy", {{"maxParticipants", -1}}}}}}, false, true, false, false},
      {"policy no object", {{"session", {{"policy", 1}}}}, false, true, false, false},
      {"session no object", {{"session", "ended"}}, false, true, false, false},
  };
  for (const ClassCase& row : cases) {
    SCOPED_TRACE(row.name);
    State state;
    state.room = row.room;
    state.ending = row.ending;
    EXPECT_EQ(state.in_class(), row.in_class);
    EXPECT_EQ(state.ended(), row.ended);
    EXPECT_EQ(state.solo(), row.solo);
  }
}

TEST(RoomState, RoleIsTextOrEmpty) {
  State state;
  EXPECT_EQ(state.role(), "");
  state.participant = {{"role", 1}};
  EXPECT_EQ(state.role(), "");
  state.participant = "teacher";
  EXPECT_EQ(state.role(), "");
  state.participant = {{"role", "teacher"}};
  EXPECT_EQ(state.role(), "teacher");
}

struct PermissionCase {
  const char* name;
  ordered_json participant;
  ordered_json bindings;
  bool live;
  const char* status;
  PublishPermissions expected;
};

TEST(RoomState, PublishPermissionsNeedGrantAndBinding) {
  const ordered_json granted = {{"id", "p-1"}, {"canPublishAudio", true}, {"canPublishVideo", true},
                                {"canShareScreen", true}};
  const ordered_json all_on = {{"participantId", "p-1"}, {"publishAudio", true}, {"publishVideo", true},
                               {"publishScreen", true}};
  const PermissionCase cases[] = {
      {"all granted and bound", granted, {all_on}, true, "live", {true, true, true}},
      {"binding switches audio off", granted,
       {{{"participantId", "p-1"}, {"publishAudio", false}, {"publishVideo", true}, {"publishScreen", "yes"}}},
       true, "live", {false, true, false}},
      {"first matching binding counts", granted,
       {{{"participantId", "p-2"}, {"publishAudio", true}}, {{"participantId", "p-1"}, {"publishVideo", true}}, all_on},
       true, "live", {false, true, false}},
      {"grant missing", {{"id", "p-1"}, {"canPublishAudio", "true"}}, {all_on}, true, "live", {false, false, false}},
      {"no binding", granted, {{{"participantId", "p-2"}}}, true, "live", {false, false, false}},
      {"bindings not a list", granted, all_on, true, "live", {false, false, false}},
      {"empty bindings", granted, ordered_json::array(), true, "live", {false, false, false}},
      {"binding no object", {{"canPublishAudio", true}}, {1, all_on}, true, "live", {false, false, false}},
      {"ending class still publishes", granted, {all_on}, true, "ending", {true, true, true}},
      {"closed", granted, {all_on}, false, "live", {false, false, false}},
      {"ended", granted, {all_on}, true, "ended", {false, false, false}},
      {"missing ids match as null", {{"canPublishAudio", true}}, {{{"publishAudio", true}}}, true, "live",
       {true, false, false}},
  };
  for (const PermissionCase& row : cases) {
    SCOPED_TRACE(row.name);
    State state = with_session({{"status", row.status}});
    state.participant = row.participant;
    state.room["mediaPlan"] = {{"bindings", row.bindings}};
    state.live = row.live;
    EXPECT_EQ(state.publish_permissions(), row.expected);
  }
}

}  // namespace
