// The workbench: sidebar, header, the lines above every page, the page body
// and the dialogs over it.
#include <algorithm>

#include "control/recordings/upload.h"
#include "kit/text.h"
#include "toolkit/div.h"
#include "toolkit/image_element.h"
#include "toolkit/long_list.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/bind_keys.h"
#include "workspace/product/product_root.h"

namespace workspace::product {
namespace {

constexpr std::uint32_t kSoft = 0xEAF2F9;
constexpr std::uint32_t kLine = 0xDDE5EE;
constexpr std::uint32_t kMuted = 0x718195;
constexpr std::uint32_t kInk = 0x26374B;

// The title of a page kind in the header path.
std::string page_title(const ProductRoot& root, const Page& page, bool student) {
  const std::string lessons = root.menu_title(sidebar::Kind::Lessons, "课程");
  switch (page.kind()) {
    case Page::Home: return "首页";
    case Page::Courses: return "我的课程";
    case Page::Schedule: return student ? lessons + "  /  课表" : "课程表";
    case Page::Account: return "账号设置";
    case Page::Preparations: return "备课空间";
    case Page::Materials: return "素材库";
    case Page::Course: {
      if (!student) return "我的课程";
      std::string course = "课程";
      if (root.catalog) {
        for (const auto& candidate : root.catalog->courses) {
          if (candidate.id == page.id()) course = candidate.title;
        }
      }
      return lessons + "  /  " + course;
    }
    case Page::Students: return "我的学生";
    case Page::Student: {
      std::string name = "学生档案";
      if (const auto* held = root.profile(page.id()); held != nullptr && held->has_value()) {
        name = (*held)->student.display_name;
      } else if (const auto* roster = root.roster(); roster != nullptr && roster->has_value()) {
        for (const auto& entry : (*roster)->students) {
          if (entry.user_id == page.id()) name = entry.display_name;
        }
      }
      return "我的学生  /  " + name;
    }
    case Page::Lessons: return student ? lessons : "首页";
    case Page::Homework: return student ? root.menu_title(sidebar::Kind::Homework, "作业") : "首页";
    case Page::Record: return student ? root.menu_title(sidebar::Kind::Record, "学习档案") : "首页";
    case Page::Personal: return student ? "个人资料" : "首页";
    case Page::Site: return "";
  }
  return "";
}

// The upload banner's text, or none while no upload runs.
std::optional<std::string> upload_banner() {
  if (!quro_core::control::recordings::uploading()) return std::nullopt;
  std::string percent;
  if (auto progress = quro_core::control::recordings::pending()) {
    const std::uint64_t total = progress->total == 0 ? 1 : progress->total;
    const std::uint64_t value = std::min<std::uint64_t>(progress->done * 100 / total, 100);
    percent = "（" + std::to_string(value) + "%）";
  }
  return "正在上传课堂录像" + percent + "，请不要退出 QuroClass…";
}

// Scrolls the workbench by the least move that brings the lesson form of
// the last frame into view (bounds are that frame's: the form moves by as
// much as it lies outside the scrolled area); false when that frame drew
// no form.
bool scroll_to_lesson_form(toolkit::Window& shown) {
  const auto key = shown.key_of("workbench-scroll");
  const auto area = shown.find("workbench-scroll");
  const auto form = shown.find("lesson-form");
  if (!key || !area || !form) return false;
  toolkit::Point offset = shown.scroll_offset(*key);
  const float above = form->bounds.top() - area->bounds.top();
  const float below = form->bounds.bottom() - area->bounds.bottom();
  if (above < 0) {
    offset.y += above;
  } else if (below > 0) {
    offset.y += std::min(above, below);
  }
  shown.set_scroll_offset(*key, {offset.x, std::max(0.0f, offset.y)});
  return true;
}

}  // namespace

// The banner's percentage: uploaded × 100 ÷ total, rounded down, a total of
// 0 counted as 1, never above 100.
std::uint64_t upload_percent(std::uint64_t done, std::uint64_t total) {
  return std::min<std::uint64_t>(done * 100 / (total == 0 ? 1 : total), 100);
}

std::string ProductRoot::header_title() const {
  const bool student = catalog && role() == "student";
  if (page.kind() == Page::Site) return page.back() ? page_title(*this, *page.back(), student) : "";
  return page_title(*this, page, student);
}

bool ProductRoot::status_visible() const {
  return !status.empty() && (status_error || busy || !catalog || page.kind() == Page::Account);
}

toolkit::Div ProductRoot::button(std::string id, std::string label, bool primary, Context& cx,
                                 std::function<void(ProductRoot&, Context&)> press) {
  auto made = ui::button(toolkit::ElementId(std::move(id)), toolkit::SharedString(std::move(label)), primary, cx,
                         [press = std::move(press)](ProductRoot& root, toolkit::Window&, Context& inner) {
                           if (root.busy) return;
                           press(root, inner);
                         });
  if (busy) made.opacity(0.45f).cursor_default();
  return made;
}

toolkit::Div ProductRoot::surface(toolkit::ElementId id, Context& cx, std::function<void(ProductRoot&, Context&)> press) {
  auto made = ui::control(std::move(id), toolkit::SharedString(), false, kAccentColor, cx,
                          [press = std::move(press)](ProductRoot& root, toolkit::Window&, Context& inner) {
                            if (root.busy) return;
                            press(root, inner);
                          });
  made.hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(kSoft)); });
  if (busy) made.opacity(0.45f).cursor_default();
  return made;
}

