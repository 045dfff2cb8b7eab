#include "checks/classroom/volume_check.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <utility>
#include <variant>
#include <vector>

#include "checks/classroom/rules.h"
#include "checks/harness/fixture.h"
#include "checks/harness/format.h"
#include "checks/harness/shot.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "kit/random.h"
#include "native/web/kelu_web.h"
#include "scene/board/board.h"
#include "scene/web/message.h"
#include "scene/web/view.h"
#include "workspace/classroom/classroom_view.h"

namespace workspace::classroom::checks::volume {

namespace {

namespace model = quro_core::scene::model;
namespace web = scene::web;
using quro_core::fail;
using quro_core::Result;
using workspace::checks::number_text;
using workspace::checks::stop;

constexpr std::chrono::milliseconds kFramePass{60};
constexpr float kBarHeight = 32;
// The speaker button lies this far left of the track's start.
constexpr float kSpeaker = 22;
constexpr float kNarrow = 200;

bool light(const std::uint8_t* p) { return p[0] > 216 && p[1] > 220 && p[2] > 224; }
bool fill(const std::uint8_t* p) {
  return p[0] >= 135 && p[0] <= 183 && p[1] >= 169 && p[1] <= 217 && p[2] >= 200 && p[2] <= 248;
}

// The control bar under the material `id`: as wide as its frame on screen
// but at least 120 points, 32 high.
toolkit::Bounds bar_of(const scene::Board& board, const Uuid& id) {
  const model::BoardObject* object = board.model.doc.get(id);
  if (object == nullptr) stop("the board has no object " + id.to_string());
  const MaterialWindow window{object->frame, board.model.zoom(), board.model.pan()};
  const toolkit::Point origin = board.bounds.origin;
  return toolkit::Bounds{{origin.x + window.top_left().x,
                          origin.y + window.s.y + (object->frame.position.y + object->frame.size.y) * window.z},
                         {window.width(), kBarHeight}};
}

template <class F>
void on_board(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<scene::Board>& board, F f) {
  workspace::checks::step(app, window, [&](toolkit::Window& shown, toolkit::App& inner) {
    board.update(inner, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) { f(shown, b, cx); });
  });
}

void shot(toolkit::App& app, toolkit::AnyWindowHandle window, std::string_view name) {
  if (auto folder = workspace::checks::shot_folder()) {
    (void)workspace::checks::shot(app, window, *folder + "/" + std::string(name) + ".png");
  }
}

void expect_sound(std::string_view message, const web::Sound& seen, const web::Sound& wanted) {
  if (seen == wanted) return;
  stop(workspace::checks::comparison_failure("==", message, sound_text(seen), sound_text(wanted)));
}

Track found_track(toolkit::Window& window, const toolkit::Bounds& bar) {
  auto found = track(window, bar);
  if (!found) stop("called `Option::unwrap()` on a `None` value");
  return *found;
}

// Presses at `x` on the bar's middle row and drags horizontally to `to`.
void drag(toolkit::Window& window, const toolkit::Bounds& bar, float x, float to) {
  kelu_web_press(&window, x, bar.origin.y + 16, to - x, 0);
}

// The member "volume" of a page state against the number 0.
void expect_silent(std::string_view sentence, const nlohmann::json& state) {
  const nlohmann::json volume = state.is_object() && state.contains("volume") ? state["volume"] : nlohmann::json();
  if (volume == nlohmann::json(0)) return;
  stop(workspace::checks::comparison_failure("==", std::string(sentence) + ": " + state.dump(), volume.dump(), "0"));
}

void stop_on(const Result<void>& done) {
  if (!done) stop(done.error());
}

}  // namespace

Result<std::optional<Track>> track(const web::Picture& picture, const toolkit::Bounds& bar) {
  const float k = picture.scale;
  const std::uint64_t row =
      std::uint64_t{picture.top} + web::to_pixel((bar.origin.y + bar.size.height * 0.5f) * k);
  if (row >= picture.height) return fail("the volume bar's middle row lies outside the window picture");
  const std::uint32_t x0 = web::to_pixel((bar.origin.x + 4) * k);
  const std::uint32_t x1 = std::min(web::to_pixel((bar.origin.x + bar.size.width - 4) * k), picture.width);
  const auto at = [&](std::uint32_t x) { return picture.rgba.data() + (row * picture.width + x) * 4; };

  std::optional<std::uint32_t> first;
  std::uint32_t last = 0;
  for (std::uint32_t x = x0; x < x1; ++x) {
    if (!light(at(x))) continue;
    if (!first) first = x;
    last = x;
  }
  if (!first) return std::optional<Track>{};
  const std::uint32_t v = *first;
  const double knob = (static_cast<double>(v) + static_cast<double>(last)) / 2.0;

  std::uint32_t g = v;
  for (std::uint32_t d = 1; d <= 4 && d <= v; ++d) {
    if (fill(at(v - d))) {
      g = v - d;
      while (g > x0 && fill(at(g - 1))) --g;
      break;
    }
  }
  const double start = g < v ? static_cast<double>(g) : knob;
  return std::optional<Track>{Track{static_cast<float>(start / k), static_cast<float>(knob / k)}};
}

