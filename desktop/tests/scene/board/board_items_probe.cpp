// The board's material items in one real GTK window, for the board items
// test under its own Xvfb: a PDF page, a picture, a playing video, the
// built-in fixture web page (KELU_WEB_SCENE_TEST) and a courseware package
// put on one board the way a teacher does it (insert_pdf, insert_image,
// insert_video, play), then the window's picture is read back from the
// display server.
//
// Arguments: the PDF, the picture, the video file and the courseware
// package's folder (its "index.html" commits its state once it is the
// controller). The web page lies over the picture's right part, so what
// shows there must be the page, not the picture beneath it; the package
// lies on the board's ground; a second fixture page runs past the board's
// lower edge, so its view is clipped.
//
// Prints "ITEMS_PIXEL <name> <rrggbb>" per sample, "ITEMS_BALL <n> <x> <y>"
// (bright pixels inside the video and their centre) for two pictures taken
// apart in time, "ITEMS_COMMIT <data>" for the package's commit as the board
// emitted it, "ITEMS_PAGES_SHOWN <ms>" once the pages' own colours showed
// through their holes, and "ITEMS_WINDOW_DONE"; status 0. Failures print
// "ITEMS_PROBE_FAILED <why>" and a non-zero status.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scene/board/board.h"
#include "scene/web/message.h"
#include "scene/web/view.h"
#include "toolkit/toolkit.h"

using namespace std::chrono_literals;

namespace {

namespace model = quro_core::scene::model;
using quro_core::kit::Uuid;

struct ItemsRoot {
  toolkit::Entity<scene::Board> board;
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<ItemsRoot>&) {
    return toolkit::div().size_full().child(board);
  }
};

std::uint32_t items_rgb(const toolkit::Rgba& colour) {
  auto byte = [](float value) { return static_cast<std::uint32_t>(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255)); };
  return (byte(colour.r) << 16) | (byte(colour.g) << 8) | byte(colour.b);
}

// Where each item goes (board units = window pixels at zoom 1, no pan).
constexpr model::XY kPdfAt{20, 20};
constexpr model::XY kPictureAt{340, 20};
constexpr model::XY kVideoAt{20, 340};
constexpr model::Frame kWebFrame{{560, 160}, {320, 240}};      // over the picture's right part
constexpr model::Frame kPackageFrame{{580, 430}, {320, 240}};  // on the board's ground
constexpr model::Frame kCutFrame{{20, 600}, {320, 240}};       // cut by the board's lower edge

// The fixture page's header and the package page's ground (see the test).
constexpr std::uint32_t kFixtureHeader = 0x126746;
constexpr std::uint32_t kPackageGround = 0x7A3FB0;

bool items_close(std::uint32_t a, std::uint32_t b, int slack) {
  for (int shift : {16, 8, 0}) {
    const int x = static_cast<int>((a >> shift) & 0xFF);
    const int y = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(x - y) > slack) return false;
  }
  return true;
}

// The first object whose content holds `Kind`.
template <typename Kind>
model::BoardObject* items_first(scene::Board& board) {
  for (auto& object : board.model.doc.objects) {
    if (std::holds_alternative<Kind>(object.content)) return &object;
  }
  return nullptr;
}

