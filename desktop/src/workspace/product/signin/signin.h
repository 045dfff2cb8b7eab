// The sign-in screen's pieces that need no window: the layout of the
// sign-in window as a pure function of its size, the form's text checks
// (e-mail address, mailed code, normalised address), the resend countdown's
// seconds, the studio role labels, and the drawn parts that hold no state
// (the product mark row and the mock classroom page of the brand panel).
//
// The screen itself is drawn by `ProductRoot` (login_shell, login_form,
// login_auxiliary, login_action, auth_input, auth_notice: signin/shell.cpp
// and signin/form.cpp); its checks and the starting side of its flows are
// in signin/validation.cpp and the account block in signin/account_security.cpp;
// the built-in check "--login-ui-smoke" is checks/product/login_smoke.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/clock.h"
#include "kit/email.h"
#include "kit/result.h"
#include "toolkit/app.h"
#include "toolkit/div.h"
#include "toolkit/entity.h"
#include "toolkit/task.h"
#include "toolkit/window.h"

namespace workspace::product {
class ProductRoot;
}

namespace workspace::product::login {

// Sizes of the sign-in window in logical pixels, from its width W and
// height H, recomputed on every render.
struct Layout {
  float brand = 0;       // B: min(W × 0.558, W − 420)
  float side = 0;        // P: W × 0.061 above 1100, else 36
  bool wide = false;     // W > 820
  float art_width = 0;   // A: B − 2P clamped to 280…660
  float art_height = 0;  // G: min(A ÷ 1.43, clamp(H − 445, 160, 390))
  float paper = 0;       // S: G − 123
  bool short_window = false;  // H < 760: the slogan at 30 px
};
Layout layout(float width, float height);

// The sample address of the e-mail message.
inline constexpr std::string_view kEmailMessage = "请输入有效的邮箱地址，例如 name@example.com";
inline constexpr std::string_view kVersionLabel = "库罗中文 0.36.4";
inline constexpr std::string_view kSmokeMarker =
    "LOGIN_UI_OK standalone=true states=10 validation=true password_privacy=true no_network=true";

// The e-mail rule and the address as sent (kit/email.h), which the test
// service's invitations follow too.
using quro_core::kit::normalised_email;
using quro_core::kit::valid_email;
// The address an invitation goes to, as typed into either invite box (the
// course page's and the members panel's): normalised as above, else
// refused with "请先填写对方邮箱" when nothing is left, or with the e-mail
// message when it is not an address an invitation may go to
// (kit::valid_invitation_address, the service's rule too).
inline constexpr std::string_view kNoInviteAddress = "请先填写对方邮箱";
quro_core::Result<std::string> invitation_address(std::string_view typed);
// The fewest characters (Unicode scalar values) of a login password, as
// the account block says; and its refusal.
inline constexpr std::size_t kShortestPassword = 10;
inline constexpr std::string_view kPasswordTooShort = "密码至少需要 10 个字符";
bool long_enough_password(std::string_view password);
// Whether the typed code, trimmed, is exactly six ASCII digits.
bool code_well_formed(std::string_view typed);
// Whole seconds (rounded up) from `now` until `resend_at`; 0 without one
// or once it has passed.
std::uint64_t seconds_left(const std::optional<quro_core::kit::MonotonicTime>& resend_at, quro_core::kit::MonotonicTime now);
// The studio role as the account block names it.
std::string_view role_label(std::string_view role);

// The product mark row: picture, "quroclass" and "库罗中文".
toolkit::Div brand();
// The mock classroom page of the brand panel, A × G with paper height S.
toolkit::Div classroom_art(const Layout& sizes);

}  // namespace workspace::product::login
