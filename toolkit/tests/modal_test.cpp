// Modal layers and forms by real key events: a dialog over a page holds the
// keyboard (Tab cycles its stops, keys never reach the page, the focus comes
// in and goes back), Enter that nothing took acts on a form's default, and
// a list walked by arrows (a popup of choices) takes Down and Up.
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
// Enter it took; Escape closes the dialog. A second dialog ("again"), which
// Escape closes too, can take the first one's place in one frame.
struct Page {
  bool dialog = false;
  bool second = false;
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
    if (second) {
      root.child(div()
                     .id("second")
                     .modal()
                     .absolute()
                     .inset(px(0))
                     .on_key_down(cx.listener<KeyDownEvent>([](Page& page, const KeyDownEvent& event, Window&, Context<Page>& inner) {
                       if (event.keystroke.key != "escape") return;
                       page.second = false;
                       inner.notify();
                       inner.app().stop_propagation();
                     }))
                     .child(control("again")));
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
    for (const char* name : {"p1", "p2", "name", "save", "note", "no", "yes", "again"}) {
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

// A dialog one of whose controls opens another in its place (a menu's entry
// opening a form): the focus goes into the new one, and when that closes
// it comes back where it was before the first came, not to the control
// that went with the first.
TEST_F(ModalTest, ADialogOpenedInAnothersPlaceGivesTheFocusBackToThePage) {
  keys("tab");
  keys("tab");
  ASSERT_EQ(focused(), "p2");
  with([](Page& page) { page.dialog = true; });
  keys("shift-tab");
  ASSERT_EQ(focused(), "no");
  with([](Page& page) {
    page.dialog = false;
    page.second = true;
  });
  EXPECT_EQ(focused(), "again");
  keys("escape");
  EXPECT_FALSE(raw_->has_modal_layer());
  EXPECT_EQ(focused(), "p2");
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

// A row of two plain stops walked by arrows, a "pick" button whose Enter
// opens a popup of three choices over them (the current one its default),
// and a stop "after" outside both. A choice's Enter picks it and closes the
// popup, as its click does; a click on "pick" opens or closes it; Escape
// closes it. The page hears every key that reaches it.
struct Chooser {
  bool open = false;
  std::size_t chosen = 1;
  std::vector<std::string> heard;
  AnyElement render(Window&, Context<Chooser>& cx) {
    auto stop = [](std::string id) { return div().id(ElementId(std::move(id))).size(px(20)).focusable().tab_stop(TabStop::Yes); };
    auto pick = stop("pick")
                    .on_key_down(cx.listener<KeyDownEvent>([](Chooser& page, const KeyDownEvent& event, Window&, Context<Chooser>& inner) {
                      if (event.keystroke.key != "enter") return;
                      page.open = true;
                      inner.notify();
                      inner.app().stop_propagation();
                    }))
                    .on_click(cx.listener<ClickEvent>([](Chooser& page, const ClickEvent&, Window&, Context<Chooser>& inner) {
                      page.open = !page.open;
                      inner.notify();
                    }));
    auto root = div()
                    .id("chooser")
                    .relative_position()
                    .size_full()
                    .flex_row()
                    .gap(px(4))
                    .key_context("Workbench")
                    .on_action<ModalNext>([](const ModalNext&, Window& window, App&) { window.focus_next(); })
                    .on_action<ModalPrevious>([](const ModalPrevious&, Window& window, App&) { window.focus_previous(); })
                    .on_key_down(cx.listener<KeyDownEvent>([](Chooser& page, const KeyDownEvent& event, Window&, Context<Chooser>&) {
                      page.heard.push_back("page:" + event.keystroke.key);
                    }))
                    .child(div().id("row").walk_by_arrows().flex_row().gap(px(4)).child(stop("r0")).child(stop("r1")))
                    .child(std::move(pick))
                    .child(stop("after"));
    if (open) {
      auto list = div()
                      .id("choices")
                      .modal()
                      .walk_by_arrows()
                      .absolute()
                      .left(px(0))
                      .top(px(30))
                      .flex_col()
                      .on_key_down(cx.listener<KeyDownEvent>([](Chooser& page, const KeyDownEvent& event, Window&, Context<Chooser>& inner) {
                        if (event.keystroke.key != "escape") return;
                        page.open = false;
                        inner.notify();
                        inner.app().stop_propagation();
                      }));
      for (std::size_t n = 0; n < 3; ++n) {
        auto choice = stop("c" + std::to_string(n))
                          .on_click(cx.listener<ClickEvent>([n](Chooser& page, const ClickEvent&, Window&, Context<Chooser>& inner) {
                            page.chosen = n;
                            page.open = false;
                            inner.notify();
                          }))
                          .on_key_down(cx.listener<KeyDownEvent>([n](Chooser& page, const KeyDownEvent& event, Window&, Context<Chooser>& inner) {
                            if (event.keystroke.key != "enter") return;
                            page.chosen = n;
                            page.open = false;
                            inner.notify();
                            inner.app().stop_propagation();
                          }));
        if (n == chosen) choice.default_control();
        list.child(std::move(choice));
      }
      root.child(std::move(list));
    }
    return root;
  }
};

// The chooser page in a window of its own, Tab and Shift+Tab bound.
auto open_chooser(App& app) {
  app.bind_keys({*KeyBinding::make<ModalNext>("tab", "Workbench"), *KeyBinding::make<ModalPrevious>("shift-tab", "Workbench")});
  WindowOptions options;
  options.size = {300, 200};
  return app.open_window<Chooser>(options, [](Window&, App& cx) { return cx.new_entity<Chooser>([](Context<Chooser>&) { return Chooser{}; }); });
}

// The chooser's control that holds the focus, by name.
std::string chooser_focus(Window& raw) {
  for (const char* name : {"r0", "r1", "pick", "after", "c0", "c1", "c2"}) {
    auto key = raw.key_of(ElementId(std::string(name)));
    if (key && raw.is_focused(raw.element_focus_handle(*key))) return name;
  }
  return raw.focused() ? "other" : "none";
}

TEST(ArrowWalk, APopupOfChoicesTakesDownUpEnterAndEscapeAndGivesTheFocusBack) {
  HeadlessApp app(Fonts::None);
  auto opened = open_chooser(*app);
  ASSERT_TRUE(opened.has_value());
  app->run_until_idle();
  Window* raw = app->window(opened->id());
  auto focused = [&] { return chooser_focus(*raw); };
  auto state = [&] {
    return opened->update(*app, [](Chooser& page, Window&, Context<Chooser>&) { return std::pair{page.open, page.chosen}; }).value();
  };
  auto heard = [&] {
    return opened->update(*app, [](Chooser& page, Window&, Context<Chooser>&) { return std::exchange(page.heard, {}); }).value();
  };
  struct Step {
    const char* keys;
    const char* focused;
    std::vector<std::string> heard = {};  // what reached the page
  };
  auto walk = [&](const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      ASSERT_TRUE(Driver(*app, *opened).send_keystrokes(step.keys).has_value()) << step.keys;
      app->run_until_idle();
      EXPECT_EQ(focused(), step.focused) << "after " << step.keys;
      EXPECT_EQ(heard(), step.heard) << "after " << step.keys;
    }
  };

  // On the page: the row's stops go round by arrows; an arrow outside any
  // such list, or with a modifier, is the page's and moves nothing.
  walk({{"tab", "r0"},
        {"down", "r1"},
        {"down", "r0"},
        {"up", "r1"},
        {"shift-down", "r1", {"page:down"}},
        {"tab", "pick"},
        {"down", "pick", {"page:down"}}});

  // Enter opens the popup with the focus on the current choice; arrows go
  // round its choices, Tab stays inside it, nothing reaches the page.
  walk({{"enter", "c1"}, {"down", "c2"}, {"down", "c0"}, {"up", "c2"}, {"up", "c1"}, {"tab", "c2"}, {"shift-tab", "c1"}, {"down", "c2"}});
  EXPECT_TRUE(raw->is_focus_visible(raw->element_focus_handle(*raw->key_of(ElementId("c2"))))) << "an arrow shows the ring";
  // Enter picks the focused choice; the popup goes and the focus is back
  // on the button that opened it.
  walk({{"enter", "pick"}});
  EXPECT_EQ(state(), std::pair(false, std::size_t{2}));

  // Opened again: on the new choice; Escape closes it and changes nothing.
  walk({{"enter", "c2"}, {"up", "c1"}, {"escape", "pick"}});
  EXPECT_EQ(state(), std::pair(false, std::size_t{2}));
  walk({{"tab", "after"}});
}

// Opened by the pointer, a popup gives the focus back to whoever held it
// before the press (the text being typed, the board taking tool keys), not
// to the button the press landed on; with nothing focused before, to the
// button. Opened by the keys it goes back to the button, as above.
TEST(ArrowWalk, APopupOpenedByThePointerGivesTheFocusBackToItsHolderBeforeThePress) {
  HeadlessApp app(Fonts::None);
  auto opened = open_chooser(*app);
  ASSERT_TRUE(opened.has_value());
  app->run_until_idle();
  Window* raw = app->window(opened->id());
  Driver driver(*app, *opened);
  auto focused = [&] { return chooser_focus(*raw); };
  auto open = [&] { return opened->update(*app, [](Chooser& page, Window&, Context<Chooser>&) { return page.open; }).value(); };
  auto click = [&](const char* id) {
    ASSERT_TRUE(driver.click(std::string(id)).has_value()) << id;
    app->run_until_idle();
  };
  auto key = [&](const char* keys) {
    ASSERT_TRUE(driver.send_keystrokes(keys).has_value()) << keys;
    app->run_until_idle();
  };
  struct Case {
    const char* holder;  // focused before the press; none for nothing
    const char* closing;  // a key, or the id of what a click lands on
    bool by_key;
    const char* back;
  };
  const Case cases[] = {
      {"after", "escape", true, "after"},
      {"r1", "c0", false, "r1"},
      {"after", "enter", true, "after"},
      {nullptr, "escape", true, "pick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.holder ? c.holder : "nothing") + " then " + c.closing);
    raw->blur();
    if (c.holder) raw->focus(raw->element_focus_handle(*raw->key_of(ElementId(std::string(c.holder)))));
    app->run_until_idle();
    click("pick");
    ASSERT_TRUE(open());
    EXPECT_EQ(focused().front(), 'c') << "the keys come into the popup";
    if (c.by_key) {
      key(c.closing);
    } else {
      click(c.closing);
    }
    EXPECT_FALSE(open());
    EXPECT_EQ(focused(), c.back);
  }
  // By the keys from the holder's place: back on the button.
  raw->focus(raw->element_focus_handle(*raw->key_of(ElementId("pick"))));
  app->run_until_idle();
  key("enter");
  ASSERT_TRUE(open());
  key("escape");
  EXPECT_EQ(focused(), "pick");
}

}  // namespace
}  // namespace toolkit
