// The room view's board hooks of the built-in checks on a real class of the
// local test service: the tool and its colour, the scripted live stroke, the
// PDF stroke counts, the follower-run count, the courseware point, the pen override and the
// courseware shown from the summary.
#include <gtest/gtest.h>

#include "scene/board/board_natives.h"
#include "scene/web/view.h"
#include "workspace/room/room_pair_support.h"

namespace {

using room_testing::RoomViewTest;
using workspace::room::RoomView;
namespace model = quro_core::scene::model;
using quro_core::kit::Uuid;

// Ids differ only in their last byte, so each object of a test needs its own number. Bytes 6 and 8
// carry the version 4 and variant bits, which keeps the value a well-formed UUID.
Uuid hook_id(std::uint8_t n) {
  Uuid::Bytes bytes{};
  bytes[0] = 0x5A;
  bytes[15] = n;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

// Each test opens a teacher's room without a window, then arranges and checks the board entity
// directly, so that only the hook under test goes through the room view.
class RoomHooksTest : public RoomViewTest {
 protected:
  toolkit::Entity<scene::Board> board(const toolkit::Entity<RoomView>& room) { return read(room).record().classroom.read(*app_).board; }
  template <class F>
  void on_board(const toolkit::Entity<RoomView>& room, F f) {
    board(room).update(*app_, [&](scene::Board& shown, toolkit::Context<scene::Board>& cx) { f(shown, cx); });
  }
  // The reference reads the live board, so the tests call this again after each hook and copy what
  // they want to compare later.
  const scene::Board& shown(const toolkit::Entity<RoomView>& room) { return board(room).read(*app_); }
};

// The PDF sits at (100, 100) and each page has the frame's own 400 × 300 size, so on page 0 a
// distance in page units equals the same distance on the board.
model::BoardObject pdf_object(const Uuid& id, std::size_t pages) {
  model::SharedPoints sizes(std::vector<model::XY>(pages, model::XY{400, 300}));
  return model::BoardObject{id, "课件", model::Pdf{hook_id(90), sizes, 0}, {{100, 100}, {400, 300}}, std::nullopt};
}

// The attachment repeats the page size of pdf_object. Pages count from 0, so `page` must be below
// the number of pages given there.
model::BoardObject page_stroke(const Uuid& id, const Uuid& pdf, std::uint64_t page) {
  model::Ink ink{{20, 10}, model::SharedPoints(std::vector<model::XY>{{0, 0}, {20, 10}}), 0xDF8A72, 3};
  return model::BoardObject{id, "笔迹", std::move(ink), {{10, 10}, {20, 10}},
                            model::Attachment{model::AttachmentKind::Page, page, pdf, {400, 300}}};
}

TEST_F(RoomHooksTest, TheSameToolKeepsTheSelectionAndTheColourIs24Bits) {
  auto room = view(open(true), false);
  // No object with this id is added to the board; the test follows only the id held in the
  // selection.
  const Uuid selected = hook_id(1);
  on_board(room, [&](scene::Board& b, auto&) {
    b.model.set_tool(quro_core::model::Tool::Select);
    b.model.set_selection({selected});
    b.model.set_pen_color(0xFF112233);
  });
  // Tool 3 is the Select tool already set above, so this call must leave the selection alone; tool
  // 0 below is the pen and clears it.
  const auto color = with(room, [](RoomView& v, RoomView::Context& cx) { return v.smoke_set_tool(3, cx); });
  // The top byte is dropped: 0xFF112233 comes back as 0x112233.
  EXPECT_EQ(color, 0x112233u);
  EXPECT_EQ(shown(room).model.selection(), std::vector<Uuid>{selected});
  (void)with(room, [](RoomView& v, RoomView::Context& cx) { return v.smoke_set_tool(0, cx); });
  EXPECT_EQ(shown(room).model.tool(), quro_core::model::Tool::Pen);
  EXPECT_TRUE(shown(room).model.selection().empty()) << "another tool drops the selection";
}

TEST_F(RoomHooksTest, TheLiveStrokeGrowsOnThePdfAndFromStep51OnlyFinishes) {
  auto room = view(open(true), false);
  const Uuid pdf = hook_id(2);
  on_board(room, [&](scene::Board& b, auto&) {
    b.model.doc.objects.push_back(pdf_object(pdf, 2));
    // An offset and a zoom other than 1 make a stroke placed in window units miss the place
    // expected below.
    b.model.set_view({30, 40}, 2);
  });
  // Each step adds one point, step 0 included, so steps 0 to 4 make five.
  for (std::uint64_t step = 0; step <= 4; ++step) with(room, [&](RoomView& v, RoomView::Context& cx) { v.smoke_live_ink(step, cx); });
  // The pointer leads into the gesture still under way, so it is used before the finishing steps
  // replace that gesture with Idle.
  const auto* stroke = std::get_if<model::gesture::Stroke>(&shown(room).model.gesture());
  ASSERT_NE(stroke, nullptr);
  EXPECT_EQ(stroke->points.size(), 5u);
  // Step 51 ends the stroke; 52 and 80 arrive with no stroke under way and must not add a second
  // ink object.
  for (std::uint64_t step : {51u, 52u, 80u}) with(room, [&](RoomView& v, RoomView::Context& cx) { v.smoke_live_ink(step, cx); });
  EXPECT_TRUE(std::holds_alternative<model::gesture::Idle>(shown(room).model.gesture()));
  std::vector<const model::BoardObject*> inks;
  for (const auto& object : shown(room).model.doc.objects) {
    if (std::holds_alternative<model::Ink>(object.content)) inks.push_back(&object);
  }
  ASSERT_EQ(inks.size(), 1u) << "finishing again draws nothing more";
  // The document is asked for the frame because the check needs board coordinates, and ink on a
  // page has a frame of its own, as in page_stroke.
  const auto frame = shown(room).model.doc.frame(*inks[0]);
  ASSERT_TRUE(frame.has_value());
  // The stroke begins 40 and 30 units into the PDF's frame, at any zoom.
  EXPECT_NEAR(frame->position.x, 140, 4);
  // The start is 100 + 40 = 140; the four steps after the first point are expected to add about 12
  // units, giving 152.
  EXPECT_NEAR(frame->position.x + frame->size.x, 152, 4);
  EXPECT_EQ(read(room).smoke_live_pdf_counts(*app_), (workspace::room::LivePdfCounts{1, false, 1}));
  // The message is built only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(failures_.empty()) << failures_.front();
}

TEST_F(RoomHooksTest, TheFollowerRunCountRisesOncePerRunAndNeverWhileTimeStands) {
  auto room = view(open(true), false);
  const auto runs = [&] { return read(room).smoke_follower_runs(); };
  // Opening the room may already have run the follower, so the counts below are taken relative to
  // this one.
  const std::uint64_t start = runs();
  for (int i = 0; i < 5; ++i) app_->run_until_idle();
  EXPECT_EQ(runs(), start) << "no tick of the room's pump without time passing";
  for (std::uint64_t n = 1; n <= 3; ++n) {
    // A direct poll counts as one run without the clock moving, which is why the count must match
    // exactly here.
    with(room, [](RoomView& v, RoomView::Context& cx) { v.poll_ink(cx); });
    EXPECT_EQ(runs(), start + n);
  }
  // The pump runs the follower once per tick of 16 ms at most.
  app_->advance_clock(std::chrono::milliseconds(160));
  EXPECT_GE(runs(), start + 4);
  // Three runs came from the direct polls, and 160 ms holds at most 160 / 16 = 10 ticks, so the
  // count ends between start + 4 and start + 13.
  EXPECT_LE(runs(), start + 3 + 10);
}

TEST_F(RoomHooksTest, InkThatLeftPageZeroFailsTheCount) {
  auto room = view(open(true), false);
  const Uuid pdf = hook_id(3);
  on_board(room, [&](scene::Board& b, auto&) {
    b.model.doc.objects.push_back(pdf_object(pdf, 3));
    b.model.doc.objects.push_back(page_stroke(hook_id(4), pdf, 0));
  });
  EXPECT_EQ(read(room).smoke_live_pdf_counts(*app_), (workspace::room::LivePdfCounts{1, false, 1}));
  EXPECT_TRUE(failures_.empty());
  on_board(room, [&](scene::Board& b, auto&) { b.model.doc.objects.push_back(page_stroke(hook_id(5), pdf, 2)); });
  (void)read(room).smoke_live_pdf_counts(*app_);
  // The hook reports through the handler that view() installs, which appends to failures_; the
  // stroke on page 0 alone left that list empty.
  EXPECT_EQ(failures_, std::vector<std::string>{"ink escaped original PDF page"});
}

TEST_F(RoomHooksTest, PdfHooksWithoutAPdfFailAndWithOneActOnIt) {
  auto room = view(open(true), false);
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_pdf_scroll(cx); });
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_live_pdf_action(0, cx); });
  EXPECT_EQ(failures_, (std::vector<std::string>{"PDF object is missing", "PDF object is missing"}));
  // Emptied so that the last check of the test sees only failures raised while the PDF exists.
  failures_.clear();
  const Uuid pdf = hook_id(6);
  on_board(room, [&](scene::Board& b, auto&) { b.model.doc.objects.push_back(pdf_object(pdf, 3)); });
  // A page turned in this view is kept in the document's views; without an entry there, the page
  // stored in the object counts. The object is dereferenced, so this may be called only until
  // action 9 removes the PDF.
  const auto page = [&] {
    const auto& b = shown(room);
    if (auto view = b.model.doc.views.find(pdf); view != b.model.doc.views.end()) return view->second.page();
    return std::get<model::Pdf>(b.model.doc.get(pdf)->content).page;
  };
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_live_pdf_action(0, cx); });
  EXPECT_EQ(shown(room).model.target(), std::optional<Uuid>(pdf));
  EXPECT_EQ(page(), 1u);
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_live_pdf_action(1, cx); });
  EXPECT_EQ(page(), 0u);
  // A copy, since the drag changes the object's frame in place.
  const model::Frame before = shown(room).model.doc.get(pdf)->frame;
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_live_pdf_action(2, cx); });
  EXPECT_NE(shown(room).model.doc.get(pdf)->frame, before) << "dragged by its lower-right corner";
  EXPECT_TRUE(std::holds_alternative<model::gesture::Idle>(shown(room).model.gesture()));
  // The PDF is the active object alone, with nothing selected.
  EXPECT_TRUE(shown(room).model.selection().empty());
  // This comes last because it deletes the PDF that the other actions work on.
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_live_pdf_action(9, cx); });
  EXPECT_EQ(shown(room).model.doc.get(pdf), nullptr);
  EXPECT_TRUE(failures_.empty()) << failures_.front();
}

