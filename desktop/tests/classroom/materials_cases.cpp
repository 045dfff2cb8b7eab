// Material windows over the board: their geometry and culling, the pieces
// of covered windows, outlines and handles, presses that begin board
// gestures (the lock read again at the press), closing and minimizing
// with and without a cloud scene, the minimized bars, and the control
// rows with the values their actions carry.
#include <cmath>
#include <limits>
#include <random>

#include "framed_support.h"
#include "scene/board/board_natives.h"
#include "scene/viewport.h"
#include "workspace/classroom/material_windows.h"

namespace classroom_materials_tests {
namespace {

using namespace classroom_testing;
namespace classroom = workspace::classroom;
namespace windows = workspace::classroom::windows;
namespace model = quro_core::scene::model;
using cloud_scene_testing::id_of;
using toolkit::Bounds;
using toolkit::ElementId;

model::BoardObject image_at(const model::Uuid& id, float x, float y, float w, float h, std::string name = "图片") {
  model::BoardObject object;
  object.id = id;
  object.name = std::move(name);
  object.content = model::Image{id_of(200)};
  object.frame = {{x, y}, {w, h}};
  return object;
}

model::BoardObject pdf_at(const model::Uuid& id, std::size_t pages) {
  model::BoardObject object;
  object.id = id;
  object.name = "讲义.pdf";
  object.content = model::Pdf{id_of(201), model::SharedPoints(std::vector<model::XY>(pages, model::XY{800, 1000})), 0};
  object.frame = {{100, 100}, {400, 500}};
  return object;
}

// A classroom whose board holds `objects`, drawn once at zoom 1 and no pan.
struct MaterialHarness : FramedHarness {
  explicit MaterialHarness(std::vector<model::BoardObject> objects = {}) {
    on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.video_native = &board_testing::fake_video_native();
      b.web_native = &board_testing::fake_web_native();
      b.model.set_view({0, 0}, 1);
      for (auto& object : objects) b.model.doc.objects.push_back(std::move(object));
      cx.notify();
    });
    redraw();
  }
  Bounds board_bounds() { return board().bounds; }
  std::vector<toolkit::AnyElement> controls(std::size_t position, bool locked = false) {
    const model::BoardObject object = board().model.doc.objects.at(position);
    return with([&](ClassroomView& v, ClassroomView::Context& cx) { return v.material_controls(position, object, locked, cx); });
  }
  // Puts a ready video with a fake player on the board; its state is `state`.
  model::Uuid add_video(scene::video::State state) {
    const model::Uuid id = id_of(50);
    on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      model::BoardObject object;
      object.id = id;
      object.name = "视频";
      object.content = model::Video{id_of(202), 0};
      object.frame = {{100, 100}, {480, 270}};
      b.model.doc.objects.push_back(object);
      b.video_paths[id_of(202)] = "clip.mp4";
      b.reconcile_videos();
      b.videos.at(id).state = state;
      cx.notify();
    });
    redraw();
    return id;
  }
  board_testing::FakePlayer& player() { return *board_testing::fake_natives().players.back(); }
};

// The straight colour at (x, y) as 0xRRGGBB.
std::uint32_t rgb_at(const toolkit::Raster& shot, int x, int y) {
  const auto px = shot.pixel(x, y);
  auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
  return (byte(px.r) << 16) | (byte(px.g) << 8) | byte(px.b);
}

scene::video::State ready_video(double position, double duration) {
  scene::video::State state;
  state.ready = true;
  state.position = position;
  state.duration = duration;
  state.volume = 1;
  return state;
}

