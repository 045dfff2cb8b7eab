// Identity proofs, the decimal texts of the protocol, receipts, the shape
// check of room documents and the recovery file names.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "kit/ed25519.h"
#include "realtime/document/cache_path.h"
#include "realtime/document/document.h"
#include "realtime/document/number.h"
#include "realtime/document/receipts.h"
#include "realtime/document/shape.h"
#include "realtime/proof.h"
#include "realtime/test_signer.h"
#include "testkit/environment.h"

namespace {

using nlohmann::ordered_json;
namespace realtime = quro_core::realtime;
using quro_core::kit::WallTime;

// A test signer: an Ed25519 key from a fixed seed.
using realtime_test::Signer;

// The last millisecond of the second in which kPayloadText expires. Adding 1ms gives
// 1800000001.000, so the tests can step over the limit by the smallest amount.
const WallTime kIdentityNow = WallTime(std::chrono::seconds(1'800'000'000)) + std::chrono::milliseconds(999);
// Written without spaces and in a fixed member order, because one test expects dump() to give back
// exactly these bytes. The broken-proof test also searches it for exact fragments, so a change
// here must be matched there.
const std::string kPayloadText =
    R"({"sender":"peer-1","room":"room-1","epoch":"e-3","expires":1800000000,)"
    R"("participant":{"id":"s-1","role":"student"},"connection":{"id":"c-1","leaseTerm":"4"}})";

// Each refusal changes one thing: a letter's case in the message, the key, a key one byte short,
// or a signature one byte long. Inputs of the wrong length must give false, as must all-empty
// ones.
TEST(RealtimeEd25519, VerifiesOnlyExactSignatures) {
  const Signer signer(1);
  const std::string signature = signer.sign("message");
  EXPECT_TRUE(quro_core::kit::ed25519_verify(signer.public_key(), "message", signature));
  EXPECT_FALSE(quro_core::kit::ed25519_verify(signer.public_key(), "messagE", signature));
  EXPECT_FALSE(quro_core::kit::ed25519_verify(Signer(2).public_key(), "message", signature));
  EXPECT_FALSE(quro_core::kit::ed25519_verify(signer.public_key().substr(1), "message", signature));
  EXPECT_FALSE(quro_core::kit::ed25519_verify(signer.public_key(), "message", signature + "x"));
  EXPECT_FALSE(quro_core::kit::ed25519_verify("", "", ""));
}

TEST(RealtimeProof, AcceptsAValidProofAndGivesItsPayload) {
  const Signer signer(1);
  const auto payload = realtime::verify(signer.proof(kPayloadText), signer.public_key(), "peer-1",
                                        "room-1", "e-3", kIdentityNow);
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->dump(), kPayloadText);  // member order kept
}

// Every row must fail for its own reason, so each proof starts from the valid one and differs in a
// single respect.
TEST(RealtimeProof, RefusesEveryBrokenProof) {
  const Signer signer(1);
  const std::string key = signer.public_key();
  // Edits the payload text first and signs it afterwards, so the signature is valid and only the
  // check of the changed field can refuse it. `from` must occur in kPayloadText, since replace
  // throws when find returns npos.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = kPayloadText;
    text.replace(text.find(from), from.size(), to);
    return signer.proof(text);
  };
  ordered_json bad_base64 = signer.proof(kPayloadText);
  // One "=" too many makes the text invalid Base64, whatever padding it had before.
  bad_base64["payload"] = bad_base64["payload"].get<std::string>() + "=";
  ordered_json unpadded = signer.proof(kPayloadText);
  std::string unpadded_signature = unpadded["signature"];
  // Cuts from the first "=" to the end. An Ed25519 signature has 64 bytes, which Base64 writes as
  // 88 characters ending in "==", so there is always padding to remove.
  unpadded_signature.erase(unpadded_signature.find('='));
  unpadded["signature"] = unpadded_signature;
  ordered_json foreign = Signer(2).proof(kPayloadText);
  ordered_json resigned = signer.proof(kPayloadText);
  // dump(1) adds line breaks and indentation. The JSON means the same but its bytes differ from
  // the signed ones, so the old signature must no longer match.
  resigned["payload"] = quro_core::kit::base64_encode(ordered_json::parse(kPayloadText).dump(1));
  struct Row {
    const char* name;
    ordered_json proof;
    // Rows that leave this out are checked at kIdentityNow, when the unchanged proof is still
    // valid, so expiry cannot be what refuses them.
    WallTime at = kIdentityNow;
  };
  // For `expires`, only a JSON integer within the signed 64-bit range counts. 1.8e9 and
  // 1800000000.0 equal the valid value but parse as floating point, and 9223372036854775808 is one
  // above the largest allowed.
  const Row rows[] = {
      {"expires in an earlier second", signer.proof(kPayloadText), kIdentityNow + std::chrono::milliseconds(1)},
      {"foreign sender", with(R"("sender":"peer-1")", R"("sender":"peer-2")")},
      {"sender not text", with(R"("sender":"peer-1")", R"("sender":1)")},
      {"other room", with(R"("room":"room-1")", R"("room":"room-2")")},
      {"room of another type", with(R"("room":"room-1")", R"("room":["room-1"])")},
      {"no room", with(R"("room":"room-1",)", "")},
      {"other epoch", with(R"("epoch":"e-3")", R"("epoch":"e-4")")},
      {"expires as 1.8e9", with("1800000000", "1.8e9")},
      {"expires as 1800000000.0", with("1800000000", "1800000000.0")},
      {"expires as text", with("1800000000", R"("1800000000")")},
      {"expires above 2^63-1", with("1800000000", "9223372036854775808")},
      {"no expires", with(R"(,"expires":1800000000)", "")},
      {"payload not JSON", signer.proof("not json")},
      {"payload with a member twice", with(R"("epoch":"e-3")", R"("epoch":"e-3","epoch":"e-3")")},
      {"payload not valid Base64", bad_base64},
      {"signature without padding", unpadded},
      {"signed by another key", foreign},
      {"payload re-serialised after signing", resigned},
      {"proof not an object", ordered_json::array({1, 2})},
      {"proof empty", ordered_json::object()},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(realtime::verify(row.proof, key, "peer-1", "room-1", "e-3", row.at).has_value()) << row.name;
  }
  // A room of JSON number 42 is not the text "42".
  const ordered_json numeric = with(R"("room":"room-1")", R"("room":42)");
  EXPECT_FALSE(realtime::verify(numeric, key, "peer-1", "42", "e-3", kIdentityNow).has_value());
  // The same proof passes once the expected room is the JSON number 42, so the refusal above comes
  // from the type and not from some other part of the proof.
  EXPECT_TRUE(realtime::verify(numeric, key, "peer-1", 42, "e-3", kIdentityNow).has_value());
  // Expiring within the current second still passes; the next second fails.
  EXPECT_TRUE(realtime::verify(signer.proof(kPayloadText), key, "peer-1", "room-1", "e-3",
                               WallTime(std::chrono::seconds(1'800'000'000)))
                  .has_value());
  EXPECT_FALSE(realtime::verify(signer.proof(kPayloadText), key, "peer-1", "room-1", "e-3",
                                WallTime(std::chrono::seconds(1'800'000'001)))
                   .has_value());
}

// Text that is not a plain unsigned decimal gives 0, so a caller cannot tell it from a real "0".
// One leading "+" and leading zeros are accepted; spaces, a minus sign, fractions and non-ASCII
// digits are not.
TEST(RealtimeNumber, ReadsUnsignedDecimalText) {
  struct Row {
    ordered_json value;
    std::uint64_t expected;
  };
  // The first two rows sit on either side of the 64-bit limit: 2^64-1 is read in full, and one
  // more gives 0 instead of wrapping or being capped. A JSON number such as 7 also gives 0,
  // because only text is read.
  const Row rows[] = {
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", 0},
      {"99999999999999999999", 0},
      {"+7", 7},
      {"007", 7},
      {"0", 0},
      {" 7", 0},
      {"7 ", 0},
      {"-7", 0},
      {"7.0", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"+-7", 0},
      {"٣", 0},
      {7, 0},
      {nullptr, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(realtime::number(row.value), row.expected) << row.value.dump();
  }
  EXPECT_EQ(realtime::decimal(0), "0");
  EXPECT_EQ(realtime::decimal(18446744073709551615ULL), "18446744073709551615");
}

TEST(RealtimeReceipts, KeepTheNewest2048) {
  ordered_json document = realtime::document::Document::create({{"session", {{"id", "r"}}}});
  // Fills the list to exactly 2048 entries, op-0 to op-2047, which must not yet push any out.
  for (int i = 0; i < 2048; ++i) realtime::receipt(document, "op-" + std::to_string(i), i);
  ASSERT_EQ(document["receiptOrder"].size(), 2048u);
  // The 2049th receipt pushes out the oldest, op-0, from both the order list and the receipts
  // object, so the two stay the same size.
  realtime::receipt(document, "op-2048", 2048);
  EXPECT_EQ(document["receiptOrder"].size(), 2048u);
  EXPECT_EQ(document["receiptOrder"][0], "op-1");
  EXPECT_FALSE(document["receipts"].contains("op-0"));
  EXPECT_EQ(document["receipts"].size(), 2048u);
  // The last entry took the place of the removed one.
  EXPECT_EQ(document["receipts"].begin().key(), "op-2048");
  EXPECT_EQ(std::next(document["receipts"].begin()).key(), "op-1");
  // op-2048 was moved from the end into op-0's slot, which leaves op-2047 with its value 2047 as
  // the last entry.
  EXPECT_EQ(document["receipts"].back(), 2047);
}

// Storing "a" again replaces its value where it stands but still appends to receiptOrder, so the
// order list can be longer than the receipts object.
TEST(RealtimeReceipts, ARepeatedIdIsReplacedInPlaceAndListedTwice) {
  ordered_json document = {{"receipts", {{"a", 1}, {"b", 2}}}, {"receiptOrder", {"a", "b"}}};
  realtime::receipt(document, "a", {{"status", "committed"}});
  EXPECT_EQ(document.dump(),
            R"({"receipts":{"a":{"status":"committed"},"b":2},"receiptOrder":["a","b","a"]})");
  ordered_json bare = ordered_json::object();
  // A receiptOrder that is not a list is replaced by a new one, and a missing receipts object is
  // created. The null receipt is stored as a value and not treated as absent.
  bare["receiptOrder"] = "broken";
  realtime::receipt(bare, "x", nullptr);
  EXPECT_EQ(bare.dump(), R"({"receiptOrder":["x"],"receipts":{"x":null}})");
}

// The position of entries depends on past removals, so this checks that it follows from the calls
// alone and survives being written out and read back.
TEST(RealtimeReceipts, SameReceiptsGiveTheSameBytes) {
  ordered_json first = ordered_json::object();
  ordered_json second = ordered_json::object();
  // Goes past the limit and reuses ids: i from 2060 to 2099 gives op-0 to op-39 again. By then
  // their first receipts have been pushed out, so they come back as new entries; op-12, for
  // example, leaves at i = 2060 and returns at i = 2072.
  for (int i = 0; i < 2100; ++i) {
    realtime::receipt(first, "op-" + std::to_string(i % 2060), i);
    realtime::receipt(second, "op-" + std::to_string(i % 2060), i);
  }
  // Parsed before "last" is added, so the next receipt has to remove and move entries in the
  // reread copy just as in the original.
  ordered_json reread = ordered_json::parse(first.dump());
  realtime::receipt(first, "last", 1);
  realtime::receipt(reread, "last", 1);
  EXPECT_EQ(first.dump(), reread.dump());
  realtime::receipt(second, "last", 1);
  EXPECT_EQ(first.dump(), second.dump());
}

// Each row makes one change to a valid document. Only rewards and the scene's revision may be
// missing; the other parts removed or given another type here make the document invalid.
TEST(RealtimeDocumentShape, ValidDocumentTable) {
  const ordered_json good = realtime::document::Document::create(
      {{"session", {{"id", "room-1"}}}, {"participants", ordered_json::array()}});
  EXPECT_TRUE(realtime::valid_document(good, "room-1"));
  struct Row {
    const char* name;
    std::function<void(ordered_json&)> change;
    bool valid;
  };
  // Sequence follows the same text rules as number(), so "+7" passes and 2^64 does not. Unlike
  // there, bad text is refused here and not read as 0.
  const Row rows[] = {
      {"without rewards", [](ordered_json& d) { d.erase("rewards"); }, true},
      {"scene without revision", [](ordered_json& d) { d["scene"].erase("revision"); }, true},
      {"sequence +7", [](ordered_json& d) { d["sequence"] = "+7"; }, true},
      {"sequence 12a", [](ordered_json& d) { d["sequence"] = "12a"; }, false},
      {"sequence empty", [](ordered_json& d) { d["sequence"] = ""; }, false},
      {"sequence number", [](ordered_json& d) { d["sequence"] = 12; }, false},
      {"sequence over 64 bits", [](ordered_json& d) { d["sequence"] = "18446744073709551616"; }, false},
      {"another room", [](ordered_json& d) { d["room"] = "room-2"; }, false},
      {"no room", [](ordered_json& d) { d.erase("room"); }, false},
      {"ink not a list", [](ordered_json& d) { d["scene"]["ink"] = ordered_json::object(); }, false},
      {"no texts", [](ordered_json& d) { d["scene"].erase("texts"); }, false},
      {"scene a list", [](ordered_json& d) { d["scene"] = ordered_json::array(); }, false},
      {"participants null", [](ordered_json& d) { d["participants"] = nullptr; }, false},
      {"session null", [](ordered_json& d) { d["session"] = nullptr; }, false},
      {"receipts a list", [](ordered_json& d) { d["receipts"] = ordered_json::array(); }, false},
      {"no receiptOrder", [](ordered_json& d) { d.erase("receiptOrder"); }, false},
      {"no removed", [](ordered_json& d) { d.erase("removed"); }, false},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row, so that one row's change cannot carry over into the next.
    ordered_json document = good;
    row.change(document);
    EXPECT_EQ(realtime::valid_document(document, "room-1"), row.valid) << row.name;
  }
  // A document that is not an object must be refused without throwing, even when the expected room
  // is null.
  EXPECT_FALSE(realtime::valid_document(ordered_json::array(), nullptr));
  // The room compares as a JSON value: 5 is not "5".
  ordered_json numeric = good;
  numeric["room"] = 5;
  EXPECT_FALSE(realtime::valid_document(numeric, "5"));
  EXPECT_TRUE(realtime::valid_document(numeric, 5));
}

TEST(RealtimeCachePath, OneFilePerAddressTenantRoomAndParticipant) {
  quro_test::TempDir home;
  quro_test::ScopedEnvironment environment;
  // Points HOME at a temporary directory and removes XDG_DATA_HOME, so the expected path does not
  // depend on the settings of the machine running the test.
  environment.set("HOME", home.path().string());
  environment.unset("XDG_DATA_HOME");
  const auto path = realtime::cache_path("https://a.example", "tenant", "room", "s-1");
  EXPECT_EQ(path.parent_path(), home.path() / ".local/share/quroclass/classroom-recovery");
  // SHA-256 of "https://a.example:tenant:room:s-1".
  EXPECT_EQ(path.filename(), "c8557d4a48a3de45d8b78d7af22ceb956d7c3e2c5ddf8d852e80973033b8927c.json");
  // Each of these changes a single part of the address, tenant, room and participant, and must
  // lead to another file, so that recovery data is not shared between them.
  EXPECT_NE(path, realtime::cache_path("https://a.example", "other", "room", "s-1"));
  EXPECT_NE(path, realtime::cache_path("https://b.example", "tenant", "room", "s-1"));
  EXPECT_NE(path, realtime::cache_path("https://a.example", "tenant", "room", "s-2"));
  // Working out the path must not create its directory; whoever writes the file has to do that.
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
  // Four empty parts still give a full hashed name and not an error. The fixed hashes pin the
  // naming, since a change to it would leave existing recovery files unfound.
  EXPECT_EQ(realtime::cache_path("", "", "", "").filename(),
            "f1ae2a75ed1f99721f02ef869e2fb3d4df102fdd73e2d00b424a222f9c1ea69c.json");
}

}  // namespace
