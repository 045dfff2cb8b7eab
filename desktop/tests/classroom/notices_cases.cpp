// What the classroom lays over the board to tell the participant something
// and the bottom bar's tray and PDF controls: the permission notice and its
// icons' motion, "board-notices", the drawer with the preparation tray, the
// reading-sync retry and "pdf-follow", and the sending list's cards; over
// the real board and a cloud scene on the fake room calls.
#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "framed_support.h"
#include "pixel_blend.h"
#include "scene/pdf_view.h"
#include "workspace/classroom/notice_motion.h"
#include "workspace/classroom/sending_cards.h"

namespace classroom_notices_tests {
namespace {

using namespace classroom_testing;
using namespace std::chrono_literals;
namespace classroom = workspace::classroom;
namespace model = quro_core::scene::model;
using cloud_scene_testing::id_of;
using toolkit::ElementId;
using workspace::cloud_scene::CloudScene;
using desktop_testing::blend;
using desktop_testing::expect_rgb_near;

// The framed classroom, with a cloud scene on fake room calls unless
// `with_cloud` is false.
struct NoticeHarness : FramedHarness {
  // The teacher flag goes to the cloud scene alone and is unused without one; what the view shows
  // for a role comes from the chrome a test gives later, so the two have to be kept in agreement.
  // The closing redraw puts a frame in place before the first lookup by id.
  explicit NoticeHarness(bool with_cloud = true, bool teacher = true) {
    if (with_cloud) {
      auto shown_board = shown().board;
      scene = app->new_entity<CloudScene>([&](CloudScene::Context& cx) { return CloudScene::create(shown_board, "course", cx); });
      scene->update(*app, [&](CloudScene& s, CloudScene::Context& cx) {
        s.update_room(std::make_shared<cloud_scene_testing::FakeCalls>(), teacher, cloud_scene_testing::me(), nullptr, nullptr,
                      cloud_scene_testing::scene_record("1"), cx);
      });
      auto attached = *scene;
      with([&](ClassroomView& v, ClassroomView::Context& cx) { v.attach_cloud(attached, cx); });
    }
    redraw();
  }
  // Lets go of the view's handle to the cloud scene and then of the harness's own. This body runs
  // before the base class is destroyed, so the app and the view are still there while the handles
  // go.
  ~NoticeHarness() {
    with([](ClassroomView& v, ClassroomView::Context&) { v.cloud.reset(); });
    scene.reset();
  }
  // Changes the scene and draws again, because the driver finds elements in the last drawn frame.
  // It dereferences the scene, so it needs a harness built with a cloud.
  template <class F>
  void on_scene(F f) {
    scene->update(*app, [&](CloudScene& s, CloudScene::Context& cx) { f(s, cx); });
    redraw();
  }
  void chrome(SessionChrome given) {
    apply(std::move(given));
    redraw();
  }
  // Takes window coordinates, the same ones the driver reports as bounds, so a point derived from
  // an element's bounds can be passed as it is.
  std::uint32_t pixel(toolkit::Point at) { return desktop_testing::frame_rgb(*app, window, at); }
  bool exists(const ElementId& id) { return driver().exists(id); }
  // A failed ASSERT leaves this helper only: the redraw is skipped, the failure is recorded and
  // the calling test carries on.
  void click(const ElementId& id) {
    ASSERT_TRUE(driver().click(id));
    redraw();
  }
  // Empty when the harness was built without a cloud.
  std::optional<toolkit::Entity<CloudScene>> scene;
};

// --- sending list ----------------------------------------------------------------

TEST(SendingCards, FractionsDetailsAndSizes) {
  struct Case {
    std::uint64_t sent, total;
    float fraction;
    std::string detail;
  };
  // The fraction is sent over total, held at 1, and 0 when the total is 0. The byte counts are
  // written only while something remains to be sent: 3,670,016 of 10,485,760 bytes is 0.35 and
  // reads 3.5 MB of 10.0 MB. With a total of 0, or once sent reaches the total, the detail is the
  // status text passed in.
  const std::vector<Case> cases = {
      {512, 2048, 0.25f, "已上传 25% · 1 KB / 2 KB"},
      {3'670'016, 10'485'760, 0.35f, "已上传 35% · 3.5 MB / 10.0 MB"},
      {0, 0, 0.0f, "正在分享"},
      {2048, 2048, 1.0f, "正在分享"},
      {4096, 2048, 1.0f, "正在分享"},
      {1, 0, 0.0f, "正在分享"},
      {0, 1, 0.0f, "已上传 0% · 0 KB / 1 KB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}/{}", c.sent, c.total));
    EXPECT_FLOAT_EQ(classroom::sending::fraction(c.sent, c.total), c.fraction);
    EXPECT_EQ(classroom::sending::detail(c.sent, c.total, "正在分享"), c.detail);
  }
  // Kilobytes round up, so 1 byte is 1 KB and 1025 bytes are 2 KB. At 1,048,576 bytes the text
  // changes to megabytes with one decimal, and one byte less still reads 1024 KB. The largest
  // 64-bit count must come out as a huge number of megabytes, with no wrap to a small one.
  const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
      {0, "0 KB"}, {1, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"}, {1'048'575, "1024 KB"}, {1'048'576, "1.0 MB"},
      {UINT64_MAX, fmt::format("{:.1f} MB", static_cast<double>(UINT64_MAX) / 1048576.0)}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(classroom::sending::size_text(bytes), text) << bytes;
  // The stack is 300 px wide and centred, but never closer than 8 px to the left edge: (1280 -
  // 300) / 2 is 490, (316 - 300) / 2 is exactly 8, and 315 would give 7.5 and is held at 8.
  EXPECT_FLOAT_EQ(classroom::sending::stack_left(1280), 490);
  EXPECT_FLOAT_EQ(classroom::sending::stack_left(316), 8);
  EXPECT_FLOAT_EQ(classroom::sending::stack_left(315), 8) << "left 8 when the board is narrower than 316 px";
  EXPECT_FLOAT_EQ(classroom::sending::stack_left(0), 8);
}

// Builds a list entry; without an error it counts as running, with one as failed. The counts and
// the status text are written through the transfer and progress that a new entry already holds.
// The id comes from n and 0x5E, the same pair that dismiss_of uses, and the two must stay alike or
// the close buttons are not found.
workspace::cloud_scene::Sending entry(std::uint8_t n, std::string name, std::uint64_t sent, std::uint64_t total,
                                      std::optional<std::string> error = std::nullopt) {
  workspace::cloud_scene::Sending made;
  made.id = id_of(n, 0x5E);
  made.name = std::move(name);
  made.error = std::move(error);
  made.transfer->sent = sent;
  made.transfer->total = total;
  made.progress->set("正在分享");
  return made;
}

// The button's id is made from the entry's own id and not from its place in the list, so it still
// names the same card after others have been removed.
ElementId dismiss_of(std::uint8_t n) { return ElementId("dismiss-send-" + id_of(n, 0x5E).to_string()); }

TEST(SendingList, RunningCardsHaveNoCloseAndAFailedOneIsDismissed) {
  NoticeHarness h;
  EXPECT_FALSE(h.exists("sending-list")) << "nothing while the list is empty";
  h.on_scene([](CloudScene& s, auto&) {
    // One running entry and one failed entry, so a single frame shows a card without a close
    // button next to a card with one.
    s.sending.push_back(entry(1, "讲义.pdf", 512, 2048));
    s.sending.push_back(entry(2, std::string(10'000, 'x') + ".png", 0, 0, "上传失败：网络中断"));
  });
  const auto stack = h.driver().find("sending-list");
  ASSERT_TRUE(stack);
  const auto area = h.driver().find("object-drop-target");
  ASSERT_TRUE(area);
  // Bounds are in window coordinates, hence the subtraction of the drop area's left edge;
  // stack_left counts from the board's edge.
  EXPECT_FLOAT_EQ(stack->bounds.left() - area->bounds.left(), classroom::sending::stack_left(h.board().bounds.size.width));
  EXPECT_FLOAT_EQ(stack->bounds.size.width, 300);
  EXPECT_NEAR(area->bounds.bottom() - stack->bounds.bottom(), 12, 0.5) << "0.75 rem above the board's bottom";
  EXPECT_FALSE(h.exists(dismiss_of(1))) << "a running transfer cannot be closed";
  const auto close = h.driver().find(dismiss_of(2));
  ASSERT_TRUE(close);
  EXPECT_LE(close->bounds.right(), stack->bounds.right()) << "a 10,000-character name leaves the button inside the card";
  const std::string hex = id_of(2, 0x5E).to_string();
  // The text form is 32 hex digits and 4 hyphens. The close button's element id contains it, so a
  // change of form would change the id too.
  EXPECT_EQ(hex.size(), 36u) << "hyphenated";
  EXPECT_EQ(hex.find_first_of("ABCDEF"), std::string::npos) << "lower case";

  h.click(dismiss_of(2));
  // Only the failed entry may go. Checking the name that is left shows that the removal went by id
  // and did not take the first card.
  ASSERT_EQ(h.scene->read(*h.app).sending.size(), 1u);
  EXPECT_EQ(h.scene->read(*h.app).sending[0].name, "讲义.pdf");
  EXPECT_FALSE(h.exists(dismiss_of(2)));

  h.on_scene([](CloudScene& s, auto&) { s.sending.clear(); });
  EXPECT_FALSE(h.exists("sending-list"));
}

TEST(SendingList, FiftyEntriesAndNoCloudSceneDrawWithoutTrouble) {
  NoticeHarness h;
  h.on_scene([](CloudScene& s, auto&) {
    // Even numbers are failed entries and odd ones are running, which is why 48 has a close button
    // and 49 has none. Every third entry has a total of 0, and from n = 41 the sent count passes
    // the total of 40,000, so both edges of the fraction are drawn as well.
    for (std::uint8_t n = 0; n < 50; ++n) {
      s.sending.push_back(entry(n, std::string(10'000, 'a' + n % 26), n * 1000ull, n % 3 == 0 ? 0 : 40'000,
                                n % 2 == 0 ? std::optional<std::string>(std::string(10'000, 'e')) : std::nullopt));
    }
  });
  EXPECT_TRUE(h.exists(dismiss_of(48)));
  EXPECT_FALSE(h.exists(dismiss_of(49)));
  NoticeHarness bare(false);
  EXPECT_FALSE(bare.exists("sending-list"));
}

TEST(SendingList, TheCardIsTranslucentNavyOverTheBoard) {
  NoticeHarness h;
  h.on_scene([](CloudScene& s, auto&) { s.sending.push_back(entry(1, "a.png", 1, 2, "失败")); });
  const auto stack = h.driver().find("sending-list");
  ASSERT_TRUE(stack);
  // Half way along the 300 px card and 3 px below its top edge. The point is worked out while the
  // card is on screen, because the next step takes the card away to read what lies beneath it.
  const toolkit::Point spot{stack->bounds.left() + 150, stack->bounds.top() + 3};
  h.on_scene([](CloudScene& s, auto&) { s.sending.clear(); });
  const std::uint32_t under = h.pixel(spot);
  h.on_scene([](CloudScene& s, auto&) { s.sending.push_back(entry(1, "a.png", 1, 2, "失败")); });
  // Alpha 0xF0 is 240 of 255, about 94% navy, so some 6% of the board shows through. The expected
  // colour is therefore mixed from the pixel read without the card; a fixed colour would tie the
  // test to the board's background.
  expect_rgb_near(h.pixel(spot), blend(0x1B2633, 0xF0, under), "the card");
}

// --- board notices -----------------------------------------------------------------

TEST(BoardNotices, TheRoomNoticeAndTheLossWarningStackAtTheTopLeft) {
  struct Case {
    const char* name;
    std::string notice;
    bool lossy;
    bool shown;
  };
  const std::vector<Case> cases = {{"nothing", "", false, false},
                                   {"notice alone", "学生不存在", false, true},
                                   {"warning alone", "", true, true},
                                   {"both", "连接已断开", true, true},
                                   {"a 1 MB notice", std::string(1 << 20, 'n'), false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoticeHarness h(false);
    auto chrome = teacher_chrome();
    chrome.notice = c.notice;
    h.chrome(chrome);
    if (c.lossy) {
      // The view's room tag and the media session's owner get the same name, so the loss figures
      // belong to the room this view shows.
      h.with([](ClassroomView& v, ClassroomView::Context&) { v.room_tag = "room"; });
      h.on_media([](MediaSession& m, MediaSession::Context& cx) {
        m.owner = "room";
        m.state = {{"phase", 2}, {"remotePresent", true}, {"downLoss", 30}};
        cx.notify();
      });
      h.redraw();
    }
    const auto stack = h.driver().find("board-notices");
    EXPECT_EQ(stack.has_value(), c.shown);
    // The case with nothing to say ends here, since there is no stack to measure.
    if (!stack) continue;
    const auto area = h.driver().find("object-drop-target");
    ASSERT_TRUE(area);
    // The stack starts exactly at the drop area's corner, with no margin.
    EXPECT_EQ(stack->bounds.origin, area->bounds.origin);
    // Each line is one line of 11 px text and 8 px of padding, about 26 px.
    const float lines = (c.notice.empty() ? 0 : 1) + (c.lossy ? 1 : 0);
    // With both lines the height is about 52, and 52 / 2 gives 26 again. The 1 MB notice is left
    // out of the measurement; for it the test asks only for the place and the background.
    if (c.notice.size() < 100) {
      EXPECT_NEAR(stack->bounds.size.height / lines, 26, 3);
    }
    // Just inside the corner, so that the sample meets the background and not a letter.
    expect_rgb_near(h.pixel({stack->bounds.left() + 2, stack->bounds.top() + 1}), 0x24282D, "the line's background");
  }
}

// --- permission notice ---------------------------------------------------------------

TEST(PermitMotion, TheIconSwellsAndWobblesThenRests) {
  const float pi = std::numbers::pi_v<float>;
  struct Case {
    float x, scale, angle;
  };
  // At a quarter the icon is at 1 + 0.3 = 1.3 times its size, and its angle is 0.3375 times
  // sin(1.5 pi), which is -1. At one half it is already at rest. Values below 0 or above 1, and
  // NaN, must also give the rest pose, so that a clock reading outside the motion never leaves an
  // icon tilted.
  const std::vector<Case> cases = {
      {0, 1, 0},
      {0.25f, 1 + 0.4f * 0.75f, 0.45f * 0.75f * std::sin(1.5f * pi)},
      {0.5f, 1, 0},
      {1, 1, 0},
      {-3, 1, 0},
      {7, 1, 0},
      {std::nanf(""), 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    const auto pose = classroom::permit_pose(c.x);
    EXPECT_NEAR(pose.scale, c.scale, 1e-5);
    EXPECT_NEAR(pose.angle, c.angle, 1e-5);
  }
  // The same angle as a plain number, so the sign does not hang on the formula used in the table.
  EXPECT_NEAR(classroom::permit_pose(0.25f).angle, -0.3375f, 1e-5) << "turned back at a quarter";
}

TEST(PermissionNotice, TwoRowsMicrophoneFirstReplacedWithFreshIds) {
  NoticeHarness h(false);
  // Starts from a fresh student chrome and sets all three rights, so nothing is carried over from
  // the call before.
  auto rights = [&](bool operate, bool audio, bool video) {
    auto chrome = student_chrome();
    chrome.can_operate = operate;
    chrome.can_audio = audio;
    chrome.can_video = video;
    h.chrome(chrome);
  };
  // The first chrome is only the state to compare with: the student may operate, yet no notice
  // appears.
  rights(true, false, false);
  EXPECT_FALSE(h.exists("permission-notice"));
  rights(true, true, true);
  // Icon ids are the generation times 4 plus the row. Generation 1 would use 4 and 5 and
  // generation 2 would use 8 and 9, so a new notice never shares an id with the one it replaces,
  // and its icons begin their motion afresh.
  const std::uint64_t first = h.shown().notice_generation;
  const auto mic = h.driver().find(ElementId("permit-icon", first * 4));
  const auto camera = h.driver().find(ElementId("permit-icon", first * 4 + 1));
  ASSERT_TRUE(mic && camera) << "one row each";
  EXPECT_LT(mic->bounds.top(), camera->bounds.top()) << "the microphone first";
  // The right to operate did not change between the two calls, so it gets no third row.
  EXPECT_FALSE(h.exists(ElementId("permit-icon", first * 4 + 2)));
  const auto card = h.driver().find("permission-notice");
  const auto area = h.driver().find("object-drop-target");
  ASSERT_TRUE(card && area);
  EXPECT_FLOAT_EQ(card->bounds.top() - area->bounds.top(), 12);
  // The granted colour at alpha 0x30 over the card, at the circle's top middle.
  expect_rgb_near(h.pixel({mic->bounds.center().x, mic->bounds.top() + 2}), blend(0x9EC694, 0x30, 0x30383E), "a granted row's circle");

  // Moves on two seconds, so the second notice arrives at a different time from the first.
  h.app->advance_clock(2s);
  h.redraw();
  // Operating and the microphone are taken away while the camera stays: again two rows, this time
  // for losses, and the count goes up by one for the whole change and not once per right.
  rights(false, false, true);
  const std::uint64_t second = h.shown().notice_generation;
  EXPECT_EQ(second, first + 1);
  EXPECT_FALSE(h.exists(ElementId("permit-icon", first * 4))) << "the older rows are gone";
  EXPECT_TRUE(h.exists(ElementId("permit-icon", second * 4)));
  EXPECT_TRUE(h.exists(ElementId("permit-icon", second * 4 + 1)));
  // Nobody closes the notice; four seconds after its arrival it must have gone by itself.
  h.app->advance_clock(4s);
  h.redraw();
  EXPECT_FALSE(h.exists("permission-notice"));
}

TEST(PermissionNotice, TheIconsRedrawUntilTheirMotionEnds) {
  NoticeHarness h(false);
  auto chrome = student_chrome();
  // The right is switched off first and then on, because a notice needs a change between two
  // chromes and a single one would show nothing.
  chrome.can_audio = false;
  h.chrome(chrome);
  chrome.can_audio = true;
  h.chrome(chrome);
  ASSERT_TRUE(h.exists(ElementId("permit-icon", h.shown().notice_generation * 4)));
  int redraws = 0;
  // Counts how often the view reports a change, which stands for the frames it asks for. Detaching
  // keeps the observation alive without a handle to hold.
  h.app->observe(h.view, [&](auto, toolkit::App&) { ++redraws; }).detach();
  h.app->advance_clock(500ms);
  EXPECT_GT(redraws, 10) << "frames while the icon moves";
  // By now one and a half seconds have passed, enough for the motion to end. Any report in the
  // following second would mean that the view keeps drawing with nothing moving.
  h.app->advance_clock(1s);
  const int settled = redraws;
  h.app->advance_clock(1s);
  EXPECT_EQ(redraws, settled) << "no frames once it rests";
}

// --- drawer and tray ----------------------------------------------------------------------

TEST(Drawer, WhoGetsItAndItsLabel) {
  struct Case {
    const char* name;
    std::optional<SessionChrome> chrome;
    bool cloud;
    bool problems;
    std::optional<std::string> label;  // none: no drawer
  };
  SessionChrome solo = teacher_chrome();
  solo.shared = false;
  // Without a chrome, or in a class that is not shared, the label is the one for sent things. A
  // teacher in a shared class gets the preparation label even with no cloud scene. A student gets
  // the drawer only while something has failed to sync.
  const std::vector<Case> cases = {
      {"no chrome yet", std::nullopt, true, false, "已发送"},
      {"the teacher", teacher_chrome(), true, false, "本课备课"},
      {"a one-person class", solo, true, false, "已发送"},
      {"the teacher without a cloud scene", teacher_chrome(), false, false, "本课备课"},
      {"a student in sync", student_chrome(), true, false, std::nullopt},
      {"a student with a failed picture", student_chrome(), true, true, "同步问题"},
      {"a student without a cloud scene", student_chrome(), false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The scene is given the role that the chrome will state, and counts as a teacher's where
    // there is no chrome.
    NoticeHarness h(c.cloud, c.chrome ? c.chrome->is_teacher : true);
    if (c.chrome) h.chrome(*c.chrome);
    // One picture in the failure table is enough to make a sync problem; the key is the picture's
    // id and the value is the error text.
    if (c.problems) h.on_scene([](CloudScene& s, auto&) { s.load_failures[id_of(3)] = "404"; });
    EXPECT_EQ(h.exists("drawer"), c.label.has_value());
    if (c.label) {
      EXPECT_EQ(h.shown().drawer_label(), *c.label);
    }
    if (c.problems) {
      EXPECT_EQ(h.scene->read(*h.app).status(), "图片加载失败 · 请点左下角「同步问题」重试");
    }
  }
}

// A free board is nobody's class: its status line never says the class is
// in step, yet its saves still speak while they run and when they fail.
TEST(StatusLine, AFreeBoardNeverClaimsASyncedClass) {
  SessionChrome solo = teacher_chrome();
  solo.shared = false;
  struct Case {
    const char* name;
    std::optional<SessionChrome> chrome;
    // Brings the scene into the state of the case; the empty functions leave it in step.
    std::function<void(CloudScene&)> spoil;
    std::string shown;
  };
  // Only a chrome that says the class is not shared silences the synced text; with no chrome yet
  // it is still shown. An item with a local value counts as a save in progress. The failed picture
  // is worded for a teacher here, since the harness makes a teacher's scene by default.
  const std::vector<Case> cases = {
      {"a class in step", teacher_chrome(), [](CloudScene&) {}, "课堂已同步"},
      {"no chrome yet", std::nullopt, [](CloudScene&) {}, "课堂已同步"},
      {"a free board in step", solo, [](CloudScene&) {}, ""},
      {"a free board saving", solo,
       [](CloudScene& s) { s.courseware.items[quro_core::kit::Uuid()].local = nlohmann::ordered_json::object(); },
       "共享课件 · 正在保存"},
      {"a free board with a failed picture", solo, [](CloudScene& s) { s.load_failures[id_of(3)] = "404"; },
       "图片加载失败 · 请在本课备课中重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoticeHarness h;
    if (c.chrome) h.chrome(*c.chrome);
    h.on_scene([&](CloudScene& s, auto&) { c.spoil(s); });
    EXPECT_EQ(h.shown().status(*h.app), c.shown);
  }
  // A free board in step has an empty status line, so whatever appears here can come only from the
  // board's notice.
  NoticeHarness board;
  board.chrome(solo);
  board.with([](ClassroomView& v, ClassroomView::Context& cx) {
    v.board.update(cx.app(), [](scene::Board& b, toolkit::Context<scene::Board>& inner) { b.show_notice("已粘贴图片", inner); });
  });
  EXPECT_EQ(board.shown().status(*board.app), "已粘贴图片") << "the board's own notice is the base instead";
}

TEST(Drawer, OpensAndClosesTheTrayAndReplacesThePenOptions) {
  NoticeHarness h;
  h.chrome(teacher_chrome());
  h.click("drawer");
  EXPECT_EQ(h.shown().menu, std::optional<std::uint8_t>(classroom::kDrawerMenu));
  const auto tray = h.driver().find("prep-tray");
  const auto area = h.driver().find("object-drop-target");
  ASSERT_TRUE(tray && area);
  // The tray is 580 px wide, at most 380 high, 16 px from the board's left and 12 px above its
  // bottom.
  EXPECT_FLOAT_EQ(tray->bounds.size.width, 580);
  EXPECT_LE(tray->bounds.size.height, 380);
  EXPECT_FLOAT_EQ(tray->bounds.left() - area->bounds.left(), 16);
  EXPECT_NEAR(area->bounds.bottom() - tray->bounds.bottom(), 12, 0.5);
  EXPECT_TRUE(h.exists("cloud-panel")) << "the cloud scene's own view inside";
  h.click("drawer");
  EXPECT_FALSE(h.shown().menu);
  EXPECT_FALSE(h.exists("prep-tray"));

  // The view holds one open menu at most, so opening the drawer overwrites the pen options and no
  // click is spent on closing them first.
  h.with([](ClassroomView& v, ClassroomView::Context& cx) { v.toggle_menu(classroom::kPenMenu, cx); });
  h.redraw();
  h.click("drawer");
  EXPECT_EQ(h.shown().menu, std::optional<std::uint8_t>(classroom::kDrawerMenu)) << "one click replaces the pen options";

  // A press outside the tray closes it and goes no further.
  const auto before = h.board().model.target();
  // The tray ends 16 + 580 = 596 px from the board's left, and this point is meant to lie well to
  // the right of it. The unchanged target shows that the board did not take the press as its own.
  ASSERT_TRUE(h.driver().click_at({area->bounds.right() - 300, area->bounds.top() + 100}));
  h.redraw();
  EXPECT_FALSE(h.shown().menu);
  EXPECT_EQ(h.board().model.target(), before);
}

TEST(Drawer, AStudentsTrayClosesOnceTheProblemsAreGoneAndNeedsACloudScene) {
  NoticeHarness h(true, false);
  h.chrome(student_chrome());
  // The failure has to come first, since a student has no drawer to click without one.
  h.on_scene([](CloudScene& s, auto&) { s.load_failures[id_of(3)] = "404"; });
  h.click("drawer");
  EXPECT_TRUE(h.exists("prep-tray"));
  h.on_scene([](CloudScene& s, auto&) { s.load_failures.clear(); });
  // The open menu itself is cleared, not merely hidden. Otherwise the tray would spring open again
  // at the next failure.
  EXPECT_FALSE(h.shown().menu) << "closed without a word";
  EXPECT_FALSE(h.exists("prep-tray"));
  EXPECT_FALSE(h.exists("drawer"));

  // The menu opens even so, but there is no cloud scene whose view the tray could show.
  NoticeHarness bare(false);
  bare.chrome(teacher_chrome());
  bare.click("drawer");
  EXPECT_EQ(bare.shown().menu, std::optional<std::uint8_t>(classroom::kDrawerMenu));
  EXPECT_FALSE(bare.exists("prep-tray")) << "no cloud scene, no tray";
}

// --- PDF controls -------------------------------------------------------------------------------

// Puts a three-page PDF on the board that this side reads on its own.
model::Uuid add_read_pdf(NoticeHarness& h) {
  // The object alone would follow the class's page. The entry in the document's views under the
  // same id is what makes this side read on its own, so the two are added together.
  const model::Uuid id = id_of(40);
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    model::BoardObject object;
    object.id = id;
    object.name = "讲义.pdf";
    // Three pages of 800 by 1000. The frame of 400 by 500 has the same proportions, so a page
    // fills it exactly at half size.
    const model::SharedPoints sizes(std::vector<model::XY>(3, model::XY{800, 1000}));
    object.content = model::Pdf{id_of(41), sizes, 0};
    object.frame = {{100, 100}, {400, 500}};
    b.model.doc.objects.push_back(object);
    auto view = quro_core::scene::pdf_view::View::make(sizes, 1, {{0, 0}, {400, 500}});
    // Making a view can fail, and its result is dereferenced below. The ASSERT leaves only this
    // lambda, so the id is returned even then.
    ASSERT_TRUE(view);
    b.model.doc.views.emplace(id, *view);
    cx.notify();
  });
  h.redraw();
  return id;
}

TEST(PdfControls, FollowOnlyWithoutACloudSceneWhileTheSelectedPdfIsReadHere) {
  for (const bool with_cloud : {false, true}) {
    SCOPED_TRACE(with_cloud ? "cloud scene" : "no cloud scene");
    NoticeHarness h(with_cloud);
    const model::Uuid id = add_read_pdf(h);
    EXPECT_FALSE(h.exists("pdf-follow")) << "nothing selected";
    h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.model.set_target(id);
      cx.notify();
    });
    h.redraw();
    // With a cloud scene the button stays away even though the selected PDF is being read here.
    EXPECT_EQ(h.exists("pdf-follow"), !with_cloud);
    if (with_cloud) continue;
    h.click("pdf-follow");
    EXPECT_FALSE(h.board().pdf_reading());
    EXPECT_FALSE(h.exists("pdf-follow"));
    EXPECT_EQ(h.board().notice, "已回到课堂页码 · 课件内滚轮为本机阅读，Ctrl+滚轮缩放内容，手形工具移动白板");
  }
}

TEST(PdfControls, RetryEmptiesTheReadingFailureAndRunsARound) {
  NoticeHarness h;
  EXPECT_FALSE(h.exists("pdf-retry"));
  // The retry button depends on this text alone: any failure shows it, and an empty text hides it.
  h.on_scene([](CloudScene& s, auto&) { s.reading.failure = "视野暂停"; });
  ASSERT_TRUE(h.exists("pdf-retry"));
  h.click("pdf-retry");
  EXPECT_TRUE(h.scene->read(*h.app).reading.failure.empty());
  EXPECT_FALSE(h.exists("pdf-retry"));
  NoticeHarness bare(false);
  EXPECT_FALSE(bare.exists("pdf-retry"));
}

// --- every id over the board ----------------------------------------------------------------

model::BoardObject picture(std::uint8_t n, float x, float y) {
  model::BoardObject object;
  object.id = id_of(n);
  object.name = fmt::format("图{}", n);
  // The pictures made here share one image id; what tells them apart is the object id and the
  // place.
  object.content = model::Image{id_of(200)};
  object.frame = {{x, y}, {300, 200}};
  return object;
}

// Each id of the board's layers and the bottom bar pressed once, in a
// frame that shows them together: the controls act, and the panels and
// notices keep what they show.
TEST(BoardIds, EveryIdTakesItsPress) {
  // Presses a point and not an id, so that panels, notices and the gaps between controls can be
  // pressed too.
  auto press = [](NoticeHarness& h, toolkit::Point at) {
    ASSERT_TRUE(h.driver().mouse_down(at));
    ASSERT_TRUE(h.driver().mouse_up(at));
    h.redraw();
  };
  // A function that returns a value cannot use ASSERT, so a missing element is recorded as a
  // failure and the window's corner stands in for its centre.
  auto centre = [](NoticeHarness& h, const ElementId& id) {
    const auto found = h.driver().find(id);
    EXPECT_TRUE(found);
    return found ? found->bounds.center() : toolkit::Point{};
  };
  {
    SCOPED_TRACE("the teacher, with a cloud scene");
    NoticeHarness h;
    auto chrome = teacher_chrome();
    chrome.notice = "学生不存在";
    h.chrome(chrome);
    h.on_scene([](CloudScene& s, auto&) {
      s.sending.push_back(entry(1, "a.png", 1, 2, "上传失败"));
      s.reading.failure = "视野暂停";
    });

    h.click("drawer");
    ASSERT_TRUE(h.exists("prep-tray"));
    const auto tray = h.driver().find("prep-tray");
    press(h, {tray->bounds.left() + 4, tray->bounds.top() + 4});
    EXPECT_EQ(h.shown().menu, std::optional<std::uint8_t>(classroom::kDrawerMenu)) << "a press inside the tray keeps it";
    // The tray is closed before the next presses. While it is open, a press outside would only
    // close it and would not reach the notice.
    h.click("drawer");
    EXPECT_FALSE(h.exists("prep-tray"));

    press(h, centre(h, "board-notices"));
    EXPECT_TRUE(h.exists("board-notices")) << "the notice is no control";

    h.click(dismiss_of(1));
    EXPECT_TRUE(h.scene->read(*h.app).sending.empty());
    h.click("pdf-retry");
    EXPECT_TRUE(h.scene->read(*h.app).reading.failure.empty());
  }
  {
    // Without a cloud scene the board itself holds the windows and bars.
    SCOPED_TRACE("a student, without a cloud scene");
    NoticeHarness h(false, false);
    auto chrome = student_chrome();
    chrome.can_audio = false;
    h.chrome(chrome);
    chrome.can_audio = true;
    h.chrome(chrome);
    const std::uint64_t generation = h.shown().notice_generation;
    press(h, centre(h, ElementId("permit-icon", generation * 4)));
    // A press neither starts a new notice nor ends this one.
    EXPECT_EQ(h.shown().notice_generation, generation);
    EXPECT_TRUE(h.exists(ElementId("permit-icon", generation * 4))) << "the notice stays for its time";

    const model::Uuid pdf = add_read_pdf(h);
    h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      // With the view at the origin and zoom 1, the coordinates below are also board view points.
      // The select tool makes a press choose an object.
      b.model.set_view({0, 0}, 1);
      b.model.set_tool(scene::Tool::Select);
      // Picture 1 covers x 600 to 900 and y 120 to 320, and picture 2, added later and so above
      // it, covers x 750 to 1050 and y 170 to 370. The overlap cuts the lower one into pieces.
      // Pictures 3 and 4 exist only to be minimized, so their place does not matter.
      for (auto object : {picture(1, 600, 120), picture(2, 750, 170), picture(3, 0, 0), picture(4, 0, 0)}) {
        b.model.doc.objects.push_back(object);
      }
      b.model.doc.minimized = {id_of(3), id_of(4)};
      cx.notify();
    });
    h.redraw();
    ASSERT_TRUE(h.exists(ElementId("material-part", 1))) << "the lower window is cut";
    press(h, centre(h, ElementId("material-part", 1)));
    EXPECT_EQ(h.board().model.target(), std::optional<model::Uuid>(id_of(1))) << "a piece takes presses as its window does";

    const auto first = h.driver().find(ElementId("minimized", 0));
    ASSERT_TRUE(first && h.exists("minimized-bars"));
    // Three pixels past the first bar's right edge lies the gap before the second one.
    press(h, {first->bounds.right() + 3, first->bounds.center().y});
    EXPECT_EQ(h.board().model.doc.minimized.size(), 2u) << "between the bars nothing is restored";
    // Bars are numbered by their place in the minimized list. Restoring number 0 takes out picture
    // 3, and picture 4 moves up to number 0, so the same id is pressed twice.
    press(h, centre(h, ElementId("minimized", 0)));
    EXPECT_EQ(h.board().model.doc.minimized, std::vector<model::Uuid>{id_of(4)});
    press(h, centre(h, ElementId("minimized", 0)));
    EXPECT_TRUE(h.board().model.doc.minimized.empty()) << "the second bar took number 0";
    EXPECT_FALSE(h.exists("minimized-bars"));

    // The earlier press selected picture 1, and the follow button is there only while the PDF is
    // the selected object.
    h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.model.set_target(pdf);
      cx.notify();
    });
    h.redraw();
    h.click("pdf-follow");
    EXPECT_FALSE(h.board().pdf_reading());
  }
}

}  // namespace
}  // namespace classroom_notices_tests