toolkit::ListSlice ProductRoot::plan_rows(toolkit::LongList& rows, std::span<const std::uint64_t> ids, const toolkit::ElementId& list,
                                          Context& cx) {
  toolkit::Window* shown = main_window ? cx.app().window(main_window->id()) : nullptr;
  if (shown == nullptr) return rows.place(ids, {});
  if (!shown->find(list)) {
    // Until the list has been drawn (a page just opened), build its rows
    // from its top down to the bottom of the view, wherever the offset
    // lets it start.
    toolkit::ListView view;
    if (const auto key = shown->key_of("workbench-scroll")) view.scroll = shown->scroll_offset(*key).y;
    view.to = view.scroll + shown->viewport_size().height;
    // A check may press a row far below before another frame is drawn.
    toolkit::register_long_list_seeker(*shown, rows, list, "workbench-scroll");
    return rows.place(ids, view);
  }
  return toolkit::plan_long_list(*shown, rows, ids, list, "workbench-scroll");
}

void ProductRoot::reveal_lesson_form(Context& cx) {
  toolkit::Window* shown = main_window ? cx.app().window(main_window->id()) : nullptr;
  if (shown == nullptr) return;
  if (!scroll_to_lesson_form(*shown)) {
    // The press came from another page: the course page starts at its
    // top, and once a frame has drawn it the form is brought into view.
    shown->on_next_frame([](toolkit::Window& window, toolkit::App&) {
      if (scroll_to_lesson_form(window)) window.refresh();
    });
  }
  // The press focused 编辑 in its row, and the lesson list keeps a newly
  // focused row in view: it would pull the view straight back down. What
  // the user edits next is the form's topic.
  shown->focus(lesson_title_input.read(cx.app()).focus_handle);
  cx.notify();
}

void ProductRoot::scroll_new_page_to_top(Context& cx) {
  toolkit::Window* shown = main_window ? cx.app().window(main_window->id()) : nullptr;
  if (shown == nullptr) return;
  // A site page draws no scroll area, but the window keeps the offset.
  if (const auto key = shown->key_of("workbench-scroll")) scroll_key = *key;
  if (scrolled_page && *scrolled_page == page) return;
  scrolled_page = page;
  // One scroll area serves every page: without this a page opened from the
  // foot of a long one shows its own middle, its heading out of view.
  if (scroll_key) shown->set_scroll_offset(*scroll_key, {});
  // The control that opened the page (a sidebar entry, a card the page
  // replaced) is a dozen Tabs from what the page offers: the keyboard goes
  // on at the page's own first control, once a frame has drawn it.
  shown->on_next_frame([](toolkit::Window& window, toolkit::App&) {
    const auto key = window.key_of("workbench-scroll");
    if (!key || window.focus_lies_within(*key)) return;
    (void)window.focus_first_within(*key);
  });
}

