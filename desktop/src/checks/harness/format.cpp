/*
 * Turns numbers and scene windows into stable text for comparison and failure lines. Both
 * `number_text` overloads share one template, and the list and window printers build on them, so a
 * number looks the same wherever it appears.
 */
#include "checks/harness/format.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <variant>

namespace workspace::checks {

namespace {

// `F` stays float or double up to `to_chars`, which picks the shortest digits for that type;
// widening a float first would lengthen its text.
template <class F>
std::string shortest(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const double size = std::fabs(static_cast<double>(value));
  // Zero lies below 1e-4 and needs its own case to stay plain; -0.0 lands here too and keeps its
  // sign.
  const bool plain = size == 0 || (size >= 1e-4 && size < 1e16);
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    plain ? std::chars_format::fixed : std::chars_format::scientific);
  if (error != std::errc()) return "NaN";
  std::string text(buffer, end);
  if (plain) {
    // Whole numbers come out without a point: 100 gives "100", then "100.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  // "1e+21" → "1e21", "1.5e-07" → "1.5e-7".
  const auto mark = text.find('e');
  std::string mantissa = text.substr(0, mark);
  std::string exponent = text.substr(mark + 1);
  // The sign is noted before it is cut off, so that the zeros behind it can be stripped; a plus is
  // not put back.
  const bool negative = !exponent.empty() && exponent.front() == '-';
  if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) exponent.erase(0, 1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.erase(0, 1);
  return mantissa + "e" + (negative ? "-" : "") + exponent;
}

}  // namespace

std::string number_text(double value) { return shortest(value); }
std::string number_text(float value) { return shortest(value); }

std::string numbers_text(std::span<const double> values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += number_text(values[i]);
  }
  return text + "]";
}

std::string window_text(const quro_core::control::scene_replica::Window& window) {
  namespace replica = quro_core::control::scene_replica;
  std::string text = window.id.to_string();
  if (const auto* asset = std::get_if<replica::Asset>(&window.resource)) {
    text += " asset " + asset->id.to_string();
  } else {
    // `std::get` throws for a resource that is neither kind, so a new alternative needs its own
    // branch here.
    text += " participant " + std::get<replica::Participant>(window.resource).id.to_string();
  }
  const auto& at = window.placement;
  text += " x=" + number_text(at.x) + " y=" + number_text(at.y) + " w=" + number_text(at.width) +
          " h=" + number_text(at.height) + " z=" + std::to_string(at.z_index);
  return text + " label=\"" + window.label + "\"";
}

std::string display_list_text(const std::vector<quro_core::control::scene_replica::Window>& windows) {
  if (windows.empty()) return "[]";
  std::string text = "[";
  // Each window brings its own leading line break, which leaves the closing bracket alone on the
  // last line.
  for (const auto& window : windows) text += "\n    " + window_text(window);
  return text + "\n]";
}

}  // namespace workspace::checks
