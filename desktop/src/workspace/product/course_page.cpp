// The course page: its header with the course's management controls, the
// lesson form with the lesson-time editor, and one row per lesson with its
// recordings; and the enter button of the student and family pages. All are
// drawn from the catalog at every render; every write goes through
// `mutation`, whose fresh catalog redraws the page.
#include <algorithm>

#include <fmt/format.h>

#include "kit/rfc3339.h"
#include "toolkit/div.h"
#include "toolkit/long_list.h"
#include "toolkit/window.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "workspace/product/home/home.h"
#include "workspace/product/page_parts.h"
#include "workspace/product/product_root.h"

namespace workspace::product {
namespace {

using quro_core::control::Catalog;
using quro_core::control::Course;
using quro_core::control::Lesson;
using toolkit::px;
using toolkit::rems;

constexpr std::uint32_t kPageInk = 0x26374B;
constexpr std::uint32_t kPageMuted = 0x718195;
constexpr std::uint32_t kPageLine = 0xDDE5EE;

// Goes by the course's own teacher list, not by the role in the studio: an owner who is not listed
// does not count as teaching the course.
bool teaches_course(const Catalog& catalog, const Course& course) {
  return std::ranges::find(course.teacher_ids, catalog.account.user.id) != course.teacher_ids.end();
}

// The first membership of the chosen studio decides; its role must be
// "owner" or "admin" exactly.
bool studio_admin(const Catalog& catalog) {
  if (!catalog.tenant) return false;
  for (const auto& membership : catalog.account.memberships) {
    if (membership.tenant_id == *catalog.tenant) return membership.role == "owner" || membership.role == "admin";
  }
  return false;
}

// The pointer leads into `catalog.courses` and is good only as long as that catalog stays in
// place. Press handlers run later, so they hold copies or look the course up again. An unknown id
// gives nullptr.
const Course* course_by_id(const Catalog& catalog, std::string_view id) {
  auto found = std::ranges::find(catalog.courses, id, &Course::id);
  return found == catalog.courses.end() ? nullptr : &*found;
}

// Keeps only the instant of the parsed text. Text that does not parse gives nullopt, which
// `lesson_row` takes as not started and `local_clock` as an empty clock.
std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> start_instant(std::string_view text) {
  auto parsed = quro_core::kit::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  return parsed->instant;
}

// The body names every one of these fields, whatever the change: a rename has to pass the current
// status along, and archiving the current title. `expectedVersion` is the version the page was
// drawn from, not one read at the press.
nlohmann::ordered_json course_body(const Course& course, std::string title, std::string status) {
  nlohmann::ordered_json body;
  body["title"] = std::move(title);
  body["teacherIds"] = course.teacher_ids;
  body["status"] = std::move(status);
  body["expectedVersion"] = course.version;
  return body;
}

// A text member of a recording entry, none when it is missing, not a text
// or the entry is no object.
std::optional<std::string> member(const nlohmann::json& entry, const char* key) {
  if (!entry.is_object()) return std::nullopt;
  auto found = entry.find(key);
  if (found == entry.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Recording entries are raw JSON, so a missing, non-text or unparsable time gives an empty string
// instead of failing; the label then simply has nothing on that side of the dash.
std::string local_clock(const nlohmann::json& entry, const char* key, const quro_core::kit::LocalZone& zone) {
  auto text = member(entry, key);
  if (!text) return {};
  auto instant = start_instant(*text);
  if (!instant) return {};
  const auto local = zone.local(std::chrono::floor<std::chrono::seconds>(*instant));
  // Subtracting the start of the local day leaves the time of day, cut to whole minutes: 14:05:30
  // becomes 14 × 60 + 5 = 845. Flooring, unlike truncation, keeps the result within 0 to 1439 even
  // for dates before 1970.
  const auto time = std::chrono::floor<std::chrono::minutes>(local - std::chrono::floor<std::chrono::days>(local));
  return schedule::clock(static_cast<std::uint32_t>(time.count()));
}

}  // namespace

// `index` counts from 0 and the label from 1, so the entry at index 0 is shown as "第 1 段".
std::string recording_label(std::size_t index, const nlohmann::json& entry, const quro_core::kit::LocalZone& zone) {
  return fmt::format("第 {} 段 · {}–{}", index + 1, local_clock(entry, "startedAt", zone), local_clock(entry, "endedAt", zone));
}

// Returns pointers into `catalog.lessons`, so the list must not outlive the catalog or be kept
// across a write that replaces it. A course without lessons gives an empty list.
std::vector<const Lesson*> course_lessons(const Catalog& catalog, std::string_view course) {
  std::vector<const Lesson*> lessons;
  for (const Lesson& lesson : catalog.lessons) {
    if (lesson.course_id == course) lessons.push_back(&lesson);
  }
  return home::by_start(std::move(lessons));
}

// Three facts decide what is drawn: whether the user teaches the course, whether they manage it
// (as teacher or as studio admin), and whether it is active. An admin who does not teach it can
// rename, archive and invite, but gets neither the member list nor the lesson form.
toolkit::AnyElement ProductRoot::course_page(const std::string& id, Context& cx) {
  if (!catalog) return login_form(cx);
  const Course* found = course_by_id(*catalog, id);
  if (found == nullptr) {
    return toolkit::div().id("course-page").flex_col().child(
        ui::text("课程不可用", kPageInk, 24).font_weight(toolkit::FontWeight::semibold()).id("course-unavailable"));
  }
  // The course as drawn: every write of this render sends these fields.
  const Course course = *found;
  const bool teacher = teaches_course(*catalog, course);
  // Managing includes teaching, so a block under `manages` is open to teachers too; `teacher`
  // alone marks the blocks an admin does not get.
  const bool manages = teacher || studio_admin(*catalog);
  const bool active = course.status == "active";

  auto page_column = toolkit::div().id("course-page").flex_col().gap(rems(1.25f));
  page_column.child(toolkit::div()
                        .flex_row()
                        .items_center()
                        .gap(rems(0.75f))
                        // However long the title, it stays on one line and
                        // leaves "返回课程" its room.
                        .child(ui::text(course.title, kPageInk, 24)
                                   .font_weight(toolkit::FontWeight::semibold())
                                   .id("course-title")
                                   .flex_1()
                                   .min_width(px(0))
                                   .truncate())
                        .child(button("back", "返回课程", false, cx, [](ProductRoot& root, Context&) {
                          // Clearing `invited` on the way out keeps the note about an earlier
                          // invitation from greeting the user when the course is opened again.
                          root.page = Page(Page::Courses);
                          root.invited.reset();
                        }).flex_shrink_0()));
  if (manages && active) {
    page_column.child(button("open-library", "课程素材与备课", true, cx,
                             [course](ProductRoot& root, Context& inner) { root.open_library(course, inner); }));
  }
  if (teacher) {
    page_column.child(button("open-members", "课程成员", false, cx,
                             [course](ProductRoot& root, Context& inner) { root.open_members(course, inner); }));
  }
  // Stands outside the test for `active` on purpose of its second button: an archived course could
  // not be restored if this row went away with the library, invitation and lesson blocks.
  if (manages) {
    page_column.child(
        toolkit::div()
            .flex_row()
            .items_end()
            .gap(rems(0.75f))
            .child(field("课程名称", course_name_input).flex_1())
            .child(button("rename", "保存名称", false, cx,
                          [course](ProductRoot& root, Context& inner) {
                            // `path` can yield nothing, and then the press sends no request.
                            auto target = root.path("courses", course.id);
                            if (!target) return;
                            // The title is read when the button is pressed; teachers, status and
                            // version are those of the render.
                            root.mutation(*target, "PUT",
                                          course_body(course, root.text_of(root.course_name_input, inner.app()), course.status),
                                          inner);
                          })
                       .height(px(40)))
            .child(button("archive", active ? "归档" : "恢复课程", false, cx,
                          [course, active](ProductRoot& root, Context& inner) {
                            auto target = root.path("courses", course.id);
                            if (!target) return;
                            // Anything but "active" is turned into "active", so the button
                            // restores a course of any other status. The title sent is the stored
                            // one, not what stands unsaved in the name field.
                            root.mutation(*target, "PUT", course_body(course, course.title, active ? "archived" : "active"),
                                          inner);
                          })
                       .height(px(40))));
  }
  if (manages && active) {
    page_column.child(toolkit::div()
                          .flex_row()
                          .items_end()
                          .gap(rems(0.75f))
                          .form()
                          .child(field("邀请学生", invite_input).flex_1())
                          .child(button("invite", "发送邀请", true, cx,
                                        [id = course.id](ProductRoot& root, Context& inner) { root.send_invitation(id, inner); })
                                     .height(px(40))
                                     .default_control()));
  }
  // An invitation into the studio leaves `invited_course` empty, and an empty optional equals no
  // id, so its note stays off the course pages. The same test keeps one course's note off
  // another's page.
  if (invited && invited_course == course.id) {
    page_column.child(ui::text(fmt::format("已邀请 {}，等待对方同意。", *invited), kAccentColor, 13).id("invited-note"));
  }
  page_column.child(ui::text("课次安排", kPageInk, 18));

  if (teacher && active) {
    auto actions = toolkit::div().flex_row().items_center().gap(rems(0.75f));
    // One button serves both cases. Its label is fixed at render, while the handler looks at
    // `editing_lesson` again when pressed, so the request follows the state at that moment.
    actions.child(button("save-lesson", editing_lesson ? "保存改期" : "添加课次", true, cx,
                         [id = course.id](ProductRoot& root, Context& inner) {
                           // This is a reference to `editing_lesson`, not a copy: the field must
                           // not be reset or assigned before the last use of `moving` below.
                           const auto& moving = root.editing_lesson;
                           // A lesson being moved is addressed by its id; a new one goes to the
                           // collection.
                           auto target = moving ? root.path("lessons", moving->id) : root.path("lessons");
                           if (!target) return;
                           // The schedule either gives the time fields or an error. An error is
                           // put in the status line and ends the press before anything is sent,
                           // with the form left as it was. Title, version and the rest are added
                           // only to a good body.
                           auto body = root.schedule.body(root.local_zone());
                           if (!body) {
                             root.status = body.error();
                             root.status_error = true;
                             return;
                           }
                           (*body)["title"] = root.text_of(root.lesson_title_input, inner.app());
                           // A moved lesson is sent with the status it had when it was picked for
                           // editing, so changing the time of a cancelled lesson does not ask for
                           // it to be held again. A new lesson has neither version nor status to
                           // send and names its course instead.
                           if (moving) {
                             (*body)["expectedVersion"] = moving->version;
                             (*body)["status"] = moving->status;
                             // `Written::Lesson` tells `mutation` what kind of write this is, for
                             // both the moved and the new lesson; the rename, archive and cancel
                             // writes pass no such mark.
                             root.mutation(*target, "PUT", std::move(*body), inner, outcome::Written::Lesson);
                           } else {
                             (*body)["courseId"] = id;
                             root.mutation(*target, "POST", std::move(*body), inner, outcome::Written::Lesson);
                           }
                         })
                      .default_control());
    if (editing_lesson) {
      // Only the link to the old lesson is dropped. Title and schedule stay in the form, so they
      // serve as the draft of the new lesson.
      actions.child(button("new-lesson", "改为新课次", false, cx, [](ProductRoot& root, Context&) { root.editing_lesson.reset(); }));
    }
    page_column.child(toolkit::div()
                          .id("lesson-form")
                          .form()
                          .flex_col()
                          .gap(rems(0.75f))
                          .padding(rems(1))
                          .rounded(rems(0.375f))
                          .background(toolkit::white())
                          .child(field("课次主题", lesson_title_input))
                          .child(schedule_form(cx))
                          .child(ui::text(schedule::summary(schedule, std::chrono::floor<std::chrono::seconds>(now()),
                                                            local_zone()),
                                          kPageMuted, 12)
                                     .id("schedule-summary"))
                          .child(std::move(actions)));
  }

  const auto lessons = course_lessons(*catalog, course.id);
  if (lessons.empty()) {
    page_column.child(ui::text("还没有排课。", kPageMuted, 14).id("no-lessons"));
    return page_column;
  }
  // A course may hold hundreds of lessons: only the blocks near the view
  // are built, 1.25 rem apart as the page's parts are.
  std::vector<std::uint64_t> ids;
  ids.reserve(lessons.size());
  // The ids stand in the same order as `lessons`, one for each, because the long list speaks of
  // rows by index: index 3 must mean the same lesson in `ids`, in the slice and in the row
  // builder. Filter or sort the lessons before this point, not after.
  for (const Lesson* lesson : lessons) ids.push_back(toolkit::row_id(lesson->id));
  const toolkit::ListSlice slice = plan_rows(*lists.lessons, ids, "course-lessons", cx);
  auto rows = toolkit::div().id("course-lessons").flex_col().gap(rems(1.25f));
  toolkit::fill_long_list(rows, lists.lessons, slice, ids, [&](std::size_t index) { return lesson_row(*lessons[index], cx); });
  page_column.child(std::move(rows));
  return page_column;
}

// Draws one lesson and, when its replays are the ones loaded, its recordings. Without a catalog,
// or for a lesson whose course is not in it, the user counts as no teacher and gets no edit or
// cancel button.
toolkit::Div ProductRoot::lesson_row(const Lesson& lesson, Context& cx) {
  const bool scheduled = lesson.status == "scheduled";
  const auto start = start_instant(lesson.starts_at);
  // The end time plays no part, so the replay button is offered as soon as the start has passed,
  // even while the lesson is still running. A cancelled lesson or one whose start does not parse
  // never gets it.
  const bool started = scheduled && start && *start < std::chrono::time_point_cast<std::chrono::nanoseconds>(now());
  const Course* course = catalog ? course_by_id(*catalog, lesson.course_id) : nullptr;
  const bool teacher = course != nullptr && teaches_course(*catalog, *course);
  // Taken once for the row, so the start time and the clocks of the recordings are shown in the
  // same zone.
  const auto zone_now = local_zone();

  auto row = toolkit::div()
                 .flex_row()
                 .items_center()
                 .gap(rems(1))
                 .padding_y(rems(1))
                 .child(lines_column()
                            .gap(rems(0.5f))
                            .child(ui::text(lesson.title, kPageInk, 16))
                            .child(ui::text(display_time_in(lesson.starts_at, zone_now), kPageMuted, 13))
                            .child(ui::text(fmt::format("{}\u3000{}", lesson.time_zone, scheduled ? "已排课" : "已取消"),
                                            kPageMuted, 12)));
  if (scheduled) {
    // The handler owns a copy of the lesson, since the catalog it came from may be replaced before
    // the press. Both flags say whether the user teaches the course; `enter_button` passes false
    // for both.
    row.child(button("enter-" + lesson.id, "进入课堂", true, cx, [lesson, teacher](ProductRoot& root, Context& inner) {
      root.enter(lesson, teacher, teacher, inner);
    }));
  }
  if (started) {
    row.child(button("replay-" + lesson.id, "回放", false, cx,
                     [id = lesson.id](ProductRoot& root, Context& inner) { root.recordings(id, inner); }));
  }
  if (teacher) {
    // Loads the lesson into the one shared form: the lesson itself, its title, its schedule and
    // the course's name, then turns to the course's page. `editing_lesson` makes the save button
    // change this lesson instead of adding one. Cancelled lessons can be edited too, as only
    // `teacher` is asked for.
    row.child(button("edit-" + lesson.id, "编辑", false, cx, [lesson](ProductRoot& root, Context& inner) {
      root.editing_lesson = lesson;
      root.lesson_title_input.update(inner.app(), [&](input::TextInput& view, input::TextInput::Context& field_cx) {
        view.set(toolkit::SharedString(lesson.title), field_cx);
      });
      root.schedule = schedule::Schedule::of(lesson, std::chrono::floor<std::chrono::seconds>(root.now()), root.local_zone());
      if (root.catalog) {
        // The course page also shows the rename field. Filling it from the catalog keeps a name
        // left over from another course from being saved to this one. The course is looked up
        // again at the press and may be gone by then.
        if (const Course* owner = course_by_id(*root.catalog, lesson.course_id)) {
          root.course_name_input.update(inner.app(), [&](input::TextInput& view, input::TextInput::Context& field_cx) {
            view.set(toolkit::SharedString(owner->title), field_cx);
          });
        }
      }
      root.lesson_form_course = lesson.course_id;
      root.page = Page::course(lesson.course_id);
      // The form sits above the rows the press came from.
      root.reveal_lesson_form(inner);
    }));
  }
  if (teacher && scheduled) {
    row.child(button("cancel-" + lesson.id, "取消课次", false, cx, [lesson](ProductRoot& root, Context& inner) {
      auto target = root.path("lessons", lesson.id);
      if (!target) return;
      // Cancelling is an ordinary PUT of the lesson: title, times and zone go back as drawn, and
      // the status is the one field that differs. The button is offered for scheduled lessons
      // only, so a lesson is not cancelled twice from the same state.
      nlohmann::ordered_json body;
      body["title"] = lesson.title;
      body["startsAt"] = lesson.starts_at;
      body["endsAt"] = lesson.ends_at;
      body["timeZone"] = lesson.time_zone;
      body["status"] = "cancelled";
      body["expectedVersion"] = lesson.version;
      root.mutation(*target, "PUT", std::move(body), inner);
    }));
  }

  auto block = toolkit::div()
                   .id("lesson-" + lesson.id)
                   .flex_col()
                   .border_bottom(px(1))
                   .border_color(toolkit::rgb(kPageLine))
                   .child(std::move(row));
  // `replays` holds the list of one lesson at a time, so at most that lesson's block is opened,
  // and loading another's closes this one.
  if (replays && replays->first == lesson.id) {
    const auto& list = replays->second;
    if (list.empty()) {
      block.child(ui::text("这节课还没有录像。老师下课后，录像会自动上传。", kPageMuted, 12)
                      .id("no-recordings-" + lesson.id)
                      .padding_bottom(rems(1)));
    } else {
      auto parts = toolkit::div().flex_row().flex_wrap().items_center().gap(rems(0.5f)).padding_bottom(rems(1));
      for (std::size_t index = 0; index < list.size(); ++index) {
        const auto& entry = list[index];
        // The index is part of the id because entries may lack a `recordingId`, and two parts of a
        // lesson must not share an id. A missing `recordingId` is passed on as an empty string,
        // while a missing `url` stays an empty optional.
        auto part = button(fmt::format("replay-{}-{}", lesson.id, index), recording_label(index, entry, zone_now), false, cx,
                           [recording = member(entry, "recordingId").value_or(""), url = member(entry, "url")](
                               ProductRoot& root, Context& inner) { root.watch(recording, url, inner); });
        part.text_color(toolkit::rgb(kAccentColor));
        parts.child(std::move(part));
      }
      block.child(std::move(parts));
    }
  }
  return block;
}

// `dimmed` changes only the look and the cursor. Whether a press counts is decided by `busy` at
// the time of the press, which may have changed since the render.
toolkit::Div ProductRoot::enter_button(bool dimmed, std::string id, const Lesson& lesson, Context& cx) {
  auto made = ui::button(toolkit::ElementId(std::move(id)), "进入课堂", true, cx,
                         [lesson](ProductRoot& root, toolkit::Window&, Context& inner) {
                           if (root.busy) return;
                           root.enter(lesson, false, false, inner);
                         });
  made.height(px(36)).padding_x(px(20)).text_size(px(14));
  if (dimmed) made.opacity(0.45f).cursor_default();
  return made;
}

}  // namespace workspace::product