TEST(MaterialWindows, GeometryFromTheFrameZoomAndPan) {
  struct Case {
    model::Frame frame;
    float zoom;
    model::XY pan;
    bool controls;
    Bounds expected;
  };
  const Case cases[] = {
      {{{10, 50}, {100, 80}}, 1, {0, 0}, false, {{10, 22}, {120, 108}}},       // 100 px wide → 120, left edge kept
      {{{10, 50}, {100, 80}}, 1, {0, 0}, true, {{10, 22}, {120, 140}}},        // +28 and +32
      {{{100, 100}, {400, 300}}, 2, {-50, 20}, false, {{150, 192}, {800, 628}}},
      {{{100, 100}, {400, 300}}, 0.2f, {0, 0}, true, {{20, -8}, {120, 120}}},  // 80 px at zoom 0.2
      {{{100, 100}, {400, 300}}, 3, {0, 0}, false, {{300, 272}, {1200, 928}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::window_rect(c.frame, c.zoom, c.pan, c.controls), c.expected) << c.zoom << " " << c.controls;
  }
}

TEST(MaterialWindows, OnlyWindowsMeetingTheAreaAreDrawn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Bounds rect;
    bool drawn;
  };
  const Case cases[] = {
      {{{-130, 10}, {120, 50}}, false},  // left of the area
      {{{-120, 10}, {120, 50}}, true},   // touching its left edge
      {{{10, -60}, {120, 50}}, false},   // above
      {{{10, -50}, {120, 50}}, true},    // touching its top
      {{{801, 10}, {120, 50}}, false},   // right of an 800 px area
      {{{800, 10}, {120, 50}}, true},
      {{{10, 601}, {120, 50}}, false},   // below a 600 px area
      {{{10, 600}, {120, 50}}, true},
      {{{nan, 10}, {120, 50}}, false},
      {{{10, 10}, {nan, 50}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::on_screen(c.rect, 800, 600), c.drawn) << c.rect.left() << "," << c.rect.top();
  }
}

TEST(MaterialWindows, PiecesAreDisjointAndCoverTheWindowOutsideItsCovers) {
  std::mt19937 random(57);
  std::uniform_real_distribution<float> place(0, 400);
  std::uniform_real_distribution<float> size(10, 200);
  for (int round = 0; round < 60; ++round) {
    const Bounds rect{{place(random), place(random)}, {size(random) + 120, size(random)}};
    std::vector<Bounds> covers;
    const int k = 1 + round % 7;
    for (int i = 0; i < k; ++i) covers.push_back({{place(random), place(random)}, {size(random), size(random)}});
    const auto pieces = windows::uncovered(rect, covers);
    ASSERT_LE(pieces.size(), static_cast<std::size_t>((2 * k + 1) * (2 * k + 1)));
    const Bounds reach{{rect.left() - 6, rect.top() - 6}, {rect.size.width + 12, rect.size.height + 12}};
    // Every sample point of the reach lies in exactly one piece unless a cover holds it.
    for (float y = reach.top() + 0.37f; y < reach.bottom(); y += 3.1f) {
      for (float x = reach.left() + 0.41f; x < reach.right(); x += 3.3f) {
        const toolkit::Point p{x, y};
        const bool covered = std::any_of(covers.begin(), covers.end(), [&](const Bounds& c) { return c.contains(p); });
        const auto holding = std::count_if(pieces.begin(), pieces.end(), [&](const Bounds& b) { return b.contains(p); });
        ASSERT_EQ(holding, covered ? 0 : 1) << "round " << round << " at " << x << "," << y;
      }
    }
  }
}

TEST(MaterialWindows, HandlesReachOutsideAndPointTheirWay) {
  struct Case {
    model::ResizeHandle handle;
    Bounds rect;
    toolkit::CursorStyle cursor;
  };
  using C = toolkit::CursorStyle;
  const Case cases[] = {
      {{0, -1}, {{4, -6}, {292, 9}}, C::ResizeUpDown},  // x 4–296, y −6–3
      {{-1, -1}, {{-6, -6}, {10, 10}}, C::ResizeUpLeftDownRight},
      {{1, -1}, {{296, -6}, {10, 10}}, C::ResizeUpRightDownLeft},
      {{1, 0}, {{297, 4}, {9, 192}}, C::ResizeLeftRight},
      {{1, 1}, {{296, 196}, {10, 10}}, C::ResizeUpLeftDownRight},
      {{-1, 1}, {{-6, 196}, {10, 10}}, C::ResizeUpRightDownLeft},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::handle_rect(c.handle, 300, 200), c.rect) << int(c.handle.horizontal) << "," << int(c.handle.vertical);
    EXPECT_EQ(windows::handle_cursor(c.handle), c.cursor);
  }
  ASSERT_EQ(windows::handles().size(), 8u);
}

TEST(MaterialWindows, TextAndInkGetNoWindowAndTheKindSetsTheIcon) {
  model::BoardObject text;
  text.id = id_of(9);
  text.content = model::Text{"字", 24};
  text.frame = {{10, 10}, {100, 40}};
  model::BoardObject web = image_at(id_of(10), 300, 300, 300, 200, "网页");
  web.content = model::Web{id_of(203), "https://example.org", {}};
  MaterialHarness h({text, image_at(id_of(11), 100, 100, 300, 200), web});
  EXPECT_FALSE(h.driver().exists(ElementId("material-minimize", 0)));
  EXPECT_TRUE(h.driver().exists(ElementId("material-minimize", 1)));
  EXPECT_TRUE(h.driver().exists(ElementId("material-close", 2)));
  EXPECT_EQ(windows::kind_icon(web), workspace::ui::Icon::Globe);
  web.content = model::Web{id_of(203), "https://example.org", {model::WebKind::Type::Courseware, ""}};
  EXPECT_EQ(windows::kind_icon(web), workspace::ui::Icon::Slides);
  EXPECT_EQ(windows::kind_icon(pdf_at(id_of(12), 2)), workspace::ui::Icon::File);
}

