// The room state's queries: in class, ended, solo, role and what this
// client may publish.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "control/room/state.h"

namespace {

using nlohmann::ordered_json;
using quro_core::control::room::PublishPermissions;
using quro_core::control::room::State;

// Builds a state whose room holds the given session and nothing else, and leaves the other members
// at their defaults. The room is assigned as a whole, so a test that needs more in it, such as the
// media plan, has to add that after this call.
State with_session(ordered_json session) {
  State state;
  state.room = {{"session", std::move(session)}};
  return state;
}

// The ending column is the state's own flag, not the session's status. The two vary independently:
// a session with status "ended" counts as ended only while the flag is false.
struct ClassCase {
  const char* name;
  ordered_json room;
  bool ending;
  bool in_class;
  bool ended;
  bool solo;
};

// Missing or malformed data keeps the class in session: only the status texts "ending" and "ended"
// make in_class() false. For solo() it is the other way round, since anything but an integer 1 as
// maxParticipants gives false.
TEST(RoomState, SessionQueries) {
  // The number 1 appears twice on purpose. A C++ literal is stored by nlohmann as a signed
  // integer, while parse() stores a non-negative one as unsigned, and solo() has to accept both.
  // The float 1.0 and the text "1" must not pass, although nlohmann itself compares 1.0 equal to
  // 1.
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
  // Here the participant itself is a text. The role has to come from an object's member, so this
  // text must not be taken for the role, nor may the lookup fail on it.
  state.participant = "teacher";
  EXPECT_EQ(state.role(), "");
  state.participant = {{"role", "teacher"}};
  EXPECT_EQ(state.role(), "teacher");
}

// The three flags of the expected value stand in the order audio, video, screen.
struct PermissionCase {
  const char* name;
  ordered_json participant;
  ordered_json bindings;
  bool live;
  const char* status;
  PublishPermissions expected;
};

// A flag comes out true only if the participant's grant and the matching binding both hold the
// boolean true, the state is live and the session has not ended. Texts such as "true" or "yes" do
// not count on either side.
TEST(RoomState, PublishPermissionsNeedGrantAndBinding) {
  // The screen grant is named canShareScreen, while its counterpart in the binding is
  // publishScreen.
  const ordered_json granted = {{"id", "p-1"}, {"canPublishAudio", true}, {"canPublishVideo", true},
                                {"canShareScreen", true}};
  const ordered_json all_on = {{"participantId", "p-1"}, {"publishAudio", true}, {"publishVideo", true},
                               {"publishScreen", true}};
  // In the bindings column the outermost braces make the list: {all_on} is a list of one binding,
  // while all_on without braces is a bare object and grants nothing. Bindings are not merged
  // either: with two entries for p-1, the first sets only video, so audio stays off although
  // all_on follows.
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
    // Added to the room that already holds the session, because the query reads both from there.
    state.room["mediaPlan"] = {{"bindings", row.bindings}};
    state.live = row.live;
    EXPECT_EQ(state.publish_permissions(), row.expected);
  }
}

