// The board in a real GTK window, for the board window test under its own
// Xvfb: four opaque strokes, a half-transparent highlighter and a text box,
// painted once the ink has settled into tiles; then the window's picture is
// read back from the display server and sampled. Prints one line
// "BOARD_PIXEL <name> <rrggbb>" per sample, "BOARD_TEXT_PIXELS <n>" (pixels
// of the text colour inside the text box) and "BOARD_WINDOW_DONE"; status 0.
//
// With "--eraser" the board holds two strokes and the probe drives it as a
// user would, through real X events from xdotool: a click on the board, "e",
// a slow drag across the first stroke and a fast one across the second, then
// F12 to say the events are all sent. It then prints "BOARD_PIXEL <name>
// <rrggbb>" at and beside each crossing, "BOARD_INKS <n>" (ink objects on the
// board) and "BOARD_ERASER_DONE".
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <unistd.h>

#include "scene/board/board.h"
#include "toolkit/toolkit.h"

using namespace std::chrono_literals;

namespace {

namespace model = quro_core::scene::model;
using quro_core::kit::Uuid;

struct ProbeRoot {
  toolkit::Entity<scene::Board> board;
  // Called with each key the board lets through.
  std::function<void(const std::string&, toolkit::App&)> on_key{};
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<ProbeRoot>& cx) {
    return toolkit::div().size_full().child(board).on_key_down(cx.listener<toolkit::KeyDownEvent>(
        [](ProbeRoot& root, const toolkit::KeyDownEvent& event, toolkit::Window&, toolkit::Context<ProbeRoot>& inner) {
          if (root.on_key) root.on_key(event.keystroke.key, inner.app());
        }));
  }
};

Uuid probe_id(std::uint8_t n) {
  Uuid::Bytes bytes{};
  bytes[0] = n;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

// A horizontal stroke from x0 to x1 at height y.
model::BoardObject probe_line(std::uint8_t n, float x0, float x1, float y, std::uint32_t color, float width) {
  model::BoardObject object;
  object.id = probe_id(n);
  object.name = "笔迹";
  object.content = model::Ink{{x1 - x0, 10}, model::SharedPoints({{0, 5}, {x1 - x0, 5}}), color, width};
  object.frame = {{x0, y - 5}, {x1 - x0, 10}};
  return object;
}

std::uint32_t probe_rgb(const toolkit::Rgba& colour) {
  auto byte = [](float value) { return static_cast<std::uint32_t>(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255)); };
  return (byte(colour.r) << 16) | (byte(colour.g) << 8) | byte(colour.b);
}

// Says why the probe stops, and stops it with `code` as its status.
void give_up(toolkit::App& app, int& status, int code, const std::string& why) {
  std::fprintf(stderr, "BOARD_PROBE_FAILED %s\n", why.c_str());
  status = code;
  app.quit();
}

// Until the ink is drawn from tiles alone (it must hold still 120 ms).
toolkit::Task<bool> settled(toolkit::App& c, toolkit::AnyWindowHandle handle, toolkit::Entity<scene::Board> board) {
  for (int i = 0; i < 500; ++i) {
    co_await c.timer(20ms);
    toolkit::Window* shown = c.window(handle.id());
    if (shown == nullptr) continue;
    shown->refresh();
    const auto& tiles = board.read(c).ink.ink_tiles;
    if (shown->frame_count() >= 2 && tiles.tiled_layers == 1 && tiles.path_layers == 0) co_return true;
  }
  co_return false;
}

void print_pixels(const toolkit::Raster& picture, std::initializer_list<std::pair<const char*, std::pair<int, int>>> samples) {
  for (const auto& [sample, at] : samples) {
    std::printf("BOARD_PIXEL %s %06x\n", sample, probe_rgb(picture.pixel(at.first, at.second)));
  }
}

constexpr const char* kEraserTitle = "board eraser probe";

