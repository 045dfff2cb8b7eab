// The status line's choice among the notices of the moment, and screen
// sharing through the classroom: the picker in step with its menu, its
// groups, indices, names and widths, the own share's banner, the other's
// screen with its caption, and a failed start's notice on the status line.
#include <nlohmann/json.hpp>

#include "call_support.h"
#include "workspace/classroom/media_texts.h"

namespace classroom_screen_tests {
namespace {

using namespace std::chrono_literals;
using namespace classroom_testing;
namespace classroom = workspace::classroom;
using json = nlohmann::json;
using quro_core::scene::camera::CameraState;

// From lowest to highest the order runs: the cloud status as base, the media error, the camera's
// state, the camera's own notice, the missing microphone, the device notice, the share notice.
// Rows for the higher steps leave lower ones set, so a swapped pair of steps shows the wrong text.
// A new step needs a row that sets it together with the step just below it.
TEST(StatusLine, EachStepReplacesTheOnesBeforeIt) {
  // Holds both an error and the missing-microphone flag, so the rows that use it have two lower
  // steps to beat at once.
  const json kError = {{"error", "连接中断"}, {"micSelectionMissing", true}};
  struct Case {
    const char* name;
    bool ours;
    json state;
    CameraState camera;
    const char* camera_notice;
    const char* device_notice;
    const char* share_notice;
    std::string shown;
  };
  const Case cases[] = {
      {"the base alone", true, json::object(), CameraState::Live, "", "", "", "保存中"},
      {"a text error is its words", true, {{"error", "连接中断"}}, CameraState::Live, "", "", "", "连接中断"},
      {"an object error is a failed connection", true, {{"error", {{"code", 7}}}}, CameraState::Live, "", "", "", "音视频连接失败"},
      {"an unknown code in words, the code after them", true, {{"error", -3}}, CameraState::Live, "", "", "",
       "音视频连接失败（错误 -3）"},
      {"the media server out of reach", true, {{"error", -1001}}, CameraState::Live, "", "", "", "无法连接音视频服务器，正在重试…"},
      {"a null error adds nothing", true, {{"error", nullptr}}, CameraState::Live, "", "", "", "保存中"},
      {"the camera over the error", true, {{"error", "x"}}, CameraState::Missing, "", "", "",
       "未检测到摄像头 · 请连接摄像头，再点“重试摄像头”"},
      {"the camera notice over the camera", true, json::object(), CameraState::Interrupted, "摄像头已断开，请重新选择", "", "",
       "摄像头已断开，请重新选择"},
      {"the missing microphone over the camera notice", true, kError, CameraState::Missing, "摄像头已断开", "", "",
       "未检测到所选麦克风，请连接设备或在麦克风菜单中重新选择"},
      {"the device notice over the missing microphone", true, kError, CameraState::SelectionFailed, "", "切换麦克风失败", "",
       "切换麦克风失败"},
      {"the screen notice over everything", true, kError, CameraState::Missing, "a", "b", "共享的窗口已关闭，屏幕共享已结束",
       "共享的窗口已关闭，屏幕共享已结束"},
      {"another class's media says nothing", false, kError, CameraState::Missing, "a", "b", "c", "保存中"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    classroom::StatusInputs in;
    // A cloud status is given, so the base is this text and the old board message below must not
    // appear in any row.
    in.cloud_status = "保存中";
    in.board_notice = "旧的白板消息";
    // A minute is well past the five seconds a board message stays on top; a fresh one would hide
    // every step under test.
    in.board_notice_age = 60s;
    // False drops the error, camera, microphone, device and share steps together: the last row
    // sets all of them and still gets the base.
    in.media_ours = c.ours;
    // StatusInputs takes a pointer to the state, which stays valid here because the table outlives
    // each pass of the loop.
    in.media_state = &c.state;
    in.camera = c.camera;
    in.camera_notice = c.camera_notice;
    in.device_notice = c.device_notice;
    in.share_notice = c.share_notice;
    EXPECT_EQ(classroom::status_text(in), c.shown);
  }
}

// Every code the media host writes as its "error" has words of its own;
// nothing the status line says is a bare code.
TEST(StatusLine, TheMediaHostsErrorsAreSaidInWords) {
  // The error may be any JSON value. Known integers have their own sentence, other integers are
  // quoted inside the general one (-7 and 12), a non-empty string is shown as it is, and
  // everything else, such as an empty string, 1.5, true or an array, gets the general sentence
  // without a number.
  struct Case {
    json error;
    const char* shown;
  };
  const Case cases[] = {
      {-1001, "无法连接音视频服务器，正在重试…"},
      {-1002, "音视频服务器未接受连接，请稍候重试"},
      {-100013, "本机无法使用课堂音视频：没有可用的音视频服务器"},
      {-1301, "无法启动摄像头或麦克风的采集"},
      {-426, "音视频房间不存在，请重新进入课堂"},
      {-432, "音视频房间人数已满"},
      {-433, "音视频授权未被接受，请重新进入课堂"},
      {-436, "同一身份已在音视频房间中"},
      {"ENTER_TIMEOUT", "连接音视频服务器超时，请稍候重试"},
      {"媒体组件不可用", "媒体组件不可用"},
      {-7, "音视频连接失败（错误 -7）"},
      {12, "音视频连接失败（错误 12）"},
      {"", "音视频连接失败"},
      {1.5, "音视频连接失败"},
      {true, "音视频连接失败"},
      {json::array({-1001}), "音视频连接失败"},
  };
  for (const auto& c : cases) {
    // dump() throws on a string that is not UTF-8, which is why the invalid text is checked after
    // the loop and not as a row.
    SCOPED_TRACE(c.error.dump());
    EXPECT_EQ(classroom::media_error_text(c.error), c.shown);
    const json state = {{"error", c.error}};
    // Cloud status and board message stay empty, so the line can only come from the error, and
    // must equal what media_error_text gives alone.
    classroom::StatusInputs in;
    in.media_ours = true;
    in.media_state = &state;
    const std::string line = classroom::status_text(in);
    EXPECT_EQ(line, c.shown);
    EXPECT_EQ(line.find("音视频错误"), std::string::npos);
  }
  // A text that is not UTF-8 is shown with replacements, and cut.
  EXPECT_EQ(classroom::media_error_text(json(std::string("a\xff"))), "a\xEF\xBF\xBD");
}

// Age decides whether the board message is on top; the lack of a cloud status decides whether it
// is also the base. The same text is therefore expected twice, for two different reasons.
TEST(StatusLine, ABoardMessageWinsForFiveWholeSecondsAndIsTheBaseWithoutACloudScene) {
  const json state = json::object();
  classroom::StatusInputs in;
  in.board_notice = "已粘贴图片";
  in.media_ours = true;
  in.media_state = &state;
  in.share_notice = "无法开始屏幕共享，请重新选择要共享的内容";
  // The two ages enclose the limit: at 4900 ms the message still beats the share notice, at
  // exactly 5000 ms it no longer does.
  in.board_notice_age = 4900ms;
  EXPECT_EQ(classroom::status_text(in), "已粘贴图片");
  in.board_notice_age = 5000ms;
  EXPECT_EQ(classroom::status_text(in), "无法开始屏幕共享，请重新选择要共享的内容");
  in.share_notice.clear();
  EXPECT_EQ(classroom::status_text(in), "已粘贴图片") << "old, but still the base";
  // With no age, no board message and no cloud status there is nothing to fall back on, and the
  // line is empty.
  in.board_notice_age.reset();
  in.board_notice.clear();
  EXPECT_EQ(classroom::status_text(in), "");
}

TEST(StatusLine, AnErrorOfAMegabyteIsCutBeforeItIsShaped) {
  const json state = {{"error", std::string(1'000'000, 'e')}};
  classroom::StatusInputs in;
  in.media_ours = true;
  in.media_state = &state;
  const auto shown = classroom::status_text(in);
  // The extra 3 bytes are the ellipsis, one character of three bytes in UTF-8, added after the
  // cut.
  EXPECT_LE(shown.size(), classroom::kShownTextBytes + 3);
  EXPECT_TRUE(shown.starts_with("eee"));
  EXPECT_TRUE(shown.ends_with("…"));
  // Each of the two characters takes 3 bytes. A limit of 4 falls inside the second, so the cut
  // moves back to byte 3 and the ellipsis follows the first.
  EXPECT_EQ(classroom::shown_text("\xE4\xB8\xAD\xE4\xB8\xAD", 4), "中…") << "never cut inside a character";
  // The limit counts input bytes here: one bad byte becomes a replacement character of three.
  EXPECT_EQ(classroom::shown_text("\xFF", 4), "\xEF\xBF\xBD") << "bytes that are no text are replaced";
}

// The same five-second rule as above, now through the real view and the harness's clock. The media
// notice is set first and stays set, so it is waiting underneath when the board message runs out.
TEST(StatusLine, TheBottomBarShowsTheBoardMessageThenTheMediaNoticeOnItsOwn) {
  CallHarness h(json{{"phase", 2}});
  h.on_media([](MediaSession& m, MediaSession::Context&) { m.share_notice = "共享的窗口已关闭，屏幕共享已结束"; });
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) { b.show_notice("已粘贴图片", cx); });
  h.draw();
  ASSERT_TRUE(h.driver().exists("classroom-status-line"));
  EXPECT_EQ(h.shown().status(*h.app), "已粘贴图片");
  h.app->advance_clock(4900ms);
  EXPECT_EQ(h.shown().status(*h.app), "已粘贴图片");
  // Drawings up to here don't count; whatever is counted next must come from the clock reaching
  // 4900 + 100 = 5000 ms, as the test asks for no drawing itself.
  h.redraws = 0;
  // The drawing that ends the message's time on top comes by itself.
  h.app->advance_clock(100ms);
  h.app->run_until_idle();
  EXPECT_GE(h.redraws, 1);
  EXPECT_EQ(h.shown().status(*h.app), "共享的窗口已关闭，屏幕共享已结束");
  // A different room tag makes the running call foreign to this class, so its share notice is
  // skipped. There is no cloud scene, so the expired board message is the base again.
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.room_tag = "another"; });
  EXPECT_EQ(h.shown().status(*h.app), "已粘贴图片") << "another class's notice is not this one's";
}

