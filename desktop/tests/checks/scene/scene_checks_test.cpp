// The board checks' own parts, headless on virtual time: the polled and
// counted loops, the rules the smoke check reads the board by, the
// courseware check's channel to a (fake) page and the pure parts of its
// script.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "checks/scene/courseware_channel.h"
#include "checks/scene/courseware_check.h"
#include "checks/scene/media_smoke.h"
#include "checks/scene/runner.h"
#include "checks/scene/smoke.h"
#include "checks/scene/video_smoke.h"
#include "fake_media_support.h"
#include "scene/board/board_support.h"
#include "testkit/environment.h"

namespace scene_checks_tests {

namespace {

using namespace std::chrono_literals;
using board_testing::BoardHarness;
using board_testing::FakeNatives;
using board_testing::fixed_id;
using quro_core::Result;
namespace model = quro_core::scene::model;
namespace checks = scene::checks;
namespace cw = scene::courseware_check;

// --- The loops ---------------------------------------------------------------

class Loops : public testing::Test {
 protected:
  void start(std::function<toolkit::Task<Result<void>>(toolkit::App&)> loop) {
    h_.app->spawn([this, loop = std::move(loop)](toolkit::App& app) -> toolkit::Task<void> {
          auto task = loop(app);
          result_ = co_await std::move(task);
        })
        .detach();
    h_.app->run_until_idle();
  }
  checks::Harness harness() { return checks::Harness{toolkit::AnyWindowHandle(h_.window.id()), h_.board, {}}; }
  std::chrono::milliseconds since_start() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(h_.app.clock.now() - start_);
  }

  BoardHarness h_;
  quro_core::kit::MonotonicTime start_ = h_.app.clock.now();
  std::optional<Result<void>> result_;
  std::vector<std::chrono::milliseconds> steps_;
};

TEST_F(Loops, ACheckDoneAtItsFirstPollEndsAfterOneInterval) {
  start([&](toolkit::App& app) {
    return checks::polled(app, harness(), {50ms, 25, "scene smoke timeout at {}", 10},
                          [&](scene::Board& b, toolkit::Window&, toolkit::Context<scene::Board>&, std::int32_t&) {
                            steps_.push_back(since_start());
                            EXPECT_GT(b.paint_count, 0u) << "each step sees the board painted";
                            return true;
                          });
  });
  h_.app->advance_clock(49ms);
  EXPECT_FALSE(result_.has_value());
  h_.app->advance_clock(1ms);
  ASSERT_TRUE(result_.has_value());
  EXPECT_TRUE(result_->has_value());
  EXPECT_EQ(steps_, std::vector{50ms});
}

TEST_F(Loops, TheDeadlineStopsAtWholeSecondsNamingTheStage) {
  start([&](toolkit::App& app) {
    return checks::polled(app, harness(), {50ms, 25, "scene smoke timeout at {}", 10},
                          [&](scene::Board&, toolkit::Window&, toolkit::Context<scene::Board>&, std::int32_t& stage) {
                            if (stage == 10) stage = 11;  // moves on once, then waits for ever
                            return false;
                          });
  });
  h_.app->advance_clock(24999ms);
  EXPECT_FALSE(result_.has_value()) << "24.999 s is 24 whole seconds";
  h_.app->advance_clock(1ms);
  ASSERT_TRUE(result_.has_value());
  ASSERT_FALSE(result_->has_value());
  EXPECT_EQ(result_->error(), "scene smoke timeout at 11");
}

TEST_F(Loops, AWindowThatIsGoneStopsTheCheck) {
  int steps = 0;
  start([&](toolkit::App& app) {
    return checks::polled(app, harness(), {60ms, 50, "video smoke timeout at {}", 0},
                          [&](scene::Board&, toolkit::Window&, toolkit::Context<scene::Board>&, std::int32_t&) {
                            ++steps;
                            return false;
                          });
  });
  h_.app->advance_clock(60ms);
  EXPECT_EQ(steps, 1);
  h_.win().remove_window();
  h_.app->advance_clock(60ms);
  ASSERT_TRUE(result_.has_value());
  ASSERT_FALSE(result_->has_value());
  EXPECT_EQ(result_->error(), "window not found");
  EXPECT_EQ(steps, 1);
}

TEST_F(Loops, CountedStepsComeInOrderAPaceApart) {
  std::vector<int> numbers;
  start([&](toolkit::App& app) {
    return checks::counted(app, harness(), 16, 140ms,
                           [&](toolkit::Window&, toolkit::App&, int n) {
                             numbers.push_back(n);
                             steps_.push_back(since_start());
                           });
  });
  h_.app->advance_clock(16 * 140ms);
  ASSERT_TRUE(result_.has_value());
  EXPECT_TRUE(result_->has_value());
  ASSERT_EQ(numbers.size(), 16u);
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(numbers[static_cast<std::size_t>(n)], n);
    EXPECT_EQ(steps_[static_cast<std::size_t>(n)], 140ms * (n + 1));
  }
}

