/*
 * Runs one courseware page through a fixed sequence on a live board and ends the process with the
 * verdict. The entry point inserts the page's object, fills a shared Check and spawns a detached
 * coroutine that does the rest. States gathered while the page is controller are the material for
 * the later follower steps, which put them back and compare hashes. Findings are appended to the
 * failure list and the run goes on, except that a page which does not connect at the start ends it
 * at once. Environment variables set the entry page, the click count and the optional still scene.
 */
#include "checks/scene/courseware_check.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "checks/harness/stop.h"
#include "control/courseware/document.h"
#include "kit/random.h"
#include "kit/text.h"
#include "scene/web/picture.h"
#include "scene/web/view.h"

namespace scene::courseware_check {

namespace {

namespace courseware = quro_core::control::courseware;
namespace checks = workspace::checks;

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// Digits are checked before parsing, so signs, blanks and letters give none instead of a partly
// read number. "+60" gives 60, while "++60", "-1" and "" give none.
template <class T>
std::optional<T> read_number(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  T value = 0;
  // A value too large for T comes back as an error, so "4294967296" gives none for 32 bits instead
  // of wrapping to 0.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string entry_setting() {
  const auto given = environment("KELU_COURSEWARE_ENTRY");
  if (!given || !quro_core::kit::is_valid_utf8(*given)) return "index.html";
  return std::string(*given);
}

Json role_message(std::string_view role) {
  Json message;
  message["type"] = "role";
  message["role"] = std::string(role);
  return message;
}

Json read_message() {
  Json message;
  message["type"] = "read";
  return message;
}

// A value without a canonical form gives the empty text, which counts as 0 bytes when the largest
// state is measured.
std::string state_bytes(const Json& value) {
  auto text = courseware::canonical(value);
  return text ? *text : std::string();
}

// The replace handler puts U+FFFD where bytes are not UTF-8; the default one would throw in the
// middle of reporting a failure.
std::string debug_text(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// "board={} status={} webs={}", or nothing once the application is gone.
std::string diagnosis(toolkit::App& app, const Check& check) {
  const Board& b = check.board.read(app);
  std::ostringstream bounds;
  bounds << "Bounds { origin: (" << b.bounds.origin.x << ", " << b.bounds.origin.y << "), size: (" << b.bounds.size.width
         << ", " << b.bounds.size.height << ") }";
  std::string webs = "[";
  bool first = true;
  for (const auto& [id, runtime] : b.webs) {
    if (!first) webs += ", ";
    first = false;
    const web::State& state = runtime.state;
    webs += debug_text("ready=" + std::string(state.ready ? "true" : "false") + " frames=" + std::to_string(state.frames) +
                   " error=" + state.error + " url=" + state.url);
  }
  webs += "]";
  return "board=" + bounds.str() + " status=" + b.notice + " webs=" + webs;
}

// The last line goes to stop together with the exit status, so the others must be said before it.
// Writing the bound as i + 1 < size keeps an empty list out of the loop, where size - 1 would
// wrap.
[[noreturn]] void end_with(const std::vector<std::string>& lines, int status) {
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) checks::say(lines[i]);
  checks::stop(lines.empty() ? std::string_view() : std::string_view(lines.back()), status);
}

// In one board update; nothing once the application is gone.
template <class F>
void on_board(toolkit::App& app, const Check& check, F&& body) {
  (void)check.board.update(app, std::forward<F>(body));
}

// The still scene around the courseware for a person or a picture.
void still_scene(Board& b, const Check& check, toolkit::Context<Board>& cx) {
  std::vector<model::XY> points;
  // 61 points, 10 units apart from x = 0 to x = 600, on a sine that stays between y = 80 and y =
  // 320.
  for (int k = 0; k <= 60; ++k) {
    points.push_back({10.0f * static_cast<float>(k), 200.0f + 120.0f * std::sin(0.25f * static_cast<float>(k))});
  }
  (void)b.model.doc.insert(model::Ink{{600, 450}, model::SharedPoints(std::move(points)), 0xD94141, 8}, "笔迹",
                           model::Frame{{120, 60}, {600, 450}}, std::nullopt);
  (void)b.model.doc.insert(model::Text{"叠在课件上方", 28, 0x1D5C8C, false, model::TextFont::Kai}, "文字",
                           model::Frame{{480, 420}, {220, 48}}, std::nullopt);
  b.model.set_tool(Tool::Select);
  b.model.set_target(check.object);
  // Only the variable's presence counts, so even an empty value moves the object. At x = -260 the
  // 768 wide frame ends at x = 508, with its left 260 units at negative x.
  if (environment("KELU_COURSEWARE_PARTIAL")) {
    if (model::BoardObject* object = b.model.doc.get_mut(check.object)) object->frame.position = {-260, 520};
  }
  b.changed(cx);
}

toolkit::Task<void> shots(toolkit::App& app, Check& check, std::string path) {
  std::string second = path;
  // "a.png" gives "a-2.png". The search resumes 6 characters on, the length of the inserted text;
  // resuming at the same place would find the ".png" just written and never end.
  for (auto at = second.find(".png"); at != std::string::npos; at = second.find(".png", at + 6)) second.replace(at, 4, "-2.png");
  const std::string targets[2] = {path, second};
  for (int n = 0; n < 2; ++n) {
    const std::string& target = targets[n];
    if (n == 1) co_await check.frames(app, 450);
    // The result is tested twice below: first whether the window update gave one at all, then
    // whether the capture itself succeeded.
    auto written = check.window.update(app, [&](toolkit::Window& window, toolkit::App&) { return web::capture(window, target); });
    checks::say("COURSEWARE_CHECK_SHOT " + std::string(written && *written ? "ok" : "failed") + " " + target);
  }
}

// The shared pointer is taken by value, so the Check behind the reference below lives as long as
// the coroutine. The order of steps matters: clicks as controller collect the states that the
// restore step needs, and the totals are taken once both are done.
toolkit::Task<void> run(toolkit::App& app, std::shared_ptr<Check> shared, std::string entry, std::uint32_t clicks) {
  Check& check = *shared;
  // 1. The page connects as controller.
  if (!co_await check.connected(app, "controller")) {
    end_with({"COURSEWARE_CHECK_FAILED 页面 10 秒内没有调用 quro.connect · " + diagnosis(app, check)}, 1);
  }
  // 2.
  const std::optional<Json> first_state = check.states.empty() ? std::nullopt : std::optional(check.states.front());
  // 3. A click inside the page selects its object.
  on_board(app, check, [&](Board& b, toolkit::Context<Board>& cx) {
    // The selection is cleared first, so that finding the object selected half a second later can
    // be put down to the click.
    b.model.set_target(std::nullopt);
    b.model.set_tool(Tool::Select);
    cx.notify();
  });
  on_board(app, check, [&](Board& b, toolkit::Context<Board>&) { b.web_check(check.object, click_number(0)); });
  co_await check.frames(app, 500);
  if (check.board.read(app).model.target() != std::optional(check.object)) {
    check.failures.emplace_back("点课件里面后，课件没有被选中");
  }
  // 4. Clicks as controller, each followed by a read.
  for (std::uint32_t i = 0; i < clicks; ++i) {
    on_board(app, check, [&](Board& b, toolkit::Context<Board>&) { b.web_check(check.object, click_number(i)); });
    // Each click gets at least 260 ms of redraws to take effect, so the default 60 clicks need
    // 15.6 s or more. Waiting messages are then drained before the read is sent.
    co_await check.frames(app, 260);
    (void)check.drain(app, false, 0, "controller");
    if (auto answer = co_await check.ask(app, read_message(), "controller")) {
      check.keep((*answer)["path"].get<std::string>(), nlohmann::json((*answer)["data"]), "读取");
    }
  }
  // 5. Still while following.
  check.send(app, role_message("follower"));
  // This read follows the role message, so what the switch itself changes is already in the
  // baseline and only later changes count. A missing answer to either read is a failure too,
  // reported with nothing after the colon.
  const std::optional<Json> before = co_await check.ask(app, read_message(), "follower");
  co_await check.frames(app, 4000);
  const std::optional<Json> after = co_await check.ask(app, read_message(), "follower");
  if (!before || !after || !same(*before, *after)) {
    check.failures.push_back("跟随时状态自己变化：" + (before && after ? patch_text(*before, *after) : std::string()));
  }
  // 6. Every state put back, as follower.
  std::vector<Json> replay = check.states;
  // Shuffling before the cut to 48 samples the whole run instead of its first states. It works on
  // a copy, so check.states keeps its order.
  shuffle(replay);
  if (replay.size() > kRestoredStates) replay.resize(kRestoredStates);
  std::uint64_t restores = 0;
  for (const Json& state : replay) {
    const std::string page = state.contains("path") && state["path"].is_string() ? state["path"].get<std::string>() : "";
    if (page != check.path) {
      on_board(app, check, [&](Board& b, toolkit::Context<Board>&) { b.courseware_open(check.object, page); });
      const bool opened = co_await check.connected(app, "follower");
      // A connection alone is not enough: the page that connected must also be the one asked for.
      // Otherwise the state is skipped and adds nothing to the restore count.
      if (!opened || check.path != page) {
        check.failures.push_back("无法打开页面 " + page);
        continue;
      }
    }
    const std::string wanted = courseware::hash(state).value_or("");
    // The same state is put back twice, first with fresh true and then with fresh false, and both
    // answers are held against the one hash taken above. 48 states therefore give at most 96
    // restores, unanswered ones included.
    for (int attempt = 0; attempt < 2; ++attempt) {
      Json message;
      message["type"] = "restore";
      message["data"] = state.contains("data") ? state["data"] : Json();
      message["info"]["fresh"] = attempt == 0;
      const std::optional<Json> answer = co_await check.ask(app, std::move(message), "follower");
      ++restores;
      if (!answer) {
        check.failures.emplace_back("恢复后页面没有回复");
      } else if (courseware::hash(*answer).value_or("") != wanted) {
        check.failures.push_back("恢复后状态不同（第 " + std::to_string(attempt + 1) + " 次）：" +
                                 cut(patch_text(state, *answer), kPatchCharacters));
      }
    }
  }
  // 7. Network and totals.
  std::string network;
  // This is the page's own statement, read from the first state kept. A missing or non-text "net"
  // is no failure and shows as "-" in the OK line.
  if (first_state && (*first_state)["data"].contains("net") && (*first_state)["data"]["net"].is_string()) {
    network = (*first_state)["data"]["net"].get<std::string>();
    if (network == "open") check.failures.emplace_back("课件包能访问外网");
  }
  // Repeats go before the report's limit of 20 is applied, so one failure repeated in a row does
  // not crowd out the others.
  drop_repeats(check.failures);
  std::size_t largest = 0;
  for (const Json& state : check.states) largest = std::max(largest, state_bytes(state).size());
  // 8. A still scene to look at, when asked for.
  if (const auto hold = read_u64(environment("KELU_COURSEWARE_HOLD"))) {
    if (check.path != entry) {
      on_board(app, check, [&](Board& b, toolkit::Context<Board>&) { b.courseware_open(check.object, entry); });
      (void)co_await check.connected(app, "controller");
    }
    on_board(app, check, [&](Board& b, toolkit::Context<Board>& cx) { still_scene(b, check, cx); });
    checks::say("COURSEWARE_CHECK_HOLD pid=" + std::to_string(::getpid()));
    // The product is capped at the largest 64-bit value, because an overflow would wrap and could
    // turn a huge hold into a short one.
    const std::uint64_t ms = *hold > std::numeric_limits<std::uint64_t>::max() / 1000 ? std::numeric_limits<std::uint64_t>::max()
                                                                                     : *hold * 1000;
    co_await check.frames(app, ms);
    if (const auto shot = environment("KELU_COURSEWARE_SHOT")) co_await shots(app, check, std::string(*shot));
  }
  // 9.
  if (check.failures.empty()) {
    end_with({"COURSEWARE_CHECK_OK states=" + std::to_string(check.states.size()) + " pages=" + std::to_string(check.pages.size()) +
                  " commits=" + std::to_string(check.commits) + " records=" + std::to_string(check.records) +
                  " restores=" + std::to_string(restores) + " max_state_bytes=" + std::to_string(largest) +
                  " net=" + (network.empty() ? std::string("-") : network)},
             0);
  }
  end_with(failure_report(check, restores), 1);
}

}  // namespace

std::optional<std::uint32_t> read_u32(std::optional<std::string_view> text) { return read_number<std::uint32_t>(text); }
std::optional<std::uint64_t> read_u64(std::optional<std::string_view> text) { return read_number<std::uint64_t>(text); }

// "0" is a valid number and means no clicks; it does not fall back to the default.
std::uint32_t clicks_setting(std::optional<std::string_view> text) {
  const auto given = read_u32(text);
  return given ? *given : kDefaultClicks;
}

// Unsigned arithmetic wraps by definition, which gives the modulus: click 0 is 17, click 1 is
// 2654435778 and click 2 is 1013904243. The multiplier is odd, so different 32-bit indexes give
// different numbers.
std::uint32_t click_number(std::uint32_t i) { return i * 2654435761U + 17U; }

void shuffle(std::vector<Json>& states) {
  // The seed must not be 0, since xorshift would then yield 0 for ever. Being fixed, it makes the
  // order depend only on the number of states.
  std::uint64_t x = 2654435769ULL;
  // i runs from size - 1 down to 1, and each place is swapped with one in 0 to i. Lists of zero or
  // one state skip the loop.
  for (std::size_t i = states.size(); i-- > 1;) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::swap(states[i], states[x % (i + 1)]);
  }
}

