// The sign-in screen in its least form until the sign-in screen itself
// arrives: the service's sign-in ways as plain controls with their final
// ids, the status line and the error notes under the e-mail fields.
#include "toolkit/div.h"
#include "workspace/bind_keys.h"
#include "workspace/product/product_root.h"
#include "workspace/ui/buttons.h"
#include "workspace/ui/helpers.h"

namespace workspace::product {

// Ends a sign-in wait from the UI side. Setting the shared flag asks the work to stop, and raising
// generation makes anything begun under the old number fail a check such as poll_still_holds, even
// if it answers later.
void ProductRoot::cancel_auth(Context& cx) {
  // There may be no flag to set, yet the rest still runs, so the form becomes usable again either
  // way.
  if (cancel) cancel->store(true);
  ++generation;
  busy = false;
  status.clear();
  set_login_inputs_enabled(true, cx.app());
  cx.notify();
}

// Builds the form afresh from the present state. Without a client it offers a retry alone; with an
// e-mail config it shows the e-mail fields; otherwise, a missing config included, it offers the
// browser.
toolkit::Div ProductRoot::login_form(Context& cx) {
  auto form = toolkit::div().id("login-form").flex_col().gap(toolkit::rems(1)).width(toolkit::px(380));
  form.child(ui::title("登录 QuroClass"));
  auto plain = [&](const char* id, const char* label, bool primary, std::function<void(ProductRoot&, Context&)> press) {
    auto made = ui::button(toolkit::ElementId(id), toolkit::SharedString(label), primary, cx,
                           [press = std::move(press)](ProductRoot& root, toolkit::Window&, Context& inner) {
                             // Checked at the press, not when drawn: the dimmed button keeps its
                             // handler, so this line is what stops a second request.
                             if (root.busy) return;
                             press(root, inner);
                           });
    if (busy) made.opacity(0.45f).cursor_default();
    return made;
  };
  if (!client) {
    form.child(plain("auth-retry", "重试", true, [](ProductRoot& root, Context& inner) { root.connect(inner); }));
  } else if (config && config->is_email()) {
    form.child(field("邮箱", email_input)).child(field_note(login::Field::Email));
    if (password_mode) {
      form.child(field("密码", password_input)).child(field_note(login::Field::Password));
    } else {
      form.child(field("验证码", code_input)).child(field_note(login::Field::Code));
      form.child(plain("auth-send", "发送验证码", false, [](ProductRoot& root, Context& inner) { root.send_email_code(inner); }));
    }
    form.child(plain("auth-submit", "登录", true, [](ProductRoot& root, Context& inner) { root.login_email(inner); }));
  } else {
    // The test identities take the primary look here, so the browser button below gives it up;
    // without a config the browser button is primary.
    if (config && config->development_only) {
      form.child(plain("auth-dev-teacher", "教师测试身份", true,
                       [](ProductRoot& root, Context& inner) { root.login(std::string("teacher"), inner); }));
      form.child(plain("auth-dev-student", "学生测试身份", false,
                       [](ProductRoot& root, Context& inner) { root.login(std::string("student"), inner); }));
    }
    form.child(plain("auth-browser", "通过浏览器登录", !(config && config->development_only),
                     [](ProductRoot& root, Context& inner) { root.login(std::nullopt, inner); }));
    // Made with ui::button directly, because a button from plain ignores presses while busy, the
    // one time this button is shown.
    if (busy) {
      form.child(ui::button("auth-cancel", "取消等待", false, cx,
                            [](ProductRoot& root, toolkit::Window&, Context& inner) { root.cancel_auth(inner); }));
    }
  }
  // An error tied to a field is left to the note under that field. A plain status still shows here
  // even if error_field is set, and an error without a field shows in red.
  if (!status.empty() && !(status_error && error_field)) {
    form.child(ui::text(status, status_error ? 0xB24343 : 0x4D7396, 12).id("login-status"));
  }
  return form;
}

toolkit::AnyElement ProductRoot::login_shell(float, float, Context& cx) {
  return toolkit::div()
      .id("login")
      .size_full()
      .flex_col()
      .items_center()
      .justify_center()
      .key_context("Workbench")
      .track_focus(focus)
      .background(toolkit::rgb(0xF4F7FB))
      .text_color(toolkit::rgb(0x26374B))
      .on_action<NextFocus>([](const NextFocus&, toolkit::Window& window, toolkit::App&) { window.focus_next(); })
      .on_action<PreviousFocus>([](const PreviousFocus&, toolkit::Window& window, toolkit::App&) { window.focus_previous(); })
      .on_key_down(cx.listener<toolkit::KeyDownEvent>(
          [](ProductRoot& root, const toolkit::KeyDownEvent& event, toolkit::Window&, Context& inner) {
            if (event.keystroke.key != "enter") return;
            // Enter bubbles up from the inputs to this handler, so it repeats the busy check of
            // the submit button and also stays idle when a join, another login panel or a
            // non-e-mail config is in force.
            if (root.join || root.unprepared || root.busy || root.login_panel != 0 || !root.config ||
                !root.config->is_email()) {
              return;
            }
            root.login_email(inner);
          }))
      .child(toolkit::div()
                 .padding(toolkit::rems(2))
                 .background(toolkit::rgb(0xFFFFFF))
                 .rounded(toolkit::rems(0.75f))
                 .child(login_form(cx)));
}

}  // namespace workspace::product