// A publication for a peer's greeting alone differs in its version and
// the scene's server-time stamp: the room shows nothing new for it. Any
// other difference is something to show.
TEST(RoomState, SameShownIgnoresOnlyTheVersionAndTheServerTimeStamp) {
  State held;
  held.room = {{"participants", ordered_json::array({{{"id", "p-1"}, {"handRaised", false}}})}};
  held.participant = {{"id", "p-1"}};
  // The three time stamps may differ between equal states. The uncertainty beside them may not,
  // although it belongs to the same clock reading.
  held.scene = {{"revision", "7"},
                {"objects", ordered_json::array({{{"id", "a"}}})},
                {"serverTime", "2026-12-30T10:00:00.000Z"},
                {"_serverAtReceiptMs", 1000},
                {"_receiptTimeMs", 1000},
                {"_serverUncertaintyMs", 500}};
  held.messages = {ordered_json{{"text", "你好"}}};
  struct Case {
    const char* name;
    void (*change)(State&);
    bool same;
  };
  // The first row moves all stamps together by three seconds, 1000 to 4000 ms, so the difference
  // between the two millisecond values stays 0. Each later row changes a single thing. The
  // object's id changes while the revision stays "7", so comparing revisions alone would not be
  // enough.
  const Case cases[] = {
      {"version and stamps",
       [](State& s) {
         s.version += 1;
         s.scene["serverTime"] = "2026-12-30T10:00:03.000Z";
         s.scene["_serverAtReceiptMs"] = 4000;
         s.scene["_receiptTimeMs"] = 4000;
       },
       true},
      {"the stated uncertainty", [](State& s) { s.scene["_serverUncertaintyMs"] = 800; }, false},
      {"a participant's flag", [](State& s) { s.room["participants"][0]["handRaised"] = true; }, false},
      {"the revision", [](State& s) { s.scene["revision"] = "8"; }, false},
      {"an object, same revision", [](State& s) { s.scene["objects"][0]["id"] = "b"; }, false},
      {"a member more in the scene", [](State& s) { s.scene["_removedPictures"] = ordered_json::array(); }, false},
      {"a chat line", [](State& s) { s.messages.push_back(ordered_json{{"text", "再见"}}); }, false},
      {"the error", [](State& s) { s.error = "同步队列繁忙"; }, false},
      {"busy", [](State& s) { s.busy = true; }, false},
      {"the link lost", [](State& s) { s.link_lost = true; }, false},
      {"own record", [](State& s) { s.participant["canWriteBoard"] = true; }, false},
  };
  for (const auto& c : cases) {
    // A copy of the held state, so the two differ by the row's change and nothing else.
    State fresh = held;
    c.change(fresh);
    // Asked in both orders because the answer must not depend on which state is newer. A
    // comparison that walks one side's members only would miss the extra scene member in one of
    // the two orders.
    EXPECT_EQ(quro_core::control::room::same_shown(fresh, held), c.same) << c.name;
    EXPECT_EQ(quro_core::control::room::same_shown(held, fresh), c.same) << c.name;
  }
}

// The board takes a new state only for what it draws: a chat line or a
// write's answer is not such a change. Where both states carry editions
// of the chat and the scene, the editions decide, not the content (a
// reader that took them holds none); a state without them is compared by
// content.
TEST(RoomState, SameBoardLeavesOutTheChatAndTrustsEditions) {
  struct Case {
    const char* name;
    // Zero means that the state carries no editions and its content is compared.
    std::uint64_t edition;  // of both members in the state held
    void (*change)(State&);
    bool same_board;
    bool same_shown;
  };
  // Going from edition 41 to 42 counts as a change even though the content is equal. The chat's
  // edition touches only what is shown, the scene's touches the board as well. In the last row one
  // side has edition 0, so content decides, and revision "7" against "8" makes the states differ.
  const Case cases[] = {
      {"a chat line", 0, [](State& s) { s.messages.push_back(ordered_json{{"text", "再见"}}); }, true, false},
      {"busy", 0, [](State& s) { s.busy = true; }, true, false},
      {"the error", 0, [](State& s) { s.error = "同步队列繁忙"; }, true, false},
      {"the revision", 0, [](State& s) { s.scene["revision"] = "8"; }, false, false},
      {"own record", 0, [](State& s) { s.participant["canWriteBoard"] = true; }, false, false},
      {"the lease", 0, [](State& s) { s.lease_term = "2"; }, false, false},
      {"the scene's edition", 41, [](State& s) { s.scene_edition += 1; }, false, false},
      {"the chat's edition", 41, [](State& s) { s.messages_edition += 1; }, true, false},
      {"same editions, content taken", 41,
       [](State& s) {
         // Stands for a reader that moved the content out: the scene becomes null and the chat
         // empty, while both editions stay at 41.
         s.scene = nullptr;
         s.messages.clear();
       },
       true, true},
      {"one side without editions", 41,
       [](State& s) {
         s.scene_edition = 0;
         s.scene["revision"] = "8";
       },
       false, false},
  };
  for (const auto& c : cases) {
    State held;
    held.participant = {{"id", "p-1"}};
    held.scene = {{"revision", "7"}, {"serverTime", "2026-12-30T10:00:00.000Z"}};
    held.messages = {ordered_json{{"text", "你好"}}};
    // Both editions are set before the copy is made, so the two states start out with equal ones.
    held.messages_edition = c.edition;
    held.scene_edition = c.edition;
    State fresh = held;
    c.change(fresh);
    EXPECT_EQ(quro_core::control::room::same_board(fresh, held), c.same_board) << c.name;
    EXPECT_EQ(quro_core::control::room::same_shown(fresh, held), c.same_shown) << c.name;
  }
}

}  // namespace
