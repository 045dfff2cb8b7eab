// The paste hook on a classroom window with the real board: which keys
// paste, who takes a paste (a focused text box, the board), every notice,
// text normalised and placed at the pointer or the default anchor, the
// tool and the keyboard kept, and files and pictures refused or handed to
// the cloud scene on the UI thread.
#include <cmath>

#include "framed_support.h"
#include "testkit/environment.h"
#include "scene/viewport.h"
#include "workspace/paste/paste.h"

namespace classroom_paste_tests {
namespace {

using namespace classroom_testing;
namespace paste = workspace::paste;
namespace model = quro_core::scene::model;

// A classroom whose clipboard function is fed by the test and counted.
struct PasteHarness : FramedHarness {
  PasteHarness() {
    // The view reads the clipboard through this function, so the tests never touch the system's.
    // It counts every call, even one that finds nothing, and captures the harness itself, which
    // therefore has to stay where it is.
    with([this](ClassroomView& v, ClassroomView::Context&) {
      v.clipboard = [this]() -> std::optional<native::ClipboardContent> {
        ++reads;
        return content;
      };
    });
    // Keystrokes go to whatever has the focus, so without this the paste keys would not reach the
    // board.
    focus_board();
    redraw();
  }
  // The held pointer is an object outside the harness that later tests share, so it is given back
  // here; otherwise one test's position would decide where the next one's text lands.
  ~PasteHarness() { paste::CHECK_POINTER.release(); }
  void focus_board() {
    in_window([](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) { window.focus(v.board.read(cx.app()).focus); });
  }
  void press(std::string_view keys = "cmd-v") {
    // Sending the keys may start jobs, so the app runs until none is left before a test looks at
    // the outcome.
    ASSERT_TRUE(driver().send_keystrokes(keys));
    app->run_until_idle();
  }
  // The pointers lead into the document's own list of objects and hold only until that list
  // changes.
  std::vector<const model::BoardObject*> texts() {
    std::vector<const model::BoardObject*> found;
    for (const auto& object : board().model.doc.objects) {
      if (std::holds_alternative<model::Text>(object.content)) found.push_back(&object);
    }
    return found;
  }
  std::string text_of(std::size_t i) { return std::get<model::Text>(texts().at(i)->content).text; }
  // Holds the pointer at a board view point.
  void point_at(float x, float y) {
    // Tests give points counted from the board's corner, while the pointer is held in window
    // coordinates, so the board's origin is added.
    const auto origin = board().bounds.origin;
    paste::CHECK_POINTER.hold(toolkit::Point{origin.x + x, origin.y + y});
  }

