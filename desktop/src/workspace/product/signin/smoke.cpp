// "--login-ui-smoke": ten states of the sign-in window, driven through the
// root's own operations, each drawn at once, with no service and no
// network. A state that does not hold stops the check with its sentence.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "workspace/product/product_root.h"
#include "workspace/product/signin/signin.h"

namespace workspace::product {
namespace {

using namespace std::chrono_literals;

// Two different addresses are needed: step 5 types the first and holds a code for the second.
constexpr std::string_view kSmokeAddressA = "login1@example.com";
constexpr std::string_view kSmokeAddressB = "login2@example.com";
// The value is arbitrary, since validate_login compares just the address half of the challenge.
constexpr std::string_view kSmokeChallenge = "demo";
// 20 bytes: three Chinese characters, one emoji, seven ASCII letters.
constexpr std::string_view kSmokePassword = "测试用🔒woodcut";

// The names are spelled as they appear in the failure sentences. The last return covers a value
// outside the enumeration.
const char* smoke_field_name(const std::optional<login::Field>& field) {
  if (!field) return "None";
  switch (*field) {
    case login::Field::Email: return "Some(Email)";
    case login::Field::Code: return "Some(Code)";
    case login::Field::Password: return "Some(Password)";
  }
  return "None";
}

// Sets the text on the input directly, without key events or focus.
void smoke_set(const ProductRoot::Input& input, std::string_view text, toolkit::App& app) {
  input.update(app, [&](input::TextInput& view, input::TextInput::Context& inner) { view.set(toolkit::SharedString(std::string(text)), inner); });
}

// An empty error_field differs from any wanted field, so a form that raised no error at all fails
// here as well, with "left: None".
std::optional<std::string> expect_field(const ProductRoot& s, login::Field wanted) {
  if (s.error_field == wanted) return std::nullopt;
  return "assertion `left == right` failed: s.error_field\n  left: " + std::string(smoke_field_name(s.error_field)) +
         "\n right: " + smoke_field_name(wanted);
}

// One state; the sentence of the first expectation that fails, if any.
std::optional<std::string> smoke_step(ProductRoot& s, int step, ProductRoot::Context& cx) {
  // Each step builds on what the earlier ones left in the root: the address typed in step 2 is the
  // one checked in steps 4 and 5. Steps therefore cannot be reordered or run alone.
  toolkit::App& app = cx.app();
  switch (step) {
    case 0:
      if (s.catalog) return "assertion failed: s.data.is_none()";
      if (s.client) return "assertion failed: s.client.is_none()";
      return std::nullopt;
    case 1:
      // With nothing typed, the address check must refuse and no request may have begun.
      s.login_email(cx);
      if (auto failed = expect_field(s, login::Field::Email)) return failed;
      if (s.busy) return "assertion failed: !s.busy";
      return std::nullopt;
    case 2:
      // The address now passes, so the next obstacle is the code: none has been requested for it.
      smoke_set(s.email_input, kSmokeAddressA, app);
      s.login_email(cx);
      return expect_field(s, login::Field::Code);
    case 3:
      // The same address in password mode, where the still empty password is what must be refused.
      s.switch_login_mode(true, cx);
      s.login_email(cx);
      return expect_field(s, login::Field::Password);
    case 4: {
      smoke_set(s.password_input, kSmokePassword, app);
      s.toggle_reveal(cx);
      const input::TextInput& p = s.password_input.read(app);
      if (!p.revealed) return "assertion failed: p.password_visible()";
      std::optional<toolkit::Utf16Range> actual;
      // Even while the password is revealed on screen, the input must not hand out its text
      // through this query. The range covers the three Chinese characters, one UTF-16 unit each.
      if (p.text_for_range(toolkit::Utf16Range{0, 3}, actual).has_value()) {
        return "assertion failed: p.text_for_range(0..3, &mut actual, w, cx).is_none()";
      }
      if (!s.validate_login(cx)) return "assertion failed: s.validate_login(cx)";
      return std::nullopt;
    }
    case 5: {
      s.switch_login_mode(false, cx);
      // Leaving password mode must both empty the input and hide it again, so a later return does
      // not show the old password.
      if (!s.password_input.read(app).content.str().empty()) return "assertion failed: s.password.read(cx).value().is_empty()";
      if (s.password_input.read(app).revealed) return "assertion failed: !s.password.read(cx).password_visible()";
      // The address box still holds the first address, so a well-formed code tied to the second
      // must be refused. Two lines further the same code passes because the challenge names the
      // right address.
      s.code_challenge = std::make_pair(std::string(kSmokeAddressB), std::string(kSmokeChallenge));
      smoke_set(s.code_input, "804917", app);
      if (s.validate_login(cx)) return "assertion failed: !s.validate_login(cx)";
      s.code_challenge = std::make_pair(std::string(kSmokeAddressA), std::string(kSmokeChallenge));
      if (!s.validate_login(cx)) return "assertion failed: s.validate_login(cx)";
      // The expected refusal left its message behind, and a passing validate_login resets
      // error_field but not the status. Without this the following states would be drawn with an
      // old error.
      s.status.clear();
      s.status_error = false;
      return std::nullopt;
    }
    case 6:
      s.login_panel = login::Panel::Settings;
      return std::nullopt;
    case 7:
      s.login_panel = login::Panel::Help;
      return std::nullopt;
    case 8:
      s.login_panel = login::Panel::Form;
      // A countdown of 30 seconds is drawn together with the busy form.
      s.resend_at = app.clock().now() + 30s;
      s.busy = true;
      s.set_login_inputs_enabled(false, app);
      // Asked for while busy, the change of mode must be ignored; password_mode is still false
      // from step 5.
      s.switch_login_mode(true, cx);
      if (s.email_input.read(app).enabled) return "assertion failed: !s.email.read(cx).is_enabled()";
      if (s.password_mode) return "assertion failed: !s.password_login";
      return std::nullopt;
    case 9:
      s.busy = false;
      s.set_login_inputs_enabled(true, app);
      if (!s.email_input.read(app).enabled) return "assertion failed: s.email.read(cx).is_enabled()";
      return std::nullopt;
    default:
      return "login smoke: no step " + std::to_string(step);
  }
}

}  // namespace

namespace login {

toolkit::Task<quro_core::Result<void>> run_smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root,
                                                 toolkit::App& app) {
  for (int step = 0; step < 10; ++step) {
    // The result of window.update tells whether the window was still there, so the step's own
    // failure is carried out of the nested callbacks in this variable.
    std::optional<std::string> failure;
    auto updated = window.update(app, [&](toolkit::Window&, toolkit::App& inner) {
      (void)root.update(inner, [&](ProductRoot& s, ProductRoot::Context& cx) {
        failure = smoke_step(s, step, cx);
        cx.notify();
      });
    });
    if (!updated) co_return quro_core::fail("login smoke window closed: " + updated.error());
    if (failure) co_return quro_core::fail(*failure);
    // Every state is drawn, not only reached.
    if (toolkit::Window* shown = app.window(window.id())) {
      shown->refresh();
      shown->draw();
    }
    // The pause gives timers and queued tasks a turn before the next state.
    co_await app.timer(120ms);
  }
  co_return quro_core::ok();
}

}  // namespace login

toolkit::Task<void> login_smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root, toolkit::App& app) {
  // The window finishes opening before the first state.
  co_await app.timer(1ms);
  auto task = login::run_smoke(window, root, app);
  quro_core::Result<void> result = co_await std::move(task);
  if (!result) {
    std::string line = result.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // _Exit does not flush streams or run destructors, hence the explicit flush before it. The
    // exit status 1 marks the failure for the caller.
    std::_Exit(1);
  }
  // Printing data() with %s works because the marker is a string literal and so ends in a null
  // byte.
  std::fprintf(stderr, "%s\n", login::kSmokeMarker.data());
  std::fflush(stderr);
  app.quit();
}

}  // namespace workspace::product