// The media session with a picker of `choices` open through the classroom.
void open_picker(CallHarness& h, std::vector<transport::ScreenSource> choices, bool permitted = true) {
  // The listing and the permission must be in place before the press, which opens the picker on
  // them.
  h.fake().sources.sources = std::move(choices);
  h.fake().sources.permitted = permitted;
  h.press("share-screen");
}

// Without a thumbnail the card shows its plain ground, which the pixel checks further down rely
// on.
transport::ScreenSource source(std::uint32_t index, std::string name, bool window) {
  return {.index = index, .name = std::move(name), .window = window, .thumbnail = std::nullopt};
}

// Element ids carry the position in the whole listing, not in the group. Here the listing is
// window, screen, window, so the only screen is "screen-source" 1 although it is drawn at the top,
// and a press has to share by that same number.
TEST(ScreenPicker, ScreensComeFirstAndEachRowKeepsItsIndexInTheWholeList) {
  CallHarness h(json{{"phase", 2}});
  // Lets the start of source 0 succeed, so no share notice is left at the end; the failed-start
  // case further down clears this value instead.
  h.fake().shareable = 0;
  open_picker(h, {source(0, "练习窗口 · 画图", true), source(1, "", false), source(2, "", true)});
  ASSERT_EQ(h.shown().menu, std::optional<std::uint8_t>(classroom::kScreenPickerMenu));
  auto d = h.driver();
  ASSERT_TRUE(d.exists("screen-sources"));
  auto screens = d.find(toolkit::ElementId("screen-group", 0));
  auto windows = d.find(toolkit::ElementId("screen-group", 1));
  auto screen = d.find(toolkit::ElementId("screen-source", 1));
  auto window = d.find(toolkit::ElementId("screen-source", 0));
  ASSERT_TRUE(screens && windows && screen && window);
  EXPECT_LT(screens->bounds.origin.y, windows->bounds.origin.y);
  EXPECT_LT(screen->bounds.origin.y, window->bounds.origin.y) << "the screen listed second is shown first";
  // Refers into the session's own picker, which goes away once a choice is pressed, so it must not
  // be read after the press below.
  const auto& picker = *h.media.read(*h.app).picker;
  // The choices keep the listed order even though the panel groups them. A name is shown as given;
  // an empty one becomes a general word that differs for a screen and a window.
  EXPECT_EQ(classroom::choice_name(picker.choices[0]), "练习窗口 · 画图");
  EXPECT_EQ(classroom::choice_name(picker.choices[1]), "整个屏幕");
  EXPECT_EQ(classroom::choice_name(picker.choices[2]), "未命名窗口");

  // This window is listed first but drawn below the screen. Sharing index 0 shows that the
  // listing's index is passed on, not the place on the panel.
  h.press(toolkit::ElementId("screen-source", 0));
  EXPECT_EQ(h.calls(), (std::vector<std::string>{"share_screen:0"}));
  EXPECT_FALSE(h.shown().menu);
  EXPECT_FALSE(h.media.read(*h.app).picker);
  EXPECT_TRUE(h.media.read(*h.app).share_notice.empty());
}