  // An empty value stands for a clipboard with nothing usable on it.
  std::optional<native::ClipboardContent> content;
  int reads = 0;
};

TEST(Paste, CommandVPastesWithShiftButNotWithAlt) {
  struct Case {
    const char* keys;
    bool pastes;
  };
  // Shift makes no difference to the paste key, but alt does. For the other keys the clipboard
  // must not even be read, hence the count of 0.
  const Case cases[] = {{"cmd-v", true}, {"cmd-shift-v", true}, {"cmd-alt-v", false}, {"shift-v", false}, {"cmd-b", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    PasteHarness h;
    h.content = std::string("字");
    h.press(c.keys);
    EXPECT_EQ(h.reads, c.pastes ? 1 : 0);
    EXPECT_EQ(h.texts().size(), c.pastes ? 1u : 0u);
  }
}

TEST(Paste, AFocusedTextBoxTakesThePasteItself) {
  PasteHarness h;
  // Two different texts are laid out, one in the harness's function and one on the app's own
  // clipboard, so the text that arrives tells who took the paste.
  h.content = std::string("板上");
  h.in_window([](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) {
    v.board.update(cx.app(), [&](scene::Board& b, toolkit::Context<scene::Board>& inner) {
      b.begin_text(std::nullopt, model::XY{200, 200}, window, inner);
    });
  });
  h.app->write_to_clipboard(toolkit::ClipboardItem::plain_text("框里"));
  // Draws the newly opened editor before the keys are sent, so that the text box is there to
  // receive them.
  h.draw();
  h.press();
  EXPECT_EQ(h.reads, 0) << "the hook stays out of it";
  ASSERT_TRUE(h.board().editor.has_value());
  EXPECT_EQ(std::string(h.board().editor->input.read(*h.app).content.view()), "框里");
}

TEST(Paste, EveryRefusalIsOneNotice) {
  struct Case {
    const char* name;
    std::optional<native::ClipboardContent> content;
    bool tools;
    const char* notice;
    int reads;
  };
  // The limit is 16,384 bytes, measured after line breaks are normalised: 16,383 letters and a CR
  // LF are 16,385 bytes as copied but 16,384 once the pair is one line feed, so they are accepted.
  // Blank text includes the wide space U+3000. With the tools off the refusal comes before the
  // clipboard is read.
  const Case cases[] = {
      {"tools off, clipboard not read", std::string("字"), false, paste::kToolsOff, 0},
      {"nothing usable", std::nullopt, true, paste::kNothing, 1},
      {"blanks only", std::string(" \r\n\t\u3000\n"), true, paste::kEmptyText, 1},
      {"ten thousand empty lines", std::string(10000, '\n'), true, paste::kEmptyText, 1},
      {"16,385 bytes", std::string(16385, 'a'), true, paste::kLongText, 1},
      {"16,383 bytes and a CR LF", std::string(16383, 'a') + "\r\n", true, nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PasteHarness h;
    h.content = c.content;
    h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) { b.set_tools(c.tools, cx); });
    h.focus_board();
    h.press();
    EXPECT_EQ(h.reads, c.reads);
    // A null notice marks the one case that is pasted and not refused.
    if (c.notice != nullptr) {
      EXPECT_EQ(h.board().notice, c.notice);
      EXPECT_TRUE(h.texts().empty());
    } else {
      ASSERT_EQ(h.texts().size(), 1u) << "normalised to 16,384 bytes, which fit";
      EXPECT_EQ(h.text_of(0).size(), 16384u);
    }
  }
}

TEST(Paste, LineBreaksAreNormalisedAndTheTextIsCommittedWithToolAndKeyboardKept) {
  PasteHarness h;
  // Any tool other than the one for text would do; it must still be chosen after the paste.
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>&) { b.model.set_tool(scene::Tool::Pen); });
  h.content = std::string("a\r\nb\rc");
  h.press();
  ASSERT_EQ(h.texts().size(), 1u);
  EXPECT_EQ(h.text_of(0), "a\nb\nc");
  EXPECT_FALSE(h.board().editor.has_value()) << "committed at once";
  EXPECT_EQ(h.board().model.tool(), scene::Tool::Pen);
  bool focused = false;
  h.in_window([&](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) {
    focused = window.is_focused(v.board.read(cx.app()).focus);
  });
  EXPECT_TRUE(focused);
  // A lone CR becomes one line feed and a CR LF pair becomes one, not two. The five characters
  // here are CR, CR LF, LF and CR, so four line feeds come out.
  EXPECT_EQ(paste::normalize_lines("\r\r\n\n\r"), "\n\n\n\n");
}