std::optional<Track> track(toolkit::Window& window, const toolkit::Bounds& bar) {
  const auto picture = web::screen(window);
  if (!picture) stop("window capture");
  auto found = track(*picture, bar);
  if (!found) stop(found.error());
  return *found;
}

std::uint8_t percent_of(double volume) {
  if (std::isnan(volume)) return 0;
  return static_cast<std::uint8_t>(std::round(std::clamp(volume, 0.0, 1.0) * 100.0));
}

web::Sound video_sound(const scene::Board& board, const Uuid& video) {
  const auto state = board.video_state(video);
  if (!state) stop("called `Option::unwrap()` on a `None` value");
  return web::Sound{percent_of(state->volume), state->muted};
}

std::optional<web::Sound> courseware_sound(const scene::Board& board, const Uuid& courseware) {
  const auto found = board.webs.find(courseware);
  if (found == board.webs.end() || found->second.view.handle() == nullptr) return std::nullopt;
  return web::Sound{found->second.percent, found->second.muted};
}

std::string sound_text(const web::Sound& sound) {
  return "Sound { percent: " + std::to_string(sound.percent) + ", muted: " + (sound.muted ? "true" : "false") + " }";
}

bool near_thirty(const web::Sound& sound) { return !sound.muted && sound.percent >= 28 && sound.percent <= 32; }

toolkit::Task<void> frames(toolkit::App& app, toolkit::AnyWindowHandle window, int ms) {
  for (int pass = 0; pass < ms / 60; ++pass) {
    co_await app.timer(kFramePass);
    workspace::checks::step(app, window, [](toolkit::Window& shown, toolkit::App&) {
      shown.refresh();
      shown.draw();
    });
  }
}

toolkit::Task<Result<void>> until(toolkit::App& app, toolkit::AnyWindowHandle window, std::string message, Test test) {
  for (int pass = 0; pass < kUntilPasses; ++pass) {
    co_await frames(app, window, 60);
    auto answer = workspace::checks::try_step(app, window, test);
    if (!answer) co_return fail(answer.error());
    if (*answer) {
      co_await frames(app, window, 240);
      co_return Result<void>{};
    }
  }
  co_return fail(std::move(message));
}

toolkit::Subscription listen(toolkit::App& app, const toolkit::Entity<scene::Board>& board, std::shared_ptr<PageSlot> slot) {
  return app.subscribe<web::CoursewareMessage>(board, [slot](auto, const web::CoursewareMessage& event, toolkit::App&) {
    if (std::holds_alternative<web::message::Connect>(event.message)) {
      ++slot->connects;
    } else if (const auto* state = std::get_if<web::message::State>(&event.message)) {
      slot->state = state->data.value_or(nlohmann::json());
    }
  });
}

toolkit::Task<Result<nlohmann::json>> played(toolkit::App& app, toolkit::AnyWindowHandle window,
                                             toolkit::Entity<scene::Board> board, std::shared_ptr<PageSlot> slot,
                                             Uuid courseware) {
  on_board(app, window, board, [&](toolkit::Window&, scene::Board& b, auto&) { b.web_check(courseware, 6); });
  for (int pass = 0; pass < kPlayedPasses; ++pass) {
    co_await frames(app, window, 240);
    std::optional<nlohmann::json> state = std::exchange(slot->state, std::nullopt);
    if (state && state->is_object() && state->contains("sound") && (*state)["sound"] == "playing") co_return *state;
    on_board(app, window, board, [&](toolkit::Window&, scene::Board& b, auto&) {
      const auto found = b.webs.find(courseware);
      if (found == b.webs.end()) return;
      nlohmann::ordered_json read = nlohmann::ordered_json::object();
      read["type"] = "read";
      read["id"] = pass;
      found->second.view.call(read);
    });
  }
  co_return fail(std::string(kNotPlayed));
}