TEST(MaterialWindows, TheLowerOfTwoOverlappingWindowsIsDrawnInPiecesTheUpperWhole) {
  MaterialHarness h({image_at(id_of(1), 100, 100, 300, 200), image_at(id_of(2), 250, 150, 300, 200)});
  const Bounds origin = h.board_bounds();
  // Above the upper content and left of it: two pieces.
  EXPECT_TRUE(h.driver().exists(ElementId("material-part", 2)));
  EXPECT_FALSE(h.driver().exists(ElementId("material-part", 3)));
  // The upper window's title bar button is where its whole window puts it.
  auto close = h.driver().find(ElementId("material-close", 1));
  ASSERT_TRUE(close.has_value());
  EXPECT_GT(close->bounds.left(), origin.left() + 250);
  EXPECT_LT(close->bounds.right(), origin.left() + 550 + 0.5f);
  // Each piece stays clear of the upper window's content.
  const Bounds upper{{origin.left() + 250, origin.top() + 150}, {300, 200}};
  for (std::uint64_t k = 1; k <= 2; ++k) {
    auto piece = h.driver().find(ElementId("material-part", k));
    ASSERT_TRUE(piece.has_value()) << k;
    EXPECT_TRUE(piece->bounds.intersect(upper).empty()) << k;
  }
}

// A web page's window at (x, y), 400 x 300, with its own page.
model::BoardObject web_at(const model::Uuid& id, const model::Uuid& page, float x, float y) {
  model::BoardObject object;
  object.id = id;
  object.name = "网页";
  object.content = model::Web{page, "https://example.org", {}};
  object.frame = {{x, y}, {400, 300}};
  return object;
}

// A window under another is drawn in its uncovered pieces, each a clip
// holding the whole window with all its controls. Tab reaches only the
// controls a piece shows and nothing covers: a window lying exactly under
// another adds no stop, one beside it all of its own.
TEST(MaterialWindows, TabReachesOnlyTheControlsAWindowShows) {
  auto stops = [](std::vector<model::BoardObject> objects) -> std::size_t {
    MaterialHarness h(std::move(objects));
    toolkit::Window* raw = h.app->window(h.window.id());
    if (raw == nullptr) return 0;
    raw->blur();
    std::vector<toolkit::FocusId> seen;
    for (int press = 0; press < 400; ++press) {
      raw->focus_next();
      h.draw();
      const auto now = raw->focused();
      if (!now || (!seen.empty() && *now == seen.front())) break;
      seen.push_back(*now);
    }
    return seen.size();
  };
  const std::size_t none = stops({});
  const std::size_t one = stops({web_at(id_of(1), id_of(11), 100, 100)});
  ASSERT_GT(one, none) << "the window's own controls";
  const std::size_t over = stops({web_at(id_of(1), id_of(11), 100, 100), web_at(id_of(2), id_of(12), 100, 100)});
  EXPECT_EQ(over, one) << "the lower window's controls all lie under the upper's";
  const std::size_t apart = stops({web_at(id_of(1), id_of(11), 100, 100), web_at(id_of(2), id_of(12), 600, 100)});
  EXPECT_EQ(apart - one, one - none) << "a window in the open is reached whole";
}

TEST(MaterialWindows, TheSelectedOutlineIsTwoPixelsOfItsOwnColour) {
  const model::Uuid picked = id_of(1);
  MaterialHarness h({image_at(picked, 100, 100, 300, 200), image_at(id_of(2), 500, 100, 200, 200)});
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_target(picked);
    cx.notify();
  });
  h.redraw();
  auto shot = h.driver().screenshot();
  ASSERT_TRUE(shot.has_value());
  const Bounds origin = h.board_bounds();
  auto pixel = [&](float x, float y) {
    return rgb_at(*shot, static_cast<int>(origin.left() + x), static_cast<int>(origin.top() + y));
  };
  EXPECT_EQ(pixel(100, 200), windows::kSelected);
  EXPECT_EQ(pixel(101, 200), windows::kSelected);
  EXPECT_EQ(pixel(500, 200), windows::kOutline);
  EXPECT_NE(pixel(501, 200), windows::kOutline);
  EXPECT_EQ(pixel(300, 85), windows::kPanel) << "title bar";
}