// A step waits past its pause until the program has settled (taken the
// input the step before posted): here that is 100 ms after the second
// step's pause, and the later steps keep their pace from there.
TEST_F(Loops, ACountedStepWaitsUntilTheProgramHasSettled) {
  std::chrono::milliseconds settles_at{0};
  start([&](toolkit::App& app) {
    return checks::counted(
        app, harness(), 4, 140ms,
        [&](toolkit::Window&, toolkit::App&, int n) {
          steps_.push_back(since_start());
          if (n == 0) settles_at = since_start() + 240ms;
        },
        [&] { return since_start() >= settles_at; });
  });
  h_.app->advance_clock(4 * 140ms + 100ms);
  ASSERT_TRUE(result_.has_value());
  EXPECT_TRUE(result_->has_value());
  ASSERT_EQ(steps_.size(), 4u);
  EXPECT_EQ(steps_[0], 140ms);
  EXPECT_EQ(steps_[1], 380ms);
  EXPECT_EQ(steps_[2], 520ms);
  EXPECT_EQ(steps_[3], 660ms);
}

// --- What the smoke check reads -------------------------------------------------

TEST(SmokeRules, InkIsVisibleOnlyWhenItOverlapsTheBoardStrictly) {
  BoardHarness h({800, 600});
  h.redraw();
  const toolkit::Bounds painted = h.state().bounds;
  ASSERT_GT(painted.size.width, 100);
  struct Case {
    const char* name;
    model::Frame frame;
    bool visible;
  };
  // At zoom 1 and no pan a board point shows at the bounds' origin plus the point.
  const float right = painted.size.width;
  const float bottom = painted.size.height;
  const Case cases[] = {
      {"inside", {{10, 10}, {40, 20}}, true},
      {"touches the left edge from outside", {{-40, 10}, {40, 20}}, false},
      {"touches the right edge from outside", {{right, 10}, {40, 20}}, false},
      {"touches the bottom edge from outside", {{10, bottom}, {40, 20}}, false},
      {"overlaps the right edge", {{right - 1, 10}, {40, 20}}, true},
  };
  h.with([&](scene::Board& b, auto&) {
    b.model.set_view({0, 0}, 1);
    std::uint8_t n = 1;
    for (const Case& c : cases) b.model.doc.objects.push_back(board_testing::ink_object(fixed_id(n++), {{0, 0}, {1, 1}}, c.frame));
  });
  const auto visible = checks::visible_inks(h.state());
  std::uint8_t n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::find(visible.begin(), visible.end(), fixed_id(n++)) != visible.end(), c.visible);
  }
}