TEST(Paste, TextLandsAtThePointerOrTheDefaultAnchor) {
  struct Case {
    const char* name;
    std::optional<toolkit::Point> pointer;  // board view point; none: off the board
    float zoom;
    bool column;  // the camera column covers the board's left
  };
  const Case cases[] = {
      {"pointer on the board", toolkit::Point{320, 260}, 1, false},
      {"pointer on the board at zoom 2", toolkit::Point{320, 260}, 2, false},
      {"pointer off the board", std::nullopt, 1, false},
      {"off the board with a camera column", std::nullopt, 1, true},
      {"off the board at zoom 2", std::nullopt, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PasteHarness h;
    if (c.column) h.apply(student_chrome());  // a shared class shows the column
    // Zooms about the board's corner, before the redraw and the paste, so that the text is placed
    // under the case's zoom.
    h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) { quro_core::scene::viewport::zoom_at(b.model, 0, 0, c.zoom); });
    h.redraw();
    h.focus_board();
    // Checks the setup itself: without the inset, the camera column case would test the same thing
    // as the plain one.
    ASSERT_EQ(h.board().left_inset, c.column ? workspace::classroom::kStripWidth : 0);
    if (c.pointer) {
      h.point_at(c.pointer->x, c.pointer->y);
    } else {
      // Holding an empty position says that the pointer is off the board, wherever the real one
      // happens to be.
      paste::CHECK_POINTER.hold(std::nullopt);
    }
    h.content = std::string("字");
    h.press();
    ASSERT_EQ(h.texts().size(), 1u);
    const auto& b = h.board();
    const toolkit::Point view = c.pointer ? *c.pointer : paste::text_anchor(b);
    if (!c.pointer) {
      const float w = b.bounds.size.width;
      const float inset = b.left_inset;
      // The default anchor centres a box of 360 by 70 in the part of the board that the column
      // leaves free. On a board 1280 wide with no inset, x is 640 - 180 = 460 at zoom 1 and 640 -
      // 360 = 280 at zoom 2.
      EXPECT_FLOAT_EQ(view.x, inset + (w - inset) / 2 - 180 * c.zoom);
      EXPECT_FLOAT_EQ(view.y, b.bounds.size.height / 2 - 35 * c.zoom);
    }
    const auto frame = b.model.doc.frame(*h.texts()[0]);
    ASSERT_TRUE(frame.has_value());
    // A view point becomes a document point by taking off the pan and dividing by the zoom: with
    // no pan, 320 at zoom 2 is 160. The small tolerance allows for float rounding.
    EXPECT_NEAR(frame->position.x, (view.x - b.model.pan().x) / b.model.zoom(), 0.01);
    EXPECT_NEAR(frame->position.y, (view.y - b.model.pan().y) / b.model.zoom(), 0.01);
  }
}