TEST_F(RoomHooksTest, TheCoursewarePointFollowsZoomAndScroll) {
  auto room = view(open(true), false);
  EXPECT_EQ(read(room).smoke_courseware_at(0.5f, 0.25f, *app_), std::nullopt);
  // Creating a web view takes a native window, and the room was opened without one, so a separate
  // window supplies it.
  auto window = desktop_testing::open_view(*app_, {400, 300}, [](auto&, auto&, auto&) { return toolkit::AnyElement(toolkit::div()); });
  auto* native_window = app_->window(window.id());
  ASSERT_NE(native_window, nullptr);
  const Uuid plain = hook_id(7);
  const Uuid deck = hook_id(8);
  on_board(room, [&](scene::Board& b, auto&) {
    b.web_native = &board_testing::fake_web_native();
    // The plain page goes in first, so a hook that took the first web object would give (90, 85)
    // instead of the deck's (440, 210).
    for (const auto& [id, type] : {std::pair{plain, model::WebKind::Type::Plain}, std::pair{deck, model::WebKind::Type::Courseware}}) {
      const model::WebKind kind{type, ""};
      const model::Frame frame = id == plain ? model::Frame{{0, 0}, {50, 50}} : model::Frame{{100, 50}, {200, 100}};
      b.model.doc.objects.push_back(model::BoardObject{id, "网页", model::Web{hook_id(91), "https://example.invalid/", kind}, frame, std::nullopt});
      auto made = scene::web::View::create("https://example.invalid/", kind, true, *native_window, board_testing::fake_web_native());
      ASSERT_TRUE(made.has_value());
      // state, address, kind, view, snapshot, mask digest, pages, muted,
      // percent, loading, shown, minimized, unanswered crashes, stalled.
      b.webs.emplace(id, scene::web::Runtime{scene::web::State{}, "https://example.invalid/", kind, std::move(*made), nullptr, 0, 0, false, 100,
                                             false, true, false, 0, false});
    }
    b.bounds = toolkit::Bounds{{10, 20}, {800, 600}};
    b.model.set_view({30, 40}, 2);
  });
  const auto at = read(room).smoke_courseware_at(0.5f, 0.25f, *app_);
  ASSERT_TRUE(at.has_value());
  // The fractions are of the deck's frame: 0.5 × 200 = 100 and 0.25 × 100 = 25. The board's origin
  // and the view's offset are added unscaled, and only board units are doubled, giving 440 and
  // 210.
  EXPECT_EQ(at->x, 10 + 30 + 2 * (100 + 100));
  EXPECT_EQ(at->y, 20 + 40 + 2 * (50 + 25));
}