void ProductRoot::sign_out(Context& cx, std::optional<std::string> reason) {
  if (busy || !client) return;
  // Signing out now would sign out the client the class uses: its last save
  // would fail and unsaved board work would be lost.
  if (room) {
    if (class_window) {
      (void)class_window->update(cx.app(), [](auto&, toolkit::Window& window, auto&) { window.activate(); });
    }
    status = std::string(kInClassSignOut);
    status_error = true;
    cx.notify();
    return;
  }
  auto work_client = client->clone();
  catalog.reset();
  media.update(cx.app(), [](scene::media::MediaSession& session, toolkit::Context<scene::media::MediaSession>& inner) {
    session.leave(inner);
  });
  effect("正在退出…",
         [work_client, reason = std::move(reason)]() mutable -> ActionResult {
           QURO_TRY_VOID(work_client.logout());
           return Outcome{outcome::SignedOut{std::move(reason)}};
         },
         cx);
}

void ProductRoot::cancel_login(Context& cx) {
  if (cancel) cancel->store(true);
  ++generation;
  busy = false;
  status = "已取消";
  // The sign-in inputs are usable again, as the form's own cancel leaves them.
  set_login_inputs_enabled(true, cx.app());
  cx.notify();
}

toolkit::AnyElement ProductRoot::workspace_shell(float width, Context& cx) {
  const bool student = catalog && role() == "student";
  const std::string name = catalog ? catalog->account.user.display_name : "尚未登录";

  // Account block.
  std::string initial = "Q";
  if (!name.empty()) initial = name.substr(0, quro_core::kit::utf8_sequence_length(name, 0));
  std::string role_line = "请先登录";
  if (catalog) role_line = manager() ? "老师" : (student ? "个人资料" : "学生");
  auto account = toolkit::div()
                     .flex_row()
                     .items_center()
                     .gap(toolkit::rems(0.75f))
                     .padding(toolkit::rems(0.75f))
                     .child(ui::badge(initial))
                     .child(toolkit::div()
                                .flex_col()
                                .min_width(toolkit::px(0))
                                .flex_shrink()
                                .gap(toolkit::rems(0.25f))
                                .child(ui::text(name, kInk, 13).truncate().id("account-name"))
                                .child(ui::text(role_line, kMuted, 11).id("account-role")));

  auto column = toolkit::div()
                    .id("sidebar")
                    .width(toolkit::px(186))
                    .height_full()
                    .flex_shrink_0()
                    .flex_col()
                    .padding(toolkit::rems(1))
                    .gap(toolkit::rems(0.5f))
                    .background(toolkit::rgb(0xFFFFFF))
                    .border_right(toolkit::px(1))
                    .border_color(toolkit::rgb(kLine));
  column.child(toolkit::div()
                   .flex_row()
                   .items_center()
                   .gap(toolkit::rems(0.5f))
                   .padding_top(toolkit::rems(0.75f))
                   .padding_x(toolkit::rems(0.75f))
                   .padding_bottom(toolkit::rems(1.5f))
                   .child(toolkit::img(toolkit::SharedString("quroclass.png")).size(toolkit::px(34)))
                   .child(toolkit::div()
                              .flex_col()
                              .child(ui::text("quroclass", kInk, 19).font_weight(toolkit::FontWeight::semibold()))
                              .child(ui::text("库罗中文", kMuted, 11))));
  for (auto& item : menu_items(false, cx)) column.child(std::move(item));
  column.child(toolkit::div()
                   .height(toolkit::px(1))
                   .background(toolkit::rgb(kLine))
                   .margin_y(toolkit::rems(1))
                   .margin_x(toolkit::rems(0.75f)));
  for (auto& item : menu_items(true, cx)) column.child(std::move(item));
  column.child(toolkit::div().flex_1());
  if (student) {
    auto personal = surface("nav-personal", cx, [](ProductRoot& root, Context& inner) {
      root.students.replay.reset();
      root.page = Page(Page::Personal);
      root.load_own(inner);
    });
    personal.width_full()
        .flex_row()
        .items_center()
        .background(toolkit::rgb(page.kind() == Page::Personal ? kSoft : 0xFFFFFF))
        .child(std::move(account))
        .child(ui::icon(ui::Icon::Chevron).size(toolkit::px(14)).text_color(toolkit::rgb(kMuted)));
    column.child(std::move(personal));
  } else {
    column.child(std::move(account));
  }

  // Header.
  auto header = toolkit::div()
                    .id("header")
                    .flex_row()
                    .height(toolkit::px(60))
                    .flex_shrink_0()
                    .items_center()
                    .padding_x(toolkit::rems(1.75f))
                    .gap(toolkit::rems(0.75f))
                    .background(toolkit::rgb(0xFFFFFF))
                    .border_bottom(toolkit::px(1))
                    .border_color(toolkit::rgb(kLine))
                    .child(ui::text("工作台  /  " + header_title(), kMuted, 12).id("header-title"))
                    .child(toolkit::div().flex_1());
  if (config && config->development_only) header.child(ui::badge("本机测试服务"));
  if (catalog) {
    // The kit's text buttons align themselves to the start of their parent;
    // in the header they stand on its middle line with the refresh icon.
    header.child(button("join-class", "加入课堂", false, cx, [](ProductRoot& root, Context& inner) { root.open_join(std::nullopt, inner); })
                     .self_center());
    header.child(ui::tinted_button("refresh", ui::Icon::Refresh, "刷新课程", false, false, std::nullopt, cx,
                                   [](ProductRoot& root, toolkit::Window&, Context& inner) { root.refresh(inner); }));
    header.child(button("logout", "退出登录", false, cx, [](ProductRoot& root, Context& inner) { root.sign_out(inner); }).self_center());
  }

  auto main = toolkit::div().flex_col().flex_1().min_width(toolkit::px(0)).height_full().child(std::move(header));
  if (page.kind() == Page::Site) {
    main.child(site_body(cx));
  } else {
    scroll_new_page_to_top(cx);
    auto body = toolkit::div()
                    .id("workbench-body")
                    .flex_col()
                    .flex_1()
                    .min_height(toolkit::px(0))
                    .padding_y(toolkit::rems(1.5f))
                    .padding_x(toolkit::rems(1.75f))
                    .gap(toolkit::rems(1));
    body.child(invitation_panel(cx));
    if (auto banner = upload_banner()) body.child(ui::text(*banner, kMuted, 12).id("upload-banner"));
    if (status_visible()) {
      body.child(ui::text(status, status_error ? 0xB74444 : kAccentColor, 12)
                     .id("status-line")
                     .padding(toolkit::rems(0.75f))
                     .rounded(toolkit::rems(0.375f))
                     .background(toolkit::rgb(status_error ? 0xFBECEA : kSoft)));
    }
    if (busy && !catalog && config && !config->is_email()) {
      body.child(ui::button("cancel-login", "取消等待", false, cx,
                            [](ProductRoot& root, toolkit::Window&, Context& inner) { root.cancel_login(inner); }));
    }
    body.child(toolkit::div()
                   .id("workbench-scroll")
                   .flex_col()
                   .flex_1()
                   .min_height(toolkit::px(0))
                   .overflow_y_scroll()
                   .child(page_body(width, cx)));
    main.child(std::move(body));
  }

  auto root = toolkit::div()
                  .id("workbench")
                  .relative_position()
                  .flex_row()
                  .size_full()
                  .items_center()
                  .track_focus(focus)
                  .font_family(".AppleSystemUIFont")
                  .text_color(toolkit::rgb(kInk))
                  .child(std::move(column))
                  .child(std::move(main));
  walk_by_tab(root);
  if (page.kind() != Page::Site) root.background(toolkit::rgb(0xF4F7FB));
  if (unprepared) {
    // Escape leaves the dialog as it leaves any dialog: neither entering nor
    // preparing. It listens on the workbench, so it works wherever the
    // keyboard focus was when the dialog came up.
    root.on_key_down(cx.listener<toolkit::KeyDownEvent>(
        [](ProductRoot& self, const toolkit::KeyDownEvent& event, toolkit::Window&, Context& inner) {
          if (!self.unprepared || event.keystroke.key != "escape") return;
          self.unprepared.reset();
          inner.notify();
          inner.app().stop_propagation();
        }));
    root.child(unprepared_dialog(cx));
  }
  if (join) root.child(join_dialog(cx));
  return root;
}