TEST(ScreenPicker, ACardIsTwoHundredWideItsThumbnailFramedWhileThePointerIsOverIt) {
  CallHarness h(toolkit::Size{1000, 700}, {{"phase", 2}});
  open_picker(h, {source(0, "", false), source(1, "练习窗口", true)});
  auto d = h.driver();
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto card = d.find(toolkit::ElementId("screen-source", i));
    auto thumbnail = d.find(toolkit::ElementId("screen-thumbnail", i));
    ASSERT_TRUE(card && thumbnail);
    EXPECT_EQ(card->bounds.size.width, 200);
    EXPECT_EQ(thumbnail->bounds.size.width, 200);
    EXPECT_EQ(thumbnail->bounds.size.height, 113);
    EXPECT_EQ(thumbnail->bounds.origin, card->bounds.origin) << "the thumbnail heads the card";
  }
  // A copy of the first drawing's element: all three samples use its bounds, so hovering must not
  // move or resize the thumbnail.
  auto thumbnail = *d.find(toolkit::ElementId("screen-thumbnail", 0));
  // Takes a new screenshot on every call and reads one pixel at the middle of the top edge, 1 px
  // inside, where a frame would be drawn.
  const auto edge = [&] {
    auto picture = d.screenshot();
    EXPECT_TRUE(picture);
    return picture->pixel(static_cast<int>(thumbnail.bounds.origin.x + thumbnail.bounds.size.width / 2),
                          static_cast<int>(thumbnail.bounds.origin.y + 1))
        .to_rgba32();
  };
  EXPECT_EQ(edge(), toolkit::rgb(0x1B1F22).to_rgba32()) << "no frame before the pointer comes";
  ASSERT_TRUE(d.hover(toolkit::ElementId("screen-thumbnail", 0)));
  h.draw();
  EXPECT_EQ(edge(), toolkit::rgb(0x4D7396).to_rgba32()) << "framed under the pointer";
  // Moving on to the second card must also take the frame off the first, whose edge is still the
  // one sampled.
  ASSERT_TRUE(d.hover(toolkit::ElementId("screen-thumbnail", 1)));
  h.draw();
  EXPECT_EQ(edge(), toolkit::rgb(0x1B1F22).to_rgba32()) << "the frame follows the pointer";

  ASSERT_TRUE(d.click(toolkit::ElementId("screen-thumbnail", 1)));
  h.app->run_until_idle();
  EXPECT_EQ(h.calls(), (std::vector<std::string>{"share_screen:1"})) << "a click on the thumbnail chooses its card";
}