TEST(Paste, FilesAndPicturesAreTheConnectedTeachersOnly) {
  using namespace cloud_scene_testing;
  struct Case {
    const char* name;
    bool teacher;
    bool connected;
    const char* notice;
  };
  // Each case breaks one condition only: the student is connected, and the teacher without a
  // connection has the right role. That way the notice shows which check refused the paste.
  const Case cases[] = {
      {"student", false, true, paste::kTeacherOnly},
      {"connection down", true, false, paste::kNotConnected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PasteHarness h;
    auto shown_board = h.shown().board;
    auto cloud = h.app->new_entity<CloudScene>([&](CloudScene::Context& cx) { return CloudScene::create(shown_board, "course", cx); });
    h.with([&](ClassroomView& v, ClassroomView::Context& cx) { v.attach_cloud(cloud, cx); });
    cloud.update(*h.app, [&](CloudScene& s, CloudScene::Context& cx) {
      s.update_room(std::make_shared<FakeCalls>(), c.teacher, me(), nullptr, nullptr, scene_record("1"), cx);
    });
    auto chrome = c.teacher ? teacher_chrome() : student_chrome();
    chrome.connected = c.connected;
    h.apply(chrome);
    h.focus_board();
    // Three arbitrary bytes will do, because the paste is refused for the role or the connection
    // and not for the picture.
    h.content = native::ClipboardImage{{1, 2, 3}};
    h.press();
    EXPECT_EQ(h.board().notice, c.notice);
    // The view lets go of the scene while the app is still running, as the destructor of a harness
    // with a cloud would do.
    h.with([](ClassroomView& v, ClassroomView::Context&) { v.cloud.reset(); });
  }
}

TEST(Paste, TenThousandCopiedPathsAreEachRefusedOrHandedOverOnce) {
  using namespace cloud_scene_testing;
  for (const bool teacher : {false, true}) {
    SCOPED_TRACE(teacher ? "teacher" : "student");
    PasteHarness h;
    auto shown_board = h.shown().board;
    auto cloud = h.app->new_entity<CloudScene>([&](CloudScene::Context& cx) { return CloudScene::create(shown_board, "course", cx); });
    h.with([&](ClassroomView& v, ClassroomView::Context& cx) { v.attach_cloud(cloud, cx); });
    cloud.update(*h.app, [&](CloudScene& s, CloudScene::Context& cx) {
      s.update_room(std::make_shared<FakeCalls>(), teacher, me(), nullptr, nullptr, scene_record("1"), cx);
    });
    h.apply(teacher ? teacher_chrome() : student_chrome());
    h.focus_board();
    native::ClipboardFiles files;
    // The paths need not exist: a student is refused before any file matters, and the teacher's
    // scene has no room access to send with.
    for (int i = 0; i < 10000; ++i) files.paths.push_back("/nonexistent/粘贴/" + std::to_string(i) + ".pdf");
    h.content = std::move(files);
    h.press();
    // Ten thousand paths come from a single read of the clipboard.
    EXPECT_EQ(h.reads, 1);
    if (teacher) {
      // Each path went through its own job to the scene, which refuses it
      // without room access.
      EXPECT_EQ(h.board().notice, "");
      EXPECT_EQ(cloud.read(*h.app).notice, "请等待课堂连接恢复后再发送文件");
    } else {
      // A student's paste ends at the board with one notice, and the scene's own notice stays
      // empty because nothing was handed to it.
      EXPECT_EQ(h.board().notice, paste::kTeacherOnly);
      EXPECT_EQ(cloud.read(*h.app).notice, "");
    }
    h.with([](ClassroomView& v, ClassroomView::Context&) { v.cloud.reset(); });
  }
}

TEST(Paste, CopiedFilesReachTheCloudSceneOnTheUiThreadAndAReleasedViewDropsThem) {
  using namespace cloud_scene_testing;
  // Declared before the harness and so destroyed after it, which keeps the folder in place for as
  // long as jobs could look into it.
  const quro_test::TempDir folder;
  PasteHarness h;
  auto shown_board = h.shown().board;
  auto cloud = h.app->new_entity<CloudScene>([&](CloudScene::Context& cx) { return CloudScene::create(shown_board, "course", cx); });
  h.with([&](ClassroomView& v, ClassroomView::Context& cx) { v.attach_cloud(cloud, cx); });
  cloud.update(*h.app, [&](CloudScene& s, CloudScene::Context& cx) {
    s.update_room(std::make_shared<FakeCalls>(), true, me(), nullptr, nullptr, scene_record("1"), cx);
  });
  h.apply(teacher_chrome());
  h.focus_board();
  h.content = native::ClipboardFiles{{(folder / "a.pdf").string(), (folder / "b.pdf").string(), (folder / "c.pdf").string()}};
  h.press();
  // Without room access the scene refuses what it is handed: the notice
  // shows that each path got there.
  EXPECT_EQ(cloud.read(*h.app).notice, "请等待课堂连接恢复后再发送文件");

  // A view released before its job ends: the result is dropped.
  cloud.update(*h.app, [](CloudScene& s, CloudScene::Context&) { s.notice.clear(); });
  auto media = h.media;
  // A second view on the same cloud scene, so that it can be released while the harness, its app
  // and the scene live on.
  auto lonely = h.app->new_entity<ClassroomView>(
      [&](ClassroomView::Context& cx) { return ClassroomView::create("另一课", media, cx); });
  lonely.update(*h.app, [&](ClassroomView& v, ClassroomView::Context& cx) {
    v.attach_cloud(cloud, cx);
    v.set_session(teacher_chrome(), cx);
    // Calls the sending step directly, with no keys or focus, so that the job is started and still
    // unfinished when the view goes.
    paste::send(v, paste::Source{paste::Source::File{folder / "d.pdf"}}, std::nullopt, cx);
  });
  // The view has to be dropped before the app runs its jobs; the other way round the path would
  // reach the scene as above.
  lonely = {};
  h.app->run_until_idle();
  // The notice was cleared beforehand and a path that arrives would write the refusal again, so an
  // empty text means that nothing got there.
  EXPECT_EQ(cloud.read(*h.app).notice, "");
}

}  // namespace
}  // namespace classroom_paste_tests
