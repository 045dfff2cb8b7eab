// A board in a headless window on virtual time, with the events it emits
// recorded in order, and small builders of board objects.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "headless_support.h"
#include "scene/board/board.h"
#include "scene/board/board_natives.h"

namespace board_testing {

namespace model = quro_core::scene::model;
using quro_core::kit::Uuid;

// Builds a valid random-style UUID from one number: byte 6 carries version 4 and byte 8 the
// standard variant. fixed_id(1) is 01000000-0000-4000-8000-000000000000. Equal numbers give equal
// ids, and even fixed_id(0) differs from the nil id.
inline Uuid fixed_id(std::uint8_t n) {
  Uuid::Bytes bytes{};
  bytes[0] = n;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

inline model::BoardObject ink_object(Uuid id, std::vector<model::XY> points, model::Frame frame, std::uint32_t color = 0xD36D61,
                                     float width = 4) {
  model::BoardObject object;
  object.id = id;
  object.name = "笔迹";
  // The ink's own size is taken from the frame, so the two agree and the points can be read as
  // offsets within the frame until a test gives the object another frame.
  object.content = model::Ink{frame.size, model::SharedPoints(std::move(points)), color, width};
  object.frame = frame;
  return object;
}

inline model::BoardObject image_object(Uuid id, model::Frame frame) {
  // The object's id doubles as the asset id. No raster is stored with it, so the picture has no
  // pixels until a test puts one under that id in the board's `images`.
  return model::BoardObject{id, "图片", model::Image{id}, frame, std::nullopt};
}

inline model::BoardObject text_object(Uuid id, model::Frame frame, std::string text = "你好") {
  return model::BoardObject{id, "文字", model::Text{std::move(text), 24, 0xD36D61, false, model::TextFont::Sans}, frame, std::nullopt};
}

// A board on the fake native video and web objects.
inline toolkit::Entity<scene::Board> new_board(toolkit::App& app) {
  // The fakes are set before the board is handed over to the app, so no frame or event meets it
  // without them. The board only gets pointers to them and they belong to the fixtures.
  return app.new_entity<scene::Board>([](toolkit::Context<scene::Board>& cx) {
    scene::Board created = scene::Board::create(cx);
    created.video_native = &fake_video_native();
    created.web_native = &fake_web_native();
    return created;
  });
}

// Owns a headless app, a board in its window and a record of what the board emits. Tests change
// the board through `with`, let the app go idle and then read `state()`, the recorded lists or
// pixels. The subscriptions capture `this`, so a harness has to stay where it was built.
struct BoardHarness {
  // `cover` > 0 lays a panel ("cover") of that width over the board's right
  // edge, as the class's side panels lie over the board area.
  // `frame_helpers` as toolkit::AppOptions has it.
  explicit BoardHarness(toolkit::Size size = {800, 600}, float board_width = 0, float cover = 0,
                        std::optional<std::size_t> frame_helpers = std::nullopt)
      : app(desktop_testing::square_icons({"eraser-cursor-fill", "eraser-cursor-sleeve", "eraser-cursor-line", "pen",
                                           "highlighter", "cursor", "chevron-down", "font-smaller", "font-larger", "bold",
                                           "narrower", "wider", "check"}),
            toolkit::BackgroundWork::Run, std::nullopt, frame_helpers) {
    board = new_board(*app);
    // The view's closure gets its own handle to the board and copies of the widths, so building
    // the view does not reach back into the harness.
    auto entity = board;
    window = desktop_testing::open_view(*app, size, [entity, board_width, cover](desktop_testing::FunctionView& view, toolkit::Window&,
                                                                                 toolkit::Context<desktop_testing::FunctionView>&) {
      auto holder = toolkit::div().flex().flex_row().size_full().relative_position();
      // A positive `view.value` overrides the width given at construction, which lets a test
      // resize the board in a running window. With neither set the board fills the row.
      const float width = view.value > 0 ? static_cast<float>(view.value) : board_width;
      auto box = toolkit::div().height_full().child(entity);
      if (width > 0) {
        box.width(toolkit::px(width));
      } else {
        box.flex_1();
      }
      holder.child(std::move(box));
      // Gives the pointer somewhere to be that is inside the window but off the board, as when a
      // stroke is released beside it.
      if (width > 0) holder.child(toolkit::div().id("outside").flex_1().height_full());
      if (cover > 0) {
        // Placed absolutely, the panel takes no room from the row: the board keeps its full width
        // underneath. In a window 800 wide, a cover of 300 hides x 500 to 800.
        holder.child(toolkit::div().id("cover").absolute().top(toolkit::px(0)).right(toolkit::px(0)).width(toolkit::px(cover))
                         .height_full().background(toolkit::rgb(0xF3F6FA)).on_mouse_down(toolkit::MouseButton::Left,
                             [](const toolkit::MouseDownEvent&, toolkit::Window&, toolkit::App&) {}));
      }
      return toolkit::AnyElement(std::move(holder));
    });
    subscriptions.push_back(app->subscribe<scene::Changed>(board, [this](auto, const scene::Changed&, toolkit::App&) { events.push_back("changed"); }));
    subscriptions.push_back(app->subscribe<scene::InkUndo>(board, [this](auto, const scene::InkUndo& e, toolkit::App&) {
      events.push_back(e.redo ? "ink-redo" : "ink-undo");
    }));
    subscriptions.push_back(app->subscribe<scene::LayoutUndo>(board, [this](auto, const scene::LayoutUndo& e, toolkit::App&) {
      events.push_back(e.redo ? "layout-redo" : "layout-undo");
    }));
    subscriptions.push_back(app->subscribe<scene::Resized>(board, [this](auto, const scene::Resized&, toolkit::App&) { events.push_back("resized"); }));
    subscriptions.push_back(app->subscribe<scene::PdfRead>(board, [this](auto, const scene::PdfRead& e, toolkit::App&) {
      events.push_back("pdf-read " + std::to_string(e.page));
    }));
    // Media events go to lists of their own, so that the event order above
    // stays that of the editing operations.
    subscriptions.push_back(app->subscribe<scene::VideoIntent>(board, [this](auto, const scene::VideoIntent& e, toolkit::App&) { intents.push_back(e); }));
    subscriptions.push_back(app->subscribe<scene::VideoProgress>(board, [this](auto, const scene::VideoProgress&, toolkit::App&) { ++progress; }));
    subscriptions.push_back(app->subscribe<scene::web::WebPointer>(board, [this](auto, const scene::web::WebPointer&, toolkit::App&) {
      media.push_back("web-pointer");
    }));
    subscriptions.push_back(app->subscribe<scene::web::CoursewareMessage>(board, [this](auto, const scene::web::CoursewareMessage& e, toolkit::App&) {
      messages.push_back(e);
      media.push_back("courseware");
    }));
    // `Changed` is subscribed to a second time, so a change appears in both lists and its order
    // relative to pointer and courseware messages can be checked in this one.
    subscriptions.push_back(app->subscribe<scene::Changed>(board, [this](auto, const scene::Changed&, toolkit::App&) { media.push_back("changed"); }));
    // Draws the first frames before the constructor returns. Events from that start may already be
    // recorded, which is why tests that look at exact events clear the list first.
    app->run_until_idle();
  }

  template <class F>
  decltype(auto) with(F&& f) {
    return board.update(*app, std::forward<F>(f));
  }
  // For looking at the board without an update. A change made through this reference asks for no
  // repaint, as it comes without the context that `with` hands to its function.
  scene::Board& state() { return const_cast<scene::Board&>(board.read(*app)); }
  toolkit::Window& win() { return *app->window(window.id()); }
  // The refresh asks for a frame even when nothing has notified, so a test that changed the model
  // silently still gets it drawn.
  void redraw() {
    win().refresh();
    app->run_until_idle();
  }
  std::uint32_t rgb_at(toolkit::Point at) { return desktop_testing::frame_rgb(*app, window, at); }
  toolkit::Driver driver() { return toolkit::Driver(*app, window); }
  // Frames until the ink layer has held still long enough for its sharp
  // tiles to be rendered and drawn.
  void settle() {
    redraw();
    // Moves virtual time, so nothing is really waited for. The frames after it give the work
    // started by the elapsed time several turns to reach the screen.
    app->advance_clock(std::chrono::milliseconds(130));
    for (int i = 0; i < 8; ++i) redraw();
  }
  // The window's picture after one more frame (empty when it cannot be read).
  toolkit::Raster shot() {
    redraw();
    auto picture = driver().screenshot();
    EXPECT_TRUE(picture.has_value());
    // On failure the expectation above has already failed the test, and the empty raster makes a
    // caller's loops over its width and height run zero times instead of reading missing pixels.
    return picture ? std::move(*picture) : toolkit::Raster{};
  }

  // Declared first and so destroyed last: the board handle, the window and the subscriptions,
  // which all depend on the app, go before it. The subscriptions go first of all, before the lists
  // their callbacks write to.
  desktop_testing::HeadlessApp app;
  toolkit::Entity<scene::Board> board;
  toolkit::WindowHandle<desktop_testing::FunctionView> window;
  std::vector<std::string> events;
  std::vector<scene::VideoIntent> intents;
  std::vector<scene::web::CoursewareMessage> messages;
  std::vector<std::string> media;  // web pointer, courseware messages and changes, in order
  int progress = 0;
  std::vector<toolkit::Subscription> subscriptions;
};

// The fakes of one test, begun afresh.
struct FakeNatives {
  // The fakes are shared by the whole process, so whatever an earlier board recorded is wiped
  // here. Asking for a harness makes sure the board exists first, and anything recorded while it
  // was being built is wiped too.
  explicit FakeNatives(BoardHarness&) { fake_natives() = {}; }
  ~FakeNatives() = default;
  // `at` throws for a player that has not been created, so a wrong index ends the test with an
  // error instead of reading past the list.
  FakePlayer& player(std::size_t i) { return *fake_natives().players.at(i); }
  FakePage& page(std::size_t i) { return *fake_natives().pages.at(i); }
  std::size_t players() const { return fake_natives().players.size(); }
  std::size_t pages() const { return fake_natives().pages.size(); }
};

}  // namespace board_testing
