/*
 * Walks the media check through its embed and RTC scripts against a scripted host. `CheckRig`
 * calls one step at a time with a chosen snapshot and time, so the tests can compare the stage,
 * the host calls and the error after every answer. Later tests spawn the whole task instead and
 * let the virtual clock drive it to a pass, a failure, a timeout or a closed window. The host's
 * `status` must be set before a step reads it, and results written to standard error are captured
 * around the run. Settings come from environment variables, which are put in place before the code
 * that reads them runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "lab/lab_studio_support.h"
#include "lab/media_check.h"
#include "testkit/environment.h"

namespace {

using namespace std::chrono_literals;
using lab_testing::StudioHarness;
using lab_testing::with_credentials;
using lab_testing::without_credentials;
using nlohmann::json;
using quro_core::kit::MonotonicTime;

// A check started now on the harness's clock, at `stage`.
struct CheckRig {
  StudioHarness h;
  lab::MediaCheck check;
  MonotonicTime now;

  explicit CheckRig(std::uint32_t stage = 0) {
    // Start and last progress share one instant, so the time limit and the progress interval both
    // count from the building of the rig.
    now = h.app->clock().now();
    check.started = now;
    check.last_progress = now;
    check.stage = stage;
    // Drops the calls made while the studio was opening, leaving only those made by the check.
    h.script->calls.clear();
  }
  // One step at `now + after` with the host answering `snapshot`.
  quro_core::Result<bool> embed(const json& snapshot, std::chrono::milliseconds after = 0ms) {
    h.script->status = snapshot;
    // `after` counts from the rig's fixed `now`, not from the previous call, and the app's clock
    // does not move. A test that simulates passing time has to pass growing values.
    return h.with([&](lab::Studio& s, lab::Studio::Context& cx) { return lab::embed_step(check, s, cx, now + after); });
  }
  quro_core::Result<bool> rtc(const json& snapshot, std::chrono::milliseconds after = 0ms) {
    h.script->status = snapshot;
    return h.with([&](lab::Studio& s, lab::Studio::Context& cx) { return lab::rtc_step(check, s, cx, now + after); });
  }
};


TEST(LabMediaCheck, EmbedScriptRunsInOrder) {
  quro_test::ScopedEnvironment environment;
  environment.set("KELU_RTC_EMBED_PAGE", "http://127.0.0.1:9/_test/example");
  CheckRig rig;
  testing::internal::CaptureStderr();
  struct Step {
    json snapshot;
    std::vector<std::string> calls;
    std::uint32_t stage;
    std::uint32_t scene;
  };
  // Each row is one answer and what it must cause. Stage 0 waits for page and video together, so
  // the first row goes nowhere. Stage 3 moves on whatever the answer is, even a null one. The last
  // row stays at stage 8, because the title has to be the full "Example Domain".
  const Step steps[] = {
      {json{{"webReady", true}}, {}, 0, 0},
      {json{{"webReady", true}, {"videoReady", true}}, {"scene 2", "embed 0"}, 1, 2},
      {json{{"webTest", true}}, {"scene 1", "player 0"}, 2, 1},
      {json{{"videoVisible", true}, {"videoMs", 1600}, {"materialWidth", 640.5}, {"materialHeight", 360}},
       {"scene 0"}, 3, 0},
      {json(), {}, 4, 0},
      {json{{"videoPlaying", false}, {"videoMs", 1620}}, {"scene 1", "player 2"}, 5, 1},
      {json{{"videoMs", 4801}}, {"player 0"}, 6, 1},
      {json{{"videoPlaying", true}, {"videoMs", 5501}}, {"scene 2", "embed 1"}, 7, 2},
      {json{{"webPersist", true}}, {"web http://127.0.0.1:9/_test/example"}, 8, 2},
      {json{{"webReady", true}, {"webTitle", "Example"}}, {}, 8, 2},
  };
  for (const Step& step : steps) {
    // Cleared per row, so that `calls` lists what this one step did and a repeated command cannot
    // hide among older ones.
    rig.h.script->calls.clear();
    auto done = rig.embed(step.snapshot);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_FALSE(*done);
    EXPECT_EQ(rig.h.script->calls, step.calls) << step.snapshot.dump();
    EXPECT_EQ(rig.check.stage, step.stage) << step.snapshot.dump();
    EXPECT_EQ(rig.h.state().scene, step.scene);
  }
  // 1600 appears only in the answer that left stage 2, so that is where the pause position is
  // taken. Stage 4 then compares 1620 with it.
  EXPECT_EQ(rig.check.paused_at_ms, 1600u);
  auto done = rig.embed(json{{"webReady", true}, {"webTitle", "Example Domain"}});
  // The capture is ended before the assertions, since a failing `ASSERT_TRUE` returns at once and
  // would leave standard error redirected.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(*done);
  EXPECT_EQ(err,
            "EMBED_SMOKE_OK WebKit_input=true WebKit_click=true WebKit_scroll=true WebKit_state_preserved=true "
            "external_https=false AVPlayer_display=true play_pause_seek=true hidden_video_paused=true "
            "{\"webReady\":true,\"webTitle\":\"Example Domain\"}\n")
      << "the stand-in page came over plain http";
}

TEST(LabMediaCheck, TheEmbedLineSaysHowTheOutsidePageCame) {
  const json snapshot{{"webReady", true}};
  const std::string tail = " AVPlayer_display=true play_pause_seek=true hidden_video_paused=true {\"webReady\":true}";
  const std::string head = "EMBED_SMOKE_OK WebKit_input=true WebKit_click=true WebKit_scroll=true WebKit_state_preserved=true ";
  EXPECT_EQ(lab::embed_passed_line("https://example.com/", snapshot), head + "external_https=true" + tail);
  EXPECT_EQ(lab::embed_passed_line("http://127.0.0.1:8080/_test/example", snapshot), head + "external_https=false" + tail);
  // Starting with the letters "https" is not enough to count as a secure page.
  EXPECT_EQ(lab::embed_passed_line("httpsx", snapshot), head + "external_https=false" + tail);
}

TEST(LabMediaCheck, EmbedEdges) {
  struct Case {
    std::uint32_t stage;
    std::uint64_t paused_at;
    json snapshot;
    std::optional<std::uint32_t> next;  // none: the step fails
  };
  // Every number is just one above its limit: 1201 over 1200 ms, 301 over 300 and 201 over 200.
  // Changing a single field is therefore enough to keep stage 2 waiting.
  const json shown{{"videoVisible", true}, {"videoMs", 1201}, {"materialWidth", 301}, {"materialHeight", 201}};
  const auto with = [&](const char* key, json value) {
    json changed = shown;
    changed[key] = std::move(value);
    return changed;
  };
  // Types matter as well as values: 1201.0 is no whole number of milliseconds and 1 is not `true`.
  // At stage 4 the video may be up to 150 ms from the pause position on either side, so 2150
  // passes against 2000 and 2151 fails. An absent or textual `videoMs` counts as 0, which is near
  // enough to 100 but not to 151. The limits 4800 and 5500 must be exceeded, not just reached.
  const Case cases[] = {
      {2, 0, shown, 3},
      {2, 0, with("videoMs", 1200), 2},
      {2, 0, with("videoMs", 1201.0), 2},
      {2, 0, with("materialWidth", 300), 2},
      {2, 0, with("materialHeight", 200.0), 2},
      {2, 0, with("videoVisible", 1), 2},
      {4, 2000, json{{"videoPlaying", false}, {"videoMs", 2150}}, 5},
      {4, 2000, json{{"videoPlaying", false}, {"videoMs", 1850}}, 5},
      {4, 2000, json{{"videoPlaying", false}, {"videoMs", 2151}}, std::nullopt},
      {4, 2000, json{{"videoPlaying", false}, {"videoMs", 1849}}, std::nullopt},
      {4, 2000, json{{"videoPlaying", true}, {"videoMs", 2000}}, std::nullopt},
      {4, 100, json{{"videoMs", "100"}}, 5},
      {4, 151, json::object(), std::nullopt},
      {5, 0, json{{"videoMs", 4800}}, 5},
      {6, 0, json{{"videoPlaying", true}, {"videoMs", 5500}}, 6},
      {8, 0, json{{"webReady", true}, {"webTitle", "example domain"}}, 8},
      {8, 0, json{{"webReady", false}, {"webTitle", "Example Domain"}}, 8},
  };
  for (const Case& c : cases) {
    CheckRig rig(c.stage);
    // The rig starts in the middle of the script, so the position that stage 2 would have recorded
    // is filled in by hand.
    rig.check.paused_at_ms = c.paused_at;
    auto done = rig.embed(c.snapshot);
    if (c.next) {
      ASSERT_TRUE(done.has_value()) << c.snapshot.dump() << ": " << done.error();
      EXPECT_EQ(rig.check.stage, *c.next) << c.snapshot.dump();
    } else {
      // Stage 4 is the only one here that fails outright. The others keep their stage and wait for
      // a better answer.
      ASSERT_FALSE(done.has_value()) << c.snapshot.dump();
      EXPECT_EQ(done.error(), "VIDEO_DID_NOT_PAUSE");
    }
  }
}

TEST(LabMediaCheck, ProgressAtMostEveryFiveSeconds) {
  CheckRig rig;
  testing::internal::CaptureStderr();
  // Sixty ticks of 200 ms make 12 seconds, which hold two gaps of five seconds and so two lines.
  for (int tick = 1; tick <= 60; ++tick) (void)rig.embed(json{{"webReady", false}}, tick * 200ms);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "MEDIA_CHECK_PROGRESS stage=0 {\"webReady\":false}\n"
            "MEDIA_CHECK_PROGRESS stage=0 {\"webReady\":false}\n");
}

TEST(LabMediaCheck, TimeLimit) {
  lab::MediaCheck check;
  check.started = MonotonicTime{} + 1000s;
  EXPECT_FALSE(lab::timed_out(check, check.started + 65s));
  // Elapsed time is cut to whole seconds before the comparison: 65.999 s still counts as 65, and
  // only 66 is over the limit.
  EXPECT_FALSE(lab::timed_out(check, check.started + 65999ms));
  EXPECT_TRUE(lab::timed_out(check, check.started + 66s));
}

TEST(LabMediaCheck, RtcRefusalsFailTheFirstCycle) {
  quro_test::ScopedEnvironment environment;
  quro_test::TempDir folder;
  environment.unset("KELU_RTC_MIC");
  struct Case {
    const char* room;
    std::optional<std::string> real_mic;
    bool credentials;
    json snapshot;
    std::string failure;
  };
  // The room name is tested before the host's answer, and an `error` key counts even when its
  // value is null. The value is printed as JSON, which is why the text keeps its quotation marks.
  const Case cases[] = {
      {"", std::nullopt, true, json(), "房间名格式无效"},
      {"nz-cn-test", std::nullopt, false, json(), "缺少有效 TRTC_SDK_APP_ID"},
      {"nz-cn-test", "1", false, json(), "缺少有效 TRTC_SDK_APP_ID"},
      {"nz-cn-test", std::nullopt, true, json{{"error", nullptr}}, "RTC_ERROR null"},
      {"nz-cn-test", "0", true, json{{"error", "加入房间失败"}, {"phase", 0}}, "RTC_ERROR \"加入房间失败\""},
  };
  for (const Case& c : cases) {
    environment.set("KELU_RTC_TEST_ROOM", c.room);
    // Both branches are needed because all cases share one environment: a variable left from the
    // case before would change the outcome of this one.
    if (c.real_mic) {
      environment.set("KELU_RTC_REAL_MIC", *c.real_mic);
    } else {
      environment.unset("KELU_RTC_REAL_MIC");
    }
    if (c.credentials) {
      with_credentials(environment, folder);
    } else {
      without_credentials(environment);
    }
    // Built only after the variables are set, so that nothing in the studio or the check can read
    // the values of the previous case.
    CheckRig rig;
    auto done = rig.rtc(c.snapshot);
    ASSERT_FALSE(done.has_value()) << c.failure;
    EXPECT_EQ(done.error(), c.failure);
  }
}

// The synthetic run and the two microphone variants, from the join to the
// exit: what is joined, when media counts, the lines.
TEST(LabMediaCheck, RtcRunsToTheExitCallback) {
  struct Case {
    std::optional<std::string> real_mic;
    std::string join;
    json media;  // the snapshot once media flows
    bool plays_video;
    std::string success;
  };
  // In the synthetic run, pictures and sound both have to flow. The microphone variants list no
  // video fields, so there sound is enough.
  const json video{{"phase", 2}, {"firstRemote", true}, {"rxVideo", 900}, {"txVideo", 800}, {"rxFps", 30},
                   {"firstAudio", true}, {"rxAudio", 40}};
  const json audio{{"phase", 2}, {"firstAudio", true}, {"rxAudio", 40}, {"micCapture", "system"}, {"micUnit", "running"},
                   {"micDevices", json::array({json{{"id", "sink.monitor"}, {"name", "Monitor"}},
                                               json{{"id", "sine-1"}, {"name", "Lab Sine"}}})}};
  // The variable has three meanings: absent gives the synthetic run with video, "0" a run without
  // hardware capture that waits only for sound, and "1" the real microphone. Only "1" changes the
  // join call and the success line.
  const Case cases[] = {
      {std::nullopt, "join nz-cn-test 1111", video, true,
       "RTC_SMOKE_OK native_macos=true synthetic=true hardware_capture=false exit_callback=true"},
      {"0", "join nz-cn-test 1111", json{{"phase", 2}, {"firstAudio", true}, {"rxAudio", 1}}, false,
       "RTC_SMOKE_OK native_macos=true synthetic=true hardware_capture=false exit_callback=true"},
      {"1", "join nz-cn-test 0010", audio, false,
       "RTC_SMOKE_OK native_macos=true synthetic=false hardware_capture=true exit_callback=true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.real_mic.value_or("synthetic"));
    quro_test::ScopedEnvironment environment;
    quro_test::TempDir folder;
    with_credentials(environment, folder);
    environment.unset("KELU_RTC_TEST_ROOM");
    // Set in all three variants, although only the hardware run may act on it. There "Sine" finds
    // the device named "Lab Sine" and selects it by its id, `sine-1`.
    environment.set("KELU_RTC_MIC", "Sine");
    if (c.real_mic) {
      environment.set("KELU_RTC_REAL_MIC", *c.real_mic);
    } else {
      environment.unset("KELU_RTC_REAL_MIC");
    }
    CheckRig rig;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(rig.rtc(json{{"phase", 1}}).has_value());
    EXPECT_EQ(rig.h.script->calls, (std::vector<std::string>{c.join}));
    EXPECT_EQ(rig.check.stage, 1u);
    // In the room, media not yet flowing; then the microphone that is not
    // "running" keeps the hardware run waiting.
    json waiting = c.media;
    // With no audio received, the step enters stage 2 but must not set `media_ok_at`, which starts
    // the countdown to the leave.
    waiting["rxAudio"] = 0;
    ASSERT_TRUE(rig.rtc(waiting, 200ms).has_value());
    EXPECT_EQ(rig.check.stage, 2u);
    EXPECT_FALSE(rig.check.media_ok_at.has_value());
    // The device is chosen in this step, before media flows, so the answer has to be saved before
    // the calls are cleared.
    const bool selected = rig.h.script->called("select sine-1");
    rig.h.script->calls.clear();
    ASSERT_TRUE(rig.rtc(c.media, 400ms).has_value());
    ASSERT_TRUE(rig.check.media_ok_at.has_value());
    EXPECT_EQ(rig.h.script->calls, c.plays_video ? (std::vector<std::string>{"scene 1", "player 0"})
                                                 : std::vector<std::string>{});
    // Eight whole seconds in the room, then the leave; the exit ends it.
    for (int tick = 3; tick <= 41; ++tick) {
      // Media counted from 400 ms. Tick 41 is at 8200 ms, 7.8 seconds later, and must not leave
      // yet. Tick 42, at 8400 ms, completes the eight seconds.
      auto done = rig.rtc(c.media, tick * 200ms);
      ASSERT_TRUE(done.has_value());
      EXPECT_FALSE(*done);
    }
    EXPECT_FALSE(rig.h.script->called("leave"));
    ASSERT_TRUE(rig.rtc(c.media, 42 * 200ms).has_value());
    EXPECT_TRUE(rig.h.script->called("leave"));
    json gone = c.media;
    // Leaving is not the end: the step reports done only once the host says that the exit callback
    // was seen.
    gone["exitSeen"] = true;
    gone["phase"] = 0;
    auto done = rig.rtc(gone, 43 * 200ms);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(*done);
    EXPECT_TRUE(err.ends_with(c.success + "\n")) << err;
    const auto count = [&](std::string_view prefix) {
      std::size_t lines = 0;
      // `at` moves one past each hit. Without that step the search would find the same line for
      // ever.
      for (std::size_t at = 0; (at = err.find(prefix, at)) != std::string::npos; ++at) ++lines;
      return lines;
    };
    EXPECT_EQ(count("RTC_MEDIA_OK {"), 1u);
    if (c.real_mic == "1") {
      // The printed form tells a chosen device from none: `Some` with the id in quotes, or `None`
      // with `selected=false`.
      EXPECT_NE(err.find("RTC_MIC Some(\"sine-1\") selected=true\n"), std::string::npos) << err;
      EXPECT_TRUE(selected);
    } else if (!c.real_mic) {
      EXPECT_NE(err.find("RTC_MIC None selected=false\n"), std::string::npos) << err;
      EXPECT_FALSE(selected);
    }
    // The audio line comes once a second after media, only with the
    // variable present.
    const std::size_t audio_lines = count("RTC_AUDIO rx=");
    // Media flows from 0.4 s to the exit at 8.6 s, so one line a second gives 8 to 10, with room
    // for how the ends fall. The audio lines take the place of the progress lines. Without them,
    // 8.6 seconds hold one gap of five seconds and so one progress line.
    if (c.real_mic) {
      EXPECT_GE(audio_lines, 8u);
      EXPECT_LE(audio_lines, 10u);
      EXPECT_EQ(count("MEDIA_CHECK_PROGRESS"), 0u);
    } else {
      EXPECT_EQ(audio_lines, 0u);
      EXPECT_EQ(count("MEDIA_CHECK_PROGRESS"), 1u);
    }
    if (c.real_mic == "1") {
      EXPECT_NE(err.find("RTC_AUDIO rx=40 remoteVolume=null micVolume=null micUnit=\"running\" decoded=null\n"),
                std::string::npos);
    }
  }
}

// The whole task as the shell starts it: its end decides the exit status.
void run_whole_check(bool rtc, const json& snapshot) {
  StudioHarness h;
  h.script->status = snapshot;
  h.app->spawn([weak = h.studio.downgrade(), window = toolkit::AnyWindowHandle(h.window.id()), rtc](toolkit::App& cx) {
          return lab::run_media_check(weak, window, rtc, cx);
        })
      .detach();
  // 400 * 200 ms = 80 seconds of virtual time, well beyond the limit of 66. If the check does not
  // end the process, the function returns and the death test fails.
  for (int i = 0; i < 400; ++i) h.app->advance_clock(200ms);
}

TEST(LabMediaCheckDeathTest, EndsWithItsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The variable is set inside the statement, so only the child process sees the empty room name
  // and later tests keep their environment.
  EXPECT_EXIT(
      {
        setenv("KELU_RTC_TEST_ROOM", "", 1);
        run_whole_check(true, json());
      },
      testing::ExitedWithCode(1), "MEDIA_CHECK_FAILED: 房间名格式无效\n$");
  // A page that never gets ready runs into the time limit, which has status 2 to set it apart from
  // the 1 of a failed step.
  EXPECT_EXIT(run_whole_check(false, json{{"webReady", false}}), testing::ExitedWithCode(2),
              "MEDIA_CHECK_PROGRESS stage=0 .*MEDIA_CHECK_TIMEOUT\n$");
}

TEST(LabMediaCheck, PassQuitsTheApplication) {
  quro_test::ScopedEnvironment environment;
  environment.set("KELU_RTC_EMBED_PAGE", "http://127.0.0.1:9/_test/example");
  StudioHarness h;
  bool quit = false;
  h.app->on_quit([&](toolkit::App&) { quit = true; });
  // This answer lacks `videoReady`, so the check cannot leave stage 0 before the loop starts to
  // feed it.
  h.script->status = json{{"webReady", true}, {"webTitle", "Example Domain"}};
  testing::internal::CaptureStderr();
  h.app->spawn([weak = h.studio.downgrade(), window = toolkit::AnyWindowHandle(h.window.id())](toolkit::App& cx) {
          return lab::run_media_check(weak, window, false, cx);
        })
      .detach();
  // Stage 0 wants the video too; then the script is walked by the host's
  // answers alone.
  const json answers[] = {
      json{{"webReady", true}, {"videoReady", true}},
      json{{"webTest", true}},
      json{{"videoVisible", true}, {"videoMs", 2000}, {"materialWidth", 640}, {"materialHeight", 360}},
      json{{"videoPlaying", false}, {"videoMs", 2000}},
      json{{"videoPlaying", false}, {"videoMs", 2000}},
      json{{"videoMs", 5000}},
      json{{"videoPlaying", true}, {"videoMs", 5600}},
      json{{"webPersist", true}},
      json{{"webReady", true}, {"webTitle", "Example Domain"}},
  };
  // Nine answers match stages 0 to 8, one per 200 ms tick. Their order is fixed: an answer given
  // too early is spent on a stage that ignores it. The 2000 ms recorded at stage 2 has to come
  // back at stage 4, or the check would stop with an error.
  for (const json& answer : answers) {
    h.script->status = answer;
    h.app->advance_clock(200ms);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(quit);
  EXPECT_NE(err.find("EMBED_SMOKE_OK "), std::string::npos) << err;
}

}  // namespace

namespace {

TEST(LabMediaCheck, AGoneWindowEndsTheCheckSilently) {
  StudioHarness h;
  // Not ready, so the check would stay at stage 0 and go on writing progress lines if it were
  // still alive.
  h.script->status = json{{"webReady", false}};
  testing::internal::CaptureStderr();
  h.app->spawn([weak = h.studio.downgrade(), window = toolkit::AnyWindowHandle(h.window.id())](toolkit::App& cx) {
          return lab::run_media_check(weak, window, false, cx);
        })
      .detach();
  // Closed before the clock moves, so the check finds its window gone when it next wakes up.
  h.win().close_now();
  // Well past the time limit: a check still running would have ended the
  // process by now.
  for (int i = 0; i < 400; ++i) h.app->advance_clock(200ms);
  // The searched text begins the progress, failure and timeout lines alike, so one search rules
  // out all three.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("MEDIA_CHECK"), std::string::npos);
}

}  // namespace
