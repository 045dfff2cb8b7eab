// Strict JSON reading, typed member access for record readers, and a
// type-strict JSON equality.
//
// Strict reading (`parse_strict`) accepts exactly one RFC 8259 JSON value and
// refuses, with a short English reason:
// - empty input, or input that is only white space;
// - a byte order mark before the value (RFC 8259 forbids sending one, and an
//   answer that carries one did not come from a well-behaved service);
// - anything but white space after the value;
// - an object that names the same member twice, at any depth (names are
//   compared as bytes after escapes are decoded, so "a" and "\u0061" clash);
// - nesting deeper than `ParseLimits::max_depth`;
// - ill-formed UTF-8 in strings (stray bytes such as 0xFF, overlong forms such
//   as C0 AF, encoded surrogates), lone surrogate escapes ("\ud800" alone),
//   unescaped control characters, comments, and numbers whose magnitude
//   overflows a 64-bit float (1e400).
// Integers keep nlohmann's types: a non-negative integer becomes unsigned, a
// negative one signed, and an integer outside both 64-bit ranges becomes a
// float, as does every number written with a fraction or an exponent.
//
// Positions in messages count bytes from 1 and name the last byte read when
// the fault showed, as nlohmann does: for a duplicate member that is the
// closing quote of its second name, for too deep a nesting the bracket that
// opened one level too many.
//
// Typed access: record readers of service answers ignore members they do not
// know, and treat a missing required member or a value of the wrong JSON type
// as an unreadable answer. The getters below give exactly that, one member at a
// time, with messages that name the member ("member \"id\" must be a string").
// Type checks are exact: an integer member takes neither 1.5 nor "1"; a double
// member takes integers too; booleans are never numbers. The optional getters
// read an absent member and a null member alike as "not given".
//
// Equality (`json_equal`): object members compare without regard to order,
// array elements in order, and numbers by type and value. An integer never
// equals a float (1 is not 1.0), so that values which hash differently through
// `canonical_dump` never compare equal; signed and unsigned integers with the
// same mathematical value are equal, because nlohmann stores the 5 read from
// text as unsigned and the 5 a program writes as signed. Floats compare as
// IEEE doubles: -0.0 equals 0.0 and NaN equals nothing.
//
// All functions here work for `nlohmann::json` and `nlohmann::ordered_json`
// (for member order that is a contract). None of them throws.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kit/result.h"

namespace quro_core::kit {

// The two JSON value types of this code base.
template <class Json>
concept JsonValue =
    std::same_as<Json, nlohmann::json> || std::same_as<Json, nlohmann::ordered_json>;

struct ParseLimits {
  // How many objects and arrays may be open at once. A scalar document has
  // depth 0, "[]" and "{}" depth 1, "[{\"a\":[]}]" depth 3; a document of
  // exactly `max_depth` is read, one level more is refused. 0 allows only
  // scalar documents.
  std::size_t max_depth = 128;
};

// The one JSON value that `text` holds, read strictly (see above).
[[nodiscard]] Result<nlohmann::json> parse_strict(std::string_view text, ParseLimits limits = {});
// The same, keeping object members in the order the text gives them.
[[nodiscard]] Result<nlohmann::ordered_json> parse_strict_ordered(std::string_view text,
                                                                  ParseLimits limits = {});

// The same value as `parse_strict_ordered`, accepting exactly the same texts,
// from a reader of its own that is several times faster; it gives no reason
// for a refusal. For bulk input whose faults are dropped without a report
// (received realtime messages).
[[nodiscard]] std::optional<nlohmann::ordered_json> read_strict_ordered(std::string_view text,
                                                                        ParseLimits limits = {});

// Required members: fail when `object` is not an object, when the member is
// missing, or when its value has another type (null included).

// A string member.
template <JsonValue Json>
[[nodiscard]] Result<std::string> get_string(const Json& object, std::string_view key);
// An integer member within the signed 64-bit range (no floats, even 2.0).
template <JsonValue Json>
[[nodiscard]] Result<std::int64_t> get_int64(const Json& object, std::string_view key);
// A non-negative integer member within the unsigned 64-bit range.
template <JsonValue Json>
[[nodiscard]] Result<std::uint64_t> get_uint64(const Json& object, std::string_view key);
// Any number member; integers beyond 2^53 become the nearest double.
template <JsonValue Json>
[[nodiscard]] Result<double> get_double(const Json& object, std::string_view key);
// A boolean member (true or false only).
template <JsonValue Json>
[[nodiscard]] Result<bool> get_bool(const Json& object, std::string_view key);
// An object member, by reference into `object` (valid while `object` lives
// unchanged). Reads well with QURO_TRY(const json& lesson, get_object(...)).
template <JsonValue Json>
[[nodiscard]] Result<std::reference_wrapper<const Json>> get_object(const Json& object,
                                                                    std::string_view key);
// An array member, by reference as above.
template <JsonValue Json>
[[nodiscard]] Result<std::reference_wrapper<const Json>> get_array(const Json& object,
                                                                   std::string_view key);

// Optional members: absent or null give "not given" (nullopt, or a null
// pointer for objects and arrays); a present value of another type fails as
// above, and so does an `object` that is not an object.

template <JsonValue Json>
[[nodiscard]] Result<std::optional<std::string>> get_optional_string(const Json& object,
                                                                     std::string_view key);
template <JsonValue Json>
[[nodiscard]] Result<std::optional<std::int64_t>> get_optional_int64(const Json& object,
                                                                     std::string_view key);
template <JsonValue Json>
[[nodiscard]] Result<std::optional<std::uint64_t>> get_optional_uint64(const Json& object,
                                                                       std::string_view key);
template <JsonValue Json>
[[nodiscard]] Result<std::optional<double>> get_optional_double(const Json& object,
                                                                std::string_view key);
template <JsonValue Json>
[[nodiscard]] Result<std::optional<bool>> get_optional_bool(const Json& object,
                                                            std::string_view key);
template <JsonValue Json>
[[nodiscard]] Result<const Json*> get_optional_object(const Json& object, std::string_view key);
template <JsonValue Json>
[[nodiscard]] Result<const Json*> get_optional_array(const Json& object, std::string_view key);

// Whether `a` and `b` are the same JSON value (see above).
[[nodiscard]] bool json_equal(const nlohmann::json& a, const nlohmann::json& b);
[[nodiscard]] bool json_equal(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

}  // namespace quro_core::kit