TEST(SmokeRules, TheAnnotationIsTheFirstUnlistedPageBoundInk) {
  BoardHarness h;
  const auto pdf_id = fixed_id(1);
  h.with([&](scene::Board& b, auto&) {
    model::BoardObject pdf{pdf_id, "PDF", model::Pdf{fixed_id(9), model::SharedPoints(std::vector<model::XY>{{600, 760}}), 0},
                           {{0, 0}, {300, 380}}, std::nullopt};
    b.model.doc.objects.push_back(pdf);
    b.model.doc.objects.push_back(board_testing::ink_object(fixed_id(2), {{0, 0}, {1, 1}}, {{5, 5}, {10, 10}}));  // free ink
    for (std::uint8_t n : {3, 4}) {
      auto ink = board_testing::ink_object(fixed_id(n), {{0, 0}, {1, 1}}, {{5, 5}, {10, 10}});
      ink.attachment = model::Attachment{model::AttachmentKind::Page, 0, pdf_id, {600, 760}};
      b.model.doc.objects.push_back(ink);
    }
  });
  const std::vector<model::Uuid> none;
  EXPECT_EQ(checks::find_annotation(h.state(), none), fixed_id(3));
  const std::vector<model::Uuid> first{fixed_id(3)};
  EXPECT_EQ(checks::find_annotation(h.state(), first), fixed_id(4)) << "listed ids are skipped";
  const std::vector<model::Uuid> both{fixed_id(3), fixed_id(4)};
  EXPECT_EQ(checks::find_annotation(h.state(), both), std::nullopt) << "free ink never counts";
}

TEST(VideoRules, SoundIsTheMutedFlagAndAWholePercentage) {
  struct Case {
    bool muted;
    double volume;
    std::pair<bool, std::uint8_t> sound;
  };
  for (const Case& c : {Case{true, 0.4, {true, 40}}, Case{false, 0.405, {false, 41}}, Case{false, 1.7, {false, 100}},
                       Case{false, -0.3, {false, 0}}, Case{true, 0.004, {true, 0}}}) {
    SCOPED_TRACE(c.volume);
    scene::video::State state;
    state.muted = c.muted;
    state.volume = c.volume;
    EXPECT_EQ(scene::video_checks::sound_of(state), c.sound);
  }
}

// --- What the realtime media check reads --------------------------------------------

// A count or phase of the transport's status counts only as a JSON integer
// above 0: a text, a fraction, a flag or a negative number is none, so a
// status that lost its type never passes for a running call.
TEST(MediaSmokeStatus, OnlyIntegersAboveZeroArePositive) {
  struct Case {
    nlohmann::json status;
    std::optional<std::uint64_t> positive;
  };
  const Case cases[] = {
      {{{"rxAudio", 1}}, 1},
      {{{"rxAudio", 18446744073709551615u}}, 18446744073709551615u},
      {{{"rxAudio", 0}}, std::nullopt},
      {{{"rxAudio", -3}}, std::nullopt},
      {{{"rxAudio", 2.0}}, std::nullopt},
      {{{"rxAudio", "2"}}, std::nullopt},
      {{{"rxAudio", true}}, std::nullopt},
      {{{"rxAudio", nullptr}}, std::nullopt},
      {{{"other", 2}}, std::nullopt},
      {nlohmann::json::array({2}), std::nullopt},
      {nlohmann::json(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checks::positive_member(c.status, "rxAudio"), c.positive) << c.status.dump();
  }
}

// The first two stages against a fake transport: the join with the
// development credentials, then, once the remote participant's picture is
// there and not before, two windows of it, one of the own camera and a
// board video.
class MediaSmokeStages : public testing::Test {
 protected:
  MediaSmokeStages() {
    std::ofstream(folder_ / "trtc.env") << "TRTC_SDK_APP_ID=1400000001\nTRTC_SECRET_KEY=k\n";
    env_.set("KELU_TRTC_ENV", (folder_ / "trtc.env").string());
    for (const char* key : {"TRTC_SDK_APP_ID", "TRTC_SECRET_KEY", "TRTC_USER_ID", "TRTC_USER_SIG"}) env_.unset(key);
    state_.media = h_.app->new_entity<scene::media::MediaSession>([this](scene::media::MediaSession::Context& cx) {
      return scene::media::MediaSession::create(cx, maker_.maker());
    });
    state_.video = folder_ / "clip.mp4";
    std::ofstream(state_.video) << "a video to the fake player";
  }
  bool step() {
    const bool done = h_.with([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      return checks::media_smoke_step(b, h_.win(), cx, stage_, state_);
    });
    h_.app->run_until_idle();
    return done;
  }
  const scene::media::MediaSession& media() { return state_.media.read(*h_.app); }

  quro_test::TempDir folder_;
  quro_test::ScopedEnvironment env_;
  BoardHarness h_;
  FakeNatives natives_{h_};
  desktop_testing::FakeMaker maker_;
  checks::MediaSmokeState state_;
  std::int32_t stage_ = 0;
};

TEST_F(MediaSmokeStages, OpensTwoViewsOfTheRemotePictureOnceItIsThere) {
  EXPECT_FALSE(step());
  ASSERT_EQ(stage_, 1);
  ASSERT_EQ(maker_.made.size(), 1u);
  EXPECT_EQ(maker_.last().joined_room, "scene-test");
  EXPECT_TRUE(maker_.last().joined_switches.synthetic);
  const std::string own = media().user;

  // In the room with a peer whose picture has not come yet: it waits.
  maker_.last().status = {{"phase", 2}, {"remotePresent", true}, {"remoteUser", "peer"}, {"remoteVideo", true}};
  maker_.last().frames[own] = desktop_testing::solid_picture(1, 32, 18);
  // A call showing no picture yet polls at the quiet pace.
  h_.app->advance_clock(scene::media::kQuietPollPeriod);
  EXPECT_FALSE(step());
  EXPECT_EQ(stage_, 1);
  EXPECT_TRUE(h_.state().model.doc.windows.empty());

  maker_.last().frames["peer"] = desktop_testing::solid_picture(1, 32, 18);
  h_.app->advance_clock(scene::media::kQuietPollPeriod);
  EXPECT_FALSE(step());
  EXPECT_EQ(stage_, 2);
  const auto& windows = h_.state().model.doc.windows;
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].source.participant, "peer");
  EXPECT_EQ(windows[1].source.participant, "peer");
  EXPECT_EQ(windows[2].source.participant, own);
  EXPECT_EQ(state_.second, windows[1].id);
  EXPECT_LT(windows[0].frame.position.x, windows[1].frame.position.x) << "the two views side by side";
  EXPECT_EQ(h_.state().videos.size(), 1u) << "the board video is inserted beside them";
}

