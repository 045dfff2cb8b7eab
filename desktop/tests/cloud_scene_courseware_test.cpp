// Shared courseware decks on the cloud scene: who operates, the operator's
// writes (one per deck, the newest state, rejected ones dropped), the
// followers' restores and reopens, and the page messages that drive them.
#include "cloud_scene_support.h"
#include "control/courseware/document.h"

namespace cloud_scene_courseware_tests {
namespace {

using namespace cloud_scene_testing;
namespace document = quro_core::control::courseware;
namespace message = scene::web::message;

// Courseware items, web access and the write path go by this id. The asset id is passed along in
// the material record only.
const Uuid kDeck = id_of(50);
const Uuid kDeckAsset = id_of(51);

// A page message carries its data and its path apart. The hashes these tests expect are taken over
// this combined shape, so the scene has to join the two in the same way.
ordered_json deck_state(const std::string& path, int page) { return {{"path", path}, {"data", {{"page", page}}}}; }

// The deck's material with its courseware record (none: never written).
ordered_json deck_material(std::optional<std::pair<std::string, ordered_json>> record = std::nullopt) {
  auto material = material_record(kDeck, kDeckAsset, 100, 100);
  material["manifest"] = {{"kind", "web_package"}};
  if (record) {
    // The hash is computed from the given state, so a record built here agrees with its own
    // content. The author is kOther even where a test plays back this client's own write, so a
    // write has to be recognised by something else than its author.
    material["courseware"] = {{"revision", record->first},
                              {"state", record->second},
                              {"hash", *document::hash(record->second)},
                              {"by", kOther.to_string()},
                              {"at", "2026-12-14T06:00:00+00:00"}};
  }
  return material;
}

// `operate` grants board writing and material editing together. The tests use it to turn a present
// student into the deck's operator without changing the role.
ordered_json person(const Uuid& id, const char* role, bool operate = false) {
  return {{"id", id.to_string()}, {"role", role},           {"status", "present"},
          {"version", "3"},       {"canWriteBoard", operate}, {"canEditMaterials", operate}};
}

// A class with one loaded deck; `teacher` says which side this client is.
struct DeckClass {
  // The cached package gives the material its web content and the canvas bounds make it visible.
  // The first room state lists the deck without a courseware record. Settling before the check
  // matters, because page messages posted by the tests need a deck that is already known as
  // courseware.
  explicit DeckClass(bool teacher, ordered_json everyone = nullptr) : teacher(teacher), everyone(std::move(everyone)) {
    calls->package = std::filesystem::path("/cache/deck");
    h.on_board([](scene::Board& board, toolkit::Context<scene::Board>&) {
      board.bounds = toolkit::Bounds{{0, 0}, {1600, 1000}};
    });
    room("1", deck_material());
    h.settle();
    EXPECT_TRUE(h.state().courseware_kind(kDeck));
  }
  // Takes in one room state. `everyone` is read at each call, so a test can change the
  // participants and have the change arrive together with a new deck record. It does not settle,
  // so work started here may still be running when it returns.
  void room(std::string revision, ordered_json material) {
    h.with([&](CloudScene& s, CloudScene::Context& cx) {
      s.update_room(calls, teacher, me(true, std::nullopt), everyone, nullptr,
                    scene_record(std::move(revision), ordered_json::array({std::move(material)})), cx);
    });
  }
  // Posts the message as coming from the deck's page and settles, so a write it starts has had its
  // answer by the time this returns.
  void page(scene::web::Message posted) {
    h.with([&](CloudScene& s, CloudScene::Context& cx) { s.courseware_message({std::move(posted), kDeck}, cx); });
    h.settle();
  }
  // Looks the item up anew on each call and throws if the room no longer lists the deck. Tests
  // therefore call it again after each step and do not keep the reference.
  const workspace::cloud_scene::courseware::Item& item() { return h.state().courseware.items.at(kDeck); }
  std::vector<ordered_json> writes() { return calls->arguments("write"); }

