// The preparation space's actions on single assets against the local test
// service: the web link's checks and body, renaming, deleting with the check
// against the open preparation, and the menus and dialog around them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "workspace/library/library_support.h"

namespace {

using desktop_testing::kCourseA;
using desktop_testing::kStudio;
using desktop_testing::ready_asset;
using nlohmann::ordered_json;
using workspace::library::Dialog;
using workspace::library::LibraryView;

class AssetActions : public desktop_testing::LibrarySpaceTest {};

TEST_F(AssetActions, AWebLinkIsJudgedAddressFirstAndSentWithItsNameAsTyped) {
  open_space(ordered_json::array());
  click("add-material");
  ASSERT_TRUE(shows("add-menu"));
  click("add-web");
  EXPECT_FALSE(view().add_menu);
  ASSERT_TRUE(view().dialog.has_value());
  EXPECT_EQ(view().dialog->kind, Dialog::Kind::Web);
  EXPECT_FALSE(shows("dialog-error"));
  (void)writes();

  struct Case {
    std::string name;
    std::string url;
    const char* message;
  };
  const std::vector<Case> refused = {
      {"", "", "请输入完整 HTTPS 地址"},
      {"绘本", "not an address", "请输入完整 HTTPS 地址"},
      {"绘本", "http://example.com/", "网页仅支持不含账号密码的 HTTPS 地址"},
      {"绘本", "https://user:secret@example.com/", "网页仅支持不含账号密码的 HTTPS 地址"},
      {"绘本", "https://example.com/" + std::string(8200, 'a'), "网页仅支持不含账号密码的 HTTPS 地址"},
      {" \u3000 ", "https://example.com/", "请输入网页素材名称"},
  };
  for (const auto& entry : refused) {
    SCOPED_TRACE(entry.url.substr(0, 40) + " / " + entry.name);
    type(view().web_name_input, entry.name);
    type(view().web_url_input, entry.url);
    click("save-web");
    EXPECT_EQ(view().status, entry.message);
    EXPECT_TRUE(view().failed);
    // The dialog stays with what was typed, and says why in itself: the
    // status line lies dimmed behind it.
    ASSERT_TRUE(view().dialog.has_value());
    EXPECT_EQ(workspace::library::text_of(view().web_url_input, *app_), entry.url);
    EXPECT_TRUE(shows("dialog-error"));
  }
  EXPECT_TRUE(writes().empty());

  type(view().web_name_input, "  绘本网站 ");
  type(view().web_url_input, "https://example.com/books");
  click("save-web");
  EXPECT_FALSE(view().dialog.has_value());
  const auto sent = writes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_NE(sent[0].target.find("/web-links"), std::string::npos);
  const auto body = ordered_json::parse(sent[0].body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"courseId", "name", "url"}));
  EXPECT_EQ(body["name"], "  绘本网站 ");
  EXPECT_EQ(body["courseId"], kCourseA);
  EXPECT_EQ(view().status, "素材库已更新");
  EXPECT_EQ(view().library->assets.size(), 1u);
  // The inputs keep the link for the next one.
  click("add-material");
  click("add-web");
  EXPECT_EQ(workspace::library::text_of(view().web_name_input, *app_), "  绘本网站 ");
}

TEST_F(AssetActions, RenameSendsTheTrimmedNameAndNothingWhenUnchanged) {
  open_space(ordered_json::array({ready_asset("a1", "春天的诗.pdf")}));
  const auto asset = view().library->assets.front();
  with_view([&](LibraryView& library, LibraryView::Context&) { library.selected = asset.id; });
  click(("asset-more-" + asset.id).c_str());
  ASSERT_TRUE(shows("card-menu"));
  click("card-rename");
  ASSERT_TRUE(view().dialog.has_value());
  EXPECT_EQ(view().dialog->kind, Dialog::Kind::Rename);
  EXPECT_EQ(workspace::library::text_of(view().rename_input, *app_), "春天的诗.pdf");
  (void)writes();

  for (const char* same : {"春天的诗.pdf", "  春天的诗.pdf\u3000"}) {
    type(view().rename_input, same);
    click("save-rename");
    EXPECT_FALSE(view().dialog.has_value());
    EXPECT_TRUE(writes().empty()) << same;
    with_view([&](LibraryView& library, LibraryView::Context&) { library.dialog = Dialog{Dialog::Kind::Rename, asset, std::nullopt}; });
  }
  type(view().rename_input, " \t ");
  click("save-rename");
  EXPECT_EQ(view().status, "请输入素材名称");
  EXPECT_TRUE(view().dialog.has_value());
  EXPECT_TRUE(shows("dialog-error"));
  EXPECT_TRUE(writes().empty());

  type(view().rename_input, "  夏天的诗.pdf ");
  click("save-rename");
  const auto sent = writes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].target.find("/assets/" + asset.id + "/rename"), std::string::npos);
  const auto body = ordered_json::parse(sent[0].body);
  EXPECT_EQ(body["name"], "夏天的诗.pdf");
  EXPECT_EQ(body["expectedRevision"], "1");
  EXPECT_EQ(view().library->assets.front().name, "夏天的诗.pdf");

  // The old revision again: the service's conflict text.
  with_view([&](LibraryView& library, LibraryView::Context& cx) {
    library.rename_input.update(cx.app(), [](workspace::input::TextInput& text, workspace::input::TextInput::Context& inner) {
      text.set(toolkit::SharedString("秋天的诗.pdf"), inner);
    });
    library.rename_asset(asset, cx);
  });
  EXPECT_TRUE(view().failed);
  EXPECT_EQ(view().status, "数据已改变，请刷新后重试");
}