// A group without choices loses its heading too, while the window group keeps id 1 and does not
// move up to 0.
TEST(ScreenPicker, OnlyWindowsShowTheWindowGroupAlone) {
  CallHarness h(json{{"phase", 2}});
  open_picker(h, {source(0, "甲", true), source(1, "乙", true)});
  EXPECT_FALSE(h.driver().exists(toolkit::ElementId("screen-group", 0)));
  EXPECT_TRUE(h.driver().exists(toolkit::ElementId("screen-group", 1)));
}

TEST(ScreenPicker, TheBodyFollowsThePermissionAndTheListing) {
  {
    // A refused permission alone doesn't lead to the settings hint: with an empty listing the
    // panel says there is nothing to share.
    SCOPED_TRACE("X11: nothing listed reads as nothing to share");
    CallHarness h(json{{"phase", 2}});
    open_picker(h, {}, false);
    EXPECT_TRUE(h.driver().exists("screen-sources-empty"));
    EXPECT_FALSE(h.driver().exists("open-screen-settings"));
  }
  {
    SCOPED_TRACE("a refusal with choices explains where to allow it");
    CallHarness h(json{{"phase", 2}});
    // One listed choice is enough to turn the same refusal into the hint, which then takes the
    // place of the list.
    open_picker(h, {source(0, "屏幕", false)}, false);
    EXPECT_TRUE(h.driver().exists("open-screen-settings"));
    EXPECT_FALSE(h.driver().exists("screen-sources"));
    h.press("open-screen-settings");
    EXPECT_TRUE(h.calls().empty()) << "nothing is shared";
    EXPECT_EQ(h.shown().menu, std::optional<std::uint8_t>(classroom::kScreenPickerMenu));
  }
}