TEST(MaterialWindows, AWindowReachingAboveTheBoardIsCutAtTheAreasEdge) {
  // The picture's title bar starts 18 px above the board area, over the top bar.
  MaterialHarness bare;
  MaterialHarness h({image_at(id_of(1), 300, 10, 300, 200)});
  auto pixel = [](MaterialHarness& shown, float x, float y) {
    auto shot = shown.driver().screenshot();
    EXPECT_TRUE(shot.has_value());
    if (!shot) return 0u;
    const Bounds origin = shown.board_bounds();
    return rgb_at(*shot, static_cast<int>(origin.left() + x), static_cast<int>(origin.top() + y));
  };
  EXPECT_EQ(pixel(h, 450, 2), windows::kPanel) << "the title bar inside the area";
  for (const float y : {-2.0f, -8.0f, -16.0f}) {
    EXPECT_EQ(pixel(h, 450, y), pixel(bare, 450, y)) << "the top bar at " << y << " is as without the window";
  }
}

TEST(MaterialWindows, PressesBeginBoardGesturesAndTheLockIsReadAgain) {
  const model::Uuid id = id_of(1);
  MaterialHarness h({image_at(id, 100, 100, 300, 200)});
  const Bounds origin = h.board_bounds();
  // The grip: a left press on the title bar's left part begins a move.
  ASSERT_TRUE(h.driver().mouse_down({origin.left() + 140, origin.top() + 86}));
  EXPECT_EQ(h.board().model.target(), id);
  EXPECT_FALSE(std::holds_alternative<model::gesture::Idle>(h.board().model.gesture()));
  ASSERT_TRUE(h.driver().mouse_up({origin.left() + 140, origin.top() + 86}));
  h.redraw();

  // The content between the bars is the board's own: a press there reaches it.
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>&) {
    b.model.set_target(std::nullopt);
    b.model.set_tool(scene::Tool::Select);
  });
  ASSERT_TRUE(h.driver().mouse_down({origin.left() + 250, origin.top() + 200}));
  ASSERT_TRUE(h.driver().mouse_up({origin.left() + 250, origin.top() + 200}));
  EXPECT_EQ(h.board().model.target(), id) << "the board's own press selected the picture";
  h.redraw();

  // Locked after the drawing: the drawn handle's press does nothing.
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
    b.model.set_target(std::nullopt);
    b.shared_layout.insert(id);
    b.layout_editable = false;
  });
  ASSERT_TRUE(h.driver().mouse_down({origin.left() + 398, origin.top() + 298}));
  EXPECT_FALSE(h.board().model.target().has_value());
  EXPECT_TRUE(std::holds_alternative<model::gesture::Idle>(h.board().model.gesture()));
  (void)h.driver().mouse_up({origin.left() + 398, origin.top() + 298});

  // Drawn locked: no buttons, no handles.
  h.with([](ClassroomView&, ClassroomView::Context& cx) { cx.notify(); });
  h.redraw();
  EXPECT_FALSE(h.driver().exists(ElementId("material-close", 0)));
  EXPECT_FALSE(h.driver().exists(ElementId("material-minimize", 0)));
}

TEST(MaterialWindows, CloseRemovesAndMinimizeLeavesABarThatRestores) {
  const model::Uuid kept = id_of(1);
  const model::Uuid closed = id_of(2);
  MaterialHarness h({image_at(kept, 100, 100, 300, 200, "风景"), image_at(closed, 500, 400, 200, 100)});
  ASSERT_TRUE(h.driver().click(ElementId("material-close", 1)));
  h.redraw();
  EXPECT_EQ(h.board().model.doc.get(closed), nullptr);

  ASSERT_TRUE(h.driver().click(ElementId("material-minimize", 0)));
  h.redraw();
  EXPECT_EQ(h.board().model.doc.minimized, std::vector<model::Uuid>{kept});
  EXPECT_FALSE(h.driver().exists(ElementId("material-minimize", 0)));
  ASSERT_TRUE(h.driver().exists("minimized-bars"));
  auto bar = h.driver().find(ElementId("minimized", 0));
  ASSERT_TRUE(bar.has_value());
  EXPECT_LE(bar->bounds.size.width, 180);
  ASSERT_TRUE(h.driver().mouse_down(bar->bounds.center()));
  (void)h.driver().mouse_up(bar->bounds.center());
  h.redraw();
  EXPECT_TRUE(h.board().model.doc.minimized.empty());
  EXPECT_TRUE(h.driver().exists(ElementId("material-minimize", 0)));
}