  bool teacher;
  ordered_json everyone;
  SceneHarness h;
  std::shared_ptr<FakeCalls> calls = std::make_shared<FakeCalls>();
};

TEST(CloudSceneCourseware, TheOperatorWritesOneDeckAtATimeWithTheNewestState) {
  DeckClass c(true);
  EXPECT_EQ(c.h.shown().web_access.at(kDeck), scene::web::Access::Operate);
  c.page(message::Connect{false, nlohmann::json{{"page", 1}}, "p1.html"});
  ASSERT_EQ(c.writes().size(), 1u) << "the operator's first page state becomes the shared one";
  const auto first = c.writes()[0];
  EXPECT_EQ(first["path"], "materials/" + kDeck.to_string() + "/courseware");
  // No courseware record exists yet, so the write is made against revision 0.
  EXPECT_EQ(first["expectedRevision"], "0");
  EXPECT_EQ(first["hash"], *document::hash(deck_state("p1.html", 1)));
  EXPECT_EQ(c.h.shown().model.doc.web_pages.at(kDeck), 1u) << "the deck's page number reaches the board";
  EXPECT_TRUE(c.h.state().courseware.unsaved()) << "the write is not seen in the room yet";

  // Pages 2, 3 and 4 arrive while the first write is still awaited. The write has already been
  // answered, but only the room's own record ends the wait.
  for (int page = 2; page <= 4; ++page) c.page(message::Commit{nlohmann::json{{"page", page}}, "p1.html"});
  EXPECT_EQ(c.writes().size(), 1u) << "nothing more is written before the room shows the first write";

  // The room's record now holds page 1, the state that was written, which frees the deck for its
  // next write. That write expects revision 1 and goes straight to page 4, so pages 2 and 3 are
  // not sent at all.
  c.room("2", deck_material(std::pair{std::string("1"), deck_state("p1.html", 1)}));
  c.h.settle();
  ASSERT_EQ(c.writes().size(), 2u);
  EXPECT_EQ(c.writes()[1]["expectedRevision"], "1");
  // The patch is the difference from the shared state. The path is still p1.html, so it is left
  // out and only the page number is sent.
  EXPECT_EQ(c.writes()[1]["patch"], (ordered_json{{"data", {{"page", 4}}}})) << "one write carries the newest state";
}

TEST(CloudSceneCourseware, ARejectedWriteKeepsItsMessageAndTheDeckIsRestored) {
  DeckClass c(true);
  c.room("2", deck_material(std::pair{std::string("3"), deck_state("p1.html", 2)}));
  // Only the write is refused. Other calls get an empty object, so the error checked below can
  // come from nothing but the write.
  c.calls->set_answer([](const std::string& call, const ordered_json&) -> Result<ordered_json> {
    if (call == "write") return quro_core::fail(std::string("课件状态已更新，请重试"));
    return ordered_json::object();
  });
  // The page already shows the shared page 2, yet a restore is still started. The page has to
  // confirm its state before its commits count.
  c.page(message::Connect{true, nlohmann::json{{"page", 2}}, "p1.html"});
  EXPECT_EQ(c.writes().size(), 0u) << "a page opened on request at the shared page writes nothing";
  ASSERT_TRUE(c.item().restoring);
  // Answers restore 1 with the shared state. The hashes agree, so the restore ends and the page's
  // next commit is taken as the operator's own change.
  c.page(message::State{1, nlohmann::json{{"page", 2}}, "p1.html"});
  EXPECT_FALSE(c.item().restoring);
  c.page(message::Commit{nlohmann::json{{"page", 5}}, "p1.html"});
  ASSERT_EQ(c.writes().size(), 1u);
  EXPECT_EQ(c.item().error, "课件状态已更新，请重试");
  EXPECT_FALSE(c.item().awaiting);
  ASSERT_TRUE(c.item().restoring) << "the next pass restores the shared state onto the operator's page";
  // Restore 1 was used when the page connected, so this one gets id 2. Its target is the shared
  // page 2 and not the refused page 5.
  EXPECT_EQ(c.item().restoring->first, 2u);
  EXPECT_EQ(c.item().restoring->second, *document::hash(deck_state("p1.html", 2)));
  EXPECT_EQ(c.writes().size(), 1u) << "a rejected change is never retried";
}

TEST(CloudSceneCourseware, FollowersAreRestoredOrReopenedAndAPresentStudentOperatorTakesOver) {
  const auto shared = deck_state("p2.html", 7);
  {
    DeckClass c(false, ordered_json::array({person(kOther, "teacher"), person(kMe, "student")}));
    EXPECT_EQ(c.h.shown().web_access.at(kDeck), scene::web::Access::Watch);
    c.room("2", deck_material(std::pair{std::string("4"), shared}));
    // The page is at the shared path but shows page 1 where the shared state says 7, so it can be
    // restored in place without being reopened.
    c.page(message::Connect{false, nlohmann::json{{"page", 1}}, "p2.html"});
    EXPECT_TRUE(c.writes().empty()) << "a follower never writes";
    ASSERT_TRUE(c.item().restoring);
    EXPECT_EQ(c.item().restoring->first, 1u);
    EXPECT_EQ(c.item().role, "follower");
    // A wrong answer reloads the page once; the matching one settles it.
    c.page(message::State{1, nlohmann::json{{"page", 1}}, "p2.html"});
    EXPECT_FALSE(c.item().connected);
    EXPECT_EQ(c.item().restore_failures, 1u);
    // The reloaded page connects again and still shows page 1. It gets a new restore with id 2, so
    // a late answer to restore 1 could not be taken for this one.
    c.page(message::Connect{true, nlohmann::json{{"page", 1}}, "p2.html"});
    ASSERT_TRUE(c.item().restoring);
    EXPECT_EQ(c.item().restoring->first, 2u) << "restore ids only grow";
    // Page 7 gives the shared hash, which settles the restore. The failure count goes back to 0,
    // so the earlier wrong answer does not count against later restores.
    c.page(message::State{2, nlohmann::json{{"page", 7}}, "p2.html"});
    EXPECT_EQ(c.item().page_hash, *document::hash(shared));
    EXPECT_EQ(c.item().restore_failures, 0u);
    EXPECT_TRUE(c.item().error.empty());
    // A page at another path is reopened at the shared one, not restored.
    c.page(message::Connect{false, nlohmann::json{{"page", 1}}, "p9.html"});
    EXPECT_FALSE(c.item().connected);
    EXPECT_FALSE(c.item().page_path);
    EXPECT_FALSE(c.item().restoring);
  }
  {
    // This client is the teacher, but a present student holds the rights. The teacher's side drops
    // to watching, and its page's commit is not written.
    DeckClass c(true, ordered_json::array({person(kMe, "teacher"), person(kOther, "student", true)}));
    EXPECT_EQ(c.h.shown().web_access.at(kDeck), scene::web::Access::Watch) << "the student operator takes over";
    c.page(message::Commit{nlohmann::json{{"page", 3}}, "p1.html"});
    EXPECT_TRUE(c.writes().empty());
  }
}

// A student made operator while its page still shows an older state: the
// page commits that state on its new role before the restore to the shared
// state reaches it, and that commit must not roll the deck back.
TEST(CloudSceneCourseware, ACommitMadeBeforeTheRestoreReachedThePageIsNeverWritten) {
  DeckClass c(false, ordered_json::array({person(kOther, "teacher"), person(kMe, "student")}));
  c.room("2", deck_material(std::pair{std::string("1"), deck_state("p1.html", 1)}));
  c.page(message::Connect{false, nlohmann::json{{"page", 1}}, "p1.html"});
  ASSERT_TRUE(c.item().restoring);
  // Settles the page on revision 1 first, so that the grant below finds a page that is connected
  // and up to date with the older state.
  c.page(message::State{c.item().restoring->first, nlohmann::json{{"page", 1}}, "p1.html"});
  ASSERT_FALSE(c.item().restoring);

  // The teacher's next page and the grant arrive in one room state.
  c.everyone = ordered_json::array({person(kOther, "teacher"), person(kMe, "student", true)});
  c.room("3", deck_material(std::pair{std::string("2"), deck_state("p1.html", 2)}));
  ASSERT_EQ(c.item().role, "controller");
  ASSERT_TRUE(c.item().restoring);
  // The id is kept here because the commit comes in before the answer to this restore is posted.
  const std::uint64_t restore = c.item().restoring->first;
  // The commit is dropped and not put off: there is still no write after the restore has been
  // answered below. Had it been kept, page 1 would have overwritten the shared page 2.
  c.page(message::Commit{nlohmann::json{{"page", 1}}, "p1.html"});
  EXPECT_TRUE(c.writes().empty()) << "the page's state from before the restore";
  c.page(message::State{restore, nlohmann::json{{"page", 2}}, "p1.html"});
  EXPECT_TRUE(c.writes().empty());
  EXPECT_TRUE(c.item().error.empty());

  // With the restore settled at page 2, page 3 is a real change. It is written against revision 2,
  // the one the restore brought the page to.
  c.page(message::Commit{nlohmann::json{{"page", 3}}, "p1.html"});
  ASSERT_EQ(c.writes().size(), 1u) << "the new operator's own change is written";
  EXPECT_EQ(c.writes()[0]["expectedRevision"], "2");
  EXPECT_EQ(c.writes()[0]["patch"], (ordered_json{{"data", {{"page", 3}}}}));
}

TEST(CloudSceneCourseware, TheRoomNeverRollsADeckBackAndDropsDecksItNoLongerLists) {
  DeckClass c(true);
  c.room("2", deck_material(std::pair{std::string("5"), deck_state("p1.html", 5)}));
  // The room state is newer but its deck record is older, 4 after 5. The record's own revision
  // decides, so the deck stays at 5.
  c.room("3", deck_material(std::pair{std::string("4"), deck_state("p1.html", 4)}));
  EXPECT_EQ(c.item().shared["revision"], "5");
  c.room("4", deck_material(std::pair{std::string("5"), deck_state("p1.html", 6)}));
  EXPECT_EQ(c.item().shared["state"]["data"]["page"], 6) << "an equal revision replaces the record";
  c.h.with([&](CloudScene& s, CloudScene::Context& cx) {
    // This scene has no materials member at all, which is different from a scene that lists no
    // decks. Only the latter, taken in below, removes the item.
    s.update_room(c.calls, true, me(), nullptr, nullptr, {{"revision", "5"}}, cx);
  });
  EXPECT_TRUE(c.h.state().courseware.items.contains(kDeck)) << "a room state without materials changes nothing";
  c.h.with([&](CloudScene& s, CloudScene::Context& cx) { s.update_room(c.calls, true, me(), nullptr, nullptr, scene_record("6"), cx); });
  EXPECT_TRUE(c.h.state().courseware.items.empty());
}

}  // namespace
}  // namespace cloud_scene_courseware_tests
