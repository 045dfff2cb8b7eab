#include "scene/shared_pdf/view_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace quro_core::control::pdf_view {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kInstance = "50000000-0000-4000-8000-000000000005";
constexpr std::string_view kSessionText = "00112233-4455-6677-8899-aabbccddeeff";
constexpr std::string_view kParticipant = "70000000-0000-4000-8000-000000000007";
constexpr std::string_view kConnection = "40000000-0000-4000-8000-000000000004";

kit::Uuid view_id(std::string_view text) { return *kit::Uuid::parse(text); }

// A view answer as the room document writes it, with a live controller.
ordered_json view_answer() {
  return ordered_json::parse(R"({
    "instanceId": "50000000-0000-4000-8000-000000000005",
    "assetVersionId": "60000000-0000-4000-8000-000000000006",
    "classSessionId": "00112233-4455-6677-8899-aabbccddeeff",
    "revision": "12", "controlEpoch": "3", "sequence": "9",
    "anchor": {"pageId": "30000000-0000-4000-8000-000000000003",
               "point": {"x": 0.25, "y": 1}, "viewport": {"x": -128, "y": 129}, "zoom": 8},
    "controller": {"participantId": "70000000-0000-4000-8000-000000000007", "participantVersion": "4",
                   "connectionId": "40000000-0000-4000-8000-000000000004", "leaseTerm": "2",
                   "expiresAt": "2026-12-13T21:00:30.5+00:00"},
    "extra": [1, 2]
  })");
}

Holder view_holder() {
  return {view_id(kParticipant), view_id(kConnection), 4, 2};
}

// 2026-12-13T21:00:30.500Z in milliseconds since 1970.
constexpr std::int64_t kLeaseEnd = 1'797'195'630'500;

TEST(PdfViewState, ReadsTheAnswer) {
  const auto state = check_answer(view_answer(), view_id(kInstance), kSessionText);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->revision, 12u);
  EXPECT_EQ(state->control_epoch, 3u);
  EXPECT_EQ(state->anchor.zoom, 8);
  ASSERT_TRUE(state->controller);
  EXPECT_EQ(state->controller->lease_term, 2u);

  for (const auto* nobody : {"null", "missing"}) {
    auto answer = view_answer();
    if (std::string_view(nobody) == "null") {
      answer["controller"] = nullptr;
    } else {
      answer.erase("controller");
    }
    const auto read = check_answer(answer, view_id(kInstance), kSessionText);
    ASSERT_TRUE(read) << nobody;
    EXPECT_FALSE(read->controller) << nobody;
  }
}

TEST(PdfViewState, AnswerFaultsAndTheirMessages) {
  using Change = void (*)(ordered_json&);
  const struct {
    const char* name;
    Change change;
    std::string_view message;
  } cases[] = {
      {"revision a number", [](ordered_json& a) { a["revision"] = 3; }, kInvalidAnswer},
      {"sequence 05", [](ordered_json& a) { a["sequence"] = "05"; }, kInvalidAnswer},
      {"sequence +5", [](ordered_json& a) { a["sequence"] = "+5"; }, kInvalidAnswer},
      {"sequence 2^63", [](ordered_json& a) { a["sequence"] = "9223372036854775808"; }, kInvalidAnswer},
      {"epoch with a blank", [](ordered_json& a) { a["controlEpoch"] = "3 "; }, kInvalidAnswer},
      {"bad uuid", [](ordered_json& a) { a["assetVersionId"] = "nope"; }, kInvalidAnswer},
      {"no anchor", [](ordered_json& a) { a.erase("anchor"); }, kInvalidAnswer},
      {"not an object", [](ordered_json& a) { a = ordered_json::array(); }, kInvalidAnswer},
      {"zoom 8.01", [](ordered_json& a) { a["anchor"]["zoom"] = 8.01; }, kAnchorOutOfRange},
      {"point x 1.2", [](ordered_json& a) { a["anchor"]["point"]["x"] = 1.2; }, kAnchorOutOfRange},
      {"lease end unreadable", [](ordered_json& a) { a["controller"]["expiresAt"] = "soon"; }, kInvalidLeaseEnd},
      {"other material", [](ordered_json& a) { a["instanceId"] = "50000000-0000-4000-8000-00000000000f"; }, kWrongSource},
      {"other session", [](ordered_json& a) { a["classSessionId"] = "00112233-4455-6677-8899-aabbccddeef0"; }, kWrongSource},
  };
  for (const auto& c : cases) {
    auto answer = view_answer();
    c.change(answer);
    const auto state = check_answer(answer, view_id(kInstance), kSessionText);
    ASSERT_FALSE(state) << c.name;
    EXPECT_EQ(state.error(), c.message) << c.name;
  }
}

