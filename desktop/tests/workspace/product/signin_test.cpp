// The sign-in screen against the local test service, headless on virtual
// time: the variants of the form, its checks and field errors, the code
// countdown, every way in, cancelling a browser sign-in, keys, the layout,
// the address settings, the account block and the built-in check.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "headless_support.h"
#include "checks/product/login_smoke.h"
#include "links.h"
#include "product_window_support.h"
#include "testkit/catalog_control.h"
#include "testkit/environment.h"
#include "testkit/service_control.h"
#include "testkit/test_service.h"
#include "workspace/assets.h"
#include "workspace/bind_keys.h"
#include "workspace/product/product_root.h"
#include "workspace/product/signin/signin.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using workspace::product::Page;
using workspace::product::ProductRoot;
namespace login = workspace::product::login;

// The second and third of the four studios in the account test. They differ only in their last
// group, so a switch between them shows only if the whole id is compared.
constexpr const char* kSignInTenant = "11111111-2222-4333-8444-555555555555";
constexpr const char* kOtherTenant = "11111111-2222-4333-8444-666666666666";

// ---- Window-free pieces -----------------------------------------------------

TEST(SignInLayout, FollowsTheWindowSize) {
  struct Case {
    float width, height;
    float brand, side;
    bool wide, short_window;
  };
  // The rows sit on both sides of the limits: 821 is wide and 820 is not, 759 is short and 760 is
  // not. In the last three rows the brand leaves 420 px beside it (900 − 480, 821 − 401, 820 −
  // 400), while 1300 leaves 574.6.
  const Case cases[] = {
      {1300, 900, 725.4f, 79.3f, true, false},
      {900, 900, 480, 36, true, false},
      {821, 759, 401, 36, true, true},
      {820, 760, 400, 36, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const login::Layout sizes = login::layout(c.width, c.height);
    EXPECT_NEAR(sizes.brand, c.brand, 0.01f);
    EXPECT_NEAR(sizes.side, c.side, 0.01f);
    EXPECT_EQ(sizes.wide, c.wide);
    EXPECT_EQ(sizes.short_window, c.short_window);
    EXPECT_GE(sizes.art_width, 280.0f);
    EXPECT_LE(sizes.art_width, 660.0f);
    EXPECT_LE(sizes.art_height, sizes.art_width / 1.43f + 0.01f);
    EXPECT_LE(sizes.art_height, 390.0f);
    // The paper follows the height of the art after that has been clamped: with an art height of
    // 390 it is 267.
    EXPECT_NEAR(sizes.paper, sizes.art_height - 123.0f, 0.01f);
  }
  // 1300 × 900: A = 725.4 − 158.6 = 566.8, G = min(396.4, 390 … 455 → 390).
  EXPECT_NEAR(login::layout(1300, 900).art_width, 566.8f, 0.01f);
  EXPECT_NEAR(login::layout(1300, 900).art_height, 390.0f, 0.01f);
  // A short window: H − 445 clamps at 160.
  EXPECT_NEAR(login::layout(1300, 500).art_height, 160.0f, 0.01f);
  // At this width the art stops shrinking at its lower bound of 280.
  EXPECT_NEAR(login::layout(600, 900).art_width, 280.0f, 0.01f);
}

TEST(SignInChecks, EmailAddresses) {
  struct Case {
    const char* typed;
    bool valid;
  };
  // 243 letters and the 12 bytes of "@example.com". It is a named string because the last row of
  // the table keeps a pointer into it, which has to stay valid through the loop.
  const std::string long_address = std::string(243, 'a') + "@example.com";  // 255 bytes
  // Blanks around the address are accepted, even the wide U+3000, but a blank inside it is
  // refused, U+00A0 included. An empty part in the middle of the domain passes ("a@b..c"), while a
  // dot at its start or end does not.
  const Case cases[] = {
      {"a@b.c", true},
      {" A@Example.COM ", true},
      {"a@b..c", true},
      {"\u3000name@example.com\t", true},
      {"", false},
      {"example.com", false},
      {"@example.com", false},
      {"a@example", false},
      {"a@.example.com", false},
      {"a@example.com.", false},
      {"a@b@example.com", false},
      {"a b@example.com", false},
      {"a\u00A0b@example.com", false},
      {long_address.c_str(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(login::valid_email(c.typed), c.valid) << c.typed;
  // Dropping one letter gives the longest length that passes, so this and the last row pin the
  // limit from both sides.
  EXPECT_TRUE(login::valid_email(long_address.substr(1)));  // 254 bytes
  EXPECT_EQ(login::normalised_email(" A@Example.COM "), "a@example.com");
  // Lower-casing reaches letters outside ASCII, too.
  EXPECT_EQ(login::normalised_email("ÄÖ@Example.COM"), "äö@example.com");
}

TEST(SignInChecks, MailedCodes) {
  struct Case {
    const char* typed;
    bool good;
  };
  // Exactly six ASCII digits after the blanks around them are removed; full-width digits are
  // refused although they look like a code.
  const Case cases[] = {{"246810", true}, {"  246810 ", true}, {"24681", false}, {"2468101", false},
                        {"24681a", false}, {"２４６８１０", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(login::code_well_formed(c.typed), c.good) << c.typed;
}

TEST(SignInChecks, SecondsLeftRoundUp) {
  // A fixed time point, so the results do not depend on a running clock.
  const quro_core::kit::MonotonicTime now{};
  EXPECT_EQ(login::seconds_left(std::nullopt, now), 0u);
  EXPECT_EQ(login::seconds_left(now, now), 0u);
  EXPECT_EQ(login::seconds_left(now - 1s, now), 0u);
  // Any started second counts as a whole one: 200 ms give 1 and 29.2 s give 30. The count
  // therefore reaches 0 only when the deadline itself is reached.
  EXPECT_EQ(login::seconds_left(now + 200ms, now), 1u);
  EXPECT_EQ(login::seconds_left(now + 29200ms, now), 30u);
  EXPECT_EQ(login::seconds_left(now + 60s, now), 60u);
}

TEST(SignInChecks, RoleLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"owner", "所有者"}, {"admin", "管理员"}, {"teacher", "老师"}, {"student", "学生"}, {"Owner", "学生"}, {"", "学生"}};
  // A role that is not known exactly, such as "Owner" or the empty one, gets the student's label.
  for (const auto& [role, label] : cases) EXPECT_EQ(login::role_label(role), label) << role;
}

// ---- The window ---------------------------------------------------------------

class SignInWindow : public desktop_testing::ProductWindowTest {
 protected:
  using ProductWindowTest::ProductWindowTest;

  std::string text(const ProductRoot::Input& input) { return root().text_of(input, *app_); }
  bool focused(const ProductRoot::Input& input) {
    const toolkit::Window* window = app_->window(window_.id());
    return window->is_focused(input.read(*app_).focus_handle);
  }
  // Real time: a browser sign-in waits for its loopback callback.
  template <class F>
  bool eventually(F done, std::chrono::milliseconds limit = 20s) {
    // Each round lets the app work before it asks, so a condition that already holds returns
    // without a sleep. The pause gives other threads and processes real time to get on, which
    // advancing the virtual clock would not do.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      app_->run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    // Time ran out. The caller has to check the result, since nothing is reported here.
    return false;
  }
};

TEST_F(SignInWindow, TheDevelopmentVariantSignsInWithTestIdentities) {
  open();
  // The form's variant depends on the service's configuration, so the element checks below mean
  // nothing without it.
  ASSERT_TRUE(root().config.has_value());
  for (const char* id : {"auth-dev-teacher", "auth-dev-student", "auth-settings", "auth-help", "auth-join", "login-brand"}) {
    EXPECT_TRUE(shows(id)) << id;
  }
  // The identities replace the browser button and the e-mail form instead of standing beside them.
  // The mobile settings link belongs to the narrow layout.
  for (const char* id : {"auth-browser", "auth-submit", "auth-tab-code", "auth-retry", "auth-settings-mobile"}) {
    EXPECT_FALSE(shows(id)) << id;
  }
  click("auth-dev-student");
  // A catalog is the sign of a finished sign-in throughout these tests; the status is printed
  // because it holds the reason when there is none.
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  EXPECT_TRUE(shows("workbench"));
  EXPECT_FALSE(shows("login"));
}

// "已退出登录" above the identities must not move them: a second click
// aimed at the student's link would land on the teacher's button.
TEST_F(SignInWindow, SigningOutLeavesTheIdentitiesWhereTheyWere) {
  open();
  // A missing element is reported here and gives empty bounds. Two missing elements would compare
  // as equal, but the test has failed by then.
  const auto place = [&](const char* id) {
    const auto found = driver().find(toolkit::ElementId(std::string(id)));
    EXPECT_TRUE(found.has_value()) << id;
    return found ? found->bounds : toolkit::Bounds{};
  };
  // Taken before the first sign-in, while no notice stands above the identities.
  const auto teacher = place("auth-dev-teacher");
  const auto student = place("auth-dev-student");
  click("auth-dev-student");
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  click("logout");
  // The notice is asserted first, because equal positions prove nothing unless it is really on the
  // screen.
  ASSERT_TRUE(shows("auth-dev-student"));
  ASSERT_EQ(root().status, "已退出登录");
  EXPECT_EQ(place("auth-dev-teacher"), teacher);
  EXPECT_EQ(place("auth-dev-student"), student);
}

TEST_F(SignInWindow, WithoutAServiceTheEmailFormWaitsForAConnection) {
  open({"quroclass", "--login-ui-smoke"});
  EXPECT_FALSE(root().client.has_value());
  for (const char* id : {"auth-tab-code", "auth-tab-password", "auth-send", "auth-submit", "auth-retry"}) {
    EXPECT_TRUE(shows(id)) << id;
  }
  // Inactive without a client: a press only redraws.
  set_text(root().email_input, "a@example.com");
  click("auth-send");
  click("auth-submit");
  EXPECT_TRUE(root().status.empty());
  EXPECT_FALSE(root().busy);
  // "重新连接" connects to the address in the settings input.
  click("auth-retry");
  EXPECT_TRUE(root().client.has_value()) << root().status;
  EXPECT_TRUE(shows("auth-dev-teacher"));
}

TEST_F(SignInWindow, ABusyPressOnlyRedraws) {
  open();
  with_root([](ProductRoot& s, toolkit::Window&, ProductRoot::Context& cx) {
    // The busy state is set by hand, with the inputs disabled to match, so no request has to be
    // held open. The notify makes the window draw that state before the presses.
    s.busy = true;
    s.set_login_inputs_enabled(false, cx.app());
    cx.notify();
  });
  // Compared after the presses, so an action that advanced it is noticed even if it left nothing
  // else behind.
  const auto run = root().generation;
  for (const char* id : {"auth-dev-teacher", "auth-dev-student", "auth-help", "auth-settings"}) click(id);
  EXPECT_EQ(root().generation, run);
  EXPECT_EQ(root().login_panel, login::Panel::Form);
  EXPECT_FALSE(root().catalog.has_value());
}

TEST_F(SignInWindow, PanelsAndTheSettingsLinkPerLayout) {
  open({"quroclass"}, {1000, 720});
  EXPECT_TRUE(shows("auth-settings"));
  EXPECT_FALSE(shows("auth-settings-mobile"));
  click("auth-help");
  EXPECT_EQ(root().login_panel, login::Panel::Help);
  EXPECT_FALSE(shows("login-form"));
  // Goes from help straight to the settings, without passing through the form.
  click("auth-settings");
  EXPECT_EQ(root().login_panel, login::Panel::Settings);
  click("auth-back");
  EXPECT_EQ(root().login_panel, login::Panel::Form);

  // Narrow: no brand panel, the mobile link beside the version.
  (void)window_.update(*app_, [](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { window.delegate()->on_resize({820, 720}, 1.0f); });
  // 820 is the largest width that is not wide. The new layout has to be drawn before its elements
  // can be looked up.
  app_->run_until_idle();
  EXPECT_FALSE(shows("login-brand"));
  EXPECT_FALSE(shows("auth-settings"));
  click("auth-settings-mobile");
  EXPECT_EQ(root().login_panel, login::Panel::Settings);
}

TEST_F(SignInWindow, ServiceAddresses) {
  open();
  struct Case {
    std::string typed;
    const char* message;
  };
  // Each refusal has its own message, and the order of the checks shows in it: another scheme such
  // as ftp is told to use HTTPS, not that the address is invalid. A bare "/" with an empty query
  // is a format error and not a path.
  const Case cases[] = {
      {"", "请输入有效服务地址"},
      {"example.com", "请输入有效服务地址"},
      {"https://exa mple.com", "请输入有效服务地址"},
      {"https://example.com/api", "服务地址不能包含路径"},
      {"http://example.com", "远程服务必须使用 HTTPS"},
      {"ftp://example.com", "远程服务必须使用 HTTPS"},
      {"https://u@example.com", "服务地址格式无效"},
      {"https://example.com/?", "服务地址格式无效"},
  };
  click("auth-settings");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    set_text(root().address_input, c.typed);
    click("auth-save-settings");
    EXPECT_EQ(root().status, c.message);
    EXPECT_TRUE(root().status_error);
    // The window was connected when it opened, so a refused address also gives up the connection
    // it had.
    EXPECT_FALSE(root().client.has_value());
    EXPECT_EQ(root().login_panel, login::Panel::Settings);
    // The refused text stays as typed, blanks and all, so that it can be corrected.
    EXPECT_EQ(text(root().address_input), c.typed);
  }
  // A good address, typed loosely, connects and returns to the form.
  std::string loose = "  " + service_.url() + " ";
  set_text(root().address_input, loose);
  click("auth-save-settings");
  EXPECT_TRUE(root().client.has_value()) << root().status;
  EXPECT_EQ(root().login_panel, login::Panel::Form);
  EXPECT_TRUE(shows("auth-dev-teacher"));
}

TEST_F(SignInWindow, TheBuiltInCheckPassesInProcess) {
  open({"quroclass", "--login-ui-smoke"});
  // Set by the task below and empty until the check has ended, which tells a check that failed
  // from one that never finished.
  std::optional<quro_core::Result<void>> result;
  auto entity = *window_.root(*app_);
  app_->spawn([&, entity](toolkit::App& app) -> toolkit::Task<void> {
        auto task = login::run_smoke(toolkit::AnyWindowHandle(window_.id()), entity, app);
        result = co_await std::move(task);
      })
      .detach();
  // Starts the check and runs it to its first wait. The loop then moves virtual time on by 120 ms
  // up to twenty times, 2.4 s in all, so a check that hangs fails the assertion below instead of
  // blocking the test.
  app_->run_until_idle();
  for (int tick = 0; tick < 20 && !result; ++tick) app_->advance_clock(120ms);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value()) << result->error();
  // It ends in code mode, inputs enabled, a resend deadline ahead, no client.
  EXPECT_FALSE(root().password_mode);
  EXPECT_FALSE(root().busy);
  EXPECT_TRUE(root().email_input.read(*app_).enabled);
  EXPECT_FALSE(root().client.has_value());
  EXPECT_EQ(login::kSmokeMarker, "LOGIN_UI_OK standalone=true states=10 validation=true password_privacy=true no_network=true");
}

// ---- E-mail sign-in ----------------------------------------------------------------

class EmailSignIn : public SignInWindow {
 protected:
  // Both options are needed: with the e-mail method alone the test identities take the form's
  // place, as the account tests below rely on.
  EmailSignIn() : SignInWindow({"--method=email", "--development-only=false"}) {}

  // Only types and presses. While the countdown runs the button is inactive, so a call then sends
  // nothing, and the tests have to clear the deadline or advance the clock first.
  void request_code(const std::string& typed) {
    set_text(root().email_input, typed);
    click("auth-send");
  }
};

TEST_F(EmailSignIn, ChecksShowUnderTheirInputAndMoveTheFocus) {
  open();
  ASSERT_TRUE(root().config.has_value());
  EXPECT_TRUE(shows("auth-tab-code"));
  EXPECT_FALSE(shows("auth-dev-teacher"));

  // An empty form: the e-mail first, focus there.
  click("auth-submit");
  // The code is missing as well, but only the first problem is reported.
  EXPECT_EQ(root().error_field, login::Field::Email);
  EXPECT_EQ(root().status, login::kEmailMessage);
  EXPECT_TRUE(focused(root().email_input));
  EXPECT_FALSE(root().busy);

  // A valid address without a code asked for it.
  set_text(root().email_input, "a@example.com");
  click("auth-submit");
  EXPECT_EQ(root().error_field, login::Field::Code);
  EXPECT_EQ(root().status, "请先为当前邮箱获取验证码");
  EXPECT_TRUE(focused(root().code_input));

  // Password mode: an empty password; an invalid address reports only that.
  click("auth-tab-password");
  // Changing the tab clears the error of the mode that was left, field and notice together.
  EXPECT_FALSE(root().error_field.has_value());
  EXPECT_TRUE(root().status.empty());
  click("auth-submit");
  EXPECT_EQ(root().error_field, login::Field::Password);
  EXPECT_EQ(root().status, "请输入密码");
  EXPECT_TRUE(focused(root().password_input));
  // The password is still empty here, so this shows that the address is checked before it.
  set_text(root().email_input, "nobody");
  click("auth-submit");
  EXPECT_EQ(root().error_field, login::Field::Email);

  // "auth-send" with a bad address keeps the focus in the e-mail input.
  click("auth-tab-code");
  click("auth-send");
  EXPECT_EQ(root().error_field, login::Field::Email);
  EXPECT_TRUE(focused(root().email_input));
  // None of the presses above reached the service: every one of these checks comes before the
  // request.
  EXPECT_TRUE(quro_test::ServiceControl(service_.url()).requests("/v1/auth/email/").empty());
}

// The form's three inputs have the sign-in look inside the form's own
// frame: no grey border of their own, and a 45 px box (9 px of room above
// and below the text). Read from the drawn frame: the white run through the
// middle of the text reaches from the frame's top edge to its bottom one.
TEST_F(EmailSignIn, TheFormsInputsHaveTheTallSignInLook) {
  open();
  // Measures how many rows of pixels in one column are white without a break. Missing bounds or a
  // missing screenshot are reported and give 0, which also fails the comparison with 45.
  auto white_run = [&](const ProductRoot::Input& input, const char* name) {
    const auto bounds = input.read(*app_).last_bounds;
    EXPECT_TRUE(bounds.has_value()) << name;
    auto shot = driver().screenshot();
    EXPECT_TRUE(shot.has_value()) << name;
    if (!bounds || !shot) return 0;
    // A column just inside the right edge of the input, away from where its text starts, so that
    // no letter breaks the white run.
    const int x = static_cast<int>(bounds->origin.x + bounds->size.width) - 2;
    const int middle = static_cast<int>(bounds->origin.y + bounds->size.height / 2);
    // Slightly below full white is allowed for rounding in the drawing; a grey border is darker
    // and ends the run.
    auto white = [&](int y) {
      const auto pixel = shot->pixel(x, y);
      return pixel.r > 0.99f && pixel.g > 0.99f && pixel.b > 0.99f;
    };
    int top = middle;
    while (top > 0 && white(top - 1)) --top;
    int bottom = middle;
    while (bottom + 1 < shot->height && white(bottom + 1)) ++bottom;
    // Both ends belong to the run, hence the 1: rows 100 to 144 are 45.
    return bottom - top + 1;
  };
  // A focused input draws its focus border, so the run is its 45 px box;
  // an unfocused one shows white up to the frame.
  click("auth-tab-password");
  // At least and not exactly 45, since an unfocused input has no border to end the run at its box.
  // Password and code belong to different modes, so the tab is changed before each is measured.
  EXPECT_GE(white_run(root().email_input, "email"), 45);
  EXPECT_GE(white_run(root().password_input, "password"), 45);
  click("auth-tab-code");
  EXPECT_GE(white_run(root().code_input, "code"), 45);
}

TEST_F(EmailSignIn, ACodeSignsInForTheSameAddressInAnyCase) {
  open();
  request_code(" A@Example.COM ");
  ASSERT_TRUE(root().code_challenge.has_value()) << root().status;
  EXPECT_EQ(root().code_challenge->first, "a@example.com");
  EXPECT_TRUE(focused(root().code_input));
  EXPECT_FALSE(root().status_error);
  // The deadline is read against the app's virtual clock, so the full 60 seconds are still left
  // here however long the test takes.
  EXPECT_EQ(login::seconds_left(root().resend_at, app_.clock.now()), 60u);

  // A code for another address does not count.
  set_text(root().email_input, "b@example.com");
  // The code itself is right and only the address differs, so the refusal can only come from the
  // address.
  set_text(root().code_input, "246810");
  click("auth-submit");
  EXPECT_EQ(root().error_field, login::Field::Code);
  EXPECT_EQ(root().status, "请先为当前邮箱获取验证码");

  // A wrong code: the service's refusal in the notice, no field.
  set_text(root().email_input, "a@EXAMPLE.com");
  set_text(root().code_input, "111111");
  click("auth-submit");
  // This refusal comes from the service, unlike the one above: the address matched and the code
  // had six digits, so the request was sent.
  EXPECT_FALSE(root().catalog.has_value());
  EXPECT_EQ(root().status, "验证码错误或已过期");
  EXPECT_TRUE(root().status_error);
  EXPECT_FALSE(root().error_field.has_value());

  // Still counting down: "auth-send" is inactive, a press only redraws; the
  // request itself refuses too.
  quro_test::ServiceControl control(service_.url());
  // Compared as a count before and after, because the first request is already in the list.
  const auto asked = control.requests("/v1/auth/email/code").size();
  request_code("a@example.com");
  EXPECT_EQ(control.requests("/v1/auth/email/code").size(), asked);
  // Calls the method directly, past the inactive button, to reach its own check of the deadline.
  with_root([](ProductRoot& s, toolkit::Window&, ProductRoot::Context& cx) { s.send_email_code(cx); });
  EXPECT_EQ(root().status, "请等待 60 秒再发送验证码");
  EXPECT_EQ(control.requests("/v1/auth/email/code").size(), asked);
  app_->advance_clock(60s);
  request_code("a@example.com");
  // Blanks around a pasted code do no harm.
  set_text(root().code_input, " 246810 ");
  click("auth-submit");
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  EXPECT_TRUE(shows("workbench"));
}

TEST_F(EmailSignIn, TheCountdownTicksToZeroAndStops) {
  open();
  request_code("a@example.com");
  // One second at a time, so that each tick gets its turn. The assertion stops at the first wrong
  // value instead of repeating the failure for the rest of the minute.
  for (std::uint64_t left = 59; left > 0; --left) {
    app_->advance_clock(1s);
    ASSERT_EQ(login::seconds_left(root().resend_at, app_.clock.now()), left);
  }
  app_->advance_clock(1s);
  EXPECT_EQ(login::seconds_left(root().resend_at, app_.clock.now()), 0u);
  // The label is back; a later request goes out at once.
  request_code("a@example.com");
  // A full count again shows that the second request was really sent and answered.
  EXPECT_EQ(login::seconds_left(root().resend_at, app_.clock.now()), 60u);
}

TEST_F(EmailSignIn, CodeAnswersOutOfBoundsAreRefused) {
  open();
  quro_test::ServiceControl control(service_.url());
  const std::string good(43, 'c');
  struct Case {
    std::string challenge;
    int expires, retry;
    bool accepted;
  };
  // The challenge has to be exactly 43 characters long, a lifetime of 0 is refused, and the wait
  // may be anything tried from 0 to 3600 but not 3601.
  const Case cases[] = {
      {std::string(42, 'c'), 600, 60, false}, {std::string(44, 'c'), 600, 60, false}, {good, 0, 60, false},
      {good, 600, 3601, false},               {good, 600, 3600, true},                {good, 600, 0, true},
  };
  for (const Case& c : cases) {
    // One number that tells the rows apart: a length of 43 with a wait of 3601 reads 433601.
    SCOPED_TRACE(c.challenge.size() * 10000 + c.retry);
    // Removes what an earlier row may have left unused, so that each row meets only its own
    // answer.
    control.clear_faults();
    control.add_fault(quro_test::Fault("/v1/auth/email/code")
                          .times(1)
                          .status(200)
                          .content_type("application/json")
                          .body(ordered_json{{"challenge", c.challenge}, {"expiresIn", c.expires}, {"retryAfter", c.retry}}.dump()));
    with_root([](ProductRoot& s, toolkit::Window&, ProductRoot::Context&) {
      // An accepted row leaves a deadline that would make the next press inactive, and a challenge
      // that could pass for the next row's. Both have to go before the request.
      s.resend_at.reset();
      s.code_challenge.reset();
    });
    request_code("a@example.com");
    if (c.accepted) {
      EXPECT_TRUE(root().code_challenge.has_value()) << root().status;
      EXPECT_EQ(login::seconds_left(root().resend_at, app_.clock.now()), static_cast<std::uint64_t>(c.retry));
    } else {
      EXPECT_EQ(root().status, "验证码响应无效");
      EXPECT_FALSE(root().code_challenge.has_value());
    }
  }
  // "retryAfter" 0 leaves "auth-send" usable at once.
  click("auth-send");
  EXPECT_FALSE(root().status_error) << root().status;
}

TEST_F(EmailSignIn, PasswordsAfterSettingOneAndTheFormsOwnActions) {
  open();
  // The account test shows that a session without e-mail may not set a password, so this one
  // begins with a mailed code.
  request_code("teacher@example.com");
  set_text(root().code_input, "246810");
  click("auth-submit");
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  with_root([](ProductRoot& s, toolkit::Window&, ProductRoot::Context&) { s.page = Page(Page::Account); });
  ASSERT_TRUE(shows("set-password"));

  // Entries that differ only in a trailing blank are different.
  const std::string secret(16 * 1024, 'p');
  set_text(root().password_input, secret);
  set_text(root().confirm_input, secret + " ");
  click("set-password");
  EXPECT_EQ(root().status, "两次输入的密码不一致");
  // A mismatch keeps what was typed; only success, below, empties both inputs.
  EXPECT_EQ(text(root().password_input), secret);
  set_text(root().confirm_input, secret);
  click("set-password");
  EXPECT_EQ(root().status, "密码已设置，其他设备的登录已失效。");
  EXPECT_TRUE(text(root().password_input).empty());
  EXPECT_TRUE(text(root().confirm_input).empty());

  click("logout");
  ASSERT_FALSE(root().catalog.has_value());
  // The tabs and "auth-forgot" empty the password; reveal flips the mask.
  click("auth-tab-password");
  set_text(root().password_input, "typed");
  click("auth-reveal");
  EXPECT_TRUE(root().password_input.read(*app_).revealed);
  click("auth-reveal");
  EXPECT_FALSE(root().password_input.read(*app_).revealed);
  click("auth-forgot");
  EXPECT_FALSE(root().password_mode);
  EXPECT_TRUE(text(root().password_input).empty());
  EXPECT_EQ(root().status, "使用验证码登录后，可在账号设置中重设密码。");
  EXPECT_FALSE(root().status_error);
  EXPECT_TRUE(focused(root().email_input));

  // A wrong password, then the right one, sent unchanged; the input empties
  // as soon as the sign-in starts.
  click("auth-tab-password");
  // The password was set for the lower-case address, so the case of the address does not matter
  // here either.
  set_text(root().email_input, "Teacher@Example.com");
  set_text(root().password_input, "wrong");
  click("auth-submit");
  EXPECT_EQ(root().status, "邮箱或密码错误");
  // The input stays empty even after a refusal, so the next attempt has to type the password
  // again.
  EXPECT_TRUE(text(root().password_input).empty());
  set_text(root().password_input, secret);
  click("auth-submit");
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  const auto sent = quro_test::ServiceControl(service_.url()).requests("/v1/auth/email/password");
  // The last element is read below, which is not allowed on an empty list. It belongs to the
  // successful attempt, since the wrong password was sent before it.
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(nlohmann::json::parse(sent.back().body).at("password").get<std::string>(), secret);
}

TEST_F(EmailSignIn, EnterSubmitsOnlyFromTheForm) {
  open();
  (void)window_.update(*app_, [](ProductRoot& s, toolkit::Window& window, ProductRoot::Context& cx) {
    // Keys go to the focused element, so the focus is put in the form before any are sent.
    s.focus_input(window, s.email_input, cx.app());
  });
  app_->run_until_idle();
  ASSERT_TRUE(driver().send_keystrokes("space").has_value());
  app_->run_until_idle();
  EXPECT_FALSE(root().error_field.has_value());  // space never submits
  ASSERT_TRUE(driver().send_keystrokes("enter").has_value());
  app_->run_until_idle();
  // The error for the empty address is the sign that the submit ran.
  EXPECT_EQ(root().error_field, login::Field::Email);

  // Not in the help panel, nor with the join dialog open.
  with_root([](ProductRoot& s, toolkit::Window&, ProductRoot::Context&) {
    // Cleared so that a submit by the next key would show up as a new error.
    s.error_field.reset();
    s.status.clear();
    s.login_panel = login::Panel::Help;
  });
  ASSERT_TRUE(driver().send_keystrokes("enter").has_value());
  app_->run_until_idle();
  EXPECT_FALSE(root().error_field.has_value());
  with_root([](ProductRoot& s, toolkit::Window&, ProductRoot::Context&) {
    s.login_panel = login::Panel::Form;
    s.join = workspace::product::quick::Join{};
  });
  ASSERT_TRUE(driver().send_keystrokes("enter").has_value());
  app_->run_until_idle();
  EXPECT_FALSE(root().error_field.has_value());

  // Tab walks the form's controls.
  with_root([](ProductRoot& s, toolkit::Window&, ProductRoot::Context&) { s.join.reset(); });
  // The join dialog has to be closed first, so that the key reaches the form again.
  ASSERT_TRUE(driver().send_keystrokes("tab").has_value());
  app_->run_until_idle();
  EXPECT_FALSE(focused(root().email_input));
}

// ---- Account block --------------------------------------------------------------

class AccountBlock : public SignInWindow {
 protected:
  // Without the second option of the e-mail tests, the test identities stay on offer while the
  // method is still e-mail.
  AccountBlock() : SignInWindow({"--method=email"}) {}
};

TEST_F(AccountBlock, StudioLinesAndSwitching) {
  open();
  click("auth-dev-teacher");  // the development variant wins over "email"
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  quro_test::CatalogControl catalog(service_.url());
  // The position in this list is the index in the element ids below: 1 is the studio chosen first
  // and 2 the one switched to later.
  const std::string tenants[] = {"11111111-2222-4333-8444-000000000001", kSignInTenant, kOtherTenant,
                                 "11111111-2222-4333-8444-000000000004"};
  const char* roles[] = {"owner", "admin", "teacher", "Owner"};
  ordered_json memberships = ordered_json::array();
  for (int index = 0; index < 4; ++index) memberships.push_back({{"tenantId", tenants[index]}, {"role", roles[index]}});
  // Changes the account at the service only; the window learns of the four studios through the
  // refresh below.
  catalog.set_user("dev-teacher", ordered_json{{"displayName", "开发老师"}, {"memberships", memberships},
                                               {"invitations", ordered_json::array()}});
  with_root([&](ProductRoot& s, toolkit::Window&, ProductRoot::Context& cx) {
    s.page = Page(Page::Account);
    s.refresh(cx);
  });
  // Choose the second studio.
  with_root([&](ProductRoot& s, toolkit::Window&, ProductRoot::Context& cx) { s.switch_studio(kSignInTenant, cx); });
  ASSERT_EQ(root().catalog->tenant, std::optional<std::string>(kSignInTenant)) << root().status;
  // Switching leads to the home page, so the account page has to be opened again before its lines
  // can be checked.
  with_root([](ProductRoot& s, toolkit::Window&, ProductRoot::Context&) { s.page = Page(Page::Account); });
  EXPECT_TRUE(shows("set-password"));  // the service signs in by e-mail
  // The current studio has an id of its own in place of "tenant", so 0 and 3 are found under
  // "tenant" while 1 is not.
  EXPECT_TRUE(driver().exists(toolkit::ElementId(toolkit::SharedString("tenant"), 0)));
  EXPECT_FALSE(driver().exists(toolkit::ElementId(toolkit::SharedString("tenant"), 1)));
  EXPECT_TRUE(driver().exists(toolkit::ElementId(toolkit::SharedString("tenant-current"), 1)));
  EXPECT_TRUE(driver().exists(toolkit::ElementId(toolkit::SharedString("tenant"), 3)));

  // A failed switch has already gone home and keeps the catalog.
  quro_test::ServiceControl(service_.url()).add_fault(quro_test::Fault("/v1/account").times(1).status(503).message("服务暂停"));
  // The fault answers one request to the account address with 503, which makes just this switch
  // fail.
  ASSERT_TRUE(driver().click(toolkit::ElementId(toolkit::SharedString("tenant"), 2)).has_value());
  app_->run_until_idle();
  EXPECT_EQ(root().page, Page::Home);
  EXPECT_EQ(root().catalog->tenant, std::optional<std::string>(kSignInTenant));
  EXPECT_TRUE(root().status_error);

  // The fault is used up, so the same press now goes through.
  with_root([](ProductRoot& s, toolkit::Window&, ProductRoot::Context&) { s.page = Page(Page::Account); });
  ASSERT_TRUE(driver().click(toolkit::ElementId(toolkit::SharedString("tenant"), 2)).has_value());
  app_->run_until_idle();
  EXPECT_EQ(root().page, Page::Home);
  EXPECT_EQ(root().catalog->tenant, std::optional<std::string>(kOtherTenant)) << root().status;

  // A password shorter than the ten characters the block asks for stays
  // here, whether empty, "abc" or nine Chinese characters.
  with_root([](ProductRoot& s, toolkit::Window&, ProductRoot::Context&) { s.page = Page(Page::Account); });
  // The nine Chinese characters take 27 bytes in UTF-8, so this row fails if the length is counted
  // in bytes.
  for (const std::string shorter : {"", "abc", "一二三四五六七八九"}) {
    set_text(root().password_input, shorter);
    set_text(root().confirm_input, shorter);
    click("set-password");
    EXPECT_EQ(root().status, "密码至少需要 10 个字符") << shorter;
    EXPECT_TRUE(root().status_error);
  }
  EXPECT_EQ(quro_test::ServiceControl(service_.url()).requests("/v1/auth/email/password/set").size(), 0u);

  // Ten characters are sent; this account signed in without e-mail, so
  // the service refuses.
  set_text(root().password_input, "一二三四五六七八九十");
  set_text(root().confirm_input, "一二三四五六七八九十");
  click("set-password");
  EXPECT_EQ(root().status, "没有此操作权限");  // the refusal in the client's words
  EXPECT_TRUE(root().status_error);
  // Exactly one request: the three short entries added none.
  EXPECT_EQ(quro_test::ServiceControl(service_.url()).requests("/v1/auth/email/password/set").size(), 1u);
}

// ---- Browser sign-in -----------------------------------------------------------

class BrowserSignIn : public SignInWindow {
 protected:
  // The method is left at its default here, which gives the form with the browser button.
  BrowserSignIn() : SignInWindow({"--development-only=false"}) {}

  // A fake "xdg-open": `body` runs with the address as $1.
  void fake_browser(const std::string& body) {
    const std::filesystem::path script = bin_ / "xdg-open";
    {
      // The inner block closes the file before anyone runs it. Until then the text may still sit
      // in the buffer, and Linux refuses to execute a file that is open for writing.
      std::ofstream out(script);
      out << "#!/bin/sh\n" << body << "\nexit 0\n";
    }
    // A new file is not executable, and the search through PATH would pass over it.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    // In front of the old PATH, so that the script is found before a real xdg-open, while the
    // shell and python3 can still be found behind it.
    env_.set("PATH", bin_.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  }

  quro_test::TempDir bin_;
};

TEST_F(BrowserSignIn, TheBrowserCompletesTheSignIn) {
  // Hands the address and a role as JSON to a helper that plays the browser. The trailing & lets
  // the script end at once while the helper goes on, and its output is dropped.
  fake_browser(std::string("printf '{\"url\": \"%s\", \"role\": \"owner\"}' \"$1\" | python3 '") + QURO_SOURCE_DIR +
               "/tools/test-service/oidc-browser-test.py' >/dev/null 2>&1 &");
  open();
  EXPECT_TRUE(shows("auth-browser"));
  EXPECT_FALSE(shows("auth-submit"));
  EXPECT_FALSE(shows("auth-dev-teacher"));
  ASSERT_TRUE(driver().click(toolkit::ElementId("auth-browser")).has_value());
  // The answer comes from another process, so this waits in real time.
  EXPECT_TRUE(eventually([&] { return root().catalog.has_value(); })) << root().status;
  EXPECT_TRUE(shows("workbench"));
}

TEST_F(BrowserSignIn, CancelLeavesTheFormUsableAndDropsTheLateResult) {
  // Succeeds without opening anything, so no callback arrives and the sign-in stays pending until
  // it is cancelled.
  fake_browser("true");
  open();
  ASSERT_TRUE(driver().click(toolkit::ElementId("auth-browser")).has_value());
  EXPECT_TRUE(root().busy);
  EXPECT_EQ(root().status, "正在登录，请在浏览器完成验证…");
  ASSERT_TRUE(shows("auth-cancel"));
  // Kept from before the cancel, so that this run's flag can still be read whatever the window
  // holds afterwards.
  const auto flag = root().cancel;
  ASSERT_TRUE(driver().click(toolkit::ElementId("auth-cancel")).has_value());
  // The form is free at once, before the abandoned sign-in has had a chance to end.
  EXPECT_FALSE(root().busy);
  EXPECT_TRUE(root().status.empty());
  EXPECT_TRUE(flag->load());
  app_->run_until_idle();  // the abandoned sign-in ends; its result is dropped
  EXPECT_TRUE(root().status.empty());
  EXPECT_FALSE(root().catalog.has_value());
  EXPECT_FALSE(shows("auth-cancel"));
  // A second press starts a new sign-in with a fresh flag.
  ASSERT_TRUE(driver().click(toolkit::ElementId("auth-browser")).has_value());
  EXPECT_TRUE(root().busy);
  // The old flag stays set for good, so a new run that shared it would count as cancelled from the
  // start.
  EXPECT_NE(root().cancel, flag);
  ASSERT_TRUE(driver().click(toolkit::ElementId("auth-cancel")).has_value());
  app_->run_until_idle();
}

}  // namespace
