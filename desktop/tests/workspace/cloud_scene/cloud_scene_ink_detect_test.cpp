// Change detection and projection: board strokes into pending ink work,
// and the shared ink layer back onto the real board.
#include <gtest/gtest.h>

#include "scene/board/board_support.h"
#include "workspace/cloud_scene/ink/board_link.h"
#include "workspace/cloud_scene/ink/detect.h"
#include "workspace/cloud_scene/ink/lookups.h"
#include "workspace/cloud_scene/ink_support.h"

namespace {

using namespace ink_testing;


// Checks the two directions between a board and the room's ink: ink::detect turns board edits into
// pending work, and ink::project puts shared and pending strokes on the board. Everything passes
// through an InkState: `heads` and `content` hold what the room has, `desired` and `creates` what
// this participant still has to write. Detection judges the board against `projected` and `order`,
// the record of what was shown before, so a test either projects first or fills them by hand. The
// last test covers the lookups over the layout replica that supply both with their surroundings.
ink::InkState ink_participant(bool enabled = true) {
  ink::InkState state;
  state.enabled = enabled;
  state.participant = kInkMe;
  return state;
}

// Fills both halves of a shared stroke, since a head without its points is not projected. The head
// must read as valid because the result is dereferenced unchecked. Sharing the same id again
// replaces the stroke.
void ink_share(ink::InkState& state, const Uuid& id, const Uuid& author, std::int32_t z = 0, std::string revision = "5") {
  state.heads[id] = *ink::read_head(head_json(id, author, std::move(revision), z));
  state.content[id] = model::SharedPoints({{0, 0}, {10, 10}});
}

// The view holds a span over the caller's objects, so their vector must outlive it. Tests that
// need a selection or a gesture set it on the returned view.
ink::BoardView ink_view(std::span<const model::BoardObject> objects, const model::PieceSources* pieces = nullptr) {
  ink::BoardView board;
  board.objects = objects;
  board.pieces = pieces;
  return board;
}

// Ties a board harness to the surroundings and event log that detection needs, so a test can
// alternate edits, detect and project on one document.
struct InkBoard {
  board_testing::BoardHarness harness;
  ink::Surroundings around;
  // Grows over all detect calls of one InkBoard; nothing here clears it.
  std::vector<std::pair<std::string, Json>> events;