template <typename Kind>
bool items_holds(const scene::Board& board) {
  for (const auto& object : board.model.doc.objects) {
    if (std::holds_alternative<Kind>(object.content)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "ITEMS_PROBE_FAILED usage: board_items_probe PDF PICTURE VIDEO PACKAGE\n");
    return 2;
  }
  const std::string pdf_path = argv[1];
  const std::string picture_path = argv[2];
  const std::string video_path = argv[3];
  const std::string package_path = argv[4];
  auto platform = toolkit::gtk_platform();
  if (!platform) {
    std::fprintf(stderr, "ITEMS_PROBE_FAILED %s\n", platform.error().c_str());
    return 3;
  }
  auto app = toolkit::App::create(std::move(*platform));
  int status = 10;
  app->run([&](toolkit::App& cx) {
    auto board = cx.new_entity<scene::Board>([](toolkit::Context<scene::Board>& inner) { return scene::Board::create(inner); });
    board.update(cx, [](scene::Board& b, toolkit::Context<scene::Board>&) {
      b.model.set_tool(quro_core::model::Tool::Select);
      b.model.set_view({0, 0}, 1);
    });
    toolkit::WindowOptions options;
    options.title = "board items probe";
    options.size = {1000, 700};
    // As the program's own windows are: where the board leaves a page's
    // hole, the native view beneath shows, not a window colour.
    options.background = toolkit::rgba(0x00000000);
    auto window = cx.open_window<ItemsRoot>(
        options, [&](toolkit::Window&, toolkit::App& c) { return c.make_entity<ItemsRoot>(ItemsRoot{board}); });
    if (!window) {
      std::fprintf(stderr, "ITEMS_PROBE_FAILED open %s\n", window.error().c_str());
      status = 4;
      cx.quit();
      return;
    }
    // The package's commits, as the board emits them.
    auto commits = std::make_shared<std::vector<std::string>>();
    cx.subscribe<scene::web::CoursewareMessage>(
          board, [commits](auto, const scene::web::CoursewareMessage& event, toolkit::App&) {
            if (const auto* commit = std::get_if<scene::web::message::Commit>(&event.message)) commits->push_back(commit->data.dump());
          })
        .detach();
    cx.spawn([&, handle = *window, board, commits](toolkit::App& c) -> toolkit::Task<> {
      auto fail = [&](int code, const std::string& why) {
        std::fprintf(stderr, "ITEMS_PROBE_FAILED %s (notice: %s)\n", why.c_str(), board.read(c).notice.c_str());
        status = code;
        c.quit();
      };
      // Asks for a new frame every 100 ms until `done` holds or `limit` of
      // real time passes (a frame with a page raster scaled down can take
      // long in a sanitizer build on a busy machine).
      auto until = [&](std::function<bool()> done, std::chrono::milliseconds limit) -> toolkit::Task<bool> {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
          if (toolkit::Window* shown = c.window(handle.id())) shown->refresh();
          if (done()) co_return true;
          co_await c.timer(100ms);
        }
        co_return done();
      };
      auto idle = [&] { return !board.read(c).loading; };

      auto step = [](const char* what) {
        std::fprintf(stderr, "ITEMS_STEP %s\n", what);
        std::fflush(stderr);
      };
      step("pdf");
      board.update(c, [&](scene::Board& b, toolkit::Context<scene::Board>& inner) { b.insert_pdf(pdf_path, kPdfAt, inner); });
      if (!co_await until(idle, 30s) || !items_holds<model::Pdf>(board.read(c))) {
        co_return fail(5, "the PDF was not put on the board");
      }
      step("picture");
      board.update(c, [&](scene::Board& b, toolkit::Context<scene::Board>& inner) { b.insert_image(picture_path, inner); });
      if (!co_await until(idle, 30s) || !items_holds<model::Image>(board.read(c))) {
        co_return fail(6, "the picture was not put on the board");
      }
      step("video and web page");
      board.update(c, [&](scene::Board& b, toolkit::Context<scene::Board>& inner) {
        b.insert_video(video_path, inner);
        if (auto* picture = items_first<model::Image>(b)) picture->frame.position = kPictureAt;
        if (auto* pdf = items_first<model::Pdf>(b)) pdf->frame = {kPdfAt, {300, 300}};
        if (auto* video = items_first<model::Video>(b)) video->frame = {kVideoAt, {320, 240}};
        const Uuid web = Uuid::v4(b.model.doc.random());
        b.model.doc.objects.push_back(model::BoardObject{
            web, "网页", model::Web{web, std::string(scene::web::kFixtureAddress), model::WebKind{}}, kWebFrame, std::nullopt});
        const Uuid package = Uuid::v4(b.model.doc.random());
        b.model.doc.objects.push_back(model::BoardObject{
            package, "课件",
            model::Web{package, "index.html", model::WebKind{model::WebKind::Type::Package, package_path}}, kPackageFrame,
            std::nullopt});
        const Uuid cut = Uuid::v4(b.model.doc.random());
        b.model.doc.objects.push_back(model::BoardObject{
            cut, "网页", model::Web{cut, std::string(scene::web::kFixtureAddress), model::WebKind{}}, kCutFrame, std::nullopt});
        b.changed(inner);
      });
      // Everything but the video's playing first: the page may take a while.
      const bool all_shown = co_await until(
          [&] {
            const scene::Board& b = board.read(c);
            const bool video_shown = !b.videos.empty() && b.videos.begin()->second.frames > 0;
            return !b.pdf_rasters.empty() && !b.images.empty() && video_shown && b.web_ready();
          },
          120s);
      if (!all_shown) {
        const scene::Board& b = board.read(c);
        std::string why = "not everything showed:";
        if (b.pdf_rasters.empty()) why += " no PDF raster;";
        if (b.images.empty()) why += " no picture;";
        if (b.videos.empty() || b.videos.begin()->second.frames == 0) why += " no video frame;";
        if (!b.web_ready()) why += " the web page is not ready;";
        for (const auto& [id, state] : b.web_states()) why += " web error '" + state.error + "';";
        co_return fail(7, why);
      }
      auto sample = [&](const char* name, const toolkit::Raster& picture, int x, int y) {
        std::printf("ITEMS_PIXEL %s %06x\n", name, items_rgb(picture.pixel(x, y)));
      };
      step("commit");
      // The controller's role, as the class's courseware sync gives it,
      // until the package (once its script runs) commits its state in
      // answer.
      const bool committed = co_await until(
          [&] {
            if (!commits->empty()) return true;
            const scene::Board& b = board.read(c);
            for (const auto& [id, runtime] : b.webs) {
              if (runtime.courseware() && runtime.state.ready) {
                runtime.view.call(nlohmann::ordered_json{{"type", "role"}, {"role", "controller"}, {"offset", 0}});
              }
            }
            return false;
          },
          60s);
      if (!committed) co_return fail(11, "the package's commit never reached the board");
      std::printf("ITEMS_COMMIT %s\n", commits->front().c_str());
      // The pages' own drawing reaches the display once their web
      // processes painted for the views as placed: read the window back
      // until all show their colours through their holes (the samples
      // below report what showed when they never do).
      step("pages");
      // The pages' samples come from the first picture that shows all, or
      // from the last one taken.
      const auto pages_began = std::chrono::steady_clock::now();
      bool pages_shown = false;
      std::optional<toolkit::Raster> pages_picture;
      for (int attempt = 0; attempt < 120 && !pages_shown; ++attempt) {
        co_await until([] { return false; }, 500ms);
        toolkit::Window* shown = c.window(handle.id());
        if (shown == nullptr) co_return fail(8, "the window is gone");
        auto picture = shown->capture();
        if (!picture) continue;
        const std::uint32_t header = items_rgb(picture->pixel(static_cast<int>(kWebFrame.position.x) + 6,
                                                              static_cast<int>(kWebFrame.position.y) + 6));
        const std::uint32_t package = items_rgb(picture->pixel(static_cast<int>(kPackageFrame.position.x) + 160,
                                                               static_cast<int>(kPackageFrame.position.y) + 120));
        const std::uint32_t cut_header = items_rgb(picture->pixel(static_cast<int>(kCutFrame.position.x) + 6,
                                                                  static_cast<int>(kCutFrame.position.y) + 6));
        pages_shown = items_close(header, kFixtureHeader, 8) && items_close(package, kPackageGround, 8) &&
                      items_close(cut_header, kFixtureHeader, 8);
        if (attempt % 10 == 0 || pages_shown) {
          const scene::Board& b = board.read(c);
          std::string states;
          for (const auto& [id, state] : b.web_states()) {
            states += " shown " + std::to_string(state.shown) + " ready " + std::to_string(state.ready) + ";";
          }
          std::fprintf(stderr, "ITEMS_PAGES header %06x package %06x cut page %06x cuts %zu%s\n", header, package,
                       cut_header, b.web_cuts.size(), states.c_str());
        }
        pages_picture = std::move(*picture);
      }
      if (!pages_picture) co_return fail(9, "the window could not be read back");
      if (pages_shown) {
        std::printf("ITEMS_PAGES_SHOWN %lld\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - pages_began)
                                               .count()));
      }
      // The page's header and body; the first lies over the picture.
      sample("web_header", *pages_picture, static_cast<int>(kWebFrame.position.x) + 6,
             static_cast<int>(kWebFrame.position.y) + 6);
      sample("web_body", *pages_picture, static_cast<int>(kWebFrame.position.x) + 6,
             static_cast<int>(kWebFrame.position.y) + 230);
      sample("web_cut", *pages_picture, static_cast<int>(kCutFrame.position.x) + 6,
             static_cast<int>(kCutFrame.position.y) + 6);
      sample("package", *pages_picture, static_cast<int>(kPackageFrame.position.x) + 160,
             static_cast<int>(kPackageFrame.position.y) + 120);

      step("play");
      // Play, as the play button does (once the player is ready), until a
      // few new frames were painted.
      std::uint64_t painted = board.read(c).video_frames_painted;
      const bool playing = co_await until(
          [&] {
            bool now_playing = false;
            board.update(c, [&](scene::Board& b, toolkit::Context<scene::Board>& inner) {
              auto* video = items_first<model::Video>(b);
              if (video == nullptr || b.videos.empty()) return;
              const auto& state = b.videos.begin()->second.state;
              if (state.ready && !state.playing) {
                b.video_action(video->id, 1, 0, inner);
                painted = b.video_frames_painted;
              }
              now_playing = b.videos.begin()->second.state.playing && b.video_frames_painted > painted + 3;
            });
            return now_playing;
          },
          60s);
      if (!playing) {
        const scene::Board& b = board.read(c);
        const auto& runtime = b.videos.begin()->second;
        co_return fail(10, "the video did not play: ready " + std::to_string(runtime.state.ready) + ", playing " +
                               std::to_string(runtime.state.playing) + ", frames " + std::to_string(runtime.frames) +
                               ", error '" + runtime.state.error + "'");
      }
      step("read back");
      auto ball = [&](const toolkit::Raster& picture) {
        long count = 0;
        double sx = 0;
        double sy = 0;
        for (int y = static_cast<int>(kVideoAt.y) + 4; y < static_cast<int>(kVideoAt.y) + 236; ++y) {
          for (int x = static_cast<int>(kVideoAt.x) + 4; x < static_cast<int>(kVideoAt.x) + 316; ++x) {
            const std::uint32_t rgb = items_rgb(picture.pixel(x, y));
            if ((rgb >> 16) > 0xC0 && ((rgb >> 8) & 0xFF) > 0xC0 && (rgb & 0xFF) > 0xC0) {
              ++count;
              sx += x;
              sy += y;
            }
          }
        }
        std::printf("ITEMS_BALL %ld %.1f %.1f\n", count, count > 0 ? sx / count : 0.0, count > 0 ? sy / count : 0.0);
      };
      for (int shot = 0; shot < 2; ++shot) {
        toolkit::Window* shown = c.window(handle.id());
        if (shown == nullptr) co_return fail(8, "the window is gone");
        auto picture = shown->capture();
        if (!picture) co_return fail(9, "capture " + picture.error());
        if (shot == 0) {
          sample("pdf", *picture, static_cast<int>(kPdfAt.x) + 60, static_cast<int>(kPdfAt.y) + 60);
          sample("picture", *picture, static_cast<int>(kPictureAt.x) + 60, static_cast<int>(kPictureAt.y) + 60);
          sample("video_ground", *picture, static_cast<int>(kVideoAt.x) + 6, static_cast<int>(kVideoAt.y) + 6);
          sample("ground", *picture, 980, 680);
        }
        ball(*picture);
        // The ball moves every frame of the clip; the second picture is
        // taken a while later.
        if (shot == 0) co_await until([] { return false; }, 700ms);
      }
      std::printf("ITEMS_WINDOW_DONE\n");
      std::fflush(stdout);
      status = 0;
      c.quit();
    }).detach();
  });
  return status;
}
