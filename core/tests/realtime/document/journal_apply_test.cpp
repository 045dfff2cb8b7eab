// The in-place apply (undo journal, kept snapshot segments) against a plain
// reference kept here: copy the document, reduce the copy, write the whole
// snapshot message as text, compress it from nothing in segments, keep the
// copy only when it fits. For many seeds of random operation mixes both must give the same
// documents byte for byte, the same replies and the same refusals, including
// refusals at both size limits, text that cannot be written, and commits
// taken back after the receipt was recorded (a later step of the commit
// failing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "kit/zlib.h"
#include "realtime/document/document.h"
#include "realtime/document/journal.h"
#include "realtime/document/receipts.h"
#include "realtime/document/snapshot_segments.h"
#include "realtime/published_changes.h"
#include "realtime/wire.h"

// A named namespace: the unity build puts this file beside others.
namespace journal_apply_test {

using nlohmann::ordered_json;
using quro_core::Result;
using quro_core::realtime::document::Document;
using quro_core::realtime::document::Journal;
using quro_core::realtime::document::SnapshotSegments;
namespace wire = quro_core::realtime::wire;
namespace zlib = quro_core::kit::zlib;

constexpr const char* kAt = "2025-03-01T10:00:00.000Z";

// The copy-based apply, step by step as the document's rules say it.
Result<ordered_json> reference_apply(ordered_json& document, const std::string& author,
                                     const std::string& path, const ordered_json& body,
                                     const ordered_json& connections) {
  ordered_json working = document;
  Result<ordered_json> reply = Document::reduce(working, author, path, body, kAt, connections);
  if (!reply) return reply;
  std::string text;
  try {
    ordered_json message = ordered_json::object();
    message["type"] = "snapshot";
    message["document"] = working;
    message["connections"] = connections;
    text = message.dump();
  } catch (const ordered_json::exception&) {
    return quro_core::fail(std::string(wire::kEncodeFailed));
  }
  if (text.size() > wire::kMaxJsonBytes) return quro_core::fail(std::string(wire::kTooLarge));
  // The bytes that would go out: the segments of a document seen for the
  // first time, every one compressed.
  SnapshotSegments fresh;
  ordered_json message = {{"type", "snapshot"}, {"document", nullptr}, {"connections", connections}};
  auto compressed = fresh.assemble(working, message);
  if (!compressed) return quro_core::fail(compressed.error());
  document = std::move(working);
  return reply;
}

std::string outcome(const Result<ordered_json>& result) {
  return result ? "reply " + result->dump() : "refused " + result.error();
}

// Printable bytes that deflate cannot shrink much.
std::string noise(std::mt19937_64& random, std::size_t length) {
  std::string text(length, ' ');
  for (char& c : text) c = static_cast<char>('!' + random() % 90);
  return text;
}

std::string uuid(std::mt19937_64& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "xxxxxxxx-xxxx-4xxx-8xxx-xxxxxxxxxxxx";
  for (char& c : id) {
    if (c == 'x') c = kHex[random() % 16];
  }
  return id;
}

enum class Filler {
  None,
  NearTextLimit,        // compressible text just below 8 MiB
  NearCompressedLimit,  // text that compresses to just below 2 MiB
  FullLists,            // receipts and chat messages a few short of their caps
};

std::size_t compressed_size(const ordered_json& document) {
  return zlib::compress_fast(document.dump(), SIZE_MAX).value().size();
}

// A start document; the filled ones lie a few long chat messages below the
// limit, so that random mixes cross it.
ordered_json start_document(std::mt19937_64& random, Filler filler) {
  ordered_json document = Document::create(ordered_json::parse(R"({
    "session": {"id": "room-1", "status": "live", "version": "1", "recording": false},
    "participants": [{"id": "t-1", "role": "teacher"}, {"id": "s-1", "role": "student"},
                     {"id": "s-2", "role": "student", "canWriteBoard": true}]})"));
  ordered_json& content = document["inkContent"];
  if (filler == Filler::FullLists) {
    // A few commits on, every commit drops the oldest receipt (2,048 kept)
    // and every chat message the oldest message (500 kept).
    const ordered_json none = ordered_json::object();
    for (int i = 0; i < 496; ++i) {
      auto reply = Document::reduce(document, "t-1", "control/chat.send",
                                    {{"messageId", uuid(random)}, {"text", noise(random, 1 + random() % 40)}}, kAt, none);
      quro_core::realtime::receipt(document, uuid(random), reply.value());
    }
    for (int i = 0; i < 2044 - 496; ++i) {
      quro_core::realtime::receipt(document, uuid(random), {{"ok", true}, {"n", i}});
    }
  } else if (filler == Filler::NearTextLimit) {
    while (document.dump().size() < wire::kMaxJsonBytes - 400'000) {
      for (int i = 0; i < 200; ++i) content[uuid(random)] = std::string(4000, 'a');
    }
    const std::size_t missing = wire::kMaxJsonBytes - 20'000 - document.dump().size();
    content[uuid(random)] = std::string(missing - 41, 'a');
  } else if (filler == Filler::NearCompressedLimit) {
    while (compressed_size(document) < wire::kMaxCompressedBytes - 200'000) {
      for (int i = 0; i < 40; ++i) content[uuid(random)] = noise(random, 5000);
    }
    // Noise compresses to more than 80 % of its length: a safe first step.
    const std::size_t target = wire::kMaxCompressedBytes - 16'000;
    for (std::size_t size = compressed_size(document); size < target; size = compressed_size(document)) {
      const std::size_t entries = std::max<std::size_t>(1, (target - size) / 2'000);
      for (std::size_t i = 0; i < entries; ++i) content[uuid(random)] = noise(random, 2000);
    }
  }
  return document;
}

struct Operation {
  std::string author;
  std::string path;
  ordered_json body;
};

Operation random_operation(std::mt19937_64& random, const std::vector<std::string>& messages,
                           bool filled) {
  static const char* kAuthors[] = {"t-1", "t-1", "s-1", "s-2", "nobody"};
  const std::string author = kAuthors[random() % std::size(kAuthors)];
  if (filled && random() % 2 == 0) {
    return {"t-1", "control/chat.send", {{"messageId", uuid(random)}, {"text", noise(random, 8192)}}};
  }
  switch (random() % 16) {
    case 0:
      return {author, "control/hand.set", {{"raised", random() % 2 == 0}}};
    case 1:
      return {author, "control/hand.set", {{"raised", "yes"}}};
    case 2:
    case 3:
    case 4: {
      // Long chat texts of noise push the document across the limits.
      const std::size_t length = random() % 3 == 0 ? 8192 : 1 + random() % 200;
      return {author, "control/chat.send", {{"messageId", uuid(random)}, {"text", noise(random, length)}}};
    }
    case 5:
      // Resending a known message id is taken without a new entry.
      if (!messages.empty()) {
        return {author, "control/chat.send", {{"messageId", messages[random() % messages.size()]}, {"text", "again"}}};
      }
      return {author, "control/chat.send", {{"messageId", "not-a-uuid"}, {"text", "x"}}};
    case 6:
      // Text that cannot be written as JSON: the size check refuses it.
      return {author, "control/chat.send", {{"messageId", uuid(random)}, {"text", "bad \xff text"}}};
    case 7:
      return {author, "control/reward.give", {{"participantId", random() % 2 ? "s-1" : "t-1"}}};
    case 8:
      return {author, "control/recording.set", {{"recording", random() % 2 == 0}}};
    case 9:
      return {author, "control/board.viewport",
              ordered_json::array({static_cast<double>(random() % 100), 0, 1000, 562.5})};
    case 10:
      return {author, "control/participant.permissions",
              {{"participantId", random() % 2 ? "s-1" : "s-2"},
               {"audio", true},
               {"video", random() % 2 == 0},
               {"screen", false},
               {"board", random() % 2 == 0},
               {"materials", true}}};
    case 11:
      return {author, random() % 20 == 0 ? "control/session.end" : "control/unknown", nullptr};
    case 12:
      return {author, "ink", {{"id", uuid(random)}, {"placement", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}}}}};
    case 13:
      return {author, "ink/" + uuid(random) + "/placement", {{"expectedObjectRevision", "1"}}};
    case 14:
      return {author, "ink/batch", {{"operations", ordered_json::array()}}};
    default:
      return {author, "shapes/" + uuid(random), nullptr};
  }
}