TEST(MaterialWindows, BarsSkipMissingObjectsAndLockedOnesStayInert) {
  const model::Uuid id = id_of(1);
  MaterialHarness h({image_at(id, 100, 100, 300, 200)});
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.doc.minimized = {id_of(99), id};
    b.shared_layout.insert(id);
    b.layout_editable = false;
    cx.notify();
  });
  h.redraw();
  EXPECT_FALSE(h.driver().exists(ElementId("minimized", 1)));
  auto bar = h.driver().find(ElementId("minimized", 0));
  ASSERT_TRUE(bar.has_value()) << "the missing object's id gets no bar, the next takes number 0";
  ASSERT_TRUE(h.driver().mouse_down(bar->bounds.center()));
  (void)h.driver().mouse_up(bar->bounds.center());
  h.redraw();
  EXPECT_EQ(h.board().model.doc.minimized.size(), 2u) << "a locked bar restores nothing";
}

TEST(MaterialWindows, WithACloudSceneOnlyTheTeacherMinimizes) {
  using namespace cloud_scene_testing;
  for (const bool teacher : {true, false}) {
    SCOPED_TRACE(teacher ? "teacher" : "student");
    MaterialHarness h;
    auto shown_board = h.shown().board;
    auto cloud = h.app->new_entity<CloudScene>(
        [&](CloudScene::Context& cx) { return CloudScene::create(shown_board, "course", cx); });
    h.with([&](ClassroomView& v, ClassroomView::Context& cx) { v.attach_cloud(cloud, cx); });
    const Uuid material = id_of(61);
    cloud.update(*h.app, [&](CloudScene& s, CloudScene::Context& cx) {
      s.update_room(std::make_shared<FakeCalls>(), teacher, me(true, true), nullptr, nullptr,
                    scene_record("1", ordered_json::array({material_record(material, id_of(62), 0, 0)})), cx);
    });
    h.with([&](ClassroomView& v, ClassroomView::Context& cx) { v.minimize(material, true, cx); });
    h.app->run_until_idle();
    const auto& minimized = cloud.read(*h.app).replica.minimized();
    EXPECT_EQ(minimized.size(), teacher ? 1u : 0u);
    EXPECT_TRUE(h.board().model.doc.minimized.empty() || teacher) << "a student's press leaves the board alone";
    h.with([](ClassroomView& v, ClassroomView::Context&) { v.cloud.reset(); });
  }
}

TEST(MaterialWindows, TwoHundredStaggeredWindowsDrawTheTopOneWholeAndMarkOnlyTheArea) {
  std::vector<model::BoardObject> objects;
  for (int n = 0; n < 200; ++n) {
    objects.push_back(image_at(id_of(static_cast<std::uint8_t>(n % 250), static_cast<std::uint8_t>(n / 250 + 7)), 20.0f + n * 4,
                               40.0f + n * 3, 240, 160));
  }
  MaterialHarness h(std::move(objects));
  const Bounds area = h.board_bounds();
  EXPECT_TRUE(h.driver().exists(ElementId("material-minimize", 199))) << "the top window is drawn whole";
  EXPECT_TRUE(h.driver().exists(ElementId("material-part", 1)));
  // Every region the windows mark for the native views lies in the board area.
  const auto rects = h.board().occluders->rects();
  ASSERT_FALSE(rects.empty());
  for (const auto& rect : rects) {
    EXPECT_GE(rect.left(), area.left() - 0.5f);
    EXPECT_GE(rect.top(), area.top() - 0.5f);
    EXPECT_LE(rect.right(), area.right() + 0.5f);
    EXPECT_LE(rect.bottom(), area.bottom() + 0.5f);
  }
}

