// The actions on single assets: renaming, deleting after the check against
// the open preparation, and saving a web link. Each write ends with the
// library read again.
#include <algorithm>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "kit/text.h"
#include "scene/web_address.h"
#include "workspace/library/library_view.h"

namespace workspace::library {

namespace {

// The step's outcome: the library read again after a write that went
// through.
StepResult library_after(quro_core::control::Client& client, const std::string& tenant, const std::string& course) {
  // Called once the write has succeeded. If this read fails, the step still reports an error,
  // although the service has already taken the change.
  auto loaded = client.material_library(tenant, course);
  if (!loaded) return {std::unexpected(std::move(loaded.error())), std::nullopt};
  return {Outcome{Outcome::Library{std::move(*loaded)}}, std::nullopt};
}

StepResult step_failure(std::string message) { return {std::unexpected(std::move(message)), std::nullopt}; }

}  // namespace

void LibraryView::rename_asset(const materials::Asset& asset, Context& cx) {
  const auto typed = text_of(rename_input, cx.app());
  // Trimmed before both the empty check and the comparison below, so a name of blanks is refused
  // and added outer blanks alone do not count as a change.
  std::string name(quro_core::kit::trim_unicode_white_space(typed));
  if (name.empty()) {
    failed = true;
    status = "请输入素材名称";
    // The dialog stays open on a refusal and shows the same message as the status line, so the
    // user can correct the name in place.
    if (dialog) dialog->error = status;
    cx.notify();
    return;
  }
  dialog.reset();
  cx.notify();
  // An unchanged name just closes the dialog: no request is sent and the library is not read
  // again.
  if (name == asset.name) return;
  effect("正在重命名素材…",
         [client = client_.clone(), tenant = tenant_, course = course_id_, asset, name = std::move(name)]() mutable {
           // The step works only on what it captured by value, with its own clone of the client,
           // so it does not depend on the view's members or on the `asset` reference staying
           // alive.
           if (auto renamed = client.rename_asset(tenant, asset, name); !renamed) return step_failure(std::move(renamed.error()));
           return library_after(client, tenant, course);
         },
         cx);
}

void LibraryView::ask_delete(const materials::Asset& asset, Context& cx) {
  // Only the preparation in the editor counts, unsaved items included;
  // other preparations are the service's to judge.
  if (const auto copy = draft(cx.app())) {
    // Items are matched by the id of their source asset, so one item built from this asset is
    // enough to refuse, whatever its own name.
    const bool used = std::ranges::any_of(copy->items, [&](const materials::Item& item) { return item.source.asset_id() == asset.id; });
    if (used) {
      failed = true;
      status = fmt::format("「{}」在当前备课里，先从备课中移除再删除", asset.name);
      cx.notify();
      return;
    }
  }
  // Nothing is deleted yet: this only opens the confirmation, which carries its own copy of the
  // asset.
  dialog = Dialog{Dialog::Kind::Delete, asset, std::nullopt};
  cx.notify();
}

void LibraryView::delete_asset(const materials::Asset& asset, Context& cx) {
  dialog.reset();
  // A viewer showing this asset closes before the request is sent, so it stays closed even when
  // the deletion fails. A viewer on another asset is left alone.
  if (viewer && viewer->asset.id == asset.id) close_viewer(cx);
  effect("正在删除素材…",
         [client = client_.clone(), tenant = tenant_, course = course_id_, asset]() mutable {
           if (auto deleted = client.delete_asset(tenant, asset); !deleted) return step_failure(std::move(deleted.error()));
           return library_after(client, tenant, course);
         },
         cx);
}

void LibraryView::add_web(Context& cx) {
  auto name = text_of(web_name_input, cx.app());
  // The address is validated first and kept in the form `validate_url` returns. When both fields
  // are wrong, the user therefore sees the address error.
  auto address = quro_core::scene::web_address::validate_url(text_of(web_url_input, cx.app()));
  const auto refuse = [&](std::string message) {
    failed = true;
    status = std::move(message);
    if (dialog) dialog->error = status;
    cx.notify();
  };
  if (!address) return refuse(std::move(address.error()));
  // Trimming serves only this test; `name` itself is not changed.
  if (quro_core::kit::trim_unicode_white_space(name).empty()) return refuse("请输入网页素材名称");
  dialog.reset();
  // The name goes as typed, blanks and all.
  effect("正在保存网页素材…",
         [client = client_.clone(), tenant = tenant_, course = course_id_, name = std::move(name),
          url = std::move(*address)]() mutable {
           // The path, the request and the library read can each fail, and the first failure ends
           // the step with its own message.
           auto path = client.material_path(tenant, "web-links");
           if (!path) return step_failure(std::move(path.error()));
           nlohmann::ordered_json body;
           body["courseId"] = course;
           body["name"] = name;
           body["url"] = url;
           if (auto sent = client.request_about<nlohmann::json>("POST", *path, std::move(body), ""); !sent) {
             return step_failure(std::move(sent.error()));
           }
           return library_after(client, tenant, course);
         },
         cx);
}

}  // namespace workspace::library