toolkit::AnyElement ProductRoot::page_body(float width, Context& cx) {
  if (!catalog) return login_form(cx);
  const bool student = role() == "student";
  switch (page.kind()) {
    case Page::Home: return home_page(width, cx);
    case Page::Lessons: return student ? family_home(width, cx) : home_page(width, cx);
    case Page::Schedule: return student ? family_schedule(width, cx) : schedule_page(cx);
    // Students have pages of their own here; everyone else sees home.
    case Page::Homework: return student ? family_homework(cx) : home_page(width, cx);
    case Page::Record: return student ? family_record(width, cx) : home_page(width, cx);
    case Page::Personal: return student ? personal_page(cx) : home_page(width, cx);
    case Page::Courses: return course_board(width, cx);
    case Page::Preparations:
    case Page::Materials: return preparation_hub(cx);
    case Page::Account: return account_page(cx);
    case Page::Course: return student ? family_course(page.id(), cx) : course_page(page.id(), cx);
    case Page::Students: return students_page(width > kWideWindow, cx);
    case Page::Student: return student_page(page.id(), width > kWideWindow, cx);
    default: break;
  }
  // The other page bodies come with their own pages; until then each shows
  // its title.
  std::string title = header_title();
  return ui::title(title.empty() ? "首页" : title).id("page-title");
}

