/*
 * Gives typed, checked access to the members of a JSON record. Fields::of lays an object or an
 * array out as one pointer per key, in key order, after which the getters no longer care which
 * form arrived. Required getters go through required and then check the type; the defaulted and
 * optional ones first use find to see whether the member is there, then hand over to the required
 * getter. Integers of every width pass through json_int64 before they are narrowed.
 */
#include "control/fields.h"

#include <limits>
#include <utility>

namespace quro_core::control {
namespace {

// Builds reasons such as: member "id" is missing.
std::string member_reason(std::string_view key, std::string_view what) {
  std::string reason = "member \"";
  reason.append(key).append("\" ").append(what);
  return reason;
}

// Reads the number as signed 64-bit first, then checks the narrower width. For uint8, 255 passes
// while 256 and -1 fail. The pointer is dereferenced unchecked, so callers get it from required.
template <class Integer>
Result<Integer> integer_within(const nlohmann::json* value, std::string_view key) {
  const std::optional<std::int64_t> number = json_int64(*value);
  // std::in_range compares by value across signedness, so -1 is not mistaken for a large unsigned
  // number.
  if (!number || !std::in_range<Integer>(*number)) {
    return fail(member_reason(key, "must be an integer in range"));
  }
  return static_cast<Integer>(*number);
}

}  // namespace

std::optional<std::int64_t> json_int64(const nlohmann::json& value) {
  // Must come before the is_number_integer test, which is also true for unsigned values:
  // 9223372036854775808, one above the signed maximum, would otherwise turn negative instead of
  // giving none.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

Result<Fields> Fields::of(const nlohmann::json& value, std::span<const std::string_view> keys) {
  // With the lower bound equal to the key count, an array has to match exactly.
  return of(value, keys, keys.size());
}

Result<Fields> Fields::of(const nlohmann::json& value, std::span<const std::string_view> keys,
                          std::size_t fewest) {
  // Slots start as null, so whatever is not filled below reads as absent.
  std::vector<const nlohmann::json*> values(keys.size(), nullptr);
  // A key missing from an object is no error here, whatever fewest says; it surfaces when a getter
  // asks for it.
  if (value.is_object()) {
    // The parsed object holds each key once (see the header), and find
    // compares bytes exactly: "Title" never stands in for "title".
    for (std::size_t index = 0; index < keys.size(); ++index) {
      auto found = value.find(keys[index]);
      if (found != value.end()) values[index] = &*found;
    }
    return Fields(keys, std::move(values));
  }
  if (value.is_array()) {
    // With four keys and fewest 2, an array of three fills slots 0 to 2 and leaves slot 3 null;
    // one or five values fail with "2 to 4 values".
    if (value.size() < fewest || value.size() > keys.size()) {
      const std::string wanted = fewest == keys.size()
                                     ? std::to_string(keys.size())
                                     : std::to_string(fewest) + " to " + std::to_string(keys.size());
      return fail("array form needs " + wanted + " values, not " + std::to_string(value.size()));
    }
    for (std::size_t index = 0; index < value.size(); ++index) values[index] = &value[index];
    return Fields(keys, std::move(values));
  }
  return fail("a record is an object or an array");
}

// A null pointer means absent, while a member holding JSON null gives a valid pointer to a null
// value. The defaulted getters rely on that difference.
const nlohmann::json* Fields::find(std::string_view key) const {
  for (std::size_t index = 0; index < keys_.size(); ++index) {
    if (keys_[index] == key) return values_[index];
  }
  // A key outside the record's list also ends here, so a misspelled key looks like an absent
  // member.
  return nullptr;
}

Result<const nlohmann::json*> Fields::required(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr) return fail(member_reason(key, "is missing"));
  return value;
}

Result<std::string> Fields::text(std::string_view key) const {
  QURO_TRY(const nlohmann::json* value, required(key));
  if (!value->is_string()) return fail(member_reason(key, "must be a string"));
  return value->get<std::string>();
}

Result<bool> Fields::flag(std::string_view key) const {
  QURO_TRY(const nlohmann::json* value, required(key));
  // The numbers 0 and 1 are not taken as booleans.
  if (!value->is_boolean()) return fail(member_reason(key, "must be true or false"));
  return value->get<bool>();
}

Result<std::vector<std::string>> Fields::texts(std::string_view key) const {
  QURO_TRY(const nlohmann::json* value, required(key));
  if (!value->is_array()) return fail(member_reason(key, "must be an array of strings"));
  std::vector<std::string> list;
  list.reserve(value->size());
  for (const nlohmann::json& element : *value) {
    // One element of another type fails the whole list; an empty array gives an empty list.
    if (!element.is_string()) return fail(member_reason(key, "must be an array of strings"));
    list.push_back(element.get<std::string>());
  }
  return list;
}

Result<std::int64_t> Fields::int64(std::string_view key) const {
  QURO_TRY(const nlohmann::json* value, required(key));
  return integer_within<std::int64_t>(value, key);
}

Result<std::int32_t> Fields::int32(std::string_view key) const {
  QURO_TRY(const nlohmann::json* value, required(key));
  // 2147483648 fits json_int64 but is refused here, one above the 32-bit maximum.
  return integer_within<std::int32_t>(value, key);
}

Result<std::uint32_t> Fields::uint32(std::string_view key) const {
  QURO_TRY(const nlohmann::json* value, required(key));
  return integer_within<std::uint32_t>(value, key);
}

Result<std::uint8_t> Fields::uint8(std::string_view key) const {
  QURO_TRY(const nlohmann::json* value, required(key));
  return integer_within<std::uint8_t>(value, key);
}

Result<std::string> Fields::text_or(std::string_view key, std::string_view fallback) const {
  // Only absence selects the fallback; a null goes on to text and fails there as not a string.
  if (find(key) == nullptr) return std::string(fallback);
  return text(key);
}

Result<std::int64_t> Fields::int64_or(std::string_view key, std::int64_t fallback) const {
  if (find(key) == nullptr) return fallback;
  return int64(key);
}

Result<std::uint32_t> Fields::uint32_or(std::string_view key, std::uint32_t fallback) const {
  if (find(key) == nullptr) return fallback;
  return uint32(key);
}

Result<std::vector<std::string>> Fields::texts_or_empty(std::string_view key) const {
  if (find(key) == nullptr) return std::vector<std::string>();
  return texts(key);
}

Result<std::optional<std::string>> Fields::optional_text(std::string_view key) const {
  const nlohmann::json* value = find(key);
  // Null counts as absent here, unlike in text_or. A present value of the wrong type still fails,
  // through text.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  QURO_TRY(std::string read, text(key));
  return std::optional<std::string>(std::move(read));
}

Result<std::optional<std::int64_t>> Fields::optional_int64(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::int64_t>();
  QURO_TRY(std::int64_t read, int64(key));
  return std::optional<std::int64_t>(read);
}

Result<std::optional<std::uint32_t>> Fields::optional_uint32(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::uint32_t>();
  // Goes through the required getter so that the range check and the wording of its failure stay
  // the same.
  QURO_TRY(std::uint32_t read, uint32(key));
  return std::optional<std::uint32_t>(read);
}

}  // namespace quro_core::control
