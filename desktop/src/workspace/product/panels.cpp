// The invitation rows above every workbench page: one card per invitation
// waiting for this account, with its answers.
#include <fmt/format.h>

#include "toolkit/div.h"
#include "widgets/helpers.h"
#include "workspace/product/product_root.h"

namespace workspace::product {

// Cuts the local time into a calendar date and a time of day; 7 March at 09:05 prints as 03月07日
// 09:05, without the year.
std::string invitation_expiry(std::string_view expires_at, const quro_core::kit::LocalZone& zone) {
  auto local = home::local(expires_at, zone);
  if (!local) return {};
  // Floor picks the start of the local day, so the remainder is a time of day and not negative.
  const auto day = std::chrono::floor<std::chrono::days>(*local);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(*local - day);
  return fmt::format("{:02}月{:02}日 {:02}:{:02}", static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count());
}

// Builds the rows anew from the held catalog. Element ids carry the invitation's id, so a row
// keeps its identity when others come or go. Each press handler owns a copy of its invitation,
// because the catalog may be replaced between drawing and pressing, and a reference into it would
// dangle.
toolkit::Div ProductRoot::invitation_panel(Context& cx) {
  auto panel = toolkit::div().id("invitations").flex_col().gap(toolkit::rems(0.5f));
  // An empty column is a valid answer, so callers place it without testing for a catalog.
  if (!catalog) return panel;
  for (const auto& invitation : catalog->account.invitations) {
    // Any role other than exactly "teacher" is labelled 学生.
    const std::string role = invitation.role == "teacher" ? "老师" : "学生";
    panel.child(
        ui::card(toolkit::div().id("invitation-" + invitation.id))
            .flex_row()
            .items_center()
            .gap(toolkit::rems(0.75f))
            .padding(toolkit::rems(1))
            .rounded(toolkit::rems(0.375f))
            .child(toolkit::div()
                       .flex_col()
                       .flex_1()
                       .min_width(toolkit::px(0))
                       .gap(toolkit::rems(0.25f))
                       .child(ui::text(invitation.inviter_name + " 邀请你加入「" + invitation.title + "」", 0x26374B, 14))
                       .child(ui::text("身份：" + role + " · " + invitation_expiry(invitation.expires_at, local_zone()) + " 前有效",
                                       0x718195, 12)))
            .child(button("decline-" + invitation.id, "拒绝", false, cx,
                          [invitation](ProductRoot& root, Context& inner) { root.respond_invitation(invitation, false, inner); }))
            .child(button("accept-" + invitation.id, "同意", true, cx,
                          [invitation](ProductRoot& root, Context& inner) { root.respond_invitation(invitation, true, inner); })));
  }
  return panel;
}

}  // namespace workspace::product
