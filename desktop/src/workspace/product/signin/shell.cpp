// The sign-in window: the brand panel (wide windows only), the right panel
// with the form, the address settings or the help, the window's Enter and
// Tab keys, and the join dialog over everything.
#include "toolkit/div.h"
#include "widgets/helpers.h"
#include "workspace/bind_keys.h"
#include "workspace/product/product_root.h"
#include "workspace/product/signin/signin.h"

namespace workspace::product {
namespace {

using toolkit::px;
using toolkit::rems;
using toolkit::rgb;

// The ink colour is also the default text colour of the whole window, set on the root element in
// login_shell.
constexpr std::uint32_t kShellInk = 0x26374B;
constexpr std::uint32_t kShellMuted = 0x65798D;

// Makes the click handler for the buttons that change the right panel. The panel is captured by
// value because the handler runs long after this call has returned. It changes login_panel alone,
// so the texts in the inputs, a running request and an error on the form are still there on
// return; notify asks for the redraw that shows the new panel.
ProductRoot::LoginHandler show_panel(login::Panel panel) {
  return [panel](ProductRoot& root, toolkit::Window&, ProductRoot::Context& inner) {
    root.login_panel = panel;
    inner.notify();
  };
}

}  // namespace

// Draws the right panel's content when the form is not shown. There is one test, for Settings, and
// every other value gets the help text, so a new panel kind would show up as help until it has a
// branch here.
toolkit::Div ProductRoot::login_auxiliary(Context& cx) {
  const bool settings = login_panel == login::Panel::Settings;
  auto panel = toolkit::div().id("auth-auxiliary").flex_col().width_full();
  panel.child(ui::text(settings ? "连接设置" : "登录帮助", kShellInk, 25)
                  .font_weight(toolkit::FontWeight::semibold())
                  .margin_bottom(rems(1.25f)));
  panel.child(ui::text(std::string(settings ? "默认连接 库罗中文，通常无需修改服务地址。"
                                            : "使用邮箱验证码即可登录或创建账号。已有密码，也可以切换到密码登录。"),
                       kShellMuted, 13)
                  .line_height(px(23))
                  .margin_bottom(rems(1.25f)));
  if (settings) {
    panel.child(ui::text("课堂服务地址", kShellInk, 12).margin_bottom(rems(0.5f)));
    // The input belongs to the root and is merely placed here, so the typed address survives
    // although the elements around it are rebuilt at each draw.
    panel.child(toolkit::AnyElement(address_input));
    panel.child(toolkit::div().margin_top(rems(1)).child(auth_notice()));
    // The handler leaves login_panel as it is; what happens to the address and the connection is
    // up to connect.
    panel.child(login_action("auth-save-settings", "保存并连接", true, true, cx,
                             [](ProductRoot& root, toolkit::Window&, Context& inner) { root.connect(inner); }));
  } else {
    panel.child(ui::text("没有收到验证码？", kShellInk, 14).margin_bottom(rems(0.5f)));
    panel.child(ui::text("确认邮箱拼写，检查垃圾邮件，倒计时结束后可重新发送。验证码在 10 分钟内有效。", kShellMuted, 13)
                    .margin_bottom(rems(1.25f)));
    panel.child(ui::text("忘记密码？", kShellInk, 14).margin_bottom(rems(0.5f)));
    panel.child(ui::text("先用验证码登录，再到账号设置中重设密码。", kShellMuted, 13));
  }
  // Both kinds of panel end with this button, which is how the user gets back to the form from
  // here.
  panel.child(toolkit::div().margin_top(rems(1.25f)).flex_col().child(
      login_action("auth-back", "返回登录", false, true, cx, show_panel(login::Panel::Form))));
  return panel;
}

// Builds the whole window anew for the given size. The root is a row: the brand panel on the left
// if there is room, the right panel taking the rest, and the join dialog last. The ids given to
// the elements do not change between draws.
toolkit::AnyElement ProductRoot::login_shell(float width, float height, Context& cx) {
  const login::Layout sizes = login::layout(width, height);
  auto root = toolkit::div()
                  .id("login")
                  .relative_position()
                  .flex_row()
                  .items_center()
                  .size_full()
                  .font_family(".AppleSystemUIFont")
                  .background(rgb(0xFFFFFF))
                  .text_color(rgb(kShellInk))
                  .track_focus(focus)
                  .on_key_down(cx.listener<toolkit::KeyDownEvent>(
                      [](ProductRoot& self, const toolkit::KeyDownEvent& event, toolkit::Window& window, Context& inner) {
                        // Keys other than Enter are left alone here and go on to whatever else
                        // listens.
                        if (event.keystroke.key != "enter") return;
                        // Enter submits when the form is what the user sees and a submission can
                        // start: no request is running, no join dialog lies over the window,
                        // neither settings nor help is open, and the configuration is loaded and
                        // of the e-mail kind. The test of config must come before is_email, which
                        // would otherwise be called through an empty value.
                        if (self.busy || self.join || self.login_panel != login::Panel::Form || !self.config ||
                            !self.config->is_email()) {
                          return;
                        }
                        // submit_login rather than login_email, so that a refused form also puts
                        // the focus into the input that caused the refusal.
                        self.submit_login(window, inner);
                        // The key is consumed after a submission. In the refused cases above the
                        // handler has already returned, so Enter can still reach other handlers,
                        // such as those of an open dialog.
                        inner.app().stop_propagation();
                      }));
  walk_by_tab(root);

  // In a window of 820 px or less this panel is left out completely, and its mark row and settings
  // button are drawn in the right panel instead.
  if (sizes.wide) {
    const float slogan = sizes.short_window ? 30.0f : 36.0f;
    // The two empty flex_1 boxes share the spare height equally, which keeps the slogan and the
    // classroom page between the mark row at the top and the settings row at the bottom. The width
    // is fixed and does not shrink, so the right panel absorbs changes in the window's width.
    root.child(
        toolkit::div()
            .id("login-brand")
            .flex_col()
            .width(px(sizes.brand))
            .height_full()
            .flex_shrink_0()
            .background(rgb(0xF0F5FA))
            .padding_y(px(28))
            .padding_x(px(sizes.side))
            .child(login::brand())
            .child(toolkit::div().flex_1())
            .child(toolkit::div()
                       .flex_col()
                       .gap(rems(0.5f))
                       .child(ui::text("把好奇心，", kShellInk, slogan).font_weight(toolkit::FontWeight::semibold()))
                       .child(ui::text("带进每一堂课。", kShellInk, slogan).font_weight(toolkit::FontWeight::semibold())))
            .child(ui::text("专为海外中文教育设计", kShellMuted, 13).margin_top(rems(1.25f)))
            .child(ui::text("从准备一节课，到一起完成一幅板书。", kShellMuted, 13)
                       .margin_top(rems(0.5f))
                       .margin_bottom(rems(1.5f)))
            .child(login::classroom_art(sizes))
            .child(ui::text("面对面上课\u3000·\u3000一起阅读、写画\u3000·\u3000课前准备好", kShellMuted, 11).margin_top(rems(1)))
            .child(toolkit::div().flex_1())
            .child(toolkit::div()
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .margin_top(rems(1.25f))
                       .child(login_action("auth-settings", "连接设置", false, true, cx, show_panel(login::Panel::Settings)))
                       .child(ui::text("让教与学，更专注。", kShellMuted, 11))));
  }

  // The column fills a narrow panel but stops growing at 352 px, and the scroll area centres it.
  auto content = toolkit::div().id("auth-content").flex_col().width_full().max_width(px(352));
  if (!sizes.wide) content.child(login::brand().margin_bottom(rems(2)));
  if (login_panel == login::Panel::Form) {
    content.child(login_form(cx));
  } else {
    content.child(login_auxiliary(cx));
  }

  auto bottom = toolkit::div().flex_row().items_center().justify_center().gap(rems(1));
  // The counterpart of "auth-settings" in the brand panel. The two conditions are opposites, so
  // one draw contains one of the two buttons, each with its own id.
  if (!sizes.wide) {
    bottom.child(login_action("auth-settings-mobile", "连接设置", false, true, cx, show_panel(login::Panel::Settings)));
  }
  bottom.child(ui::text(std::string(login::kVersionLabel), 0x8997A5, 10).id("auth-version"));

  // The button row, the scroll area and the bottom row are stacked. The middle one takes the free
  // height, and its zero minimum height lets it become smaller than its content, without which a
  // low window would push the version line out instead of scrolling the form.
  root.child(toolkit::div()
                 .id("login-panel")
                 .flex_col()
                 .flex_1()
                 .min_width(px(0))
                 .height_full()
                 .padding_y(rems(1.5f))
                 .padding_x(px(sizes.wide ? 36 : 28))
                 .child(toolkit::div()
                            .flex_row()
                            .items_center()
                            .justify_end()
                            .gap(rems(1))
                            .child(login_action("auth-join", "加入课堂", false, true, cx,
                                                [](ProductRoot& self, toolkit::Window&, Context& inner) {
                                                  self.open_join(std::nullopt, inner);
                                                }))
                            .child(login_action("auth-help", "登录帮助", false, true, cx, show_panel(login::Panel::Help))))
                 .child(toolkit::div()
                            .id("auth-scroll")
                            .flex_col()
                            .flex_1()
                            .min_height(px(0))
                            .overflow_y_scroll()
                            .child(toolkit::div()
                                       .flex_col()
                                       .flex_grow()
                                       .width_full()
                                       .padding_y(rems(1.5f))
                                       .items_center()
                                       .justify_center()
                                       .child(std::move(content))))
                 .child(std::move(bottom)));
  // Added last so that it lies over both panels. While join is set, the Enter handler above does
  // nothing.
  if (join) root.child(join_dialog(cx));
  return root;
}

}  // namespace workspace::product