TEST_F(AssetActions, AnAssetInTheOpenDraftIsNotOfferedForDeletion) {
  open_space(ordered_json::array({ready_asset("a1", "春天的诗.pdf"), ready_asset("a2", "桃花.jpg", "image")}));
  click("new-preparation");
  ASSERT_TRUE(view().preparation.has_value()) << view().status;
  const auto first = view().library->assets.front();
  const auto second = view().library->assets.back();
  // An item added to the draft only, not saved.
  with_view([&](LibraryView& library, LibraryView::Context&) {
    workspace::library::materials::Item item;
    item.id = "item-1";
    item.label = first.name;
    item.source.value = workspace::library::materials::Source::AssetVersion{first.id, "v-" + first.id, "m-" + first.id};
    library.preparation->items.push_back(item);
  });
  (void)writes();
  with_view([&](LibraryView& library, LibraryView::Context& cx) { library.ask_delete(first, cx); });
  EXPECT_FALSE(view().dialog.has_value());
  EXPECT_TRUE(view().failed);
  EXPECT_EQ(view().status, "「" + first.name + "」在当前备课里，先从备课中移除再删除");

  with_view([&](LibraryView& library, LibraryView::Context& cx) {
    library.viewer = workspace::library::Viewer{second, {}};
    library.ask_delete(second, cx);
  });
  ASSERT_TRUE(view().dialog.has_value());
  EXPECT_EQ(view().dialog->kind, Dialog::Kind::Delete);
  // The viewer layer lies above the dialog: confirm as its button does.
  with_view([](LibraryView& library, LibraryView::Context& cx) {
    const auto asset = *library.dialog->asset;  // a copy, as the button holds: the delete closes the dialog
    library.delete_asset(asset, cx);
  });
  EXPECT_FALSE(view().dialog.has_value());
  EXPECT_FALSE(view().viewer.has_value());
  const auto sent = writes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].target.find("/assets/" + second.id + "/delete"), std::string::npos);
  EXPECT_EQ(view().library->assets.size(), 1u);
}

TEST_F(AssetActions, APressOnAMenusOwnButtonClosesIt) {
  open_space(ordered_json::array({ready_asset("a1", "春天的诗.pdf")}));
  click("add-material");
  ASSERT_TRUE(view().add_menu);
  click("add-material");
  EXPECT_FALSE(view().add_menu);
  EXPECT_FALSE(shows("add-menu"));

  click("asset-a1");
  click("asset-more-a1");
  ASSERT_EQ(view().menu_asset, std::optional<std::string>("a1"));
  ASSERT_TRUE(shows("card-menu"));
  click("asset-more-a1");
  EXPECT_FALSE(view().menu_asset.has_value());
  EXPECT_FALSE(shows("card-menu"));
}

