// The teacher's board viewport: the rectangle of the board the teacher sees,
// shared so that students' boards can follow it.
//
// Four 32-bit floats in board units (pages are 1000 units tall, stacked
// downward from y = 0). Any four floats can be held; whoever takes one from
// outside checks it with `valid` first.
//
// JSON form: {"x", "y", "width", "height"} in that order, each a number. In a
// JSON value each member is the 32-bit value widened exactly to a double (0.1
// is held as 0.10000000149011612), so two written viewports are equal exactly
// when their floats are. As text each member is the shortest decimal that
// reads back as the same float (0.0, 1000.0, 0.1). Reading takes that object
// (other members ignored; a missing one refused) or an array of exactly four
// numbers in the same order; each number becomes the nearest float, and one
// beyond the float range becomes an infinity that `valid` refuses.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kit/result.h"

namespace quro_core::realtime::viewport {

struct Viewport {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  // The range test, bounds inclusive, false for NaN: |x| <= 1000000;
  // -1000 <= y <= 20000; 1 <= width <= 100000; 1 <= height <= 100000.
  [[nodiscard]] bool valid() const;

  // The JSON value form; a non-finite member is written as null.
  [[nodiscard]] nlohmann::ordered_json to_json() const;
  // The compact text form.
  [[nodiscard]] std::string to_text() const;

  // Reads the object or array form from a JSON value; does not apply
  // `valid`. The refusal is an English diagnostic: callers show their own.
  [[nodiscard]] static Result<Viewport> read(const nlohmann::ordered_json& value);
  // Reads JSON text strictly (a member given twice refuses the whole; only
  // white space may follow), then as `read`.
  [[nodiscard]] static Result<Viewport> read_text(std::string_view text);

  // Field by field, as floats: NaN equals nothing.
  friend bool operator==(const Viewport&, const Viewport&) = default;
};

}  // namespace quro_core::realtime::viewport
