// Web addresses and local files brought into the class. The cloud scene
// validates, sends and places them; the view keeps only the dialog's input
// and error line.
#include <filesystem>

#include "kit/text.h"
#include "toolkit/path_prompt.h"
#include "toolkit/window.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::classroom {

void ClassroomView::open_web(toolkit::Window&, Context& cx) {
  const std::string typed = web_input.read(cx.app()).content.str();
  const std::string_view trimmed = quro_core::kit::trim_unicode_white_space(typed);
  if (trimmed.empty()) return;
  // Only a scheme-less text gets "https://"; anything else is the scene's
  // to judge, so "http://" is refused there rather than upgraded here.
  const std::string address =
      trimmed.find("://") != std::string_view::npos ? std::string(trimmed) : "https://" + std::string(trimmed);
  if (!cloud) return;
  auto refused = cloud->update(cx.app(), [&](cloud_scene::CloudScene& scene, cloud_scene::CloudScene::Context& inner) {
    return scene.import_web(address, std::nullopt, inner);
  });
  if (refused) {
    web_error = std::move(*refused);
  } else {
    menu.reset();
    web_error.clear();
    web_input.update(cx.app(), [](input::TextInput& input, input::TextInput::Context& inner) {
      input.set(toolkit::SharedString(std::string()), inner);
    });
  }
  cx.notify();
}

void ClassroomView::pick(std::string prompt_title, bool folders, toolkit::Window& window, Context& cx) {
  menu.reset();
  toolkit::PathPrompt prompt;
  prompt.title = std::move(prompt_title);
  prompt.files = !folders;
  prompt.folders = folders;
  prompt.several = true;
  auto answer = window.prompt_for_paths(std::move(prompt));
  // The answer may come after the class window closed: the task holds the
  // view weakly and drops every path then.
  cx.spawn([answer = std::move(answer)](toolkit::WeakEntity<ClassroomView> self,
                                        toolkit::App& app) mutable -> toolkit::Task<void> {
      auto chosen = co_await std::move(answer);
      if (!chosen || !*chosen) co_return;
      for (const std::filesystem::path& path : **chosen) {
        (void)self.update(app, [&](ClassroomView& view, Context& inner) {
          if (!view.cloud) return;
          view.cloud->update(inner.app(), [&](cloud_scene::CloudScene& scene, cloud_scene::CloudScene::Context& in_scene) {
            scene.import_local(path, std::nullopt, in_scene);
          });
        });
      }
    }).detach();
  cx.notify();
}

}  // namespace workspace::classroom
