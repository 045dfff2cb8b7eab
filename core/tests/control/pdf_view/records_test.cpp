/*
 * Checks how the PDF view records are read from JSON, range-checked, written back and compared.
 * Small builders return one valid anchor, controller and state as JSON, and the state tests change
 * copies of these so that a refusal points at the change. Reading yields a result that holds
 * either the record or an error text. The last test then asks a read state whether a given holder
 * owns it at a given time in milliseconds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "control/pdf_view/records.h"

namespace pdf_view_records_test {

using nlohmann::ordered_json;
namespace pdf_view = quro_core::control::pdf_view;

// The ids differ in their last digit, so a reader that swapped two of these fields would fail the
// comparisons.
const std::string kInstance = "10000000-0000-4000-8000-000000000001";
const std::string kAsset = "10000000-0000-4000-8000-000000000002";
const std::string kSession = "10000000-0000-4000-8000-000000000003";
const std::string kPage = "10000000-0000-4000-8000-000000000004";
const std::string kPerson = "10000000-0000-4000-8000-000000000005";
const std::string kConnection = "10000000-0000-4000-8000-000000000006";

// The viewport and zoom values are JSON integers on purpose or not, but the reader has to accept
// them where it stores doubles: zoom 2 is expected back as 2.0.
ordered_json anchor_json() {
  return {{"pageId", kPage}, {"point", {{"x", 0.5}, {"y", 0.25}}}, {"viewport", {{"x", 0}, {"y", 1}}}, {"zoom", 2}};
}

// Counters travel as strings, since a JSON number in their place is refused. Version 3 and term 2
// must match the Holder built in the ownership test.
ordered_json controller_json(const char* expires = "2025-03-01T10:00:30+00:00") {
  return {{"participantId", kPerson}, {"participantVersion", "3"}, {"connectionId", kConnection},
          {"leaseTerm", "2"}, {"expiresAt", expires}};
}

// Has no "controller" member, so the plain state is uncontrolled. Tests that need a controller add
// one.
ordered_json state_json() {
  return {{"instanceId", kInstance}, {"assetVersionId", kAsset}, {"classSessionId", kSession},
          {"revision", "4"}, {"controlEpoch", "2"}, {"sequence", "9"}, {"anchor", anchor_json()}};
}

// Turns both outcomes into text, so error() is asked for only when reading failed and an
// unexpected success shows up as "read".
std::string reason(const quro_core::Result<pdf_view::State>& state) { return state ? "read" : state.error(); }

TEST(PdfViewRecords, CountersAreCanonicalDigitsUpTo2Pow63Minus1) {
  struct Row {
    ordered_json value;
    const char* expected;  // "read", "invalid uint63", or "other" for the reader's own diagnostic
  };
  // Text that denotes an unsigned 64-bit number but exceeds 2^63-1, or is not its shortest form,
  // gets "invalid uint63": 18446744073709551615 still fits 64 bits. One more does not fit, so it
  // fails earlier with a different message.
  const Row rows[] = {
      {"0", "read"},
      {"9223372036854775807", "read"},
      {"9223372036854775808", "invalid uint63"},
      {"18446744073709551615", "invalid uint63"},
      {"+5", "invalid uint63"},
      {"05", "invalid uint63"},
      {"00", "invalid uint63"},
      {"18446744073709551616", "other"},
      {"", "other"},
      {"+", "other"},
      {"-0", "other"},
      {" 5", "other"},
      {"5 ", "other"},
      {"1.0", "other"},
      {"1e3", "other"},
      {5, "other"},
  };
  for (const Row& row : rows) {
    const auto read = pdf_view::decimal::deserialize(row.value);
    // Only one wording is pinned. Every other diagnostic counts as "other" and may change freely.
    const std::string got = read ? "read" : (read.error() == "invalid uint63" ? "invalid uint63" : "other");
    EXPECT_EQ(got, row.expected) << row.value.dump();
    if (read) {
      // Writing must restore the exact input. That works because "05" is refused: read as 5, it
      // would come back as "5".
      EXPECT_EQ(pdf_view::decimal::serialize(*read), row.value);
    }
  }
  EXPECT_EQ(*pdf_view::decimal::deserialize("9223372036854775807"), pdf_view::kMaxCounter);
}

TEST(PdfViewRecords, StateReadsFromObjectsAndArrays) {
  const auto state = pdf_view::State::read(state_json());
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->revision, 4u);
  EXPECT_EQ(state->control_epoch, 2u);
  EXPECT_EQ(state->sequence, 9u);
  EXPECT_FALSE(state->controller);
  EXPECT_EQ(state->anchor.zoom, 2.0);

  // An explicit null controller must equal an absent one, and unknown members must be ignored
  // rather than refused.
  ordered_json with_null = state_json();
  with_null["controller"] = nullptr;
  ordered_json with_extra = state_json();
  with_extra["later"] = {{"anything", ordered_json::array({1, 2})}};
  EXPECT_EQ(*pdf_view::State::read(with_null), *state);
  EXPECT_EQ(*pdf_view::State::read(with_extra), *state);

  // The positional form holds the eight fields in record order, with the controller last.
  const ordered_json array = ordered_json::array({kInstance, kAsset, kSession, "4", "2", "9", anchor_json(), nullptr});
  EXPECT_EQ(*pdf_view::State::read(array), *state);
  ordered_json seven = array;
  // Removes the trailing null. The array form needs all eight elements, although the object form
  // may leave the controller out.
  seven.erase(7);
  ordered_json nine = array;
  nine.push_back(nullptr);
  EXPECT_FALSE(pdf_view::State::read(seven));
  EXPECT_FALSE(pdf_view::State::read(nine));

  ordered_json controlled = state_json();
  controlled["controller"] = controller_json("no date");  // read; its expiry is looked at only in use
  const auto with_controller = pdf_view::State::read(controlled);
  ASSERT_TRUE(with_controller) << with_controller.error();
  EXPECT_EQ(with_controller->controller->expires_at, "no date");
  EXPECT_EQ(with_controller->controller->participant_version, 3u);

  // UUIDs in any text form.
  ordered_json forms = state_json();
  forms["instanceId"] = "10000000000040008000000000000001";
  forms["assetVersionId"] = "{10000000-0000-4000-8000-000000000002}";
  forms["classSessionId"] = "URN:UUID:10000000-0000-4000-8000-000000000003";
  EXPECT_EQ(*pdf_view::State::read(forms), *state);
}

TEST(PdfViewRecords, StateRefusals) {
  // Sets one member on a fresh valid state, adding it if it is absent, as with "controller".
  const auto changed = [](const char* key, ordered_json value) {
    ordered_json state = state_json();
    state[key] = std::move(value);
    return state;
  };
  const auto missing = [](std::initializer_list<const char*> keys) {
    ordered_json state = state_json();
    for (const char* key : keys) state.erase(key);
    return state;
  };
  // With two fields gone, the message names the one that comes first in the record.
  EXPECT_EQ(reason(pdf_view::State::read(missing({"revision", "anchor"}))), "missing field `revision`");
  EXPECT_EQ(reason(pdf_view::State::read(missing({"anchor"}))), "missing field `anchor`");
  // An empty object is not treated like null: it is read as a controller and fails on its first
  // field.
  EXPECT_EQ(reason(pdf_view::State::read(changed("controller", ordered_json::object()))),
            "missing field `participantId`");
  // A field's own diagnostic gets the field's JSON name in front, unlike the bare text from the
  // decimal reader.
  EXPECT_EQ(reason(pdf_view::State::read(changed("sequence", "+9"))), "`sequence`: invalid uint63");
  // These rows pin the refusal but not its wording. The last one is a positional controller with
  // four elements, lacking the expiry.
  for (const ordered_json& bad : {changed("instanceId", 123), changed("instanceId", "nope"), changed("revision", 4),
                                  changed("anchor", "middle"), changed("controller", "someone"),
                                  changed("controller", ordered_json::array({kPerson, "3", kConnection, "2"}))}) {
    EXPECT_FALSE(pdf_view::State::read(bad)) << bad.dump();
  }
  EXPECT_FALSE(pdf_view::State::read(ordered_json("state")));

  // From text: a member named twice, or anything after the record.
  const std::string text = state_json().dump();
  EXPECT_TRUE(pdf_view::State::parse(text + " \n"));
  EXPECT_FALSE(pdf_view::State::parse(text + " {}"));
  // substr(1) drops the opening brace, so the joined text is one object with "revision" twice,
  // first "1" and then "4". Parsing must refuse it instead of letting either value win.
  EXPECT_FALSE(pdf_view::State::parse(R"({"revision":"1",)" + text.substr(1)));
  EXPECT_FALSE(pdf_view::State::parse(""));
}

TEST(PdfViewRecords, AnchorRangesIncludeTheirBounds) {
  struct Row {
    double point_x, point_y, viewport_x, viewport_y, zoom;
    bool valid;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The limits are 0 to 1 for the point, -128 to 129 for the viewport and 0.5 to 8 for zoom.
  // Values such as 8.000000000000002 are the very next double past a limit, so any tolerance in
  // the check would show. NaN needs its own rows because it is neither below nor above a limit.
  const Row rows[] = {
      {0, 0, 0.5, 0.5, 1, true},
      {1, 1, -128, 129, 0.5, true},
      {1, 1, 0, 0, 8, true},
      {1.0000000000000002, 0, 0, 0, 1, false},
      {0, -0.0000001, 0, 0, 1, false},
      {0, 0, -128.00000000000003, 0, 1, false},
      {0, 0, 0, 129.00000000000003, 1, false},
      {0, 0, 0, 0, 0.49999999999999994, false},
      {0, 0, 0, 0, 8.000000000000002, false},
      {nan, 0, 0, 0, 1, false},
      {0, 0, inf, 0, 1, false},
      {0, 0, 0, 0, -inf, false},
      {0, 0, 0, nan, 1, false},
  };
  for (const Row& row : rows) {
    const pdf_view::Anchor anchor{{}, {row.point_x, row.point_y}, {row.viewport_x, row.viewport_y}, row.zoom};
    const auto checked = anchor.validate();
    EXPECT_EQ(checked.has_value(), row.valid) << row.point_x << " " << row.viewport_x << " " << row.zoom;
    if (!checked) {
      EXPECT_EQ(checked.error(), "PDF 视野锚点超出范围");
    }
  }
}

TEST(PdfViewRecords, AnchorWritesItsMembersInOrder) {
  // Members are out of order, one is unknown, and the page id ends in a capital A.
  const ordered_json shuffled = {{"zoom", 1.5},
                                 {"viewport", {{"y", 0.5}, {"x", -1}}},
                                 {"point", {{"y", 1}, {"x", 0}}},
                                 {"pageId", "10000000-0000-4000-8000-00000000000A"},
                                 {"extra", true}};
  const auto anchor = pdf_view::Anchor::read(shuffled);
  ASSERT_TRUE(anchor) << anchor.error();
  // Output has a fixed member order, no unknown member, a lower-case id, and doubles even for
  // whole numbers: -1 becomes -1.0.
  EXPECT_EQ(anchor->to_json().dump(),
            R"({"pageId":"10000000-0000-4000-8000-00000000000a","point":{"x":0.0,"y":1.0},)"
            R"("viewport":{"x":-1.0,"y":0.5},"zoom":1.5})");
  EXPECT_EQ(*pdf_view::Anchor::read(anchor->to_json()), *anchor);
  // Numbers compare as numbers: NaN never equals itself.
  pdf_view::Anchor odd = *anchor;
  odd.zoom = std::nan("");
  EXPECT_NE(odd, odd);
}

TEST(PdfViewRecords, OwnedByNeedsTheWholeHolderAndAnUnexpiredLease) {
  ordered_json controlled = state_json();
  controlled["controller"] = controller_json("2025-03-01T10:00:30.0009+00:00");
  const auto state = pdf_view::State::read(controlled);
  ASSERT_TRUE(state) << state.error();
  const auto holder_id = *quro_core::kit::Uuid::parse(kPerson);
  const auto connection = *quro_core::kit::Uuid::parse(kConnection);
  const pdf_view::Holder holder{holder_id, connection, 3, 2};
  const std::int64_t expiry = 1'740'823'230'000;  // 2025-03-01T10:00:30Z in ms; the 0.9 ms is dropped
  // The lease is held strictly before its expiry: one millisecond earlier counts, the expiry
  // itself does not.
  EXPECT_TRUE(state->owned_by(holder, expiry - 1));
  EXPECT_FALSE(state->owned_by(holder, expiry));
  // Time 0 lies long before the expiry, so only the holder can cause these refusals. The four
  // calls change the lease term, the participant version, the connection and the participant in
  // turn.
  EXPECT_FALSE(state->owned_by({holder_id, connection, 3, 3}, 0));
  EXPECT_FALSE(state->owned_by({holder_id, connection, 4, 2}, 0));
  EXPECT_FALSE(state->owned_by({holder_id, holder_id, 3, 2}, 0));
  EXPECT_FALSE(state->owned_by({connection, connection, 3, 2}, 0));
  pdf_view::State unreadable = *state;
  // An expiry that cannot be parsed means nobody owns the state, even at time 0.
  unreadable.controller->expires_at = "soon";
  EXPECT_FALSE(unreadable.owned_by(holder, 0));
  // The same instant written differently is another controller.
  pdf_view::State rewritten = *state;
  // 18:00:30 at +08:00 is 10:00:30 UTC, so ownership is unchanged. Equality compares the stored
  // text and therefore differs.
  rewritten.controller->expires_at = "2025-03-01T18:00:30.0009+08:00";
  EXPECT_TRUE(rewritten.owned_by(holder, expiry - 1));
  EXPECT_NE(rewritten, *state);
}

}  // namespace pdf_view_records_test