  scene::Board& board() { return harness.state(); }
  // Takes a new view on each call, so edits made straight in the document since the last call are
  // seen.
  bool detect(ink::InkState& state) {
    return ink::detect(state, ink::view_of(board()), around,
                       [this](std::string_view name, Json data) { events.emplace_back(std::string(name), std::move(data)); });
  }
  // The projection is worked out first from a view with the wanted gesture flag, and only then
  // applied inside the harness, which supplies the context that apply needs.
  void project(ink::InkState& state, bool gesture = false) {
    auto seen = ink::view_of(board());
    seen.gesture = gesture;
    auto projection = ink::project(state, seen, around);
    harness.with([&](scene::Board& b, toolkit::Context<scene::Board>& cx) { ink::apply(b, std::move(projection), cx); });
  }
  // Null when the board does not show the stroke. The tests ask again after each projection
  // instead of keeping the pointer.
  const model::BoardObject* object(const Uuid& id) { return board().model.doc.get(id); }
};

TEST(CloudSceneInkDetect, StudentCannotMoveAnothersStroke) {
  InkBoard ink_board;
  auto state = ink_participant();
  ink_share(state, ink_id(1), kInkOther);
  ink_share(state, ink_id(2), kInkMe);
  ink_board.project(state);
  ASSERT_NE(ink_board.object(ink_id(1)), nullptr);
  EXPECT_EQ(ink_board.object(ink_id(1))->name, "共享笔迹");
  // The policy on the board follows authorship: the participant's own stroke is editable, the
  // other's is not.
  EXPECT_TRUE(ink_board.board().editable_inks.contains(ink_id(2)));
  EXPECT_FALSE(ink_board.board().editable_inks.contains(ink_id(1)));

  // Both strokes are moved in the document itself, past the `editable_inks` policy, so detection
  // has to turn down the first move on its own.
  ink_board.board().model.doc.get_mut(ink_id(1))->frame.position = {300, 300};
  ink_board.board().model.doc.get_mut(ink_id(2))->frame.position = {400, 400};
  ASSERT_TRUE(ink_board.detect(state));
  EXPECT_FALSE(state.desired.contains(ink_id(1)));
  ASSERT_TRUE(state.desired.contains(ink_id(2)));
  EXPECT_EQ(state.desired[ink_id(2)]->x, 400);
  // Stroke 1 has no pending placement and falls back to its head at 10, 20, while stroke 2 takes
  // its pending 400, 400.
  ink_board.project(state);
  EXPECT_EQ(ink_board.object(ink_id(1))->frame.position, (model::XY{10, 20})) << "put back";
  EXPECT_EQ(ink_board.object(ink_id(2))->frame.position, (model::XY{400, 400})) << "pending move shown";

  // The teacher may move it; without board writing nothing is recorded.
  ink_board.board().model.doc.get_mut(ink_id(1))->frame.position = {300, 300};
  // The same edit as before, now with the teacher flag set, is recorded although the author is
  // still another participant.
  ink_board.around.teacher = true;
  ASSERT_TRUE(ink_board.detect(state));
  EXPECT_TRUE(state.desired.contains(ink_id(1)));
  auto silent = ink_participant(false);
  ink_share(silent, ink_id(1), kInkMe);
  silent.projected.insert(ink_id(1));
  // A true result says that the board was looked at, not that work was found: the unshown stroke
  // would otherwise count as erased, but with writing disabled nothing is recorded.
  ASSERT_TRUE(ink_board.detect(silent));
  EXPECT_TRUE(silent.desired.empty());
  EXPECT_TRUE(silent.creates.empty());
}

// Raising a stroke gives it one more than the highest zIndex among the heads, held at the 32-bit
// maximum.
TEST(CloudSceneInkDetect, RaiseGoesAboveEveryKnownStroke) {
  struct RaiseCase {
    std::int32_t top;
    std::int32_t expected;
  };
  // With the other stroke at 7 the raised one gets 8. At 2147483646 it gets the maximum, and at
  // 2147483647 it stays there, because adding one would overflow.
  for (const auto& c : std::vector<RaiseCase>{{7, 8}, {2147483646, 2147483647}, {2147483647, 2147483647}}) {
    auto state = ink_participant();
    ink_share(state, ink_id(1), kInkMe, c.top);
    ink_share(state, ink_id(2), kInkMe, 3);
    state.projected = {ink_id(1), ink_id(2)};
    // `order` has stroke 2 at the bottom, while the board below lists it last, that is on top.
    // This difference is what makes it a raise.
    state.order = {ink_id(2), ink_id(1)};
    std::vector<model::BoardObject> objects = {stroke_object(ink_id(1), 2), stroke_object(ink_id(2), 2)};
    auto board = ink_view(objects);
    board.selected = ink_id(2);
    ASSERT_TRUE(ink::detect(state, board, {}, [](std::string_view, Json) {}));
    ASSERT_TRUE(state.desired.contains(ink_id(2))) << c.top;
    EXPECT_EQ(state.desired[ink_id(2)]->z_index, c.expected) << c.top;
    // Already on top in `order`: nothing more.
    state.desired.clear();
    // The head of stroke 2 still has zIndex 3, below the other's, yet nothing is recorded: the
    // order decides, not the numbers.
    state.order = {ink_id(1), ink_id(2)};
    ASSERT_TRUE(ink::detect(state, board, {}, [](std::string_view, Json) {}));
    EXPECT_FALSE(state.desired.contains(ink_id(2)));
  }
}

// One detection pass over a piece, a dot and two page strokes, with the create body of each
// checked down to its keys.
TEST(CloudSceneInkDetect, NewStrokesAndTheirCreateBodies) {
  const Uuid parent = ink_id(70, 0x70);
  const Uuid source = ink_id(1);
  const Uuid piece = ink_id(2);
  const Uuid dot = ink_id(3);
  const Uuid paged = ink_id(4);
  const Uuid short_list = ink_id(5);
  auto state = ink_participant();
  ink_share(state, source, kInkMe, 9);
  // Marked as shown before but left out of `objects`, which is how an erased stroke looks to
  // detection.
  state.projected.insert(source);
  model::BoardObject pdf{parent, "课堂 PDF", model::Image{parent}, {{0, 0}, {800, 600}}, std::nullopt};
  auto piece_object = stroke_object(piece, 3);
  auto dot_object = stroke_object(dot, 1);
  auto paged_object = stroke_object(paged, 2);
  paged_object.attachment = model::Attachment{model::AttachmentKind::Page, 3, parent, {800, 600}};
  auto short_object = stroke_object(short_list, 2);
  // The same page 3 as above but on the other PDF, so that the two answers of `pages` below can be
  // compared in one pass.
  short_object.attachment = model::Attachment{model::AttachmentKind::Page, 3, ink_id(71, 0x70), {800, 600}};
  model::BoardObject other_pdf{ink_id(71, 0x70), "课堂 PDF", model::Image{parent}, {{0, 0}, {800, 600}}, std::nullopt};
  std::vector<model::BoardObject> objects = {pdf, other_pdf, piece_object, dot_object, paged_object, short_object};
  model::PieceSources pieces;
  // Source, start, end and offset; they come back as the "cut" member checked below.
  pieces[piece] = {source, 0.5, 2.25, {1, 2}};
  ink::Surroundings around;
  around.shared = [](const Uuid&) { return true; };
  // No list at all and a list that is too short differ: the first lets the stroke go out with a
  // synthetic page id, the second holds it back.
  around.pages = [&](const Uuid& id) -> std::optional<std::vector<Uuid>> {
    if (id == parent) return std::nullopt;  // not loaded: the synthetic page
    return std::vector<Uuid>{ink_id(80)};   // too short for page 3
  };
  // The source was erased: the board no longer shows it.
  ASSERT_TRUE(ink::detect(state, ink_view(objects, &pieces), around, [](std::string_view, Json) {}));

  // The entry must exist and be empty; a missing one would throw from `at`.
  EXPECT_FALSE(state.desired.at(source)) << "erasing a shared stroke is a pending removal";
  ASSERT_TRUE(state.creates.contains(piece));
  const Json& body = state.creates.at(piece).body;
  std::vector<std::string> keys;
  for (const auto& member : body.items()) keys.push_back(member.key());
  // Compared as a list, so the order of the members counts too, not only their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "placement", "size", "width", "color", "points", "cut"}));
  EXPECT_EQ(body["cut"].dump(), R"({"source":")" + source.to_string() + R"(","from":0.5,"to":2.25,"offset":{"x":1.0,"y":2.0}})");
  EXPECT_EQ(body["placement"]["zIndex"], 9) << "a piece takes its source's place";
  // A stroke of a single point is written as that point twice.
  EXPECT_EQ(state.creates.at(dot).body["points"].size(), 2u);
  EXPECT_EQ(state.creates.at(dot).body["points"][0], state.creates.at(dot).body["points"][1]);
  const Json& paged_body = state.creates.at(paged).body;
  keys.clear();
  for (const auto& member : paged_body.items()) keys.push_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "placement", "size", "width", "color", "points", "parentId", "baseSize", "pageId"}));
  EXPECT_EQ(paged_body["pageId"], ink::synthetic_page(3).to_string());
  EXPECT_FALSE(state.creates.contains(short_list)) << "waits for a long enough page list";

  // A piece of a stroke only in the archive takes its place but has no "cut".
  auto archived = ink_participant();
  ink_share(archived, source, kInkMe, 9);
  // The head is copied to the archive before `heads` is cleared, so the zIndex of 9 can only come
  // from the archive.
  archived.archive[source] = archived.heads[source];
  archived.heads.clear();
  ASSERT_TRUE(ink::detect(archived, ink_view(objects, &pieces), around, [](std::string_view, Json) {}));
  EXPECT_FALSE(archived.creates.at(piece).body.contains("cut"));
  EXPECT_EQ(archived.creates.at(piece).body["placement"]["zIndex"], 9);

  // A gesture in progress records nothing.
  auto idle = ink_participant();
  auto busy_view = ink_view(objects, &pieces);
  busy_view.gesture = true;
  // False means the pass was skipped because of the gesture, even though the same objects gave
  // creates above.
  EXPECT_FALSE(ink::detect(idle, busy_view, around));
  EXPECT_TRUE(idle.creates.empty());
}