void drop_repeats(std::vector<std::string>& failures) {
  // unique compares neighbours only: A, A, B, A becomes A, B, A.
  failures.erase(std::unique(failures.begin(), failures.end()), failures.end());
}

std::vector<std::string> failure_report(const Check& check, std::uint64_t restores) {
  std::vector<std::string> lines{"COURSEWARE_CHECK_FAILED states=" + std::to_string(check.states.size()) +
                                 " pages=" + std::to_string(check.pages.size()) + " commits=" + std::to_string(check.commits) +
                                 " restores=" + std::to_string(restores)};
  for (std::size_t i = 0; i < check.failures.size() && i < kReportedFailures; ++i) lines.push_back("  - " + check.failures[i]);
  return lines;
}

// Each round takes one lead byte and then its continuation bytes (10xxxxxx), so a cut never splits
// a valid character: the first 1 of "课a" is 3 bytes. A count beyond the end returns the whole
// text.
std::string cut(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; at < text.size() && taken < count; ++taken) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

std::string patch_text(const Json& before, const Json& after) { return state_bytes(courseware::diff(before, after)); }

std::filesystem::path package_root(const std::filesystem::path& folder) {
  // A folder that has no absolute form (the empty argument) stays as given:
  // no page loads from it, and the check ends with its line for a page that
  // never connects.
  std::error_code unresolved;
  std::filesystem::path root = std::filesystem::absolute(folder, unresolved);
  if (unresolved) return folder;
  return root;
}

