// Modal layers and forms by real key events: a dialog over a page holds the
// keyboard (Tab cycles its stops, keys never reach the page, the focus comes
// in and goes back), and Enter that nothing took acts on a form's default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::HeadlessApp;

TOOLKIT_ACTION(ModalNext, "modal_test::NextFocus");
TOOLKIT_ACTION(ModalPrevious, "modal_test::PreviousFocus");

// A page of two controls and a form (a plain stop "name", its default
// "save", which can be disabled), and a dialog over it: a stop "note" that
// takes no keys, "no" and the default "yes". Each control records the
// Enter it took; Escape closes the dialog.
struct Page {
  bool dialog = false;
  bool save_enabled = true;
  std::vector<std::string> heard;
  AnyElement render(Window&, Context<Page>& cx) {
    auto control = [&](const char* id) {
      return div()
          .id(ElementId(std::string(id)))
          .size(px(20))
          .focusable()
          .tab_stop(TabStop::Yes)
          .on_key_down(cx.listener<KeyDownEvent>([name = std::string(id)](Page& page, const KeyDownEvent& event, Window&, Context<Page>& inner) {
            if (event.keystroke.key != "enter") return;
            page.heard.push_back(name);
            inner.app().stop_propagation();
          }));
    };
    auto stop = [](const char* id) { return div().id(ElementId(std::string(id))).size(px(20)).focusable().tab_stop(TabStop::Yes); };
    auto save = save_enabled ? control("save") : stop("save");
    auto root = div()
                    .id("page")
                    .relative_position()
                    .size_full()
                    .flex_row()
                    .gap(px(4))
                    .key_context("Workbench")
                    .on_action<ModalNext>([](const ModalNext&, Window& window, App&) { window.focus_next(); })
                    .on_action<ModalPrevious>([](const ModalPrevious&, Window& window, App&) { window.focus_previous(); })
                    .on_key_down(cx.listener<KeyDownEvent>([](Page& page, const KeyDownEvent& event, Window&, Context<Page>&) {
                      page.heard.push_back("page:" + event.keystroke.key);
                    }))
                    .child(control("p1"))
                    .child(control("p2"))
                    .child(div().id("form").form().flex_row().gap(px(4)).child(stop("name")).child(std::move(save).default_control()));
    if (dialog) {
      root.child(div()
                     .id("dialog")
                     .modal()
                     .absolute()
                     .inset(px(0))
                     .flex_row()
                     .items_center()
                     .justify_center()
                     .gap(px(4))
                     .on_key_down(cx.listener<KeyDownEvent>([](Page& page, const KeyDownEvent& event, Window&, Context<Page>& inner) {
                       if (event.keystroke.key != "escape") return;
                       page.dialog = false;
                       inner.notify();
                       inner.app().stop_propagation();
                     }))
                     .child(stop("note"))
                     .child(control("no"))
                     .child(control("yes").default_control()));
    }
    return root;
  }
};

class ModalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_->bind_keys({*KeyBinding::make<ModalNext>("tab", "Workbench"), *KeyBinding::make<ModalPrevious>("shift-tab", "Workbench")});
    WindowOptions options;
    options.size = {300, 100};
    auto opened = app_->open_window<Page>(options, [](Window&, App& cx) { return cx.new_entity<Page>([](Context<Page>&) { return Page{}; }); });
    ASSERT_TRUE(opened.has_value());
    window_ = *opened;
    app_->run_until_idle();
    raw_ = app_->window(window_.id());
  }
  void keys(const std::string& keys) {
    ASSERT_TRUE(Driver(*app_, window_).send_keystrokes(keys).has_value()) << keys;
    app_->run_until_idle();
  }
  std::string focused() {
    for (const char* name : {"p1", "p2", "name", "save", "note", "no", "yes"}) {
      auto key = raw_->key_of(ElementId(std::string(name)));
      if (key && raw_->is_focused(raw_->element_focus_handle(*key))) return name;
    }
    return raw_->focused() ? "other" : "none";
  }
  FocusHandle handle(const char* name) { return raw_->element_focus_handle(*raw_->key_of(ElementId(std::string(name)))); }
  template <class F>
  void with(F f) {
    ASSERT_TRUE(window_.update(*app_, [&](Page& page, Window&, Context<Page>& cx) {
                         f(page);
                         cx.notify();
                       }).has_value());
    app_->run_until_idle();
  }
  std::vector<std::string> heard() {
    return window_.update(*app_, [](Page& page, Window&, Context<Page>&) { return std::exchange(page.heard, {}); }).value();
  }

  HeadlessApp app_{Fonts::None};
  WindowHandle<Page> window_;
  Window* raw_ = nullptr;
};

TEST_F(ModalTest, ADialogHoldsTheKeyboardAndGivesTheFocusBack) {
  keys("tab");
  keys("tab");
  ASSERT_EQ(focused(), "p2");
  with([](Page& page) { page.dialog = true; });
  EXPECT_TRUE(raw_->has_modal_layer());
  EXPECT_EQ(focused(), "yes") << "a dialog of buttons opens on its default";

  // Tab and Shift+Tab go round the dialog's own stops only.
  struct Step {
    const char* keys;
    const char* focused;
  };
  for (const Step& step : {Step{"tab", "note"}, Step{"tab", "no"}, Step{"tab", "yes"}, Step{"tab", "note"}, Step{"shift-tab", "yes"},
                           Step{"shift-tab", "no"}}) {
    keys(step.keys);
    EXPECT_EQ(focused(), step.focused) << "after " << step.keys;
  }
  EXPECT_EQ(raw_->tab_order().size(), 7u) << "the page's stops are drawn all the while";

  // Enter on a control of the dialog is that control's; on its plain stop
  // the dialog's default's; never the page's.
  keys("enter");
  EXPECT_EQ(heard(), std::vector<std::string>{"no"});
  keys("shift-tab");
  ASSERT_EQ(focused(), "note");
  keys("enter");
  EXPECT_EQ(heard(), std::vector<std::string>{"yes"});

  // The program puts the focus back on the page: keys still go to the
  // dialog, and its next frame takes the focus back in.
  raw_->focus(handle("p1"));
  ASSERT_TRUE(Driver(*app_, window_).send_keystrokes("enter").has_value());
  EXPECT_EQ(heard(), std::vector<std::string>{"yes"});
  app_->run_until_idle();
  EXPECT_EQ(focused(), "yes");

  // A press on the dialog's ground focuses nothing it covers.
  keys("tab");
  ASSERT_TRUE(Driver(*app_, window_).click_at({2, 2}).has_value());
  app_->run_until_idle();
  EXPECT_EQ(focused(), "note");

  // Escape closes it; the focus is where it was before it came.
  keys("escape");
  EXPECT_FALSE(raw_->has_modal_layer());
  EXPECT_EQ(focused(), "p2");
  EXPECT_TRUE(heard().empty());
  keys("tab");
  EXPECT_EQ(focused(), "name") << "the page's order again";
}

TEST_F(ModalTest, EnterInAFormActsOnItsDefaultOnlyWhileItCan) {
  raw_->focus(handle("name"));
  keys("enter");
  EXPECT_EQ(heard(), std::vector<std::string>{"save"});
  keys("shift-enter");
  EXPECT_EQ(heard(), std::vector<std::string>{"page:enter"}) << "Shift+Enter is no default's";
  // A disabled default takes the Enter and does nothing.
  with([](Page& page) { page.save_enabled = false; });
  raw_->focus(handle("name"));
  keys("enter");
  EXPECT_TRUE(heard().empty());
}

}  // namespace
}  // namespace toolkit
