/*
 * Runs the whole lab studio against a scripted host and checks three things: what it calls on the
 * host, what it draws, and how its buttons change the board. A test sets the environment, builds
 * the harness, changes the host's snapshot or answers, clicks controls by id, and compares the
 * recorded calls or pixels. The studio sees a new snapshot through its poll, so tests of drawn
 * state advance the virtual clock by 250 ms, while commands read the host afresh at the click.
 * Text helpers are tested directly with hand-made snapshots.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "lab/commands.h"
#include "lab/lab_studio_support.h"
#include "lab/snapshot.h"
#include "lab/test_page.h"
#include "testkit/environment.h"

namespace {

using namespace std::chrono_literals;
using lab_testing::StudioHarness;
using lab_testing::with_credentials;
using lab_testing::without_credentials;
using nlohmann::json;
using quro_core::model::Tool;


std::uint32_t pixel(StudioHarness& h, toolkit::Point at) {
  return desktop_testing::frame_rgb(*h.app, h.window, at);
}

// The background of a control, read inside its left padding.
std::uint32_t background_of(StudioHarness& h, const char* id) {
  // The frame has to be drawn again first, or the pixel could show the state before the last
  // change.
  h.redraw();
  const auto found = h.win().find(std::string(id));
  EXPECT_TRUE(found.has_value()) << id;
  // Zero is neither kLit nor kUnlit, so the caller's comparison fails as well.
  if (!found) return 0;
  return pixel(h, {found->bounds.origin.x + 4, found->bounds.origin.y + found->bounds.size.height / 2});
}

// Backgrounds, as 0xRRGGBB, of a highlighted control and of a plain one.
constexpr std::uint32_t kLit = 0xE2EEE5;
constexpr std::uint32_t kUnlit = 0xF6F8F3;

TEST(LabStudio, PreloadsTheTestVideoAndPageAndReadsTheRoom) {
  struct Case {
    std::optional<std::string> variable;
    std::string room;
  };
  // An unset variable gives the default room, an empty one is kept as empty, and bytes that are
  // not valid UTF-8 fall back to the default.
  const Case cases[] = {{std::nullopt, "nz-cn-test"}, {"", ""}, {"room-7", "room-7"}, {"\xff\xfe", "nz-cn-test"}};
  for (const Case& c : cases) {
    // Declared before the harness, so the variable is in place when the studio reads it and
    // outlasts the studio.
    quro_test::ScopedEnvironment environment;
    if (c.variable) {
      environment.set("KELU_RTC_TEST_ROOM", *c.variable);
    } else {
      environment.unset("KELU_RTC_TEST_ROOM");
    }
    StudioHarness h;
    EXPECT_EQ(h.state().room, c.room);
    EXPECT_EQ(h.state().scene, 0u);
    EXPECT_TRUE(h.state().status.is_null());
    EXPECT_TRUE(h.state().notice.empty());
    // Guards the two index reads below. The calls come in a fixed order: the video first, then the
    // page.
    ASSERT_GE(h.script->calls.size(), 2u);
    EXPECT_TRUE(h.script->calls[0].starts_with("video /")) << h.script->calls[0];
    EXPECT_TRUE(h.script->calls[0].ends_with("/check-fixtures/video-test.mp4")) << h.script->calls[0];
    EXPECT_EQ(h.script->calls[1], "web " + std::string(lab::kTestPage));
  }
}

TEST(LabStudio, TestPageHoldsWhatTheEmbedCheckDrives) {
  const std::string_view page = lab::kTestPage;
  EXPECT_TRUE(page.starts_with("<!doctype html>"));
  for (const char* part : {"id=\"answer\"", "id=\"count\"", "id=\"result\">0<", "id=\"ball\"", "id=\"bottom\"",
                           "height:360px", "网页素材，也能在课堂内操作", "width=device-width,initial-scale=1"}) {
    EXPECT_NE(page.find(part), std::string_view::npos) << part;
  }
}

TEST(LabStudio, JoinChecksTheRoomThenTheCredentials) {
  quro_test::ScopedEnvironment environment;
  quro_test::TempDir folder;
  // Room and credentials are both missing here; the notice names the room, which shows that it is
  // checked first.
  environment.set("KELU_RTC_TEST_ROOM", "");
  without_credentials(environment);
  StudioHarness h;
  h.click("rtc-join");
  EXPECT_EQ(h.state().notice, "房间名格式无效");
  EXPECT_TRUE(h.script->calls_from("join").empty());

  // With the room put right, the same kind of click gets as far as the credentials and still makes
  // no join call.
  h.with([](lab::Studio& s, lab::Studio::Context&) { s.room = "nz-cn-test"; });
  h.click("rtc-synthetic");
  EXPECT_EQ(h.state().notice, "缺少有效 TRTC_SDK_APP_ID");
  EXPECT_TRUE(h.script->calls_from("join").empty());

  // The environment changes under a running studio, so the credentials must be read at each join
  // and not once at the start.
  with_credentials(environment, folder);
  h.click("rtc-synthetic");
  // A join that goes through clears the notice left by the failed one.
  EXPECT_EQ(h.state().notice, "");
  h.click("rtc-join");
  // The synthetic button turns on all four sources, while the plain one joins with microphone and
  // camera only.
  EXPECT_EQ(h.script->calls_from("join"), (std::vector<std::string>{"join nz-cn-test 1111", "join nz-cn-test 0011"}));
  EXPECT_FALSE(h.script->joined_user.empty());
}

TEST(LabStudio, PollRendersOnlyWhenTheSnapshotChanges) {
  StudioHarness h;
  int renders = 0;
  // Counts the notifications of the studio, each of which leads to a new drawing.
  auto observed = h.app->observe(h.studio, [&](auto, toolkit::App&) { ++renders; });
  h.app->advance_clock(250ms);
  EXPECT_EQ(renders, 0) << "null stays null";
  h.script->status = json{{"phase", 0}, {"status", "未加入通话"}};
  h.app->advance_clock(250ms);
  EXPECT_EQ(renders, 1);
  h.app->advance_clock(250ms);
  h.app->advance_clock(250ms);
  EXPECT_EQ(renders, 1) << "equal snapshots";
  // nlohmann::json compares 0 and 0.0 as equal, so operator== alone would miss this change; the
  // poll has to compare types too.
  h.script->status["phase"] = 0.0;
  h.app->advance_clock(250ms);
  EXPECT_EQ(renders, 2) << "a float is not the integer";
  // Going back to null is a change like the others and must replace the stored snapshot.
  h.script->status = nullptr;
  h.app->advance_clock(250ms);
  EXPECT_EQ(renders, 3);
  EXPECT_TRUE(h.state().status.is_null());
}

TEST(LabStudio, VideoFileTakesTheFirstChosenFileAndPlaysIt) {
  StudioHarness h;
  h.click("open-video");
  auto shown = h.driver().path_prompt();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->title, "选择 MP4 / MOV 视频");
  EXPECT_TRUE(shown->files);
  EXPECT_FALSE(shown->folders);
  EXPECT_FALSE(shown->several);
  // Drops the preloading calls, so the list below holds only what the chosen file causes.
  h.script->calls.clear();
  ASSERT_TRUE(h.driver()
                  .answer_path_prompt(std::optional<std::vector<std::filesystem::path>>(
                      std::vector<std::filesystem::path>{"/videos/first\xff.mp4", "/videos/second.mp4"}))
                  .has_value());
  h.app->run_until_idle();
  // The byte 0xFF is not valid UTF-8 and reaches the host as U+FFFD, written EF BF BD. The file is
  // loaded before the scene is shown and the player started, and the second path is ignored.
  EXPECT_EQ(h.script->calls, (std::vector<std::string>{"video /videos/first\xEF\xBF\xBD.mp4", "scene 1", "player 0"}));
  EXPECT_EQ(h.state().scene, 1u);
}

TEST(LabStudio, CancelledOrFailedFilePromptsDoNothing) {
  // A cancelled prompt, an accepted one with no files, and a prompt that failed.
  const toolkit::PathAnswer answers[] = {std::optional<std::vector<std::filesystem::path>>(),
                                         std::optional<std::vector<std::filesystem::path>>(std::vector<std::filesystem::path>{}),
                                         std::unexpected(std::string("portal gone"))};
  for (const auto& answer : answers) {
    StudioHarness h;
    const std::string board_status = h.board().status;
    h.script->calls.clear();
    // Queued before the click, so the prompt is answered as soon as it opens.
    ASSERT_TRUE(h.driver().queue_path_answer(answer).has_value());
    h.click("open-video");
    ASSERT_TRUE(h.driver().queue_path_answer(answer).has_value());
    h.click("open-pdf");
    // The text after << is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(h.script->calls.empty()) << h.script->calls.front();
    EXPECT_EQ(h.state().scene, 0u);
    EXPECT_EQ(h.board().status, board_status);
  }
}

TEST(LabStudio, PdfFileGoesToTheBoard) {
  StudioHarness h;
  h.click("open-pdf");
  auto shown = h.driver().path_prompt();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->title, "选择本地 PDF");
  ASSERT_TRUE(h.driver()
                  .answer_path_prompt(std::optional<std::vector<std::filesystem::path>>(
                      std::vector<std::filesystem::path>{"/nonexistent/讲义.pdf", "/nonexistent/other.pdf"}))
                  .has_value());
  h.app->run_until_idle();
  // The read error shows that the path arrived at the board; opening a PDF leaves the scene at 0.
  EXPECT_TRUE(h.board().status.starts_with("无法读取文件")) << h.board().status;
  EXPECT_EQ(h.state().scene, 0u);
}

// --- Layout -------------------------------------------------------------------

TEST(LabLayout, SnapshotReadingsFallBack) {
  const json null_snapshot;
  EXPECT_EQ(lab::status_line("", null_snapshot), "未加入通话");
  EXPECT_EQ(lab::statistics_line(null_snapshot), "到腾讯云 RTT 0 ms · 视频发送 / 接收 0 / 0 kbps · 接收丢包 0%");
  EXPECT_EQ(lab::mic_label(null_snapshot), "开麦");
  EXPECT_EQ(lab::camera_label(null_snapshot), "开摄像头");
  // A notice wins over the host's status.
  EXPECT_EQ(lab::status_line("房间名格式无效", json{{"status", "通话中"}}), "房间名格式无效");
  // An empty string is still a string and is shown as it is; only a missing or non-string status
  // takes the fallback.
  EXPECT_EQ(lab::status_line("", json{{"status", ""}}), "");
  EXPECT_EQ(lab::status_line("", json{{"status", 3}}), "未加入通话");
  EXPECT_EQ(lab::status_line("", json::array({"status"})), "未加入通话");
  EXPECT_EQ(lab::mic_label(json{{"mic", true}}), "静音");
  // Only a real boolean true counts as on; the number 1 does not.
  EXPECT_EQ(lab::mic_label(json{{"mic", 1}}), "开麦");
  EXPECT_EQ(lab::camera_label(json{{"camera", true}}), "关摄像头");
  // The float 35.5, the negative -1 and the string "3" each read as 0, and only 1200 passes.
  EXPECT_EQ(lab::statistics_line(json{{"rtt", 35.5}, {"txVideo", -1}, {"rxVideo", 1200}, {"downLoss", "3"}}),
            "到腾讯云 RTT 0 ms · 视频发送 / 接收 0 / 1200 kbps · 接收丢包 0%");
  // json(2.0) equals 2 in a plain comparison, so integer_is has to check the type before the
  // value.
  for (const json& phase : {json(2.0), json("2"), json(nullptr), json(true)}) {
    EXPECT_FALSE(lab::integer_is(json{{"phase", phase}}, "phase", 2)) << phase.dump();
  }
  EXPECT_TRUE(lab::integer_is(json{{"phase", 2}}, "phase", 2));
  // The parser stores a non-negative integer as unsigned, while a C++ int literal is stored as
  // signed; both must match.
  EXPECT_TRUE(lab::integer_is(json::parse(R"({"phase":2})"), "phase", 2)) << "unsigned as parsed";
}

TEST(LabLayout, MediaLineFollowsTheScene) {
  struct Case {
    std::uint32_t scene;
    json snapshot;
    std::string line;
  };
  // An error wins even when videoReady is true. Its value is printed as JSON, so a number appears
  // bare and a string keeps its quotes. Scene 0 ignores the snapshot and shows the document name
  // passed in.
  const Case cases[] = {
      {1, json{{"videoError", -11800}, {"videoReady", true}}, "视频无法播放（-11800），请换一个 MP4 / MOV 文件"},
      {1, json{{"videoError", "坏"}}, "视频无法播放（\"坏\"），请换一个 MP4 / MOV 文件"},
      {1, json::object(), "视频加载中…"},
      {1, json{{"videoReady", true}}, "原生播放器 · 使用画面下方控制条"},
      {2, json{{"webStatus", "网页已加载"}}, "网页已加载"},
      {2, json{{"webStatus", 7}}, "网页待加载"},
      {2, json(), "网页待加载"},
      {0, json{{"webStatus", "网页已加载"}}, "课堂测试.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(lab::media_line(c.scene, c.snapshot, "课堂测试.pdf"), c.line) << c.snapshot.dump();
}

TEST(LabLayout, NumberLines) {
  EXPECT_EQ(lab::zoom_label(1.0f), "100%");
  EXPECT_EQ(lab::zoom_label(0.5f), "50%");
  // 1.15f lies slightly below 1.15, so cutting off the exact product, 114.9999976, would print
  // 114%; the label has to round.
  EXPECT_EQ(lab::zoom_label(1.15f), "115%");
  // Pages count from zero in the model and from one on screen.
  EXPECT_EQ(lab::page_label(0, 3), "1 / 3");
  // In order: strokes, points, milliseconds of the last build, and frames painted.
  lab::Summary summary{12, 3456, 3.0, 9};
  EXPECT_EQ(lab::counts_line(summary), "12 笔  /  3456 点");
  EXPECT_EQ(lab::build_line(summary), "最近一次画布构建：3.00 ms\n已绘制 9 帧\n仅 CPU 绘制指令耗时，\n不是输入到屏幕的延迟。");
}

TEST(LabLayout, HighlightsFollowTheState) {
  StudioHarness h;
  EXPECT_EQ(background_of(h, "rtc-join"), kUnlit);
  EXPECT_EQ(background_of(h, "scene-pdf"), kLit);
  EXPECT_EQ(background_of(h, "scene-video"), kUnlit);
  EXPECT_EQ(background_of(h, "pen"), kLit);
  EXPECT_EQ(background_of(h, "thin"), kLit);
  EXPECT_EQ(background_of(h, "thick"), kUnlit);
  EXPECT_EQ(background_of(h, "open-pdf"), kLit);
  h.script->status = json{{"phase", 2}};
  // Highlights are drawn from the polled snapshot, so a poll must come due before the join button
  // lights up.
  h.app->advance_clock(250ms);
  EXPECT_EQ(background_of(h, "rtc-join"), kLit);
  // Both entities are notified: the board for its own drawing, and the studio because the
  // highlighted buttons are drawn from board state.
  h.with([&](lab::Studio& s, lab::Studio::Context& cx) {
    s.board.update(cx, [](lab::Board& b, toolkit::Context<lab::Board>& inner) {
      // A width between the presets, so neither the thin nor the thick button may claim it.
      b.model.width = 5;
      b.model.set_tool(Tool::Pan);
      inner.notify();
    });
    cx.notify();
  });
  EXPECT_EQ(background_of(h, "thin"), kUnlit);
  EXPECT_EQ(background_of(h, "thick"), kUnlit);
  EXPECT_EQ(background_of(h, "pen"), kUnlit);
  EXPECT_EQ(background_of(h, "pan"), kLit);
}

TEST(LabLayout, SwatchRingShowsOnlyOnTheInkColour) {
  StudioHarness h;
  const auto ring = [&](const char* id) {
    h.redraw();
    const auto found = h.win().find(std::string(id));
    EXPECT_TRUE(found.has_value());
    // One pixel below the top edge at half width, where the white ring lies on the chosen swatch
    // and the swatch's own colour shows on the others.
    return pixel(h, {found->bounds.origin.x + found->bounds.size.width / 2, found->bounds.origin.y + 1});
  };
  EXPECT_EQ(ring("red"), 0xFFFFFFu);
  EXPECT_EQ(ring("green"), 0x52846Au);
  h.click("green");
  EXPECT_EQ(ring("green"), 0xFFFFFFu);
  EXPECT_EQ(ring("red"), 0xD36555u);
  h.with([&](lab::Studio& s, lab::Studio::Context& cx) {
    s.board.update(cx, [](lab::Board& b, toolkit::Context<lab::Board>& inner) {
      // No swatch has this colour, so the ring must vanish everywhere and not stay on the last one
      // chosen.
      b.model.color = 0x123456;
      inner.notify();
    });
    cx.notify();
  });
  for (const char* id : {"red", "blue", "green", "gold", "ink"}) EXPECT_NE(ring(id), 0xFFFFFFu) << id;
}

// "x,y wxh" of a placement, as numbers.
struct Placed {
  int x, y, width, height;
};
// Starts from zeros, so a text that does not parse gives defined values besides failing the count
// of four.
Placed placed(const std::string& text) {
  Placed p{};
  EXPECT_EQ(std::sscanf(text.c_str(), "%d,%d %dx%d", &p.x, &p.y, &p.width, &p.height), 4) << text;
  return p;
}

TEST(LabLayout, CanvasesPlaceTheNativeViews) {
  StudioHarness h;
  h.redraw();
  // Checked first because operator[] on a map would add an empty entry for a missing kind. Kind 0
  // is the call view and kind 1 the media view.
  ASSERT_TRUE(h.script->bounds.contains(0));
  const Placed call = placed(h.script->bounds[0]);
  EXPECT_EQ(call.width, 340);
  EXPECT_GT(call.y, 67);
  EXPECT_LT(call.y, 67 + 130);
  EXPECT_FALSE(h.script->bounds.contains(1)) << "scene 0 shows the board";
  h.click("scene-web");
  h.redraw();
  ASSERT_TRUE(h.script->bounds.contains(1));
  const auto sidebar = h.win().find("sidebar");
  ASSERT_TRUE(sidebar.has_value());
  const Placed media = placed(h.script->bounds[1]);
  // The media area ends where the sidebar begins and follows the window.
  EXPECT_EQ(media.x + media.width, int(sidebar->bounds.origin.x));
  EXPECT_EQ(media.x, 0);
  h.win().resize({1500, 900});
  h.redraw();
  // The window grew from 1300 to 1500, and all 200 must go to the media area while the sidebar
  // keeps its width.
  EXPECT_EQ(placed(h.script->bounds[1]).width, media.width + 200);
}

// --- Commands -----------------------------------------------------------------

TEST(LabCommands, RoomPromptOnlyWhenIdleAndOnlyValidNames) {
  struct Case {
    json phase;
    std::optional<std::string> answer;  // none: no prompt expected
    std::string room;
    std::string notice;
  };
  const std::string refused = "房间名仅支持 1–32 位字母、数字、下划线和短横线";
  // The first three rows are not the integer 0 and so open no prompt. An empty answer counts as
  // cancelled and keeps the old notice. 32 letters pass and 33 do not; spaces, dots, slashes and
  // an emoji are refused whatever their length.
  const Case cases[] = {
      {2, std::nullopt, "nz-cn-test", "old"},
      {0.0, std::nullopt, "nz-cn-test", "old"},
      {"0", std::nullopt, "nz-cn-test", "old"},
      {0, "", "nz-cn-test", "old"},
      {0, "room_2-b", "room_2-b", ""},
      {0, std::string(32, 'a'), std::string(32, 'a'), ""},
      {0, std::string(33, 'a'), "nz-cn-test", refused},
      {0, "   ", "nz-cn-test", refused},
      {0, "my room", "nz-cn-test", refused},
      {0, "../x", "nz-cn-test", refused},
      {0, "\xF0\x9F\x98\x80", "nz-cn-test", refused},
  };
  quro_test::ScopedEnvironment environment;
  environment.unset("KELU_RTC_TEST_ROOM");
  for (const Case& c : cases) {
    StudioHarness h;
    // A known text tells a notice left alone ("old") from one that was cleared ("").
    h.with([](lab::Studio& s, lab::Studio::Context&) { s.notice = "old"; });
    h.script->status = json{{"phase", c.phase}};
    if (c.answer) h.script->prompt_answers.push_back(*c.answer);
    h.click("room");
    EXPECT_EQ(h.script->calls_from("prompt").size(), c.answer ? 1u : 0u) << c.phase.dump();
    if (c.answer) {
      // Prompt kind 0 asks for the room and starts from the current name.
      EXPECT_EQ(h.script->calls_from("prompt")[0], "prompt 0 nz-cn-test");
    }
    EXPECT_EQ(h.state().room, c.room);
    EXPECT_EQ(h.state().notice, c.notice) << c.answer.value_or("(no prompt)");
  }
}

TEST(LabCommands, SwitchesReadAFreshSnapshot) {
  struct Case {
    const char* id;
    json snapshot;
    std::vector<std::string> calls;
  };
  // Each switch asks for the opposite of what the snapshot says, and anything but a true boolean
  // counts as off. So videoPlaying true only changes the scene, while the number 1 also starts the
  // player.
  const Case cases[] = {
      {"rtc-mic", json::object(), {"mic on"}},
      {"rtc-mic", json{{"mic", true}}, {"mic off"}},
      {"rtc-mic", json{{"mic", false}}, {"mic on"}},
      {"rtc-mic", json{{"mic", 1}}, {"mic on"}},
      {"rtc-camera", json(), {"camera on"}},
      {"rtc-camera", json{{"camera", true}}, {"camera off"}},
      {"scene-video", json{{"videoPlaying", true}}, {"scene 1"}},
      {"scene-video", json{{"videoPlaying", 1}}, {"scene 1", "player 0"}},
      {"scene-pdf", json(), {"scene 0"}},
      {"rtc-leave", json(), {"leave"}},
      {"web-back", json(), {"browser 1"}},
  };
  for (const Case& c : cases) {
    StudioHarness h;
    h.script->calls.clear();
    // The snapshot changes only at the click: the poll has not seen it.
    h.script->status = c.snapshot;
    h.click(c.id);
    EXPECT_EQ(h.script->calls, c.calls) << c.id << " " << c.snapshot.dump();
  }
}

TEST(LabCommands, WebCommandsLoadThenShowThePage) {
  quro_test::ScopedEnvironment environment;
  environment.unset("KELU_RTC_EMBED_PAGE");
  {
    // No answer is scripted, so the prompt comes back empty: nothing is loaded and the scene stays
    // where it was.
    StudioHarness h;
    h.script->calls.clear();
    h.click("open-web");
    EXPECT_EQ(h.script->calls, (std::vector<std::string>{"prompt 1 https://example.com/"}));
    EXPECT_EQ(h.state().scene, 0u);
  }
  // The variable replaces the address the prompt starts with; the answer is still what gets
  // loaded.
  environment.set("KELU_RTC_EMBED_PAGE", "http://127.0.0.1:9/_test/example");
  for (const char* answer : {"file:///etc/passwd", "javascript:alert(1)", "https://example.org/"}) {
    StudioHarness h;
    h.script->calls.clear();
    h.script->prompt_answers.push_back(answer);
    h.click("open-web");
    // The host refuses what is not http or https and says so in its status.
    EXPECT_EQ(h.script->calls, (std::vector<std::string>{"prompt 1 http://127.0.0.1:9/_test/example",
                                                         "web " + std::string(answer), "scene 2"}));
    EXPECT_EQ(h.state().scene, 2u);
  }
  StudioHarness h;
  h.script->calls.clear();
  // The demo page needs no address, so no prompt comes before the load.
  h.click("web-demo");
  EXPECT_EQ(h.script->calls, (std::vector<std::string>{"web " + std::string(lab::kTestPage), "scene 2"}));
  EXPECT_EQ(h.state().scene, 2u);
}

TEST(LabCommands, BoardButtonsActThenHandTheKeysToTheBoard) {
  // Tall enough for the whole sidebar, whose stress button sits low.
  StudioHarness h({1300, 1200});
  h.click("stress");
  // The stress button adds its 100 strokes as separate steps: one undo below takes back a single
  // stroke. The studio's summary must follow the model after every button.
  EXPECT_EQ(h.board().model.current().strokes.size(), 100u);
  EXPECT_EQ(h.state().summary.strokes, 100u);
  h.click("undo");
  EXPECT_EQ(h.board().model.current().strokes.size(), 99u);
  EXPECT_EQ(h.state().summary.strokes, 99u);
  h.click("redo");
  EXPECT_EQ(h.state().summary.strokes, 100u);
  h.click("clear");
  EXPECT_EQ(h.state().summary.strokes, 0u);

  // Keys reach the board right after a button, without a click on it.
  for (const char* id : {"pan", "thick", "next", "fit", "zoom-out"}) {
    // Focus is taken away first, so that only the click can have given it to the board.
    h.win().blur();
    h.click(id);
    EXPECT_TRUE(h.win().is_focused(h.board().focus)) << id;
    ASSERT_TRUE(h.driver().send_keystrokes("v").has_value());
    h.app->run_until_idle();
    EXPECT_EQ(h.board().model.tool, Tool::Select) << id;
    // Sets the tool back to Pen, so that Select in the next round can come only from that round's
    // key.
    h.click("pen");
    EXPECT_EQ(h.board().model.tool, Tool::Pen);
  }
  // Left over from the "thick" and "next" clicks in the loop; the keys and the other buttons
  // changed neither.
  EXPECT_EQ(h.board().model.width, 7.0f);
  EXPECT_EQ(h.board().model.page(), 1u);
}

TEST(LabCommands, ZoomAndPagesStopAtTheirEnds) {
  StudioHarness h;
  h.with([&](lab::Studio& s, lab::Studio::Context& cx) {
    // The upper end of the zoom range, so the zoom-in click below has nowhere to go.
    s.board.update(cx, [](lab::Board& b, toolkit::Context<lab::Board>&) { b.model.set_zoom(2.5f); });
  });
  // The board point under the middle of the view. Zooming by button works about the middle, so
  // this point must stay put while the zoom changes.
  const auto centre = [&] {
    const auto& b = h.board();
    return b.model.board_point({b.bounds.size.width / 2, b.bounds.size.height / 2});
  };
  const auto before = centre();
  h.click("zoom-in");
  EXPECT_EQ(h.board().model.zoom(), 2.5f);
  EXPECT_NEAR(centre().x, before.x, 0.01);
  EXPECT_NEAR(centre().y, before.y, 0.01);
  h.click("zoom-out");
  EXPECT_NEAR(h.board().model.zoom(), 2.5f * lab::commands::kZoomOut, 1e-5);
  EXPECT_NEAR(centre().x, before.x, 0.01);
  EXPECT_NEAR(centre().y, before.y, 0.01);
  h.click("previous");
  EXPECT_EQ(h.board().model.page(), 0u);
  const std::size_t last = h.board().model.pages().size() - 1;
  // Two clicks more than needed from page 0: with last = 2 the loop clicks four times, and the
  // extra ones must leave the page at 2.
  for (std::size_t i = 0; i <= last + 1; ++i) h.click("next");
  EXPECT_EQ(h.board().model.page(), last);
}

TEST(LabCommands, SwatchKeepsFocusAndTool) {
  StudioHarness h;
  // The pan button hands focus to the board, which gives the swatch click a focus and a tool to
  // preserve.
  h.click("pan");
  ASSERT_TRUE(h.win().is_focused(h.board().focus));
  const auto summaries = h.state().summary;
  h.click("green");
  EXPECT_EQ(h.board().model.color, 0x52846Au);
  EXPECT_EQ(h.board().model.tool, Tool::Pan);
  EXPECT_TRUE(h.win().is_focused(h.board().focus));
  // The reverse case: without focus beforehand, a swatch must set the colour and still leave the
  // board unfocused.
  h.win().blur();
  h.click("gold");
  EXPECT_EQ(h.board().model.color, 0xCAA64Du);
  EXPECT_FALSE(h.win().is_focused(h.board().focus)) << "a swatch moves no focus";
  EXPECT_EQ(h.state().summary.strokes, summaries.strokes);
}

}  // namespace
