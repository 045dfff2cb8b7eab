// The paste check on a real GTK class window, for the paste window test
// under its own Xvfb: a classroom view whose board holds two pictures as
// material windows (the first selected) and the pen in hand, the system
// clipboard holding "原有内容". Once the window is drawn it runs the paste
// check through the real clipboard, then prints what the window shows:
// "PASTE_PIXEL <name> <rrggbb>" per sample and "PASTE_CLIPBOARD <text>",
// and "PASTE_WINDOW_DONE"; status 0. The check's marker line (or its
// failure sentence) comes first, as the check prints it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "checks/classroom/paste_check.h"
#include "scene/board/board.h"
#include "scene/media/media_session.h"
#include "toolkit/toolkit.h"
#include "workspace/bind_keys.h"
#include "workspace/classroom/classroom_view.h"

using namespace std::chrono_literals;

namespace {

namespace model = quro_core::scene::model;
using workspace::classroom::ClassroomView;

model::BoardObject picture(std::uint8_t n, float x, float y) {
  model::Uuid::Bytes bytes{};
  bytes[0] = n;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  model::BoardObject object;
  object.id = model::Uuid(bytes);
  object.name = "图片";
  object.content = model::Image{model::Uuid(bytes)};
  object.frame = {{x, y}, {300, 200}};
  return object;
}

// The class window's column around the classroom, as the room view holds it.
struct ClassWindow {
  toolkit::Entity<ClassroomView> view;
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<ClassWindow>&) {
    return toolkit::AnyElement(toolkit::div().size_full().flex_col().child(toolkit::AnyElement(view)));
  }
};

std::uint32_t rgb(const toolkit::Rgba& colour) {
  auto byte = [](float value) { return static_cast<std::uint32_t>(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255)); };
  return (byte(colour.r) << 16) | (byte(colour.g) << 8) | byte(colour.b);
}

toolkit::Task<> drive(toolkit::App& app, toolkit::AnyWindowHandle handle, toolkit::Entity<ClassroomView> view, int& status) {
  // Until the board has been painted at a usable size.
  for (int i = 0; i < 1000; ++i) {
    co_await app.timer(20ms);
    toolkit::Window* shown = app.window(handle.id());
    if (shown == nullptr) continue;
    const auto& bounds = view.read(app).board.read(app).bounds;
    if (shown->frame_count() >= 2 && bounds.size.width >= 320 && bounds.size.height >= 260) break;
  }
  auto done = workspace::paste::check::run(app, handle, view);
  std::fprintf(stderr, "%s\n", done ? workspace::paste::check::kMarker : done.error().c_str());
  toolkit::Window* shown = app.window(handle.id());
  if (shown == nullptr) {
    status = 5;
    app.quit();
    co_return;
  }
  shown->refresh();
  shown->draw();
  auto captured = shown->capture();
  if (!captured) {
    std::fprintf(stderr, "PASTE_PROBE_FAILED capture %s\n", captured.error().c_str());
    status = 6;
    app.quit();
    co_return;
  }
  const auto origin = view.read(app).board.read(app).bounds.origin;
  auto at = [&](float x, float y) { return rgb(captured->pixel(static_cast<int>(origin.x + x), static_cast<int>(origin.y + y))); };
  // The view is at zoom 1 without scroll: the first picture's title bar
  // 14 px above its content, its left edge (selected), the second's.
  std::printf("PASTE_PIXEL title %06x\n", at(610, 46));
  std::printf("PASTE_PIXEL selected %06x\n", at(460, 160));
  std::printf("PASTE_PIXEL selected-inner %06x\n", at(461, 160));
  std::printf("PASTE_PIXEL outline %06x\n", at(790, 400));
  const auto item = app.read_from_clipboard();
  std::printf("PASTE_CLIPBOARD %s\n", item && item->text() ? item->text()->c_str() : "(none)");
  const char* shots = std::getenv("KELU_UI_SHOT_DIR");
  const bool written = shots != nullptr && std::filesystem::is_regular_file(std::filesystem::path(shots) / "paste-board.png");
  std::printf("PASTE_SHOT %s\n", written ? "written" : "missing");
  std::printf("PASTE_WINDOW_DONE\n");
  std::fflush(stdout);
  status = done ? 0 : 1;
  app.quit();
}

}  // namespace

int main() {
  auto platform = toolkit::gtk_platform();
  if (!platform) {
    std::fprintf(stderr, "PASTE_PROBE_FAILED %s\n", platform.error().c_str());
    return 4;
  }
  auto app = toolkit::App::create(std::move(*platform));
  int status = 10;
  app->run([&](toolkit::App& cx) {
    workspace::bind_keys(cx);
    cx.write_to_clipboard(toolkit::ClipboardItem::plain_text("原有内容"));
    auto media = cx.new_entity<scene::media::MediaSession>(
        [](toolkit::Context<scene::media::MediaSession>& inner) { return scene::media::MediaSession::create(inner); });
    toolkit::Entity<ClassroomView> view;
    toolkit::WindowOptions options;
    options.title = "paste window probe";
    options.size = {1100, 760};
    auto opened = cx.open_window<ClassWindow>(options, [&](toolkit::Window&, toolkit::App& inner) {
      view = inner.new_entity<ClassroomView>(
          [&](ClassroomView::Context& in_view) { return ClassroomView::create("粘贴检查", media, in_view); });
      return inner.new_entity<ClassWindow>([&](toolkit::Context<ClassWindow>&) { return ClassWindow{view}; });
    });
    if (!opened) {
      std::fprintf(stderr, "PASTE_PROBE_FAILED %s\n", opened.error().c_str());
      status = 3;
      cx.quit();
      return;
    }
    view.read(cx).board.update(cx, [](scene::Board& b, toolkit::Context<scene::Board>& inner) {
      // Clear of the check's pointer (320, 260) and text box (200, 420).
      b.model.doc.objects.push_back(picture(1, 460, 60));
      b.model.doc.objects.push_back(picture(2, 790, 300));
      b.model.set_target(b.model.doc.objects.front().id);
      b.model.set_tool(quro_core::model::Tool::Pen);
      b.model.set_view({0, 0}, 1);
      inner.notify();
    });
    cx.spawn([handle = toolkit::AnyWindowHandle(*opened), view, &status](toolkit::App& inner) {
        return drive(inner, handle, view, status);
      }).detach();
  });
  return status;
}
