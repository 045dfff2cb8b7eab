// The shared state of a web courseware page on the board, and how it changes.
//
// A courseware page keeps a small state that every client of a class sees
// the same: {"path": page path, "data": the page's own data}. It lives as the
// "courseware" member of a material in the room document, in a record
// {"revision", "state", "hash", "by", "at"}, and changes only through JSON
// Merge Patches (RFC 7386) committed by the room document's reducer. The
// reducer runs on every client, so `commit` uses no clock and no randomness:
// the same inputs give the same record everywhere.
//
// Limits: the canonical text of a state is at most 32,768 bytes, of a patch
// at most 65,536 bytes; "data" nests at most 24 levels and holds no null.
//
// All functions are pure except `commit`, which changes only the record it
// is given, and only when it succeeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/courseware_controller.h"
#include "kit/result.h"

namespace quro_core::control::courseware {

inline constexpr std::size_t kMaxStateBytes = 32768;
inline constexpr std::size_t kMaxPatchBytes = 65536;
inline constexpr int kMaxDataDepth = 24;

// Whether `path` is a page path of a courseware: 1 to 512 bytes, not
// beginning with "/", without NUL, "#", ":", "?" or "\", and with no empty,
// "." or ".." part between its "/"s. The one rule for page paths of
// courseware documents, package entry names and web material addresses.
[[nodiscard]] bool valid_path(std::string_view path);

// {"path": "", "data": {}}: the state of a record that never had a commit.
[[nodiscard]] nlohmann::ordered_json empty();

// A copy of `value` with object members ordered by key (as UTF-8 bytes) at
// every depth; arrays keep their order.
[[nodiscard]] nlohmann::ordered_json sorted(const nlohmann::ordered_json& value);

// Compact JSON with members sorted at every depth, the one fixed text per
// value (see kit/json_number.h for numbers and escapes). Fails only for a
// value with no JSON text (invalid UTF-8, a non-finite number).
[[nodiscard]] Result<std::string> canonical(const nlohmann::ordered_json& value);

// SHA-256 of the canonical text, 64 lower-case hex digits.
[[nodiscard]] Result<std::string> hash(const nlohmann::ordered_json& value);

// The merge patch that turns `before` into `after`. Equal objects give {};
// when either is not an object the patch is `after` itself. A null inside
// `after` reads as a removal, so states (which hold no null) round-trip.
[[nodiscard]] nlohmann::ordered_json diff(const nlohmann::ordered_json& before,
                                          const nlohmann::ordered_json& after);

// `patch` applied to `target` by RFC 7386; neither input changes.
[[nodiscard]] nlohmann::ordered_json apply(const nlohmann::ordered_json& target,
                                           const nlohmann::ordered_json& patch);

// Whether `value`, found at `depth`, is plain data: nothing deeper than 24
// levels ("课件状态层级过深") and no null ("课件状态不能包含 null"),
// depth first, the first failure wins.
[[nodiscard]] Result<void> plain(const nlohmann::ordered_json& value, int depth);

// Whether `value` is a state a page may hold: an object of exactly "path"
// (a valid page path) and "data" (plain), at most 32,768 bytes as canonical
// text.
[[nodiscard]] Result<void> validate(const nlohmann::ordered_json& value);

// A text of decimal digits (an optional leading "+" allowed) as a number;
// 0 for anything else, a number beyond 64 bits included.
[[nodiscard]] std::uint64_t number(const nlohmann::ordered_json& value);

// The material's "courseware" record (a copy), or the default record
// {"revision": "0", "state": empty, "hash": hash of empty}.
[[nodiscard]] nlohmann::ordered_json record(const nlohmann::ordered_json& material);

// Commits `command` {"expectedRevision", "patch", "hash"} from `sender` onto
// `record`. A student must be the `controller` of `participants`; the
// teacher always may. On success the record holds the new state, its hash,
// the next revision, "by" = `sender` and "at" = `at`. A record whose
// "revision" is not a decimal text (or has no successor within 64 bits)
// refuses every commit rather than restart its count.
[[nodiscard]] Result<void> commit(nlohmann::ordered_json& record, const nlohmann::ordered_json& command,
                                  std::string_view sender, bool teacher,
                                  const nlohmann::ordered_json& participants, std::string_view at);

}  // namespace quro_core::control::courseware
