// The printed form of the values the built-in checks compare and show in
// their failure lines: numbers, number lists and display lists.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "scene/replica/replica.h"

namespace workspace::checks {

// A number as the checks print it: the shortest text that reads back to the
// same value, always with a decimal point in plain notation ("-100.0",
// "0.5", "-0.0"), in exponent notation outside 1e-4 ≤ |x| < 1e16 ("1e21",
// "1.5e-7"), and "NaN", "inf", "-inf".
std::string number_text(double value);
// A 32-bit float by its own shortest text ("0.1", not "0.10000000149011612").
std::string number_text(float value);
// "[-31.5, -100.0]".
std::string numbers_text(std::span<const double> values);

// One window of a display list and a whole list, one window per line:
// "{id} asset|participant {uuid} x=… y=… w=… h=… z=… label=\"…\"".
std::string window_text(const quro_core::control::scene_replica::Window& window);
std::string display_list_text(const std::vector<quro_core::control::scene_replica::Window>& windows);

}  // namespace workspace::checks

namespace quro_core::control::scene_replica {
// For the checks' equality stops.
inline std::string to_text(const std::vector<Window>& windows) { return workspace::checks::display_list_text(windows); }
}  // namespace quro_core::control::scene_replica
