// Web pages and courseware on the board, over the scripted fake of the
// native web objects: placement, holes, the page messages and the poll.
#include <cmath>

#include "scene/board/board_natives.h"
#include "scene/board/board_support.h"
#include "scene/web/message.h"
#include "scene/web/picture.h"
#include "scene/web/sound.h"
#include "scene/web/state.h"
#include "scene/web/view.h"

namespace board_web_tests {
namespace {

using namespace board_testing;
namespace web = scene::web;
using Tool = quro_core::model::Tool;

// The object and its web content share one id. Callers that name no type get courseware, which
// follows other rules than a plain page when it is to be operated.
model::BoardObject web_object(Uuid id, model::Frame frame, model::WebKind::Type type = model::WebKind::Type::Courseware,
                              std::string url = "https://lessons.example.com/deck/index.html") {
  model::WebKind kind;
  kind.type = type;
  return model::BoardObject{id, "网页", model::Web{id, std::move(url), kind}, frame, std::nullopt};
}

// Puts `objects` on the board, with `tool` in hand when one is given, and
// draws it once, which opens their pages.
void place(BoardHarness& h, std::vector<model::BoardObject> objects, std::optional<Tool> tool = std::nullopt) {
  // Pages open in the order of the objects, so fakes.page(0) belongs to the first one given. It
  // exists only after the redraw at the end.
  h.with([&](scene::Board& b, auto& cx) {
    for (model::BoardObject& object : objects) b.model.doc.objects.push_back(std::move(object));
    if (tool) b.model.set_tool(*tool);
    b.changed(cx);
  });
  h.redraw();
}

void poll(BoardHarness& h) {
  // Web pages have no poll of their own: poll_videos reads their status and inbox as well.
  h.with([](scene::Board& b, auto& cx) { b.poll_videos(cx); });
  h.app->run_until_idle();
}

TEST(WebState, ReadsObjectsAndNineArrays) {
  const auto object = web::read_state(
      R"({"ready":true,"interactive":false,"shown":true,"frames":3,"nonblank":true,"crashes":1,"error":"","title":"课","url":"https://a.example/","original":"x"})");
  EXPECT_TRUE(object.ready && object.shown && object.nonblank);
  EXPECT_EQ(object.frames, 3u);
  EXPECT_EQ(object.crashes, 1u);
  EXPECT_EQ(object.title, "课");
  // The array form goes by position: ready, interactive, shown, frames, nonblank, crashes, error,
  // title, url. It must have all nine, and "[true]" below counts as broken.
  const auto array = web::read_state(R"([true,true,false,7,false,2,"坏了","题","https://b.example/"])");
  EXPECT_TRUE(array.ready && array.interactive && !array.shown);
  EXPECT_EQ(array.frames, 7u);
  EXPECT_EQ(array.error, "坏了");
  EXPECT_EQ(array.url, "https://b.example/");
  // Broken input gives the default state with an empty error, unlike the video report, which
  // answers with an error text.
  for (const char* broken : {"{}", "not json", "[true]", "{\"frames\":-1}", "{\"ready\":\"yes\"}"}) {
    SCOPED_TRACE(broken);
    EXPECT_EQ(web::read_state(broken), web::State{});
  }
}

TEST(WebSound, MessageCarriesTheVolumeInSinglePrecision) {
  EXPECT_EQ((web::Sound{100, false}.message().dump()), R"({"type":"volume","volume":1.0})");
  // Muting wins over the percentage: 70 percent is sent as 0.0.
  EXPECT_EQ((web::Sound{70, true}.message().dump()), R"({"type":"volume","volume":0.0})");
  // 0.55 has no exact binary form, and the float nearest to it differs from the nearest double.
  // The expected value is therefore widened from a float as well; comparing with a plain 0.55
  // would fail.
  EXPECT_EQ((web::Sound{55, false}.message()["volume"].get<double>()), static_cast<double>(0.55f));
}

TEST(WebMessage, DecodesThePageBridgeTable) {
  model::WebKind kind;
  kind.type = model::WebKind::Type::Courseware;
  const std::string address = "https://lessons.example.com/deck/index.html";
  struct Case {
    const char* text;
    std::optional<web::Message> message;
    // Dropped means that decode returns nothing at all. That differs from a posting that is
    // accepted and only carries a connect or pointer flag.
    bool dropped = false;
  };
  const std::string long_error(300, 'e');
  // An id must be an unsigned 64-bit number; 18446744073709551616 is 2^64, one too many. State
  // data that is no object is left out while the id still counts, and an href beside the page's
  // own address is shortened to "p2.html". Bad data is answered by kind: a commit turns into an
  // error message, a record is dropped.
  const Case cases[] = {
      {R"({"type":"state","id":-1,"data":{}})", std::nullopt, true},
      {R"({"type":"state","id":"7","data":{}})", std::nullopt, true},
      {R"({"type":"state","id":18446744073709551616,"data":{}})", std::nullopt, true},
      {R"({"type":"state","id":5,"data":5})", web::message::State{5, std::nullopt, std::nullopt}},
      {R"({"type":"state","id":5,"data":{"a":1},"href":"https://lessons.example.com/deck/p2.html"})",
       web::message::State{5, nlohmann::json{{"a", 1}}, "p2.html"}},
      {R"({"type":"commit","data":null})", web::message::Error{"课件提交的状态无效"}},
      {R"({"type":"commit","data":{"score":3}})", web::message::Commit{nlohmann::json{{"score", 3}}, std::nullopt}},
      {R"({"type":"error"})", web::message::Error{"课件出错"}},
      {R"({"type":"record"})", std::nullopt, true},
      {R"({"type":"record","data":{"w":1}})", web::message::Record{nlohmann::json{{"w", 1}}}},
      {R"({"type":"dance"})", std::nullopt, true},
      {R"({"id":1})", std::nullopt, true},
      {"[1,2]", std::nullopt, true},
      {"not json", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto posted = web::decode(c.text, kind, address);
    if (c.dropped) {
      EXPECT_FALSE(posted.has_value());
      continue;
    }
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(posted->message, c.message);
  }
  // The message is cut after 200 characters. The input has 300, one byte each.
  const auto error = web::decode(R"({"type":"error","message":")" + long_error + "\"}", kind, address);
  ASSERT_TRUE(error && error->message);
  EXPECT_EQ(std::get<web::message::Error>(*error->message).message.size(), 200u);
  std::string chinese;
  // This character takes three bytes in UTF-8, so 200 of them are the first 600 bytes of 900. A
  // cut after 200 bytes would fall inside the 67th character and leave broken text.
  for (int i = 0; i < 300; ++i) chinese += "错";
  const auto wide = web::decode(R"({"type":"error","message":")" + chinese + "\"}", kind, address);
  EXPECT_EQ(std::get<web::message::Error>(*wide->message).message, chinese.substr(0, 600)) << "characters, not bytes";
  const auto deck = web::decode(R"({"type":"connect","turn":true,"pages":12})", kind, address);
  ASSERT_TRUE(deck && deck->connect);
  EXPECT_EQ(deck->pages, 12u);
  // A page count means something only together with "turn": without that flag the page is no deck
  // and the count reads 0.
  EXPECT_EQ(web::decode(R"({"type":"connect","pages":12})", kind, address)->pages, 0u);
  EXPECT_TRUE(web::decode(R"({"type":"pointer"})", kind, address)->pointer);
}

TEST(WebView, AddressesAreCheckedBeforeAnythingIsCreated) {
  BoardHarness h;
  FakeNatives fakes(h);
  model::WebKind plain;
  model::WebKind package;
  package.type = model::WebKind::Type::Package;
  package.package_path = "/cache/pkg";
  // The http address and the entry that climbs out of its package are refused by the view itself.
  // The third address passes those checks and is turned down by the fake native layer, which gives
  // another text.
  EXPECT_EQ(web::View::create("http://a.example/", plain, false, h.win(), fake_web_native()).error(),
            "网页仅支持不含账号密码的 HTTPS 地址");
  EXPECT_EQ(web::View::create("../index.html", package, false, h.win(), fake_web_native()).error(), "课件入口无效");
  EXPECT_EQ(web::View::create("https://refuse.example/", plain, false, h.win(), fake_web_native()).error(), "无法创建网页视图");
  EXPECT_EQ(fakes.pages(), 0u);
  {
    auto view = web::View::create("index.html", package, false, h.win(), fake_web_native());
    ASSERT_TRUE(view.has_value());
    // A package opens as native kind 2, or as kind 3 while web::CHECK is set, as the end of this
    // test shows.
    EXPECT_EQ(fakes.page(0).kind, 2);
    EXPECT_EQ(fakes.page(0).on_stage, 1);
    EXPECT_EQ(fakes.page(0).root, "/cache/pkg");
    view->call(nlohmann::json{{"type", "turn"}});
    EXPECT_EQ(fakes.page(0).calls, std::vector<std::string>{R"({"type":"turn"})"});
  }
  // Leaving the block destroys the view, which must release its native page exactly once. The fake
  // keeps the record, so it can still be read here.
  EXPECT_EQ(fakes.page(0).releases, 1);
  web::CHECK = true;
  (void)web::View::create("index.html", package, false, h.win(), fake_web_native());
  // CHECK is a global flag. Left on, it would change the kind of every package page opened by
  // later tests in the same process.
  web::CHECK = false;
  EXPECT_EQ(fakes.page(1).kind, 3);
  EXPECT_EQ(web::kFixtureAddress.size(), 41u);
}

TEST(BoardWeb, AtMostFourViewsAndTheFifthWaits) {
  BoardHarness h({1200, 900});
  FakeNatives fakes(h);
  std::vector<model::BoardObject> five;
  for (std::uint8_t i = 1; i <= 5; ++i) five.push_back(web_object(fixed_id(i), {{static_cast<float>(i) * 10, 10}, {200, 150}}));
  place(h, std::move(five));
  EXPECT_EQ(fakes.pages(), 4u);
  EXPECT_FALSE(h.state().webs.contains(fixed_id(5)));
  h.with([&](scene::Board& b, auto& cx) { b.remove_object(fixed_id(2), cx); });
  // Removing a page frees its place, but the waiting one is opened by the next drawing.
  h.redraw();
  EXPECT_EQ(fakes.page(1).releases, 1);
  EXPECT_TRUE(h.state().webs.contains(fixed_id(5)));
  // The fake counts all pages ever opened, released ones included: four at first, then the fifth.
  // It does not mean that five are open together.
  EXPECT_EQ(fakes.pages(), 5u);
}

TEST(BoardWeb, HolesArePagePixelsGrownByOne) {
  BoardHarness h({1200, 900});
  FakeNatives fakes(h);
  const Uuid id = fixed_id(1);
  // 512 × 384 window pixels: the 1024 × 768 page at 0.5.
  place(h, {web_object(id, {{100, 100}, {512, 384}})});
  const toolkit::Bounds c = h.state().screen_rect({{100, 100}, {512, 384}});
  // The occluder is entered for the window's current frame count, and place_webs is called
  // directly afterwards in place of a full redraw.
  h.with([&](scene::Board& b, auto&) { b.occluders->add(h.win().frame_count(), {c.origin, {10, 10}}); });
  h.with([&](scene::Board& b, auto& cx) { (void)b.place_webs(h.win(), cx); });
  ASSERT_FALSE(fakes.page(0).masks.empty());
  // At scale 0.5 the 10 points of the occluder are 20 page pixels. One more on each side makes 22,
  // starting at -1 in both directions. The last four numbers are thus an origin and a size.
  EXPECT_EQ(fakes.page(0).masks.back(), (std::vector<float>{0, -1, -1, 22, 22}));
  const std::size_t sent = fakes.page(0).masks.size();
  h.with([&](scene::Board& b, auto& cx) { (void)b.place_webs(h.win(), cx); });
  EXPECT_EQ(fakes.page(0).masks.size(), sent) << "an unchanged hole list is not sent again";
  EXPECT_EQ(fakes.page(0).modes.back(), 1u) << "courseware without access is shown, not operated";
}

TEST(BoardWeb, TheBoardLeavesOpenOnlyThePagesOwnPixels) {
  // Pages at fractions of a point: the native page lies in whole points, and
  // the board's own drawing around it must not leave seams the window's
  // background shows through.
  for (const model::Frame frame : {model::Frame{{100.4F, 100.6F}, {512.3F, 384.2F}}, model::Frame{{99.6F, 120.5F}, {401.5F, 301.1F}}}) {
    BoardHarness h({1200, 900});
    FakeNatives fakes(h);
    // As the program's windows: nothing of the window's own beneath.
    h.win().set_background(toolkit::Rgba{0, 0, 0, 0});
    place(h, {web_object(fixed_id(1), frame)});
    ASSERT_EQ(fakes.pages(), 1u);
    // The page reports itself loaded and shown before the picture is taken, so the drawing that
    // gets measured is that of a finished page.
    fakes.page(0).status = R"({"ready":true,"shown":true,"frames":1,"nonblank":true})";
    poll(h);
    h.redraw();
    const auto raster = h.win().frame_raster();
    ASSERT_TRUE(raster.has_value());
    const toolkit::Bounds cut = h.state().screen_rect(frame);
    const web::Picture picture = web::picture_of(*raster, 1200, 900);
    // The page's own pixels as the native layer lays them out, in whole
    // points; without one more on either side.
    const auto left = std::round(cut.origin.x);
    const auto top = std::round(cut.origin.y);
    // Each edge is rounded by itself and then moved in by one point. For a cut from 100.4 to 612.7
    // the edges are 100 and 613, so the area starts at 101 and is 613 - 100 - 2 = 511 wide.
    // Rounding the width instead of the right edge could miss by a point.
    const web::Area page{left + 1, top + 1, std::round(cut.right()) - left - 2, std::round(cut.bottom()) - top - 2};
    // Without this check the next one would also pass for a board that leaves nothing open.
    EXPECT_GT(web::see_through_count(picture), 0u) << "the page's window is left open";
    EXPECT_EQ(web::see_through_count(picture, {page}), 0u) << frame.position.x << "," << frame.position.y;
  }
}

TEST(BoardWeb, OperatingNeedsAccessOrAWholePlainPage) {
  BoardHarness h({1200, 900});
  FakeNatives fakes(h);
  // The courseware lies wholly inside the 1200 × 900 window. The plain page starts at 900 and is
  // 600 wide, so it sticks out on the right until the test moves it.
  const Uuid course = fixed_id(1), plain = fixed_id(2);
  place(h,
        {web_object(course, {{20, 20}, {300, 200}}),
         web_object(plain, {{900, 20}, {600, 400}}, model::WebKind::Type::Plain, "https://www.example.com/")},
        Tool::Select);
  h.with([&](scene::Board& b, auto& cx) { b.set_courseware_access({{course, web::Access::Operate}}, cx); });
  h.redraw();
  // Mode 3 is a page that can be operated, 1 one that is just shown, and 0 a hidden one.
  EXPECT_EQ(fakes.page(0).modes.back(), 3u);
  // A plain page needs no access entry, but it has to be completely in view. The refusal leaves a
  // notice and no interactive page.
  h.with([&](scene::Board& b, auto& cx) { b.web_action(plain, 4, cx); });
  EXPECT_EQ(h.state().notice, "请先将网页完整移入画布视野，再点击操作网页");
  EXPECT_FALSE(h.state().interactive.has_value());
  h.with([&](scene::Board& b, auto& cx) {
    // From here the page ends at 1000 across and 700 down, inside the window, so the same action
    // now succeeds.
    b.model.doc.get_mut(plain)->frame.position = {400, 300};
    b.changed(cx);
  });
  h.progress = 0;
  h.with([&](scene::Board& b, auto& cx) { b.web_action(plain, 4, cx); });
  h.redraw();
  EXPECT_EQ(h.state().interactive, plain);
  EXPECT_EQ(fakes.page(1).modes.back(), 3u);
  EXPECT_EQ(h.state().model.doc.objects.back().id, plain) << "brought to the front";
  EXPECT_EQ(h.progress, 1);
  // Operating a plain page belongs to the Select tool. Taking the pen ends it, and the next
  // drawing sends the page back to mode 1.
  h.with([&](scene::Board& b, auto&) { b.model.set_tool(Tool::Pen); });
  h.redraw();
  EXPECT_FALSE(h.state().interactive.has_value());
  EXPECT_EQ(fakes.page(1).modes.back(), 1u);
}

TEST(BoardWeb, PageMessagesBecomeEventsInPostingOrder) {
  BoardHarness h;
  FakeNatives fakes(h);
  const Uuid id = fixed_id(1);
  place(h, {web_object(id, {{20, 20}, {300, 200}})});
  auto& page = fakes.page(0);
  // Four postings are waiting in one inbox. The state with id -1 is dropped while decoding, and
  // the other three must keep their order.
  page.inbox = {R"({"type":"connect","turn":true,"pages":12})", R"({"type":"state","id":1,"data":{}})",
                R"({"type":"state","id":-1})", R"({"type":"commit","data":{"n":1}})"};
  poll(h);
  ASSERT_EQ(h.messages.size(), 3u);
  const auto* connect = std::get_if<web::message::Connect>(&h.messages[0].message);
  ASSERT_NE(connect, nullptr);
  EXPECT_TRUE(connect->loaded) << "answers the board's load";
  EXPECT_EQ(h.messages[0].object, id);
  EXPECT_TRUE(std::holds_alternative<web::message::State>(h.messages[1].message));
  EXPECT_TRUE(std::holds_alternative<web::message::Commit>(h.messages[2].message));
  const auto deck = h.state().deck(id);
  ASSERT_TRUE(deck.has_value());
  EXPECT_EQ(deck->pages, 12u);
  // A deck is on page 1 until the document has an entry for it in web_pages; setting that entry to
  // 3 changes the answer straight away.
  EXPECT_EQ(deck->page, 1u);
  h.state().model.doc.web_pages[id] = 3;
  EXPECT_EQ(h.state().deck(id)->page, 3u);
  h.with([&](scene::Board& b, auto&) { b.courseware_turn(id, -1); });
  EXPECT_EQ(page.calls.back(), R"({"type":"turn","dir":-1})");
  // The first connect answered the load from opening the page. This one has no load before it, and
  // as it names neither turn nor pages, it also ends the page's time as a deck.
  page.inbox = {R"({"type":"connect"})"};
  poll(h);
  EXPECT_FALSE(std::get<web::message::Connect>(h.messages.back().message).loaded) << "no load was started";
  EXPECT_FALSE(h.state().deck(id).has_value());
  const std::size_t calls = page.calls.size();
  // Compared by count, because the earlier turn is still in the list of calls.
  h.with([&](scene::Board& b, auto&) { b.courseware_turn(id, 1); });
  EXPECT_EQ(page.calls.size(), calls) << "not a deck any more";
}

TEST(BoardWeb, PointerMessageSelectsOnlyWithTheSelectTool) {
  BoardHarness h;
  FakeNatives fakes(h);
  const Uuid course = fixed_id(1), other = fixed_id(2);
  place(h, {web_object(course, {{20, 20}, {300, 200}}), image_object(other, {{400, 20}, {100, 100}})}, Tool::Pen);
  fakes.page(0).inbox = {R"({"type":"pointer"})"};
  h.media.clear();
  poll(h);
  // With the pen in hand the pointer message is counted and passed on, but the selection must stay
  // as it is, or drawing near a page would change it.
  EXPECT_EQ(h.state().web_pointers, 1u);
  EXPECT_EQ(h.media, std::vector<std::string>{"web-pointer"});
  EXPECT_NE(h.state().model.target(), course);
  h.with([&](scene::Board& b, auto&) { b.model.set_tool(Tool::Select); });
  // The page was first in the document, so finding it last afterwards shows that it was brought to
  // the front. The media list fixes the order too: the pointer, then the change, then the
  // courseware's own error.
  fakes.page(0).inbox = {R"({"type":"pointer"})", R"({"type":"error","message":"x"})"};
  h.media.clear();
  poll(h);
  EXPECT_EQ(h.state().model.target(), course);
  EXPECT_EQ(h.state().model.doc.objects.back().id, course);
  EXPECT_EQ(h.media, (std::vector<std::string>{"web-pointer", "changed", "courseware"}));
}

// A page that cannot load would stay white without a word: the board hides
// the view and writes the load's error in its place, until a new navigation
// clears it.
TEST(BoardWeb, APageThatFailedToLoadShowsItsErrorInsteadOfTheView) {
  BoardHarness h({1200, 900});
  FakeNatives fakes(h);
  const model::Frame frame{{100, 100}, {512, 384}};
  place(h, {web_object(fixed_id(1), frame)});
  auto& page = fakes.page(0);
  const toolkit::Bounds o = h.state().screen_rect(frame);
  // Counts dark pixels in a strip 24 rows high near the page's top-left corner, where the error
  // text stands. It redraws first, so the answer matches the latest poll. Screen points are used
  // directly as pixel positions, which holds at one pixel per point.
  const auto written_pixels = [&] {
    h.redraw();
    const auto raster = h.win().frame_raster();
    std::size_t written = 0;
    if (!raster) return written;
    for (float y = o.origin.y + 10; y < o.origin.y + 34; y += 1) {
      for (float x = o.origin.x + 12; x < o.origin.x + 200; x += 1) {
        const auto at = static_cast<std::size_t>(y) * static_cast<std::size_t>(raster->stride) + static_cast<std::size_t>(x) * 4;
        // Dark enough to read on the page's white: the board's light label
        // colour (0xC5D3CA) stood at about 1.5 : 1 there.
        if (raster->pixels[at] < 128 && raster->pixels[at + 1] < 128 && raster->pixels[at + 2] < 128) ++written;
      }
    }
    return written;
  };
  page.status = R"({"ready":true,"shown":true})";
  poll(h);
  h.redraw();
  EXPECT_EQ(page.modes.back(), 1u) << "a loading page is shown";
  page.status = R"({"ready":true,"shown":true,"error":"网页加载失败（-2）：请检查网址和网络后重新加载"})";
  poll(h);
  EXPECT_GT(written_pixels(), 20u) << "the error is written on the board";
  EXPECT_EQ(page.modes.back(), 0u) << "the white view is hidden";
  // The emptied error is what brings the view back. The page is not ready at this moment, so
  // readiness cannot be the condition.
  page.status = R"({"ready":false,"shown":false,"error":""})";
  poll(h);
  h.redraw();
  EXPECT_EQ(page.modes.back(), 1u) << "a new navigation shows the view again";
}

TEST(BoardWeb, CrashingPageIsReloadedOncePerCrashAndLeftAfterThree) {
  BoardHarness h;
  FakeNatives fakes(h);
  const Uuid id = fixed_id(1);
  place(h, {web_object(id, {{20, 20}, {300, 200}})});
  auto& page = fakes.page(0);
  // Polls repeat the same status, so a reload has to depend on the crash count having risen and
  // not on the error being there.
  page.status = R"({"ready":false,"crashes":1,"error":"网页进程意外退出"})";
  poll(h);
  poll(h);
  EXPECT_EQ(page.actions, std::vector<std::uint32_t>{1}) << "one reload for one crash, however many polls";
  // A connect shows that the reload worked. It clears the run of crashes, and with that the next
  // crash counts as the first again.
  page.inbox = {R"({"type":"connect"})"};
  poll(h);
  EXPECT_TRUE(std::get<web::message::Connect>(h.messages.back().message).loaded);
  // Crashes 2 and 3 each bring a reload. Crash 4 is the third in a row without a connect, so the
  // page is marked stalled, and crash 5 changes nothing. With the reload for crash 1 that makes
  // three.
  for (int crash = 2; crash <= 5; ++crash) {
    page.status = R"({"ready":false,"crashes":)" + std::to_string(crash) + R"(,"error":"网页进程意外退出"})";
    poll(h);
  }
  EXPECT_EQ(page.actions, (std::vector<std::uint32_t>{1, 1, 1})) << "stops at the third crash without a connect";
  EXPECT_TRUE(h.state().webs.at(id).stalled);
  // Reloading by hand clears the mark and sends the native reload, action 1, once more.
  h.with([&](scene::Board& b, auto& cx) { b.courseware_reload(id, cx); });
  EXPECT_FALSE(h.state().webs.at(id).stalled) << "reopening starts over";
  EXPECT_EQ(page.actions.back(), 1u);
}

TEST(BoardWeb, SoundIsToldOnlyWhenNotTheDefault) {
  for (const std::uint8_t percent : {std::uint8_t{100}, std::uint8_t{40}}) {
    SCOPED_TRACE(static_cast<int>(percent));
    BoardHarness h;
    FakeNatives fakes(h);
    const Uuid id = fixed_id(1);
    place(h, {web_object(id, {{20, 20}, {300, 200}})});
    // The volume is set before the page first reports ready, which is when it would be told.
    h.state().webs.at(id).percent = percent;
    fakes.page(0).status = R"({"ready":true})";
    poll(h);
    // A page starts at full volume, so 100 percent needs no message. Any other value has to be
    // sent once the page can listen.
    if (percent == 100) {
      EXPECT_TRUE(fakes.page(0).calls.empty());
    } else {
      ASSERT_EQ(fakes.page(0).calls.size(), 1u);
      EXPECT_EQ(nlohmann::json::parse(fakes.page(0).calls[0])["volume"].get<double>(), static_cast<double>(0.4f));
    }
  }
}

TEST(BoardWeb, MinimizedCoursewareIsHushedAndRestored) {
  BoardHarness h;
  FakeNatives fakes(h);
  const Uuid id = fixed_id(1);
  place(h, {web_object(id, {{20, 20}, {300, 200}})});
  // The document is changed directly, so the redraw alone has to notice it, hide the page and send
  // the silence.
  h.with([&](scene::Board& b, auto&) { b.model.doc.minimized = {id}; });
  h.redraw();
  EXPECT_TRUE(h.state().courseware_hushed(id));
  EXPECT_EQ(fakes.page(0).modes.back(), 0u);
  EXPECT_EQ(fakes.page(0).calls, std::vector<std::string>{R"({"type":"volume","volume":0.0})"});
  h.with([&](scene::Board& b, auto&) { b.model.doc.minimized.clear(); });
  h.redraw();
  EXPECT_FALSE(h.state().courseware_hushed(id));
  // Full volume is sent here although it is the default, because the last thing the page heard was
  // 0.0.
  EXPECT_EQ(fakes.page(0).calls.back(), R"({"type":"volume","volume":1.0})");
}

TEST(BoardWeb, CoursewareOpenResolvesInsideItsScope) {
  BoardHarness h;
  FakeNatives fakes(h);
  const Uuid folder = fixed_id(1), file = fixed_id(2);
  place(h, {web_object(folder, {{20, 20}, {300, 200}}, model::WebKind::Type::Courseware, "https://c.example.com/deck/"),
            web_object(file, {{20, 300}, {300, 200}})});
  h.with([&](scene::Board& b, auto&) {
    // For an address that ends in a slash, index.html means the folder itself and opens under the
    // address it already has.
    b.courseware_open(folder, "index.html");
    // For an address that names a file, the scope is the folder around that file, and deeper paths
    // inside it are allowed. The two calls below, with a query and with a fragment, open nothing.
    b.courseware_open(file, "unit/p3.html");
    b.courseware_open(file, "p3.html?x=1");
    b.courseware_open(file, "p3.html#top");
  });
  EXPECT_EQ(fakes.page(0).opened, std::vector<std::string>{"https://c.example.com/deck/"});
  EXPECT_EQ(fakes.page(1).opened, std::vector<std::string>{"https://lessons.example.com/deck/unit/p3.html"});
}

TEST(BoardWeb, SharedWebReplacesItsPlaceholdersAndReadiness) {
  BoardHarness h;
  FakeNatives fakes(h);
  // A board without web pages has nothing to wait for and counts as ready.
  EXPECT_TRUE(h.state().web_ready());
  const Uuid asset = fixed_id(40), id = fixed_id(1);
  h.with([&](scene::Board& b, auto& cx) {
    b.model.doc.objects.push_back(model::BoardObject{id, "课堂素材", model::Image{asset}, {{0, 0}, {300, 200}}, std::nullopt});
    model::WebKind kind;
    kind.type = model::WebKind::Type::Courseware;
    // The image placeholder for this asset becomes web content in place and keeps its object id.
    b.install_shared_web(asset, "https://c.example.com/deck/", kind, cx);
  });
  ASSERT_TRUE(std::holds_alternative<model::Web>(h.state().model.doc.get(id)->content));
  h.redraw();
  EXPECT_FALSE(h.state().web_ready()) << "no snapshot yet";
  auto& page = fakes.page(0);
  // 4096 bytes are one row of 1024 pixels at four bytes each, times 768 rows: a complete snapshot
  // of the page.
  page.snapshot.assign(static_cast<std::size_t>(768) * 4096, 0xFF);
  page.status = R"({"ready":true,"frames":1})";
  poll(h);
  EXPECT_TRUE(h.state().web_ready());
  // An empty keep list makes the board forget every shared web source.
  h.with([&](scene::Board& b, auto& cx) { b.retain_shared_webs({}, cx); });
  EXPECT_TRUE(h.state().web_sources.empty());
}

TEST(WebPicture, PixelHelpersCountInsideThePicture) {
  // 200 × 100 pixels of a 100 × 50 content: scale 2, corner squares of 24.
  toolkit::Raster raster = toolkit::Raster::blank(200, 100);
  for (std::size_t i = 0; i < raster.pixels.size(); i += 4) {
    raster.pixels[i] = 0x40;      // blue
    raster.pixels[i + 1] = 0x80;  // green
    raster.pixels[i + 2] = 0xC0;  // red
    raster.pixels[i + 3] = 0xFF;
  }
  // Rows are found through the stride and not the width, as a raster may have padding at the end
  // of a row.
  const auto at = [&](int x, int y) { return &raster.pixels[static_cast<std::size_t>(y) * raster.stride + x * 4]; };
  // Four zero bytes make a fully transparent pixel. Of the three set here two lie in bottom corner
  // squares, which are left out for rounded window corners, so the count below is 1.
  std::fill_n(at(0, 99), 4, 0);    // inside the bottom-left corner square: not counted
  std::fill_n(at(199, 99), 4, 0);  // bottom-right square
  std::fill_n(at(100, 10), 4, 0);  // counted
  // One channel is moved just up to the tolerance and one just past it. The pixels are placed
  // inside the area that is matched below.
  at(5, 5)[2] = 0xC0 + 24;
  at(6, 5)[2] = 0xC0 - 25;
  const auto picture = web::picture_of(raster, 100, 50);
  EXPECT_FLOAT_EQ(picture.scale, 2);
  EXPECT_EQ(picture.top, 0u);
  EXPECT_EQ(web::see_through_count(picture), 1u);
  EXPECT_EQ(web::pixel_at(picture, 0, 0), (web::Rgb{0xC0, 0x80, 0x40}));
  EXPECT_FALSE(web::pixel_at(picture, 101, 0).has_value());
  // Two by two points at scale 2 are 4 × 4 = 16 pixels, from (4, 4) to (7, 7). The one that is 25
  // away drops out, leaving 15.
  EXPECT_EQ(web::pixels_matching(picture, 2, 2, 2, 2, 0xC08040), 15u) << "24 away matches, 25 does not";
  // Of the 10 points asked for, 2 are still inside the width of 100. With one point of height that
  // is 4 × 2 = 8 pixels.
  EXPECT_EQ(web::pixels_matching(picture, 98, 0, 10, 1, 0xC08040), 8u) << "only the part inside";
  // Conversion is held to the unsigned 32-bit range: NaN and negative values become 0, and too
  // large ones the maximum. A plain cast of such floats is undefined.
  EXPECT_EQ(web::to_pixel(std::nanf("")), 0u);
  EXPECT_EQ(web::to_pixel(-3), 0u);
  EXPECT_EQ(web::to_pixel(1e20f), 4294967295u);
}

TEST(WebPicture, AnOpenPixelCountsOnlyWhereNoPageLiesBeneath) {
  // 200 × 100 pixels of a 100 × 50 content (scale 2); the drawing leaves
  // the page's window open from (20, 10) to (60, 40) in points.
  toolkit::Raster raster = toolkit::Raster::blank(200, 100);
  for (std::size_t i = 0; i < raster.pixels.size(); ++i) raster.pixels[i] = 0xFF;
  // Clears a rectangle in pixels; right and bottom are not included, so 40 to 120 gives 80
  // columns.
  const auto open = [&](int left, int top, int right, int bottom) {
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) std::fill_n(&raster.pixels[static_cast<std::size_t>(y) * raster.stride + x * 4], 4, 0);
    }
  };
  open(40, 20, 120, 80);
  const auto picture = web::picture_of(raster, 100, 50);
  // With no pages given, every open pixel counts. This is the full number that the cases are
  // measured against.
  ASSERT_EQ(web::see_through_count(picture), 80u * 60u);
  struct Case {
    const char* name;
    std::vector<web::Area> pages;
    std::uint64_t count;
  };
  // A page also covers one pixel beyond its edges, so 0.4 points, or 0.8 pixels, off is forgiven.
  // The page 30 points wide ends at pixel 100 while the opening ends at 120: of those 20 columns
  // one is forgiven, which leaves 19 × 60 = 1140. Two pages that meet at 40 points cover the
  // opening together.
  const std::vector<Case> cases{
      {"the page fills the opening", {{20, 10, 40, 30}}, 0},
      {"the page is laid out half a point off", {{20.4F, 10.4F, 40, 30}}, 0},
      {"a page narrowed by 10 points under an opening that was not", {{20, 10, 30, 30}}, (20u - 1u) * 60u},
      {"the page elsewhere", {{70, 10, 20, 20}}, 80u * 60u},
      {"two pages sharing the opening", {{20, 10, 20, 30}, {40, 10, 20, 30}}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(web::see_through_count(picture, c.pages), c.count) << c.name;
}

}  // namespace
}  // namespace board_web_tests
