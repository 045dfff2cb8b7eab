// A student's personal page: the particulars the teacher keeps in the
// student's file (read only), the service the window is signed in to, and
// the account block the account page shows too.
#include "widgets/helpers.h"
#include "workspace/product/family/family.h"
#include "workspace/product/family/layout.h"
#include "workspace/product/family/particulars.h"
#include "workspace/product/product_root.h"
#include "workspace/product/students/cells.h"

namespace workspace::product {
namespace {

using toolkit::px;
using toolkit::rems;

// A card of label-and-value rows, a rule between rows.
toolkit::Div rows_card(std::string id, const std::vector<std::pair<std::string, std::string>>& rows) {
  // The card's own vertical padding is a thin 0.25rem because the rows bring 0.75rem each;
  // together they leave 1rem above the first row and below the last.
  auto card = ui::card(toolkit::div().id(std::move(id)).flex_col().padding_x(rems(1.25f)).padding_y(rems(0.25f)));
  bool first = true;
  for (const auto& [label, value] : rows) {
    // The label is fixed at 84 px and may not shrink, so values line up from row to row. The value
    // takes the rest, and its zero minimum width lets a long text wrap instead of pushing the row
    // wider.
    auto row = toolkit::div()
                   .flex_row()
                   .items_start()
                   .gap(rems(0.75f))
                   .padding_y(rems(0.75f))
                   .child(ui::text(label, family::kFamilyMuted, 13).width(px(84)).flex_shrink_0())
                   .child(ui::text(value, family::kFamilyInk, 14).flex_1().min_width(px(0)));
    // The rule is a top border on rows after the first, so three rows get two rules and a single
    // row, such as the service address, gets none.
    if (!first) row.border_top(px(1)).border_color(toolkit::rgb(family::kFamilyRule));
    first = false;
    card.child(std::move(row));
  }
  return card;
}

}  // namespace

toolkit::AnyElement ProductRoot::personal_page(Context& cx) {
  if (!catalog) return login_form(cx);
  const auto* held = profile(catalog->account.user.id);
  const auto* own = own_profile();
  // Points into the profile's own file rather than a copy, and is null both when there is no
  // profile and when the profile has no file. The uses below have to allow for null.
  const auto* file = own != nullptr && own->file ? &*own->file : nullptr;
  const std::string name = own != nullptr ? own->student.display_name : catalog->account.user.display_name;
  const auto local = local_zone().local(std::chrono::floor<std::chrono::seconds>(now()));
  // Today is the date in the local zone, so around midnight the age follows the calendar day the
  // user sees rather than the UTC one.
  const auto rows = family::particulars(name, file, family::date_of(local));

  auto names = toolkit::div()
                   .flex_col()
                   .gap(rems(0.25f))
                   .flex_shrink()
                   .min_width(px(0))
                   .child(ui::text(name, family::kFamilyInk, 20).font_weight(toolkit::FontWeight::semibold()).id("personal-name"));
  if (file != nullptr && family::written(file->english_name)) {
    names.child(ui::text(*file->english_name, family::kFamilyMuted, 13).id("personal-english-name"));
  }
  // This text stands when a profile is held but has no file. A file replaces it with the hint
  // about corrections, and a profile not yet held replaces it with the loading text.
  std::string note = "其他资料老师还没有填写。";
  if (file != nullptr) {
    note = "资料由老师填写，需要修改请告诉老师。";
  } else if (held == nullptr) {
    note = "正在加载…";
  }
  // Without a client the host is an empty string; the service card is still drawn, with a blank
  // value.
  const std::string host = client ? family::service_host(client->base().serialize()) : std::string();

  auto page_column = toolkit::div().id("personal-page").flex_col().max_width(px(640)).gap(rems(1));
  page_column.child(ui::text("个人资料", family::kFamilyInk, 24).font_weight(toolkit::FontWeight::semibold()));
  // The column's gap already spaces its children, so the failure notice gives up its own bottom
  // margin.
  if (auto failed = own_failed(cx)) page_column.child(std::move(failed->margin_bottom(px(0))));
  page_column
      .child(toolkit::div()
                 .flex_row()
                 .items_center()
                 .gap(rems(1))
                 .child(students::avatar(catalog->account.user.id, name, 60))
                 .child(std::move(names)))
      .child(rows_card("personal-rows", rows))
      .child(ui::text(std::move(note), family::kFamilyMuted, 12).id("personal-note"))
      .child(rows_card("personal-service", {{"服务地址", host}}))
      .child(ui::text("账号", family::kFamilyMuted, 12).margin_top(rems(0.75f)));
  auto account = ui::card(toolkit::div().id("account-card").flex_col().padding(rems(1.25f)).gap(rems(1)));
  account.child(account_version(cx));
  for (auto& element : account_security(cx)) account.child(std::move(element));
  page_column.child(std::move(account));
  return page_column;
}

}  // namespace workspace::product
