/*
 * Turns the words of a command line into a Row, or into one sentence saying why they do not make
 * one. read_row walks the words once: a switch takes one word, while any other option takes the
 * next word as its value and goes through read_valued to its table or its own reader. The readers
 * write straight into the same Row, and the first Problem ends the reading. What one option needs
 * of another is asked after the last word, so their order is free, save that an action after
 * --when belongs to that --when.
 */
#include "checks/check_row.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace check_row {
namespace {

// What a step of the reading found wrong, or none.
using Problem = std::optional<std::string>;

// Empty parts are kept, so the result has one part more than there are separators: "60," gives
// "60" and "", and "" gives one empty part. Callers rely on this to refuse a missing piece by its
// count or its empty text.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const auto end = text.find(at, from);
    // At the last part end is npos, and substr cuts the oversized count down to what is left of
    // the text.
    parts.push_back(text.substr(from, end - from));
    if (end == std::string::npos) return parts;
    from = end + 1;
  }
}

// A whole number of at least 0 written in decimal digits alone, that an int
// holds; none for anything else ("", "-1", "+2", "2s", "1e3", past the
// int's range).
std::optional<int> whole_number(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  // from_chars would take a leading minus for an int, so the first character must be a digit. The
  // empty test comes first because front() needs a character.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops without an error at the first character that is no digit: "90s" reads 90 and
  // stops at the s, so only a stop at the very end counts. A value past the int's range comes back
  // as an error.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// An option that takes no value, and what it sets; false for any other.
bool read_switch(const std::string& option, Row& row) {
  // The value is part of the table because a switch may also turn a field off: --no-shot-dir
  // writes false into shot_dir, which starts as true.
  struct Switch {
    std::string_view name;
    bool Row::*field;
    bool value;
  };
  static constexpr Switch kSwitches[] = {
      {"--service", &Row::service, true},     {"--own-service", &Row::own_service, true},
      {"--no-shot-dir", &Row::shot_dir, false}, {"--peer", &Row::peer, true},
      {"--recording", &Row::recording, true}, {"--trtc-each", &Row::trtc_each, true},
      {"--hosts", &Row::hosts, true},         {"--keep", &Row::keep, true},
  };
  for (const Switch& each : kSwitches) {
    if (option != each.name) continue;
    row.*each.field = each.value;
    return true;
  }
  // The caller then takes the word for an option with a value, so an unknown name is not yet an
  // error here.
  return false;
}

// --when ROLE:LINE and the action after it; `at` is the index of ROLE:LINE
// and ends on the action's last word.
Problem read_when(const std::vector<std::string>& given, std::size_t& at, Row& row) {
  const std::string& value = given[at];
  const auto colon = value.find(':');
  // The words needed are ROLE:LINE at `at`, the action at at + 1 and its one word at at + 2. The
  // size is tested before given[at + 1] is read, and each ++at below relies on it.
  if (colon == std::string::npos || at + 2 >= given.size() ||
      (given[at + 1] != "--fault" && given[at + 1] != "--control" && given[at + 1] != "--kill" &&
       given[at + 1] != "--restart" && given[at + 1] != "--restart-service" && given[at + 1] != "--partition" &&
       given[at + 1] != "--media-cut")) {
    return "--when wants ROLE:LINE, then --fault JSON, --control CALL, --kill ROLE, --restart ROLE, "
           "--restart-service now, --partition ROLE:SECONDS or --media-cut ROLE:SECONDS";
  }
  Trigger trigger;
  // Only the first colon divides, so the line may hold more of them: "teacher:A: {}" gives the
  // role "teacher" and the line "A: {}".
  trigger.role = value.substr(0, colon);
  trigger.line = value.substr(colon + 1);
  const std::string action = given[++at];
  if (action == "--restart-service") {
    // The word tells the trigger nothing more, but it gives this action one word after it like the
    // others, which the size test above counts on.
    if (given[++at] != "now") return "--restart-service wants the word now";
    trigger.restart_service = true;
    row.triggers.push_back(std::move(trigger));
    return std::nullopt;
  }
  if (action == "--restart") {
    trigger.restart = given[++at];
    row.triggers.push_back(std::move(trigger));
    return std::nullopt;
  }
  // Both actions fill the same field, and media_only tells them apart. "student:30" gives the pair
  // of "student" and 30; a third part or a bad number leaves seconds empty and is refused.
  if (action == "--partition" || action == "--media-cut") {
    const auto parts = split(given[++at], ':');
    const auto seconds = parts.size() == 2 ? whole_number(parts[1]) : std::nullopt;
    if (!seconds) return action + " wants ROLE:SECONDS";
    trigger.partition = std::pair(parts[0], *seconds);
    trigger.media_only = action == "--media-cut";
    row.triggers.push_back(std::move(trigger));
    return std::nullopt;
  }
  (action == "--fault" ? trigger.fault : action == "--control" ? trigger.control : trigger.kill) = given[++at];
  row.triggers.push_back(std::move(trigger));
  return std::nullopt;
}

// --link ROLE:MS+JITTER or ROLE:MS+JITTER:LOSS
Problem read_link(const std::string& value, Row& row) {
  const auto parts = split(value, ':');
  // For "student:80+20:3" the parts are "student", "80+20" and "3", so the plus is at 2, the delay
  // 80, the jitter 20 and the loss 3.
  const auto plus = parts.size() >= 2 ? parts[1].find('+') : std::string::npos;
  if (parts.size() < 2 || parts.size() > 3 || plus == std::string::npos) return "--link wants ROLE:MS+JITTER[:LOSS]";
  const auto delay = whole_number(std::string_view(parts[1]).substr(0, plus));
  const auto jitter = whole_number(std::string_view(parts[1]).substr(plus + 1));
  // A loss left out is 0, while one that is written but is no whole number stays empty and is
  // refused below.
  const auto loss = parts.size() == 3 ? whole_number(parts[2]) : std::optional(0);
  if (!delay || !jitter || !loss) return "--link wants ROLE:MS+JITTER[:LOSS]";
  // A second --link for the same role replaces the first.
  row.links[parts[0]] = network_rig::Link{.delay_ms = *delay, .jitter_ms = *jitter, .loss_percent = *loss};
  return std::nullopt;
}

// --png-size PREFIX=WxH
Problem read_png_size(const std::string& value, Row& row) {
  const auto equals = value.find('=');
  // The x is looked for from the equals sign on, so that the prefix may hold one: "box=10x20"
  // gives the prefix "box", the width 10 and the height 20.
  const auto by = value.find('x', equals == std::string::npos ? 0 : equals);
  if (equals == std::string::npos || by == std::string::npos) return "--png-size wants PREFIX=WxH";
  const auto width = whole_number(std::string_view(value).substr(equals + 1, by - equals - 1));
  const auto height = whole_number(std::string_view(value).substr(by + 1));
  if (!width || !height) return "--png-size wants PREFIX=WxH";
  row.png_sizes.emplace_back(value.substr(0, equals), std::pair(*width, *height));
  return std::nullopt;
}

// The options of one role: --teacher-*, --student-*, --role-env, --role-line.
Problem read_role_option(const std::string& option, const std::string& value, Row& row) {
  if (option == "--teacher-env" || option == "--student-env") {
    // Skips the two dashes and takes seven letters, the length of both "teacher" and "student"; a
    // role name of another length would be cut wrongly.
    row.per_role[option.substr(2, 7)].environment.push_back(value);
  } else if (option == "--teacher-line" || option == "--student-line") {
    row.per_role[option.substr(2, 7)].lines.push_back(value);
  } else if (option == "--teacher-failure" || option == "--student-failure") {
    row.per_role[option.substr(2, 7)].failure = value;
  } else {
    // Only --role-env and --role-line come this far, as role_option lets no other name in.
    const auto colon = value.find(':');
    if (colon == std::string::npos) return option + " wants ROLE:VALUE";
    auto& role = row.per_role[value.substr(0, colon)];
    (option == "--role-env" ? role.environment : role.lines).push_back(value.substr(colon + 1));
  }
  return std::nullopt;
}

// Must name the same options as read_role_option: one added here alone would end in its last
// branch and be read as a ROLE:VALUE line.
bool role_option(const std::string& option) {
  return option == "--teacher-env" || option == "--student-env" || option == "--teacher-line" ||
         option == "--student-line" || option == "--teacher-failure" || option == "--student-failure" ||
         option == "--role-env" || option == "--role-line";
}

// An option with its value; `at` is the value's index (--when moves it on
// over its action).
Problem read_valued(const std::vector<std::string>& given, std::size_t& at, const std::string& option, Row& row) {
  const std::string& value = given[at];
  if (role_option(option)) return read_role_option(option, value, row);
  if (option == "--when") return read_when(given, at, row);
  if (option == "--link") return read_link(value, row);
  if (option == "--png-size") return read_png_size(value, row);
  // The options that add their value to a list, or give a text.
  struct Listed {
    std::string_view name;
    std::vector<std::string> Row::*list;
  };
  // --fault and --control get here only without a --when before them, since read_when takes an
  // action together with its word. These are the ones made at the start.
  static constexpr Listed kLists[] = {
      {"--arg", &Row::extra},       {"--absent", &Row::absent},   {"--left-none", &Row::left_none},
      {"--env", &Row::environment}, {"--pulse", &Row::pulse},     {"--fault", &Row::faults},
      {"--control", &Row::controls}, {"--service-arg", &Row::service_arguments},
  };
  struct Text {
    std::string_view name;
    std::optional<std::string> Row::*text;
  };
  static constexpr Text kTexts[] = {
      {"--session", &Row::session}, {"--trtc", &Row::trtc_room}, {"--trtc-file-app", &Row::trtc_file_app}};
  for (const Listed& each : kLists) {
    if (option != each.name) continue;
    (row.*each.list).push_back(value);
    return std::nullopt;
  }
  for (const Text& each : kTexts) {
    if (option != each.name) continue;
    row.*each.text = value;
    return std::nullopt;
  }
  if (option == "--flag") {
    row.flag = value;
  } else if (option == "--roles") {
    row.roles = split(value, ',');
  } else if (option == "--stale") {
    const auto parts = split(value, ':');
    if (parts.size() != 2) return "--stale wants ROLE:FILE";
    row.stale.emplace_back(parts[0], parts[1]);
  } else if (option == "--kill" || option == "--restart" || option == "--restart-service" || option == "--partition" ||
             option == "--media-cut") {
    // An action that follows a --when has been read already, so one seen here stands alone.
    return option + " wants a --when before it";
  } else if (option == "--speech") {
    const auto colon = value.find(':');
    // Both sides of the first colon must hold something: a colon at 0 leaves no sink, and one at
    // the end leaves no text.
    if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) return "--speech wants SINK:TEXT";
    row.speech = std::pair(value.substr(0, colon), value.substr(colon + 1));
  } else if (option == "--media-ready") {
    if (value != "rotate" && value != "dismiss") return "--media-ready is rotate or dismiss";
    row.media_ready.push_back(value);
  } else if (option == "--grant-lifetime") {
    nlohmann::json seconds = nlohmann::json::array();
    for (const std::string& each : split(value, ',')) {
      const auto lifetime = whole_number(each);
      if (!lifetime) return "--grant-lifetime wants SECONDS[,SECONDS...], whole numbers";
      seconds.push_back(*lifetime);
    }
    // One number is kept as a plain number and several as a list: "60" gives 60, "60,120" gives
    // [60,120]. split returns at least one part, so seconds[0] exists.
    row.grant_lifetime = seconds.size() == 1 ? seconds[0] : seconds;
  } else if (option == "--shots") {
    const auto shots = whole_number(value);
    if (!shots) return "--shots wants a whole number";
    // 0 is a real demand for no pictures; the field's default of -1 means that the row asks for no
    // count.
    row.shots = *shots;
  } else if (option == "--limit") {
    const auto seconds = whole_number(value);
    if (!seconds || *seconds == 0) return "--limit wants a whole number of seconds above 0";
    row.limit = std::chrono::seconds(*seconds);
  } else {
    return "unknown option " + option;
  }
  return std::nullopt;
}