namespace {

// Whether the material's volume track shows yet: it is read off the
// window's picture, which on a busy machine may show the bar a few frames
// after the material said it is ready. Both references must outlive the test.
Test bar_shown(const toolkit::Entity<scene::Board>& board, const Uuid& id) {
  return [&board, &id](toolkit::Window& shown, toolkit::App& inner) {
    return track(shown, bar_of(board.read(inner), id)).has_value();
  };
}

// Finds the material's volume track (else stops with `missing`) and drags
// its knob from 80 % to 30 % of it; the track as found.
Track drag_to_thirty(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<scene::Board>& board,
                     const Uuid& id, const char* missing) {
  Track measured;
  on_board(app, window, board, [&](toolkit::Window& shown, scene::Board& b, auto&) {
    const toolkit::Bounds bar = bar_of(b, id);
    const auto found = track(shown, bar);
    if (!found) stop(missing);
    measured = *found;
    const float span = measured.knob - measured.start;
    drag(shown, bar, measured.start + 0.8f * span, measured.start + 0.3f * span);
  });
  return measured;
}

}  // namespace

toolkit::Task<void> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<ClassroomView> view) {
  // 1–2: the board, cleared of the script's materials, with the test video.
  const toolkit::Entity<scene::Board> board = workspace::checks::step(
      app, window, [&](toolkit::Window&, toolkit::App& inner) { return view.read(inner).board; });
  const std::string video_path = workspace::checks::fixture("video-test.mp4").string();
  Uuid video;
  on_board(app, window, board, [&](toolkit::Window&, scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_tool(scene::Tool::Pen);
    std::vector<Uuid> materials;
    for (const auto& object : b.model.doc.objects) {
      if (!std::holds_alternative<model::Text>(object.content) && !std::holds_alternative<model::Ink>(object.content)) {
        materials.push_back(object.id);
      }
    }
    for (const Uuid& id : materials) b.remove_object(id, cx);
    std::vector<Uuid> windows;
    for (const auto& shown : b.model.doc.windows) windows.push_back(shown.id);
    for (const Uuid& id : windows) b.remove_window(id, cx);
    b.insert_video(video_path, cx);
    // The insertion picks the new object.
    if (!b.model.target()) stop("called `Option::unwrap()` on a `None` value");
    video = *b.model.target();
  });
  // 3–5: loaded, at full.
  // The waits' tests are made before they are awaited: a lambda inside an
  // awaited expression would live in the coroutine's frame.
  const Test video_loaded = [&](toolkit::Window&, toolkit::App& inner) {
    const auto state = board.read(inner).video_state(video);
    return state && state->ready;
  };
  stop_on(co_await until(app, window, "the video did not load", video_loaded));
  const std::size_t count = board.read(app).model.doc.objects.size();
  expect_sound("a video starts at full", video_sound(board.read(app), video), web::Sound{100, false});

  // 6–10: the knob dragged from 80 % to 30 % of the track.
  const Test video_bar = bar_shown(board, video);
  stop_on(co_await until(app, window, "the video's bar shows its volume track", video_bar));
  const Track measured = drag_to_thirty(app, window, board, video, "the video's bar shows its volume track");
  const float a = measured.start;
  const float b_end = measured.knob;
  if (!(b_end - a > 30)) stop("the track has room: " + number_text(a) + ".." + number_text(b_end));
  co_await frames(app, window, 360);
  const web::Sound dragged = video_sound(board.read(app), video);
  if (!near_thirty(dragged)) stop("the drag left the video's player at 30%: " + sound_text(dragged));
  const std::uint8_t p = dragged.percent;
  workspace::checks::expect_eq("dragging the knob draws nothing", board.read(app).model.doc.objects.size(), count);

  // 11–13: the knob at the level; the speaker mutes and keeps it.
  shot(app, window, "volume-video");
  on_board(app, window, board, [&](toolkit::Window& shown, scene::Board& b, auto&) {
    const toolkit::Bounds bar = bar_of(b, video);
    const Track now = found_track(shown, bar);
    const float wanted = a + static_cast<float>(p) * (b_end - a) / 100.0f;
    if (!(std::fabs(now.knob - wanted) <= 2)) {
      stop("the knob shows at " + std::to_string(p) + "%: at " + number_text(now.knob) + ", track " + number_text(a) +
           ".." + number_text(b_end));
    }
    kelu_web_press(&shown, a - kSpeaker, bar.origin.y + 16, 0, 0);
  });
  co_await frames(app, window, 360);
  expect_sound("the speaker mutes and keeps the level", video_sound(board.read(app), video), web::Sound{p, true});

  // 14–16: muted, the knob at the start; a 200-point window shows no track.
  shot(app, window, "volume-video-muted");
  on_board(app, window, board, [&](toolkit::Window& shown, scene::Board& b, toolkit::Context<scene::Board>& cx) {
    const Track now = found_track(shown, bar_of(b, video));
    if (!(std::fabs(now.knob - a) <= 2)) {
      stop("a muted video shows its knob at the start: at " + number_text(now.knob) + ", track from " + number_text(a));
    }
    model::BoardObject* object = b.model.doc.get_mut(video);
    if (object == nullptr) stop("called `Option::unwrap()` on a `None` value");
    object->frame.size.x = kNarrow / b.model.zoom();
    cx.notify();
  });
  co_await frames(app, window, 360);
  shot(app, window, "volume-video-narrow");
  on_board(app, window, board, [&](toolkit::Window& shown, scene::Board& b, auto&) {
    const auto left = track(shown, bar_of(b, video));
    if (!left) return;
    stop(workspace::checks::comparison_failure("==", "a narrow video window leaves the track out",
                                               "Some((" + number_text(left->start) + ", " + number_text(left->knob) + "))",
                                               "None"));
  });

  // 17–21: the courseware page, created with the click test on.
  web::CHECK = true;
  const std::filesystem::path package = workspace::checks::fixture("courseware-test");
  Uuid courseware;
  on_board(app, window, board, [&](toolkit::Window&, scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.remove_object(video, cx);
    const float z = b.model.zoom();
    const model::XY scroll = b.model.pan();
    const model::WebKind kind{model::WebKind::Type::Package, std::filesystem::absolute(package).string()};
    courseware = b.model.doc.insert(model::Web{Uuid::v4(quro_core::kit::system_random()), "index.html", kind}, "课件",
                                    model::Frame{{(280 - scroll.x) / z, (40 - scroll.y) / z}, {512 / z, 384 / z}},
                                    std::nullopt);
    cx.notify();
  });
  auto slot = std::make_shared<PageSlot>();
  const toolkit::Subscription listening = listen(app, board, slot);
  const Test page_loaded = [&](toolkit::Window&, toolkit::App& inner) {
    const auto states = board.read(inner).web_states();
    const auto found = states.find(courseware);
    return found != states.end() && found->second.ready;
  };
  stop_on(co_await until(app, window, "the courseware did not load", page_loaded));
  const auto at_start = courseware_sound(board.read(app), courseware);
  if (!at_start) stop("called `Option::unwrap()` on a `None` value");
  expect_sound("a courseware starts at full", *at_start, web::Sound{100, false});

  // 22–28: its knob dragged to 30 %, then past the track's start.
  const Test page_bar = bar_shown(board, courseware);
  stop_on(co_await until(app, window, "the courseware's bar shows its volume track", page_bar));
  const Track page_track =
      drag_to_thirty(app, window, board, courseware, "the courseware's bar shows its volume track");
  co_await frames(app, window, 360);
  const auto page_dragged = courseware_sound(board.read(app), courseware);
  if (!page_dragged) stop("called `Option::unwrap()` on a `None` value");
  if (!near_thirty(*page_dragged)) stop("the drag left the courseware at 30%: " + sound_text(*page_dragged));
  shot(app, window, "volume-courseware");
  on_board(app, window, board, [&](toolkit::Window& shown, scene::Board& b, auto&) {
    const float c = page_track.start;
    drag(shown, bar_of(b, courseware), c + 0.5f * (page_track.knob - c), c - 20);
  });
  co_await frames(app, window, 360);
  const auto silenced = courseware_sound(board.read(app), courseware);
  if (!silenced) stop("called `Option::unwrap()` on a `None` value");
  expect_sound("a drag past the start silences the courseware", *silenced, web::Sound{0, false});

  // 29–32: the page's own sound plays at that level, before and after a reload.
  auto heard = co_await played(app, window, board, slot, courseware);
  if (!heard) stop(heard.error());
  expect_silent("the page's own sound plays at this side's level", *heard);
  const std::uint32_t connects = slot->connects;
  on_board(app, window, board,
           [&](toolkit::Window&, scene::Board& b, toolkit::Context<scene::Board>& cx) { b.courseware_reload(courseware, cx); });
  const Test reconnected = [&](toolkit::Window&, toolkit::App&) { return slot->connects > connects; };
  stop_on(co_await until(app, window, "the reloaded courseware did not connect", reconnected));
  auto reheard = co_await played(app, window, board, slot, courseware);
  if (!reheard) stop(reheard.error());
  expect_silent("a reloaded page plays at this side's level", *reheard);

  // 33–34.
  web::CHECK = false;
  on_board(app, window, board,
           [&](toolkit::Window&, scene::Board& b, toolkit::Context<scene::Board>& cx) { b.remove_object(courseware, cx); });
  workspace::checks::say(kMarker);
}

}  // namespace workspace::classroom::checks::volume