void courseware_check(toolkit::Entity<Board> board, toolkit::AnyWindowHandle window, std::filesystem::path folder,
                      toolkit::App& app) {
  web::CHECK = true;
  auto check = std::make_shared<Check>();
  check->board = board;
  check->window = window;
  check->inbox = std::make_shared<std::deque<web::Message>>();
  // The inbox is subscribed before the object exists, so that messages from its first load are not
  // missed.
  subscribe(app, board, check->inbox);
  std::string entry = entry_setting();
  const std::uint32_t clicks = clicks_setting(environment("KELU_COURSEWARE_CLICKS"));
  check->path = entry;
  const std::filesystem::path root = package_root(folder);
  board.update(app, [&](Board& b, toolkit::Context<Board>& cx) {
    const Uuid package = Uuid::v4(quro_core::kit::system_random());
    const model::WebKind kind{model::WebKind::Type::Package, root.string()};
    // The id returned here is what the clicks, page changes and selection test refer to later, so
    // it must be stored before the coroutine starts.
    check->object = b.model.doc.insert(model::Web{package, entry, kind}, "课件检查", model::Frame{{20, 20}, {768, 576}}, std::nullopt);
    b.set_courseware_access({{check->object, web::Access::Operate}}, cx);
    cx.notify();
  });
  // The task is detached and the captures are passed on as copies, so the run does not depend on
  // this function's locals.
  app.spawn([check, entry, clicks](toolkit::App& cx) { return run(cx, check, entry, clicks); }).detach();
}

}  // namespace scene::courseware_check