TEST_F(AssetActions, MenusCloseOnAPressOutsideAndOnEscapeAndOnlyCloseWhileBusy) {
  open_space(ordered_json::array({ready_asset("a1", "春天的诗.pdf")}));
  const auto asset = view().library->assets.front();
  // A right press on the card opens its menu at once.
  auto info = driver().find(toolkit::ElementId(toolkit::SharedString("asset-" + asset.id)));
  ASSERT_TRUE(info.has_value());
  ASSERT_TRUE(driver().mouse_down(info->visible_bounds.center(), toolkit::MouseButton::Right).has_value());
  ASSERT_TRUE(driver().mouse_up(info->visible_bounds.center(), toolkit::MouseButton::Right).has_value());
  app_->run_until_idle();
  EXPECT_EQ(view().menu_asset, std::optional<std::string>(asset.id));
  EXPECT_EQ(view().selected, std::optional<std::string>(asset.id));
  // A press elsewhere closes it and runs nothing.
  click("refresh-library");
  EXPECT_FALSE(view().menu_asset.has_value());
  EXPECT_FALSE(view().dialog.has_value());

  // While busy the items only close the menu.
  with_view([&](LibraryView& library, LibraryView::Context&) { library.menu_asset = asset.id; });
  with_view([&](LibraryView& library, LibraryView::Context&) { library.busy = true; });
  click("card-delete");
  EXPECT_FALSE(view().menu_asset.has_value());
  EXPECT_FALSE(view().dialog.has_value());
  with_view([&](LibraryView& library, LibraryView::Context&) { library.busy = false; });

  // Escape closes the dialog and both menus.
  with_view([&](LibraryView& library, LibraryView::Context&) {
    library.menu_asset = asset.id;
    library.add_menu = true;
    library.dialog = Dialog{Dialog::Kind::Web, std::nullopt, std::nullopt};
  });
  const auto focus = view().focus;
  (void)window_.update(*app_, [&](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { window.focus(focus); });
  ASSERT_TRUE(driver().send_keystrokes("escape").has_value());
  app_->run_until_idle();
  EXPECT_FALSE(view().dialog.has_value());
  EXPECT_FALSE(view().menu_asset.has_value());
  EXPECT_FALSE(view().add_menu);
}

// The card's "⋯" menu and the add menu by the keyboard alone: Enter or
// Space on the button opens the menu with the focus on its first entry,
// Down and Up walk its entries round the ends, Escape closes it and the
// focus is back on the button; Enter on an entry acts as its click.
TEST_F(AssetActions, TheCardMenuAndTheAddMenuAreWalkedByTheKeyboard) {
  open_space(ordered_json::array({ready_asset("a1", "春天的诗.pdf")}));
  with_view([&](LibraryView& library, LibraryView::Context&) { library.selected = "a1"; });
  toolkit::Window* raw = app_->window(window_.id());
  ASSERT_NE(raw, nullptr);
  const toolkit::ElementId more(toolkit::SharedString("asset-more-a1"));
  auto focused = [&]() -> std::string {
    const std::pair<toolkit::ElementId, const char*> named[] = {
        {more, "more"},
        {toolkit::ElementId("card-rename"), "rename"},
        {toolkit::ElementId("card-delete"), "delete"},
        {toolkit::ElementId("add-material"), "add"},
        {toolkit::ElementId("add-files"), "files"},
        {toolkit::ElementId("add-courseware"), "courseware"},
        {toolkit::ElementId("add-web"), "web"}};
    for (const auto& [id, name] : named) {
      const auto key = raw->key_of(id);
      if (key && raw->is_focused(raw->element_focus_handle(*key))) return name;
    }
    return raw->focused() ? "elsewhere" : "nothing";
  };
  auto keys = [&](const char* pressed) {
    ASSERT_TRUE(driver().send_keystrokes(pressed).has_value()) << pressed;
    app_->run_until_idle();
  };
  auto focus_on = [&](const toolkit::ElementId& id) {
    const auto key = raw->key_of(id);
    ASSERT_TRUE(key.has_value());
    const auto handle = raw->element_focus_handle(*key);
    (void)window_.update(*app_, [&](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { window.focus(handle); });
    app_->run_until_idle();
  };
  struct Step {
    const char* keys;
    const char* focused;
  };
  auto walk = [&](std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
      keys(step.keys);
      EXPECT_EQ(focused(), step.focused) << "after " << step.keys;
    }
  };

  focus_on(more);
  walk({{"enter", "rename"}, {"down", "delete"}, {"down", "rename"}, {"up", "delete"}});
  EXPECT_TRUE(shows("card-menu"));
  walk({{"escape", "more"}});
  EXPECT_FALSE(view().menu_asset.has_value());
  EXPECT_FALSE(shows("card-menu"));
  walk({{"space", "rename"}, {"down", "delete"}});
  keys("enter");
  EXPECT_FALSE(view().menu_asset.has_value());
  ASSERT_TRUE(view().dialog.has_value());
  EXPECT_EQ(view().dialog->kind, Dialog::Kind::Delete);
  keys("escape");
  EXPECT_FALSE(view().dialog.has_value());

  focus_on(toolkit::ElementId("add-material"));
  walk({{"enter", "files"}, {"down", "courseware"}, {"down", "web"}, {"down", "files"}, {"up", "web"}, {"escape", "add"}});
  EXPECT_FALSE(view().add_menu);
  walk({{"enter", "files"}, {"up", "web"}});
  keys("enter");
  EXPECT_FALSE(view().add_menu);
  ASSERT_TRUE(view().dialog.has_value());
  EXPECT_EQ(view().dialog->kind, Dialog::Kind::Web);
}

}  // namespace