// --- The courseware check's channel ---------------------------------------------------

class Channel : public testing::Test {
 protected:
  Channel() : fakes_(h_) {
    check_.board = h_.board;
    check_.window = toolkit::AnyWindowHandle(h_.window.id());
    check_.inbox = std::make_shared<std::deque<scene::web::Message>>();
    check_.path = "index.html";
    check_.object = fixed_id(7);
    model::WebKind kind;
    kind.type = model::WebKind::Type::Package;
    kind.package_path = "/packages/good";
    h_.with([&](scene::Board& b, auto& cx) {
      b.model.doc.objects.push_back(
          model::BoardObject{check_.object, "课件检查", model::Web{fixed_id(8), "index.html", kind}, {{20, 20}, {400, 300}}, std::nullopt});
      b.changed(cx);
    });
    h_.redraw();
  }
  static nlohmann::json data(int step) { return nlohmann::json{{"step", step}}; }
  void post(scene::web::Message message) { check_.inbox->push_back(std::move(message)); }
  std::vector<std::string> sent() { return fakes_.pages() == 0 ? std::vector<std::string>{} : fakes_.page(0).calls; }

  BoardHarness h_;
  FakeNatives fakes_;
  cw::Check check_;
};

TEST_F(Channel, TheLaterMatchingStateIsTheAnswer) {
  using scene::web::message::State;
  post(State{2, data(1), "index.html"});
  post(State{3, data(9), "index.html"});
  post(State{2, data(2), "index.html"});
  auto drained = check_.drain(*h_.app, true, 2, "controller");
  ASSERT_TRUE(drained.answer.has_value());
  EXPECT_EQ((*drained.answer)["data"]["step"], 2);
  post(State{2, data(1), "index.html"});
  post(State{2, std::nullopt, "index.html"});
  EXPECT_FALSE(check_.drain(*h_.app, true, 2, "controller").answer.has_value())
      << "a later answer without data replaces a good one";
  post(State{2, data(1), std::nullopt});
  EXPECT_FALSE(check_.drain(*h_.app, true, 2, "controller").answer.has_value()) << "a page outside the package";
  post(State{2, data(1), "index.html"});
  EXPECT_FALSE(check_.drain(*h_.app, false, 2, "controller").answer.has_value()) << "no answer wanted";
  EXPECT_TRUE(check_.states.empty()) << "answers are kept only by the script";
}

