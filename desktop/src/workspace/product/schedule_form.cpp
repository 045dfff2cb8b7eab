// The lesson-time editor of the course page: the date and start pickers,
// the length chips and the open popup (month calendar or hours and
// minutes). Every press edits `schedule`; nothing here talks to the service.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "toolkit/div.h"
#include "toolkit/window.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "workspace/product/product_root.h"

namespace workspace::product {
namespace {

using namespace std::chrono;
using schedule::Open;
using toolkit::px;
using toolkit::rems;

constexpr std::uint32_t kScheduleInk = 0x26374B;
constexpr std::uint32_t kScheduleMuted = 0x718195;
constexpr std::uint32_t kScheduleLine = 0xDDE5EE;

// The frame both popups share.
toolkit::Div panel(std::string id, float width) {
  return toolkit::div()
      .id(std::move(id))
      .flex_col()
      .width(px(width))
      .padding(rems(0.75f))
      .background(toolkit::white())
      .border(px(1))
      .border_color(toolkit::rgb(kScheduleLine))
      .rounded(rems(0.375f))
      .shadow(toolkit::shadow_large());
}

std::string day_id(year_month_day day) {
  return fmt::format("schedule-day-{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

// A day or minute chip that closes its popup held the keyboard focus and
// goes with the popup; the focus goes back to the field that opened it, as
// a popover hands it back to its button, so that Tab goes on from there
// rather than from the top of the window.
void return_focus(Open closed, toolkit::Window& window) {
  if (const auto key = window.key_of(toolkit::ElementId(std::string(closed == Open::Day ? "schedule-day" : "schedule-time")))) {
    window.focus(window.element_focus_handle(*key));
  }
}

}  // namespace

toolkit::Div ProductRoot::choice(std::string id, std::string label, bool selected, Context& cx,
                                 std::function<void(schedule::Schedule&)> change) {
  auto made = ui::control(toolkit::ElementId(std::move(id)), toolkit::SharedString(std::move(label)), selected,
                          kAccentColor, cx, [change = std::move(change)](ProductRoot& root, toolkit::Window& window, Context&) {
                            if (root.busy) return;
                            const std::optional<Open> was = root.schedule.open;
                            change(root.schedule);
                            if (was && !root.schedule.open) return_focus(*was, window);
                          });
  made.height(px(32)).min_width(px(40)).padding_x(rems(0.5f)).padding_y(px(0)).text_size(px(13));
  made.style().align_self.reset();
  if (!selected) made.border_color(toolkit::rgb(kScheduleLine)).text_color(toolkit::rgb(kScheduleInk));
  made = ui::button_look(std::move(made), selected);
  if (busy) made.opacity(0.45f).cursor_default();
  return made;
}

toolkit::Div ProductRoot::picker(std::string id, std::string caption, std::string value, Open which, Context& cx) {
  const bool selected = schedule.open == which;
  auto button = ui::control(toolkit::ElementId(std::move(id)), toolkit::SharedString(), false, kAccentColor, cx,
                            [which](ProductRoot& root, toolkit::Window&, Context&) {
                              if (root.busy) return;
                              root.schedule.toggle(which);
                            });
  button.flex_row()
      .items_center()
      .gap(rems(0.5f))
      .height(px(40))
      .padding_x(px(12))
      .padding_y(px(0))
      .border_color(toolkit::rgb(selected ? kAccentColor : kScheduleLine))
      .child(ui::text(std::move(value), kScheduleInk, 14))
      .child(ui::text("▾", kScheduleMuted, 12));
  button = ui::button_look(std::move(button), false);
  if (busy) button.opacity(0.45f).cursor_default();
  return toolkit::div().flex_col().gap(rems(0.5f)).child(ui::text(std::move(caption), kScheduleMuted, 12)).child(std::move(button));
}

toolkit::Div ProductRoot::calendar(Context& cx) {
  const auto now_seconds = floor<seconds>(now());
  const year_month_day today = local_zone().local_date(now_seconds);
  const year_month_day first = schedule.month.year() / schedule.month.month() / 1;
  auto made = panel("schedule-calendar", 332).gap(rems(0.25f));
  made.child(toolkit::div()
                 .flex_row()
                 .items_center()
                 .child(choice("schedule-month-back", "‹", false, cx, [](schedule::Schedule& s) { s.step_month(-1); }))
                 .child(toolkit::div().flex_1().flex_row().justify_center().child(
                     ui::text(fmt::format("{}年{}月", static_cast<int>(first.year()), static_cast<unsigned>(first.month())),
                              kScheduleInk, 14)))
                 .child(choice("schedule-month-next", "›", false, cx, [](schedule::Schedule& s) { s.step_month(1); })));
  auto names = toolkit::div().flex_row().gap(rems(0.25f));
  for (unsigned index = 0; index < 7; ++index) {
    names.child(toolkit::div().width(px(40)).flex_row().justify_center().child(
        ui::text(std::string(schedule::weekday_character(weekday((index + 1) % 7))), kScheduleMuted, 12)));
  }
  made.child(std::move(names));
  const sys_days start = sys_days(first) - days((weekday(sys_days(first)).c_encoding() + 6) % 7);
  const unsigned rows = schedule::weeks(first);
  for (unsigned row = 0; row < rows; ++row) {
    auto line = toolkit::div().flex_row().gap(rems(0.25f));
    for (unsigned column = 0; column < 7; ++column) {
      const year_month_day day(start + days(row * 7 + column));
      auto cell = toolkit::div().width(px(40)).height(px(32)).flex_row().items_center().justify_center();
      if (day.month() == first.month() && day.year() == first.year()) {
        const std::string number = std::to_string(static_cast<unsigned>(day.day()));
        if (day >= today || day == schedule.date) {
          const bool chosen = day == schedule.date;
          auto chip = choice(day_id(day), number, chosen, cx, [day](schedule::Schedule& s) { s.pick_day(day); });
          chip.width(px(40)).min_width(px(40));
          if (day == today && !chosen) chip.border_color(toolkit::rgb(kAccentColor));
          cell.child(std::move(chip));
        } else {
          cell.child(ui::text(number, kScheduleLine, 13));
        }
      }
      line.child(std::move(cell));
    }
    made.child(std::move(line));
  }
  return made;
}

toolkit::Div ProductRoot::hours(Context& cx) {
  auto made = panel("schedule-hours", 376).gap(rems(0.5f));
  made.child(ui::text("点钟", kScheduleMuted, 12));
  for (std::uint32_t row = 0; row < 3; ++row) {
    auto line = toolkit::div().flex_row().gap(rems(0.25f));
    for (std::uint32_t column = 0; column < 8; ++column) {
      const std::uint32_t hour = row * 8 + column;
      line.child(choice(fmt::format("schedule-hour-{}", hour), fmt::format("{:02}", hour), schedule.minute / 60 == hour, cx,
                        [hour](schedule::Schedule& s) { s.pick_hour(hour); }));
    }
    made.child(std::move(line));
  }
  made.child(ui::text("分", kScheduleMuted, 12));
  auto line = toolkit::div().flex_row().gap(rems(0.25f));
  for (const std::uint32_t value : {0u, 15u, 30u, 45u}) {
    line.child(choice(fmt::format("schedule-minute-{}", value), fmt::format(":{:02}", value), schedule.minute % 60 == value,
                      cx, [value](schedule::Schedule& s) { s.pick_minute(value); }));
  }
  made.child(std::move(line));
  return made;
}

toolkit::Div ProductRoot::schedule_form(Context& cx) {
  const auto now_seconds = floor<seconds>(now());
  auto lengths = toolkit::div().flex_row().items_center().height(px(40)).gap(rems(0.25f));
  for (const std::uint32_t value : schedule::kLengths) {
    lengths.child(choice(fmt::format("schedule-length-{}", value), fmt::format("{} 分钟", value), schedule.length == value,
                         cx, [value](schedule::Schedule& s) { s.length = value; }));
  }
  auto form = toolkit::div().id("schedule-form").flex_col().gap(rems(0.75f));
  form.child(toolkit::div()
                 .flex_row()
                 .items_end()
                 .gap(rems(0.75f))
                 .child(picker("schedule-day", "日期", schedule.day_label(now_seconds, local_zone()), Open::Day, cx))
                 .child(picker("schedule-time", "开始", schedule::clock(schedule.minute), Open::Time, cx))
                 .child(toolkit::div()
                            .flex_col()
                            .gap(rems(0.5f))
                            .child(ui::text("时长", kScheduleMuted, 12))
                            .child(std::move(lengths))));
  if (schedule.open) {
    auto popup = *schedule.open == Open::Day ? calendar(cx) : hours(cx);
    // A press anywhere else closes the popup and goes no further, so it
    // never also acts on the control under the pointer; this holds while an
    // action runs too.
    popup.on_mouse_down_out(cx.listener<toolkit::MouseDownEvent>(
        [](ProductRoot& root, const toolkit::MouseDownEvent&, toolkit::Window&, Context& inner) {
          root.schedule.open.reset();
          inner.app().stop_propagation();
          inner.notify();
        }));
    form.child(std::move(popup));
  }
  return form;
}

}  // namespace workspace::product
