// The sign-in form: its buttons (`login_action`), the framed inputs, the
// status notice, the three variants (test identities, e-mail, browser) and
// the form's own small actions (tabs, reveal, forgotten password, cancel).
#include "toolkit/div.h"
#include "widgets/control.h"
#include "widgets/helpers.h"
#include "workspace/product/product_root.h"
#include "workspace/product/signin/signin.h"

namespace workspace::product {
namespace {

using toolkit::px;
using toolkit::rems;
using toolkit::rgb;

constexpr std::uint32_t kFormInk = 0x26374B;
constexpr std::uint32_t kFormMuted = 0x65798D;
constexpr std::uint32_t kFormLine = 0xD8DFE7;
constexpr std::uint32_t kFormError = 0xB24343;

toolkit::Div form_caption(std::string_view text) { return ui::text(std::string(text), kFormInk, 12); }

}  // namespace

toolkit::Div ProductRoot::login_action(std::string id, std::string label, bool primary, bool enabled, Context& cx,
                                       LoginHandler handler) {
  const bool active = enabled && !busy;
  auto made = ui::control(toolkit::ElementId(std::move(id)), toolkit::SharedString(std::move(label)), primary, kAccentColor, cx,
                          [active, handler = std::move(handler)](ProductRoot& root, toolkit::Window& window, Context& inner) {
                            // A press while inactive, or once an action runs, only redraws.
                            if (!active || root.busy) return;
                            handler(root, window, inner);
                          });
  // Spans its column with the label centred; in a row, the row aligns it.
  made.style().align_self.reset();
  made.border_color(toolkit::transparent_black());
  if (primary) {
    made.width_full()
        .height(px(46))
        .background(rgb(kAccentColor))
        .text_color(rgb(0xFFFFFF))
        .text_size(px(14))
        .font_weight(toolkit::FontWeight::semibold());
    const std::uint32_t hover = active ? 0x3E5E81 : kAccentColor;
    made.hover([hover](toolkit::StyleOverlay& style) { style.background(rgb(hover)); });
  } else {
    made.background(toolkit::transparent_black()).text_color(rgb(kAccentColor)).padding_x(px(0)).height(px(28));
    made.hover([](toolkit::StyleOverlay& style) { style.background(toolkit::transparent_black()); });
  }
  if (!active) made.opacity(0.5f).cursor_default();
  return made;
}

toolkit::Div ProductRoot::auth_input(const Input& input, login::Field which) const {
  const bool marked = status_error && error_field == which;
  return toolkit::div()
      .flex_row()
      .items_center()
      .width_full()
      .min_width(px(0))
      .border(px(1))
      .border_color(rgb(marked ? kFormError : kFormLine))
      .rounded(rems(0.375f))
      .overflow_hidden()
      .child(toolkit::div().flex_1().min_width(px(0)).child(toolkit::AnyElement(input)));
}

toolkit::Div ProductRoot::auth_notice() const {
  auto notice = toolkit::div().id("auth-notice").flex_col();
  if (status.empty() || error_field) return notice;
  auto line = ui::text(status, status_error ? kFormError : kFormMuted, 12).line_height(px(20)).margin_bottom(rems(0.75f));
  if (status_error) line.padding(rems(0.75f)).background(rgb(0xFBF0EE)).rounded(rems(0.375f));
  notice.child(std::move(line));
  return notice;
}

void ProductRoot::switch_login_mode(bool password, Context& cx) {
  if (busy) return;
  password_mode = password;
  clear_input(password_input, cx.app());
  error_field.reset();
  status.clear();
  status_error = false;
  cx.notify();
}

void ProductRoot::toggle_reveal(Context& cx) {
  password_input.update(cx.app(), [](input::TextInput& view, input::TextInput::Context& inner) { view.toggle_revealed(inner); });
  cx.notify();
}

void ProductRoot::forgot_password(toolkit::Window& window, Context& cx) {
  password_mode = false;
  clear_input(password_input, cx.app());
  error_field.reset();
  status_error = false;
  status = "使用验证码登录后，可在账号设置中重设密码。";
  focus_input(window, email_input, cx.app());
  cx.notify();
}

void ProductRoot::cancel_auth(Context& cx) {
  if (cancel) (void)cancel->exchange(true);
  ++generation;
  busy = false;
  set_login_inputs_enabled(true, cx.app());
  status.clear();
  cx.notify();
}

void ProductRoot::focus_input(toolkit::Window& window, const Input& input, toolkit::App& app) const {
  window.focus(input.read(app).focus_handle);
}

toolkit::Div ProductRoot::login_form(Context& cx) {
  const bool configured = config.has_value();
  const bool connected = configured && client.has_value();
  const bool development = configured && config->development_only;
  const bool email_variant = !development && (!configured || config->method == "email");

  auto form = toolkit::div().id("login-form").flex_col().width_full();
  form.child(ui::text("欢迎来到 库罗中文", kFormInk, 27).font_weight(toolkit::FontWeight::semibold()));
  form.child(ui::text("登录后，开始你的下一堂课。", kFormMuted, 13).margin_top(rems(0.75f)).margin_bottom(rems(1.75f)));

  if (development) {
    // The two identities sit close together: a line of status appearing
    // above them ("已退出登录") must not move them under a second click, so
    // its room is kept while no status shows.
    form.child(auth_notice().min_height(px(32)));
    form.child(ui::text("本机开发服务", kFormMuted, 12).margin_bottom(rems(0.75f)));
    form.child(login_action("auth-dev-teacher", "教师测试身份", true, true, cx,
                            [](ProductRoot& root, toolkit::Window&, Context& inner) { root.login(std::string("teacher"), inner); }));
    form.child(login_action("auth-dev-student", "学生测试身份", false, true, cx,
                            [](ProductRoot& root, toolkit::Window&, Context& inner) { root.login(std::string("student"), inner); }));
    return form;
  }

  if (!email_variant) {
    form.child(auth_notice());
    form.child(login_action("auth-browser", "通过浏览器登录", true, connected, cx,
                            [](ProductRoot& root, toolkit::Window&, Context& inner) { root.login(std::nullopt, inner); }));
    if (busy) {
      auto cancel_control = ui::control(toolkit::ElementId("auth-cancel"), toolkit::SharedString("取消等待"), false, kAccentColor, cx,
                                        [](ProductRoot& root, toolkit::Window&, Context& inner) { root.cancel_auth(inner); });
      cancel_control.text_color(rgb(kFormInk)).hover([](toolkit::StyleOverlay& style) { style.background(rgb(0xEAF2F9)); });
      form.child(std::move(cancel_control));
    }
    return form;
  }

  // The e-mail variant.
  auto tab = [&](const char* id, const char* label, bool mode) {
    const bool current = password_mode == mode;
    auto made = login_action(id, label, false, true, cx, [mode](ProductRoot& root, toolkit::Window&, Context& inner) {
      root.switch_login_mode(mode, inner);
    });
    made.height(px(37))
        .text_size(px(14))
        .rounded(px(0))
        .border(px(0))
        .border_bottom(px(2))
        .border_color(current ? rgb(kAccentColor) : toolkit::transparent_black())
        .text_color(rgb(current ? kFormInk : kFormMuted));
    if (current) made.font_weight(toolkit::FontWeight::semibold());
    return made;
  };
  form.child(toolkit::div()
                 .flex_row()
                 .items_center()
                 .gap(rems(1.75f))
                 .margin_bottom(rems(1.5f))
                 .border_bottom(px(1))
                 .border_color(rgb(kFormLine))
                 .child(tab("auth-tab-code", "验证码登录", false))
                 .child(tab("auth-tab-password", "密码登录", true)));
  form.child(form_caption("邮箱").margin_bottom(rems(0.5f)));
  form.child(auth_input(email_input, login::Field::Email)).child(field_note(login::Field::Email));

  if (password_mode) {
    form.child(toolkit::div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .margin_top(rems(1))
                   .margin_bottom(rems(0.5f))
                   .child(form_caption("密码"))
                   .child(login_action("auth-forgot", "忘记密码？", false, true, cx,
                                       [](ProductRoot& root, toolkit::Window& window, Context& inner) {
                                         root.forgot_password(window, inner);
                                       })));
    const bool shown = password_input.read(cx.app()).revealed;
    auto reveal = login_action("auth-reveal", shown ? "隐藏" : "显示", false, true, cx,
                               [](ProductRoot& root, toolkit::Window&, Context& inner) { root.toggle_reveal(inner); });
    reveal.padding_x(rems(0.75f));
    form.child(auth_input(password_input, login::Field::Password).child(std::move(reveal)));
    form.child(field_note(login::Field::Password));
  } else {
    form.child(form_caption("验证码").margin_top(rems(1.25f)).margin_bottom(rems(0.5f)));
    const std::uint64_t left = login::seconds_left(resend_at, cx.app().clock().now());
    std::string label = left > 0 ? std::to_string(left) + " 秒后重发" : std::string("获取验证码");
    auto send = login_action("auth-send", std::move(label), false, connected && left == 0, cx,
                             [](ProductRoot& root, toolkit::Window& window, Context& inner) {
                               root.send_email_code(inner);
                               root.focus_input(window,
                                                root.error_field == login::Field::Email ? root.email_input : root.code_input,
                                                inner.app());
                             });
    // The dividing line is the frame's around the button, so the button
    // keeps its whole border for the focus ring.
    send.padding_x(rems(0.625f)).height(px(22)).rounded(px(3));
    auto divided = toolkit::div()
                       .flex_row()
                       .items_center()
                       .flex_shrink_0()
                       .padding_x(px(3))
                       .border_left(px(1))
                       .border_color(rgb(kFormLine))
                       .child(std::move(send));
    form.child(auth_input(code_input, login::Field::Code).child(std::move(divided)));
    form.child(field_note(login::Field::Code));
  }
  form.child(toolkit::div().margin_top(rems(1)).child(auth_notice()));
  form.child(login_action("auth-submit", busy ? "请稍候…" : "登录", true, connected, cx,
                          [](ProductRoot& root, toolkit::Window& window, Context& inner) { root.submit_login(window, inner); }));
  form.child(ui::text(std::string(password_mode ? "首次使用？先请老师用你的邮箱发邀请，再选择验证码登录。"
                                                : "只有老师邀请过的邮箱才能登录。"),
                      kFormMuted, 11)
                 .id("auth-hint")
                 .text_center()
                 .line_height(px(20))
                 .margin_top(rems(0.75f)));
  if (!connected && !busy) {
    form.child(login_action("auth-retry", "重新连接", false, true, cx,
                            [](ProductRoot& root, toolkit::Window&, Context& inner) { root.connect(inner); }));
  }
  return form;
}

}  // namespace workspace::product
