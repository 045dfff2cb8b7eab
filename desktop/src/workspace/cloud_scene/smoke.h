// What the cloud scene's check probes answer, and the printed forms of their
// debug lines. Two clients' lists compare element by element, so every list
// comes sorted by its UUID (the 16 bytes in order).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/uuid.h"
#include "scene/pdf_view.h"
#include "scene/replica/replica.h"

namespace workspace::cloud_scene::smoke {

using quro_core::kit::Uuid;

// (file materials on the shared board, those whose content is loaded).
struct Files {
  std::uint64_t materials = 0;
  std::uint64_t loaded = 0;
  friend bool operator==(const Files&, const Files&) = default;
};

struct PdfPage {
  Uuid object;
  std::uint64_t page = 0;
  friend bool operator==(const PdfPage&, const PdfPage&) = default;
};

struct PdfReader {
  Uuid object;
  quro_core::scene::pdf_view::Anchor anchor;
  friend bool operator==(const PdfReader&, const PdfReader&) = default;
};

// The shared PDF view as this client shows it.
struct PdfLive {
  std::uint64_t control_epoch = 0;
  std::uint64_t sequence = 0;
  bool leading = false;
  bool shows_preview = false;
  bool shows_committed = false;
  friend bool operator==(const PdfLive&, const PdfLive&) = default;
};

struct Deck {
  Uuid material;
  std::optional<std::string> shown;
  std::string hash;
  std::uint64_t revision = 0;
  std::optional<std::string> controller;
  friend bool operator==(const Deck&, const Deck&) = default;
};

struct Stroke {
  Uuid id;
  std::optional<Uuid> parent;
  std::optional<std::uint64_t> page;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

// Ascending by the id's bytes, stable.
template <class T, class Key>
void sort_by_id(std::vector<T>& rows, Key key) {
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const T& a, const T& b) { return key(a).bytes() < key(b).bytes(); });
}

// A courseware record's "revision": a decimal text with one optional
// leading "+"; 0 for anything else (missing, a lone sign, a non-digit, an
// overflow, another JSON type).
[[nodiscard]] std::uint64_t record_revision(const nlohmann::ordered_json& record);
// The record's "hash" when it is a JSON string, else empty.
[[nodiscard]] std::string record_hash(const nlohmann::ordered_json& record);

// A text in its debug form: quoted, with backslash escapes for quotes,
// backslashes, line breaks, tabs and other control characters.
[[nodiscard]] std::string quoted(std::string_view text);
// Some(...) around `inner`, or None.
[[nodiscard]] std::string some(const std::optional<std::string>& inner);
// The first `count` characters of a text (whole UTF-8 sequences).
[[nodiscard]] std::string cut(std::string_view text, std::size_t count);
// The debug form of a failed layout job with its message:
// "Some((Job { … }, \"message\"))", or "None".
[[nodiscard]] std::string failure_text(
    const std::optional<std::pair<quro_core::control::scene_replica::Job, std::string>>& failure);

// The stop texts of the scripted steps that are the checks' own sentences
// for broken language rules.
inline constexpr std::string_view kUnreachable = "internal error: entered unreachable code";
inline constexpr std::string_view kNotOnTeacher = "assertion failed: !self.teacher";

}  // namespace workspace::cloud_scene::smoke
