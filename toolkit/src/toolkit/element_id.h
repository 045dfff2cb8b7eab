// Element ids: a name, or a name paired with an unsigned index (rows of a
// list, buttons of a toolbar). The framework keeps per-element state (scroll
// position, hover, focus, a pending press) under the path of ids from the
// root, and tests and built-in checks find elements by their id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/shared_string.h"

namespace toolkit {

struct ElementId {
  SharedString name;
  std::optional<std::uint64_t> index;

  ElementId() = default;
  template <std::size_t N>
  ElementId(const char (&literal)[N]) : name(literal) {}  // NOLINT(google-explicit-constructor)
  ElementId(SharedString text) : name(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  ElementId(std::string text) : name(std::move(text)) {}   // NOLINT(google-explicit-constructor)
  ElementId(SharedString text, std::uint64_t number) : name(std::move(text)), index(number) {}

  friend bool operator==(const ElementId&, const ElementId&) = default;

  // "name", or "name[index]" for an indexed id; for messages.
  std::string to_string() const;
  // A hash that mixes into the hash of a path of ids.
  std::uint64_t hash() const;
};

}  // namespace toolkit