TEST_F(RoomHooksTest, ThePenOverrideFollowsHidesOrPins) {
  auto room = view(open(true), false);
  // Set without a point hides the pen, set with a point pins it there, and unset lets it follow
  // again. The unset state comes last, so it also has to clear the pin.
  const std::vector<scene::PointerOverride> states = {{true, std::nullopt}, {true, model::XY{5, 6}}, {false, std::nullopt}};
  for (const auto& state : states) {
    with(room, [&](RoomView& v, RoomView::Context& cx) { v.smoke_pen_at(state, cx); });
    EXPECT_EQ(shown(room).pointer_override.set, state.set);
    EXPECT_EQ(shown(room).pointer_override.point, state.point);
  }
}

TEST_F(RoomHooksTest, ShowingCoursewareSelectsTheFirstDeckAndClosesTheMenu) {
  auto room = view(open(true), false);
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_show_courseware(cx); });
  EXPECT_EQ(shown(room).model.target(), std::nullopt) << "no deck: nothing happens";
  const Uuid first = hook_id(10);
  // The higher id is entered first, so the expected result shows that the first deck goes by id
  // and not by order of entry.
  read(room).record().cloud.update(*app_, [&](workspace::cloud_scene::CloudScene& s, auto&) {
    s.courseware.items[hook_id(11)];
    s.courseware.items[first];
  });
  read(room).record().classroom.update(*app_, [](workspace::classroom::ClassroomView& c, auto&) { c.menu = workspace::classroom::kImportMenu; });
  // Starting from the pen makes the hook's change to Select visible.
  on_board(room, [](scene::Board& b, auto&) { b.model.set_tool(quro_core::model::Tool::Pen); });
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_show_courseware(cx); });
  EXPECT_EQ(shown(room).model.target(), std::optional<Uuid>(first));
  EXPECT_EQ(shown(room).model.tool(), quro_core::model::Tool::Select);
  EXPECT_EQ(read(room).record().classroom.read(*app_).menu, std::nullopt);
  const auto debug = with(room, [](RoomView& v, RoomView::Context& cx) { return v.smoke_courseware_debug(cx.app()); });
  EXPECT_TRUE(debug.starts_with("ready=")) << debug;
  // The fields are matched as one run of text, so their order and spacing count too; the value
  // after "ready=" is left open.
  EXPECT_NE(debug.find(" connected=false role= path=None shown=None"), std::string::npos) << debug;
}

}  // namespace
