// The publication copies only what changed: a copy brought level through
// the journal's notices must equal the document byte for byte after every
// kind of write, at every depth, with the writes taken back, several
// changes between two publications, and the scene projection's own keys
// kept after "scene"'s members.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "realtime/document/journal.h"
#include "realtime/document_copy.h"
#include "realtime/published_changes.h"

namespace published_changes_test {

using nlohmann::ordered_json;
using quro_core::realtime::DocumentCopy;
using quro_core::realtime::PublishedChanges;
using quro_core::realtime::document::Journal;

std::string record_id(std::mt19937_64& random) { return "id-" + std::to_string(random() % 1'000'000); }

ordered_json start_document(std::mt19937_64& random) {
  ordered_json document = ordered_json::parse(R"({"room":"r","sequence":"1","session":{"status":"live"},
    "participants":[{"id":"t-1"}],"hands":[],"messages":[],
    "scene":{"revision":"1","materials":[],"ink":[],"texts":[]},
    "inkContent":{},"removed":{},"receipts":{},"receiptOrder":[]})");
  // Room for the members the writes below add: an object that outgrows its
  // storage copies its members (their names are const, so they cannot be
  // moved), and a journal's entries would point into the freed originals.
  // The document first: growing it copies "scene", and a copy keeps no room.
  const auto make_room = [](ordered_json& object) {
    static_cast<std::vector<ordered_json::object_t::value_type>&>(object.get_ref<ordered_json::object_t&>())
        .reserve(32);
  };
  make_room(document);
  make_room(document["scene"]);
  for (int i = 0; i < 120; ++i) {
    document["scene"]["ink"].push_back({{"id", record_id(random)}, {"n", i}, {"placement", {{"x", i}}}});
    document["inkContent"][record_id(random) + "-" + std::to_string(i)] =
        ordered_json::array({{{"x", i + 0.5}, {"y", -i}}, {{"x", 1e300}, {"y", 7u}}});
    document["receipts"]["r-" + std::to_string(i)] = {{"seq", std::to_string(i)}, {"replies", {"ok", nullptr}}};
    document["receiptOrder"].push_back("r-" + std::to_string(i));
  }
  return document;
}

// The projection as the publication makes it: "scene" then keys of its own.
ordered_json projection_of(const ordered_json& document) {
  ordered_json projection = document["scene"];
  projection["serverTime"] = "t";
  projection["_removedPictures"] = ordered_json::array();
  return projection;
}

// One random write of every kind the journal has, anywhere in the document.
void random_write(std::mt19937_64& random, Journal& journal, ordered_json& document) {
  ordered_json& ink = document["scene"]["ink"];
  ordered_json& order = document["receiptOrder"];
  const std::size_t at = ink.empty() ? 0 : random() % ink.size();
  if (!document.contains("inkContent") && random() % 4 == 0) {
    journal.set(document, "inkContent", {{"s-back", {{{"x", 1}, {"y", 2}}}}});
  }
  ordered_json* held = document.contains("inkContent") ? &document["inkContent"] : nullptr;
  ordered_json none;
  ordered_json& content = held != nullptr ? *held : none;
  const auto some_key = [&](ordered_json& object) {
    const auto& members = object.get_ref<ordered_json::object_t&>();
    return (members.begin() + static_cast<std::ptrdiff_t>(random() % members.size()))->first;
  };
  switch (random() % 22) {
    case 0: if (!ink.empty()) journal.erase(ink, at); break;
    case 1: if (!ink.empty()) journal.replace(ink, at, {{"id", "replaced"}}); break;
    case 2: if (!ink.empty()) journal.set(ink[at], "n", -1); break;
    case 3: if (!ink.empty()) journal.set(journal.object_member(ink[at], "placement"), "x", -2); break;
    case 4: journal.push(ink, {{"id", record_id(random)}}); journal.set(ink.back(), "later", 1); break;
    case 5:
      if (content.is_object() && !content.empty()) journal.erase_moving_last(content, some_key(content));
      break;
    case 6: journal.set(document, "hands", ordered_json::array({1, 2})); journal.push(document["hands"], 3); break;
    case 7: journal.set(document["scene"], "texts", ordered_json::object()); break;
    case 8: journal.set(document, "extra", ordered_json::array({"x"})); break;
    case 9: journal.set(document["scene"], "viewport", {{"view", {{"x", 1}}}}); break;
    case 10:
      // A list that drops its oldest entry as a new one comes.
      journal.push(order, "r-new-" + std::to_string(random()));
      if (!order.empty()) journal.erase(order, 0);
      break;
    case 11: journal.set(document, "sequence", std::to_string(random() % 100)); break;
    case 12: journal.set(document["scene"], "revision", std::to_string(random() % 100)); break;
    case 13: journal.set(journal.object_member(document, "session"), "status", "ended"); break;
    case 14: if (content.is_object()) journal.set(content, record_id(random), ordered_json::array({1})); break;
    case 15:
      // A stroke's points written in place, as a cut does.
      if (content.is_object() && !content.empty()) {
        ordered_json& points = content[some_key(content)];
        if (points.is_array() && !points.empty() && points[0].is_object()) journal.set(points[0], "x", -3.25);
        if (points.is_array()) journal.push(points, {{"x", 9}, {"y", "\u00e9"}});
      }
      break;
    case 16: {
      ordered_json& receipts = document["receipts"];
      if (!receipts.is_object()) break;
      journal.set(receipts, "r-new-" + std::to_string(random() % 1000), {{"seq", "9"}});
      if (!receipts.empty()) journal.erase_moving_last(receipts, some_key(receipts));
      break;
    }
    // Rarely, so that the collections stay large between replacements.
    case 17:
      if (random() % 10 == 0) {
        journal.set(document, "inkContent", random() % 2 ? ordered_json::array({"odd"}) : ordered_json());
      }
      break;
    case 18: if (random() % 10 == 0) journal.set(document, "inkContent", {{"s-back", {{{"x", 1}, {"y", 2}}}}}); break;
    case 19: if (random() % 10 == 0) journal.set(document, "receipts", ordered_json::object()); break;
    // The points leave the document (the last member takes their place),
    // and come back at the end with the stroke above.
    case 20: if (random() % 10 == 0) journal.erase_moving_last(document, "inkContent"); break;
    default: if (ink.size() > 2) { journal.erase(ink, 0); journal.erase(ink, ink.size() - 1); } break;
  }
}