// Runs `steps` random operations from one start through both paths.
void run_seed(std::uint64_t seed, Filler filler, int steps) {
  std::mt19937_64 random(seed);
  ordered_json reference = start_document(random, filler);
  ordered_json in_place = reference;
  const ordered_json connections = {{"t-1", {{"id", "c-1"}, {"leaseTerm", "3"}}}};
  SnapshotSegments segments;
  // The copy a publication brings level from the same notices.
  quro_core::realtime::PublishedChanges changes;
  quro_core::realtime::WatchPair watches(&segments, &changes);
  ordered_json published = in_place;
  changes.settle(in_place);
  const auto publish = [&] {
    quro_core::realtime::PublishedChanges::bring_document(changes.plan(in_place), published, in_place);
    changes.settle(in_place);
  };
  std::vector<std::string> messages;
  int refusals_at_limits = 0;
  // The commit's hints (a new id, where the oldest receipt likely stands)
  // must not change what is written; the reference takes none.
  std::size_t oldest_at = seed % 7;
  for (int step = 0; step < steps; ++step) {
    const bool filled = filler == Filler::NearTextLimit || filler == Filler::NearCompressedLimit;
    const Operation operation = random_operation(random, messages, filled);
    if (operation.path == "control/chat.send" && operation.body.contains("messageId")) {
      messages.push_back(operation.body["messageId"].get<std::string>());
    }
    const std::string id = uuid(random);
    // Now and then a later step of the commit fails after the receipt.
    const bool taken_back = random() % 5 == 0;

    ordered_json candidate = reference;
    Result<ordered_json> expected = reference_apply(candidate, operation.author, operation.path,
                                                    operation.body, connections);
    Journal journal(&watches);
    Result<ordered_json> got = Document::apply(in_place, operation.author, operation.path,
                                               operation.body, kAt, connections, journal, segments);
    ASSERT_EQ(outcome(got), outcome(expected)) << "seed " << seed << " step " << step << " " << operation.path;
    if (!expected) {
      const std::string& text = expected.error();
      if (text == wire::kTooLarge || text == wire::kQueueFull) ++refusals_at_limits;
    } else if (taken_back) {
      quro_core::realtime::receipt(journal, in_place, id, *got, {.absent = true, .oldest_at = &oldest_at});
      journal.undo_to(0);
      // The reference never keeps it.
      ASSERT_EQ(in_place.dump(), reference.dump()) << "seed " << seed << " step " << step << " taken back";
      if (!filled) {
        publish();
        ASSERT_EQ(published.dump(), reference.dump()) << "seed " << seed << " step " << step << " published";
      }
      continue;
    } else {
      quro_core::realtime::receipt(journal, in_place, id, *got, {.absent = true, .oldest_at = &oldest_at});
      journal.clear();
      reference = std::move(candidate);
      quro_core::realtime::receipt(reference, id, *expected);
    }
    // Cheap comparison on every step; the whole text now and then.
    ASSERT_EQ(Document::seq(in_place), Document::seq(reference)) << "seed " << seed << " step " << step;
    if (!filled || step % 8 == 0) {
      ASSERT_EQ(in_place.dump(), reference.dump()) << "seed " << seed << " step " << step;
      publish();
      ASSERT_EQ(published.dump(), reference.dump()) << "seed " << seed << " step " << step << " published";
    }
    // The snapshot put together from the kept segments is the reference
    // message, and the same bytes as one put together from nothing.
    if (step % (!filled ? 5 : 6) == 0 || (filler == Filler::FullLists && step % 2 == 0)) {
      const ordered_json shell = {{"type", "snapshot"}, {"target", "s-1"}, {"document", nullptr},
                                  {"connections", connections}, {"room", "room-1"}};
      ordered_json whole = shell;
      whole["document"] = reference;
      auto bytes = segments.assemble(in_place, shell);
      ASSERT_TRUE(bytes.has_value()) << "seed " << seed << " step " << step << " " << bytes.error();
      const auto text = zlib::inflate_capped(*bytes, wire::kMaxJsonBytes);
      ASSERT_TRUE(text.has_value()) << "seed " << seed << " step " << step;
      ASSERT_EQ(*text, whole.dump()) << "seed " << seed << " step " << step;
      SnapshotSegments fresh;
      ASSERT_EQ(fresh.assemble(reference, shell).value(), *bytes) << "seed " << seed << " step " << step;
      ASSERT_EQ(segments.text(), reference.dump()) << "seed " << seed << " step " << step;
    }
    // Idle moments compress what changed, a little at a time.
    if (random() % 3 == 0) (void)segments.compress_pending(1 + random() % 100'000);
  }
  EXPECT_EQ(in_place.dump(), reference.dump()) << "seed " << seed;
  if (filler == Filler::NearTextLimit || filler == Filler::NearCompressedLimit) {
    EXPECT_GT(refusals_at_limits, 0) << "seed " << seed;
  }
}

// How many seeds a random sweep runs: a few fixed ones by default, so that
// the run's length does not depend on the machine being idle (a loaded one
// under the sanitizers takes 15 s a seed of the dropping sweep); the long
// sweep with QURO_LONG_PROPERTY_TESTS=1.
std::uint64_t sweep_seeds(std::uint64_t usual, std::uint64_t long_sweep) {
  const char* long_tests = std::getenv("QURO_LONG_PROPERTY_TESTS");
  return long_tests != nullptr && std::string_view(long_tests) == "1" ? long_sweep : usual;
}

// The three sweeps are suites of their own so that each runs as its own test
// beside the others: together they take minutes under the sanitizers on a
// loaded machine.
//
// The reference above takes back a commit by not keeping it; the in-place
// path must leave the same bytes, which `run_seed` checks step by step.
TEST(RealtimeJournalSweep, RandomMixesMatchTheCopyingReference) {
  for (std::uint64_t seed = 1; seed <= sweep_seeds(10, 40); ++seed) {
    ASSERT_NO_FATAL_FAILURE(run_seed(seed, Filler::None, 80));
  }
}

// Past both caps each commit drops the oldest receipt and each chat message
// the oldest message: the dropping path, its undo and the segments and
// published copies that follow it.
TEST(RealtimeJournalDropping, RandomMixesDroppingTheOldestMatchTheReference) {
  for (std::uint64_t seed = 1; seed <= sweep_seeds(3, 16); ++seed) {
    ASSERT_NO_FATAL_FAILURE(run_seed(1000 + seed, Filler::FullLists, 40));
  }
}

TEST(RealtimeJournalLimits, RandomMixesAtBothSizeLimitsMatchTheReference) {
  // Large documents are slow to compare; one start of each kind.
  ASSERT_NO_FATAL_FAILURE(run_seed(1, Filler::NearTextLimit, 12));
  ASSERT_NO_FATAL_FAILURE(run_seed(101, Filler::NearCompressedLimit, 12));
}

// Receipts beyond 2048 drop the oldest, moving the last entry into its place;
// taking such a receipt back restores the members and their order exactly.
TEST(RealtimeJournalApply, ReceiptEvictionIsTakenBackExactly) {
  std::mt19937_64 random(7);
  ordered_json document = start_document(random, Filler::None);
  for (int i = 0; i < 2050; ++i) quro_core::realtime::receipt(document, uuid(random), {{"n", i}});
  const std::string before = document.dump();
  for (int round = 0; round < 3; ++round) {
    Journal journal;
    quro_core::realtime::receipt(journal, document, uuid(random), {{"n", -1}});
    quro_core::realtime::receipt(journal, document, uuid(random), {{"n", -2}});
    ASSERT_NE(document.dump(), before);
    journal.undo_to(0);
    ASSERT_EQ(document.dump(), before);
  }
}

// Every kind of journal write, taken back newest first, including members
// created on a value whose containers earlier entries point into.
TEST(RealtimeJournalApply, EveryWriteKindIsTakenBack) {
  ordered_json document = ordered_json::parse(R"({"a":1,"list":[1,2,3],"nested":{"x":[{"k":"v"}]},"z":null})");
  const std::string before = document.dump();
  Journal journal;
  journal.set(document, "a", 2);
  journal.set(document, "new", {{"deep", ordered_json::array()}});
  journal.push(document["new"]["deep"], 5);
  journal.push(document["list"], 4);
  journal.replace(document["list"], 0, "one");
  journal.erase(document["list"], 1);
  journal.push(journal.array_member(document["nested"], "x"), 7);
  journal.set(document["nested"]["x"][0], "k", "w");
  journal.set(document, "nested", "replaced");  // its containers move into the journal
  journal.object_member(document, "z")["free"] = 1;
  journal.erase_moving_last(document, "a", 3);
  journal.add(document, "added", 5);
  ASSERT_NE(document.dump(), before);
  journal.undo_to(0);
  EXPECT_EQ(document.dump(), before);
}

// The kept segments follow every kind of write, at every depth: into the
// document, a collection, one of its records or deeper, new containers,
// and the writes taken back, in collections of many groups.
TEST(RealtimeJournalApply, SegmentsFollowEveryWriteAndItsUndo) {
  std::mt19937_64 random(11);
  ordered_json document = start_document(random, Filler::None);
  for (int i = 0; i < 200; ++i) {
    document["scene"]["ink"].push_back({{"id", uuid(random)}, {"n", i}, {"placement", {{"x", i}}}});
    document["inkContent"][uuid(random)] = ordered_json::array({i, i + 1});
  }
  const ordered_json connections = ordered_json::object();
  SnapshotSegments segments;
  const auto same = [&](const char* what) {
    ASSERT_TRUE(segments.check(document, connections).has_value()) << what;
    ASSERT_EQ(segments.text(), document.dump()) << what;
  };
  ASSERT_NO_FATAL_FAILURE(same("start"));
  for (int round = 0; round < 30; ++round) {
    Journal journal(&segments);
    ordered_json& ink = document["scene"]["ink"];
    const std::size_t at = random() % ink.size();
    switch (round % 10) {
      case 0: journal.erase(ink, at); break;
      case 1: journal.replace(ink, at, {{"id", "r"}}); break;
      case 2: journal.set(ink[at], "n", -1); break;
      case 3: journal.set(journal.object_member(ink[at], "placement"), "x", -2); break;  // deeper than a record
      case 4: journal.push(ink, {{"id", "new"}}); journal.set(ink.back(), "later", 1); break;
      case 5: {
        const auto& members = document["inkContent"].get_ref<ordered_json::object_t&>();
        const std::string key = (members.begin() + static_cast<std::ptrdiff_t>(at % members.size()))->first;
        journal.erase_moving_last(document["inkContent"], key);
        break;
      }
      case 6: journal.set(document, "hands", ordered_json::array({1, 2})); journal.push(document["hands"], 3); break;
      case 7: journal.set(document["scene"], "texts", ordered_json::object()); break;
      case 8: journal.set(document, "extra", ordered_json::array({"x"})); break;
      default: journal.erase(ink, 0); journal.erase(ink, ink.size() - 1); break;
    }
    ASSERT_NO_FATAL_FAILURE(same("written"));
    if (round % 3 == 0) (void)segments.compress_pending(50'000);
    if (round % 2 == 0) {
      journal.undo_to(0);
      ASSERT_NO_FATAL_FAILURE(same("taken back"));
    }
  }
  // Changed without a journal: `reset` brings the segments back.
  document["scene"]["ink"][0]["n"] = "silent";
  segments.reset();
  ASSERT_NO_FATAL_FAILURE(same("reset"));
  const ordered_json shell = {{"type", "snapshot"}, {"document", nullptr}, {"connections", connections}};
  ordered_json whole = shell;
  whole["document"] = document;
  EXPECT_EQ(zlib::inflate_capped(segments.assemble(document, shell).value(), wire::kMaxJsonBytes).value(),
            whole.dump());
}

// Every commit sets the document's sequence, the session's version and the
// scene's revision: the segments write such a scalar again where it stands
// in the glue. Scalars changed in length, two in one piece of glue, scalars that become
// containers and collections that become scalars, a member added, text
// that is not UTF-8, each taken back or kept: the text stays the
// document's, and the bytes those of segments made from nothing.
TEST(RealtimeJournalApply, SegmentsFollowScalarsSetInTheGlue) {
  std::mt19937_64 random(23);
  ordered_json document = start_document(random, Filler::None);
  for (int i = 0; i < 100; ++i) document["scene"]["ink"].push_back({{"id", uuid(random)}, {"n", i}});
  const ordered_json connections = ordered_json::object();
  const ordered_json shell = {{"type", "snapshot"}, {"document", nullptr}, {"connections", connections}};
  using Write = void (*)(Journal&, ordered_json&);
  const struct {
    const char* what;
    Write write;
  } cases[] = {
      {"sequence longer", [](Journal& j, ordered_json& d) { j.set(d, "sequence", "123456789"); }},
      {"sequence shorter, revision a number",
       [](Journal& j, ordered_json& d) {
         j.set(d, "sequence", "7");
         j.set(j.object_member(d, "scene"), "revision", 42);
       }},
      {"two in one piece, the first longer",
       [](Journal& j, ordered_json& d) {
         j.set(d, "room", "a-much-longer-room-name-than-before");
         j.set(d, "sequence", "8");
       }},
      {"the session's version and the sequence",
       [](Journal& j, ordered_json& d) {
         j.set(j.object_member(d, "session"), "version", "1234");
         j.set(d, "sequence", "12");
       }},
      {"a member added to the session", [](Journal& j, ordered_json& d) { j.set(d["session"], "extra", "x"); }},
      {"the session replaced", [](Journal& j, ordered_json& d) { j.set(d, "session", {{"id", "other"}}); }},
      {"the same value again", [](Journal& j, ordered_json& d) { j.set(d, "sequence", d["sequence"]); }},
      {"a scalar becomes an object",
       [](Journal& j, ordered_json& d) {
         j.set(d, "room", ordered_json::object());
         j.set(d["room"], "id", "inner");
       }},
      {"a scalar becomes a collection", [](Journal& j, ordered_json& d) { j.set(d, "sequence", ordered_json::array({1})); }},
      {"a collection becomes a scalar", [](Journal& j, ordered_json& d) { j.set(d, "hands", "none"); }},
      {"a scene collection becomes a scalar", [](Journal& j, ordered_json& d) { j.set(d["scene"], "texts", 0.5); }},
      {"a member added, then set",
       [](Journal& j, ordered_json& d) {
         j.set(d, "tail", 1);
         j.set(d, "tail", "one");
       }},
      {"null, true and a float", [](Journal& j, ordered_json& d) {
         j.set(d, "sequence", nullptr);
         j.set(d["scene"], "revision", true);
         j.set(d, "room", 1.0 / 3);
       }},
  };
  SnapshotSegments segments;
  ASSERT_TRUE(segments.check(document, connections).has_value());
  for (int round = 0; round < 3; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", round " << round);
      Journal journal(&segments);
      c.write(journal, document);
      ASSERT_TRUE(segments.check(document, connections).has_value());
      ASSERT_EQ(segments.text(), document.dump());
      if (round != 1) {
        journal.undo_to(0);
        ASSERT_TRUE(segments.check(document, connections).has_value());
        ASSERT_EQ(segments.text(), document.dump());
      }
      // The next commit's stamps, as every commit writes them.
      Journal stamps(&segments);
      Document::finish(document, std::to_string(random() % 100'000), stamps);
      ASSERT_TRUE(segments.check(document, connections).has_value());
      ASSERT_EQ(segments.text(), document.dump());
      SnapshotSegments fresh;
      ASSERT_EQ(segments.assemble(document, shell).value(), fresh.assemble(document, shell).value());
      if (round == 2) (void)segments.compress_pending(SIZE_MAX);
    }
  }
  // Text that cannot be written is refused, and once set right again the
  // segments hold the document's text.
  Journal journal(&segments);
  journal.set(document, "sequence", "\xff");
  EXPECT_EQ(segments.check(document, connections).error(), wire::kEncodeFailed);
  journal.set(document, "sequence", "9");
  ASSERT_TRUE(segments.check(document, connections).has_value());
  EXPECT_EQ(segments.text(), document.dump());
}

// Collections written at random places (inserted, removed, replaced, the
// last member moved into a freed place, the oldest dropped as a new one
// comes), some of it taken back: the kept segments give the text and the
// very bytes of segments made from nothing, so the groups depend on the
// document alone.
TEST(RealtimeJournalApply, SegmentsCutLikeFreshOnesAfterRandomWrites) {
  const ordered_json connections = ordered_json::object();
  const ordered_json shell = {{"type", "snapshot"}, {"document", nullptr}, {"connections", connections}};
  for (std::uint64_t seed = 1; seed <= 24; ++seed) {
    std::mt19937_64 random(seed);
    ordered_json document = {{"session", {{"id", "room-1"}}}, {"list", ordered_json::array()},
                             {"map", ordered_json::object()}, {"tail", 1}};
    const std::size_t start = random() % 400;
    for (std::size_t i = 0; i < start; ++i) {
      document["list"].push_back({{"n", i}});
      document["map"][uuid(random)] = i;
    }
    SnapshotSegments segments;
    ASSERT_TRUE(segments.check(document, connections).has_value());
    for (int round = 0; round < 60; ++round) {
      Journal journal(&segments);
      const int writes = 1 + static_cast<int>(random() % 4);
      for (int w = 0; w < writes; ++w) {
        ordered_json& list = document["list"];
        ordered_json& map = document["map"];
        const std::size_t size = list.size();
        switch (random() % 7) {
          case 0:
            if (size > 0) journal.erase(list, random() % size);
            break;
          case 1:
            if (size > 0) journal.replace(list, random() % size, {{"r", round}});
            break;
          case 2:
            journal.push(list, {{"p", round}});
            if (list.size() > 300) journal.erase(list, 0);
            break;
          case 3:
            if (size > 0) journal.set(list[random() % size], "n", -round);
            break;
          case 4:
            if (!map.empty()) {
              const auto& members = map.get_ref<ordered_json::object_t&>();
              const std::string key = (members.begin() + static_cast<std::ptrdiff_t>(random() % members.size()))->first;
              journal.erase_moving_last(map, key);
            }
            break;
          case 5:
            journal.set(map, uuid(random), round);
            break;
          default:
            if (!map.empty()) {
              const auto& members = map.get_ref<ordered_json::object_t&>();
              const std::string key = (members.begin() + static_cast<std::ptrdiff_t>(random() % members.size()))->first;
              journal.set(map, key, "changed");
            }
            break;
        }
      }
      if (random() % 3 == 0) journal.undo_to(random() % (journal.mark() + 1));
      if (random() % 2 == 0) (void)segments.compress_pending(random() % 20'000);
      ASSERT_TRUE(segments.check(document, connections).has_value()) << seed << " " << round;
      ASSERT_EQ(segments.text(), document.dump()) << seed << " " << round;
      if (round % 4 == 0) {
        SnapshotSegments fresh;
        ASSERT_EQ(segments.assemble(document, shell).value(), fresh.assemble(document, shell).value())
            << seed << " " << round;
      }
    }
  }
}

// A piece never compresses beyond its bound, and pieces of any sizes laid
// end to end inflate to their texts laid end to end.
TEST(RealtimeJournalApply, PiecesStayWithinTheirBoundAndJoin) {
  std::mt19937_64 random(5);
  zlib::SegmentDeflater deflater;
  std::string stream(zlib::kSegmentedHeader);
  std::string text;
  std::uint32_t adler = zlib::kAdler32Empty;
  for (const std::size_t length : {0UL, 1UL, 100UL, 16'383UL, 65'536UL, 300'000UL}) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string piece = deflater.piece(bytes).value();
    EXPECT_LE(piece.size(), zlib::piece_bound(length)) << length;
    stream += piece;
    text += bytes;
    adler = zlib::adler32_combine(adler, zlib::adler32(bytes), bytes.size());
  }
  EXPECT_EQ(adler, zlib::adler32(text));
  stream += zlib::segmented_trailer(adler);
  EXPECT_EQ(zlib::inflate_capped(stream, SIZE_MAX).value(), text);
}

// The encoder writes the same bytes as compressing the whole compact text.
TEST(RealtimeJournalApply, EncoderBytesInflateToTheCompactText) {
  std::mt19937_64 random(3);
  wire::Encoder encoder;
  for (const std::size_t length : {0UL, 10UL, 70'000UL, 300'000UL}) {
    const ordered_json message = {{"type", "snapshot"}, {"z", 1}, {"text", noise(random, length)}, {"a", 0.1}};
    const auto bytes = encoder.encode(message);
    ASSERT_TRUE(bytes.has_value());
    const auto text = zlib::inflate_capped(*bytes, wire::kMaxJsonBytes);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, message.dump());
  }
  // Text that cannot be written is refused before its size is.
  const ordered_json bad = {{"big", std::string(wire::kMaxJsonBytes, 'a')}, {"bad", "\xff"}};
  EXPECT_EQ(encoder.check(bad).error(), wire::kEncodeFailed);
  EXPECT_EQ(encoder.encode(bad).error(), wire::kEncodeFailed);
}

// Random values, strings of random bytes (valid UTF-8 and not, control
// characters, escapes) and numbers of every kind.
ordered_json random_value(std::mt19937_64& random, int depth) {
  static const std::string kPieces[] = {"a", "\"", "\\", "/", "\x01", "\x1f", "\x7f", "\b", "\t", "\n",
                                        "\f", "\r", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
                                        "\xed\x9f\xbf", "\xef\xbf\xbf", "\xf4\x8f\xbf\xbf"};
  static const std::string kBadPieces[] = {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe0\x80\xaf",
                                           "\xf4\x90\x80\x80", "\xc3", "\xe4\xb8", "\x80", "\xf8\x88\x80\x80\x80"};
  const auto text = [&] {
    std::string out;
    const int pieces = static_cast<int>(random() % 12);
    for (int i = 0; i < pieces; ++i) {
      out += random() % 40 == 0 ? kBadPieces[random() % std::size(kBadPieces)]
                                : kPieces[random() % std::size(kPieces)];
    }
    return out;
  };
  switch (depth > 3 ? 2 + random() % 6 : random() % 8) {
    case 0: {
      ordered_json object = ordered_json::object();
      const int members = static_cast<int>(random() % 5);
      for (int i = 0; i < members; ++i) object[text()] = random_value(random, depth + 1);
      return object;
    }
    case 1: {
      ordered_json array = ordered_json::array();
      const int elements = static_cast<int>(random() % 5);
      for (int i = 0; i < elements; ++i) array.push_back(random_value(random, depth + 1));
      return array;
    }
    case 2:
      return text();
    case 3: {
      std::uint64_t bits = random();
      double number = 0;
      std::memcpy(&number, &bits, sizeof number);  // every double, NaN and infinities too
      return number;
    }
    case 4:
      return static_cast<double>(static_cast<std::int64_t>(random() % 2'000'000) - 1'000'000) / 64.0;
    case 5:
      return static_cast<std::int64_t>(random());
    case 6:
      return random();
    default:
      return random() % 3 == 0 ? ordered_json(nullptr) : ordered_json(random() % 2 == 0);
  }
}

// The encoder's text is nlohmann's compact dump byte for byte, and it
// refuses exactly the values that dump refuses.
TEST(RealtimeJournalApply, EncoderWritesWhatTheCompactDumpWrites) {
  std::mt19937_64 random(11);
  wire::Encoder encoder;
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    const ordered_json value = random_value(random, 0);
    std::optional<std::string> dumped;
    try {
      dumped = value.dump();
    } catch (const ordered_json::exception&) {
    }
    const auto bytes = encoder.encode(value);
    if (!dumped) {
      ++refused;
      ASSERT_FALSE(bytes.has_value()) << round;
      EXPECT_EQ(bytes.error(), wire::kEncodeFailed);
      EXPECT_FALSE(encoder.check(value).has_value());
      continue;
    }
    ASSERT_TRUE(bytes.has_value()) << round << " " << *dumped;
    const auto text = zlib::inflate_capped(*bytes, wire::kMaxJsonBytes);
    ASSERT_TRUE(text.has_value());
    ASSERT_EQ(*text, *dumped) << round;
  }
  EXPECT_GT(refused, 0);
}

// An object that grows while a change has written inside one of its
// members: the member's container stays where the journal points, and the
// whole change is taken back exactly, whichever write made the room.
TEST(RealtimeJournalApply, AnObjectThatGrowsKeepsItsMembersContainers) {
  for (const bool added : {false, true}) {
    SCOPED_TRACE(added ? "added" : "set");
    ordered_json document = {{"strokes", {{"a", {{{"x", 1}}, {{"x", 2}}}}, {"b", {{{"x", 3}}}}}}};
    const ordered_json before = document;
    auto& strokes = document["strokes"];
    const auto* points = &strokes["a"].get_ref<const ordered_json::array_t&>();
    Journal journal;
    journal.push(strokes["a"], {{"x", 9}});
    for (int i = 0; i < 40; ++i) {
      if (added) {
        journal.add(strokes, "n" + std::to_string(i), ordered_json::array({i}));
      } else {
        journal.set(strokes, "n" + std::to_string(i), ordered_json::array({i}));
      }
    }
    EXPECT_EQ(&strokes["a"].get_ref<const ordered_json::array_t&>(), points);
    journal.undo_to(0);
    EXPECT_EQ(document.dump(), before.dump());
  }
}

}  // namespace journal_apply_test
