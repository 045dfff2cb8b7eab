// The sign-in form's checks: each failure leaves its message on the form
// under the input it names; nothing reaches the service before they pass.
#include "workspace/product/product_root.h"
#include "workspace/product/signin/signin.h"

namespace workspace::product {

bool ProductRoot::validate_login_email(Context& cx) {
  error_field.reset();
  if (login::valid_email(text_of(email_input, cx.app()))) return true;
  error_field = login::Field::Email;
  status = std::string(login::kEmailMessage);
  status_error = true;
  cx.notify();
  return false;
}

bool ProductRoot::validate_login(Context& cx) {
  if (!validate_login_email(cx)) return false;
  auto refuse = [&](login::Field field, std::string_view message) {
    error_field = field;
    status = std::string(message);
    status_error = true;
    cx.notify();
    return false;
  };
  if (password_mode) {
    // Not trimmed: a password of blanks is a password.
    if (text_of(password_input, cx.app()).empty()) return refuse(login::Field::Password, "请输入密码");
    return true;
  }
  const std::string address = login::normalised_email(text_of(email_input, cx.app()));
  if (!code_challenge || code_challenge->first != address) {
    return refuse(login::Field::Code, "请先为当前邮箱获取验证码");
  }
  if (!login::code_well_formed(text_of(code_input, cx.app()))) {
    return refuse(login::Field::Code, "请输入邮件中的 6 位数字验证码");
  }
  return true;
}

void ProductRoot::submit_login(toolkit::Window& window, Context& cx) {
  login_email(cx);
  if (!error_field) return;
  switch (*error_field) {
    case login::Field::Email: focus_input(window, email_input, cx.app()); break;
    case login::Field::Code: focus_input(window, code_input, cx.app()); break;
    case login::Field::Password: focus_input(window, password_input, cx.app()); break;
  }
}

}  // namespace workspace::product