TEST(CloudSceneInkDetect, StrokeRemovedByTheRoomIsNotCreatedAgain) {
  // Kept in the archive (the history refers to it) or already pruned.
  for (const bool in_history : {true, false}) {
    InkBoard ink_board;
    auto state = ink_participant();
    const Uuid gone = ink_id(1);
    ink_share(state, gone, kInkOther);
    // A step that created the stroke keeps a reference to it, so the archive holds on to its head
    // once the room drops it.
    if (in_history) state.history.record({{gone, "5", std::nullopt, state.heads[gone].placement}});
    ink_board.project(state);
    ASSERT_NE(ink_board.object(gone), nullptr);
    // Another participant erases it while this one draws: the projection of
    // the new scene waits for the gesture.
    FakeRoom room;
    room.sequence = 20;
    state.observe(room.scene());
    EXPECT_EQ(state.archive.contains(gone), in_history);
    // During a gesture the objects stay as they are, so the board still shows a stroke that has no
    // head any more.
    ink_board.project(state, /*gesture=*/true);
    ASSERT_NE(ink_board.object(gone), nullptr);
    ink_board.board().model.doc.objects.push_back(stroke_object(ink_id(2), 3));  // the new stroke

    ASSERT_TRUE(ink_board.detect(state));
    // On the board without a head, the stroke looks just like a new one. Creating it would bring
    // back what the other participant erased, so an event is reported instead.
    EXPECT_FALSE(state.creates.contains(gone)) << in_history;
    EXPECT_TRUE(state.creates.contains(ink_id(2)));
    ASSERT_EQ(ink_board.events.size(), 1u);
    EXPECT_EQ(ink_board.events[0].first, "ink-create-known");
    EXPECT_EQ(ink_board.events[0].second["removedByRoom"], true);
    EXPECT_EQ(ink_board.events[0].second["object"], gone.to_string());
    // The removed stroke has neither a head nor a pending create and goes; stroke 2 stays because
    // of its create.
    ink_board.project(state);
    EXPECT_EQ(ink_board.object(gone), nullptr) << "taken off the board";
    ASSERT_NE(ink_board.object(ink_id(2)), nullptr);
    // Nothing of it is written.
    auto job = state.changes();
    ASSERT_TRUE(job);
    EXPECT_EQ(ink::ids(*job), (std::vector<Uuid>{ink_id(2)}));
  }
}

