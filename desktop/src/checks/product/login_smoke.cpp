// "--login-ui-smoke": ten states of the sign-in window, driven through the
// root's own operations, each drawn at once, with no service and no
// network. A state that does not hold stops the check with its sentence.
#include "checks/product/login_smoke.h"

#include <chrono>

#include "checks/harness/run.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "workspace/product/product_root.h"
#include "workspace/product/signin/signin.h"

namespace workspace::product {
namespace {

using namespace std::chrono_literals;

// Two addresses, so that step 5 can hold a challenge for one while the input holds the other.
constexpr std::string_view kSmokeAddressA = "login1@example.com";
constexpr std::string_view kSmokeAddressB = "login2@example.com";
constexpr std::string_view kSmokeChallenge = "demo";
// 20 bytes: three Chinese characters, one emoji, seven ASCII letters.
constexpr std::string_view kSmokePassword = "测试用🔒woodcut";

// Turns the optional into fixed text so that expect_field can compare string views. An unset error
// reads "None", which equals no enumerator's text, so a missing error fails the expectation just
// as a wrong one does.
const char* smoke_field_name(const std::optional<login::Field>& field) {
  if (!field) return "None";
  switch (*field) {
    case login::Field::Email: return "Some(Email)";
    case login::Field::Code: return "Some(Code)";
    case login::Field::Password: return "Some(Password)";
  }
  return "None";
}

void smoke_set(const ProductRoot::Input& input, std::string_view text, toolkit::App& app) {
  input.update(app, [&](input::TextInput& view, input::TextInput::Context& inner) { view.set(toolkit::SharedString(std::string(text)), inner); });
}

void expect_field(const ProductRoot& s, login::Field wanted) {
  checks::expect_eq("s.error_field", std::string_view(smoke_field_name(s.error_field)),
                    std::string_view(smoke_field_name(wanted)));
}

// One state; the first expectation that fails stops the check.
void smoke_step(ProductRoot& s, int step, ProductRoot::Context& cx) {
  // The steps build on each other and must run in order: the address typed in step 2 is still in
  // the input when steps 3, 4 and 5 use it.
  toolkit::App& app = cx.app();
  switch (step) {
    case 0:
      checks::expect(!s.catalog, "s.data.is_none()");
      checks::expect(!s.client, "s.client.is_none()");
      return;
    // With no address typed yet, the attempt must stop at the email field and leave the root idle,
    // not waiting on a request.
    case 1:
      s.login_email(cx);
      expect_field(s, login::Field::Email);
      checks::expect(!s.busy, "!s.busy");
      return;
    // A filled address moves the complaint on to the next empty field, the code.
    case 2:
      smoke_set(s.email_input, kSmokeAddressA, app);
      s.login_email(cx);
      expect_field(s, login::Field::Code);
      return;
    // The same address in password mode must ask for the password instead of the code.
    case 3:
      s.switch_login_mode(true, cx);
      s.login_email(cx);
      expect_field(s, login::Field::Password);
      return;
    case 4: {
      smoke_set(s.password_input, kSmokePassword, app);
      s.toggle_reveal(cx);
      const input::TextInput& p = s.password_input.read(app);
      checks::expect(p.revealed, "p.password_visible()");
      // Even while revealed, the password must not be handed out as text. Units 0 to 3 cover the
      // three Chinese characters, one UTF-16 unit each, so the range lies inside the content and
      // an empty answer is a refusal, not a range past the end.
      std::optional<toolkit::Utf16Range> actual;
      checks::expect(!p.text_for_range(toolkit::Utf16Range{0, 3}, actual).has_value(),
                     "p.text_for_range(0..3, &mut actual, w, cx).is_none()");
      checks::expect(s.validate_login(cx), "s.validate_login(cx)");
      return;
    }
    // Leaving password mode must both empty the password and hide it again, so nothing typed in
    // step 4 survives the switch.
    case 5: {
      s.switch_login_mode(false, cx);
      checks::expect(s.password_input.read(app).content.str().empty(), "s.password.read(cx).value().is_empty()");
      checks::expect(!(s.password_input.read(app).revealed), "!s.password.read(cx).password_visible()");
      // The input still holds the first address, so a challenge bound to the second must be
      // refused although a code is present. Rebinding it to the first address, with the same code,
      // must pass.
      s.code_challenge = std::make_pair(std::string(kSmokeAddressB), std::string(kSmokeChallenge));
      smoke_set(s.code_input, "804917", app);
      checks::expect(!(s.validate_login(cx)), "!s.validate_login(cx)");
      s.code_challenge = std::make_pair(std::string(kSmokeAddressA), std::string(kSmokeChallenge));
      checks::expect(s.validate_login(cx), "s.validate_login(cx)");
      // Drops any message the refused validation left, so that it does not show in the frames that
      // follow.
      s.status.clear();
      s.status_error = false;
      return;
    }
    case 6:
      s.login_panel = login::Panel::Settings;
      return;
    case 7:
      s.login_panel = login::Panel::Help;
      return;
    // Back from the help panel to the form, now busy. The resend time lies 30 s ahead, far beyond
    // the two steps left at 120 ms each, so both are drawn before it is reached.
    case 8:
      s.login_panel = login::Panel::Form;
      s.resend_at = app.clock().now() + 30s;
      s.busy = true;
      s.set_login_inputs_enabled(false, app);
      // Step 5 left password mode off; while busy the switch must be ignored, so it has to stay
      // off.
      s.switch_login_mode(true, cx);
      checks::expect(!(s.email_input.read(app).enabled), "!s.email.read(cx).is_enabled()");
      checks::expect(!s.password_mode, "!s.password_login");
      return;
    // Clearing busy does not enable the inputs by itself here; both are undone, as both were set
    // in step 8.
    case 9:
      s.busy = false;
      s.set_login_inputs_enabled(true, app);
      checks::expect(s.email_input.read(app).enabled, "s.email.read(cx).is_enabled()");
      return;
    default:
      checks::stop("login smoke: no step " + std::to_string(step));
  }
}

}  // namespace

namespace login {

// The window and root are held by value across the suspensions, while the app is a reference and
// must outlive the task.
toolkit::Task<quro_core::Result<void>> run_smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root,
                                                 toolkit::App& app) {
  // The bound must match the cases of smoke_step, 0 to 9: a case added without raising it would
  // not run, and a higher bound would reach the default, which stops the check.
  for (int step = 0; step < 10; ++step) {
    auto updated = checks::try_root_step(app, window, root, [&](ProductRoot& s, ProductRoot::Context& cx) {
      smoke_step(s, step, cx);
      cx.notify();
    });
    // A step that could not be run on the root ends the check as a failed result, which is
    // separate from an expectation that does not hold.
    if (!updated) co_return quro_core::fail("login smoke window closed: " + updated.error());
    // Every state is drawn, not only reached.
    (void)checks::frame(app, window);
    co_await app.timer(120ms);
  }
  co_return quro_core::ok();
}

}  // namespace login

namespace {

toolkit::Task<quro_core::Result<void>> login_check(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root,
                                                   toolkit::App& app) {
  // The window finishes opening before the first state.
  co_await app.timer(1ms);
  // The marker is said only after this has succeeded, so a failed state leaves no marker behind.
  CHECK_AWAIT(login::run_smoke(window, std::move(root), app));
  checks::say(login::kSmokeMarker);
  co_return quro_core::ok();
}

}  // namespace

toolkit::Task<void> login_smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root, toolkit::App& app,
                                checks::Runs runs) {
  auto check = checks::run(app, login_check(window, std::move(root), app), std::move(runs));
  co_await std::move(check);
}

}  // namespace workspace::product