TEST(RealtimePublishedChanges, CopiesBroughtLevelEqualTheDocumentAfterEveryWriteAndUndo) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    std::mt19937_64 random(seed);
    ordered_json document = start_document(random);
    PublishedChanges changes;
    ordered_json copy = document;
    DocumentCopy packed = DocumentCopy::of(document);
    ordered_json projection = projection_of(document);
    std::vector<ordered_json> order = document["receiptOrder"].get<std::vector<ordered_json>>();
    changes.settle(document);
    for (int round = 0; round < 60; ++round) {
      Journal journal(&changes);
      // Several writes, and several journals, before one publication.
      const int writes = 1 + static_cast<int>(random() % 3);
      for (int w = 0; w < writes; ++w) random_write(random, journal, document);
      if (random() % 3 == 0) journal.undo_to(random() % (journal.mark() + 1));
      if (random() % 4 != 0) {
        const PublishedChanges::Plan plan = changes.plan(document);
        PublishedChanges::bring_document(plan, copy, document);
        PublishedChanges::bring_document(plan, packed, document);
        if (!PublishedChanges::bring_scene(plan, projection, document)) projection = projection_of(document);
        if (!PublishedChanges::bring_list(plan, order, document, "receiptOrder")) {
          order = document["receiptOrder"].get<std::vector<ordered_json>>();
        }
        changes.settle(document);
        ASSERT_EQ(ordered_json(order).dump(), document["receiptOrder"].dump()) << "seed " << seed << " round " << round;
        ASSERT_EQ(copy.dump(), document.dump()) << "seed " << seed << " round " << round;
        ASSERT_EQ(packed.whole().dump(), document.dump()) << "seed " << seed << " round " << round;
        ASSERT_EQ(packed.whole(), document) << "seed " << seed << " round " << round;
        const auto points = document.find("inkContent");
        ASSERT_EQ(packed.ink_content.held, points != document.end() && points->is_object());
        const auto outline_points = packed.outline.find("inkContent");
        ASSERT_FALSE(packed.ink_content.held && outline_points != packed.outline.end() && !outline_points->empty())
            << "the points are held once, packed";
        ASSERT_EQ(projection.dump(), projection_of(document).dump()) << "seed " << seed << " round " << round;
      }
      journal.clear();
    }
  }
}

// The common writes of a commit are placed without copying the whole
// document: a record pushed and stamped, a record changed inside, the
// oldest receipt dropped.
TEST(RealtimePublishedChanges, CommonWritesArePlaced) {
  std::mt19937_64 random(5);
  ordered_json document = start_document(random);
  PublishedChanges changes;
  changes.settle(document);
  Journal journal(&changes);
  journal.push(document["scene"]["ink"], {{"id", "new"}});
  journal.set(document["inkContent"], "new", ordered_json::array({1, 2}));
  journal.set(document["scene"]["ink"][3], "n", 7);
  journal.push(document["receiptOrder"], "r-new");
  journal.erase(document["receiptOrder"], 0);
  journal.set(document, "sequence", "2");
  const PublishedChanges::Plan plan = changes.plan(document);
  EXPECT_FALSE(plan.everything);
  EXPECT_TRUE(PublishedChanges::member_changed(plan, document, "scene"));
  EXPECT_FALSE(PublishedChanges::member_changed(plan, document, "participants"));
  EXPECT_FALSE(PublishedChanges::member_changed(plan, document, "messages"));
}

// A write the notices cannot place (its container is gone from the
// document) and a replaced document are copied whole, still equal.
TEST(RealtimePublishedChanges, UnplacedWritesAndReplacedDocumentsCopyWhole) {
  std::mt19937_64 random(9);
  ordered_json document = start_document(random);
  PublishedChanges changes;
  ordered_json copy = document;
  changes.settle(document);
  {
    Journal journal(&changes);
    ordered_json& ink = document["scene"]["ink"];
    journal.set(journal.object_member(ink[4], "placement"), "x", 99);
    journal.replace(ink, 4, {{"id", "other"}});  // the written record is gone
    const PublishedChanges::Plan plan = changes.plan(document);
    EXPECT_TRUE(plan.everything);
    PublishedChanges::bring_document(plan, copy, document);
    changes.settle(document);
    EXPECT_EQ(copy.dump(), document.dump());
    journal.clear();
  }
  document = start_document(random);
  changes.everything();
  PublishedChanges::bring_document(changes.plan(document), copy, document);
  changes.settle(document);
  EXPECT_EQ(copy.dump(), document.dump());
}

}  // namespace published_changes_test