TEST(CloudSceneInkDetect, ProjectionLaysPendingWorkOverTheSharedStrokes) {
  InkBoard ink_board;
  auto state = ink_participant();
  ink_share(state, ink_id(1), kInkMe, 4);
  ink_share(state, ink_id(2), kInkMe, 4);
  ink_share(state, ink_id(3), kInkMe, 1);
  state.desired[ink_id(3)] = std::nullopt;  // erased here, not yet written
  state.desired[ink_id(2)] = ink::Placement{50, 60, 100, 50, 4};
  pend_create(state, ink_id(9), 3, 2);
  Json loading = head_json(ink_id(4), kInkOther, "6", 0);
  state.heads[ink_id(4)] = *ink::read_head(loading);  // points not loaded yet
  ink_board.project(state);
  std::vector<Uuid> shown;
  for (const auto& object : ink_board.board().model.doc.objects) shown.push_back(object.id);
  // Stroke 9 has zIndex 2 and comes before 1 and 2, which tie at 4 and are sorted by id. Stroke 3
  // is pending removal and stroke 4 has no points.
  EXPECT_EQ(shown, (std::vector<Uuid>{ink_id(9), ink_id(1), ink_id(2)})) << "by zIndex, then id";
  EXPECT_EQ(state.order, shown);
  EXPECT_EQ(ink_board.object(ink_id(2))->frame.position, (model::XY{50, 60}));
  // The shared points are the state's own list, not a copy.
  EXPECT_TRUE(std::get<model::Ink>(ink_board.object(ink_id(1))->content).points.shares_with(state.content.at(ink_id(1))));

  // While a gesture runs only the policy changes.
  state.desired.erase(ink_id(3));
  ink_board.project(state, true);
  // Its removal is no longer pending, but it does not return to the board until a projection
  // without a gesture.
  EXPECT_EQ(ink_board.object(ink_id(3)), nullptr);
  // Missing points do not matter here: stroke 4 is the other participant's only head and counts.
  EXPECT_EQ(ink::erasable(state, kInkOther, false), (std::set<Uuid>{ink_id(4)}));
  // With the teacher flag all four heads count, whoever drew them; the pending create 9 is not
  // among them.
  EXPECT_EQ(ink::erasable(state, std::nullopt, true).size(), 4u);
}

TEST(CloudSceneInkDetect, LookupsOverTheLayoutReplica) {
  namespace replica = quro_core::control::scene_replica;
  const Uuid pdf = ink_id(1, 0x70);
  const Uuid asset = ink_id(2, 0x71);
  const Uuid camera = ink_id(3, 0x72);
  replica::Replica layout;
  replica::Material file{pdf, replica::File{asset, ink_id(4), ink_id(5), ink_id(6)}, {0, 0, 800, 600, 1}, "5", {}, {}, {}, {}};
  replica::Material live{camera, replica::Live{ink_id(7)}, {0, 0, 200, 150, 2}, "5", {}, {}, {}, {}};
  layout.observe({"5", {file}, {live}});
  // Pages are keyed by the file's asset, not by the material's id, so the lookup has to go through
  // the replica.
  ink::PdfPages loaded{{asset, {ink_id(10), ink_id(11)}}};
  EXPECT_EQ(ink::pages(layout, loaded, pdf), (std::vector<Uuid>{ink_id(10), ink_id(11)}));
  // No answer for a live material, for a file whose pages are not loaded and for an id the layout
  // does not hold.
  EXPECT_FALSE(ink::pages(layout, loaded, camera));
  EXPECT_FALSE(ink::pages(layout, {}, pdf));
  EXPECT_FALSE(ink::pages(layout, loaded, ink_id(99)));
  // Packs the same lookups into the callbacks that detection and projection take; both files and
  // live materials count as shared.
  const auto around = ink::surroundings(layout, true, loaded);
  EXPECT_TRUE(around.teacher);
  EXPECT_TRUE(around.shared(pdf));
  EXPECT_TRUE(around.shared(camera));
  EXPECT_FALSE(around.shared(ink_id(99)));
  EXPECT_EQ(around.pages(pdf)->size(), 2u);
}

}  // namespace