TEST(ScreenPicker, ThePanelsWidthFollowsTheBoardArea) {
  // The width is the board area's less 48, kept between 240 and 696: 200 gives 152 and is raised
  // to 240, 600 gives 552, and 1000 gives 952 and is lowered to 696.
  EXPECT_EQ(classroom::picker_width(200), 240);
  EXPECT_EQ(classroom::picker_width(600), 552);
  EXPECT_EQ(classroom::picker_width(1000), 696);
  CallHarness h(toolkit::Size{700, 600}, {{"phase", 2}});
  open_picker(h, {source(0, "", false)});
  auto area = h.driver().find("object-drop-target");
  auto panel = h.driver().find("screen-picker-panel");
  ASSERT_TRUE(area && panel);
  // Compared with the drawn board area, not with the window's 700, as the area is what the panel
  // has to fit into.
  EXPECT_EQ(panel->bounds.size.width, classroom::picker_width(area->bounds.size.width));
}

// The view holds the open menu and the session holds the picker with its choices. Each way of
// closing changes the menu, and a drawing then brings the session into line, so both sides are
// checked.
TEST(ScreenPicker, ClosingInAnyWayClosesTheSessionsPickerWithTheNextDrawing) {
  struct Case {
    const char* name;
    std::function<void(CallHarness&)> close;
  };
  const Case cases[] = {
      {"the close button", [](CallHarness& h) { h.press("close-screen-picker"); }},
      {"escape", [](CallHarness& h) { EXPECT_TRUE(h.driver().send_keystrokes("escape")); h.draw(); }},
      {"a press outside", [](CallHarness& h) { EXPECT_TRUE(h.driver().click_at({5, 300})); h.draw(); }},
      {"another menu", [](CallHarness& h) { h.press("camera-devices"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallHarness h(json{{"phase", 2}});
    open_picker(h, {source(0, "", false)});
    ASSERT_TRUE(h.driver().exists("screen-picker"));
    c.close(h);
    // Gives the session the drawing it needs to drop its picker, whichever way was used above.
    h.draw();
    EXPECT_NE(h.shown().menu, std::optional<std::uint8_t>(classroom::kScreenPickerMenu));
    EXPECT_FALSE(h.media.read(*h.app).picker) << "its thumbnails released";
    EXPECT_FALSE(h.driver().exists("screen-picker"));
  }
}

TEST(ScreenPicker, ThreeHundredChoicesWithoutThumbnailsScroll) {
  std::vector<transport::ScreenSource> many;
  // Odd numbers are windows, even ones screens. Number 299 is thus the last window, and as windows
  // come after screens it is the last card of the whole panel.
  for (std::uint32_t i = 0; i < 300; ++i) many.push_back(source(i, "窗口 " + std::to_string(i), i % 2 == 1));
  CallHarness h(json{{"phase", 2}});
  open_picker(h, std::move(many));
  auto list = h.driver().find("screen-sources");
  auto last = h.driver().find(toolkit::ElementId("screen-source", 299));
  auto panel = h.driver().find("screen-picker-panel");
  auto area = h.driver().find("object-drop-target");
  ASSERT_TRUE(list && last && panel && area);
  EXPECT_LE(panel->bounds.size.height, area->bounds.size.height - 48);
  // The card exists in the element tree but lies outside the visible part, so the list scrolls and
  // the panel doesn't grow.
  EXPECT_FALSE(last->visible);
}

TEST(ScreenPicker, AFailedStartLeavesItsNoticeOnTheStatusLine) {
  CallHarness h(json{{"phase", 2}});
  // With nothing shareable the fake refuses the start, although the source was listed and could be
  // pressed.
  h.fake().shareable.reset();
  open_picker(h, {source(0, "", false)});
  h.press(toolkit::ElementId("screen-source", 0));
  EXPECT_EQ(h.shown().status(*h.app), "无法开始屏幕共享，请重新选择要共享的内容");
  EXPECT_FALSE(h.driver().exists("share-banner"));
}

TEST(SharedScreen, TheOwnBannerWinsAndStopShareStopsIt) {
  // Both directions are reported at once on purpose: the own share must take the board area, and
  // the other's screen must not be drawn at all.
  CallHarness h(json{{"phase", 2}, {"sharing", true}, {"remoteScreen", "u-2"}, {"screenName", "练习窗口 · 画图"}});
  auto d = h.driver();
  auto banner = d.find("share-banner");
  auto area = d.find("object-drop-target");
  ASSERT_TRUE(banner && area);
  EXPECT_EQ(banner->bounds, area->bounds);
  EXPECT_FALSE(d.exists("remote-screen"));
  EXPECT_TRUE(d.exists("share-name"));
  EXPECT_EQ(classroom::share_name_line(h.media.read(*h.app).state), "「练习窗口 · 画图」");
  EXPECT_TRUE(d.exists("camera-column")) << "the column stays with every source";
  EXPECT_FALSE(d.exists("board-tools"));
  h.press("stop-share");
  EXPECT_EQ(h.calls(), (std::vector<std::string>{"stop_screen"}));
}

TEST(SharedScreen, SpaceOnTheFocusedStopShareStopsTheShare) {
  CallHarness h(json{{"phase", 2}, {"sharing", true}});
  auto d = h.driver();
  auto button = d.find("stop-share");
  ASSERT_TRUE(button);
  // Pressed down on the button and released elsewhere: focused, not clicked.
  ASSERT_TRUE(d.mouse_down({button->bounds.origin.x + 5, button->bounds.origin.y + 5}));
  h.app->run_until_idle();
  ASSERT_TRUE(d.mouse_up({button->bounds.origin.x - 60, button->bounds.origin.y - 60}));
  h.draw();
  // Must hold before the key is sent, or a stop caused by the mouse would pass for one caused by
  // the space key.
  ASSERT_TRUE(h.calls().empty());
  ASSERT_TRUE(d.send_keystrokes("space"));
  h.draw();
  EXPECT_EQ(h.calls(), (std::vector<std::string>{"stop_screen"}));
}

TEST(SharedScreen, TheNameLineIsLeftOutWhenMissingOrEmptyAndCutWhenWide) {
  // The null stands for a missing key, as it is not written into the state below; the empty string
  // and the number are written and must be ignored just the same.
  for (const json& name : {json(), json(""), json(7)}) {
    SCOPED_TRACE(name.dump());
    json state = {{"phase", 2}, {"sharing", true}};
    if (!name.is_null()) state["screenName"] = name;
    CallHarness h(state);
    EXPECT_TRUE(h.driver().exists("share-banner"));
    EXPECT_FALSE(h.driver().exists("share-name"));
  }
  CallHarness h(json{{"phase", 2}, {"sharing", true}, {"screenName", std::string(3000, 'W')}});
  auto line = h.driver().find("share-name");
  ASSERT_TRUE(line);
  EXPECT_LE(line->bounds.size.width, 480);
}

TEST(SharedScreen, TheOthersScreenShowsItsPictureOrWaitsAndNamesTheSharer) {
  {
    SCOPED_TRACE("no frame yet, a sharer without a tile");
    CallHarness h(json{{"phase", 2}, {"remoteScreen", "nobody"}});
    EXPECT_TRUE(h.driver().exists("remote-screen-waiting"));
    // Without a chrome, or without a tile for the user, the name falls back to a general word for
    // the other side.
    EXPECT_EQ(classroom::sharer_name("nobody", nullptr), "对方");
    EXPECT_FALSE(h.driver().exists("board-tools"));
    // While the other side shares, the press must neither start a share nor reach the media host.
    h.press("share-screen");
    EXPECT_TRUE(h.calls().empty()) << "the control is dimmed and does nothing";
  }
  {
    SCOPED_TRACE("a frame from the teacher");
    CallHarness h(json{{"phase", 2}, {"remoteScreen", "u-2"}});
    auto chrome = student_chrome();
    Tile teacher = student_tile("t-1", "u-2");
    teacher.label = "老师";
    chrome.tiles = {teacher};
    h.apply(chrome);
    EXPECT_EQ(classroom::sharer_name("u-2", &*h.shown().chrome), "老师");
    // Four bytes per pixel: 64 × 36 × 4 = 9216, and the length has to agree with the width and
    // height.
    h.fake().screen = transport::ScreenPicture{.sequence = 1, .bytes = std::vector<std::uint8_t>(64 * 36 * 4, 0x80), .width = 64, .height = 36};
    h.set_status({{"phase", 2}, {"remoteScreen", "u-2"}});
    // The picture waits in the fake until the session polls; only then is remote_screen set and
    // the waiting text replaced by the picture.
    h.on_media([](MediaSession& m, MediaSession::Context& cx) { m.poll(cx); });
    h.draw();
    ASSERT_TRUE(h.media.read(*h.app).remote_screen);
    {
      auto picture = h.driver().find("remote-screen-picture");
      auto area = h.driver().find("object-drop-target");
      ASSERT_TRUE(picture && area);
      EXPECT_EQ(picture->bounds.origin.x - area->bounds.origin.x, 244) << "the camera column stays clear";
    }
    EXPECT_TRUE(h.driver().exists("remote-screen-caption"));
  }
  {
    SCOPED_TRACE("not this class's call: the board stays");
    CallHarness h(json{{"phase", 2}, {"remoteScreen", "u-2"}});
    // The call still reports a remote screen, but the room tag no longer matches, so the view must
    // not show it.
    h.with([](ClassroomView& v, ClassroomView::Context&) { v.room_tag = "another"; });
    h.refresh();
    EXPECT_FALSE(h.driver().exists("remote-screen"));
  }
}

// A shared screen larger than its view: each new picture shows, at the
// view's size, and frames between pictures keep showing the last one. The
// first picture builds the view; each later one repaints it alone.
TEST(SharedScreen, EachNewPictureOfALargeScreenShowsAndStaysUntilTheNext) {
  CallHarness h(json{{"phase", 2}, {"remoteScreen", "u-2"}});
  toolkit::Window& window = *h.app->window(h.window.id());
  auto centre = [&]() {
    auto picture = h.driver().find("remote-screen-picture");
    auto shot = h.driver().screenshot();
    // EXPECT and a default colour are used because ASSERT returns without a value, which a lambda
    // with a result cannot do.
    EXPECT_TRUE(picture && shot);
    if (!picture || !shot) return toolkit::Rgba{};
    const auto middle = picture->bounds.center();
    return shot->pixel(static_cast<int>(middle.x), static_cast<int>(middle.y));
  };
  // Shades far enough apart that a picture left over from the previous pass cannot match the
  // expected colour.
  const std::uint8_t shades[] = {0x30, 0xC0, 0x60};
  std::uint64_t sequence = 0;
  for (const std::uint8_t shade : shades) {
    SCOPED_TRACE(static_cast<int>(shade));
    std::vector<std::uint8_t> bytes(std::size_t{1920} * 1080 * 4, shade);
    // Every fourth byte is the alpha and is made opaque, so the shade reaches the screen
    // unblended. The other three are equal, so their order does not matter here.
    for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 0xFF;
    // The sequence number rises with every picture, 1, 2, 3, marking each as new.
    h.fake().screen = transport::ScreenPicture{.sequence = ++sequence, .bytes = std::move(bytes), .width = 1920, .height = 1080};
    // Read before the poll, so that a build caused by the new picture's arrival is counted as well
    // as one caused by the drawing.
    const auto built = window.built_frame_count();
    h.on_media([](MediaSession& m, MediaSession::Context& cx) { m.poll(cx); });
    h.draw();
    if (sequence > 1) {
      EXPECT_EQ(window.built_frame_count(), built) << "a later picture builds nothing";
    }
    const auto expected = toolkit::Rgba{shade / 255.0f, shade / 255.0f, shade / 255.0f, 1};
    EXPECT_EQ(centre().to_rgba32(), expected.to_rgba32());
    h.refresh();
    EXPECT_EQ(centre().to_rgba32(), expected.to_rgba32()) << "a frame without a new picture";
  }
}

// A share hides the board's controls without resetting them: the tool and the open size menu
// outlive it, so the eraser's options return without another press.
TEST(ScreenShare, TheBoardsControlsWaitUnderAShareWithTheirToolAndMenuKept) {
  CallHarness h(json{{"phase", 2}});
  h.press("eraser");
  ASSERT_TRUE(h.driver().exists("eraser-options"));
  ASSERT_TRUE(h.driver().exists("empty-board-hint"));
  h.set_status(json{{"phase", 2}, {"remoteScreen", "nobody"}});
  auto d = h.driver();
  // The hint is included because the board is still empty; it has to go because of the share, not
  // because of any content.
  for (const char* id : {"board-tools", "eraser-options", "empty-board-hint"}) EXPECT_FALSE(d.exists(std::string(id))) << id;
  EXPECT_EQ(h.board().model.tool(), scene::Tool::Eraser);
  EXPECT_EQ(h.shown().menu, classroom::kSizeMenu);
  h.set_status(json{{"phase", 2}});
  EXPECT_TRUE(h.driver().exists("eraser-options")) << "back with the board";
}

}  // namespace
}  // namespace classroom_screen_tests
