/*
 * Holds the decisions of the courseware check that need no window: which scenario to run, what
 * each wait accepts and how long it may last. A reading first passes the common conditions in
 * holds and then the test of its label. Page data is treated as untyped JSON throughout, so a
 * missing or wrongly typed member makes a test fail instead of raising an error. The teacher is
 * mostly held to the exact state, while a student running behind may match later ones.
 */
#include "checks/room/courseware_live_rules.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "kit/json.h"
#include "kit/json_access.h"
#include "kit/text.h"

namespace workspace::room::courseware_live_check {
namespace {

using quro_core::kit::json_access::member_or_null;

// The greatest click whose step code 10000 + click fits the room's step.
constexpr std::uint64_t kMaxClick = std::numeric_limits<std::uint32_t>::max() - 10000;

// A missing key reads as null, which is no whole number, so it fails for any wanted value, zero
// included.
bool data_has_whole(const ordered_json& data, std::string_view key, std::uint64_t wanted) {
  return whole_number_is(member_or_null(data, key), wanted);
}

// The label's own test, on the reading that passed the common part.
bool own_test(const Wait& wait, const cloud_scene::smoke::Deck& deck, const std::vector<ordered_json>& states) {
  const bool state = !states.empty();
  const ordered_json data = page_data(states);
  switch (wait.label) {
    case Label::Released:
      // Looks at the deck alone; a deck without any shared state can still count as released.
      return !deck.controller.has_value();
    case Label::DeckLoad:
      return deck.revision != 0;
    case Label::LiteracyLoad:
      return state && deck.revision != 0 && data_has_whole(data, "page", 1);
    case Label::SetOpened:
      return state && data_has_whole(data, "page", 2);
    case Label::Mark: {
      const ordered_json& log = member_or_null(data, "log");
      // A log that is missing or not a list counts as empty. More entries than asked for are
      // accepted, so a student waiting for mark 1 passes with 2 entries already there.
      const std::size_t entries = log.is_array() ? log.size() : 0;
      return state && entries >= wait.mark;
    }
    case Label::PageTurn: {
      const auto page = whole_number(member_or_null(data, "page"));
      if (!state || !page) return false;
      // The teacher turns the next page only after this passes, so it must see exactly this one.
      // The student may have missed it: waiting for page 2, it passes on page 3.
      return wait.teacher ? *page == wait.page : *page >= wait.page;
    }
    case Label::Load:
      return deck.revision != 0 && state && data_has_whole(data, "step", 0);
    case Label::TeacherClick:
      return state && data_has_whole(data, "step", 1);
    case Label::Grant:
      return deck.controller.has_value();
    case Label::StudentClick:
      // The whole list must match; a further pick beside this one fails.
      return state && quro_core::kit::json_equal(member_or_null(data, "picked"), ordered_json::array({"脑"}));
    case Label::AnimStep: {
      if (!state || wait.expected.empty()) return false;
      if (wait.teacher) return quro_core::kit::json_equal(data, wait.expected.front());
      // Keeps an old state from passing as a later one. With expected states A, B, A, the wait for
      // step 1 holds [B, A]; a student still showing A from step 0 would match the last entry at
      // once. A student already ahead is exempt, as its unchanged state may rightly cover this
      // step.
      if (!wait.ahead && quro_core::kit::json_equal(data, wait.last_seen)) return false;
      for (const ordered_json& later : wait.expected) {
        if (quro_core::kit::json_equal(data, later)) return true;
      }
      return false;
    }
  }
  return false;
}

}  // namespace

// The first match wins: animation, then literacy, then deck, then the default. A bad animation
// list is an error, not a reason to try the next, but a value that is not valid UTF-8 is passed
// over as if unset. An empty list gives an animation without steps.
quro_core::Result<Plan> plan(const Lookup& lookup) {
  const auto anim = lookup("KELU_MEDIA_ANIM");
  if (anim && quro_core::kit::is_valid_utf8(*anim)) {
    auto parsed = quro_core::kit::parse_strict_ordered(*anim);
    if (!parsed) return quro_core::fail("KELU_MEDIA_ANIM is a JSON list: " + parsed.error());
    if (!parsed->is_array()) return quro_core::fail(fmt::format("KELU_MEDIA_ANIM is a JSON list: found {}", parsed->type_name()));
    Plan made{Scenario::Animation, {}};
    // Steps are taken as they are; a missing click shows up later, when the teacher reaches that
    // step.
    for (auto& step : *parsed) made.steps.push_back(std::move(step));
    return made;
  }
  if (lookup("KELU_MEDIA_LITERACY")) return Plan{Scenario::Literacy, {}};
  if (lookup("KELU_MEDIA_DECK")) return Plan{Scenario::Deck, {}};
  return Plan{};
}

std::optional<std::uint64_t> whole_number(const ordered_json& value) {
  // Tested first because is_number_integer is true for unsigned values too, and the largest of
  // them do not fit the signed read below.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Negative numbers and floats are turned away, so 2.0 does not count as page 2.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

bool whole_number_is(const ordered_json& value, std::uint64_t wanted) { return whole_number(value) == wanted; }

// Missing, negative and fractional pauses all count as none.
std::uint64_t pause_of(const ordered_json& step) { return whole_number(member_or_null(step, "pause")).value_or(0); }

std::optional<std::uint32_t> click_of(const ordered_json& step) {
  const auto click = whole_number(member_or_null(step, "click"));
  // The greatest click allowed is 4294957295; adding 10000 gives 4294967295, the top of 32 bits.
  if (!click || *click > kMaxClick) return std::nullopt;
  return static_cast<std::uint32_t>(*click);
}

// For three steps and index 1 this gives the states of steps 1 and 2. An index past the end gives
// an empty list, which AnimStep never accepts.
std::vector<ordered_json> expected_from(const std::vector<ordered_json>& steps, std::size_t index) {
  std::vector<ordered_json> expected;
  for (std::size_t at = index; at < steps.size(); ++at) expected.push_back(member_or_null(steps[at], "expect"));
  return expected;
}

bool seen_ahead(const std::vector<ordered_json>& expected, const ordered_json& seen) {
  // The current step's state is ruled out first, so a state that also occurs later in the list is
  // not taken as running ahead.
  if (expected.empty() || quro_core::kit::json_equal(seen, expected.front())) return false;
  return std::any_of(std::next(expected.begin()), expected.end(),
                     [&](const ordered_json& later) { return quro_core::kit::json_equal(seen, later); });
}

std::string label_text(const Wait& wait) {
  switch (wait.label) {
    case Label::Released: return "released";
    case Label::DeckLoad: return "deck load";
    case Label::LiteracyLoad: return "literacy load";
    case Label::SetOpened: return "set opened";
    case Label::Mark: return "mark";
    case Label::PageTurn: return "page turn";
    case Label::Load: return "load";
    case Label::TeacherClick: return "teacher click";
    case Label::Grant: return "grant";
    case Label::StudentClick: return "student click";
    case Label::AnimStep: return fmt::format("anim step {}", wait.step);
  }
  return {};
}

std::int64_t deadline_s(const Wait& wait) {
  switch (wait.label) {
    case Label::Released:
    case Label::DeckLoad: return 150;
    case Label::LiteracyLoad:
    case Label::PageTurn: return 60;
    case Label::AnimStep: {
      constexpr std::uint64_t kLongest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - 60;
      // A pause of 5 gives 65 seconds. The cap leaves room for the added 60, so even a huge pause
      // cannot overflow the signed result.
      return 60 + static_cast<std::int64_t>(std::min(wait.pause, kLongest));
    }
    default: return 40;
  }
}

ordered_json page_data(const std::vector<ordered_json>& states) {
  if (states.empty()) return nullptr;
  return member_or_null(states.front(), "data");
}

bool holds(const Wait& wait, const Reading& reading) {
  // Exactly one deck is required; none or two fail the wait whatever its label.
  if (!reading.ready || reading.decks.size() != 1) return false;
  const cloud_scene::smoke::Deck& deck = reading.decks.front();
  // The content shown must carry the same hash as the deck's shared state, so a board that is
  // still behind does not pass on the state alone.
  if (!deck.shown || *deck.shown != deck.hash) return false;
  return own_test(wait, deck, reading.states);
}

bool grant_again(const ordered_json& participants, bool busy) {
  if (busy || !participants.is_array()) return false;
  for (const ordered_json& entry : participants) {
    if (member_or_null(entry, "role") != "student" || member_or_null(entry, "status") != "present") continue;
    // The first present student decides and later ones are not looked at. Comparing with true
    // makes a missing permission count as not granted, and either one lacking is enough to ask
    // again.
    return member_or_null(entry, "canWriteBoard") != true || member_or_null(entry, "canEditMaterials") != true;
  }
  return false;
}

std::string pair_text(std::uint64_t sent, std::uint64_t waiting) { return fmt::format("({}, {})", sent, waiting); }

}  // namespace workspace::room::courseware_live_check