// What one option asks of another.
Problem check_together(const Row& row) {
  if (!row.media_ready.empty() && (!row.service || !row.session)) return "--media-ready wants --service and --session";
  const bool partitions = std::any_of(row.triggers.begin(), row.triggers.end(), [](const Trigger& t) { return t.partition; });
  // --media-cut fills partition too, so it needs --hosts as well.
  if ((!row.links.empty() || partitions) && !row.hosts) return "--link and --partition want --hosts";
  if (row.hosts && !row.service) return "--hosts wants --service";
  const bool restarts_service =
      std::any_of(row.triggers.begin(), row.triggers.end(), [](const Trigger& t) { return t.restart_service; });
  if (restarts_service && !row.service) return "--restart-service wants --service";
  if ((row.peer || row.trtc_file_app || row.trtc_each) && !row.trtc_room) {
    return "--peer, --trtc-file-app and --trtc-each want --trtc";
  }
  return std::nullopt;
}

}  // namespace

std::expected<Row, std::string> read_row(const std::vector<std::string>& given) {
  if (given.empty()) return std::unexpected("no program");
  Row row;
  row.program = given[0];
  for (std::size_t i = 1; i < given.size(); ++i) {
    const std::string& option = given[i];
    if (read_switch(option, row)) continue;
    // This comes before the name is looked up, so an unknown option that is the last word is told
    // that it wants a value.
    if (i + 1 >= given.size()) return std::unexpected(option + " wants a value");
    ++i;
    // i goes in by reference: after a --when it must end on the action's word, or the loop would
    // read the action again as an option of its own.
    if (Problem wrong = read_valued(given, i, option, row)) return std::unexpected(std::move(*wrong));
  }
  if (Problem wrong = check_together(row)) return std::unexpected(std::move(*wrong));
  return row;
}

}  // namespace check_row
