// The account page: the program's version with the update check, the
// account's name, the account block of the sign-in screens, and the studio
// block (inviting into the studio for its owner or an administrator,
// creating a first studio for an account without any).
#include "launch_mode.h"
#include "native/kelu.h"
#include "toolkit/div.h"
#include "widgets/helpers.h"
#include "workspace/product/product_root.h"

namespace workspace::product {

// Each render builds this row anew. The press handler uses neither of its arguments: it only calls
// the updater's check, so no field of the page changes here and no request goes through
// `mutation`.
toolkit::Div ProductRoot::account_version(Context& cx) {
  return toolkit::div()
      .id("account-version")
      .flex_row()
      .items_center()
      .gap(toolkit::rems(0.75f))
      .child(ui::text(std::string(kProductTitle), 0x718195, 12))
      .child(button("check-updates", "检查更新", false, cx, [](ProductRoot&, Context&) { kelu_updater_check(); }));
}

// Reads `catalog` without testing it, so it may be called only while a catalog is held;
// `course_page`, by contrast, falls back to the login form itself.
toolkit::AnyElement ProductRoot::account_page(Context& cx) {
  auto page_column = toolkit::div()
                         .id("account-page")
                         .flex_col()
                         .max_width(toolkit::px(700))
                         .gap(toolkit::rems(1.25f))
                         .child(ui::title("账号设置"))
                         .child(account_version(cx))
                         .child(ui::text(catalog->account.user.display_name, 0x26374B, 18).id("account-display-name"));
  // Each block is moved into the column, which leaves the sequence from `account_security` spent
  // after the loop.
  for (auto& element : account_security(cx)) page_column.child(std::move(element));

  // The two studio blocks exclude each other. An owner or admin gets the invitation row, an
  // account with no membership at all gets the creation form, and a teacher or student who belongs
  // to some studio sees neither.
  const std::string current = role();
  if (current == "owner" || current == "admin") {
    // With no course named, this asks for an invitation into the studio; the course page passes
    // its course id to the same `send_invitation`.
    auto invite = button("invite-account", "发送邀请", true, cx,
                         [](ProductRoot& root, Context& inner) { root.send_invitation(std::nullopt, inner); });
    invite.height(toolkit::px(40));
    auto block = toolkit::div()
                     .id("studio-invite")
                     .flex_col()
                     .gap(toolkit::rems(0.5f))
                     .child(toolkit::div()
                                .flex_row()
                                .items_end()
                                .gap(toolkit::rems(0.75f))
                                .child(field("邀请加入工作室（填写对方邮箱）", invite_input).flex_1())
                                .child(std::move(invite)));
    // `invited_course` is set aside for course invitations, so a note that belongs to a course
    // does not turn up here as a studio invitation.
    if (invited && !invited_course) block.child(ui::text("已邀请 " + *invited + "，等待对方同意。", kAccentColor, 13).id("invited-note"));
    page_column.child(std::move(block));
  } else if (catalog->account.memberships.empty()) {
    page_column.child(toolkit::div()
                          .id("studio-create")
                          .flex_col()
                          .gap(toolkit::rems(0.75f))
                          .child(ui::text("首次建立工作室需使用服务管理员指定的账号。", 0x718195, 12))
                          .child(field("工作室名称", studio_input))
                          .child(field("地区", region_input))
                          .child(toolkit::div().flex_row().child(
                              button("bootstrap", "创建工作室", false, cx, [](ProductRoot& root, Context& inner) {
                                // Sent as typed: the service decides on an empty name.
                                nlohmann::ordered_json body{{"name", root.text_of(root.studio_input, inner.app())},
                                                            {"homeRegion", root.text_of(root.region_input, inner.app())}};
                                // The path is written out in full, while the course and lesson
                                // writes build theirs with `path` and give up when it yields none.
                                root.mutation("v1/account/bootstrap", "POST", std::move(body), inner);
                              }))));
  }
  return page_column;
}

}  // namespace workspace::product
