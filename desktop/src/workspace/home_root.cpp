/*
 * Builds the view of the home window and feeds it the class links that arrive while the program
 * runs. HomeRoot::create makes the root and starts watch_links beside it; that task takes the
 * waiting links every 300 ms, brings the window forward and stores each link in last_link_. The
 * notify call that follows has the view rendered again, which is how the link reaches the card.
 */
#include "workspace/home_root.h"

#include <chrono>

#include "links.h"
#include "native/kelu.h"
#include "toolkit/div.h"
#include "toolkit/window.h"
#include "tray.h"
#include "workspace/bind_keys.h"

namespace workspace {

namespace {

constexpr toolkit::Rgba kGround = toolkit::rgb(0x24282D);
constexpr toolkit::Rgba kCard = toolkit::rgb(0xFFFFFF);
constexpr toolkit::Rgba kInk = toolkit::rgb(0x26374B);
constexpr toolkit::Rgba kAccent = toolkit::rgb(0x4D7396);

toolkit::Div home_button(const char* id, const char* label, std::function<void(toolkit::App&)> press) {
  // One callable is shared by the click and key handlers, so both run the same action on the same
  // captured state.
  auto run = std::make_shared<std::function<void(toolkit::App&)>>(std::move(press));
  return toolkit::div()
      .id(toolkit::ElementId(std::string(id)))
      .focusable()
      .tab_stop(toolkit::TabStop::Yes)
      .cursor_pointer()
      .padding_x(toolkit::px(16))
      .padding_y(toolkit::px(8))
      .border(toolkit::px(1))
      .border_color(kAccent)
      .rounded(toolkit::px(6))
      .text_color(kInk)
      .text_size(toolkit::px(14))
      .focus([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(0xEAF2F9)); })
      .on_click([run](const toolkit::ClickEvent&, toolkit::Window&, toolkit::App& app) { (*run)(app); })
      .on_key_down([run](const toolkit::KeyDownEvent& event, toolkit::Window&, toolkit::App& app) {
        // Other keys return before stop_propagation and so travel on to the handlers further out.
        if (event.keystroke.key != "enter" && event.keystroke.key != "space") return;
        (*run)(app);
        app.stop_propagation();
      })
      .child(toolkit::AnyElement(std::string(label)));
}

}  // namespace

toolkit::Entity<HomeRoot> HomeRoot::create(toolkit::App& app) {
  auto root = app.new_entity<HomeRoot>([](toolkit::Context<HomeRoot>& cx) {
    HomeRoot made;
    // Needed before the first render, which passes it to track_focus.
    made.focus_ = cx.focus_handle();
    return made;
  });
  // The task is detached and holds the root weakly, so it does not keep the root alive; it ends by
  // itself once the root is gone.
  app.spawn([weak = root.downgrade()](toolkit::App& inner) { return watch_links(weak, inner); }).detach();
  return root;
}

toolkit::AnyElement HomeRoot::render(toolkit::Window&, toolkit::Context<HomeRoot>&) {
  auto card = toolkit::div()
                  .flex_col()
                  .items_center()
                  .gap(toolkit::px(16))
                  .padding(toolkit::px(40))
                  .background(kCard)
                  .rounded(toolkit::px(12))
                  .child(toolkit::div().text_size(toolkit::px(24)).text_color(kInk).child(toolkit::AnyElement("QuroClass · 库罗中文")))
                  .child(toolkit::div().text_size(toolkit::px(14)).text_color(toolkit::rgb(0x5B6B7D)).child(
                      toolkit::AnyElement("课程、课堂与资料页面即将接入；窗口、托盘和课堂链接已经就绪。")));
  if (last_link_) {
    card.child(toolkit::div().id("last-link").text_size(toolkit::px(12)).text_color(kInk).child(
        toolkit::AnyElement("收到课堂链接：" + *last_link_)));
  }
  card.child(toolkit::div()
                 .flex_row()
                 .gap(toolkit::px(12))
                 .child(home_button("check-updates", "检查更新", [](toolkit::App&) { kelu_updater_check(); }))
                 .child(home_button("quit", "退出", [](toolkit::App& app) { tray::quit(app); })));
  // The focus actions are handled on the outermost element, so they work from either button inside
  // it.
  return toolkit::div()
      .id("workbench")
      .size_full()
      .key_context("Workbench")
      .track_focus(focus_)
      .background(kGround)
      .flex_col()
      .items_center()
      .justify_center()
      .on_action<NextFocus>([](const NextFocus&, toolkit::Window& window, toolkit::App&) { window.focus_next(); })
      .on_action<PreviousFocus>([](const PreviousFocus&, toolkit::Window& window, toolkit::App&) { window.focus_previous(); })
      .child(std::move(card));
}

toolkit::Task<void> watch_links(toolkit::WeakEntity<HomeRoot> root, toolkit::App& app) {
  while (true) {
    auto batch = links::take();
    // Links are handled in order, each replacing the one before: of two in a batch, the second
    // remains on the card.
    for (auto& link : batch) {
      tray::show(app);
      auto updated = root.update(app, [&](HomeRoot& home, toolkit::Context<HomeRoot>& cx) {
        home.last_link_ = link;
        cx.notify();
      });
      if (!updated) co_return;
    }
    // The update above tests the root only when a link came; without this check the task would go
    // on polling after the root was gone.
    if (!root.upgrade()) co_return;
    co_await app.timer(std::chrono::milliseconds(300));
  }
}

}  // namespace workspace