toolkit::AnyElement ProductRoot::site_body(Context& cx) {
  const auto& site_page = page.site_page();
  std::string title;
  std::optional<site::Note> note = site::Note{"正在打开…", false};
  if (site_page) {
    const site::SitePage& site = site_page->read(cx.app());
    title = site.header_title();
    note = site::note(site, status, status_error);
  }

  auto back = ui::button("site-back", "‹ 返回", false, cx,
                         [](ProductRoot& root, toolkit::Window&, Context& inner) { root.site_back(inner); });
  back.text_color(toolkit::rgb(kAccentColor)).padding_x(toolkit::rems(0.25f)).self_center();
  if (busy) back.opacity(0.45f).cursor_default();
  auto header = toolkit::div()
                    .id("site-header")
                    .flex()
                    .flex_row()
                    .items_center()
                    .flex_shrink_0()
                    .height(toolkit::px(52))
                    .padding_x(toolkit::rems(1.75f))
                    .gap(toolkit::rems(0.75f))
                    .background(toolkit::rgb(0xF4F7FB))
                    .child(std::move(back))
                    .child(ui::text(title, kInk, 15)
                               .font_weight(toolkit::FontWeight::semibold())
                               .flex_1()
                               .min_width(toolkit::px(0))
                               .truncate()
                               .id("site-title"));
  if (note) header.child(ui::text(note->text, note->error ? 0xB74444 : kMuted, 12).id("site-note"));
  auto area = toolkit::div().id("site-area").flex_col().flex_1().min_height(toolkit::px(0));
  if (site_page) area.child(toolkit::AnyElement(*site_page));
  return toolkit::div()
      .id("site")
      .flex_col()
      .flex_1()
      .min_height(toolkit::px(0))
      .child(std::move(header))
      .child(std::move(area));
}

toolkit::AnyElement ProductRoot::unprepared_dialog(Context& cx) {
  const quro_core::control::Lesson lesson = *unprepared;
  const quro_core::control::Course* course = nullptr;
  if (catalog) {
    for (const auto& candidate : catalog->courses) {
      if (course == nullptr && candidate.id == lesson.course_id) course = &candidate;
    }
  }
  auto buttons = toolkit::div()
                     .flex_row()
                     .justify_end()
                     .gap(toolkit::rems(0.5f))
                     .margin_top(toolkit::rems(0.5f))
                     .child(button("unprepared-enter", "直接进入课堂", false, cx, [](ProductRoot& root, Context& inner) {
                       auto waiting = std::exchange(root.unprepared, std::nullopt);
                       if (waiting) root.enter(*waiting, true, false, inner);
                     }));
  if (course != nullptr) {
    buttons.child(button("unprepared-prepare", "去准备素材", true, cx, [course = *course](ProductRoot& root, Context& inner) {
                    root.unprepared.reset();
                    root.open_library(course, inner);
                  }).default_control());
  }
  return ui::backdrop(toolkit::div().id("unprepared"))
      .child(ui::dialog_box(toolkit::div().width(toolkit::px(420)))
                 .child(ui::text("这节课还没有备课素材", kInk, 17).font_weight(toolkit::FontWeight::semibold()))
                 .child(ui::text("课程「" + (course != nullptr ? course->title : lesson.title) +
                                     "」里还没有 PPT、PDF 等素材。现在去准备素材吗？",
                                 kMuted, 13))
                 .child(std::move(buttons)));
}

}  // namespace workspace::product