TEST_F(Channel, CommitsAndRecordsWhileFollowingAreCountedKeptAndReported) {
  using namespace scene::web::message;
  post(Commit{data(1), "index.html"});
  post(Record{nlohmann::json{{"score", 1}}});
  (void)check_.drain(*h_.app, false, 0, "controller");
  EXPECT_TRUE(check_.failures.empty());
  post(Commit{data(2), "index.html"});
  post(Record{nlohmann::json{{"score", 2}}});
  post(Error{"boom"});
  (void)check_.drain(*h_.app, false, 0, "follower");
  EXPECT_EQ(check_.commits, 2u);
  EXPECT_EQ(check_.records, 2u);
  EXPECT_EQ(check_.states.size(), 2u) << "a commit while following is still kept";
  EXPECT_EQ(check_.failures, (std::vector<std::string>{"跟随时提交了状态", "跟随时交了记录", "页面错误：boom"}));
}

TEST_F(Channel, AConnectAnswersWithTheRoleAndKeepsThePathItCarries) {
  using scene::web::message::Connect;
  post(Connect{false, data(1), std::nullopt});
  auto drained = check_.drain(*h_.app, false, 0, "follower");
  EXPECT_TRUE(drained.connected);
  EXPECT_EQ(check_.path, "index.html") << "a connect without a path keeps the one there";
  EXPECT_EQ(check_.failures, std::vector<std::string>{"连接：页面没有提供状态或不在课件范围内"});
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent().back(), R"({"type":"role","role":"follower"})");
  post(Connect{false, data(1), "second.html"});
  EXPECT_TRUE(check_.drain(*h_.app, false, 0, "controller").connected);
  EXPECT_EQ(check_.path, "second.html");
  EXPECT_EQ(sent().back(), R"({"type":"role","role":"controller"})");
}

TEST_F(Channel, AStateIsKeptOnceAndABadOneIsReported) {
  check_.keep("index.html", nlohmann::json{{"a", 1}, {"b", 2}}, "读取");
  check_.keep("index.html", nlohmann::json{{"b", 2}, {"a", 1}}, "读取");
  check_.keep("second.html", nlohmann::json{{"a", 1}, {"b", 2}}, "读取");
  check_.keep("../outside.html", nlohmann::json{{"a", 1}}, "提交");
  check_.keep("index.html", std::nullopt, "连接");
  EXPECT_EQ(check_.states.size(), 2u);
  EXPECT_EQ(check_.pages, (std::set<std::string>{"index.html", "second.html"}));
  ASSERT_EQ(check_.failures.size(), 2u);
  EXPECT_TRUE(check_.failures[0].starts_with("提交：")) << check_.failures[0];
  EXPECT_EQ(check_.failures[1], "连接：页面没有提供状态或不在课件范围内");
}

TEST_F(Channel, AskIdsCountFromOneAndAnUnansweredAskEndsEmpty) {
  std::vector<std::optional<cw::Json>> answers;
  h_.app->spawn([&](toolkit::App& app) -> toolkit::Task<void> {
       for (int n = 0; n < 2; ++n) {
         cw::Json read;
         read["type"] = "read";
         auto asked = check_.ask(app, read, "controller");
         answers.push_back(co_await std::move(asked));
       }
     })
      .detach();
  h_.app->run_until_idle();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent().back(), R"({"type":"read","id":1})");
  post(scene::web::message::State{1, data(4), "index.html"});
  h_.app->advance_clock(40ms);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].has_value());
  EXPECT_EQ((*answers[0])["data"]["step"], 4);
  EXPECT_EQ(sent().back(), R"({"type":"read","id":2})");
  h_.app->advance_clock(40ms * (cw::kAnswerRounds - 1));
  EXPECT_EQ(answers.size(), 1u) << "the page has 75 rounds";
  h_.app->advance_clock(40ms);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1].has_value());
}

