// The screen-share check's choice of a screen from pickers the fake
// transport offers, and when a side sees what a step expects.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "checks/room/screen_share_check.h"
#include "scene/media/session_fixture.h"

namespace screen_share_check_tests {

namespace {

namespace share = workspace::room::screen_share_check;
using nlohmann::json;
using workspace::checks::Role;

// Drives a real media session over a fake transport to test which screen the share check picks,
// then tests by plain values when a side has seen what a step expects. The fixture joins a room
// and reports phase 2 before a test body runs. Its choose helper resets the picker, loads the
// offered sources into the transport, opens the picker and asks the check for a screen. The step
// tests below it need no session, as they pass their sights in by hand.
class ScreenShareCheck : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    create_session();
    auto joined = with([&](MediaSession& s, MediaSession::Context& cx) {
      return s.join_with("owner", {.user_id = "me", .user_sig = "sig", .private_map_key = "key", .sdk_app_id = 1},
                         std::nullopt, false, true, true, true, window(), cx);
    });
    // A failed join ends the set-up here, and GoogleTest then skips the test body.
    ASSERT_TRUE(joined);
    // Work queued by the join runs to its end before the phase is reported.
    app_->run_until_idle();
    status(json{{"phase", 2}});
  }

  // The picker opened over `sources`; none leaves it closed.
  quro_core::Result<std::uint32_t> choose(std::optional<transport::ScreenSources> sources, bool capture) {
    // All cases share one session, so the picker left open by the case before has to be closed
    // first.
    with([](MediaSession& s, MediaSession::Context& cx) { s.close_picker(cx); });
    if (sources) {
      // The sources must be in place before the picker opens over them on the next line.
      maker_.last().sources = *sources;
      with([](MediaSession& s, MediaSession::Context& cx) { s.open_picker(cx); });
    }
    return share::first_screen(session(), capture);
  }
};

// Two pixels by one at four bytes each, which is why the buffer holds 8 bytes.
transport::Image thumbnail() { return transport::Image{2, 1, std::vector<std::uint8_t>(8, 0xFF)}; }

TEST_F(ScreenShareCheck, TheFirstScreenIsTheGeneratedOneOrACapturedScreenWithItsThumbnail) {
  const transport::ScreenSource generated{0, "屏幕", false, std::nullopt};
  // The third value marks a window, as opposed to a screen. Both windows carry thumbnails, so they
  // are passed over for being windows and not for lacking a picture.
  const transport::ScreenSource window_a{0, "文档窗口", true, thumbnail()};
  const transport::ScreenSource window_b{1, "浏览器", true, thumbnail()};
  struct Case {
    const char* name;
    std::optional<transport::ScreenSources> sources;
    bool capture;
    std::optional<std::uint32_t> index;  // none: the failure below
    const char* failure;
  };
  // Without capture the offer must be one screen with the permission on, so a second choice or a
  // false flag fails. With capture the windows are skipped and the first screen needs a thumbnail:
  // after two windows the answer is 2, the screen's place in the whole list and not among the
  // screens.
  const Case cases[] = {
      {"the picker closed", std::nullopt, false, std::nullopt, "the picker opens for one allowed to share"},
      {"windows only", transport::ScreenSources{{window_a, window_b}, true}, true, std::nullopt, "a screen is offered"},
      {"the permission off", transport::ScreenSources{{generated}, false}, false, std::nullopt,
       "the generated screen is the only choice"},
      {"two choices without capture", transport::ScreenSources{{generated, generated}, true}, false, std::nullopt,
       "the generated screen is the only choice"},
      {"capture without a thumbnail", transport::ScreenSources{{generated}, true}, true, std::nullopt,
       "a captured screen has a thumbnail"},
      {"the generated screen", transport::ScreenSources{{generated}, true}, false, 0u, ""},
      {"windows before the screen count", transport::ScreenSources{{window_a, window_b, {2, "屏幕 1", false, thumbnail()}}, true},
       true, 2u, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = choose(c.sources, c.capture);
    if (c.index) {
      ASSERT_TRUE(chosen) << chosen.error();
      EXPECT_EQ(*chosen, *c.index);
    } else {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error(), c.failure);
    }
  }
}

TEST(ScreenShareSteps, EachSideSeesTheShareItsStepExpects) {
  const auto& shares = share::kSteps[0];
  const auto& stops = share::kSteps[1];
  const auto& student_shares = share::kSteps[2];
  // The values are the phase, whether this side shares, whether a remote sharer is named, the
  // number of remote frames if there is a picture, and whether this side may share.
  const share::ShareSight sharing{2, true, false, std::nullopt, false};
  const share::ShareSight nothing{2, false, false, std::nullopt, false};
  const share::ShareSight nothing_allowed{2, false, false, std::nullopt, true};
  const share::ShareSight remote_two{2, false, true, 2, false};
  const share::ShareSight remote_three{2, false, true, 3, false};
  // A sharer is named but there is no frame count, which the check must not take for a visible
  // share.
  const share::ShareSight named_not_shown{2, false, true, std::nullopt, false};
  struct Case {
    const char* name;
    share::ShareStep step;
    Role role;
    share::ShareSight sight;
    bool converged;
  };
  // Two remote frames are too few and three are enough. After the stop, a permission still on
  // holds the student back but not the teacher. In the student's own step, sharing is not enough
  // while its permission flag is false.
  const Case cases[] = {
      {"the teacher shares", shares, Role::Teacher, sharing, true},
      {"the teacher not yet", shares, Role::Teacher, nothing, false},
      {"the student sees two frames", shares, Role::Student, remote_two, false},
      {"the student sees three", shares, Role::Student, remote_three, true},
      {"a named sharer without a picture", shares, Role::Student, named_not_shown, false},
      {"nobody after the stop", stops, Role::Teacher, nothing, true},
      {"a share still named after the stop", stops, Role::Student, remote_three, false},
      {"a student still allowed after the stop", stops, Role::Student, nothing_allowed, false},
      {"the teacher is not asked for its permission", stops, Role::Teacher, nothing_allowed, true},
      {"the student shares without its permission seen", student_shares, Role::Student, sharing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seen = share::converged(c.step, c.role, c.sight);
    // Not converged yet is an ordinary false and not an error, so all the cases here must return a
    // value first.
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(*seen, c.converged);
  }
  // The teacher's sharing flag is as the step wants it, but the phase is 0. That is reported as an
  // error and not as false, because sharing must not end the call.
  const auto left = share::converged(shares, Role::Teacher, share::ShareSight{0, true, false, std::nullopt, false});
  ASSERT_FALSE(left);
  EXPECT_EQ(left.error(), "assertion `left == right` failed: sharing stopped RTC\n  left: 0\n right: 2");
}

}  // namespace

}  // namespace screen_share_check_tests
