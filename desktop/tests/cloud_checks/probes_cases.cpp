// The cloud scene's check probes: the readiness test with its stop texts and
// its unsettled states, the courseware rows and their revisions, and the
// sorted summaries two clients compare.
#include <functional>
#include <limits>

#include "cloud_checks_support.h"
#include "scene/pdf_view.h"

namespace cloud_probe_tests {
namespace {

using namespace cloud_checks_testing;
using workspace::cloud_scene::Sending;

// Each test builds its own CheckHarness, writes state straight into the cloud scene or the board,
// then reads it back through the probes. The readiness probe has three outcomes: true, false with
// a text passed to the check stop, and false without one. The harness appends each stop to a list,
// so the tests look at the returned value and that list together. Courseware cases share a helper
// that sets up one otherwise settled deck, while the ordering and debug cases compare whole rows
// or lines. The three ids stand for a board object, its asset and a stroke.
const Uuid kItem = id_of(61);
const Uuid kAsset = id_of(41);
const Uuid kStroke = id_of(50);

// The baseline for the waiting cases further down: they start from this same painted, empty scene,
// so a false there comes from what the case adds.
TEST(CloudSceneProbes, AnEmptySceneIsReadyAndHasNoFiles) {
  CheckHarness h;
  h.paint_bounds();
  EXPECT_TRUE(h.ready());
  EXPECT_TRUE(h.stops.empty());
  EXPECT_EQ(h.state().smoke_files(), (workspace::cloud_scene::smoke::Files{0, 0}));
  EXPECT_EQ(h.state().smoke_courseware_debug(), "");
}

TEST(CloudSceneProbes, EachRecordedFailureStopsWithItsText) {
  namespace job_kind = scene_replica::job_kind;
  // The lambdas below capture this file and the two sends by reference, so they must stay declared
  // ahead of the table and outlive the loop. The expected save text prints the job kind as a bare
  // Remove, without the file's ids.
  const scene_replica::File file{kAsset, id_of(90), id_of(91), id_of(92)};
  // This entry has no error and stands first in the list, so the probe has to look past a send
  // still under way to find the failed one behind it.
  Sending running;
  running.name = "a.png";
  Sending failed;
  failed.name = "b.png";
  failed.error = "网络中断";
  struct Case {
    const char* name;
    std::function<void(CloudScene&)> set;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"preparation", [](CloudScene& s) { s.preparation_error = "打开备课失败"; }, "打开备课失败"},
      {"PDF view", [](CloudScene& s) { s.reading.failure = "租约已失效"; }, "PDF view: 租约已失效"},
      {"replica job",
       [&](CloudScene& s) { s.replica.failure = {{kItem, std::nullopt, "3", job_kind::Remove{file}}, "保存失败"}; },
       "scene save failed: Some((Job { id: " + kItem.to_string() +
           ", placement: None, expected: \"3\", kind: Remove }, \"保存失败\"))"},
      {"image", [](CloudScene& s) { s.load_failures[kAsset] = "图片\"坏\"\n"; },
       "image hydration failed: {" + kAsset.to_string() + ": \"图片\\\"坏\\\"\\n\"}"},
      {"text", [](CloudScene& s) { s.text.error = "文字保存失败"; }, "文字保存失败"},
      {"a failed send behind one still sending", [&](CloudScene& s) { s.sending = {running, failed}; },
       "local file send failed: 网络中断"},
      {"ink save", [](CloudScene& s) { s.ink.error = "笔迹保存失败"; }, "ink save: 笔迹保存失败"},
      {"ink load", [](CloudScene& s) { s.ink.load_error = "笔迹读取失败"; }, "ink load: 笔迹读取失败"},
      {"courseware",
       [](CloudScene& s) {
         // Both errors must arrive in one stop, as a quoted list in the order of the ids, rather
         // than one stop for each deck.
         s.courseware.items[id_of(1)].error = "课件没有提供有效状态";
         s.courseware.items[id_of(2)].error = "课件页面不在课件范围内";
       },
       "courseware: [\"课件没有提供有效状态\", \"课件页面不在课件范围内\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness for each case keeps an earlier failure from being the one that stops. No
    // canvas bounds are painted here, so these failures are reported without them.
    CheckHarness h;
    h.with([&](CloudScene& s, CloudScene::Context&) { c.set(s); });
    EXPECT_FALSE(h.ready());
    // Exactly one stop for one call; this is asserted because the next line reads the first entry.
    ASSERT_EQ(h.stops.size(), 1u);
    EXPECT_EQ(h.stops[0], c.text);
  }
}

TEST(CloudSceneProbes, UnsettledStatesAreNotReadyWithoutStopping) {
  struct Case {
    const char* name;
    // Takes the harness rather than the scene, unlike the failure table, because several cases
    // need an object on the board as well as scene state.
    std::function<void(CheckHarness&)> set;
  };
  const std::vector<Case> cases = {
      {"a transfer still sending", [](CheckHarness& h) { h.with([](CloudScene& s, auto&) { s.sending.emplace_back(); }); }},
      {"a text write in flight", [](CheckHarness& h) { h.with([](CloudScene& s, auto&) { s.text.active = true; }); }},
      {"a reading request in flight", [](CheckHarness& h) { h.with([](CloudScene& s, auto&) { s.reading.in_flight = true; }); }},
      {"a local reading not committed",
       [](CheckHarness& h) { h.with([&](CloudScene& s, auto&) { s.reading.local_reads[kItem] = h.app().clock().now(); }); }},
      {"an ink create",
       [](CheckHarness& h) {
         h.with([](CloudScene& s, auto&) { s.ink.creates[kStroke] = workspace::cloud_scene::ink::Pending{}; });
       }},
      {"a head without points",
       [](CheckHarness& h) {
         h.with([](CloudScene& s, auto&) {
           // The stroke has a head and is marked as projected, but no content is stored for it,
           // which leaves the points as the missing piece.
           s.ink.heads[kStroke] = workspace::cloud_scene::ink::Head{};
           s.ink.projected.insert(kStroke);
         });
       }},
      {"a visible stroke not placed", [](CheckHarness& h) { h.put(stroke_object(kStroke), true); }},
      {"a visible PDF page without a picture",
       [](CheckHarness& h) {
         // One page of 400 × 300, shown at index 0. The default frame spans 100 to 500 across and
         // 100 to 400 down, well inside the 800 × 600 canvas, so the page counts as visible.
         h.put(shared_object(kItem, model::Pdf{kAsset, model::SharedPoints(std::vector<model::XY>{{400, 300}}), 0}));
         // The page's id is supplied so that the lack of a picture, not an unknown page list, is
         // what the case is about.
         h.with([](CloudScene& s, auto&) { s.pdf_pages[kAsset] = {id_of(7)}; });
       }},
      {"a video without a player", [](CheckHarness& h) { h.put(shared_object(kItem, model::Video{kAsset, 0})); }},
      {"a web page not ready", [](CheckHarness& h) {
         h.put(shared_object(kItem, model::Web{kAsset, "https://example.invalid/", {}}));
         h.with([](CloudScene& s, auto&) { s.webs[kAsset] = {"https://example.invalid/", {}}; });
       }},
      {"a desired placement",
       [](CheckHarness& h) { h.with([](CloudScene& s, auto&) { s.replica.layout_intents[kItem] = std::nullopt; }); }},
      {"a playback intent",
       [](CheckHarness& h) { h.with([](CloudScene& s, auto&) { s.replica.playback_intents[kItem] = {}; }); }},
      {"a material load running", [](CheckHarness& h) { h.with([](CloudScene& s, auto&) { s.load_running = true; }); }},
      {"a visible asset not loaded", [](CheckHarness& h) { h.put(shared_object(kItem, model::Image{kAsset})); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckHarness h;
    // Painted before the case is applied, because the cases about visible objects depend on a
    // canvas for them to lie on.
    h.paint_bounds();
    c.set(h);
    EXPECT_FALSE(h.ready());
    // An empty list is what separates waiting from failing: a stop here would end a check that
    // only needed more time.
    EXPECT_TRUE(h.stops.empty()) << h.stopped();
  }
}

TEST(CloudSceneProbes, OnlyWhatIsOnScreenMustBePaintedFirst) {
  // The same stroke, PDF and picture scrolled out of view keep nothing waiting.
  CheckHarness h;
  h.paint_bounds();
  h.put(stroke_object(kStroke), true);
  h.put(shared_object(kItem, model::Pdf{kAsset, model::SharedPoints(std::vector<model::XY>{{400, 300}}), 0}));
  h.with([](CloudScene& s, auto&) { s.pdf_pages[kAsset] = {id_of(7)}; });
  EXPECT_FALSE(h.ready());
  // At scale 1 a shift of 5000 clears the 800-wide canvas in either direction, since the objects
  // end at 500. They stay on the board, so the change to ready comes from visibility alone.
  h.on_board([](scene::Board& board, toolkit::Context<scene::Board>&) { board.model.set_view({-5000, 0}, 1); });
  EXPECT_TRUE(h.ready());
  // A picture becomes ready once its texture is there.
  h.on_board([](scene::Board& board, toolkit::Context<scene::Board>&) { board.model.set_view({0, 0}, 1); });
  // Only the document's objects go; the shared id sets and the PDF page list keep their entries.
  // The ready result at the end shows that such leftovers hold nothing back.
  h.on_board([](scene::Board& board, toolkit::Context<scene::Board>&) { board.model.doc.objects.clear(); });
  const Uuid picture = id_of(42);
  h.put(shared_object(kItem, model::Image{picture}));
  EXPECT_FALSE(h.ready());
  // A default texture under the asset's id is enough: the probe is satisfied by the entry being
  // there.
  h.with([&](CloudScene& s, auto&) { s.textures[picture] = {}; });
  EXPECT_TRUE(h.ready());
  EXPECT_TRUE(h.stops.empty()) << h.stopped();
}

// A courseware deck on the shared board whose page reports `shown`.
void deck(CheckHarness& h, ordered_json record, std::optional<std::string> shown) {
  // The intake comes first, so that the writes below have the last word over whatever it leaves in
  // the scene.
  h.intake(std::make_shared<FakeCalls>(), true, me(), scene_record("1", ordered_json::array({material_record(kItem, kAsset, 100, 100)})));
  h.with([&](CloudScene& s, auto&) {
    // A load failure would stop the probe and a running load would keep it waiting, so both are
    // cleared to leave the deck's own record as the deciding part.
    s.load_failures.clear();
    s.load_running = false;
    s.webs[kAsset] = {"quro-courseware://deck/index.html", model::WebKind{model::WebKind::Type::Package, "/tmp/deck"}};
    auto& item = s.courseware.items[kItem];
    item.connected = true;
    item.shared = std::move(record);
    // What the page says it shows, set apart from the hash in the shared record; readiness depends
    // on the two agreeing.
    item.page_hash = std::move(shown);
  });
}

TEST(CloudSceneProbes, CoursewareRevisionsReadAsDecimalTextsOnly) {
  struct Case {
    ordered_json revision;
    std::uint64_t read;
  };
  // One leading plus is accepted, so "+5" reads as 5, while "++5" reads as 0. The largest 64-bit
  // value is read in full, and one more, 18446744073709551616, gives 0 instead of wrapping or
  // being capped. The bare number 5 also gives 0, because only a text counts.
  const std::vector<Case> cases = {{"+5", 5},  {"5", 5},   {"+", 0},     {"-", 0},
                                   {"", 0},    {"0x1", 0}, {"18446744073709551616", 0},
                                   {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
                                   {5, 0},     {"-5", 0},  {"++5", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.revision.dump());
    CheckHarness h;
    deck(h, {{"revision", c.revision}, {"hash", "h1"}, {"state", {{"page", 2}}}}, "h1");
    const auto rows = h.state().smoke_courseware();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].revision, c.read);
    EXPECT_EQ(rows[0].hash, "h1");
    EXPECT_EQ(rows[0].shown, std::optional<std::string>("h1"));
    // The record's hash and the shown one are both "h1" in each case, so the revision alone
    // decides.
    EXPECT_EQ(h.ready(), c.read != 0) << "a deck is ready only at a revision above 0";
    EXPECT_TRUE(h.stops.empty()) << h.stopped();
  }
}

TEST(CloudSceneProbes, ADeckWithoutARevisionOrHashSettlesOnlyAsTheRecordSays) {
  {
    CheckHarness h;
    // The hashes agree, so the missing revision is the only thing that keeps this deck waiting.
    deck(h, {{"hash", "h1"}}, "h1");
    EXPECT_FALSE(h.ready()) << "no revision is never ready";
  }
  {
    CheckHarness h;
    // An absent hash matches a page that reports nothing, and revision 2 is above 0, so the deck
    // is settled. The row then gives the missing hash as an empty text.
    deck(h, {{"revision", "2"}}, std::nullopt);
    EXPECT_TRUE(h.ready()) << "no hash and nothing shown";
    EXPECT_EQ(h.state().smoke_courseware()[0].hash, "");
  }
  {
    CheckHarness h;
    deck(h, {{"revision", "2"}}, "h1");
    EXPECT_FALSE(h.ready()) << "no hash while the page shows something";
  }
  {
    CheckHarness h;
    deck(h, {{"revision", "2"}, {"hash", "h1"}}, "h2");
    EXPECT_FALSE(h.ready()) << "a page showing another state";
  }
}

TEST(CloudSceneProbes, TheCoursewareDebugLineShowsEveryField) {
  CheckHarness h;
  // Sixteen characters, so that the cut shows: the line prints the first eight for the shown,
  // restoring and awaited hashes but the record's hash whole. The revision stays as written, "+7",
  // not the number 7.
  deck(h, {{"revision", "+7"}, {"hash", "0123456789abcdef"}, {"state", {{"page", 2}}}}, "0123456789abcdef");
  h.with([](CloudScene& s, auto&) {
    auto& item = s.courseware.items[kItem];
    item.role = "controller";
    item.page_path = "p/1.html";
    // Revision first, then hash; the awaited pair below holds them the other way round, and the
    // debug line keeps each order.
    item.restoring = std::pair<std::uint64_t, std::string>{4, "fedcba9876543210"};
    item.awaiting = std::pair<std::string, std::uint64_t>{"aaaaaaaabbbb", 8};
    item.writing = true;
    item.restore_failures = 2;
    item.error = "坏";
  });
  EXPECT_EQ(h.state().smoke_courseware_debug(),
            "connected=true role=controller path=Some(\"p/1.html\") shown=Some(\"01234567\") restore=Some((4, \"fedcba98\")) "
            "local=false inflight=Some((\"aaaaaaaa\", 8)) busy=true mismatches=2 error=\"坏\" "
            "record(rev=\"+7\" hash=0123456789abcdef state={\"page\":2})");
  EXPECT_EQ(h.state().smoke_courseware_states(), std::vector<ordered_json>{ordered_json({{"page", 2}})});
}

TEST(CloudSceneProbes, ListsAreSortedByTheIdsBytes) {
  // Ids that differ first in their first byte and then in their last, put on
  // the board and into the courseware map in an order of their own.
  CheckHarness h;
  // Two ids share 0x80, so their other byte has to break the tie; the expected order is 3, 9, 1,
  // 2. Values from 0x80 up also tell unsigned bytes from signed ones, which would put them before
  // 0x00.
  const std::vector<Uuid> ids = {id_of(1, 0x80), id_of(9, 0x01), id_of(2, 0x80), id_of(3, 0x00)};
  for (const auto& id : ids) h.put(stroke_object(id), true);
  h.with([&](CloudScene& s, auto&) {
    // Each state is its deck's own id as text, so the list of states, which carries no ids, still
    // reveals its order.
    for (const auto& id : ids) s.courseware.items[id].shared = {{"state", id.to_string()}};
  });
  std::vector<Uuid> sorted = ids;
  // The expected order is worked out here from the raw bytes, independently of the probes.
  std::sort(sorted.begin(), sorted.end(), [](const Uuid& a, const Uuid& b) { return a.bytes() < b.bytes(); });
  std::vector<Uuid> strokes;
  for (const auto& row : h.state().ink_smoke_state(h.app())) strokes.push_back(row.id);
  EXPECT_EQ(strokes, sorted);
  std::vector<Uuid> decks;
  for (const auto& row : h.state().smoke_courseware()) decks.push_back(row.material);
  EXPECT_EQ(decks, sorted);
  std::vector<ordered_json> states;
  for (const auto& id : sorted) states.emplace_back(id.to_string());
  EXPECT_EQ(h.state().smoke_courseware_states(), states);
}

TEST(CloudSceneProbes, StrokesOnAPdfPageNameTheirParentAndPage) {
  CheckHarness h;
  h.put(shared_object(kItem, model::Pdf{kAsset, model::SharedPoints(std::vector<model::XY>{{400, 300}, {400, 300}}), 0}));
  auto bound = stroke_object(id_of(5), {{10, 20}, {30, 40}});
  // Index 1 is the second of the two pages, so a probe that always answered 0 would be caught.
  bound.attachment = model::Attachment{model::AttachmentKind::Page, 1, kItem, {400, 300}};
  h.put(bound, true);
  auto free = stroke_object(id_of(6), {{1, 2}, {3, 4}});
  // This attachment names the same parent but is bound to the object, not to a page, so its row
  // must have neither parent nor page.
  free.attachment = model::Attachment{model::AttachmentKind::Object, 0, kItem, {400, 300}};
  h.put(free, true);
  const auto rows = h.state().ink_smoke_state(h.app());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (workspace::cloud_scene::smoke::Stroke{id_of(5), kItem, 1, 10, 20, 30, 40}));
  EXPECT_EQ(rows[1], (workspace::cloud_scene::smoke::Stroke{id_of(6), std::nullopt, std::nullopt, 1, 2, 3, 4}));
  // The strokes were put straight on the board, so the counts of heads, content and creates stay 0
  // while the board's own count is 2.
  EXPECT_EQ(h.state().ink_smoke_debug(h.app()),
            "heads=0 content=0 projected=0 creates=0 desired=0 active=false refresh=false error=\"\" load_error=\"\" "
            "enabled=false idle=true board_ink=2");
}

TEST(CloudSceneProbes, TheLivePdfViewWithoutAServerClockLeadsNothing) {
  // A lease that runs for ever, held by this client: without a clock estimate
  // "now" is the largest instant, which no lease outlasts.
  CheckHarness h;
  EXPECT_EQ(h.state().smoke_pdf_live(h.app()), workspace::cloud_scene::smoke::PdfLive{});
  const Uuid page = id_of(7);
  const Uuid participant = id_of(8);
  const Uuid connection = id_of(9);
  quro_core::control::pdf_view::State state;
  state.instance_id = kItem;
  state.asset_version_id = kAsset;
  state.control_epoch = 3;
  state.sequence = 11;
  state.anchor.page_id = page;
  // Participant, connection and both numbers match the identity set below, though the fields come
  // in another order there. With the lease running to 2200, the missing clock is left as the
  // reason for not leading.
  state.controller = quro_core::control::pdf_view::Controller{participant, 1, connection, 2, "2200-01-01T00:00:00Z"};
  h.with([&](CloudScene& s, auto&) {
    // The state goes in through the scene's own observe step, which can refuse it with an error,
    // and not by writing the view directly.
    const auto observed = s.pdf_observe(state);
    ASSERT_TRUE(observed) << observed.error();
    s.reading.identity = workspace::cloud_scene::reading::Identity{participant, connection, 1, 2};
  });
  const auto live = h.state().smoke_pdf_live(h.app());
  EXPECT_EQ(live.control_epoch, 3u);
  EXPECT_EQ(live.sequence, 11u);
  EXPECT_FALSE(live.leading);
  EXPECT_FALSE(live.shows_committed) << "no reader view on the board";
  // The view is listed as its control epoch, 3, with the controlling participant; the identity is
  // present and the clock is not.
  EXPECT_EQ(h.state().smoke_pdf_debug(),
            "teacher=false busy=false error=\"\" identity=true clock=false views=[(3, Some(" + participant.to_string() + "))]");
}

}  // namespace
}  // namespace cloud_probe_tests
