// The account block of the account and personal pages: setting the login
// password (services that sign in by e-mail) and switching the studio.
#include "toolkit/div.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "workspace/product/product_root.h"
#include "workspace/product/signin/signin.h"

namespace workspace::product {

std::vector<toolkit::AnyElement> ProductRoot::account_security(Context& cx) {
  std::vector<toolkit::AnyElement> elements;
  if (config && config->method == "email") {
    elements.emplace_back(ui::text("设置 / 重设登录密码", 0x26374B, 16));
    elements.emplace_back(ui::text("需在邮箱验证码登录后的 10 分钟内操作。至少 10 个字符；设置后其他设备需重新登录。", 0x718195, 12));
    elements.emplace_back(field("新密码", password_input));
    elements.emplace_back(field("确认密码", confirm_input));
    elements.emplace_back(button("set-password", "保存密码", false, cx, [](ProductRoot& root, Context& inner) { root.save_password(inner); }));
  }
  if (!catalog) return elements;
  const auto& memberships = catalog->account.memberships;
  for (std::size_t index = 0; index < memberships.size(); ++index) {
    const auto& membership = memberships[index];
    const std::string label(login::role_label(membership.role));
    if (catalog->tenant && membership.tenant_id == *catalog->tenant) {
      elements.emplace_back(ui::text("当前工作室 · " + label, 0x718195, 13).id(toolkit::ElementId(toolkit::SharedString("tenant-current"), index)));
      continue;
    }
    auto made = ui::button(toolkit::ElementId(toolkit::SharedString("tenant"), index),
                           toolkit::SharedString("切换到工作室 " + std::to_string(index + 1) + " · " + label), false, cx,
                           [tenant = membership.tenant_id](ProductRoot& root, toolkit::Window&, Context& inner) {
                             root.switch_studio(tenant, inner);
                           });
    if (busy) made.opacity(0.45f).cursor_default();
    elements.emplace_back(std::move(made));
  }
  return elements;
}

}  // namespace workspace::product