// --- The script's pure parts ----------------------------------------------------------

TEST(CoursewareScript, SettingsReadDecimalNumbersOnly) {
  struct Case {
    std::optional<std::string_view> text;
    std::uint32_t clicks;
  };
  for (const Case c : {Case{"+5", 5}, Case{"", 60}, Case{"x", 60}, Case{"-1", 60}, Case{"4294967296", 60},
                       Case{"4294967295", 4294967295u}, Case{"0", 0}, Case{"++5", 60}, Case{std::nullopt, 60}}) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    EXPECT_EQ(cw::clicks_setting(c.text), c.clicks);
  }
  EXPECT_EQ(cw::read_u64("18446744073709551615"), 18446744073709551615ULL);
  EXPECT_EQ(cw::read_u64("18446744073709551616"), std::nullopt);
}

TEST(CoursewareScript, ClickNumbersWrapAt32Bits) {
  EXPECT_EQ(cw::click_number(0), 17u);
  EXPECT_EQ(cw::click_number(1), 2654435778u);
  EXPECT_EQ(cw::click_number(2), 1013904243u) << "(2 × 2654435761 + 17) mod 2^32";
}

TEST(CoursewareScript, TheShuffleIsFixed) {
  std::vector<cw::Json> none;
  cw::shuffle(none);
  EXPECT_TRUE(none.empty());
  std::vector<cw::Json> one{cw::Json(0)};
  cw::shuffle(one);
  EXPECT_EQ(one, std::vector<cw::Json>{cw::Json(0)});
  std::vector<cw::Json> five;
  for (int n = 0; n < 5; ++n) five.emplace_back(n);
  cw::shuffle(five);
  // The xorshift from 2654435769, one draw per place from the last down.
  std::vector<int> wanted{0, 1, 2, 3, 4};
  std::uint64_t x = 2654435769ULL;
  for (std::size_t i = 4; i >= 1; --i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::swap(wanted[i], wanted[x % (i + 1)]);
  }
  std::vector<int> shuffled;
  for (const auto& value : five) shuffled.push_back(value.get<int>());
  EXPECT_EQ(shuffled, wanted);
  EXPECT_NE(shuffled, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(CoursewareScript, RepeatsInARowAreReportedOnceAndTheReportStopsAtTwenty) {
  std::vector<std::string> failures{"a", "a", "b", "a", "a", "a"};
  cw::drop_repeats(failures);
  EXPECT_EQ(failures, (std::vector<std::string>{"a", "b", "a"}));
  cw::Check check;
  for (int n = 0; n < 25; ++n) check.failures.push_back("失败 " + std::to_string(n));
  const auto lines = cw::failure_report(check, 4);
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines.front(), "COURSEWARE_CHECK_FAILED states=0 pages=0 commits=0 restores=4");
  EXPECT_EQ(lines[1], "  - 失败 0");
  EXPECT_EQ(lines.back(), "  - 失败 19");
}

TEST(CoursewareScript, ThePackageFolderIsMadeAbsoluteAndAnEmptyOneStaysEmpty) {
  // The empty argument has no absolute form: it must come back, not throw.
  EXPECT_EQ(cw::package_root(""), std::filesystem::path());
  EXPECT_EQ(cw::package_root("/packs/one"), std::filesystem::path("/packs/one"));
  EXPECT_EQ(cw::package_root("one"), std::filesystem::current_path() / "one");
}

TEST(CoursewareScript, APatchIsCutByCharactersNotBytes) {
  const std::string long_text(400, 'x');
  EXPECT_EQ(cw::cut(long_text, 300).size(), 300u);
  std::string chinese;
  for (int n = 0; n < 301; ++n) chinese += "字";
  EXPECT_EQ(cw::cut(chinese, 300).size(), 900u);
  EXPECT_EQ(cw::cut("短", 300), "短");
  cw::Json before;
  before["path"] = "index.html";
  before["data"]["step"] = 1;
  cw::Json after = before;
  after["data"]["step"] = 2;
  EXPECT_EQ(cw::patch_text(before, after), R"({"data":{"step":2}})");
}

}  // namespace

}  // namespace scene_checks_tests
