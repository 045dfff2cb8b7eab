// The rules of the live courseware check that decide on what it read: which
// scenario the environment asks for, what an animation step holds, and when
// a wait's test holds on one reading of the room. Plain functions over
// values, so they are tried on canned readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "workspace/cloud_scene/smoke.h"

namespace workspace::room::courseware_live_check {

using nlohmann::ordered_json;

// A variable of the environment: its bytes, none when unset.
using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

enum class Scenario { Animation, Literacy, Deck, Default };

// The scenario and, for the animation, its steps.
struct Plan {
  Scenario scenario = Scenario::Default;
  std::vector<ordered_json> steps;
};
// Animation when `KELU_MEDIA_ANIM` holds UTF-8 text (it must be a JSON
// list, else "KELU_MEDIA_ANIM is a JSON list: {why}"); else literacy when
// `KELU_MEDIA_LITERACY` is present; else deck when `KELU_MEDIA_DECK` is;
// else the default.
[[nodiscard]] quro_core::Result<Plan> plan(const Lookup& lookup);

// Whether `value` is the JSON integer `wanted`: a number with a fraction
// (1.0) never is, nor a negative one.
bool whole_number_is(const ordered_json& value, std::uint64_t wanted);
// The integer when `value` is a JSON integer of at least 0.
std::optional<std::uint64_t> whole_number(const ordered_json& value);

// An animation step's "pause" in seconds: 0 when it is absent or no
// unsigned integer.
std::uint64_t pause_of(const ordered_json& step);
// Its "click" when that is an unsigned integer the room's step code
// 10000 + click can carry; none otherwise (the check stops with "click
// seed").
std::optional<std::uint32_t> click_of(const ordered_json& step);
// The "expect" of step `index` and of every later step, in list order
// (null where absent).
std::vector<ordered_json> expected_from(const std::vector<ordered_json>& steps, std::size_t index);

enum class Label { Released, DeckLoad, LiteracyLoad, SetOpened, Mark, PageTurn, Load, TeacherClick, Grant, StudentClick, AnimStep };

// One wait and what its test compares against.
struct Wait {
  Label label = Label::Load;
  bool teacher = false;
  std::uint64_t page = 0;  // "page turn"
  std::uint64_t mark = 0;  // "mark": the entries the log needs
  std::size_t step = 0;    // "anim step {}"
  std::uint64_t pause = 0; // "anim step {}": the step's pause in seconds
  std::vector<ordered_json> expected;  // "anim step {}": this step's data, then the later steps'
  ordered_json last_seen;              // "anim step {}": the data the step before saw
  // "anim step {}": the step before already saw a later step's data, so the
  // student is ahead and unchanged data is this step's too.
  bool ahead = false;
};
// Whether the data a step saw (with that step's `expected` list) was a later
// step's rather than its own: a student that lags sees several clicks at
// once, and its next waits must not ask for data that will never change.
bool seen_ahead(const std::vector<ordered_json>& expected, const ordered_json& seen);
// "deck load", …, "anim step {step}".
std::string label_text(const Wait& wait);
// The whole seconds a wait may last: its label's limit, an animation
// step's 60 plus its pause.
std::int64_t deadline_s(const Wait& wait);

// What one window step read of the room.
struct Reading {
  bool ready = false;
  std::vector<cloud_scene::smoke::Deck> decks;
  std::vector<ordered_json> states;
};
// The member "data" of the first state; null without a state.
ordered_json page_data(const std::vector<ordered_json>& states);
// Whether `wait`'s test holds: the room ready, exactly one deck whose page
// shows the shared state (its shown hash present and the record's), then
// the label's own test on the page data.
bool holds(const Wait& wait, const Reading& reading);

// Whether the teacher asks once more for the student's grant (the board
// and the materials), given the room's `participants` and whether the
// view's last command is still unanswered (`busy`). The room view drops a
// permission change without a word while a command is unanswered or while
// the student does not show as present, so one request can be lost and
// leave both sides waiting out their limit: the teacher asks again until
// the first present student holds both rights, and never while a command
// is unanswered.
bool grant_again(const ordered_json& participants, bool busy);

// The literacy records of this client's decks.
struct LiteracyCounts {
  std::uint64_t sent = 0;
  std::uint64_t waiting = 0;
  std::string status;
  friend bool operator==(const LiteracyCounts&, const LiteracyCounts&) = default;
};
// "(3, 0)" as the follower's equality stop shows a pair.
std::string pair_text(std::uint64_t sent, std::uint64_t waiting);

}  // namespace workspace::room::courseware_live_check