TEST(MinimizedRow, PlacedAtTheBoardOrTheFollowedViewsBottomLeft) {
  struct Case {
    const char* name;
    std::optional<model::Frame> shared;
    float zoom;
    model::XY pan;
    float width, height;
    windows::BarsPlace place;
  };
  const std::vector<Case> cases = {
      {"not following", std::nullopt, 2, {50, 50}, 1280, 700, {8, 662, 1264}},
      {"a narrow board keeps 180 px", std::nullopt, 1, {0, 0}, 150, 700, {8, 662, 180}},
      {"a view ending above the bottom", model::Frame{{100, 0}, {500, 300}}, 1, {0, 0}, 1280, 700, {108, 262, 484}},
      {"zoomed and panned", model::Frame{{100, 100}, {500, 300}}, 0.5f, {20, 10}, 1280, 700, {78, 172, 234}},
      {"a view reaching above the top", model::Frame{{0, -500}, {500, 400}}, 1, {0, 0}, 1280, 700, {8, 0, 484}},
      {"a view left of the board", model::Frame{{-300, 0}, {500, 2000}}, 1, {0, 0}, 1280, 700, {8, 662, 484}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto place = windows::bars_place(c.shared, c.zoom, c.pan, c.width, c.height);
    EXPECT_FLOAT_EQ(place.left, c.place.left);
    EXPECT_FLOAT_EQ(place.top, c.place.top);
    EXPECT_FLOAT_EQ(place.max_width, c.place.max_width);
  }
}

TEST(MinimizedRow, ThreeBarsFromTheBottomLeftRenumberAfterARestore) {
  MaterialHarness h({image_at(id_of(1), 100, 100, 300, 200, "一"), image_at(id_of(2), 500, 100, 200, 100, "二"),
                     image_at(id_of(3), 100, 400, 200, 100, "三")});
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.doc.minimized = {id_of(1), id_of(2), id_of(3)};
    cx.notify();
  });
  h.redraw();
  const Bounds area = h.board_bounds();
  const auto row = h.driver().find("minimized-bars");
  ASSERT_TRUE(row);
  EXPECT_FLOAT_EQ(row->bounds.left() - area.left(), 8);
  EXPECT_FLOAT_EQ(row->bounds.top() - area.top(), area.size.height - 38);
  const auto first = h.driver().find(ElementId("minimized", 0));
  const auto second = h.driver().find(ElementId("minimized", 1));
  ASSERT_TRUE(first && second && h.driver().exists(ElementId("minimized", 2)));
  EXPECT_FLOAT_EQ(second->bounds.left() - first->bounds.right(), 6);
  EXPECT_FLOAT_EQ(first->bounds.size.height, 30);
  // The 0x30383E bar 38 px above the board's bottom, inside its padding.
  auto shot = h.driver().screenshot();
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(rgb_at(*shot, static_cast<int>(first->bounds.left() + 4), static_cast<int>(area.bottom() - 38 + 15)), windows::kPanel);

  ASSERT_TRUE(h.driver().mouse_down(first->bounds.center()));
  (void)h.driver().mouse_up(first->bounds.center());
  h.redraw();
  EXPECT_EQ(h.board().model.doc.minimized, (std::vector<model::Uuid>{id_of(2), id_of(3)}));
  EXPECT_FALSE(h.driver().exists(ElementId("minimized", 2))) << "the rest renumbered from 0";
  const auto renumbered = h.driver().find(ElementId("minimized", 0));
  ASSERT_TRUE(renumbered);
  EXPECT_FLOAT_EQ(renumbered->bounds.left(), first->bounds.left());
}

TEST(Shading, OnlyWhileFollowingAndExactlyOutsideTheSharedView) {
  MaterialHarness h;
  const Bounds area = h.board_bounds();
  // A tall narrow view: letterboxed, it leaves strips left and right.
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    quro_core::scene::viewport::follow_view(b.model, model::Frame{{0, 0}, {200, 1000}});
    cx.notify();
  });
  h.redraw();
  const auto strips = quro_core::scene::viewport::outside_shared(h.board().model);
  ASSERT_EQ(strips.size(), 2u);
  const std::vector<toolkit::Point> outside = {{area.left() + 2, area.center().y}, {area.right() - 3, area.center().y}};
  const toolkit::Point inside = area.center();
  auto sample = [&] {
    auto shot = h.driver().screenshot();
    EXPECT_TRUE(shot.has_value());
    std::vector<std::uint32_t> found;
    for (const auto& at : outside) found.push_back(rgb_at(*shot, static_cast<int>(at.x), static_cast<int>(at.y)));
    found.push_back(rgb_at(*shot, static_cast<int>(inside.x), static_cast<int>(inside.y)));
    return found;
  };
  const auto shaded = sample();
  // Leaving the view where it is, stop following: the same pixels bare.
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_shared_view(std::nullopt);
    cx.notify();
  });
  h.redraw();
  EXPECT_TRUE(quro_core::scene::viewport::outside_shared(h.board().model).empty());
  const auto bare = sample();
  for (std::size_t i = 0; i < outside.size(); ++i) {
    for (int shift : {16, 8, 0}) {
      const double under = (bare[i] >> shift) & 0xFF;
      const double got = (shaded[i] >> shift) & 0xFF;
      EXPECT_NEAR(got, under * (255 - 0x59) / 255.0, 1.5) << "strip " << i << " is black at alpha 0x59";
    }
  }
  EXPECT_EQ(shaded.back(), bare.back()) << "the shared view itself is not shaded";
}

