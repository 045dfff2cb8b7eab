// A student's learning record: the title with the student's name, the tab
// row and the open tab's body; and the overview tab, which the teacher's
// page of one student shows too.
#include <fmt/format.h>

#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/product/family/layout.h"
#include "workspace/product/family/particulars.h"
#include "workspace/product/family_study/pieces.h"
#include "workspace/product/family_study/record.h"
#include "workspace/product/product_root.h"
#include "workspace/product/students/cells.h"

namespace workspace::product {
namespace {

using family::RecordTab;
using toolkit::px;
using toolkit::rems;

// The label is both the text drawn on the tab and the end of its element id, so two entries must
// not share a label.
struct TabEntry {
  RecordTab tab;
  const char* label;
};
// The tabs are drawn in this order. A tab added here also needs a case in the switch of
// `family_record`, or its body stays an empty div.
constexpr TabEntry kRecordTabs[] = {
    {RecordTab::Overview, "学习概览"}, {RecordTab::Plan, "学习计划"}, {RecordTab::Books, "教材进度"}, {RecordTab::Chars, "识字记录"}};

// One field of the basics card: its label, value and optional note.
toolkit::Div basics_field(std::string id, const char* label, toolkit::Div value, std::optional<std::string> note) {
  // Growing from a minimum width of zero lets two fields in a row share it evenly and lets long
  // values shrink instead of pushing their neighbour out.
  auto field = toolkit::div()
                   .id(std::move(id))
                   .flex_col()
                   .gap(px(4))
                   .flex_1()
                   .min_width(px(0))
                   .child(ui::text(std::string(label), family::kFamilyMuted, 12))
                   .child(std::move(value));
  if (note) field.child(ui::text(std::move(*note), family::kFamilyMuted, 12));
  return field;
}

}  // namespace

// Builds the page afresh from the current state: it settles which profile and file there are,
// draws the tab row, then asks one `record_` method for the open tab's body. Pressing a tab only
// changes `family.record_tab`; the next build reads it to choose the underline and the body.
toolkit::AnyElement ProductRoot::family_record(float width, Context& cx) {
  // The name fallback below reads `catalog->account`, so this return has to come first.
  if (!catalog) return login_form(cx);
  const auto* own = own_profile();
  // `file` points into the profile's optional rather than copying it. It is null both while there
  // is no profile and when the profile has no file, so the tab bodies take a null file together
  // with the text to show instead.
  const auto* file = own != nullptr && own->file ? &*own->file : nullptr;
  const std::string name = own != nullptr ? own->student.display_name : catalog->account.user.display_name;

  auto tabs = toolkit::div()
                  .id("family-record-tabs")
                  .flex_row()
                  .items_center()
                  .gap(rems(0.25f))
                  .border_bottom(px(1))
                  .border_color(toolkit::rgb(0xDDE5EE));
  for (const auto& entry : kRecordTabs) {
    const bool open = family.record_tab == entry.tab;
    // The control gets an empty label because `underlined_tab` adds the styled one. The tab value
    // is captured by copy for a handler that runs long after this loop.
    auto control = ui::control(toolkit::ElementId(std::string("family-record-") + entry.label), toolkit::SharedString(), false,
                               kAccentColor, cx, [which = entry.tab](ProductRoot& root, toolkit::Window&, Context&) {
                                 // Checked at the moment of the press, since `busy` may have
                                 // changed after the row was built. The dimming below only alters
                                 // the look, so this line is what keeps the open tab unchanged.
                                 if (root.busy) return;
                                 root.family.record_tab = which;
                               });
    auto tab = family::underlined_tab(std::move(control), entry.label, open);
    if (busy) tab.opacity(0.45f).cursor_default();
    tabs.child(std::move(tab));
  }

  // Own profile read (loaded or failed) versus still reading: a failure
  // counts as nothing loaded.
  const bool loaded = own != nullptr;
  // The two texts separate a profile that is there but has nothing filled in from a profile that
  // is not there. For example, a profile without a file gives "老师还没有填写。".
  const std::string empty = loaded ? "老师还没有填写。" : "正在加载…";
  // The comparison is strict: a width of exactly `kWideWindow` still gets the narrow layout.
  const auto wide = width > kWideWindow ? family::Wide::Yes : family::Wide::No;
  toolkit::Div body;
  switch (family.record_tab) {
    case RecordTab::Overview: body = record_overview(own, file, empty, wide); break;
    case RecordTab::Plan: body = record_plan(file, empty, wide); break;
    case RecordTab::Books: body = record_books(file, empty, wide); break;
    // This tab works from the whole profile instead of the file, so it brings its own empty text
    // about the character tests. It also takes `busy` and `cx`, which the other three bodies do
    // without.
    case RecordTab::Chars:
      body = record_chars(busy, own, loaded ? "还没有识字记录。老师建好字库、做过识字测试后，会显示在这里。" : "正在加载…",
                          wide, cx);
      break;
  }

  auto page_column = toolkit::div().id("family-record").flex_col();
  page_column.child(ui::text(fmt::format("{}的学习档案", name), family::kFamilyInk, 24)
                        .font_weight(toolkit::FontWeight::semibold())
                        .margin_bottom(rems(1))
                        .id("family-record-title"));
  // The notice stands between the title and the tabs, so it stays visible whichever tab is open.
  if (auto failed = own_failed(cx)) page_column.child(std::move(*failed));
  page_column.child(std::move(tabs)).child(std::move(body.margin_top(rems(1.25f))));
  return page_column;
}

// Gathers the known basics into `fields` first and lays them out afterwards, so a missing value
// leaves no gap in the grid. Both pointers may be null, each on its own: the file gives status,
// start date, entry level and package, the profile gives teachers and stars. The caller supplies
// the empty text because it knows why the data is missing.
toolkit::Div ProductRoot::record_overview(const quro_core::control::study::Profile* profile,
                                          const quro_core::control::study::StudentFile* file, std::string empty,
                                          family::Wide wide) {
  std::vector<toolkit::Div> fields;
  if (file != nullptr) {
    const auto pill = family_study::status_pill(file->status);
    std::optional<std::string> note;
    // `written` is false for an absent note as well as a blank one, which makes the dereference
    // valid.
    if (family::written(file->status_note)) note = *file->status_note;
    fields.push_back(basics_field("record-status", "上课状态",
                                  toolkit::div().flex_row().child(students::pill(pill.tone).text_size(px(12)).child(
                                      toolkit::AnyElement(toolkit::SharedString(std::string(pill.word))))),
                                  std::move(note)));
    // A start date that is absent or does not parse drops the whole field. The age note is worked
    // out inside it because it is the age on the start date, not today's: born 2018-03-10 and
    // started 2024-09-01 means six years and five months.
    if (auto started = file->started_on ? family::file_date(*file->started_on) : std::nullopt) {
      std::optional<std::string> age_then;
      if (auto birth = file->birth_date ? family::file_date(*file->birth_date) : std::nullopt) {
        if (auto years = family::age(*birth, *started, family::AgeForm::YearsAndMonths)) {
          age_then = fmt::format("当时 {}", *years);
        }
      }
      fields.push_back(basics_field("record-started", "开课日期", ui::text(family::long_date(*started), family::kFamilyInk, 14),
                                    std::move(age_then)));
    }
  }
  if (profile != nullptr) {
    const std::string teachers = family::all_teachers(*profile);
    if (!teachers.empty()) {
      fields.push_back(basics_field("record-teachers", "授课老师", ui::text(teachers, family::kFamilyInk, 14), std::nullopt));
    }
  }
  if (file != nullptr && family::written(file->entry_level)) {
    fields.push_back(basics_field("record-entry", "入学时基础",
                                  ui::text(*file->entry_level, family::kFamilyInk, 14).line_height(px(22)), std::nullopt));
  }

  auto basics = ui::card(toolkit::div().id("record-basics").flex_col().padding(px(20)).gap(px(16)))
                    .child(family::head("学习基本情况", std::nullopt));
  // A file always contributes its status field, so this branch is reached only with no file and no
  // teachers to name.
  if (fields.empty()) {
    basics.child(ui::text(std::move(empty), family::kFamilyMuted, 13).id("record-basics-empty"));
  } else {
    auto grid = toolkit::div().flex_col().gap(px(20));
    // Takes the fields two at a time. With three fields, the first row holds 0 and 1, and the
    // second holds 2 and a filler.
    for (std::size_t first = 0; first < fields.size(); first += 2) {
      auto row = toolkit::div().flex_row().items_start().gap(px(24)).child(std::move(fields[first]));
      // The empty filler takes the second half of the row; without it a lone last field would
      // stretch over the full width and lose its column.
      row.child(first + 1 < fields.size() ? std::move(fields[first + 1]) : toolkit::div().flex_1().min_width(px(0)));
      grid.child(std::move(row));
    }
    basics.child(std::move(grid));
  }

  // The star card is present even without a profile and then shows 0. The order here is the order
  // on screen, below the basics when the layout is narrow.
  std::vector<toolkit::AnyElement> side;
  side.emplace_back(
      ui::card(toolkit::div().id("record-stars").flex_row().items_center().gap(px(16)).padding(px(20)))
          .child(ui::icon(ui::Icon::Star).size(px(40)).flex_shrink_0().text_color(toolkit::rgb(family_study::kStarGold)))
          .child(toolkit::div()
                     .flex_col()
                     .gap(px(2))
                     .child(ui::text("收获的星星", family::kFamilyMuted, 12))
                     .child(ui::text(fmt::format("{} 颗", profile != nullptr ? profile->stars : 0), family::kFamilyInk, 22)
                                .font_weight(toolkit::FontWeight::semibold())
                                .id("record-stars-count"))
                     .child(ui::text("来自老师点评过的作业", family::kFamilyMuted, 12))));
  // The remaining count is shown as the file gives it, not worked out from `lessons` and `used`,
  // so the three numbers agree only if the data does.
  if (file != nullptr && file->package) {
    const auto& package = *file->package;
    side.emplace_back(ui::card(toolkit::div().id("record-package").flex_col().gap(px(8)).padding(px(20)))
                          .child(ui::text("课包", family::kFamilyMuted, 12))
                          .child(ui::text(fmt::format("剩余 {} 节", package.left), family::kFamilyInk, 22)
                                     .font_weight(toolkit::FontWeight::semibold()))
                          .child(family_study::progress(package.used, package.lessons).id("record-package-bar"))
                          .child(ui::text(fmt::format("本期 {} 节，已上 {} 节", package.lessons, package.used),
                                          family::kFamilyMuted, 12)));
  }
  // The 300 px apply to the side column in the wide layout only; `columns` ignores them in the
  // narrow one.
  return family::columns(wide, std::move(basics), std::move(side), 300.0f).id("record-overview");
}

}  // namespace workspace::product