// The pointer path a user's hand takes: a click on the empty board to give
// it the keyboard, "e", a slow drag down across the stroke at y 200 (20 ms
// a step) and a fast one across the stroke at y 400 (one jump), then F12.
std::vector<std::string> eraser_gestures() {
  std::vector<std::string> argv = {"xdotool", "search", "--sync", "--name", std::string("^") + kEraserTitle + "$",
                                   "windowfocus", "%1", "mousemove", "--window", "%1", "400", "540",
                                   "click", "1", "key", "e", "mousemove", "--window", "%1", "250", "150", "mousedown", "1"};
  for (int y = 160; y <= 250; y += 10) {
    for (const std::string word : {"mousemove", "--window", "%1", "250"}) argv.push_back(word);
    argv.push_back(std::to_string(y));
    argv.push_back("sleep");
    argv.push_back("0.02");
  }
  for (const char* word : {"mouseup", "1", "mousemove", "--window", "%1", "550", "350", "mousedown", "1",
                           "mousemove", "--window", "%1", "550", "450", "mouseup", "1", "key", "F12"}) {
    argv.push_back(word);
  }
  return argv;
}

int eraser_scenario(toolkit::App& app) {
  int status = 10;
  app.run([&](toolkit::App& cx) {
    auto board = cx.new_entity<scene::Board>([](toolkit::Context<scene::Board>& inner) { return scene::Board::create(inner); });
    board.update(cx, [](scene::Board& b, toolkit::Context<scene::Board>& inner) {
      b.model.set_tool(quro_core::model::Tool::Select);
      b.model.set_view({0, 0}, 1);
      b.model.doc.objects.push_back(probe_line(1, 100, 700, 200, 0xD02020, 12));
      b.model.doc.objects.push_back(probe_line(2, 100, 700, 400, 0x20B040, 12));
      b.changed(inner);
    });
    toolkit::WindowOptions options;
    options.title = kEraserTitle;
    options.size = {800, 600};
    auto finish = [&status, board](toolkit::App& c, toolkit::AnyWindowHandle handle) -> toolkit::Task<> {
      // F12 came after the last pointer event, so the board has seen them
      // all; wait for the frame that shows their result.
      toolkit::Window* shown = c.window(handle.id());
      if (shown == nullptr) co_return;
      const auto before = shown->frame_count();
      shown->refresh();
      while ((shown = c.window(handle.id())) != nullptr && shown->frame_count() == before) co_await c.timer(20ms);
      if (shown == nullptr) co_return;
      auto picture = shown->capture();
      if (!picture) {
        give_up(c, status, 6, std::string("capture ") + picture.error());
        co_return;
      }
      print_pixels(*picture, {{"slow-cut", {250, 200}}, {"slow-kept", {150, 200}}, {"fast-cut", {550, 400}},
                              {"fast-kept", {650, 400}}});
      std::size_t inks = 0;
      for (const auto& object : board.read(c).model.doc.objects) {
        inks += std::holds_alternative<model::Ink>(object.content) ? 1 : 0;
      }
      std::printf("BOARD_INKS %zu\nBOARD_ERASER_DONE\n", inks);
      std::fflush(stdout);
      status = 0;
      c.quit();
    };
    auto window = cx.open_window<ProbeRoot>(options, [&](toolkit::Window& opened, toolkit::App& c) {
      ProbeRoot root{board};
      root.on_key = [handle = toolkit::AnyWindowHandle(opened.id()), finish](const std::string& key, toolkit::App& a) {
        if (key == "f12") a.spawn([finish, handle](toolkit::App& inner) { return finish(inner, handle); }).detach();
      };
      return c.make_entity<ProbeRoot>(std::move(root));
    });
    if (!window) {
      give_up(cx, status, 4, std::string("open ") + window.error());
      return;
    }
    cx.spawn([&, handle = *window, board](toolkit::App& c) -> toolkit::Task<> {
      if (!co_await settled(c, handle, board)) {
        give_up(c, status, 5, "the ink never settled into tiles");
        co_return;
      }
      const std::vector<std::string> words = eraser_gestures();
      std::vector<char*> argv;
      for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      pid_t pid = 0;
      if (const int error = posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ); error != 0) {
        give_up(c, status, 7, std::string("xdotool ") + std::strerror(error));
      }
    }).detach();
  });
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const bool eraser = argc > 1 && std::string(argv[1]) == "--eraser";
  auto platform = toolkit::gtk_platform();
  if (!platform) {
    std::fprintf(stderr, "BOARD_PROBE_FAILED %s\n", platform.error().c_str());
    return 3;
  }
  auto app = toolkit::App::create(std::move(*platform));
  if (eraser) return eraser_scenario(*app);
  int status = 10;
  app->run([&](toolkit::App& cx) {
    auto board = cx.new_entity<scene::Board>([](toolkit::Context<scene::Board>& inner) { return scene::Board::create(inner); });
    board.update(cx, [](scene::Board& b, toolkit::Context<scene::Board>& inner) {
      b.model.set_tool(quro_core::model::Tool::Select);
      b.model.set_view({0, 0}, 1);
      b.model.doc.objects.push_back(probe_line(1, 100, 700, 100, 0xD02020, 12));
      b.model.doc.objects.push_back(probe_line(2, 100, 700, 160, 0x20B040, 12));
      b.model.doc.objects.push_back(probe_line(3, 100, 700, 220, 0x2040D0, 12));
      b.model.doc.objects.push_back(probe_line(4, 100, 700, 280, 0xF0F0F0, 12));
      b.model.doc.objects.push_back(model::BoardObject{
          probe_id(5), "文字", model::Text{"板书写字", 40, 0xD36D61, false, model::TextFont::Sans}, {{100, 400}, {400, 80}},
          std::nullopt});
      // Half-transparent yellow across the top of the text box and past it.
      b.model.doc.objects.push_back(probe_line(6, 100, 700, 340, 0x80F0D020, 20));
      b.changed(inner);
    });
    toolkit::WindowOptions options;
    options.title = "board probe";
    options.size = {800, 600};
    auto window = cx.open_window<ProbeRoot>(
        options, [&](toolkit::Window&, toolkit::App& c) { return c.make_entity<ProbeRoot>(ProbeRoot{board}); });
    if (!window) {
      give_up(cx, status, 4, std::string("open ") + window.error());
      return;
    }
    cx.spawn([&, handle = *window, board](toolkit::App& c) -> toolkit::Task<> {
      const bool ink_settled = co_await settled(c, handle, board);
      co_await c.timer(300ms);
      toolkit::Window* shown = c.window(handle.id());
      if (!ink_settled || shown == nullptr) {
        give_up(c, status, 5, "the ink never settled into tiles");
        co_return;
      }
      auto picture = shown->capture();
      if (!picture) {
        give_up(c, status, 6, std::string("capture ") + picture.error());
        co_return;
      }
      print_pixels(*picture, {{"red", {400, 100}},
                              {"green", {400, 160}},
                              {"blue", {400, 220}},
                              {"white", {400, 280}},
                              {"highlighter", {600, 340}},
                              {"ground", {750, 560}},
                              {"between", {400, 130}}});
      // The text colour inside the text box, below the highlighter.
      int text_pixels = 0;
      for (int y = 352; y < 480; ++y) {
        for (int x = 100; x < 500; ++x) {
          const std::uint32_t rgb = probe_rgb(picture->pixel(x, y));
          const int dr = static_cast<int>(rgb >> 16) - 0xD3;
          const int dg = static_cast<int>((rgb >> 8) & 0xFF) - 0x6D;
          const int db = static_cast<int>(rgb & 0xFF) - 0x61;
          if (dr * dr + dg * dg + db * db < 24 * 24) ++text_pixels;
        }
      }
      std::printf("BOARD_TEXT_PIXELS %d\nBOARD_WINDOW_DONE\n", text_pixels);
      std::fflush(stdout);
      status = 0;
      c.quit();
    }).detach();
  });
  return status;
}