// --- control rows ------------------------------------------------------------------

TEST(MaterialControls, TextPicturesAndInkHaveNoRow) {
  model::BoardObject text;
  text.id = id_of(9);
  text.content = model::Text{"字", 24};
  model::BoardObject ink;
  ink.id = id_of(8);
  ink.content = model::Ink{};
  MaterialHarness h({text, ink, image_at(id_of(7), 0, 0, 100, 100)});
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(h.controls(i).empty()) << i;
}

TEST(MaterialControls, ThePdfPagerHasButtonsOnlyForTheTeacher) {
  const model::Uuid id = id_of(1);
  MaterialHarness h({pdf_at(id, 12)});
  ASSERT_EQ(h.controls(0).size(), 1u);
  ASSERT_TRUE(h.driver().exists(ElementId("pdf-next", 0)));
  ASSERT_TRUE(h.driver().click(ElementId("pdf-next", 0)));
  h.redraw();
  EXPECT_EQ(h.board().pdf_page(id), (std::pair<std::size_t, std::size_t>{1, 12}));

  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.pdf_paging = false;
    cx.notify();
  });
  h.redraw();
  EXPECT_EQ(h.controls(0).size(), 1u) << "the pager stays, with empty blocks";
  EXPECT_FALSE(h.driver().exists(ElementId("pdf-prev", 0)));
  EXPECT_FALSE(h.driver().exists(ElementId("pdf-next", 0)));
}

// A window reaching under the bottom bar, as a teacher's layout can on a
// smaller screen, keeps its pager in the area and pressable; one that ends
// inside keeps it at its foot.
TEST(MaterialControls, APagerBelowTheAreaStandsJustInsideIt) {
  const model::Uuid id = id_of(1);
  MaterialHarness h({pdf_at(id, 12)});
  const Bounds area = h.board_bounds();
  const auto pager_bottom = [&] {
    const auto found = h.driver().find(ElementId("pdf-next", 0));
    EXPECT_TRUE(found.has_value());
    return found ? found->bounds.bottom() : 0.0f;
  };
  const float inside = pager_bottom();
  EXPECT_GT(inside, area.top() + 600 - windows::kControlHeight) << "at the foot of a window ending at 600";
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.doc.objects.at(0).frame = {{100, area.size.height - 300}, {400, 500}};
    cx.notify();
  });
  h.redraw();
  EXPECT_LE(pager_bottom(), area.bottom());
  EXPECT_GT(pager_bottom(), area.bottom() - windows::kControlHeight);
  ASSERT_TRUE(h.driver().click(ElementId("pdf-next", 0)));
  h.redraw();
  EXPECT_EQ(h.board().pdf_page(id), (std::pair<std::size_t, std::size_t>{1, 12}));
}