TEST(PdfViewState, SessionIdsCompareAsUuids) {
  auto upper = view_answer();
  upper["classSessionId"] = "00112233-4455-6677-8899-AABBCCDDEEFF";
  EXPECT_TRUE(check_answer(upper, view_id(kInstance), kSessionText));
  // The access's own session id in another text form is the same session too.
  EXPECT_TRUE(check_answer(view_answer(), view_id(kInstance), "{00112233-4455-6677-8899-AABBCCDDEEFF}"));
  EXPECT_TRUE(check_answer(view_answer(), view_id(kInstance), "00112233445566778899aabbccddeeff"));
  EXPECT_FALSE(check_answer(view_answer(), view_id(kInstance), "not a session"));
}

TEST(PdfViewState, OwnedByNeedsTheHolderAndALiveLease) {
  const auto state = *State::read(view_answer());
  EXPECT_TRUE(state.owned_by(view_holder(), kLeaseEnd - 1));
  EXPECT_FALSE(state.owned_by(view_holder(), kLeaseEnd));
  auto other_term = view_holder();
  other_term.lease_term = 3;
  EXPECT_FALSE(state.owned_by(other_term, 0));
  auto other_version = view_holder();
  other_version.participant_version = 5;
  EXPECT_FALSE(state.owned_by(other_version, 0));
  auto uncontrolled = state;
  uncontrolled.controller.reset();
  EXPECT_FALSE(uncontrolled.owned_by(view_holder(), 0));
  auto unreadable = state;
  unreadable.controller->expires_at = "later";
  EXPECT_FALSE(unreadable.owned_by(view_holder(), 0));
}

TEST(PdfViewState, AnchorRangesAndWriting) {
  Anchor anchor{view_id("30000000-0000-4000-8000-000000000003"), {0, 1}, {-128, 129}, 0.5};
  EXPECT_TRUE(anchor.validate());
  EXPECT_EQ(anchor.to_json().dump(),
            R"({"pageId":"30000000-0000-4000-8000-000000000003","point":{"x":0.0,"y":1.0},)"
            R"("viewport":{"x":-128.0,"y":129.0},"zoom":0.5})");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto broken : {Anchor{anchor.page_id, {nan, 0}, {0, 0}, 1}, Anchor{anchor.page_id, {0, 0}, {129.5, 0}, 1},
                      Anchor{anchor.page_id, {0, 0}, {0, 0}, 0.49}}) {
    EXPECT_EQ(broken.validate(), Result<void>(fail(kAnchorOutOfRange)));
  }
  EXPECT_NE(Anchor(anchor.page_id, {nan, 0}, {0, 0}, 1), Anchor(anchor.page_id, {nan, 0}, {0, 0}, 1));
  EXPECT_EQ(Anchor::read(anchor.to_json()), anchor);
}

TEST(PdfViewState, WriteBodiesAndPaths) {
  EXPECT_EQ(control_body(3, std::nullopt).dump(), R"({"expectedControlEpoch":"3"})");
  EXPECT_EQ(control_body(3, view_id("70000000-0000-4000-8000-00000000000A")).dump(),
            R"({"expectedControlEpoch":"3","ownerParticipantId":"70000000-0000-4000-8000-00000000000a"})");
  const Step step{4, 10, {view_id("30000000-0000-4000-8000-000000000003"), {0.5, 0.5}, {0, 0}, 2}};
  EXPECT_EQ(commit_body(step).dump(),
            R"({"controlEpoch":"4","sequence":"10","anchor":{"pageId":"30000000-0000-4000-8000-000000000003",)"
            R"("point":{"x":0.5,"y":0.5},"viewport":{"x":0.0,"y":0.0},"zoom":2.0}})");
  const auto state = *State::read(view_answer());
  EXPECT_EQ(renew_body(state).dump(), R"({"controlEpoch":"3","expectedViewRevision":"12"})");
  EXPECT_EQ(view_path(view_id(kInstance), "/renew"), "materials/50000000-0000-4000-8000-000000000005/view/renew");
}

}  // namespace
}  // namespace quro_core::control::pdf_view
