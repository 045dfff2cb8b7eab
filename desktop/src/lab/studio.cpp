/*
 * Builds the studio, keeps its status fresh and carries out the actions that reach the host.
 * Creation subscribes to the board's summaries, preloads the media, spawns the poll and only then
 * fills in the studio's fields. The poll replaces the stored snapshot that rendering reads, while
 * joins, scene changes and picked videos go straight to the host. Both file pickers open their
 * prompt at once and finish in a task when the answer arrives.
 */
#include "lab/studio.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "checks/harness/fixture.h"
#include "kit/json.h"
#include "kit/text.h"
#include "lab/test_page.h"
#include "rtc_auth.h"
#include "scene/media/media_session.h"
#include "toolkit/path_prompt.h"

namespace lab {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 250ms;

// KELU_RTC_TEST_ROOM verbatim (even empty); the default room when it is
// absent or not UTF-8.
std::string initial_room() {
  const char* value = std::getenv(scene::media::kTestRoomVariable);
  if (value == nullptr) return std::string(scene::media::kDefaultTestRoom);
  const std::string_view text(value);
  // Replacement changes the text only if it held invalid bytes, so a difference means it was not
  // UTF-8.
  if (quro_core::kit::replace_invalid_utf8(text) != text) return std::string(scene::media::kDefaultTestRoom);
  return std::string(text);
}

toolkit::Task<void> poll(toolkit::WeakEntity<Studio> self, toolkit::App& app) {
  for (;;) {
    co_await app.timer(kPollInterval);
    auto alive = self.update(app, [](Studio& studio, Studio::Context& cx) {
      nlohmann::json fresh = studio.host.status();
      // An equal snapshot returns before notify, so an idle host causes no redraw from here.
      if (quro_core::kit::json_equal(fresh, studio.status)) return;
      studio.status = std::move(fresh);
      cx.notify();
    });
    // The task holds only a weak handle; the first update that finds the studio gone ends the
    // loop.
    if (!alive) co_return;
  }
}

// The first chosen path of a file prompt; none when cancelled, failed or
// empty.
std::optional<std::filesystem::path> first_path(const toolkit::PathAnswer& answer) {
  // Each test guards the dereference in the next, so their order matters.
  if (!answer || !*answer || (*answer)->empty()) return std::nullopt;
  return (*answer)->front();
}

toolkit::PathPrompt one_file(std::string_view title) {
  toolkit::PathPrompt prompt;
  prompt.title = std::string(title);
  prompt.files = true;
  prompt.folders = false;
  prompt.several = false;
  return prompt;
}

}  // namespace

std::string example_page() {
  const char* value = std::getenv("KELU_RTC_EMBED_PAGE");
  // Empty counts as unset here, whereas initial_room keeps an empty value.
  if (value != nullptr && *value != '\0') return value;
  return "https://example.com/";
}

std::filesystem::path test_video_path() { return workspace::checks::fixtures_folder() / "video-test.mp4"; }

Studio Studio::create(Host host, Context& cx) {
  auto board = cx.new_entity<Board>([](toolkit::Context<Board>& inner) { return Board::create(inner); });
  cx.subscribe<Summary>(board, [](Studio& studio, toolkit::Entity<Board>, const Summary& summary, Context& inner) {
      studio.summary = summary;
      inner.notify();
    }).detach();
  // These calls use the local host, so they must come before it is moved into the studio.
  host.open_video(quro_core::kit::replace_invalid_utf8(test_video_path().native()));
  host.load_web(kTestPage);
  cx.spawn([](toolkit::WeakEntity<Studio> self, toolkit::App& app) { return poll(std::move(self), app); }).detach();
  Studio studio;
  studio.room = initial_room();
  studio.host = std::move(host);
  studio.board = std::move(board);
  return studio;
}

void Studio::join(bool synthetic) {
  if (!quro_core::rtc_auth::valid_room(room)) {
    notice = std::string(kBadRoom);
    return;
  }
  auto credentials = quro_core::rtc_auth::load();
  if (!credentials) {
    notice = credentials.error();
    return;
  }
  // A leftover notice would hide the host's status, since status_line prefers any non-empty
  // notice.
  notice.clear();
  host.join(*credentials, room, synthetic, synthetic, true, true);
}

void Studio::show(std::uint32_t next) {
  scene = next;
  host.scene(next);
}

void pick_video(toolkit::Window& window, Studio::Context& cx) {
  // The prompt is opened while the capture is built, so the task never holds the window reference.
  cx.spawn([answer = window.prompt_for_paths(one_file(kVideoPrompt))](toolkit::WeakEntity<Studio> self,
                                                                       toolkit::App& app) mutable -> toolkit::Task<void> {
      const auto path = first_path(co_await std::move(answer));
      if (!path) co_return;
      (void)self.update(app, [&](Studio& studio, Studio::Context& inner) {
        studio.host.open_video(quro_core::kit::replace_invalid_utf8(path->native()));
        studio.show(1);
        studio.host.player_action(0);
        inner.notify();
      });
    }).detach();
}

void pick_pdf(toolkit::Window& window, toolkit::Entity<Board> board, toolkit::App& app) {
  app.spawn([answer = window.prompt_for_paths(one_file(kPdfPrompt)),
             board = std::move(board)](toolkit::App& cx) mutable -> toolkit::Task<void> {
       const auto path = first_path(co_await std::move(answer));
       if (!path) co_return;
       board.update(cx, [&](Board& b, toolkit::Context<Board>& inner) { b.open_pdf(*path, inner); });
     }).detach();
}

}  // namespace lab
