/*
 * Checks how files dragged in from outside the application become paths and reach an element. The
 * first test feeds text straight to the URI list parser; the others drive a window through
 * DropFixture, whose handlers record who took what. Driver calls report whether the drop or hover
 * was accepted, while the recorded paths and a sampled pixel show what the elements did with it.
 * The tree must have been drawn before an element is looked up, so tests run the loop before
 * aiming at one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::FunctionView;
using testing::HeadlessApp;

using Paths = std::vector<std::filesystem::path>;

TEST(UriList, OnlyLocalFilesComeThroughInOrder) {
  struct Case {
    const char* name;
    std::string list;
    // What must come out, in list order; empty when no line qualifies.
    Paths paths;
  };
  // Lines are judged one by one, so a malformed or foreign one is dropped and its neighbours still
  // come through. A '#' starts a comment only at the head of a line; the escapes %20%23 inside a
  // name decode to a space and '#'. An escaped slash is rejected because decoding it would turn
  // one file name into two path components.
  const std::vector<Case> cases = {
      {"CRLF endings", "file:///tmp/a.pdf\r\nfile:///tmp/b.png\r\n", {"/tmp/a.pdf", "/tmp/b.png"}},
      {"LF endings, no final break", "file:///tmp/a.pdf\nfile:///tmp/b.png", {"/tmp/a.pdf", "/tmp/b.png"}},
      {"comment and blank lines", "# from a file manager\r\n\r\nfile:///tmp/a.pdf\r\n#file:///tmp/hidden\r\n", {"/tmp/a.pdf"}},
      {"percent escapes", "file:///tmp/%E8%AF%BE%E4%BB%B6%20%231.pdf\n", {"/tmp/课件 #1.pdf"}},
      {"a name that is not UTF-8 stays as bytes", "file:///tmp/%FF%FE.pdf\n", {"/tmp/\xff\xfe.pdf"}},
      {"localhost is this machine", "file://localhost/tmp/a.pdf\n", {"/tmp/a.pdf"}},
      {"another host is not", "file://fileserver/share/a.pdf\nfile:///tmp/b.pdf\n", {"/tmp/b.pdf"}},
      {"web addresses are left out", "http://example.com/a.pdf\nhttps://example.com/b\nfile:///tmp/c.pdf\n", {"/tmp/c.pdf"}},
      {"an escaped slash or NUL is malformed", "file:///tmp/a%2Fb\nfile:///tmp/a%00b\nfile:///tmp/ok\n", {"/tmp/ok"}},
      {"a bad escape is malformed", "file:///tmp/a%zz\n", {}},
      {"a relative file URI is malformed", "file:tmp/a.pdf\n", {}},
      {"empty", "", {}},
      {"only line breaks", "\r\n\n\r\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(paths_from_uri_list(c.list).paths, c.paths) << c.name;

  // A long list must come through whole: the count shows that nothing is cut, the first and last
  // entries that the order holds.
  std::string many;
  for (int i = 0; i < 10'000; ++i) many += "file:///tmp/file-" + std::to_string(i) + ".png\r\n";
  const Paths parsed = paths_from_uri_list(many).paths;
  ASSERT_EQ(parsed.size(), 10'000u);
  EXPECT_EQ(parsed.front(), "/tmp/file-0.png");
  EXPECT_EQ(parsed.back(), "/tmp/file-9999.png");
  // The NUL is built as a one-character string because a literal containing it would end there
  // when converted to std::string.
  EXPECT_EQ(local_path_from_uri("file://" + std::string(1, '\0') + "/x"), std::nullopt);
}

// A page that takes files, with a panel inside it that takes them too and
// turns green while they hover, and a strip outside both that takes none.
struct DropFixture {
  // Members are initialised in this order and the later ones depend on it: the window needs the
  // application, its handlers write to `received`, and the driver needs both application and
  // window.
  HeadlessApp app{Fonts::None};
  // Pairs the taker's name with the paths it got, in order of arrival.
  std::vector<std::pair<std::string, Paths>> received;
  // The view and its handlers capture `this`, so a fixture has to stay at its address while the
  // window lives.
  WindowHandle<FunctionView> handle = testing::open(*app, {300, 200}, [this](Window&, Context<FunctionView>&) -> AnyElement {
    // The strip covers x 0 to 100 and the page 100 to 300. The page's padding of 50 puts the panel
    // at x 150 to 250 and y 50 to 150, leaving a rim that belongs to the page alone.
    return div()
        .size_full()
        .flex_row()
        .child(div().id("strip").width(px(100)).height_full())
        .child(div()
                   .id("page")
                   .width(px(200))
                   .height_full()
                   .padding(px(50))
                   .on_drop<ExternalPaths>([this](const ExternalPaths& dropped, Window&, App&) { received.emplace_back("page", dropped.paths); })
                   .child(div()
                              .id("panel")
                              .size(px(100))
                              .background(white())
                              .drag_over<ExternalPaths>([](StyleOverlay& s) { s.background(rgb(0x30A030)); })
                              .on_drop<ExternalPaths>(
                                  [this](const ExternalPaths& dropped, Window&, App&) { received.emplace_back("panel", dropped.paths); })));
  });
  Driver driver{*app, handle};

  // Dereferences the lookup unchecked, so the id must be in the drawn tree.
  Point center(const char* id) { return driver.find(ElementId(SharedString(std::string(id))))->bounds.center(); }
  Rgba panel_color() {
    // Lets a redraw caused by the last drag step finish, so that the lookup and the screenshot
    // show the current look.
    app->run_until_idle();
    const Point at = center("panel");
    return driver.screenshot()->pixel(static_cast<int>(at.x), static_cast<int>(at.y));
  }
};

TEST(ExternalDrop, TheInnermostTakerGetsThePathsInOrderAndElsewhereTheDropIsRefused) {
  DropFixture f;
  f.app->run_until_idle();
  // Deliberately unsorted, so a delivery that sorted the paths would fail the comparison.
  const Paths dropped{"/tmp/3.pdf", "/tmp/1.pdf", "/tmp/2.pdf"};

  EXPECT_EQ(f.driver.drop_paths(f.center("panel"), dropped), true);
  // At y 20 the point lies above the panel's top edge at 50, inside the page's padding.
  EXPECT_EQ(f.driver.drop_paths({160, 20}, {"/tmp/page.png"}), true) << "on the page, beside the panel";
  EXPECT_EQ(f.driver.drop_paths(f.center("strip"), {"/tmp/lost.png"}), false);
  EXPECT_EQ(f.driver.drop_paths(f.center("panel"), {}), false) << "a drop without files is taken by no one";
  f.app->run_until_idle();
  // Four drops leave two records: the refused ones call no handler, and the panel's drop is not
  // handed on to the page around it.
  EXPECT_EQ(f.received, (std::vector<std::pair<std::string, Paths>>{{"panel", dropped}, {"page", {"/tmp/page.png"}}}));
}

TEST(ExternalDrop, TheDragOverLookFollowsTheFilesAndGoesWhenTheyLeave) {
  DropFixture f;
  // Taken before any drag as the baseline; this call also draws the first frame, which the lookups
  // below need.
  const Rgba plain = f.panel_color();
  EXPECT_EQ(plain, white());
  EXPECT_EQ(f.driver.drag_paths_over(f.center("panel")), true);
  EXPECT_EQ(f.panel_color(), rgb(0x30A030));
  ASSERT_TRUE(f.app->window(f.handle.id())->active_drag_type().has_value());
  // Files from outside count as a drag of type ExternalPaths, the same type the panel names in
  // drag_over and on_drop.
  EXPECT_EQ(*f.app->window(f.handle.id())->active_drag_type(), std::type_index(typeid(ExternalPaths)));

  // The drag goes on inside the window, yet the panel must lose its look as soon as the files are
  // no longer over it.
  EXPECT_EQ(f.driver.drag_paths_over(f.center("strip")), false) << "the source hears a refusal there";
  EXPECT_EQ(f.panel_color(), white());
  EXPECT_EQ(f.driver.drag_paths_over(f.center("panel")), true);
  EXPECT_EQ(f.panel_color(), rgb(0x30A030));
  // Leaving the window ends the drag altogether: the look goes and no active type remains.
  ASSERT_TRUE(f.driver.drag_paths_away().has_value());
  EXPECT_EQ(f.panel_color(), white());
  EXPECT_FALSE(f.app->window(f.handle.id())->active_drag_type().has_value());

  // A drop ends the look as well.
  EXPECT_EQ(f.driver.drag_paths_over(f.center("panel")), true);
  EXPECT_EQ(f.driver.drop_paths(f.center("panel"), {"/tmp/a.pdf"}), true);
  EXPECT_EQ(f.panel_color(), white());
  // Hovering and leaving deliver nothing; the single record comes from the drop.
  EXPECT_TRUE(f.received.size() == 1);
}

TEST(ExternalDrop, AUriListDeliversOnlyItsLocalFilesOrIsRefused) {
  DropFixture f;
  f.app->run_until_idle();
  // With the web address and the other host's file left out nothing remains, so this is refused
  // just like the empty list below.
  EXPECT_EQ(f.driver.drop_uri_list(f.center("panel"), "http://example.com/a.pdf\r\nfile://fileserver/b.pdf\r\n"), false);
  EXPECT_EQ(f.driver.drop_uri_list(f.center("panel"), ""), false);
  // One local file is enough for the drop to be accepted. The comment line and the web address are
  // left out, and "a%20b" arrives as "a b".
  EXPECT_EQ(f.driver.drop_uri_list(f.center("panel"), "# two files\r\nfile:///tmp/a%20b.pdf\r\nhttp://example.com/\r\nfile:///tmp/c.png\r\n"),
            true);
  std::string many;
  for (int i = 0; i < 10'000; ++i) many += "file:///tmp/" + std::to_string(i) + "\n";
  EXPECT_EQ(f.driver.drop_uri_list(f.center("panel"), many), true);
  f.app->run_until_idle();
  // The two refused lists left no record, so index 0 is the mixed list and index 1 the long one.
  // The assertion stops the test before it could index past the end.
  ASSERT_EQ(f.received.size(), 2u);
  EXPECT_EQ(f.received[0], (std::pair<std::string, Paths>{"panel", {"/tmp/a b.pdf", "/tmp/c.png"}}));
  EXPECT_EQ(f.received[1].second.size(), 10'000u);
}

}  // namespace
}  // namespace toolkit