TEST(MaterialControls, VideoRowsFollowThePlayerState) {
  struct Case {
    const char* name;
    bool ready;
    std::string error;
    bool locked;
    std::size_t elements;
    bool play;
  };
  const Case cases[] = {
      {"not ready", false, "", false, 0, false},
      {"error alone", true, "无法播放", false, 1, false},
      {"error before ready", false, "无法播放", false, 1, false},
      {"ready", true, "", false, 6, true},  // play, back, time, forward, mute, track
      {"locked keeps time and sound", true, "", true, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MaterialHarness h;
    auto state = ready_video(10, 60);
    state.ready = c.ready;
    state.error = c.error;
    h.add_video(state);
    EXPECT_EQ(h.controls(0, c.locked).size(), c.elements);
  }
}

TEST(MaterialControls, TimesSeeksAndVolumes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(windows::time_text(3725.9, 4000), "62:05 / 66:40");
  EXPECT_EQ(windows::time_text(65, 540), "01:05 / 09:00");
  EXPECT_EQ(windows::time_text(-3, nan), "00:00 / 00:00");
  EXPECT_EQ(windows::time_text(1e300, 0), "307445734561825860:15 / 00:00");
  EXPECT_EQ(windows::back_target(3), 0);
  EXPECT_EQ(windows::back_target(12.5), 7.5);
  EXPECT_EQ(windows::forward_target(58, 60), 60);
  EXPECT_EQ(windows::forward_target(10, 60), 15);
  struct Volume {
    double in;
    std::uint8_t percent;
  };
  for (const auto& v : {Volume{0.505, 51}, Volume{1.2, 100}, Volume{-0.5, 0}, Volume{nan, 0}, Volume{0.004, 0}, Volume{0.005, 1}}) {
    EXPECT_EQ(windows::volume_percent(v.in), v.percent) << v.in;
  }
}

TEST(MaterialControls, ActionsCarryTheValuesTheRowShowed) {
  MaterialHarness h;
  h.add_video(ready_video(3, 60));
  ASSERT_TRUE(h.driver().exists(ElementId("video-play", 0)));
  // The player has moved on since the drawing (the board has not polled it
  // yet): the back button seeks from the 3 s it showed.
  h.player().status = R"({"ready":true,"position":40,"duration":60,"volume":1})";
  ASSERT_TRUE(h.driver().click(ElementId("video-back", 0)));
  ASSERT_FALSE(h.player().actions.empty());
  EXPECT_EQ(h.player().actions.back(), (std::pair<std::uint32_t, double>{2, 0}));

  MaterialHarness end;
  end.add_video(ready_video(58, 60));
  ASSERT_TRUE(end.driver().click(ElementId("video-forward", 0)));
  ASSERT_FALSE(end.player().actions.empty());
  EXPECT_EQ(end.player().actions.back(), (std::pair<std::uint32_t, double>{2, 60}));
}

TEST(MaterialControls, ThePlayButtonKeepsItsIdAndSendsWhatItShowed) {
  for (const bool playing : {false, true}) {
    MaterialHarness h;
    auto state = ready_video(10, 60);
    state.playing = playing;
    h.add_video(state);
    ASSERT_TRUE(h.driver().click(ElementId("video-play", 0))) << playing;
    bool sent = false;
    for (const auto& [code, value] : h.player().actions) sent = sent || code == (playing ? 0u : 1u);
    EXPECT_TRUE(sent) << playing;
  }
}

TEST(MaterialControls, TheMuteButtonOfASilentSoundUnmutesAtFullVolume) {
  MaterialHarness h;
  auto state = ready_video(10, 60);
  state.volume = 0;
  h.add_video(state);
  ASSERT_TRUE(h.driver().click(ElementId("video-volume-mute", 0)));
  // The board sets the player's mute off, then its volume.
  const auto& actions = h.player().actions;
  ASSERT_GE(actions.size(), 2u);
  EXPECT_EQ(actions[actions.size() - 2], (std::pair<std::uint32_t, double>{3, 0}));
  EXPECT_EQ(actions.back(), (std::pair<std::uint32_t, double>{4, 1}));
}

TEST(MaterialControls, TheVolumeBarMeetsWhatTheVolumeChecksRead) {
  MaterialHarness h;
  auto state = ready_video(10, 60);
  state.volume = 1;
  h.add_video(state);
  const Bounds origin = h.board_bounds();
  auto mute = h.driver().find(ElementId("video-volume-mute", 0));
  ASSERT_TRUE(mute.has_value());
  // The row is 32 px high right under the 270 px content.
  const float row_top = origin.top() + 100 + 270;
  EXPECT_GE(mute->bounds.top(), row_top);
  EXPECT_LE(mute->bounds.bottom(), row_top + 32);
  auto shot = h.driver().screenshot();
  ASSERT_TRUE(shot.has_value());
  // In the row's middle the knob (light) lies right of the mute button, at
  // the track's end for 100.
  const int y = static_cast<int>(row_top + 16);
  int light = 0;
  float last_light = 0;
  for (int x = static_cast<int>(origin.left() + 104); x < static_cast<int>(origin.left() + 576); ++x) {
    const std::uint32_t px = rgb_at(*shot, static_cast<int>(x), static_cast<int>(y));
    if ((px >> 16) > 216 && ((px >> 8) & 0xFF) > 220 && (px & 0xFF) > 224) {
      ++light;
      last_light = static_cast<float>(x);
    }
  }
  EXPECT_GT(light, 0) << "a knob is drawn";
  EXPECT_GT(last_light, mute->bounds.right() + 22);
}

}  // namespace
}  // namespace classroom_materials_tests
